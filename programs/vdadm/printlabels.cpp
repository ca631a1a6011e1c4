// vdadm print labels: address labels of a selection (or of the label list) into a PDF file, on
// one of the 72 label formats from a first free position on.
#ifdef VD_VDADM_PRINT
#include <QGuiApplication>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "app/globals.h"
#include "data/catalog.h"
#include "exchange/export.h"
#include "print/gui/labeltemplates.h"
#include "print/gui/printjob.h"
#include "print/labeljob.h"
#include "print/labellist.h"
#include "print/labels.h"
#include "search/select.h"
#include "programs/vdadm/vdadm.h"

namespace vdadm {

namespace {

// Prints address labels into a PDF file, either from a selection or from the prepared label list.
// cmdPrintLabels checks the call and the target, takes the sheet from a template or a numbered
// format, and opens a Session. printToPdf then calls the produce lambda: NBR_SELECT feeds a
// LabelSink, which turns each entry into lines for a LabelPageWriter, while a prepared list goes
// through printLabelList. Both ways leave their outcome in run, and the switch at the end makes
// the message and exit code from it.
const char* const kUsage =
    "Aufruf: vdadm print labels VERZ (--format N | --vorlage HERSTELLER:NUMMER) --out DATEI.pdf [--ueberschreiben]\n"
    "        [--start REIHE,SPALTE] [Auswahl]\n"
    "        [--absender TEXT] [--vorschub MM] [--nur-hauptadresse] [--liste]\n"
    "Druckt Adressaufkleber in eine PDF-Datei.\n"
    "  --format N           Etikettenformat 0 bis 71 (vdadm print labels --formate zeigt die Liste)\n"
    "  --vorlage H:N        ein Bogen des Etiketten-Designers (Paket glabels-data), z.B.\n"
    "                       \"Zweckform:3477\"\n"
    "  --start REIHE,SPALTE erste freie Stelle auf dem ersten Bogen, ab 1 gezählt (Vorgabe 1,1)\n"
    "  --absender TEXT      Absenderzeile über jeder Adresse (höchstens 70 Zeichen)\n"
    "  --vorschub MM        Vorschub der ersten Reihe in mm (Formate 32 bis 71)\n"
    "  --nur-hauptadresse   ein Aufkleber je Adresse, ohne Ansprechpartner\n"
    "  --liste              die vorbereitete Aufkleberliste statt einer Auswahl drucken\n"
    "Auswahl wie bei vdadm export (--land, --plz, --branche, --suchtext, --funktion, --bereich,\n"
    "--ap-suchtext, --sortierung); ohne Auswahl alle Adressen.\n";

// An empty path stays empty, since "/" would be the root directory.
std::string withSlash(const std::string& d) { return d.empty() || d.back() == '/' ? d : d + "/"; }

// Reads plain digits only, so signs, blanks and "3.5" fail, while "007" gives 7. The limit of six
// characters keeps std::stoi from throwing on overflow. out is changed even when the value is out
// of range.
bool number(const std::string& text, int lo, int hi, int& out) {
    if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    out = std::stoi(text);
    return out >= lo && out <= hi;
}

// Entries of a selection run, one label each (with onlyMain one per address number).
class LabelSink : public vd::sel::SelectionSink {
public:
    // Keeps a reference to the writer, which must outlive the sink.
    LabelSink(vd::lbl::LabelPageWriter& w, bool onlyMain) : w_(w), onlyMain_(onlyMain) {}
    void entry(const vd::sel::Entry& e) override {
        // entry() cannot tell the selection to stop, so entries that still arrive after the
        // writer's refusal are dropped here; the caller asks stopped() afterwards.
        if (stopped_) return;
        // insert() reports false for a number seen before. Of three entries with the same number
        // only the first gets a label; without onlyMain the set stays empty.
        if (onlyMain_ && !numbers_.insert(e.numberText).second) return;
        // The values are matched by position, so their order must follow the members of
        // SingleAddress. Two swapped strings would still compile and print in the wrong place.
        const vd::lbl::SingleAddress a = {e.numberText, e.firma, e.sp2,  e.plz,       e.plz2, e.ort, e.strasse,
                                          e.postfach,   e.land,  e.name, e.abteilung, e.sex,  e.anrede, e.language};
        // A false from add() ends the run: the caller counts it as cancelled.
        if (!w_.add(vd::lbl::labelLines(vd::lbl::blockInput(a, onlyMain_)))) stopped_ = true;
    }
    bool stopped() const { return stopped_; }

private:
    vd::lbl::LabelPageWriter& w_;
    bool onlyMain_;
    bool stopped_ = false;
    std::set<std::string> numbers_;
};

}  // namespace

// Fonts and PDF files need a GUI application; without a display it runs offscreen.
void ensureGuiApplication() {
    // Does nothing when an application exists, so repeated calls are harmless.
    if (QCoreApplication::instance()) return;
    // Unlike guiApp() in print.cpp, this picks the offscreen platform only when neither an X11 nor
    // a Wayland display is announced. Qt reads the variable in the constructor, so it is set
    // first.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // All of these are static because QGuiApplication refers to argc and argv as long as it lives,
    // and the application itself stays until the process ends.
    static int argc = 1;
    static char name[] = "vdadm";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
}

int cmdPrintLabels(const std::vector<std::string>& args, Io io) {
    std::vector<std::string> pos;
    std::string format, out, start, sender, feed, sheetTemplate;
    bool replace = false;  // an existing file is replaced only when asked
    bool onlyMain = false, list = false;
    vd::sel::Criteria criteria;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Acts when the loop gets here, so a wrong option further left is reported instead of the
        // help.
        if (a == "--help" || a == "-h") {
            io.out << kUsage;
            return kOk;
        }
        if (a == "--formate") {
            for (int n = 0; n < vd::lbl::kFormatCount; ++n) io.out << n << "\t" << vd::lbl::formatText(n) << "\n";
            return kOk;
        }
        // The next argument is the value, whatever it looks like; i moves onto it, while a goes on
        // naming the option for the message.
        auto value = [&](std::string& dst) {
            if (i + 1 >= args.size()) return false;
            dst = args[++i];
            return true;
        };
        bool ok = true;
        if (a == "--format") ok = value(format);
        else if (a == "--vorlage") ok = value(sheetTemplate);
        else if (a == "--out") ok = value(out);
        else if (a == "--ueberschreiben") replace = true;
        else if (a == "--start") ok = value(start);
        else if (a == "--absender") ok = value(sender);
        else if (a == "--vorschub") ok = value(feed);
        else if (a == "--nur-hauptadresse") onlyMain = true;
        else if (a == "--liste") list = true;
        else if (int taken = selectionOption(args, i, criteria, "print labels", io); taken != 0) {
            // selectionOption has already written its message. A positive result means that it has
            // also moved i past the value; 0 lets the argument fall through to the tests below.
            if (taken < 0) return kFailed;
        } else if (a.rfind("--", 0) == 0) {
            io.err << "vdadm print labels: Unbekannte Option " << a << ".\n";
            return kFailed;
        } else pos.push_back(a);
        if (!ok) {
            io.err << "vdadm print labels: Zur Option " << a << " fehlt der Wert.\n";
            return kFailed;
        }
    }
    // The two emptiness tests are equal when both or neither of --format and --vorlage are given,
    // so exactly one is required.
    if (pos.size() != 1 || format.empty() == sheetTemplate.empty() || out.empty()) {
        io.err << "vdadm print labels: Aufruf: vdadm print labels VERZ (--format N | --vorlage H:N) --out DATEI.pdf (vdadm print labels --help)\n";
        return kFailed;
    }
    int index = 0, row = 1, col = 1, feedMm = 0;
    if (!format.empty() && !number(format, 0, vd::lbl::kFormatCount - 1, index)) {
        io.err << "vdadm print labels: --format erwartet eine Zahl von 0 bis 71 (vdadm print labels --formate).\n";
        return kFailed;
    }
    if (!start.empty()) {
        // "3,2" gives row 3 and column 2. "3,2,1" fails, because the part after the first comma,
        // "2,1", is not all digits.
        const size_t comma = start.find(',');
        if (comma == std::string::npos || !number(start.substr(0, comma), 1, 99, row) ||
            !number(start.substr(comma + 1), 1, 9, col)) {
            io.err << "vdadm print labels: --start erwartet REIHE,SPALTE, zum Beispiel 3,2.\n";
            return kFailed;
        }
    }
    if (!feed.empty() && !number(feed, 0, 99, feedMm)) {
        io.err << "vdadm print labels: --vorschub erwartet Millimeter von 0 bis 99.\n";
        return kFailed;
    }
    // A UTF-8 character has at most 4 bytes, so more than 280 bytes can never be 70 characters and
    // need no counting. 70 umlauts are 140 bytes and pass both tests.
    if (sender.size() > 70 * 4 || vd::print::u8length(sender) > 70) {
        io.err << "vdadm print labels: Die Absenderzeile hat höchstens 70 Zeichen.\n";
        return kFailed;
    }
    if (!vd::db::isDataDirectory(withSlash(pos[0]))) {
        io.err << "vdadm print labels: " << pos[0] << " ist kein Datenverzeichnis (KUNDENST.DBF fehlt).\n";
        return kFailed;
    }
    // Comes before the test for an existing file and does not look at replace, so --ueberschreiben
    // cannot override it.
    if (std::string why = vd::xch::refuseTarget(out, withSlash(pos[0])); !why.empty()) {
        io.err << "vdadm print labels: " << why << "\n";
        return kFailed;
    }
    if (!replace && std::filesystem::exists(out)) {
        io.err << "vdadm print labels: Die Datei " << out << " gibt es schon; --ueberschreiben ersetzt sie.\n";
        return kFailed;
    }
    ensureGuiApplication();
    vd::lbl::LabelPrintOptions o;
    if (!sheetTemplate.empty()) {
        static vd::lbl::TemplateCatalog catalog;
        if (!catalog.loadSystem()) {
            io.err << "vdadm print labels: Die Bogenvorlagen des Etiketten-Designers sind nicht installiert (Paket glabels-data).\n";
            return kFailed;
        }
        // Split at the first colon: "Zweckform:3477" gives "Zweckform" and "3477", and any later
        // colon stays in the number. Without a colon t is null and the call ends like one with an
        // unknown template.
        const size_t colon = sheetTemplate.find(':');
        const vd::lbl::LabelTemplate* t =
            colon == std::string::npos ? nullptr
                                       : catalog.byPart(QString::fromStdString(sheetTemplate.substr(0, colon)),
                                                        QString::fromStdString(sheetTemplate.substr(colon + 1)));
        if (!t || t->sheet.columns < 1) {
            io.err << "vdadm print labels: Die Vorlage \"" << sheetTemplate << "\" gibt es nicht (HERSTELLER:NUMMER).\n";
            return kFailed;
        }
        // A copy, so the feed added next does not alter the catalog's template. sheetFor() in the
        // other branch gets the feed as an argument instead.
        o.sheet = t->sheet;
        o.sheet.y0 += feedMm;
    } else {
        o.sheet = vd::lbl::sheetFor(index, feedMm);
    }
    // Opened only after the arguments have passed; its destructor closes the tables on every
    // return below.
    Session session(pos[0]);
    o.sender = sender;
    o.firstRow = row;
    o.firstCol = col;
    o.onlyMain = onlyMain;
    const std::string listPath = vd::lbl::labelListPath();
    vd::lbl::LabelRun check;
    // Starts as Done, so only a finding below can stop the run. The check comes before printToPdf,
    // so a bad list or a sheet without rows leaves an existing target file untouched.
    check.kind = vd::lbl::LabelRun::Kind::Done;
    if (list)
        check = vd::lbl::checkLabelList(listPath, o.sheet);
    else if (o.sheet.rows < 1)
        check.kind = vd::lbl::LabelRun::Kind::TooLarge, check.message = "Etikettenformat ist größer als das Ausdruckformat!";
    if (check.kind != vd::lbl::LabelRun::Kind::Done) {
        io.err << "vdadm print labels: " << check.message << "\n";
        return kFailed;
    }

