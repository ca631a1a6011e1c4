#!/usr/bin/env bash
# Checks the file list and the control data of the Debian package: the four programs, the desktop
# entry and the icon it names, the AppStream metainfo with its launchable, manual pages, the bash
# completion, help pages, copyright and change log, dependencies read from the binaries, and
# nothing outside /usr.
#   check_package.sh PAKET.deb
#   check_package.sh --cpack BUILDORDNER   # packs that build first (into a temporary folder)
set -euo pipefail

if [ "${1:-}" = "--cpack" ]; then
  build="$2"
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  (cd "$build" && cpack -G DEB -B "$tmp" >"$tmp/cpack.log" 2>&1) || { cat "$tmp/cpack.log"; exit 1; }
  deb=$(ls "$tmp"/*.deb)
else
  deb="$1"
fi

fail=0
problem() { echo "FEHLER: $*"; fail=1; }

name=$(basename "$deb")
[[ $name =~ ^vardeno-adressverwaltung_[0-9][^_]*_[a-z0-9]+\.deb$ ]] || problem "Dateiname $name"

list=$(dpkg-deb -c "$deb" | awk '{ p = $6; sub(/^\.\//, "/", p); print substr($1, 1, 1) " " substr($1, 4, 1) " " p }')
file_at() { grep -q -- " $1\$" <<<"$list" || problem "fehlt: $1"; }
exe_at() { grep -qx -- "- x $1" <<<"$list" || problem "fehlt oder nicht ausführbar: $1"; }

for p in vdadr32 vdadm vdhelp zeph32; do exe_at "/usr/bin/$p"; done
for f in /usr/share/applications/vardeno-adressverwaltung.desktop \
         /usr/share/metainfo/org.vardeno.adressverwaltung.metainfo.xml \
         /usr/share/man/man1/vdadr32.1.gz /usr/share/man/man1/vdadm.1.gz \
         /usr/share/bash-completion/completions/vdadm \
         /usr/share/vardeno/help/index.html /usr/share/vardeno/help/hilfe.css \
         /usr/share/doc/vardeno-adressverwaltung/copyright \
         /usr/share/doc/vardeno-adressverwaltung/changelog.gz; do
  file_at "$f"
done

# Everything below /usr, no folder that belongs to the local administrator.
outside=$(awk '{ print $3 }' <<<"$list" | grep -v -e '^/$' -e '^/usr/' || true)
[ -z "$outside" ] || problem "außerhalb von /usr: $outside"
local_files=$(awk '{ print $3 }' <<<"$list" | grep -e '^/usr/local/' || true)
[ -z "$local_files" ] || problem "in /usr/local: $local_files"

# The pieces name each other: the desktop entry's program and icon, the metainfo's launchable.
x=$(mktemp -d)
trap 'rm -rf "$x" ${tmp:+"$tmp"}' EXIT
dpkg-deb -x "$deb" "$x"
desktop="$x/usr/share/applications/vardeno-adressverwaltung.desktop"
if [ -f "$desktop" ]; then
  exec_prog=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop" | head -1)
  [ -x "$x/usr/bin/$exec_prog" ] || problem "Exec=$exec_prog ist nicht im Paket"
  icon=$(sed -n 's/^Icon=//p' "$desktop" | head -1)
  for size in 48x48 256x256; do
    [ -f "$x/usr/share/icons/hicolor/$size/apps/$icon.png" ] || problem "Symbol $icon fehlt in $size"
  done
fi
metainfo="$x/usr/share/metainfo/org.vardeno.adressverwaltung.metainfo.xml"
if [ -f "$metainfo" ]; then
  launch=$(sed -n 's:.*<launchable type="desktop-id">\(.*\)</launchable>.*:\1:p' "$metainfo")
  [ -f "$x/usr/share/applications/$launch" ] || problem "Metainfo startet $launch, das nicht im Paket ist"
fi
for m in vdadr32 vdadm; do
  if [ -f "$x/usr/share/man/man1/$m.1.gz" ]; then
    zcat "$x/usr/share/man/man1/$m.1.gz" | grep -q "^\.TH ${m^^} 1" || problem "Handbuchseite $m ist keine Seite 1"
  fi
done
if [ -f "$x/usr/share/bash-completion/completions/vdadm" ]; then
  bash -n "$x/usr/share/bash-completion/completions/vdadm" || problem "Vervollständigung für vdadm ist kein gültiges bash"
  grep -q 'complete -F _vdadm vdadm' "$x/usr/share/bash-completion/completions/vdadm" || problem "Vervollständigung ohne complete"
fi

# Dependencies read from the binaries, not written by hand.
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6widgets6 libqt6dbus6 libarchive13 libcanberra0 libc6; do
  grep -q "\b$lib\b" <<<"$depends" || problem "Depends ohne $lib: $depends"
done
[ "$(dpkg-deb -f "$deb" Package)" = vardeno-adressverwaltung ] || problem "Paketname"

if [ $fail -ne 0 ]; then exit 1; fi
echo "Paket $name: Dateiliste und Angaben in Ordnung ($(stat -c %s "$deb") Bytes)."
