// vdadm: the admin command for a data directory (make, check, reindex, dump).
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "data/dberror.h"
#include "programs/vdadm/vdadm.h"

namespace {

// Picks a command by the first argument, hands it the remaining arguments and the two output
// streams, and returns its result as the exit code. Help requests are answered before the
// interrupt handler is installed and before any command runs. Exceptions that escape a command end
// in the handlers at the bottom, which turn them into an error line and the failure code. The link
// and print commands exist only in builds that define their macros.
const char* kUsage =
    "Aufruf: vdadm BEFEHL [ARGUMENTE]\n"
    "\n"
    "Verwaltung eines Datenverzeichnisses der Vardeno Adressverwaltung.\n"
    "\n"
    "Befehle:\n"
    "  init VERZ [--demo N]    legt ein neues, leeres Datenverzeichnis an: alle Tabellen,\n"
    "                          den Indexkatalog INDEXSYS.DBF, Länder, Branchen,\n"
    "                          Zusatzfelder und alle Indexdateien. Ein vorhandener\n"
    "                          Datenbestand wird nicht überschrieben.\n"
    "                          --demo N: zusätzlich N Beispieladressen (1 bis 20000)\n"
    "  check VERZ [--reparieren]\n"
    "                          prüft jede Tabelle des Indexkatalogs mit allen Sortierungen\n"
    "                          und die Anzahl der Ansprechpartner jeder Adresse;\n"
    "                          --reparieren setzt falsche Anzahlen neu\n"
    "  reindex VERZ            löscht die Indexdateien und baut sie aus dem Indexkatalog\n"
    "                          neu auf (Strg+C bricht ab)\n"
    "  dump VERZ TABELLE [--order TAG] [--deleted]\n"
    "                          gibt die Datensätze als CSV (UTF-8) aus, auf Wunsch in der\n"
    "                          Reihenfolge einer Sortierung; --deleted nimmt gelöschte\n"
    "                          Datensätze mit auf (Spalte \"_geloescht\")\n"
    "  notiz-export VERZ ADRESSNUMMER DATEI [--utf8|--codepage850]\n"
    "                          schreibt die Notiz der Adresse in eine Textdatei\n"
    "                          (UTF-8 mit LF, oder Codepage 850 mit CR LF)\n"
    "  notiz-import VERZ ADRESSNUMMER DATEI [--anhaengen]\n"
    "                          ersetzt die Notiz der Adresse durch den Text der Datei\n"
    "                          (UTF-8 oder Codepage 850) oder hängt ihn an\n"
    "  reorg VERZ              Datenbank reorganisieren: Sicherung Sicherungen/SichNNN.zip,\n"
    "                          gelöschte Datensätze entfernen, alle Indexdateien neu\n"
    "                          (nur wenn niemand sonst die Daten benutzt)\n"
    "  link get ELEMENT        Wert eines Elements der aktuellen Adresse aus dem laufenden\n"
    "                          Programm (an1 an2 an3 fname tel fax notiz pname vname ort)\n"
    "  link watch ELEMENT... [--count N]\n"
    "                          gibt die Werte aus und danach jeden neuen Wert, sobald der\n"
    "                          Benutzer eine andere Adresse wählt (Zeile: ELEMENT TAB Wert)\n"
    "  link items              die Elemente des Themas \"adr\"\n"
    "  export VERZ --format FORMAT [--out DATEI] [Auswahl]\n"
    "                          schreibt ausgewählte Adressen für Serienbriefe, als\n"
    "                          Text, dBase-Tabelle, vCard oder CSV (vdadm export --help)\n"
    "  import VERZ DATEI [--format adrim|vcard|csv]\n"
    "                          übernimmt Adressen und Ansprechpartner (vdadm import --help)\n"
    "  suche VERZ KRITERIUM TEXT [--alle]\n"
    "                          Sondersuche: die erste Adresse (mit --alle jede), deren Feld\n"
    "                          den Text enthält (firma strasse ort telefon name vorname\n"
    "                          abteilung bemerkung); Zeile: Nummer;Firma;Ansprechpartner\n"
    "  print list|address|note VERZ [ADRESSNUMMER] --out DATEI.pdf [Optionen]\n"
    "                          druckt die Adressliste, eine Adresse oder eine Notiz in\n"
    "                          eine PDF-Datei (vdadm print --help)\n"
    "  print labels VERZ --format N --out DATEI.pdf [--start REIHE,SPALTE] [Auswahl]\n"
    "                          Adressaufkleber in eine PDF-Datei (vdadm print labels --help)\n"
    "  carddav push|pull VERZ [--url URL] [--user NAME] [--password-file DATEI]\n"
    "                          veröffentlicht die Adressen in einem CardDAV-Adressbuch\n"
    "                          (vdadm carddav --help)\n"
    "\n"
    "Rückgabewerte: 0 in Ordnung, 1 Fehler, 130 abgebrochen.\n";

}  // namespace

