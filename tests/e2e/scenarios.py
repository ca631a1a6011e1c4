#!/usr/bin/python3
"""The office scenarios, each a few steps a user takes and a check of the stored data.

    scenarios.py --list
    scenarios.py --build BUILD [--shots DIR] NAME...
"""

import argparse
import re
import os
import sys
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Desktop, StepFailed  # noqa: E402

SCENARIOS = {}


def scenario(fn):
    SCENARIOS[fn.__name__] = fn
    return fn


def check(cond, what):
    if not cond:
        raise StepFailed(what)


# ---------------------------------------------------------------------------------------------

@scenario
def start_on_demo_data(d):
    d.make_demo(300)
    d.start()
    with d.step("Menü Adressen öffnen"):
        d.key("alt+d")
        d.until(lambda: d.find_all(d.main, "menu item", r"^Adresse bearbeiten"), "Menü Adressen geht nicht auf")
        d.key("Escape")
    with d.step("Aktuelle Adresse über die Verknüpfung"):
        r = d.vdadm("link", "get", "fname")
        check(r.stdout.strip() != "", "fname ist leer")
    with d.step("Datenbestand prüfen"):
        d.vdadm("check", d.data)



def rows_of(d, table, **match):
    out = []
    for r in d.dump(table):
        if all(r.get(k, "").strip() == v for k, v in match.items()):
            out.append(r)
    return out


def question(d, text):
    """The window that asks the text (its title is the asking window's)."""
    return d.until(lambda: next((w for w in d.windows() if any(text in (l.name or "") for l in d.find_all(w, "label"))),
                                None), f"keine Frage \"{text}\"")


def asked(d, text):
    return any(any(text in (l.name or "") for l in d.find_all(w, "label")) for w in d.windows())


def ok_note(d):
    """Closes the short message window if it shows, and returns its text."""
    if d.has_window("^Hinweis$"):
        h = d.window("^Hinweis$")
        text = " ".join(l.name for l in d.find_all(h, "label"))
        d.press(h, "OK")
        d.gone("^Hinweis$")
        return text
    return ""


@scenario
def new_address_with_duplicate_warning(d):
    d.make_demo(300)
    d.start()
    with d.step("Adresse bearbeiten, Neu"):
        d.command(705)
        w = d.window("^Adresse ändern")
        d.press(w, "Neu")
        w = d.window("^Neue Adresse anlegen$")
    with d.step("Eine Firma eingeben, die es in Berlin schon gibt"):
        d.fill(w, "Name", "Metallbau Hofmann")
        d.fill(w, "Straße", "Lindenstraße 5")
        d.fill(w, "Plz/Ort", "10254")
        d.key("Tab")
        d.until(lambda: any(d.text(f) == "Berlin" for f in d.find_all(w, "text")), "Ort wird nicht ergänzt")
    with d.step("Speichern: die Dublettenwarnung"):
        d.press(w, "Speichern")
        dup = d.window("^Doppelte Adresse entdeckt!$")
        check(any(d.text(f) == "Metallbau Hofmann" for f in d.find_all(dup, "text")), "die Dublette wird nicht gezeigt")
        d.press(dup, "Nicht doppelt!")
        w = d.window(r"^\d{6} Metallbau Hofmann$")
        number = w.name.split()[0]
        ok_note(d)
    with d.step("Partner: einen Ansprechpartner anlegen"):
        d.press(w, "Partner")
        p = d.window("^Ansprechpartner zu " + number)
        d.press(p, "Neu")
        d.fill(p, "Name", "Krüger")
        d.fill(p, "Vorname", "Jürgen")
        d.fill(p, "Funktion", "Geschäftsführer")
        d.press(p, "Speichern")
        ok_note(d)
    with d.step("Gespeichert: zwei Firmen gleichen Namens, die neue mit ihrem Ansprechpartner"):
        d.until(lambda: rows_of(d, "KONTAKT", KUNDNR1=number, NAME1="Krüger"), "der Ansprechpartner ist nicht gespeichert")
        firms = rows_of(d, "KUNDENST", FIRMA="Metallbau Hofmann")
        check(len(firms) == 2, f"{len(firms)} Adressen \"Metallbau Hofmann\"")
        new = [r for r in firms if r["KUNDEN_NR"].strip() == number]
        check(new and new[0]["STRASSE"].strip() == "Lindenstraße 5" and new[0]["ORT"].strip() == "Berlin",
              f"neue Adresse: {new}")
        check(new[0]["ANZANSPR"].strip() == "1", f"ANZANSPR = {new[0]['ANZANSPR']}")
        c = rows_of(d, "KONTAKT", KUNDNR1=number)[0]
        check(c["VORNAME1"].strip() == "Jürgen" and c["FUNKTION1"].strip() == "Geschäftsführer", f"{c}")
        d.vdadm("check", d.data)


