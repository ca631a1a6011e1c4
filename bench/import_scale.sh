#!/bin/bash
# Import of a CSV file into an empty directory, alternated between binaries (cpu_alternate.sh).
# The empty directory is made inside the timed command (`vdadm init`, ~0.01 s processor time).
# Usage: import_scale.sh ROUNDS FILE NAME VDADM [NAME VDADM ...]
# FILE: e.g. `vdadm export DIR --format csv --out FILE` of a `vdadm init DIR --demo N` stock;
# FORMAT=vcard for a .vcf file, FORMAT=adrim for OUT/adrim1.dbf of `adrim_pair.sh DIR OUT`.
# That every binary leaves the same directory: import_same.sh.
set -eu
rounds=$1 file=$2; shift 2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
args=()
while [ $# -ge 2 ]; do
  d="$work/$1"
  args+=("$1" "rm -rf $d && $2 init $d && $2 import $d $file --format ${FORMAT:-csv}")
  shift 2
done
bash "$here/cpu_alternate.sh" "$rounds" "${args[@]}"
rm -rf "$work"
