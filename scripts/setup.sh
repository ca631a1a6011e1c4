#!/usr/bin/env bash
# Installs, when missing, every Debian package that building, running and testing need; with
# --programs only what building and running the programs need (the run command).
# Idempotent: with everything present it only asks dpkg and returns.
set -euo pipefail

# What configuring, building and running the programs need (scripts/run.sh: --programs).
PROGRAM_PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-l10n-tools qt6-translations-l10n libgl-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev libsqlite3-dev
  libarchive-dev libcanberra-dev libdbus-1-dev libxcb1-dev tzdata libcurl4-openssl-dev libxml2-dev libsecret-1-dev
  dbus fonts-dejavu-core xdg-utils adwaita-icon-theme
)
# Tests, fuzzing and the package checks besides.
PACKAGES=(
  "${PROGRAM_PACKAGES[@]}"
  xvfb xauth dbus-x11 fonts-liberation poppler-utils
  glabels-data
  python3 python3-dbfread python3-dbf pgdbf libdbd-xbase-perl
  clang-14 libclang-rt-14-dev
  lintian appstream desktop-file-utils
  radicale
  libreoffice-writer libreoffice-base python3-uno python3-gi
  openbox xdotool x11-xkb-utils imagemagick python3-pyatspi at-spi2-core libglib2.0-bin
)
if [ "${1:-}" = "--programs" ]; then PACKAGES=("${PROGRAM_PACKAGES[@]}"); fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installiere: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq || $SUDO apt-get update
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
