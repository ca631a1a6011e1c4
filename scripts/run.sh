#!/usr/bin/env bash
# Sets up, builds the programs (only those: tests and benchmarks are built by scripts/test.sh),
# makes a demo data directory and starts the address manager on it.
set -euo pipefail
cd "$(dirname "$0")/.."
echo "== 1/4 Debian-Pakete für die Programme prüfen (scripts/setup.sh --programs)"
bash scripts/setup.sh --programs
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
echo "== 2/4 Build einrichten (build/)"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
PROGRAMS=(vdadr32 vdadm vdhelp zeph32)
echo "== 3/4 Programme bauen: ${PROGRAMS[*]} (ohne Tests und Benchmarks, $(nproc) Kerne)"
cmake --build build -j"$(nproc)" --target "${PROGRAMS[@]}"
DEMO="${VARDENO_DEMO_DIR:-$PWD/demo-data}"
if [ ! -f "$DEMO/KUNDENST.DBF" ]; then
  echo "== 4/4 Demo-Datenverzeichnis mit 300 Beispieladressen anlegen: $DEMO"
  build/vdadm init "$DEMO" --demo 300
else
  echo "== 4/4 Demo-Datenverzeichnis vorhanden: $DEMO"
fi
echo "Start: VARDENO_DIR=$DEMO build/vdadr32"
VARDENO_DIR="$DEMO" exec build/vdadr32
