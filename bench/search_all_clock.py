#!/usr/bin/python3
"""All hits of the special search against one full scan, in processor milliseconds (never a test):

  search_all_clock.py VDADM DIR [ROUNDS] [OLD_VDADM] [CRITERION:TEXT,...]

A search runs 20-90 ms, below what /usr/bin/time resolves: each run is timed alone with
`perf stat -e task-clock`, the commands alternate with the order swapped every round, and the
median of the rounds counts. The scan is a search for a text nobody has. DIR: e.g. from
`vdadm init DIR --demo 200000`.
"""
import statistics
import subprocess
import sys


def clock(cmd):
    r = subprocess.run(["perf", "stat", "-x,", "-e", "task-clock"] + cmd,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    for line in r.stderr.splitlines():
        if "task-clock" in line:
            return float(line.split(",")[0])
    raise SystemExit("perf stat gab keine Prozessorzeit: " + r.stderr.strip())


def main():
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    vdadm, data = sys.argv[1], sys.argv[2]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 31
    old = sys.argv[4] if len(sys.argv) > 4 and sys.argv[4] else None
    crits = ([tuple(x.split(":", 1)) for x in sys.argv[5].split(",")] if len(sys.argv) > 5 else
             [("firma", "Metallbau"), ("telefon", "0621"), ("name", "Meier"), ("bemerkung", "KUNDE")])
    for crit, text in crits:
        cmds = {"alle": [vdadm, "suche", data, crit, text, "--alle"],
                "Durchlauf": [vdadm, "suche", data, crit, "XqXqXqNiemand"]}
        if old:
            cmds["alle (OLD)"] = [old, "suche", data, crit, text, "--alle"]
        names = list(cmds)
        times = {n: [] for n in names}
        for r in range(rounds):
            for n in (names if r % 2 == 0 else names[::-1]):
                times[n].append(clock(cmds[n]))
        med = {n: statistics.median(v) for n, v in times.items()}
        line = (f"{crit} {text}: alle {med['alle']:.1f} ms, Durchlauf {med['Durchlauf']:.1f} ms, "
                f"Verhältnis {med['alle'] / med['Durchlauf']:.2f}")
        if old:
            line += f"; OLD alle {med['alle (OLD)']:.1f} ms, Verhältnis {med['alle (OLD)'] / med['Durchlauf']:.2f}"
        print(line, flush=True)


main()
