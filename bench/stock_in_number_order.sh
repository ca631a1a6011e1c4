#!/bin/bash
# A stock whose records lie in number order (the demo gives numbers in no order of the file):
# the rows of a CSV export sorted by the address number and imported into a new directory.
# For `search_all_clock.py`, where the next hits of a run lie near each other in the file.
# Usage: stock_in_number_order.sh VDADM EXPORT.csv NEWDIR   (EXPORT: `vdadm export DIR --format csv`)
set -eu
vdadm=$1 csv=$2 dir=$3
sorted=$(mktemp --suffix=.csv)
trap 'rm -f "$sorted"' EXIT
python3 - "$csv" "$sorted" <<'PY'
import csv, sys
rows = list(csv.reader(open(sys.argv[1], encoding="utf-8-sig", newline=""), delimiter=";"))
head, body = rows[0], rows[1:]
body.sort(key=lambda r: int(r[0]) if r and r[0].isdigit() else 0)  # stable: persons stay in order
out = csv.writer(open(sys.argv[2], "w", encoding="utf-8-sig", newline=""), delimiter=";")
out.writerow(head)
out.writerows(body)
PY
"$vdadm" init "$dir" >/dev/null
"$vdadm" import "$dir" "$sorted" --format csv | tail -n 2
