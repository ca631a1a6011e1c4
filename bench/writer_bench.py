#!/usr/bin/python3
"""Measures the word-processor extension (never a test):

  writer_bench.py BUILD_DIR [ADDRESSES]

- "Adresse einfügen": from the dispatch to the block in the document (50 runs), with the
  address manager offscreen on its own bus and the office headless;
- a live field: from the step in the address manager (RunCommand 709) to the new value in the
  document's field;
- the mail-merge source for ADDRESSES addresses (default 5000): vdadm export --format writer,
  then "Serienbrief-Daten aktualisieren" (export again + registration), then the first count
  through the office's database access.
"""
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "writer"))
from office import Bench, wait_for  # noqa: E402

import uno  # noqa: E402


def ms(seconds):
    return "%.1f ms" % (seconds * 1000)


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    n = int(sys.argv[2]) if len(sys.argv) > 2 else 5000
    b = Bench(os.path.join(build, "vdadm"), os.path.join(build, "vdadr32"), os.path.join(build, "vardeno.oxt"),
              demo=n)
    try:
        r = b.unopkg("add", "--shared", "--suppress-license", b.oxt)
        assert r.returncode == 0, r.stdout
        b.start_app()
        b.start_office()

        # "Adresse einfügen"
        doc = b.new_document()
        want = b.link_get("an2").split("\r\n")[0]
        b.dispatch(doc, "vnd.vardeno.writer:Adresse")  # the first call loads the extension
        times = []
        for _ in range(50):
            doc.getText().setString("")
            t0 = time.perf_counter()
            b.dispatch(doc, "vnd.vardeno.writer:Adresse")
            wait_for(lambda: doc.getText().getString().startswith(want), step=0.001, what="Text")
            times.append(time.perf_counter() - t0)
        times.sort()
        print("Adresse einfügen bis Text im Dokument: Median %s, 95 %% %s, Maximum %s (50 Läufe)"
              % (ms(statistics.median(times)), ms(times[int(len(times) * 0.95) - 1]), ms(times[-1])))

        # A live field following a step
        doc.getText().setString("")
        b.dispatch(doc, "vnd.vardeno.writer:Feld?item=fname")
        steps = []
        for _ in range(10):
            before = b.field_value(doc, "fname")
            t0 = time.perf_counter()
            b.run_command(709)
            try:
                wait_for(lambda: b.field_value(doc, "fname") != before, timeout=3, step=0.001, what="Feld")
            except TimeoutError:
                continue  # the window showed the same firm (another contact person)
            steps.append(time.perf_counter() - t0)
        doc.close(True)
        if steps:
            print("Adresswechsel bis Feld im Dokument: Median %s, Maximum %s (%d Wechsel)"
                  % (ms(statistics.median(steps)), ms(max(steps)), len(steps)))

        # The mail-merge source
        out = os.path.join(b.tmp, "serienbrief")
        t0 = time.perf_counter()
        r = subprocess.run([b.vdadm, "export", b.data, "--format", "writer", "--out", out], env=b.env,
                           stdout=subprocess.PIPE, check=True)
        t_export = time.perf_counter() - t0
        rows = int(r.stdout.decode().split("Adressen:")[1].split()[0])
        doc = b.new_document()
        t0 = time.perf_counter()
        b.dispatch(doc, "vnd.vardeno.writer:Aktualisieren")
        t_refresh = time.perf_counter() - t0
        doc.close(True)
        dbc = b.smgr.createInstanceWithContext("com.sun.star.sdb.DatabaseContext", b.ctx)
        assert dbc.hasRegisteredDatabase("Vardeno Adressen")
        t0 = time.perf_counter()
        con = dbc.getByName("Vardeno Adressen").getConnection("", "")
        rs = con.createStatement().executeQuery('SELECT COUNT(*) FROM "Adressen"')
        rs.next()
        count = rs.getLong(1)
        con.close()
        t_count = time.perf_counter() - t0
        assert count == rows, (count, rows)
        size = os.path.getsize(os.path.join(out, "Adressen.csv"))
        print("%d Adressen, %d Datensätze (%.1f MB CSV):" % (n, rows, size / 1e6))
        print("  vdadm export --format writer: %s" % ms(t_export))
        print("  Serienbrief-Daten aktualisieren (Export und Anmeldung): %s" % ms(t_refresh))
        print("  erste Abfrage der Datenquelle (COUNT): %s" % ms(t_count))
        log = [line for line in b.office_messages().splitlines() if "Adresse eingefügt" in line]
        if log:
            inner = sorted(float(line.split("(")[1].split()[0]) for line in log)
            print("Adresse einfügen in der Erweiterung selbst: Median %.1f ms" % statistics.median(inner))
    finally:
        b.close()


if __name__ == "__main__":
    main()
