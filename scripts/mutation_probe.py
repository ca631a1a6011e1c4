#!/usr/bin/env python3
"""Mutation probe: damaged copies of a data directory against the admin command.

Each copy gets one damage (the structural ones named below, then random byte changes), and
vdadm runs on it: check, dump of every table and of every order, suche, export, print list,
then reindex and reorg with every table dumped once more. Every run is classified:

  crash     killed by a signal, or a sanitizer report on standard error
  hang      did not end within the time limit
  detected  exit code other than 0 (the damage was reported)
  same      exit 0 and the output of the undamaged directory
  silent    exit 0 and a different output: damage that reads as fewer or other rows

A copy counts by its worst run (crash > hang > silent > detected > same). "silent" copies are
listed with the command and the damage, so each can be looked at; the summary also says how
many of them check reported (exit 1) and how many went unnoticed by every command.

    python3 scripts/mutation_probe.py build-asan/vdadm DEMO WORK [--random N] [--seed S] [-j N]

DEMO is made beforehand with "vdadm init DEMO --demo 300"; WORK is emptied and filled with the
copies (kept for the silent ones, removed otherwise).
"""
import argparse
import concurrent.futures
import os
import random
import re
import shutil
import struct
import subprocess
import sys

PAGE = 512
TIMEOUT = 60


# ---- The files ------------------------------------------------------------------------------

def find(dirpath, name):
    for f in os.listdir(dirpath):
        if f.upper() == name.upper():
            return os.path.join(dirpath, f)
    return None


def dbf_fields(data):
    """(offset of descriptor, name, type) of every field of a DBF image."""
    out = []
    hdr_len = struct.unpack_from("<H", data, 8)[0]
    off = 32
    while off + 32 <= hdr_len and off + 32 <= len(data) and data[off] != 0x0D:
        name = data[off:off + 11].split(b"\0")[0].decode("latin-1")
        out.append((off, name, chr(data[off + 11])))
        off += 32
    return out


def leaf_recnos(page):
    """Record numbers (for the tag list: header offsets) of a compact leaf page."""
    count = struct.unpack_from("<H", page, 2)[0]
    mask = struct.unpack_from("<I", page, 14)[0]
    nbytes = page[23]
    out = []
    for i in range(count):
        f = page[24 + i * nbytes:24 + (i + 1) * nbytes]
        v = int.from_bytes(f, "little")
        out.append(v & mask)
    return out


def cdx_tags(data):
    """{tag header offset: [leaf pages in order]} of a CDX image (leftmost path, then siblings)."""
    def page(p):
        return data[p:p + PAGE]

    def first_leaf(root, keylen):
        p, guard = root, 0
        while guard < 32:
            pg = page(p)
            attr = struct.unpack_from("<H", pg, 0)[0]
            if attr & 2:
                return p
            # interior: key, recno (big endian), child (big endian)
            p = struct.unpack_from(">I", pg, 12 + keylen + 4)[0]
            guard += 1
        return None

    tags = {}
    root_of_tags = struct.unpack_from("<I", data, 0)[0]
    leaf = first_leaf(root_of_tags, struct.unpack_from("<H", data, 12)[0])
    hdrs = []
    while leaf is not None and leaf != 0xFFFFFFFF and len(hdrs) < 64:
        hdrs += leaf_recnos(page(leaf))
        leaf = struct.unpack_from("<I", page(leaf), 8)[0]
    for h in hdrs:
        root = struct.unpack_from("<I", data, h)[0]
        keylen = struct.unpack_from("<H", data, h + 12)[0]
        leaves = []
        p = first_leaf(root, keylen)
        while p is not None and p != 0xFFFFFFFF and len(leaves) < 10000:
            leaves.append(p)
            p = struct.unpack_from("<I", page(p), 8)[0]
        tags[h] = {"root": root, "leaves": leaves}
    return tags


# ---- Damages -----------------------------------------------------------------------------------
# Each is (label, file name, function(bytearray) -> bytearray or None when it does not apply).

