/*
 * Runs two windows, the address list and the choice of a print format, and starts the print jobs
 * behind them. Each job is a PrintJob with a producer for its pages; runPrintJob brings it out and
 * its result becomes a message. Lists start from their own dialog, while single addresses and
 * notes first pass through FORMAT_WAHL, which keeps the job as a function and runs it on OK. Both
 * ways store the format in G().NBR_DF before the job reads it. The format window does not block
 * its caller, so the stored functions watch their owner or editor through QPointer.
 */
#include "print/gui/printwin.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTextBlock>
#include <QTextLayout>
#include <QVBoxLayout>

#include "address/address.h"
#include "address/zusatz.h"
#include "app/appobject.h"
#include "app/globals.h"
#include "base/settings.h"
#include "data/catalog.h"
#include "data/nettable.h"
#include "print/adrliste.h"
#include "print/gui/listjob.h"
#include "print/gui/printer.h"
#include "print/gui/printjob.h"
#include "print/notedruck.h"
#include "ui/gui/formrows.h"
#include "ui/gui/trivmsg.h"
#include "ui/gui/dialog.h"
#include "ui/gui/selectionctl.h"
#include "ui/gui/services.h"

namespace vd::ui {

namespace {

// A template name finds the function that builds a window's controls, a handle name finds the
// window that is already open.
constexpr const char* kListTemplate = "ADRREGISTER";
constexpr const char* kListHandle = "hadrregister";
constexpr const char* kFormatTemplate = "FORMATWAHL";
constexpr const char* kFormatHandle = "hformat";
// Given both to openListed and to setCommandTimeout, so the two places keep the same figure.
constexpr int kTicks = 900;

// std::string text is UTF-8 in both directions, so umlauts survive the way through the core code.
QString q(const std::string& s) { return QString::fromStdString(s); }
std::string s(const QString& t) { return t.toStdString(); }

// The global and the INI file change together, and an unchanged format costs no write. Jobs take
// the format from G().NBR_DF, so this has to run before a job is put together.
void setPrintFormat(int df) {
    if (df == G().NBR_DF) return;
    G().NBR_DF = df;
    WRITEPVPROFSTRING("Optionen", "Druckformat", std::to_string(df), G().INIDATEI);
}

// The message after a job that did not go out.
void reportJob(print::JobResult r, QWidget* back, int control) {
    // Printed, NoPrinter and PreviewClosed pass without a message here: DRUCKER reports a
    // cancelled printer choice itself, and closing the preview is the user's own decision.
    if (r == print::JobResult::Cancelled)
        MODELESSMSG(QStringLiteral("Drucken wurde abgebrochen"), 20, back, control);
    else if (r == print::JobResult::Failed)
        MODELESSMSG(QStringLiteral("Drucken wurde abgebrochen.\rDer Drucker hat den Auftrag nicht angenommen."), 30,
                    back, control);
}

// "Dr&ucker...": the printer of lists, single addresses and notes, chosen for the next jobs.
void choosePrinterHere(QWidget* owner) {
    // The request keeps its defaults apart from the owner: no label set, portrait, stored paper
    // size. A cancelled choice needs no handling, so the result is dropped.
    print::PrinterRequest req;
    req.owner = owner;
    print::choosePrinter(req);
}

// ---- "Druckformat wählen" -----------------------------------------------------------------

class FormatDialog : public Dialog {
public:
    // Runs after OK only; closing the window in another way drops it. May be empty, then OK just
    // stores the format.
    std::function<void()> job;

protected:
    void OnINITDIALOG() override {
        setCloseButton(formatctl::Close);
        setCommandTimeout(kFormatHandle, kTicks);
        // A stored number outside the list still selects a button: -1 becomes 0, and kFormatCount
        // becomes the last format.
        int df = std::clamp(G().NBR_DF, 0, print::kFormatCount - 1);
        // Set by hand because the buttons are connected only further down, so checking the first
        // one reports nothing. Without this line OK would store format 0 when the user touches no
        // button.
        chosen_ = df;
        if (auto* r = controlAs<QRadioButton>(this, formatctl::FirstRadio + df)) r->setChecked(true);
        for (int i = 0; i < print::kFormatCount; ++i)
            if (auto* r = controlAs<QRadioButton>(this, formatctl::FirstRadio + i))
                QObject::connect(r, &QRadioButton::toggled, this, [this, i](bool on) {
                    // A change of choice fires twice, once for the button going off and once for
                    // the one going on; only the latter counts.
                    if (on) chosen_ = i;
                });
        _Set_nKontextID(226);
        Dialog::OnINITDIALOG();
    }
    std::optional<qintptr> OnCOMMAND(int id, int notify, qintptr lParam) override {
        switch (id) {
            case print::kPrinterButton:
                choosePrinterHere(this);
                return 1;
            case formatctl::OkButton: {
                setPrintFormat(chosen_);
                // The function is copied out first because destroyDialog() may take the dialog and
                // its members along. After that call only the local copy is used. The format is
                // stored before it, since the job reads G().NBR_DF when it runs.
                auto run = job;
                destroyDialog();
                if (run) run();
                return 1;
            }
            default:
                return Dialog::OnCOMMAND(id, notify, lParam);
        }
    }

private:
    int chosen_ = 0;
};

void registerFormatTemplate() {
    // The template is registered at the first opening and found again at later ones.
    if (hasTemplate(kFormatTemplate)) return;
    registerTemplate(kFormatTemplate, [](Dialog& d) {
        d.setWindowTitle(QStringLiteral("Druckformat wählen"));
        auto* outer = new QVBoxLayout(&d);
        auto* box = new QGroupBox(QStringLiteral("Druckformat"), &d);
        auto* grid = new QGridLayout(box);
        // The position is the format number: text i belongs to radio FirstRadio + i and ends up as
        // chosen_. A new format needs its text at the same position, as the loop reads
        // kFormatCount entries. The grid fills columns of six, so number 7 stands in row 1, column
        // 1.
        static const char* const texts[] = {"DIN A&4",           "DIN A&5 (alle)",     "&Office (SUCCES)",
                                            "&Standard (SUCCES)", "S&enior (SUCCES)",   "&WT (tempus)",
                                            "&Junior (SUCCES)",   "&DIN A7 (&cgd)",     "&Mini (SUCCES)",
                                            "&Personal (Filofax)", "&Löhn Methode",     "Poc&ket (Filofax)"};
        for (int i = 0; i < print::kFormatCount; ++i)
            grid->addWidget(makeControl<QRadioButton>(&d, formatctl::FirstRadio + i, QString::fromUtf8(texts[i])),
                            i % 6, i / 6);
        outer->addWidget(box);
        auto* row = addButtonRow(outer);
        // Without this the button would take over Enter from OK as soon as it has the focus.
        addButton(&d, row, print::kPrinterButton, "Dr&ucker...")->setAutoDefault(false);
        addButton(&d, row, formatctl::OkButton, "&OK")->setDefault(true);
        addButton(&d, row, formatctl::Close, "Abbrechen");
    });
}

// ---- "Adressliste" ------------------------------------------------------------------------

class ListDialog : public Dialog {
protected:
    void OnINITDIALOG() override {
        setCommandTimeout(kListHandle, kTicks);
        using namespace listctl;
        auto& g = G();
        // 0 means both "not read yet" and the first register. Reading again does no harm, because
        // start() writes each change to the INI file as well.
        if (g.NBR_REGISTER == 0) g.NBR_REGISTER = GETPVPROFINT("Vardeno", "Register", 0, g.INIDATEI);
        auto* reg = controlAs<QComboBox>(this, Register);
        for (const auto& l : print::registerLists()) reg->addItem(q(l));
        reg->setCurrentIndex(std::clamp(g.NBR_REGISTER, 0, reg->count() - 1));
        auto* fmt = controlAs<QComboBox>(this, Format);
        // Filled in the order of the format numbers, so the index of the box is the format itself,
        // here and in start().
        for (int i = 0; i < print::kFormatCount; ++i) fmt->addItem(QString::fromUtf8(print::formatName(i)));
        fmt->setCurrentIndex(std::clamp(g.NBR_DF, 0, print::kFormatCount - 1));
        controlAs<QCheckBox>(this, Numbers)->setChecked(GETPVPROFINT("Vardeno", "AdressnrDr", 0, g.INIDATEI) == 1);
        controlAs<QLineEdit>(this, From)->setText(QStringLiteral("A"));
        controlAs<QLineEdit>(this, To)->setText(QStringLiteral("Z"));
        fillSelectionControls(this);
        auto* country = controlAs<QComboBox>(this, Country);
        const int land = GETPVPROFINT("Vardeno", "DruckLand", 0, g.INIDATEI);
        // An index beyond the present entries falls back to the first entry, not to the last: a
        // stored 7 in a box of 5 gives 0.
        country->setCurrentIndex(land >= 0 && land < country->count() ? land : 0);
        _Set_nKontextID(345);
        Dialog::OnINITDIALOG();
    }