@scenario
def contact_persons_add_change_step_delete(d):
    d.make_demo(300)
    d.start()
    number = d.vdadm("link", "get", "an1").stdout  # the program is up and links
    first = d.dump("KUNDENST", "--order", "KUNDX")[0]["KUNDEN_NR"].strip()
    with d.step("Ansprechpartner bearbeiten"):
        d.command(706)
        p = d.window("^Ansprechpartner zu ")
        number = p.name.split()[-1]
        before = len(rows_of(d, "KONTAKT", KUNDNR1=number))
    with d.step("Zwei neue Ansprechpartner"):
        for name, first_name in (("Adler", "Anna"), ("Bäcker", "Björn")):
            d.press(p, "Neu")
            d.fill(p, "Name", name)
            d.fill(p, "Vorname", first_name)
            d.press(p, "Speichern")
            ok_note(d)
            d.until(lambda: rows_of(d, "KONTAKT", KUNDNR1=number, NAME1=name), f"{name} ist nicht gespeichert")
    with d.step("Zurückblättern und ändern"):
        name_field = d.field(p, "Name")
        # The lower pair steps through the contact persons, the upper one through the addresses.
        d.press(p, "<<", which=-1)
        d.until(lambda: d.text(name_field) == "Adler", f"Adler kommt beim Blättern nicht ({d.text(name_field)})")
        d.fill(p, "Funktion", "Einkauf")
        d.press(p, "Speichern")
        ok_note(d)
        d.until(lambda: rows_of(d, "KONTAKT", KUNDNR1=number, NAME1="Adler", FUNKTION1="Einkauf"),
                "die Änderung ist nicht gespeichert")
    with d.step("Vorblättern und löschen"):
        d.press(p, ">>", which=-1)
        d.until(lambda: d.text(name_field) == "Bäcker", f"Bäcker kommt beim Blättern nicht ({d.text(name_field)})")
        d.press(p, "Löschen")
        q = d.until(lambda: next((w for w in d.windows() if w.getRoleName() == "dialog" and
                                  d.find_all(w, "push button", "^(Ja|OK|Löschen)$") and w.name != p.name), None),
                    "keine Rückfrage zum Löschen")
        d.click(d.find_all(q, "push button", "^(Ja|OK|Löschen)$")[0])
        ok_note(d)
    with d.step("Gespeichert: Adler geändert, Bäcker gelöscht, die Anzahl stimmt"):
        d.until(lambda: not rows_of(d, "KONTAKT", KUNDNR1=number, NAME1="Bäcker"), "Bäcker ist nicht gelöscht")
        live = rows_of(d, "KONTAKT", KUNDNR1=number)
        check(len(live) == before + 1, f"{len(live)} Ansprechpartner statt {before + 1}")
        a = rows_of(d, "KUNDENST", KUNDEN_NR=number)[0]
        check(a["ANZANSPR"].strip() == str(before + 1), f"ANZANSPR = {a['ANZANSPR']}")
        d.vdadm("check", d.data)


def fsort(text):
    """The sort key as the program makes it: upper case, umlauts spelled out, letters and digits."""
    t = text.upper().replace("Ä", "AE").replace("Ö", "OE").replace("Ü", "UE").replace("ß", "SS")
    return "".join(c for c in t if c.isalnum())


def choose(d, combo, text):
    """Opens the combo box's list with a click and clicks the entry, as a user does."""
    rx = "^" + re.escape(text) + r"\s*$"
    d.click(combo)

    def item():
        for i in d.find_all(combo, "list item", rx):
            e = i.queryComponent().getExtents(d.atspi.DESKTOP_COORDS)
            if d.showing(i) and e.width > 0 and e.y > 0:
                return i
        return None
    d.click(d.until(item, f"\"{text}\" ist nicht zu wählen"))
    d.until(lambda: re.match(rx, combo.name or ""), f"\"{text}\" ist nicht gewählt ({combo.name})")