def structural(demo):
    out = []
    for f in sorted(os.listdir(demo)):
        path = os.path.join(demo, f)
        data = open(path, "rb").read()
        up = f.upper()
        if up.endswith(".CDX"):
            tags = cdx_tags(data)
            for h, t in tags.items():
                leaves = [p for p in t["leaves"] if struct.unpack_from("<H", data, p + 2)[0] >= 2]
                picks = sorted(set([leaves[0], leaves[len(leaves) // 2]])) if leaves else []
                for p in picks:
                    for n in (0, 1):
                        def m(b, p=p, n=n):
                            struct.pack_into("<H", b, p + 2, n)
                            return b
                        out.append((f"{f} Tag@{h:#x} Blatt {p:#x}: Schlüsselzahl {n}", f, m))
                # The root moved: to the tag's own first leaf, to another tag's root.
                targets = []
                if t["leaves"] and t["leaves"][0] != t["root"]:
                    targets.append(("erstes Blatt", t["leaves"][0]))
                others = [o["root"] for oh, o in tags.items() if oh != h and o["root"] != t["root"]]
                if others:
                    targets.append(("Wurzel eines anderen Tags", others[0]))
                for what, to in targets:
                    def m(b, h=h, to=to):
                        struct.pack_into("<I", b, h, to)
                        return b
                    out.append((f"{f} Tag@{h:#x}: Wurzel auf {what} ({to:#x})", f, m))
        if up.endswith(".DBF"):
            count = struct.unpack_from("<I", data, 4)[0]
            if count > 0:
                def m(b):
                    struct.pack_into("<I", b, 4, struct.unpack_from("<I", b, 4)[0] - 1)
                    return b
                out.append((f"{f}: Satzanzahl im Kopf eins zu klein", f, m))

            def m(b):
                struct.pack_into("<H", b, 8, struct.unpack_from("<H", b, 8)[0] - 1)
                return b
            out.append((f"{f}: Kopflänge ein Byte zu kurz", f, m))
            fields = dbf_fields(data)
            picks = sorted(set([0, len(fields) // 2])) if fields else []
            for i in picks:
                off, name, _ = fields[i]
                for new in (b"..", b"%s%n%x"):
                    def m(b, off=off, new=new):
                        b[off:off + 11] = new.ljust(11, b"\0")
                        return b
                    out.append((f"{f}: Feldname {name} wird {new.decode()}", f, m))
            for want in ("C", "N"):
                hit = [x for x in fields if x[2] == want]
                if hit:
                    off, name, _ = hit[0]

                    def m(b, off=off):
                        b[off + 11] = ord("F")
                        return b
                    out.append((f"{f}: Feldtyp von {name} ({want}) wird F", f, m))
    return out


def randomised(demo, n, seed):
    rnd = random.Random(seed)
    files = [f for f in sorted(os.listdir(demo)) if f.upper().endswith((".DBF", ".CDX", ".FPT"))]
    out = []
    for i in range(n):
        f = rnd.choice(files)
        size = os.path.getsize(os.path.join(demo, f))
        # Mostly the structure: headers and the first pages, where the pointers live.
        where = rnd.randrange(min(size, 4096)) if rnd.random() < 0.7 else rnd.randrange(size)
        kind = rnd.choice(["byte", "zero", "ff", "bit"])
        val = rnd.randrange(256)
        bit = rnd.randrange(8)

        def m(b, where=where, kind=kind, val=val, bit=bit):
            if kind == "byte":
                b[where] = val
            elif kind == "zero":
                b[where] = 0
            elif kind == "ff":
                b[where] = 0xFF
            else:
                b[where] ^= 1 << bit
            return b
        out.append((f"{f}@{where:#x}: {kind} {val if kind == 'byte' else ''}{bit if kind == 'bit' else ''}".rstrip(), f, m))
    return out


# ---- Runs ----------------------------------------------------------------------------------------

def tables_and_tags(vdadm, demo):
    tables = sorted(os.path.splitext(f)[0].upper() for f in os.listdir(demo) if f.upper().endswith(".DBF"))
    tags = {}
    for t in tables:
        r = subprocess.run([vdadm, "dump", demo, t, "--order", "KEINE_SORTIERUNG"], capture_output=True, text=True)
        m = re.search(r"vorhanden: ([^)]*)\)", r.stderr)
        names = [x.strip() for x in m.group(1).split(",")] if m else []
        tags[t] = [x for x in names if x and x != "keine"]
    return tables, tags


def commands(d, tables, tags, scratch):
    out = [("check", ["check", d])]
    for t in tables:
        out.append((f"dump {t}", ["dump", d, t, "--deleted"]))
        for g in tags[t]:
            out.append((f"dump {t} --order {g}", ["dump", d, t, "--order", g, "--deleted"]))
    out.append(("suche firma", ["suche", d, "firma", "e", "--alle"]))
    out.append(("suche name", ["suche", d, "name", "e", "--alle"]))
    out.append(("export csv", ["export", d, "--format", "csv", "--out", os.path.join(scratch, "export.csv"),
                               "--ueberschreiben"], os.path.join(scratch, "export.csv")))
    out.append(("print list", ["print", "list", d, "--out", os.path.join(scratch, "liste.pdf")]))
    out.append(("reindex", ["reindex", d]))
    out.append(("reorg", ["reorg", d]))
    for t in tables:
        out.append((f"nach reorg: dump {t}", ["dump", d, t, "--deleted"]))
    return out


def normalise(text, d, scratch):
    text = text.replace(d, "VERZ").replace(scratch, "ARBEIT")
    text = re.sub(r"Sich\d+\.zip", "SichNNN.zip", text)
    text = re.sub(r"\d+ ms|\d+,\d+ s", "", text)
    return text


def run_one(vdadm, d, tables, tags, scratch):
    """[(name, outcome or (rc, text))] for one directory."""
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", ASAN_OPTIONS="detect_leaks=0:abort_on_error=0")
    results = []
    for cmd in commands(d, tables, tags, scratch):
        name, argv = cmd[0], cmd[1]
        outfile = cmd[2] if len(cmd) > 2 else None
        if outfile and os.path.exists(outfile):
            os.remove(outfile)
        try:
            r = subprocess.run([vdadm] + argv, capture_output=True, timeout=TIMEOUT, env=env, stdin=subprocess.DEVNULL)
        except subprocess.TimeoutExpired:
            results.append((name, "hang", ""))
            continue
        err = r.stderr.decode("utf-8", "replace")
        out = r.stdout.decode("utf-8", "replace")
        if r.returncode < 0 or "AddressSanitizer" in err or "runtime error" in err:
            results.append((name, "crash", err[-2000:]))
            continue
        if outfile and os.path.exists(outfile):
            out += open(outfile, "rb").read().decode("utf-8", "replace")
        results.append((name, r.returncode, normalise(out, d, scratch)))
    return results


RANK = {"same": 0, "detected": 1, "silent": 2, "hang": 3, "crash": 4}


def classify(base, got):
    """(worst outcome, notes, whether check reported the copy)."""
    worst, notes = "same", []
    check_reported = got[0][1] not in (0, "crash", "hang")
    for (name, rc, text), (_, brc, btext) in zip(got, base):
        if rc in ("crash", "hang"):
            o = rc
        elif rc != 0:
            o = "detected"
        elif text == btext:
            o = "same"
        else:
            o = "silent"
        if o in ("silent", "crash", "hang"):
            notes.append(f"{o}: {name}")
        if RANK[o] > RANK[worst]:
            worst = o
    return worst, notes, check_reported


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("vdadm")
    ap.add_argument("demo")
    ap.add_argument("work")
    ap.add_argument("--random", type=int, default=700)
    ap.add_argument("--seed", type=int, default=23)
    ap.add_argument("-j", type=int, default=4)
    ap.add_argument("--only", default="", help="structural or random")
    a = ap.parse_args()
    vdadm, demo, work = os.path.abspath(a.vdadm), os.path.abspath(a.demo), os.path.abspath(a.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    tables, tags = tables_and_tags(vdadm, demo)

    base_dir = os.path.join(work, "base", "daten")
    shutil.copytree(demo, base_dir)
    base = run_one(vdadm, base_dir, tables, tags, os.path.join(work, "base"))
    bad_base = [n for n, rc, _ in base if rc != 0]
    if bad_base:
        print("Das unbeschädigte Verzeichnis besteht nicht:", ", ".join(bad_base))
        return 2
    # The undamaged output with this copy's path, so every copy compares alike.
    damages = []
    if a.only in ("", "structural"):
        damages += [("S",) + d for d in structural(demo)]
    if a.only in ("", "random"):
        damages += [("R",) + d for d in randomised(demo, a.random, a.seed)]

    def probe(i, dmg):
        kind, label, f, fn = dmg
        root = os.path.join(work, f"m{i:04d}")
        d = os.path.join(root, "daten")
        shutil.copytree(demo, d)
        path = os.path.join(d, f)
        b = bytearray(open(path, "rb").read())
        b2 = fn(b)
        open(path, "wb").write(b2)
        got = run_one(vdadm, d, tables, tags, root)
        worst, notes, reported = classify(base, got)
        if worst in ("same", "detected"):
            shutil.rmtree(root, ignore_errors=True)
        return i, kind, label, worst, notes, reported

    totals = {k: {o: 0 for o in RANK} for k in ("S", "R")}
    silent_reported = {"S": 0, "R": 0}
    lines = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=a.j) as ex:
        for i, kind, label, worst, notes, reported in ex.map(lambda x: probe(*x), enumerate(damages)):
            totals[kind][worst] += 1
            if worst == "silent" and reported:
                silent_reported[kind] += 1
            if worst not in ("same", "detected"):
                tag = " (check meldet)" if reported else " (unbemerkt)"
                lines.append(f"m{i:04d} [{worst}]{tag if worst == 'silent' else ''} {label}\n      " +
                             "\n      ".join(notes[:6]))
    for kind, title in (("S", "gezielte Schäden"), ("R", "zufällige Schäden")):
        n = sum(totals[kind].values())
        if n:
            print(f"{title}: {n} Kopien — " + ", ".join(f"{o} {totals[kind][o]}" for o in RANK) +
                  f"; von den silent meldet check {silent_reported[kind]}, unbemerkt {totals[kind]['silent'] - silent_reported[kind]}")
    for l in lines:
        print(l)
    return 0


if __name__ == "__main__":
    sys.exit(main())