    std::optional<qintptr> OnCOMMAND(int id, int notify, qintptr lParam) override {
        using namespace listctl;
        switch (id) {
            case All:
                controlAs<QListWidget>(this, Categories)->selectAll();
                return 1;
            case None:
                controlAs<QListWidget>(this, Categories)->clearSelection();
                return 1;
            case OkButton:
                start();
                return 1;
            case print::kPrinterButton:
                // The button stays enabled during a run, so the flag has to keep the printer from
                // being changed under a job.
                if (!running_) choosePrinterHere(this);
                return 1;
            case Close:
            case IDCANCEL:
            case IDABORT:
            case MSG_CLOSE_NOW:
                // The command is swallowed while a job runs: start() is still on the stack, and
                // the job has this window as its owner. Escape and a close sent by another window
                // arrive here too, so disabling the button alone would not do.
                if (running_) return 1;
                // The country is stored on closing and not with OK, unlike the format, the
                // register and the address numbers.
                WRITEPVPROFSTRING("Vardeno", "DruckLand",
                                  std::to_string(controlAs<QComboBox>(this, Country)->currentIndex()), G().INIDATEI);
                closeSelectionWindow(this);
                return 1;
            default:
                return Dialog::OnCOMMAND(id, notify, lParam);
        }
    }

private:
    sel::Criteria criteria() const {
        using namespace listctl;
        sel::Criteria c = readSelectionControls(this);
        c.order = sel::Order::Name;
        // Upper case and without blanks, so " a" typed as the start of the range counts as "A".
        c.firstInitial = s(dlgItemText(this, From).trimmed().toUpper());
        c.lastInitial = s(dlgItemText(this, To).trimmed().toUpper());
        return c;
    }

