#!/bin/bash
# Imports one file with two binaries, each into an empty directory of its own, and compares what
# they leave: the summary text, `dump KUNDENST --deleted` and `dump KONTAKT --deleted` (cmp and
# md5). Processor time, wall time and peak memory of each import beside.
# Usage: import_same.sh OLD_VDADM NEW_VDADM FILE FORMAT     (FORMAT: csv, vcard or adrim)
set -u
old=$1 new=$2 file=$3 fmt=$4
work=$(mktemp -d)
for side in old new; do
  bin=${!side} d=$work/$side
  "$bin" init "$d" >/dev/null
  /usr/bin/time -f "$side: %U s user, %S s sys, %e s wall, %M KiB" -o "$work/time.$side" \
    "$bin" import "$d" "$file" --format "$fmt" >"$work/sum.$side" 2>"$work/err.$side"
  echo "$side: exit $?; $(cat "$work/time.$side")"
  "$bin" dump "$d" KUNDENST --deleted >"$work/kundenst.$side"
  "$bin" dump "$d" KONTAKT --deleted >"$work/kontakt.$side"
done
same=0
for x in sum kundenst kontakt; do
  if cmp -s "$work/$x.old" "$work/$x.new"; then
    echo "$x: gleich ($(md5sum <"$work/$x.new" | cut -d' ' -f1))"
  else
    echo "$x: VERSCHIEDEN"; same=1
  fi
done
rm -rf "$work"
exit $same
