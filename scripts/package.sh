#!/usr/bin/env bash
# Builds the Debian package dist/vardeno-adressverwaltung_<version>_<arch>.deb and checks it:
# its file list (tests/package/check_package.sh), lintian (no errors), the AppStream metainfo
# and the desktop entry. The programs are built in build-package/ without tests and benchmarks,
# hardened for shipping; cpack packs whatever the project's install() rules install.
#   bash scripts/package.sh              # build, pack, check
#   NO_CHECK=1 bash scripts/package.sh   # build and pack only
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"

echo "== Programme für das Paket bauen (build-package/)"
cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVD_BUILD_TESTS=OFF -DVD_BUILD_BENCH=OFF -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_C_FLAGS="-D_FORTIFY_SOURCE=2 -fstack-protector-strong" \
  -DCMAKE_CXX_FLAGS="-D_FORTIFY_SOURCE=2 -fstack-protector-strong" \
  -DCMAKE_EXE_LINKER_FLAGS="-Wl,-z,relro,-z,now" >/dev/null
cmake --build build-package -j"${JOBS:-$(nproc)}"

echo "== Paket packen (cpack -G DEB)"
rm -rf build-package/cpack
(cd build-package && cpack -G DEB -B "$PWD/cpack" >cpack.log 2>&1) || { cat build-package/cpack.log; exit 1; }
mkdir -p dist
deb=$(ls build-package/cpack/*.deb)
rm -f dist/vardeno-adressverwaltung_*.deb
mv "$deb" dist/
deb="dist/$(basename "$deb")"
echo "Paket: $deb ($(du -h "$deb" | cut -f1), installiert $(dpkg-deb -f "$deb" Installed-Size) KiB)"

[ -n "${NO_CHECK:-}" ] && exit 0
echo "== Paket prüfen"
bash tests/package/check_package.sh "$deb"
if ! lintian --fail-on error "$deb"; then echo "lintian meldet Fehler"; exit 1; fi
appstreamcli validate --no-net platform/desktop/org.vardeno.adressverwaltung.metainfo.xml
desktop-file-validate platform/desktop/vardeno-adressverwaltung.desktop
echo "Paket in Ordnung: $deb"
echo "Installieren: sudo apt-get install ./$deb"
