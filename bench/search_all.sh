#!/bin/bash
# All hits of the special search against one full scan of the same table (a text nobody has),
# alternated (cpu_alternate.sh). With OLD=VDADM, the same search with another binary beside it.
# Usage: search_all.sh VDADM DIR [CRITERION TEXT] [ROUNDS]   (DIR: `vdadm init DIR --demo 200000`)
set -eu
vdadm=$1 dir=$2 crit=${3:-firma} text=${4:-Metallbau} rounds=${5:-5}
here=$(cd "$(dirname "$0")" && pwd)
args=("alle $crit $text" "$vdadm suche $dir $crit '$text' --alle"
      "eine Suche ohne Treffer" "$vdadm suche $dir $crit XqXqXqNiemand; true")
[ -n "${OLD:-}" ] && args+=("alle (OLD)" "$OLD suche $dir $crit '$text' --alle")
bash "$here/cpu_alternate.sh" "$rounds" "${args[@]}"