@scenario
def list_orders_with_type_ahead(d):
    d.make_demo(300)
    d.start()
    with d.step("Adressenliste öffnen"):
        d.command(701)
        w = d.window("^Adressenliste nach Name$")
    orders = [("Adressnummer", "KUNDX", "2", lambda r: r["KUNDEN_NR"].strip()),
              ("Postleitzahl", "POSTLZ", "8", lambda r: r["PLZ"].strip()),
              ("Telefon", "TELKUND", "0", None),
              ("Branche + Name", "BRANAME", None, None),
              ("Name", "FIRMAX", "Mül", lambda r: r["FSORT"].strip())]
    for caption, tag, typed, key in orders:
        with d.step(f"Sortierung {caption}"):
            choose(d, d.control(w, "combo box", "."), caption)
            w = d.window("^Adressenliste nach " + caption.replace("+", r"\+") + "$")
        if typed is None or key is None:
            continue
        with d.step(f"Suchen \"{typed}\" in {caption}, OK"):
            d.fill(w, "Suchen", typed)
            d.press(w, "OK")
            overview = d.window("^Adressüberblick")
            want = typed if tag != "FIRMAX" else fsort(typed)
            rows = d.dump("KUNDENST", "--order", tag)
            hit = next(r for r in rows if key(r) >= want and r["KUNDEN_NR"].strip() != "999999")
            d.until(lambda: d.vdadm("link", "get", "an1").stdout.strip() != "" and
                    hit["FIRMA"].strip() in d.vdadm("link", "get", "fname").stdout,
                    f"nicht bei {hit['FIRMA'].strip()} ({d.vdadm('link', 'get', 'fname').stdout.strip()})")
            check(overview.name.endswith(hit["KUNDEN_NR"].strip()), f"Überblick \"{overview.name}\"")
            d.press(overview, "Schließen")
            d.gone("^Adressüberblick")
            w = d.window("^Adressenliste nach ")


@scenario
def special_search_continue_and_cancel(d):
    d.make_demo(300)
    d.start()
    expected = [l.split(";")[0] for l in d.vdadm("suche", d.data, "ort", "Berlin", "--alle").stdout.splitlines()]
    check(len(expected) >= 2, "zu wenige Berliner Adressen im Demo-Bestand")
    with d.step("Sondersuche nach dem Ort Berlin"):
        d.command(702)
        s = d.window("^Adress - Suche$")
        d.click(d.control(s, "radio button", "^Ort$"))
        d.fill(s, "Suchtext", "Berlin")
        d.press(s, "OK")
    seen = []
    with d.step("Die Treffer mit Fortsetzen"):
        for i in range(2):
            w = d.until(lambda: next((x for x in d.windows() if x.name.startswith("Adresse ") and
                                      x.name.split()[-1] not in seen and x.name.split()[-1].isdigit()), None),
                        f"Treffer {i + 1} erscheint nicht")
            seen.append(w.name.split()[-1])
            if i == 0:
                d.press(d.window("^Adress - Suche$"), "Fortsetzen")
        check(seen == expected[:2], f"Treffer {seen}, erwartet {expected[:2]}")
    with d.step("Beenden schließt die Suche"):
        d.press(d.window("^Adress - Suche$"), "Beenden")
        d.gone("^Adress - Suche$")



def note_of(d, number):
    rows = rows_of(d, "KUNDENST", KUNDEN_NR=number)
    return rows[0].get("NOTIZ", "") if rows else ""


def pdf_text(path):
    import subprocess
    return subprocess.run(["pdftotext", "-layout", path, "-"], capture_output=True, text=True).stdout


def print_to_pdf(d, path):
    """The print dialog: PDF file as the printer, the path typed, Drucken."""
    p = d.window("^Drucken$", role="dialog")
    d.fill(p, "Ausgabedatei:", path)
    d.press(p, "Drucken")
    # The preview, where it comes, prints on.
    d.until(lambda: os.path.exists(path) or d.has_window("^Druckvorschau$"), "weder PDF-Datei noch Vorschau")
    if d.has_window("^Druckvorschau$"):
        d.press(d.window("^Druckvorschau$"), "Drucken")


