#!/bin/bash
# The reorganisation against its floor: a zip of the same files plus a rebuild of every index,
# both on a copy of the same directory, alternated (cpu_alternate.sh). The backups each run
# leaves are removed inside the timed command (a few milliseconds).
# Usage: reorg_vs_zip.sh VDADM DIR [ROUNDS] [VDADM_OTHER]   (DIR: e.g. from `vdadm init DIR --demo 200000`)
set -eu
vdadm=$1 dir=$2 rounds=${3:-5} other=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
cp -a "$dir" "$work/reorg"
cp -a "$dir" "$work/zip"
[ -n "$other" ] && cp -a "$dir" "$work/other"
files() { (cd "$1" && ls | grep -iE '\.(dbf|fpt|dbt|cdx|ntx)$'); }
zipcmd="cd $work/zip && bsdtar -a -cf $work/s.zip $(files "$work/zip" | tr '\n' ' ') && rm -f $work/s.zip && $vdadm reindex $work/zip"
args=(reorg "$vdadm reorg $work/reorg; rm -rf $work/reorg/Sicherungen" "zip+reindex" "$zipcmd")
[ -n "$other" ] && args+=(reorg-other "$other reorg $work/other; rm -rf $work/other/Sicherungen")
bash "$here/cpu_alternate.sh" "$rounds" "${args[@]}"
rm -rf "$work"
