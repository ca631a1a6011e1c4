#!/usr/bin/env bash
# Builds the fuzz targets (clang + libFuzzer, address sanitizer) into build-fuzz and runs each
# target for a while on its corpus (seeded with files of our own engine).
#   bash scripts/fuzz.sh               # 5 seconds per target (the test run)
#   bash scripts/fuzz.sh 3600          # an hour per target
#   bash scripts/fuzz.sh 600 cdx ntx   # only these targets
#   FUZZ_RUNS=10000000 bash scripts/fuzz.sh 5400   # 10 million inputs per target, at most 90 min
# A crash, a leak or a hang (60 s for one input) ends the script with a failure; the input that
# did it is left in build-fuzz/ (crash-*, leak-*, timeout-*).
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_PER_TARGET="${1:-5}"
shift || true
TARGETS=("$@")
[ ${#TARGETS[@]} -gt 0 ] || TARGETS=(dbf memo cdx ntx expr ini)

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
CC=clang-14 CXX=clang++-14 cmake -S fuzz -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j"$(nproc)"

build-fuzz/fuzz_seeds build-fuzz/seeds
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
# The targets write each input to a scratch file: in memory where there is such a folder.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
status=0
for t in "${TARGETS[@]}"; do
  mkdir -p "build-fuzz/corpus/$t"
  log="build-fuzz/fuzz_$t.log"
  extra=()
  [ -n "${FUZZ_RUNS:-}" ] && extra+=(-runs="$FUZZ_RUNS")
  # Every INI read parses the whole file: larger inputs only slow the run down.
  [ "$t" = ini ] && extra+=(-max_len=2048)
  if (cd build-fuzz && "./fuzz_$t" -max_total_time="$SECONDS_PER_TARGET" -timeout=60 -rss_limit_mb=2048 \
        "${extra[@]}" -print_final_stats=1 "corpus/$t" "seeds/$t") >"$log" 2>&1; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo "?")
    echo "fuzz_$t: ${runs} Eingaben, kein Fehler"
  else
    echo "fuzz_$t: FEHLER (siehe $log)"
    tail -40 "$log"
    status=1
  fi
done
exit $status