@scenario
def note_written_saved_exported_printed(d):
    d.make_demo(300)
    d.start()
    number = d.dump("KUNDENST", "--order", "KUNDX")[0]["KUNDEN_NR"].strip()
    docs = os.path.join(d.root, "home", "Documents")
    os.makedirs(docs, exist_ok=True)
    with d.step("Notiz der Adresse öffnen"):
        d.command(705)
        w = d.window("^Adresse ändern")
        d.press(w, d.button(w, "Notiz !").name if d.find_all(w, "push button", "^Notiz !$") else "Notiz")
        n = d.window("^Adressnotiz " + number)
    with d.step("Bearbeiten und Text anhängen"):
        d.menu(n, "Bearbeiten", "Notiz bearbeiten")
        edit = d.until(lambda: next((t for t in d.find_all(n, "text")
                                     if t.queryComponent().getExtents(d.atspi.DESKTOP_COORDS).width > 100), None),
                       "kein Textfeld")
        before = d.text(edit)
        d.click(edit)
        d.key("ctrl+End")
        d.key("Return")
        d.type("Rückruf am Montag wegen Größe")
        d.until(lambda: d.text(edit).endswith("Rückruf am Montag wegen Größe"), f"Text: {d.text(edit)!r}")
    with d.step("Speichern"):
        d.menu(n, "Datei", "Speichern")
        d.until(lambda: "Rückruf am Montag wegen Größe" in note_of(d, number), "die Notiz ist nicht gespeichert")
        check(before.strip() in note_of(d, number), "der alte Text fehlt")
    export = os.path.join(docs, "notiz.txt")
    with d.step("Exportieren (UTF-8)"):
        d.menu(n, "Datei", "Exportieren...")
        f = d.window("^Export-Datei wählen")
        d.fill(f, "Dateiname:", export)
        d.press(f, "Speichern")
        d.until(lambda: os.path.exists(export) and "Größe" in open(export, encoding="utf-8", errors="replace").read(),
                "die Exportdatei fehlt oder ist nicht UTF-8")
        ok_note(d)
    pdf = os.path.join(docs, "notiz.pdf")
    with d.step("Drucken in eine PDF-Datei"):
        d.menu(n, "Datei", "Drucken...")
        d.until(lambda: d.has_window("^Drucken$") or d.has_window("^Druckformat"), "kein Druckdialog")
        if d.has_window("^Druckformat"):
            d.press(d.window("^Druckformat"), "OK")
        print_to_pdf(d, pdf)
        d.until(lambda: os.path.exists(pdf) and "Größe" in pdf_text(pdf), "die PDF-Datei fehlt oder ohne den Text")


@scenario
def list_print_to_pdf(d):
    d.make_demo(300)
    d.start()
    pdf = os.path.join(d.root, "liste.pdf")
    with d.step("Adressen drucken, OK"):
        d.command(408)
        w = d.window("^Adressliste$")
        d.press(w, "OK")
    with d.step("In eine PDF-Datei"):
        print_to_pdf(d, pdf)
        d.until(lambda: os.path.exists(pdf) and pdf_text(pdf).strip(), "keine PDF-Datei")
    with d.step("Jede Adresse steht in der Liste"):
        text = pdf_text(pdf)
        firms = {r["FIRMA"].strip() for r in d.dump("KUNDENST") if r["KUNDEN_NR"].strip() != "999999"}
        missing = [f for f in firms if f[:20] not in text]
        check(not missing, f"{len(missing)} Adressen fehlen, z. B. {missing[:3]}")



def pdf_words(path):
    """(page, yMin in points, word) of every word, from pdftotext's bounding boxes."""
    import subprocess
    import xml.etree.ElementTree as ET
    out = subprocess.run(["pdftotext", "-bbox", path, "-"], capture_output=True, text=True).stdout
    words = []
    root = ET.fromstring(out[out.index("<html"):]) if "<html" in out else None
    if root is None:
        return words
    ns = {"h": "http://www.w3.org/1999/xhtml"}
    for n, page in enumerate(root.iter("{http://www.w3.org/1999/xhtml}page"), 1):
        for w in page.iter("{http://www.w3.org/1999/xhtml}word"):
            words.append((n, float(w.get("yMin")), w.text or ""))
    return words