    // Filled inside produce and read after printToPdf, whose own result does not say how the
    // selection went.
    vd::lbl::LabelRun run;
    std::string failure;
    auto produce = [&](vd::print::PageSink& sink, vd::print::TextMeasurer& measure) {
        if (list) {
            // The callback answers "go on?", hence the negation; the same holds for NBR_SELECT
            // below.
            run = vd::lbl::printLabelList(listPath, o, sink, measure, [] { return !interrupted(); });
            return;
        }
        vd::lbl::LabelPageWriter w(o, sink, measure);
        LabelSink labels(w, onlyMain);
        // Errors are caught here so that they do not pass through printToPdf; finish() and the
        // counts below still run, and the text is kept for the switch.
        try {
            vd::sel::Options opt;
            opt.mode = vd::sel::Mode::Export;
            const vd::sel::Summary s = vd::sel::NBR_SELECT(criteria, opt, labels, [](const std::string&) { return !interrupted(); });
            // There are two ways to be cancelled: the selection saw Ctrl-C, or the writer refused
            // a label.
            run.kind = s.cancelled || labels.stopped() ? vd::lbl::LabelRun::Kind::Cancelled : vd::lbl::LabelRun::Kind::Done;
        } catch (const std::exception& e) {
            run.kind = vd::lbl::LabelRun::Kind::Failed;
            failure = e.what();
        }
        // The writer is finished before its counts are taken, also after an error or a cancel.
        w.finish();
        run.labels = w.labels();
        run.pages = w.pages();
    };
    QString error;
    int pages = 0;
    if (!vd::print::printToPdf(QString::fromStdString(out), "Etiketten", produce, &error, &pages)) {
        // printToPdf may fail without a text, so there is a general one to fall back on.
        io.err << "vdadm print labels: " << (error.isEmpty() ? std::string("Die PDF-Datei kann nicht geschrieben werden.") : error.toStdString()) << "\n";
        return kFailed;
    }
    switch (run.kind) {
    case vd::lbl::LabelRun::Kind::Done:
        // A run without a single label counts as failed, so a script sees exit code 1 and finds no
        // file.
        if (run.labels == 0) {
            std::remove(out.c_str());  // no blank page for nothing
            io.err << "vdadm print labels: Keine Adresse entspricht der Auswahl; es wurde nichts gedruckt.\n";
            return kFailed;
        }
        io.out << out << "\n" << run.labels << " Etiketten auf " << run.pages << (run.pages == 1 ? " Seite" : " Seiten") << "\n";
        return kOk;
    // Only the run without labels removes the file; here it is left as it is.
    case vd::lbl::LabelRun::Kind::Cancelled:
        io.err << "vdadm print labels: Abgebrochen.\n";
        return kCancelled;
    // Takes Failed and the remaining kinds. An exception's text is in failure, otherwise the run
    // brought its own message.
    default:
        io.err << "vdadm print labels: " << (failure.empty() ? run.message : failure) << "\n";
        return kFailed;
    }
}

}  // namespace vdadm

#endif  // VD_VDADM_PRINT
