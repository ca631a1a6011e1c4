#!/bin/bash
# The tables another installation hands over for the adrim import, made from a data directory
# (e.g. `vdadm init DIR --demo 200000`): its addresses as adrim1.dbf with their memo file, its
# contact persons as adrim2.dbf.
# Usage: adrim_pair.sh DIR OUT     then: vdadm import TARGET OUT/adrim1.dbf --format adrim
set -eu
dir=$1 out=$2
mkdir -p "$out"
cp "$dir/KUNDENST.DBF" "$out/adrim1.dbf"
cp "$dir/KUNDENST.FPT" "$out/adrim1.fpt"
cp "$dir/KONTAKT.DBF" "$out/adrim2.dbf"
chmod u+w "$out"/adrim*