    // Stores the settings, builds the job and stays inside runPrintJob until the preview and the
    // printing are over. Events are handled meanwhile, so OK can arrive again; running_ turns that
    // second call away.
    void start() {
        using namespace listctl;
        if (running_) return;
        auto& g = G();
        // Comes first because st.df is taken from the global below. The format stays stored even
        // when the check of the extra fields ends the start.
        setPrintFormat(controlAs<QComboBox>(this, Format)->currentIndex());
        auto* fields = controlAs<QCheckBox>(this, Fields);
        if (fields->isChecked() && addr::definitionFile().empty()) {
            fields->setChecked(false);
            MODELESSMSG(QStringLiteral("Es wurden keine Zusatzfelder definiert\n->General, Generelle Einstellungen"), 20,
                        this, Fields);
            return;
        }
        print::ListJobSettings st;
        st.df = g.NBR_DF;
        st.registerIndex = controlAs<QComboBox>(this, Register)->currentIndex();
        if (st.registerIndex != g.NBR_REGISTER) {
            g.NBR_REGISTER = st.registerIndex;
            char buf[8];
            // Padded to two places: 3 is written as " 3", 12 as "12".
            std::snprintf(buf, sizeof buf, "%2d", st.registerIndex);
            WRITEPVPROFSTRING("Vardeno", "Register", buf, g.INIDATEI);
        }
        st.numbers = controlAs<QCheckBox>(this, Numbers)->isChecked();
        WRITEPVPROFSTRING("Vardeno", "AdressnrDr", st.numbers ? "1" : "0", g.INIDATEI);
        // The box alone is not enough; KUND_NOT must be set too.
        st.notes = controlAs<QCheckBox>(this, Note)->isChecked() && g.KUND_NOT;
        st.fields = fields->isChecked();
        st.criteria = criteria();
        sel::Summary sum;
        print::PrintJob job;
        job.documentName = "";
        job.request.orientation = print::orientationRule(print::listPaperFormat(st.df), st.df,
                                                         print::Orientation::Portrait);
        job.request.owner = this;
        // The producer keeps a pointer to sum. That holds because runPrintJob returns only after
        // the last page, while sum still exists.
        job.produce = print::listProducer(st, &sum);
        // Set before the job starts, as the preview and the progress window both let events
        // through to this dialog.
        running_ = true;
        control(this, OkButton)->setEnabled(false);
        control(this, Close)->setEnabled(false);
        print::JobResult r;
        try {
            r = print::runPrintJob(job);
        } catch (const std::exception& e) {
            r = print::JobResult::Failed;
            MODELESSMSG(QString::fromUtf8(e.what()), 30, this, Close);
        }
        // Reached after an exception as well, since the catch above only sets the result;
        // otherwise the window could not be closed any more.
        running_ = false;
        control(this, OkButton)->setEnabled(true);
        control(this, Close)->setEnabled(true);
        if (r == print::JobResult::Printed)
            MODELESSMSG(q(sel::summaryText(sum, "\r")), 900, this, Close);
        else
            reportJob(r, this, Close);
    }

