// vdadm print list|address|note: the address list, one address or one note as a PDF file, with
// the same layouts as the program's printing (pages painted offscreen).
#include <QGuiApplication>
#include <QString>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>

#include "app/appobject.h"
#include "exchange/export.h"
#include "app/globals.h"
#include "base/settings.h"
#include "data/catalog.h"
#include "data/nettable.h"
#include "data/table.h"
#include "notes/notiz.h"
#include "print/adrliste.h"
#include "print/gui/listjob.h"
#include "print/gui/printjob.h"
#include "util/strutil.h"
#include "programs/vdadm/vdadm.h"

namespace vdadm {

namespace {

// Turns one command line into one PDF file. cmdPrint collects the options, checks them together
// with the data directory and the target, and only then starts the GUI application and a
// Directory, which puts the data directory into the program's global state. The first word picks
// one of three page producers. The producer does not run where it is chosen but later, inside
// printToPdf, through a wrapper that polls interrupted() at each page. The application, the
// Directory and the summary must therefore live until that call is over.
const char* kPrintUsage =
    "Aufruf: vdadm print list VERZ --out DATEI.pdf [--ueberschreiben] [Optionen]\n"
    "        vdadm print address VERZ ADRESSNUMMER --out DATEI.pdf [--ueberschreiben] [--format N]\n"
    "        vdadm print note VERZ ADRESSNUMMER --out DATEI.pdf [--ueberschreiben] [--format N]\n"
    "        vdadm print labels VERZ --format N --out DATEI.pdf ... (vdadm print labels --help)\n"
    "\n"
    "Druckt in eine PDF-Datei: die Adressliste (ohne Auswahl alle Adressen), eine Adresse mit\n"
    "ihren Ansprechpartnern und ihrer Notiz, oder die Notiz einer Adresse.\n"
    "  --format N        Druckformat 0-11 (0 = DIN A4, Vorgabe; 1 = DIN A5 (alle) ...)\n"
    "  --register N      Register 0-16 (Vorgabe 16 = Kein Register)\n"
    "  --von X --bis Y   erster und letzter Anfangsbuchstabe (Vorgabe A und Z)\n"
    "  --adressnr        Adressnummern drucken\n"
    "  --notiz           Adressnotizen drucken\n"
    "  --zusatzfelder    Zusatzfelder drucken\n"
    "  --land NAME --plz PLZ --branche BUCHSTABEN --suchtext TEXT\n"
    "  --funktion TEXT --bereich TEXT --ap-suchtext TEXT\n"
    "                    Auswahl wie im Dialog \"Adressliste\"\n"
    "  --eine-seite      jede Seite auf ein eigenes Blatt\n";

// "daten" becomes "daten/" and "daten/" stays. An empty path stays empty, because a slash added to
// it would name the root directory.
std::string withSlash(const std::string& d) { return d.empty() || d.back() == '/' ? d : d + "/"; }

// Ties the global application object to a scope, so each return of cmdPrint after its construction
// closes the tables, also the one for an unknown address number.
struct Directory {
    explicit Directory(const std::string& dir) {
        vd::G().DEFPFAD = withSlash(dir);
        auto a = std::make_unique<vd::VD_DDE>();
        a->INIT(withSlash(dir));
        // Ownership passes to the global here; from now on the tables are reached through
        // vd::OAPP().
        vd::setOAPP(std::move(a));
    }
    ~Directory() {
        // closeTables() needs the application object, so the object is dropped last.
        if (vd::OAPP()) vd::OAPP()->closeTables();
        vd::db::NETTABLECLOSEALLDBFS();
        vd::setOAPP(nullptr);
    }
};

// Finds an address by its number and returns its record number. 0 can mean "not found" because DBF
// records count from 1. The table is left in KUNDX order and on the record found.
uint32_t recordOf(long number) {
    auto& p = vd::OAPP()->kundenst();
    if (!p) return 0;
    auto& t = p->table();
    t.setOrder("KUNDX");
    // The key is text six characters wide, not a number; cmdPrint lets through 999998 at most, so
    // the digits always fit.
    if (!t.seek(vd::db::Value::str(vd::STR(double(number), 6))) || t.eof()) return 0;
    return t.recno();
}

// Accepts s only when strtol has used it to the end: "12" passes, "12x" stops at the x and fails.
// n is written even when the result is false, so callers must not go on with it then.
bool readInt(const std::string& s, long lo, long hi, long& n) {
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it, so an old error would otherwise reject a
    // good number.
    errno = 0;
    n = std::strtol(s.c_str(), &end, 10);
    return errno == 0 && end && *end == '\0' && n >= lo && n <= hi;
}

// Qt's painting needs a GUI application; vdadm has no screen, so it uses the offscreen one.
std::unique_ptr<QGuiApplication> guiApp() {
    // Null means that an application exists already and the caller has nothing to own.
    if (QCoreApplication::instance()) return nullptr;
    // A platform set by the user wins. The variable must be set before the constructor below,
    // which is where Qt reads it.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // QGuiApplication keeps references to argc and argv for its whole life, so they must outlast
    // this function.
    static int argc = 1;
    static char name[] = "vdadm";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QGuiApplication>(argc, argv);
}

}  // namespace

int cmdPrint(const std::vector<std::string>& args, Io io) {
    // Help is looked for before anything is parsed, so "--format 99 --help" prints the usage and
    // not the range error.
    for (const auto& a : args)
        if (a == "--help" || a == "-h") {
            io.out << kPrintUsage;
            return kOk;
        }
    std::vector<std::string> pos;
    std::string out;
    bool replace = false;  // an existing file is replaced only when asked
    long df = 0, reg = 16;
    bool onePerSheet = false;
    vd::print::ListJobSettings s;
    s.criteria.firstInitial = "A";
    s.criteria.lastInitial = "Z";
    int nFunc = 0, nArea = 0;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument as the value, whatever it looks like, and moves i onto it; the
        // loop's own ++i then steps past it. It returns false at the end of the list. The
        // reference a still names the option, which the message below needs.
        auto value = [&](std::string& dst) {
            if (i + 1 >= args.size()) return false;
            dst = args[++i];
            return true;
        };
        bool ok = true;
        std::string v;
        if (a == "--out") ok = value(out);
        else if (a == "--ueberschreiben") replace = true;
        else if (a == "--format") {
            ok = value(v);
            // A missing value skips this test and gets the common message after the chain; only a
            // value that is there but unusable is reported here.
            if (ok && !readInt(v, 0, 11, df)) {
                io.err << "vdadm print: --format erwartet eine Zahl von 0 bis 11.\n";
                return kFailed;
            }
        } else if (a == "--register") {
            ok = value(v);
            if (ok && !readInt(v, 0, 16, reg)) {
                io.err << "vdadm print: --register erwartet eine Zahl von 0 bis 16.\n";
                return kFailed;
            }
        } else if (a == "--von") ok = value(s.criteria.firstInitial);
        else if (a == "--bis") ok = value(s.criteria.lastInitial);
        else if (a == "--adressnr") s.numbers = true;
        else if (a == "--notiz") s.notes = true;
        else if (a == "--zusatzfelder") s.fields = true;
        else if (a == "--eine-seite") onePerSheet = true;
        else if (a == "--land") ok = value(s.criteria.country);
        else if (a == "--plz") ok = value(s.criteria.postcodes);
        else if (a == "--branche") ok = value(s.criteria.categories);
        else if (a == "--suchtext") ok = value(s.criteria.remark);
        else if (a == "--ap-suchtext") ok = value(s.criteria.contactRemark);
        else if (a == "--funktion" && nFunc < 3) ok = value(s.criteria.functions[size_t(nFunc++)]);
        else if (a == "--bereich" && nArea < 3) ok = value(s.criteria.areas[size_t(nArea++)]);
        else if (a.rfind("--", 0) == 0) {
            io.err << "vdadm print: Unbekannte oder zu oft genannte Option " << a << ".\n";
            return kFailed;
        } else pos.push_back(a);
        if (!ok) {
            io.err << "vdadm print: Zur Option " << a << " fehlt der Wert.\n";
            return kFailed;
        }
    }
    const std::string what = pos.empty() ? "" : pos[0];
    const bool needsNumber = what == "address" || what == "note";
    // "list" takes two words, itself and the directory; "address" and "note" take the number as a
    // third.
    if ((what != "list" && !needsNumber) || pos.size() != (needsNumber ? 3u : 2u) || out.empty()) {
        io.err << kPrintUsage;
        return kFailed;
    }
    long number = 0;
    if (needsNumber && !readInt(pos[2], 1, 999998, number)) {
        io.err << "vdadm print: \"" << pos[2] << "\" ist keine Adressnummer.\n";
        return kFailed;
    }
    if (!vd::db::isDataDirectory(withSlash(pos[1]))) {
        io.err << "vdadm print: " << pos[1] << " ist kein Datenverzeichnis (KUNDENST.DBF fehlt).\n";
        return kFailed;
    }
    // No print file ever replaces a table, memo or index of the data directory.
    if (std::string why = vd::xch::refuseTarget(out, withSlash(pos[1])); !why.empty()) {
        io.err << "vdadm print: " << why << "\n";
        return kFailed;
    }
    // refuseTarget has already had its say, so --ueberschreiben cannot lift its refusal.
    if (!replace && std::filesystem::exists(out)) {
        io.err << "vdadm print: Die Datei " << out << " gibt es schon; --ueberschreiben ersetzt sie.\n";
        return kFailed;
    }
    // Declared before dir and thus destroyed after it; the painting in printToPdf needs it alive.
    auto app = guiApp();
    Directory dir(pos[1]);
    if (onePerSheet) vd::G().LMEHRALSEINESEITE = false;
    vd::print::PageProducer produce;
    std::string docName;
    // Handed out by address and read only after the PDF run, when the producer has filled it.
    vd::sel::Summary summary;
    if (what == "list") {
        s.df = int(df);
        s.registerIndex = int(reg);
        produce = vd::print::listProducer(s, &summary);
    } else {
        const uint32_t rec = recordOf(number);
        if (!rec) {
            io.err << "vdadm print: Die Adresse " << number << " gibt es nicht.\n";
            return kFailed;
        }
        if (what == "address") {
            docName = "Einzeladresse";
            produce = vd::print::singleAddressProducer(int(number), int(df), &summary);
        } else {
            // The note is read now, not during printing. ns and n end with this block while
            // produce runs later, so the producer has to hold its own copy of n.
            vd::notes::NoteSession ns(rec);
            const auto loaded = ns.load();
            vd::print::NoteJobSettings n;
            n.df = int(df);
            n.title = "Notiz " + std::to_string(number);
            n.lines = vd::print::noteTextLines(loaded.text);
            docName = n.title;
            produce = vd::print::noteProducer(n);
        }
    }
    // Ctrl-C cancels between entries.
    vd::print::PageProducer guarded = [&](vd::print::PageSink& sink, vd::print::TextMeasurer& m) {
        // Sits between the producer and the real sink. After Ctrl-C it raises the global cancel
        // flag and answers false, and the page is not passed on.
        struct Watch : vd::print::PageSink {
            vd::print::PageSink& in;
            explicit Watch(vd::print::PageSink& s) : in(s) {}
            bool page(const vd::print::Page& p) override {
                if (interrupted()) vd::G().DRUCKENABBRECHEN = true;
                return !interrupted() && in.page(p);
            }
        } w(sink);
        produce(w, m);
    };
    QString err;
    int pages = 0;
    if (!vd::print::printToPdf(QString::fromStdString(out), docName, guarded, &err, &pages)) {
        io.err << "vdadm print: " << err.toStdString() << '\n';
        return kFailed;
    }
    // A Ctrl-C that comes after the last page ends here too, with exit code 130 in place of the
    // page count.
    if (interrupted()) {
        io.err << "vdadm print: Abgebrochen.\n";
        return kCancelled;
    }
    // The path stands alone on the first line, so a script can read it; the counts follow, such as
    // "1 Seite" or "3 Seiten". A note has no address counts, as its producer never gets the
    // summary.
    io.out << out << "\n" << pages << (pages == 1 ? " Seite" : " Seiten");
    if (what != "note") io.out << ", " << summary.written << " Adressen, " << summary.contacts << " Ansprechpartner";
    io.out << "\n";
    return kOk;
}

}  // namespace vdadm
