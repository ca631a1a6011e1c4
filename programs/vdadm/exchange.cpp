// vdadm export / import: the address exchange for scripts.
#include <array>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/appobject.h"
#include "app/globals.h"
#include "data/catalog.h"
#include "data/nettable.h"
#include "data/table.h"
#include "exchange/export.h"
#include "exchange/import.h"
#include "exchange/writersource.h"
#include "exchange/filewrite.h"
#include "programs/vdadm/vdadm.h"

namespace vdadm {

namespace {

// Runs address export and import from the command line. Both commands parse their arguments first,
// then check the data directory, and only then build a Session, which points the program's globals
// at that directory and tears them down again on every way out. The export takes its selection
// from options or from the record of an earlier writer export; both ways meet in the same checks
// before runExport. The import settles format and file name, tests the two address tables and
// calls importFile. Messages go through Io, and interrupted() is polled through a callback so that
// a run can be cancelled.
std::string formatList() {
    std::string s;
    for (const auto& t : vd::xch::targets()) {
        std::string f = t.format;
        // Brings the name to exactly 13 characters so that the descriptions line up: "labels" gets
        // seven blanks. A name of 13 or more characters would lose its end or run into the text.
        f.resize(13, ' ');
        s += "    " + f + t.text + "\n";
    }
    return s;
}

// Built while the program's static objects are initialised, because formatList() is called here.
// The target list must therefore be usable before main() starts. A new target shows up in this
// help without a change to the text.
const std::string kExportUsage =
    "Aufruf: vdadm export VERZ --format FORMAT [--out DATEI] [Auswahl] [--notiz] [--ueberschreiben]\n"
    "       vdadm export --aktualisieren ORDNER\n"
    "\n"
    "Schreibt die ausgewählten Adressen mit ihren Ansprechpartnern in eine Datei.\n"
    "\n"
    "Das Format \"writer\" schreibt in den Ordner --out (Vorgabe: \"Vardeno Serienbrief\" in den\n"
    "Dokumenten) die Datenquelle \"Vardeno Adressen\" für den Serienbrief: Vardeno Adressen.odb,\n"
    "Adressen.csv (UTF-8) und Auswahl.ini. --aktualisieren ORDNER wiederholt diesen Export mit der\n"
    "Auswahl und dem Datenverzeichnis aus ORDNER/Auswahl.ini.\n"
    "\n"
    "Formate:\n" +
    formatList() +
    "\n"
    "  --out DATEI          Zieldatei (ohne Angabe: ADR<Kürzel>nn im Datenverzeichnis);\n"
    "                       bei \"labels\" wird die Aufkleberliste LABEL<Kürzel>.DBF gefüllt\n"
    "  --ueberschreiben     eine vorhandene Zieldatei ersetzen\n"
    "  --notiz              dBase III Format: die Adressnotiz mitnehmen\n"
    "\n"
    "Auswahl:\n"
    "  --land NAME          nur Adressen dieses Landes\n"
    "  --plz \"69 70\"        Postleitzahlbereiche (Anfänge, durch Leerzeichen oder Komma getrennt)\n"
    "  --branche ACD        Buchstaben der Branchen\n"
    "  --suchtext TEXT      muss in der Bemerkung der Adresse stehen\n"
    "  --funktion TEXT      (bis zu dreimal) Funktion des Ansprechpartners\n"
    "  --bereich TEXT       (bis zu dreimal) Bereich des Ansprechpartners\n"
    "  --ap-suchtext TEXT   muss in der Bemerkung des Ansprechpartners stehen\n"
    "  --sortierung plz|alphabetisch   (Vorgabe plz)\n";

const std::string kImportUsage =
    "Aufruf: vdadm import VERZ DATEI [--format adrim|vcard|csv] [--doppelte]\n"
    "\n"
    "Übernimmt Adressen und Ansprechpartner in das Datenverzeichnis VERZ.\n"
    "  adrim   die Tabellen adrim1.dbf und adrim2.dbf (DATEI: eine der beiden oder ihr Verzeichnis)\n"
    "  vcard   vCard-Datei (.vcf)\n"
    "  csv     CSV-Datei mit Kopfzeile (UTF-8 oder Windows-1252, \";\" oder \",\")\n"
    "Ohne --format entscheidet die Dateiendung. Adressen, die schon vorhanden sind, bekommen nur\n"
    "die fehlenden Ansprechpartner; wahrscheinliche Dubletten werden gemeldet und übersprungen,\n"
    "mit --doppelte trotzdem übernommen.\n";

// An empty path stays empty, since adding a slash would turn it into the root directory.
std::string withSlash(const std::string& d) { return d.empty() || d.back() == '/' ? d : d + "/"; }

// A name typed without suffix gets the target's.
std::string withSuffix(const std::string& path, const char* ext) {
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    // A dot counts only in the last path component and not as its first character: "a.b/liste" and
    // "a/.liste" both get the extension added, while "a/liste.txt" stays as it is.
    bool hasSuffix = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    return hasSuffix ? path : path + "." + ext;
}

// Looks at every argument, including one that stands as the value of another option, so help wins
// before anything is parsed or opened.
bool wantsHelp(const std::vector<std::string>& args) {
    for (const auto& a : args)
        if (a == "--help" || a == "-h") return true;
    return false;
}

// Makes a message fit for the terminal: carriage returns become newlines and trailing ones go,
// because the callers add their own. "A\rB\r" comes out as "A\nB".
std::string lines(std::string s) {
    for (auto& c : s)
        if (c == '\r') c = '\n';
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

// Prints the error itself, with cmd as the name of the subcommand, so callers only have to return
// kFailed. It has to run before a Session is made for the directory.
bool isDataDir(const std::string& dir, Io io, const char* cmd) {
    if (vd::db::isDataDirectory(withSlash(dir))) return true;
    io.err << "vdadm " << cmd << ": " << dir << " ist kein Datenverzeichnis (KUNDENST.DBF fehlt).\n";
    return false;
}

}  // namespace

// The session lives in process-wide globals, so two of them must not overlap. DEFPFAD is set
// before INIT runs, and the application object is registered only after INIT has returned; if INIT
// throws, OAPP() is left unchanged and the destructor does not run.
Session::Session(const std::string& dir) {
    vd::G().DEFPFAD = withSlash(dir);
    auto app = std::make_unique<vd::VD_DDE>();
    app->INIT(withSlash(dir));
    vd::setOAPP(std::move(app));
    vd::G().KUN2 = "0";
}

// The order matters: closeTables() needs the application object, so that object is released last,
// after the remaining tables have been closed.
Session::~Session() {
    if (vd::OAPP()) vd::OAPP()->closeTables();
    vd::db::NETTABLECLOSEALLDBFS();
    vd::setOAPP(nullptr);
}

// Tries one argument as a selection option. The result is 1 when it was taken, 0 when it is no
// selection option and the caller should go on testing, and -1 when it was wrong and the message
// is already printed. On 1, i stands on the value just used, so the caller's own ++i moves to the
// next option.
int selectionOption(const std::vector<std::string>& args, size_t& i, vd::sel::Criteria& c, const char* cmd, Io io) {
    const std::string& a = args[i];
    auto value = [&](std::string& dst) {
        if (i + 1 >= args.size()) {
            io.err << "vdadm " << cmd << ": Zur Option " << a << " fehlt der Wert.\n";
            return -1;
        }
        // Only the index moves; the reference a still names the option, which keeps later messages
        // right.
        dst = args[++i];
        return 1;
    };
    // Fills the first empty one of three places, so a repeated option adds a value instead of
    // replacing the last. A fourth one finds no place and is refused. An empty value leaves its
    // place free for the next.
    auto slot = [&](std::array<std::string, 3>& list, const char* what) {
        for (auto& v : list)
            if (v.empty()) return value(v);
        io.err << "vdadm " << cmd << ": " << what << " höchstens dreimal.\n";
        return -1;
    };
    if (a == "--land") return value(c.country);
    if (a == "--plz") return value(c.postcodes);
    if (a == "--branche") return value(c.categories);
    if (a == "--suchtext") return value(c.remark);
    if (a == "--ap-suchtext") return value(c.contactRemark);
    if (a == "--funktion") return slot(c.functions, "--funktion");
    if (a == "--bereich") return slot(c.areas, "--bereich");
    if (a == "--sortierung") {
        std::string v;
        // The message for a missing value has been printed by value(), so only the result is
        // passed on.
        if (value(v) < 0) return -1;
        if (v == "alphabetisch" || v == "name")
            c.order = vd::sel::Order::Name;
        else if (v == "plz" || v == "postleitzahl")
            c.order = vd::sel::Order::Postcode;
        else {
            io.err << "vdadm " << cmd << ": --sortierung erwartet plz oder alphabetisch.\n";
            return -1;
        }
        return 1;
    }
    return 0;
}

int cmdExport(const std::vector<std::string>& args, Io io) {
    if (wantsHelp(args)) {
        io.out << kExportUsage;
        return kOk;
    }
    std::vector<std::string> pos;
    std::string format, out, again;
    vd::xch::ExportRequest req;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Unlike the helper in selectionOption this one prints nothing; it reports through ok, and
        // the message follows once below the chain.
        auto value = [&](std::string& dst) {
            if (i + 1 >= args.size()) return false;
            dst = args[++i];
            return true;
        };
        bool ok = true;
        if (a == "--format") ok = value(format);
        else if (a == "--aktualisieren") ok = value(again);
        else if (a == "--out") ok = value(out);
        else if (int taken = selectionOption(args, i, req.criteria, "export", io); taken != 0) {
            if (taken < 0) return kFailed;
        } else if (a == "--notiz") req.withNote = true;
        else if (a == "--ueberschreiben" || a == "--overwrite") req.overwrite = true;
        else if (a.rfind("--", 0) == 0) {
            io.err << "vdadm export: Unbekannte Option " << a << ".\n";
            return kFailed;
        } else pos.push_back(a);
        if (!ok) {
            io.err << "vdadm export: Zur Option " << a << " fehlt der Wert.\n";
            return kFailed;
        }
    }
    if (!again.empty()) {
        // The same selection once more, into the same folder: the folder's record says which.
        if (!pos.empty() || !format.empty() || !out.empty()) {
            io.err << "vdadm export: --aktualisieren nimmt nur den Ordner (Aufruf: vdadm export --aktualisieren ORDNER).\n";
            return kFailed;
        }
        vd::xch::WriterSelection sel;
        const std::string record = (std::filesystem::path(again) / vd::xch::kWriterSelection).string();
        std::error_code ec;
        // With an error code passed in, exists() does not throw; a folder that cannot be read ends
        // in the same message as a missing record.
        if (!std::filesystem::exists(record, ec)) {
            io.err << "vdadm export: Im Ordner " << again << " gibt es keine Serienbrief-Daten (" << vd::xch::kWriterSelection
                   << " fehlt).\n";
            return kFailed;
        }
        try {
            sel = vd::xch::parseSelection(vd::xch::readWholeFile(record));
        } catch (const std::exception& e) {
            io.err << "vdadm export: " << e.what() << "\n";
            return kFailed;
        }
        // From here on the repeated export looks like a typed one and passes through the same
        // checks, so a recorded data directory that is gone is caught by isDataDir.
        pos = {sel.dataDir};
        format = "writer";
        out = again;
        // The recorded selection replaces any selection options given on the same command line.
        req.criteria = sel.criteria;
        // The folder already holds the earlier export, which would otherwise be answered with
        // Kind::Exists.
        req.overwrite = true;
    }
    if (pos.size() != 1 || format.empty()) {
        io.err << "vdadm export: Aufruf: vdadm export VERZ --format FORMAT [--out DATEI] (vdadm export --help)\n";
        return kFailed;
    }
    const vd::xch::TargetInfo* t = vd::xch::targetByFormat(format);
    if (!t) {
        io.err << "vdadm export: Unbekanntes Format \"" << format << "\". Formate:\n" << formatList();
        return kFailed;
    }
    if (!isDataDir(pos[0], io, "export")) return kFailed;
    Session session(pos[0]);
    req.target = t->target;
    // For the writer target the path is a folder and gets no suffix. For labels req.file stays
    // empty, even if --out was given. The other targets get a file name with the extension of the
    // target.
    if (t->target == vd::xch::Target::Writer)
        req.file = out.empty() ? vd::xch::defaultWriterFolder() : out;
    else if (t->target != vd::xch::Target::Labels)
        // Without --out the file goes to the current folder, never into the shared data directory.
        req.file = out.empty() ? vd::xch::suggestFileName(withSlash(std::filesystem::current_path().string()), vd::G().KRZ, t->ext)
                               : withSuffix(out, t->ext);
    // The callback returns false once an interrupt has come in; Cancelled has its own exit code,
    // so a script can tell it from a failure.
    vd::xch::ExportResult r = vd::xch::runExport(req, [](const std::string&) { return !interrupted(); });
    switch (r.kind) {
    case vd::xch::ExportResult::Kind::Done:
        io.out << r.file << "\n" << lines(r.message) << "\n";
        return kOk;
    case vd::xch::ExportResult::Kind::Cancelled:
        io.err << "vdadm export: Abgebrochen.\n";
        return kCancelled;
    case vd::xch::ExportResult::Kind::Exists:
        if (t->target == vd::xch::Target::Writer)
            io.err << "vdadm export: Im Ordner " << r.file << " gibt es schon Serienbrief-Daten (--ueberschreiben ersetzt sie).\n";
        else
            io.err << "vdadm export: Die Datei " << r.file << " gibt es schon (--ueberschreiben ersetzt sie).\n";
        return kFailed;
    default:
        io.err << "vdadm export: " << lines(r.message) << "\n";
        return kFailed;
    }
}

int cmdImport(const std::vector<std::string>& args, Io io) {
    if (wantsHelp(args)) {
        io.out << kImportUsage;
        return kOk;
    }
    std::vector<std::string> pos;
    std::string format;
    vd::xch::ImportOptions opt;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--format") {
            if (i + 1 >= args.size()) {
                io.err << "vdadm import: Zur Option --format fehlt der Wert.\n";
                return kFailed;
            }
            format = args[++i];
        } else if (a == "--doppelte") {
            opt.importDuplicates = true;
        } else if (a.rfind("--", 0) == 0) {
            io.err << "vdadm import: Unbekannte Option " << a << ".\n";
            return kFailed;
        } else {
            pos.push_back(a);
        }
    }
    if (pos.size() != 2) {
        io.err << "vdadm import: Aufruf: vdadm import VERZ DATEI [--format adrim|vcard|csv] [--doppelte]\n";
        return kFailed;
    }
    std::string file = pos[1];
    // The cast to unsigned char is needed because tolower() is undefined for negative values,
    // which bytes of umlauts can be where char is signed.
    auto lower = [](std::string s) {
        for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    // Without a dot the substring starts at the end of the name and ext is empty. "Adressen.VCF"
    // gives "vcf".
    std::string ext = lower(file.substr(file.find_last_of('.') == std::string::npos ? file.size() : file.find_last_of('.') + 1));
    // Whatever is not a known vCard or CSV ending, a plain directory included, is taken as adrim.
    if (format.empty()) format = ext == "vcf" || ext == "vcard" ? "vcard" : ext == "csv" || ext == "txt" ? "csv" : "adrim";
    format = lower(format);
    vd::xch::ImportFormat f;
    if (format == "vcard" || format == "vcf") f = vd::xch::ImportFormat::VCard;
    else if (format == "csv") f = vd::xch::ImportFormat::Csv;
    else if (format == "adrim" || format == "dbase" || format == "dbf") f = vd::xch::ImportFormat::Adrim;
    else {
        io.err << "vdadm import: Unbekanntes Format \"" << format << "\" (adrim, vcard oder csv).\n";
        return kFailed;
    }
    // Anything not ending in .dbf is taken as the directory of the tables: "daten" becomes
    // "daten/adrim1.dbf". As ext is in lower case, "ADRIM2.DBF" is passed on as typed.
    if (f == vd::xch::ImportFormat::Adrim && ext != "dbf") file = withSlash(file) + "adrim1.dbf";
    if (!isDataDir(pos[0], io, "import")) return kFailed;
    Session session(pos[0]);
    // A table another program holds (a reorganisation) is named before anything is read.
    for (const char* t : {vd::db::tables::KUNDENST, vd::db::tables::KONTAKT}) {
        try {
            // The opened table is not kept; only the exception matters here. Leaving at this point
            // still runs the Session destructor.
            vd::db::Table::open(vd::db::tablePath(pos[0], t));
        } catch (const std::exception& e) {
            io.err << "vdadm import: Die Tabelle kann nicht geöffnet werden: " << e.what()
                   << "\nEs wurde nichts importiert.\n";
            return kFailed;
        }
    }
    vd::xch::ImportSummary s = vd::xch::importFile(file, f, opt, [](const std::string&) { return !interrupted(); });
    if (s.failed) {
        io.err << "vdadm import: " << lines(s.message) << "\n";
        return kFailed;
    }
    io.out << lines(s.message) << "\n";
    // What came before the error is in: the summary says so, and the caller must not take the
    // run for a whole one.
    if (s.incomplete) {
        // Tested before cancelled, so a run that is both ends with kFailed. The summary has
        // already gone to the normal output.
        io.err << "vdadm import: Der Import ist unvollständig.\n";
        return kFailed;
    }
    if (s.cancelled) {
        io.err << "vdadm import: Abgebrochen.\n";
        return kCancelled;
    }
    return kOk;
}

}  // namespace vdadm