    bool running_ = false;
};

void registerListTemplate() {
    if (hasTemplate(kListTemplate)) return;
    registerTemplate(kListTemplate, [](Dialog& d) {
        using namespace listctl;
        d.setWindowTitle(QStringLiteral("Adressliste"));
        auto* outer = new QVBoxLayout(&d);
        auto* grid = new QGridLayout;
        int row = 0;
        auto* reg = makeControl<QComboBox>(&d, Register);
        addLabelledRow(&d, grid, row, "&Register", reg);
        auto* fmt = makeControl<QComboBox>(&d, Format);
        addLabelledRow(&d, grid, row, "&Druckformat", fmt);
        auto* from = makeControl<QLineEdit>(&d, From);
        // Start and end of the range share one grid row, so row moves on only after both are
        // placed.
        from->setMaxLength(3);
        addGridLabel(&d, grid, row, "Bereich  von", from);
        grid->addWidget(from, row, 1);
        auto* toRow = new QHBoxLayout;
        auto* tl = new QLabel(QStringLiteral("bis"), &d);
        auto* to = makeControl<QLineEdit>(&d, To);
        to->setMaxLength(3);
        tl->setBuddy(to);
        toRow->addWidget(tl);
        toRow->addWidget(to);
        grid->addLayout(toRow, row++, 2);
        auto* checks = new QHBoxLayout;
        checks->addWidget(makeControl<QCheckBox>(&d, Numbers, QStringLiteral("A&dressnr")));
        checks->addWidget(makeControl<QCheckBox>(&d, Note, QStringLiteral("Adress&notiz")));
        checks->addWidget(makeControl<QCheckBox>(&d, Fields, QStringLiteral("&Zusatzfelder")));
        checks->addStretch(1);
        grid->addLayout(checks, row++, 1, 1, 3);
        addSelectionTop(&d, grid, row);
        auto* catButtons = new QVBoxLayout;
        addButtons(&d, catButtons, {{All, "&Alle"}, {None, "&Keine"}});
        catButtons->addStretch(1);
        grid->addLayout(catButtons, row++, 3);
        addSelectionBottom(&d, grid, row);
        outer->addLayout(grid);
        auto* buttons = addButtonRow(outer);
        addButton(&d, buttons, print::kPrinterButton, "Dru&cker...")->setAutoDefault(false);
        addButton(&d, buttons, OkButton, "&OK");
        addButton(&d, buttons, Close, "&Beenden");
    });
}

}  // namespace

// Opens the list window or raises the one already open. Null when there are no addresses or the
// window could not be opened.
QWidget* NBRADRLISTE() {
    if (QWidget* open = raiseListed(kListHandle)) return open;
    if (!haveAddressesToSelect()) {
        MODELESSMSG(QStringLiteral("Keine Adressen vorhanden"), 20);
        return nullptr;
    }
    // The export window shares the selection; only one of the two is open.
    if (QWidget* exp = WindowRegistry::get("hadrexport")) sendMessage(exp, WM_COMMAND, MSG_CLOSE_NOW);
    registerListTemplate();
    auto* d = new ListDialog;
    if (!openListed(d, kListTemplate, "Adrexport", kListHandle, kTicks)) return nullptr;
    if (QWidget* ok = control(d, listctl::OkButton)) ok->setFocus();
    return d;
}

// An open format window is replaced, not raised, because it holds the job of an earlier call:
// choosing a format there would print the wrong thing. Returns once the window is open; the job
// runs later, from its OK button.
QWidget* FORMAT_WAHL(std::function<void()> job, QWidget* owner) {
    if (QWidget* open = WindowRegistry::get(kFormatHandle)) {
        if (auto* dd = dynamic_cast<Dialog*>(open)) dd->destroyDialog();
    }
    registerFormatTemplate();
    auto* d = new FormatDialog;
    d->job = std::move(job);
    if (!openListed(d, kFormatTemplate, "Formatwahl", kFormatHandle, kTicks, owner)) return nullptr;
    if (QWidget* ok = control(d, formatctl::OkButton)) ok->setFocus();
    return d;
}

// Prints with the format stored at this moment and asks nothing about it. An exception from the
// job ends in a message and does not reach the caller.
void printSingleAddressNow(int number, QWidget* owner) {
    const int df = G().NBR_DF;
    print::PrintJob job;
    job.documentName = "Einzeladresse";
    job.request.orientation = print::orientationRule(print::listPaperFormat(df), df, print::Orientation::Portrait);
    job.request.owner = owner;
    job.produce = print::singleAddressProducer(number, df);
    print::JobResult r;
    try {
        r = print::runPrintJob(job);
    } catch (const std::exception& e) {
        MODELESSMSG(QString::fromUtf8(e.what()), 30);
        return;
    }
    reportJob(r, owner, 0);
}

void printSingleAddress(int number, QWidget* owner) {
    // The owner may be closed while the format window is open. The pointer is then null and the
    // address is printed without an owner window.
    QPointer<QWidget> o(owner);
    FORMAT_WAHL([number, o] { printSingleAddressNow(number, o.data()); }, owner);
}

// Splits the text as the editor shows it: a paragraph wrapped into three lines gives three
// entries. Blank lines at the end are dropped, those in between stay.
std::vector<std::string> visualLines(QPlainTextEdit* edit) {
    std::vector<std::string> out;
    QTextDocument* doc = edit->document();
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        const QString text = b.text();
        QTextLayout* lay = b.layout();
        // No wrapping to follow, so the paragraph goes out whole; an empty one gives an empty
        // line.
        if (!lay || lay->lineCount() <= 1) {
            out.push_back(s(text));
            continue;
        }
        for (int i = 0; i < lay->lineCount(); ++i) {
            QTextLine l = lay->lineAt(i);
            // Start and length count within the paragraph: with a wrap after 30 of 50 characters
            // the pieces are 0 to 29 and 30 to 49.
            out.push_back(s(text.mid(l.textStart(), l.textLength())));
        }
    }
    while (!out.empty() && QString::fromStdString(out.back()).trimmed().isEmpty()) out.pop_back();
    return out;
}

