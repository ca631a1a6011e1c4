#!/usr/bin/env bash
# Sets up, builds and runs every test (windows offscreen, session bus of its own).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
cd build
export QT_QPA_PLATFORM=offscreen
dbus-run-session -- ctest --output-on-failure -j"$(nproc)" "$@"
cd ..
# A short run of every fuzz target (a long run: see docs/fuzzing.md).
bash scripts/fuzz.sh 5