@scenario
def labels_from_a_selection_starting_at_row_3(d):
    d.make_demo(300)
    d.start()
    chosen = {r["FIRMA"].strip() for r in d.dump("KUNDENST") if r["PLZ"].strip().startswith("1")}
    with d.step("Aufkleberliste neu erstellen: Postleitzahlen 1"):
        d.command(407)
        l = d.window("^Adressenaufkleber$")
        d.press(l, "Neuerstellen")
        x = d.window("^Adressenexport$")
        d.fill(x, "Postleitzahlen", "1")
        d.press(x, "OK")
        summary = ok_note(d) or ""
        d.press(d.window("^Adressenexport$"), "Schliessen")
    pdf = os.path.join(d.root, "aufkleber.pdf")
    with d.step("Drucken: Format 70 x 37, erste freie Reihe 3"):
        l = d.window("^Adressenaufkleber$")
        d.press(l, "Drucken")
        p = d.until(lambda: next((w for w in d.windows() if w.name == "Adressenaufkleber" and
                                  d.find_all(w, "text", "^Erste freie Reihe$")), None), "kein Druckdialog")
        d.fill(p, "Suchen", "70 x 37")
        d.until(lambda: any(re.search(r"70\s*x\s*37", c.name or "") for c in d.find_all(p, "combo box")),
                "die Suche findet das Format nicht")
        d.fill(p, "Erste freie Reihe", "3")
        d.fill(p, "Spalte", "1")
        d.press(p, "OK")
        print_to_pdf(d, pdf)
        d.until(lambda: os.path.exists(pdf) and pdf_words(pdf), "keine PDF-Datei")
    with d.step("Die Aufkleber beginnen in Reihe 3 und tragen die gewählten Adressen"):
        words = pdf_words(pdf)
        top = min(y for page, y, w in words if page == 1)
        # 70 x 37 on A4: eight rows of 37 mm; rows 1 and 2 (74 mm = 210 pt) stay free.
        check(200 <= top < 320, f"erste Zeile bei {top:.0f} pt")
        text = pdf_text(pdf)
        missing = [f for f in chosen if f.split()[0] not in text]
        check(not missing, f"es fehlen {missing[:3]} ({summary})")


@scenario
def export_for_mail_merge(d):
    d.make_demo(300)
    d.start()
    chosen = [r for r in d.dump("KUNDENST") if r["PLZ"].strip().startswith("2")]
    others = [r for r in d.dump("KUNDENST") if r["PLZ"].strip()[:1] not in ("2", "")]
    out = os.path.join(d.root, "serienbrief.txt")
    with d.step("Adressenexport für Word, Postleitzahlen 2"):
        d.command(703)
        x = d.window("^Adressenexport$")
        choose(d, d.find_all(x, "combo box")[0], "MS Word und WinWord")
        d.fill(x, "Zieldatei", out)
        d.fill(x, "Postleitzahlen", "2")
        d.press(x, "OK")
        summary = d.until(lambda: ok_note(d), "keine Zusammenfassung")
    with d.step("Die Datei hat die gewählten Adressen und keine anderen"):
        d.until(lambda: os.path.exists(out), "keine Datei")
        text = open(out, "rb").read().decode("cp850")
        missing = [r["FIRMA"].strip() for r in chosen if r["FIRMA"].strip() not in text]
        check(not missing, f"es fehlen {missing[:3]}")
        wrong = [r["FIRMA"].strip() for r in others if r["FIRMA"].strip() and
                 r["FIRMA"].strip() not in {c["FIRMA"].strip() for c in chosen} and r["FIRMA"].strip() in text]
        check(not wrong, f"nicht gewählt und doch exportiert: {wrong[:3]}")
        check("Datensätze:" in summary and "300" in summary, f"Zusammenfassung: {summary}")