void printNote(QPlainTextEdit* edit, const QString& title) {
    QPointer<QPlainTextEdit> e(edit);
    QWidget* window = edit ? edit->window() : nullptr;
    FORMAT_WAHL(
        [e, title, window] {
            // The note was closed while the format window was open, so there is no text left to
            // print.
            if (!e) {
                MODELESSMSG(QString(), 20);
                return;
            }
            const int df = G().NBR_DF;
            print::NoteJobSettings n;
            n.df = df;
            n.title = s(title);
            n.lines = visualLines(e);
            // Tab stops of the window: controls 1001, 1002 ... while they exist.
            for (int id = 1001;; ++id) {
                // The first missing id ends the search, so the controls must be numbered without a
                // gap.
                QWidget* c = control(window, id);
                if (!c) break;
                int v = 0;
                if (auto* le = qobject_cast<QLineEdit*>(c)) v = le->text().trimmed().toInt();
                else v = c->property("value").toInt();
                // Empty or unreadable fields convert to 0 and are left out: "20", "", "60" gives
                // the stops 20 and 60.
                if (v > 0) n.stops.push_back(v);
            }
            n.screenDpi = e->logicalDpiX();
            print::PrintJob job;
            job.documentName = n.title;
            job.request.orientation = print::noteOrientation(df);
            job.request.owner = window;
            job.produce = print::noteProducer(n);
            print::JobResult r;
            try {
                r = print::runPrintJob(job);
            } catch (const std::exception& ex) {
                MODELESSMSG(QString::fromUtf8(ex.what()), 30);
                return;
            }
            if (r == print::JobResult::Cancelled && e) MODELESSMSG(QStringLiteral("Drucken wurde abgebrochen"), 20, window, 113);
            else reportJob(r, window, 113);
            // The editor is checked again because events ran during the job and it may be gone by
            // now. After a cancelled job the focus is not moved to it.
            if (r != print::JobResult::Cancelled && e) e->setFocus();
        },
        window);
}

void registerPrintCommands(CommandTable& table) {
    table.set(CMD_DRUCK_ADRESSEN, [] { NBRADRLISTE(); });
}

}  // namespace vd::ui
