#!/bin/bash
# Runs commands alternately, the order swapped every round, and prints per command the processor
# time (user + system, best and median), the wall time (median) and the peak memory. On a loaded
# machine the processor time is the figure to compare; the wall time stands beside it.
# Usage: cpu_alternate.sh ROUNDS NAME 'COMMAND' [NAME 'COMMAND' ...]   (output to /dev/null)
set -u
rounds=$1; shift
names=(); cmds=()
while [ $# -ge 2 ]; do names+=("$1"); cmds+=("$2"); shift 2; done
n=${#names[@]}
tmp=$(mktemp -d)
for ((r = 0; r < rounds; r++)); do
  for ((k = 0; k < n; k++)); do
    if ((r % 2)); then i=$((n - 1 - k)); else i=$k; fi
    /usr/bin/time -f "%U %S %e %M" -o "$tmp/t" bash -c "${cmds[$i]}" >/dev/null 2>"$tmp/err" ||
      { echo "${names[$i]}: fehlgeschlagen"; head -3 "$tmp/err"; continue; }
    read -r u s e m < <(tail -1 "$tmp/t")
    echo "$(echo "$u + $s" | bc) $e $m" >>"$tmp/$i"
  done
done
printf '%-28s %10s %10s %10s %10s\n' Befehl "CPU best" "CPU med" "Wand med" "RSS MiB"
for ((i = 0; i < n; i++)); do
  sort -n "$tmp/$i" >"$tmp/s"
  best=$(head -1 "$tmp/s" | cut -d' ' -f1)
  med=$(sed -n "$(((rounds + 1) / 2))p" "$tmp/s" | cut -d' ' -f1)
  wall=$(cut -d' ' -f2 "$tmp/$i" | sort -n | sed -n "$(((rounds + 1) / 2))p")
  rss=$(cut -d' ' -f3 "$tmp/$i" | sort -n | tail -1)
  printf '%-28s %10s %10s %10s %10d\n' "${names[$i]}" "$best" "$med" "$wall" $((rss / 1024))
done
rm -rf "$tmp"