int main(int argc, char** argv) {
    // The streams buffer for themselves (a dump writes a line per record).
    std::ios::sync_with_stdio(false);
    std::vector<std::string> args(argv + 1, argv + argc);
    // Streams cannot be copied, so the Io passed by value to each command still writes to these
    // same two streams.
    vdadm::Io io{std::cout, std::cerr};
    if (args.empty()) {
        // A call without arguments is an error: the usage goes to stderr with the failure code.
        // When help is asked for, the same text goes to stdout with success, so it can be piped.
        std::cerr << kUsage;
        return vdadm::kFailed;
    }
    const std::string cmd = args.front();
    if (cmd == "--help" || cmd == "-h" || cmd == "help") {
        std::cout << kUsage;
        return vdadm::kOk;
    }
    // The command name is removed, so a command sees its own first argument at index 0; for "vdadm
    // link get ort" cmdLink receives "get" and "ort".
    std::vector<std::string> rest(args.begin() + 1, args.end());
    // export and import explain their own options.
    for (const auto& a : rest) {
        // Help is recognised at any position, so "vdadm dump VERZ --help" prints the general usage
        // and dump never sees the option. The four commands named here, print and carddav
        // included, receive it unchanged; a new command with its own help text must be added to
        // this condition.
        if ((a == "--help" || a == "-h") && cmd != "export" && cmd != "import" && cmd != "print" && cmd != "carddav") {
            std::cout << kUsage;
            return vdadm::kOk;
        }
    }
    // Must come before the dispatch: long-running commands such as link watch ask interrupted()
    // whether to stop.
    vdadm::installInterruptHandler();
    try {
        // Every branch returns, so the first matching name decides and the line after the chain is
        // reached only when none matched.
        if (cmd == "init") return vdadm::cmdInit(rest, io);
        if (cmd == "check") return vdadm::cmdCheck(rest, io);
        if (cmd == "reindex") return vdadm::cmdReindex(rest, io);
        if (cmd == "dump") return vdadm::cmdDump(rest, io);
        if (cmd == "notiz-export") return vdadm::cmdNoteExport(rest, io);
        if (cmd == "notiz-import") return vdadm::cmdNoteImport(rest, io);
        if (cmd == "reorg") return vdadm::cmdReorg(rest, io);
#ifdef VD_VDADM_LINK
        // Without VD_VDADM_LINK this branch is not compiled, and "link" ends up at the unknown
        // command message below.
        if (cmd == "link") return vdadm::cmdLink(rest, io);
#endif
        if (cmd == "export") return vdadm::cmdExport(rest, io);
        if (cmd == "import") return vdadm::cmdImport(rest, io);
        if (cmd == "suche") return vdadm::cmdSearch(rest, io);
        if (cmd == "carddav") return vdadm::cmdCardDav(rest, io);
#ifdef VD_VDADM_PRINT
        if (cmd == "print") {
            // Labels have a command function of their own, which gets the arguments without the
            // word "labels": "print labels VERZ --format 3" arrives as "VERZ --format 3". For
            // list, address and note the word stays in front, because cmdPrint receives all of
            // rest.
            if (!rest.empty() && rest.front() == "labels") return vdadm::cmdPrintLabels({rest.begin() + 1, rest.end()}, io);
            return vdadm::cmdPrint(rest, io);
        }
#endif
        // The name is quoted before the usage, so a typing error can be seen above the long text.
        std::cerr << "vdadm: Unbekannter Befehl \"" << cmd << "\".\n\n" << kUsage;
        return vdadm::kFailed;
    } catch (const vd::db::DbError& e) {
        // Neither handler returns; both print the message and go on to the shared return below.
        std::cerr << "vdadm: Fehler: " << e.what() << '\n';
    } catch (const std::exception& e) {
        std::cerr << "vdadm: Fehler: " << e.what() << '\n';
    }
    // Reached only after a caught exception, since every path through the try block returns. A
    // command that throws therefore exits with the same code as one that reports its failure
    // itself.
    return vdadm::kFailed;
}
