#!/usr/bin/env bash
# Sets up, builds, makes a demo data directory and starts the address manager on it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
DEMO="${VARDENO_DEMO_DIR:-$PWD/demo-data}"
if [ ! -x build/vdadr32 ]; then
  echo "Das Programm vdadr32 ist noch nicht gebaut (das Anwendungsfenster folgt)."
  exit 0
fi
if [ ! -f "$DEMO/KUNDENST.DBF" ]; then
  build/vdadm init "$DEMO" --demo 300
fi
VARDENO_DIR="$DEMO" exec build/vdadr32