@scenario
def import_csv_and_vcard(d):
    d.make_demo(300)
    d.start()
    csv_file = os.path.join(d.root, "neu.csv")
    with open(csv_file, "w", encoding="utf-8") as f:
        f.write("Firma;Straße;PLZ;Ort;Telefon\n"
                "Bäckerei Überall;Lindenweg 3;21335;Lüneburg;04131/1234\n"
                "Größenwahn GmbH;Am Hafen 1;20457;Hamburg;040/999\n")
    vcf = os.path.join(d.root, "neu.vcf")
    with open(vcf, "w", encoding="utf-8", newline="") as f:
        f.write("BEGIN:VCARD\r\nVERSION:4.0\r\nUID:urn:uuid:1\r\nKIND:org\r\nFN:Möbelhaus Kühn\r\nORG:Möbelhaus Kühn\r\n"
                "ADR;TYPE=work:;;Marktplatz 2;Köln;;50667;Deutschland\r\nEND:VCARD\r\n"
                "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:urn:uuid:2\r\nKIND:individual\r\nFN:Jörg Kühn\r\nN:Kühn;Jörg;;;\r\n"
                "ORG:Möbelhaus Kühn\r\nRELATED;TYPE=co-worker:urn:uuid:1\r\nEND:VCARD\r\n")
    for entry, path, what in (("CSV-Datei (*.csv)", csv_file, "CSV"), ("vCard-Datei (*.vcf)", vcf, "vCard")):
        with d.step(f"Adressenimport {what}"):
            d.command(704)
            i = d.window("^Adressenimport$")
            choose(d, d.find_all(i, "combo box")[0], entry)
            d.fill(i, "Datei", path)
            d.press(i, "OK")
            d.until(lambda: ok_note(d) or not d.has_window("^Adressenimport$"), "keine Meldung zum Import")
            if d.has_window("^Adressenimport$"):
                d.press(d.window("^Adressenimport$"), "Schliessen")
    with d.step("Gespeichert: drei Adressen und ein Ansprechpartner"):
        for firm, town in (("Bäckerei Überall", "Lüneburg"), ("Größenwahn GmbH", "Hamburg"), ("Möbelhaus Kühn", "Köln")):
            r = rows_of(d, "KUNDENST", FIRMA=firm)
            check(len(r) == 1 and r[0]["ORT"].strip() == town, f"{firm}: {r}")
        k = rows_of(d, "KUNDENST", FIRMA="Möbelhaus Kühn")[0]["KUNDEN_NR"].strip()
        c = rows_of(d, "KONTAKT", KUNDNR1=k)
        check(len(c) == 1 and c[0]["NAME1"].strip() == "Kühn" and c[0]["VORNAME1"].strip() == "Jörg", f"{c}")
        d.vdadm("check", d.data)


class Lines:
    """The lines a process prints, taken as they come: next() gives None while none is complete,
    so a wait for one has its limit like every other wait."""

    def __init__(self, proc):
        self.fd = proc.stdout.fileno()
        os.set_blocking(self.fd, False)
        self.buf = b""

    def next(self):
        try:
            self.buf += os.read(self.fd, 4096)
        except BlockingIOError:
            pass
        if b"\n" not in self.buf:
            return None
        line, self.buf = self.buf.split(b"\n", 1)
        return line.decode("utf-8", "replace")


@scenario
def live_link_follows_a_step(d):
    import subprocess
    d.make_demo(300)
    d.start()
    with d.step("Adresse bearbeiten"):
        d.command(705)
        w = d.window("^Adresse ändern")
        first = w.name.split()[-1]
    watch = subprocess.Popen([os.path.join(d.build, "vdadm"), "link", "watch", "fname", "--count", "3"],
                             env=d.env, stdout=subprocess.PIPE)
    lines = Lines(watch)
    try:
        with d.step("Die Verknüpfung liefert die gezeigte Adresse"):
            line = d.until(lines.next, "keine erste Zeile von link watch")
            want = rows_of(d, "KUNDENST", KUNDEN_NR=first)[0]["FIRMA"].strip()
            check(line.startswith("fname\t") and want in line, f"{line!r}, erwartet {want}")
        with d.step(">> und die Verknüpfung folgt"):
            d.press(w, ">>")
            w = d.until(lambda: next((x for x in d.windows() if x.name.startswith("Adresse ändern")
                                      and not x.name.endswith(first)), None), "die nächste Adresse kommt nicht")
            second = w.name.split()[-1]
            line = d.until(lines.next, "die Verknüpfung meldet die nächste Adresse nicht")
            want = rows_of(d, "KUNDENST", KUNDEN_NR=second)[0]["FIRMA"].strip()
            check(want in line, f"{line!r}, erwartet {want}")
            check(want in d.vdadm("link", "get", "fname").stdout, "link get liefert etwas anderes")
        # The link's first report after the start may carry the step above; this one cannot.
        with d.step("<< und die Verknüpfung folgt zurück"):
            d.press(w, "<<")
            d.until(lambda: any(x.name.startswith("Adresse ändern") and x.name.endswith(first) for x in d.windows()),
                    "die erste Adresse kommt nicht wieder")
            line = d.until(lines.next, "die Verknüpfung meldet die erste Adresse nicht")
            want = rows_of(d, "KUNDENST", KUNDEN_NR=first)[0]["FIRMA"].strip()
            check(want in line, f"{line!r}, erwartet {want}")
    finally:
        if watch.poll() is None:
            watch.kill()
        watch.wait()


