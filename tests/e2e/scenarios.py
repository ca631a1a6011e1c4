#!/usr/bin/python3
"""The office scenarios, each a few steps a user takes and a check of the stored data.

    scenarios.py --list
    scenarios.py --build BUILD [--shots DIR] NAME...
"""

import argparse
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
    with d.step("Demo-Datenbestand anlegen"):
        d.make_demo(300)
    with d.step("Programm starten"):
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


CAPTIONS = ["Adressnummer", "Name", "Postleitzahl", "Telefon", "Branche + Name"]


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
            combo = d.control(w, "combo box", ".")
            d.click(combo)
            d.until(lambda: any(d.showing(i) for i in d.find_all(combo, "list item")), "die Liste geht nicht auf")
            d.key("Home")
            for _ in range(CAPTIONS.index(caption)):
                d.key("Down")
            d.key("Return")
            w = d.window("^Adressenliste nach " + caption.replace("+", r"\+") + "$")
        if typed is None or key is None:
            continue
        with d.step(f"Suchen \"{typed}\" in {caption}, OK"):
            d.fill(w, "Suchen", typed)
            d.press(w, "OK")
            d.window("Adressüberblick|^Adresse")
            want = typed if tag != "FIRMAX" else fsort(typed)
            rows = d.dump("KUNDENST", "--order", tag)
            hit = next(r for r in rows if key(r) >= want and r["KUNDEN_NR"].strip() != "999999")
            d.until(lambda: d.vdadm("link", "get", "an1").stdout.strip() != "" and
                    hit["FIRMA"].strip() in d.vdadm("link", "get", "fname").stdout,
                    f"nicht bei {hit['FIRMA'].strip()} ({d.vdadm('link', 'get', 'fname').stdout.strip()})")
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


# ---------------------------------------------------------------------------------------------

def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--list", action="store_true")
    ap.add_argument("--build")
    ap.add_argument("--shots")
    ap.add_argument("names", nargs="*")
    a = ap.parse_args()
    if a.list:
        print(";".join(SCENARIOS))
        return 0
    failed = 0
    for name in a.names or list(SCENARIOS):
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