@scenario
def reorganisation_with_backup(d):
    d.make_demo(300)
    d.start()
    before = [r for r in d.dump("KUNDENST") if r["KUNDEN_NR"].strip() != "999999"]
    with d.step("Eine Adresse löschen"):
        d.command(705)
        w = d.window("^Adresse ändern")
        number = w.name.split()[-1]
        d.press(w, "Löschen")
        q = d.until(lambda: next((x for x in d.windows() if x.getRoleName() == "dialog" and
                                  d.find_all(x, "push button", "^(Ja|OK|Löschen)$") and not x.name.startswith("Adresse ändern")),
                                 None), "keine Rückfrage zum Löschen")
        d.click(d.find_all(q, "push button", "^(Ja|OK|Löschen)$")[0])
        d.until(lambda: not rows_of(d, "KUNDENST", KUNDEN_NR=number), "die Adresse ist nicht gelöscht")
        ok_note(d)
        for x in d.windows():
            if x.name.startswith("Adresse") or x.name.startswith("Neue Adresse"):
                d.press(x, "Beenden")
        d.until(lambda: len(d.windows()) == 1, f"Fenster bleiben offen: {[x.name for x in d.windows()]}")
    with d.step("Datenbank reorganisieren"):
        d.command(613)
        q = d.window("^Datenbank - Reorganisation$")
        d.press(q, "Ja")
        d.until(lambda: "Reorganisation beendet" in (ok_note(d) or ""), "keine Endmeldung", timeout=120)
    with d.step("Die Sicherung liegt vor, die gelöschte Adresse ist entfernt"):
        import zipfile
        backup = os.path.join(d.data, "Sicherungen", "Sich001.zip")
        check(os.path.exists(backup), "keine Sicherung Sich001.zip")
        names = {n.upper() for n in zipfile.ZipFile(backup).namelist()}
        check("KUNDENST.DBF" in names and "KONTAKT.DBF" in names, f"in der Sicherung: {sorted(names)[:8]}")
        # Packed: no row flagged deleted is left; every address but the deleted one is there.
        for table in ("KUNDENST", "KONTAKT"):
            flagged = [r for r in d.dump(table, "--deleted") if r.get("_geloescht", "").strip() not in ("", "0", "nein", "false")]
            check(not flagged, f"{table}: {len(flagged)} gelöschte Sätze geblieben")
        live = {r["KUNDEN_NR"].strip() for r in d.dump("KUNDENST")} - {"999999"}
        want = {r["KUNDEN_NR"].strip() for r in before} - {number}
        check(live == want, f"{len(live)} Adressen statt {len(want)}")
        d.vdadm("check", d.data)


@scenario
def closing_with_unsaved_input_asks(d):
    d.make_demo(300)
    d.start()
    with d.step("Ort ändern, nicht speichern"):
        d.command(705)
        w = d.window("^Adresse ändern")
        number = w.name.split()[-1]
        town = rows_of(d, "KUNDENST", KUNDEN_NR=number)[0]["ORT"].strip()
        ort = [t for t in d.find_all(w, "text") if d.text(t) == town][0]
        d.click(ort)
        d.key("End")
        d.type("-Mitte")
    with d.step("Programm beenden: die Frage, Abbrechen"):
        d.menu(d.main, "Datei", "Programm beenden")
        q = question(d, "Änderungen speichern?")
        d.press(q, "Abbrechen")
        d.until(lambda: not asked(d, "Änderungen speichern?"), "die Frage bleibt")
        check(d.program.poll() is None, "das Programm hat sich trotzdem beendet")
        check(d.has_window("^Adresse ändern"), "das Fenster ist weg")
    with d.step("Programm beenden: Nein"):
        d.menu(d.main, "Datei", "Programm beenden")
        q = question(d, "Änderungen speichern?")
        d.press(q, "Nein")
        check(d.ended(), "das Programm endet nicht")
        check(rows_of(d, "KUNDENST", KUNDEN_NR=number)[0]["ORT"].strip() == town, "die Änderung wurde gespeichert")


@scenario
def two_workstations_keep_both_changes(d):
    import subprocess
    d.make_demo(300)
    d.start()
    number = d.dump("KUNDENST", "--order", "KUNDX")[0]["KUNDEN_NR"].strip()
    # The second workstation: a program of its own with its own display, bus and settings, driven
    # by a process of its own (the accessibility interface speaks to one session).
    other = subprocess.Popen([sys.executable, os.path.abspath(__file__), "--build", d.build, "--shots", d.shots,
                              "--workstation", d.data, "Bemerkung", "vom zweiten Arbeitsplatz"],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        with d.step("Beide öffnen dieselbe Adresse"):
            d.command(705)
            w = d.window("^Adresse ändern")
            check(w.name.endswith(number), w.name)
            check(other.stdout.readline().strip() == "bereit", "der zweite Arbeitsplatz ist nicht bereit")
        with d.step("Der erste ändert Telefax und speichert"):
            d.fill(w, "Telefax", "030/4711-99")
            d.press(w, "Speichern")
            d.until(lambda: rows_of(d, "KUNDENST", KUNDEN_NR=number)[0]["TELEFAX"].strip() == "030/4711-99",
                    "Telefax ist nicht gespeichert")
        with d.step("Der zweite ändert Bemerkung und speichert"):
            other.stdin.write("speichern\n")
            other.stdin.flush()
            said = other.stdout.readline().strip()
            check(said == "gespeichert", f"zweiter Arbeitsplatz: {said}")
        with d.step("Beide Änderungen sind gespeichert"):
            r = rows_of(d, "KUNDENST", KUNDEN_NR=number)[0]
            check(r["TELEFAX"].strip() == "030/4711-99", f"Telefax: {r['TELEFAX']!r}")
            check(r["BEMERKUNG"].strip() == "vom zweiten Arbeitsplatz", f"Bemerkung: {r['BEMERKUNG']!r}")
    finally:
        if other.poll() is None:
            other.stdin.close()
            other.wait(60)


def second_workstation(build, shots, data, label, value):
    """The other workstation's part: opens the current address, says "bereit", and on
    "speichern" types into the field and saves."""
    d = Desktop(build, "zweiter_arbeitsplatz", shots)
    try:
        d.data = data
        d.start()
        d.command(705)
        w = d.window("^Adresse ändern")
        number = w.name.split()[-1]
        print("bereit", flush=True)
        if sys.stdin.readline().strip() != "speichern":
            return 1
        # In the field before the other workstation's change is noticed; the offer to reload
        # comes while the user types, and the typing must go on into the field.
        f = d.field(w, label)
        d.click(f)
        d.until(lambda: d.focused(f), f"\"{label}\" bekommt den Fokus nicht")
        question(d, "Neu laden?")
        d.type(value)
        d.until(lambda: d.text(f) == value, f"\"{label}\" zeigt \"{d.text(f)}\" statt \"{value}\"")
        d.press(w, "Speichern")
        # A question about a field changed on both sides would be a fault here: the fields differ.
        d.until(lambda: rows_of(d, "KUNDENST", KUNDEN_NR=number)[0]["BEMERKUNG"].strip() == value
                or d.has_window("Gleichzeitige"), "nicht gespeichert")
        print("gespeichert" if not d.has_window("Gleichzeitige") else "gefragt", flush=True)
        return 0
    except Exception as e:
        print(f"Fehler: {e}", flush=True)
        return 1
    finally:
        d.close()


# ---------------------------------------------------------------------------------------------

def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--list", action="store_true")
    ap.add_argument("--build")
    ap.add_argument("--shots")
    ap.add_argument("--workstation", nargs=3, metavar=("DATA", "FIELD", "VALUE"))
    ap.add_argument("names", nargs="*")
    a = ap.parse_args()
    if a.workstation:
        return second_workstation(a.build, a.shots or os.path.join(a.build, "e2e-shots"), *a.workstation)
    if a.list:
        print(";".join(SCENARIOS))
        return 0
    names = a.names or list(SCENARIOS)
    if len(names) > 1:
        # One process per scenario: the accessibility library keeps to the first session bus.
        import subprocess
        codes = [subprocess.run([sys.executable, os.path.abspath(__file__), "--build", a.build] +
                                (["--shots", a.shots] if a.shots else []) + [n]).returncode for n in names]
        return 1 if any(codes) else 0
    failed = 0
    for name in names:
        d = Desktop(a.build, name, a.shots or os.path.join(a.build, "e2e-shots"))
        try:
            SCENARIOS[name](d)
            print(f"{name}: in Ordnung")
        except StepFailed as e:
            failed += 1
            print(f"{name}: FEHLER\n{e}", file=sys.stderr)
        except Exception:
            failed += 1
            print(f"{name}: FEHLER\n{traceback.format_exc()}", file=sys.stderr)
        finally:
            d.close()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
