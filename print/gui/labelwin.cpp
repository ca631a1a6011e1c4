/*
 * Runs the windows for address labels: one shows how many labels are stored and can print or clear
 * them, one picks a sheet format and prints, and one takes a single address and prints it, stores
 * it or passes it on for printing with its note. NBR_AD_L, PLABEL and ADRESME open them; each
 * closes a window already open under its handle, registers the template and opens a new dialog.
 * The list window and the single-address dialog both lead to PLABEL, whose dialog builds the print
 * job and runs it. The last choices live in the INI file and are read back when a dialog opens.
 * The dialogs share one catalog of designer templates, and other code plugs in through
 * labelWindowHooks().
 */
#include "print/gui/labelwin.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

#include "app/globals.h"
#include "base/settings.h"
#include "base/texts.h"
#include "print/gui/labeltemplates.h"
#include "print/gui/printjob.h"
#include "print/labeljob.h"
#include "print/labels.h"
#include "ui/gui/formrows.h"
#include "ui/gui/trivmsg.h"
#include "ui/gui/appcontext.h"
#include "ui/gui/dialog.h"
#include "ui/gui/services.h"

namespace vd::ui {

namespace {

constexpr const char* kListTemplate = "ETIKETTEN";
// A handle name ties a window together: the same string goes to openListed, setCommandTimeout and
// WindowRegistry::get. If they differ, the open window is not found and a second one appears
// beside it.
constexpr const char* kListHandle = "hettikett";
constexpr const char* kPrintTemplate = "DR_ETIKETTEN";
constexpr const char* kPrintHandle = "hplabel";
constexpr const char* kAdresmeTemplate = "ADRESME";
constexpr const char* kAdresmeHandle = "hadresme";
constexpr int kListTicks = 1800, kPrintTicks = 1800, kAdresmeTicks = 900;
constexpr int kListHelp = 341, kPrintHelp = 342, kAdresmeHelp = 224;
// Sent by AdresmeDialog::ok to an open list window with the new count in wParam, so that window
// can show it without reading the list again.
constexpr int MSG_LABEL_COUNT = 1090;
// First entry of the maker box. ownFormats() recognises it by its index 0, not by this text, so it
// has to be added before the makers.
const QString kOwnFormats = QStringLiteral("Vardeno-Formate");

QString q(const std::string& s) { return QString::fromStdString(s); }
std::string s(const QString& t) { return t.toStdString(); }
std::string ini() { return G().INIDATEI; }

// The pattern also accepts an empty field, and toInt() then gives 0, so callers must expect 0. The
// digit count sets the upper end: 2 digits allow 0 to 99. The validator belongs to the edit and is
// deleted with it.
QLineEdit* digitsEdit(Dialog& d, int id, int digits) {
    auto* e = makeControl<QLineEdit>(&d, id);
    e->setMaxLength(digits);
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,%1}").arg(digits)), e));
    e->setMaximumWidth(60);
    return e;
}

// The designer templates, read once per run.
const lbl::TemplateCatalog& catalog() {
    // The catalog is filled once and not changed afterwards, so the LabelTemplate pointers handed
    // out by find() and byPart() stay valid between calls. The result of loadSystem() is not
    // needed: without template folders the maker box just holds the built-in formats.
    static std::unique_ptr<lbl::TemplateCatalog> c;
    if (!c) {
        c = std::make_unique<lbl::TemplateCatalog>();
        c->loadSystem();
    }
    return *c;
}

// ---- Label list ------------------------------------------------------------------------------

class LabelListDialog : public Dialog {
protected:
    void OnINITDIALOG() override {
        setCloseButton(etikettctl::Close);
        setCommandTimeout(kListHandle, kListTicks);
        refresh();
        setActiveHelpId(kListHelp);
        Dialog::OnINITDIALOG();
    }

    std::optional<qintptr> OnCOMMAND(int id, int notify, qintptr lParam) override {
        using namespace etikettctl;
        switch (id) {
        case Print:
            // The list window is destroyed before the print dialog opens, so no member may be used
            // after this call.
            destroyDialog();
            PLABEL(false);
            return 1;
        case NewList:
            // The hook is optional; while it is not set, the button does nothing.
            if (labelWindowHooks().newLabelList) labelWindowHooks().newLabelList();
            return 1;
        case Clear: {
            const lbl::ListResult r = lbl::clearLabelList(lbl::labelListPath());
            if (!r.ok) MODELESSMSG(q(r.message), 30, this, Close);
            // Runs after a failure too, so the text and the Print button follow what the list
            // holds now and not what was asked for.
            refresh();
            return 1;
        }
        default:
            return Dialog::OnCOMMAND(id, notify, lParam);
        }
    }

    std::optional<qintptr> OnMessage(int msg, qintptr wParam, qintptr lParam) override {
        if (msg == MSG_LABEL_COUNT) {
            // Negative values are raised to 0 before the cast; -1 would otherwise turn into a
            // count of 4294967295 and enable Print.
            show(static_cast<uint32_t>(std::max<qintptr>(0, wParam)));
            return 1;
        }
        return Dialog::OnMessage(msg, wParam, lParam);
    }

    void OnACTIVATE(bool active) override {
        Dialog::OnACTIVATE(active);
        if (active) refresh();  // another workstation may have filled or emptied the list
    }

private:
    // Reads the count from the list again on opening, after clearing and on activation. No value
    // counts as 0. An exception is reported and also ends as 0, which leaves Print disabled.
    void refresh() {
        uint32_t n = 0;
        try {
            n = lbl::labelListCount(lbl::labelListPath()).value_or(0);
        } catch (const std::exception& e) {
            MODELESSMSG(QStringLiteral("Die Etikettendatei kann nicht gelesen werden: ") + QString::fromUtf8(e.what()), 30);
        }
        show(n);
    }
    // Text and Print button are set together here, so the button can be used only while the shown
    // count is above 0.
    void show(uint32_t n) {
        setDlgItemText(this, etikettctl::Text, q(lbl::labelListText(n)));
        if (QWidget* p = control(this, etikettctl::Print)) p->setEnabled(n > 0);
    }
};

void registerListTemplate() {
    // The openers call this each time; the check keeps the template from being registered twice.
    // The lambda builds fresh controls for the dialog it is given.
    if (hasTemplate(kListTemplate)) return;
    registerTemplate(kListTemplate, [](Dialog& d) {
        using namespace etikettctl;
        d.setWindowTitle(QStringLiteral("Adressenaufkleber"));
        auto* outer = new QVBoxLayout(&d);
        auto* text = makeControl<QLabel>(&d, Text, QString());
        text->setMinimumWidth(260);
        text->setMinimumHeight(text->fontMetrics().height() * 3);
        outer->addWidget(text);
        auto* row = new QHBoxLayout;
        addButton(&d, row, Print, QStringLiteral("&Drucken"));
        addButton(&d, row, NewList, QStringLiteral("&Neuerstellen"));
        addButton(&d, row, Clear, QStringLiteral("&Löschen"));
        addButton(&d, row, Close, QStringLiteral("&Beenden"));
        outer->addLayout(row);
    });
}

// ---- Label print dialog --------------------------------------------------------------------

class LabelPrintDialog : public Dialog {
public:
    // PLABEL sets these three fields before the dialog opens. With single false the stored list is
    // printed, and address and copies have no effect.
    bool single = false;
    lbl::SingleAddress address;
    int copies = 1;

protected:
    void OnINITDIALOG() override {
        setCommandTimeout(kPrintHandle, kPrintTicks);
        using namespace plabelctl;
        auto* maker = controlAs<QComboBox>(this, Maker);
        maker->addItem(kOwnFormats);
        maker->addItems(catalog().brands());
        // The stored template has the form maker|product and is split at the first bar:
        // "Zweckform|3477" has it at index 9, giving "Zweckform" and "3477". With no bar, an empty
        // maker or no matching template, the stored number of a built-in format is used instead.
        const QString stored = q(GETPVPROFSTRING("Vardeno", "EtikettVorlage", "", ini()));
        const int sep = stored.indexOf('|');
        const lbl::LabelTemplate* t = sep > 0 ? catalog().byPart(stored.left(sep), stored.mid(sep + 1)) : nullptr;
        // Setting the index reports a selection change, which would fill the format list with no
        // key to keep. The flag holds that back, and the fillFormats call below fills it once with
        // the stored key.
        filling_ = true;
        maker->setCurrentIndex(t ? std::max(0, maker->findText(t->brand)) : 0);
        filling_ = false;
        fillFormats(t ? QStringLiteral("T:") + t->brand + '|' + t->part
                      : QStringLiteral("F:%1").arg(GETPVPROFINT("Vardeno", "Etiketten", 0, ini())));
        const std::string sender = GETPVPROFSTRING("Vardeno", "Absender", "", ini());
        controlAs<QLineEdit>(this, Sender)->setText(q(sender));
        // The box has no setting of its own: it starts ticked exactly when a sender text is
        // stored.
        controlAs<QCheckBox>(this, SenderOn)->setChecked(!sender.empty());
        setActiveHelpId(kPrintHelp);
        Dialog::OnINITDIALOG();
    }

    std::optional<qintptr> OnCOMMAND(int id, int notify, qintptr lParam) override {
        using namespace plabelctl;
        switch (id) {
        case Format:
            if (notify == LBN_SELCHANGE && !filling_) formatChanged();
            return 1;
        case Maker:
            // The key is read before fillFormats clears the list, so the present choice survives
            // if the new list still contains it.
            if (notify == LBN_SELCHANGE && !filling_) fillFormats(currentKey());
            return 1;
        case Search:
            if (notify == EN_CHANGE && !filling_) fillFormats(currentKey());
            return 1;
        case SenderOn:
            // Ticking the box fetches the stored sender only into an empty field; text already
            // typed is kept.
            if (controlAs<QCheckBox>(this, SenderOn)->isChecked() && dlgItemText(this, Sender).isEmpty())
                setDlgItemText(this, Sender, q(GETPVPROFSTRING("Vardeno", "Absender", "", ini())));
            return 1;
        case OkButton:
            print();
            return 1;
        case print::kPrinterButton:
            if (!printing_) {
                // The label printer, for this and the next label jobs.
                print::PrinterRequest req;
                req.label = true;
                req.owner = this;
                print::choosePrinter(req);
            }
            return 1;
        case Close:
        case IDCANCEL:
        case IDABORT:
        case MSG_CLOSE_NOW:
            // While a job runs, print() is still on the call stack and will use this dialog again.
            // The closing commands are therefore taken and dropped until it is done.
            if (printing_) return 1;
            destroyDialog();
            return 1;
        default:
            return Dialog::OnCOMMAND(id, notify, lParam);
        }
    }

    void OnDESTROY() override {
        Dialog::OnDESTROY();
        if (QWidget* main = mainWindowWidget()) postMessage(main, MSG_1100);
    }

private:
    // "F:n" for format n, "T:maker|product" for a designer template.
    QString currentKey() const {
        // Empty when nothing is selected, for instance after a search without a match.
        // formatChanged() then disables OK, and print() returns at once.
        auto* c = controlAs<QComboBox>(this, plabelctl::Format);
        return c->currentIndex() < 0 ? QString() : c->currentData().toString();
    }
    bool ownFormats() const { return controlAs<QComboBox>(this, plabelctl::Maker)->currentIndex() <= 0; }

    // Rebuilds the format list for the chosen maker and search text. The entry with the key keep
    // is selected again if it is still there, otherwise the first one, or none in an empty list.
    // With keep "F:33" and a search that leaves only format 5, the choice becomes "F:5".
    void fillFormats(const QString& keep) {
        using namespace plabelctl;
        auto* c = controlAs<QComboBox>(this, Format);
        const QString search = dlgItemText(this, Search).trimmed();
        filling_ = true;
        c->clear();
        if (ownFormats()) {
            for (int i = 0; i < lbl::kFormatCount; ++i) {
                const QString text = q(lbl::formatText(i));
                if (!lbl::formatMatches(lbl::formatText(i), s(search))) continue;
                // The format number travels as item data because a search leaves gaps: the first
                // row of a filtered list may be format 12, so the row index can't stand for it.
                c->addItem(text, QStringLiteral("F:%1").arg(i));
            }
        } else {
            const QString maker = controlAs<QComboBox>(this, Maker)->currentText();
            for (const lbl::LabelTemplate* t : catalog().find(maker, search))
                c->addItem(t->displayName(), QStringLiteral("T:") + t->brand + '|' + t->part);
        }
        int at = c->findData(keep);
        c->setCurrentIndex(at >= 0 ? at : (c->count() ? 0 : -1));
        filling_ = false;
        // Called directly because the flag held back the selection message; without it the feed
        // field and OK would still belong to the previous choice.
        formatChanged();
    }

    const lbl::LabelTemplate* currentTemplate() const {
        const QString k = currentKey();
        if (!k.startsWith("T:")) return nullptr;
        // For "T:Zweckform|3477" the bar is at index 11, so 9 characters from index 2 give
        // "Zweckform" and the rest from index 12 is "3477". A bar inside a maker's name would
        // break this split, here and for the stored value.
        const int sep = k.indexOf('|');
        return catalog().byPart(k.mid(2, sep - 2), k.mid(sep + 1));
    }
    // Gives -1 for a designer template and for no selection. That is below kFirstSheetFormat, so
    // callers that compare with it treat it as a format without feed.
    int currentFormat() const {
        const QString k = currentKey();
        return k.startsWith("F:") ? k.mid(2).toInt() : -1;
    }
    // Each format keeps its own feed under its own key: format 40 uses "Vorschub40", a template
    // "Vorschub Zweckform 3477". The text must stay the same for reading and writing, or stored
    // feeds are no longer found.
    std::string feedKey() const {
        if (const auto* t = currentTemplate()) return s(QStringLiteral("Vorschub ") + t->brand + ' ' + t->part);
        return "Vorschub" + std::to_string(currentFormat());
    }

    // The feed is kept for sheets and rolls (formats 32 and above, and the designer's sheets).
    void formatChanged() {
        using namespace plabelctl;
        auto* feed = controlAs<QLineEdit>(this, Feed);
        const int n = currentFormat();
        const bool withFeed = currentTemplate() || n >= lbl::kFirstSheetFormat;
        feed->setEnabled(withFeed);
        // The stored feed replaces what is in the field, so a value typed but not yet printed with
        // is lost when the format changes. Formats without feed show 0 in a disabled field.
        feed->setText(withFeed ? QString::number(GETPVPROFINT("Etiketten", feedKey(), 0, ini())) : QStringLiteral("0"));
        if (QWidget* ok = control(this, OkButton)) ok->setEnabled(!currentKey().isEmpty());
    }

    // Stores the choices, checks that there is something to print, then runs the job. The dialog
    // stays open after a failed check or a cancelled printer choice; after any other result it
    // closes, and a message follows if the run was cancelled or left one.
    void print() {
        using namespace plabelctl;
        if (printing_ || currentKey().isEmpty()) return;
        // 1. The choice is remembered.
        const int feed = dlgItemText(this, Feed).toInt();
        lbl::Sheet sheet;
        if (const auto* t = currentTemplate()) {
            WRITEPVPROFSTRING("Etiketten", feedKey(), std::to_string(feed), ini());
            WRITEPVPROFSTRING("Vardeno", "EtikettVorlage", s(t->brand + '|' + t->part), ini());
            sheet = t->sheet;
            // The sheet is a copy, so the catalog keeps its own geometry. Both values are
            // millimetres: a first row at 15 with a feed of 2 starts at 17. For built-in formats
            // sheetFor takes the feed itself.
            sheet.y0 += feed;
        } else {
            const int n = currentFormat();
            if (n >= lbl::kFirstSheetFormat) WRITEPVPROFSTRING("Etiketten", feedKey(), std::to_string(feed), ini());
            WRITEPVPROFSTRING("Vardeno", "Etiketten", std::to_string(n), ini());
            // OnINITDIALOG looks at the template before the format number. If the old template
            // stayed stored, it would be chosen next time in place of the format just printed.
            WRITEPVPROFSTRING("Vardeno", "EtikettVorlage", std::nullopt, ini());
            sheet = lbl::sheetFor(n, feed);
        }
        lbl::LabelPrintOptions o;
        o.sheet = sheet;
        // The sender is stored only with the box ticked. An empty text stored this way leaves the
        // box unticked at the next opening; printing with the box unticked leaves the stored
        // sender alone.
        if (controlAs<QCheckBox>(this, SenderOn)->isChecked()) {
            o.sender = s(dlgItemText(this, Sender));
            WRITEPVPROFSTRING("Vardeno", "Absender", o.sender, ini());
        }
        o.firstRow = dlgItemText(this, FirstRow).toInt();
        o.firstCol = dlgItemText(this, FirstCol).toInt();
        o.onlyMain = controlAs<QCheckBox>(this, OnlyMain)->isChecked();

        // Nothing goes through the printer for a label list that is missing or empty, or for a
        // format larger than its paper.
        const std::string listPath = lbl::labelListPath();
        lbl::LabelRun check;
        // Done means that printing may go ahead. It is the starting value because a single address
        // has no list to check and is stopped only by a sheet without room for one label.
        check.kind = lbl::LabelRun::Kind::Done;
        if (!single)
            check = lbl::checkLabelList(listPath, sheet);
        else if (sheet.rows < 1 || sheet.columns < 1)
            check = {lbl::LabelRun::Kind::TooLarge, 0, 0, T2(3654)};
        if (check.kind != lbl::LabelRun::Kind::Done) {
            MODELESSMSG(q(check.message), 30, this, OkButton);
            return;
        }

        // From here until the job returns, a second OK, the printer choice and closing are
        // refused.
        printing_ = true;
        control(this, OkButton)->setEnabled(false);
        control(this, Close)->setEnabled(false);
        // Becomes null if the dialog is destroyed during runPrintJob, which is the only sign of it
        // print() has afterwards.
        QPointer<LabelPrintDialog> self(this);
        print::PrintJob job;
        job.documentName = "Etiketten";
        job.request.label = true;
        job.request.roll = sheet.landscapeRoll;
        // The page measures decide the orientation: 297 by 210 is landscape, 210 by 297 portrait,
        // and a square page counts as portrait.
        job.request.orientation = sheet.pageWidth > sheet.pageHeight ? print::Orientation::Landscape : print::Orientation::Portrait;
        job.request.owner = this;
        job.request.paperWidthMm = sheet.pageWidth;
        job.request.paperHeightMm = sheet.pageHeight;
        // Carries the result out of the producer. The lambda holds its own reference and copies of
        // the address, count, options and path, but not this, so it doesn't depend on the dialog
        // still existing.
        auto outcome = std::make_shared<lbl::LabelRun>();
        const bool isSingle = single;
        const lbl::SingleAddress addr = address;
        const int n = copies;
        job.produce = [o, outcome, isSingle, addr, n, listPath](print::PageSink& sink, print::TextMeasurer& m) {
            auto go = [] {
                LOCAL_FRAGE();
                // False as soon as the cancel flag is set; both print functions receive this test
                // as their last argument.
                return !G().DRUCKENABBRECHEN;
            };
            *outcome = isSingle ? lbl::printSingleAddress(addr, n, o, sink, m, go) : lbl::printLabelList(listPath, o, sink, m, go);
        };
        const print::JobResult r = print::runPrintJob(job);
        // With the dialog gone no member may be touched, so the function ends here and shows no
        // message.
        if (!self) return;
        printing_ = false;
        if (r == print::JobResult::NoPrinter) {
            // The printer choice was cancelled: the dialog stays for another try.
            control(this, OkButton)->setEnabled(true);
            control(this, Close)->setEnabled(true);
            return;
        }
        // What follows uses only locals, since the dialog is given up here. A cancel can come from
        // the label run or from the print job, so both results are checked.
        destroyDialog();
        if (outcome->kind == lbl::LabelRun::Kind::Cancelled || r == print::JobResult::Cancelled)
            MODELESSMSG(q(T2(3151)), 20);
        else if (outcome->kind != lbl::LabelRun::Kind::Done && !outcome->message.empty())
            MODELESSMSG(q(outcome->message), 30);
    }

    // True while code changes the boxes itself; the change messages of maker, search and format
    // are ignored during that time.
    bool filling_ = false;
    bool printing_ = false;
};

void registerPrintTemplate() {
    if (hasTemplate(kPrintTemplate)) return;
    registerTemplate(kPrintTemplate, [](Dialog& d) {
        using namespace plabelctl;
        d.setWindowTitle(QStringLiteral("Adressenaufkleber"));
        auto* outer = new QVBoxLayout(&d);
        auto* grid = new QGridLayout;
        int row = 0;
        auto* maker = makeControl<QComboBox>(&d, Maker);
        addLabelledRow(&d, grid, row, QStringLiteral("&Hersteller"), maker);
        auto* search = makeControl<QLineEdit>(&d, Search);
        search->setPlaceholderText(QStringLiteral("Produktnummer oder Maß"));
        addLabelledRow(&d, grid, row, QStringLiteral("S&uchen"), search);
        auto* format = makeControl<QComboBox>(&d, Format);
        format->setMinimumContentsLength(40);
        format->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        addLabelledRow(&d, grid, row, QStringLiteral("&Etikettenformat"), format);
        // The digit limits bound the input: rows and feed up to 99, the column up to 9.
        auto* firstRow = digitsEdit(d, FirstRow, 2);
        auto* firstCol = digitsEdit(d, FirstCol, 1);
        auto* l1 = new QLabel(QStringLiteral("Erste freie &Reihe"), &d);
        l1->setBuddy(firstRow);
        auto* l2 = new QLabel(QStringLiteral("S&palte"), &d);
        l2->setBuddy(firstCol);
        auto* position = new QHBoxLayout;
        position->addWidget(firstRow);
        position->addSpacing(12);
        position->addWidget(l2);
        position->addWidget(firstCol);
        position->addStretch(1);
        grid->addWidget(l1, row, 0);
        grid->addLayout(position, row++, 1, 1, 3);
        auto* feed = digitsEdit(d, Feed, 2);
        auto* feedRow = new QHBoxLayout;
        feedRow->addWidget(feed);
        feedRow->addStretch(1);
        auto* l3 = new QLabel(QStringLiteral("&Vorschub 1. Reihe in mm"), &d);
        l3->setBuddy(feed);
        grid->addWidget(l3, row, 0);
        grid->addLayout(feedRow, row++, 1, 1, 3);
        auto* senderOn = makeControl<QCheckBox>(&d, SenderOn, QStringLiteral("&Absender"));
        auto* sender = makeControl<QLineEdit>(&d, Sender);
        sender->setMaxLength(70);
        grid->addWidget(senderOn, row, 0);
        grid->addWidget(sender, row++, 1, 1, 3);
        grid->addWidget(makeControl<QCheckBox>(&d, OnlyMain, QStringLiteral("nur &Hauptadresse verwenden")), row++, 0, 1, 4);
        grid->setColumnStretch(3, 1);
        outer->addLayout(grid);
        auto* buttons = addButtonRow(outer);
        addButton(&d, buttons, print::kPrinterButton, QStringLiteral("Dru&cker..."))->setAutoDefault(false);
        addButton(&d, buttons, OkButton, QStringLiteral("O&K"))->setDefault(true);
        addButton(&d, buttons, Close, QStringLiteral("&Beenden"));
    });
}

// ---- "Adressen drucken" --------------------------------------------------------------------

class AdresmeDialog : public Dialog {
public:
    // Set by ADRESME before opening, because OnINITDIALOG already shows one of its fields.
    lbl::SingleAddress address;

protected:
    void OnINITDIALOG() override {
        setCloseButton(adresmectl::Close);
        setCommandTimeout(kAdresmeHandle, kAdresmeTicks);
        using namespace adresmectl;
        setDlgItemText(this, Name, q(address[1]));
        setDlgItemText(this, Count, QStringLiteral("1"));
        auto* bar = controlAs<QScrollBar>(this, Scroll);
        // Matches the four digits of the count field, so each number from 1 that can be typed has
        // a place on the bar.
        bar->setRange(1, 9999);
        bar->setValue(1);
        // The up arrow lowers the number, the down arrow raises it: a vertical bar does that.
        connect(bar, &QScrollBar::valueChanged, this, [this](int v) {
            RESETTIMEOUT(kAdresmeHandle, kAdresmeTicks);
            // Bar and field update each other, and the comparison ends the circle. It compares
            // numbers, not text: typing 007 moves the bar to 7, and the field keeps 007 because it
            // already reads as 7.
            if (dlgItemText(this, Count).toInt() != v) setDlgItemText(this, Count, QString::number(v));
        });
        // 121 stands for the address with its note, 120 for labels; ok() writes them. Any other
        // stored value selects labels. The choice between printing now and storing isn't kept and
        // starts at printing now.
        const bool note = GETPVPROFINT("Vardeno", "EtikettDruck", 120, ini()) == 121;
        controlAs<QRadioButton>(this, note ? WithNote : Labels)->setChecked(true);
        controlAs<QRadioButton>(this, Now)->setChecked(true);
        kindChanged();
        setActiveHelpId(kAdresmeHelp);
        Dialog::OnINITDIALOG();
    }

    std::optional<qintptr> OnCOMMAND(int id, int notify, qintptr lParam) override {
        using namespace adresmectl;
        switch (id) {
        case Labels:
        case WithNote:
            kindChanged();
            return 1;
        case Count:
            if (notify == EN_CHANGE) {
                const int v = dlgItemText(this, Count).toInt();
                auto* bar = controlAs<QScrollBar>(this, Scroll);
                // An empty field or 0 leaves the bar where it was, so the two may differ for a
                // while. ok() reads the field, not the bar.
                if (v >= 1 && bar->value() != v) bar->setValue(v);
            }
            return 1;
        case OkButton:
            ok();
            return 1;
        case print::kPrinterButton: {
            // Labels go to the label printer, the address with its note to the list printer.
            print::PrinterRequest req;
            req.label = controlAs<QRadioButton>(this, Labels)->isChecked();
            req.owner = this;
            print::choosePrinter(req);
            return 1;
        }
        default:
            return Dialog::OnCOMMAND(id, notify, lParam);
        }
    }

private:
    bool labels() const { return controlAs<QRadioButton>(this, adresmectl::Labels)->isChecked(); }
    // Count and the print-or-store choice matter only for labels, so they are disabled for the
    // address with its note.
    void kindChanged() {
        using namespace adresmectl;
        for (int id : {Count, Scroll, Now, Append, NewList})
            if (QWidget* w = control(this, id)) w->setEnabled(labels());
    }

    // Three ways out: the address with its note goes to the hook, labels for now go to PLABEL, and
    // otherwise they are stored in the list. The kind is remembered before the count is checked,
    // so it is kept even when the count is refused.
    void ok() {
        using namespace adresmectl;
        if (!labels()) {
            WRITEPVPROFSTRING("Vardeno", "EtikettDruck", "121", ini());
            // Copied first because the member goes away with the dialog, while the hook still
            // needs the address. The label branch below does the same for PLABEL.
            const lbl::SingleAddress a = address;
            destroyDialog();
            if (labelWindowHooks().printWithNote)
                labelWindowHooks().printWithNote(a);
            else
                MODELESSMSG(QStringLiteral("Der Ausdruck einer Adresse mit Notiz steht in diesem Programm noch nicht zur Verfügung."), 30);
            return;
        }
        WRITEPVPROFSTRING("Vardeno", "EtikettDruck", "120", ini());
        const int n = dlgItemText(this, Count).toInt();
        // Catches 0 and an empty field, which also reads as 0. The dialog stays open for another
        // number.
        if (n < 1) {
            MODELESSMSG(q(T2(3641)), 20, this, Count);
            return;
        }
        const lbl::SingleAddress a = address;
        if (controlAs<QRadioButton>(this, Now)->isChecked()) {
            destroyDialog();
            PLABEL(true, a, n);
            return;
        }
        const bool newList = controlAs<QRadioButton>(this, NewList)->isChecked();
        // With newList false the labels are added to the stored ones, which covers the append
        // button. On failure the dialog stays open, so nothing has to be entered again.
        const lbl::ListResult r = lbl::EDSPEICH(a, n, newList, lbl::labelListPath());
        if (!r.ok) {
            MODELESSMSG(q(r.message), 30, this, OkButton);
            return;
        }
        // A list window that is open shows the new count at once; it would otherwise change only
        // at its next activation.
        if (QWidget* list = WindowRegistry::get(kListHandle)) sendMessage(list, MSG_LABEL_COUNT, r.count);
        destroyDialog();
        MODELESSMSG(q(r.message), 20);
    }
};

void registerAdresmeTemplate() {
    if (hasTemplate(kAdresmeTemplate)) return;
    registerTemplate(kAdresmeTemplate, [](Dialog& d) {
        using namespace adresmectl;
        d.setWindowTitle(QStringLiteral("Adressen drucken"));
        auto* outer = new QVBoxLayout(&d);
        auto* name = makeControl<QLabel>(&d, Name, QString());
        QFont f = name->font();
        f.setBold(true);
        name->setFont(f);
        outer->addWidget(name);
        auto* kind = new QGroupBox(&d);
        auto* kl = new QVBoxLayout(kind);
        kl->addWidget(makeControl<QRadioButton>(&d, Labels, QStringLiteral("E&tiketten")));
        auto* countRow = new QHBoxLayout;
        auto* countLabel = new QLabel(QStringLiteral("&Anzahl"), &d);
        auto* count = digitsEdit(d, Count, 4);
        countLabel->setBuddy(count);
        auto* bar = makeControl<QScrollBar>(&d, Scroll, Qt::Vertical);
        // Cut to the height of the count field, the vertical bar serves as a pair of up and down
        // arrows beside it.
        bar->setFixedHeight(count->sizeHint().height());
        countRow->addSpacing(20);
        countRow->addWidget(countLabel);
        countRow->addWidget(count);
        countRow->addWidget(bar);
        countRow->addStretch(1);
        kl->addLayout(countRow);
        auto* how = new QVBoxLayout;
        how->setContentsMargins(20, 0, 0, 0);
        how->addWidget(makeControl<QRadioButton>(&d, Now, QStringLiteral("&Sofort drucken")));
        how->addWidget(makeControl<QRadioButton>(&d, Append, QStringLiteral("S&peichern (anhängen an Liste)")));
        how->addWidget(makeControl<QRadioButton>(&d, NewList, QStringLiteral("Sp&eichern (neue Liste beginnen)")));
        kl->addLayout(how);
        kl->addWidget(makeControl<QRadioButton>(&d, WithNote, QStringLiteral("A&dresse mit Notiz")));
        outer->addWidget(kind);
        // The two groups of radio buttons are independent.
        auto* kindGroup = new QButtonGroup(&d);
        // Qt lets radio buttons of one parent exclude each other unless they are in button groups.
        // Without the two groups, choosing a kind would clear the choice between printing now and
        // storing.
        kindGroup->addButton(controlAs<QRadioButton>(&d, Labels));
        kindGroup->addButton(controlAs<QRadioButton>(&d, WithNote));
        auto* howGroup = new QButtonGroup(&d);
        for (int id : {Now, Append, NewList}) howGroup->addButton(controlAs<QRadioButton>(&d, id));
        auto* buttons = addButtonRow(outer);
        addButton(&d, buttons, print::kPrinterButton, QStringLiteral("Dr&ucker..."))->setAutoDefault(false);
        addButton(&d, buttons, OkButton, QStringLiteral("&OK"))->setDefault(true);
        addButton(&d, buttons, Close, QStringLiteral("&Abbrechen"));
    });
}

}  // namespace

// One shared set for the whole program, returned by reference so that other code can fill it in.
// Callers here test a hook before using it, so it may stay empty.
LabelWindowHooks& labelWindowHooks() {
    static LabelWindowHooks h;
    return h;
}

// Returns the new window, or nullptr when openListed refuses it.
QWidget* NBR_AD_L() {
    // An open label list window is closed first.
    if (QWidget* open = WindowRegistry::get(kListHandle)) OUTDIALOG(open);
    registerListTemplate();
    auto* d = new LabelListDialog;
    if (!openListed(d, kListTemplate, "Etiketten", kListHandle, kListTicks)) return nullptr;
    return d;
}

// The fields are set before openListed, so the dialog has them from its first message on. A caller
// that destroys its own dialog first must pass a copy of the address, as AdresmeDialog::ok does.
QWidget* PLABEL(bool single, const lbl::SingleAddress& address, int copies) {
    if (QWidget* open = WindowRegistry::get(kPrintHandle)) OUTDIALOG(open);
    registerPrintTemplate();
    auto* d = new LabelPrintDialog;
    d->single = single;
    d->address = address;
    d->copies = copies;
    if (!openListed(d, kPrintTemplate, "Dr_etiketten", kPrintHandle, kPrintTicks)) return nullptr;
    // The stored choices are already filled in, so with the focus on OK the user can print at
    // once.
    if (QWidget* ok = control(d, plabelctl::OkButton)) ok->setFocus();
    return d;
}

QWidget* ADRESME(const lbl::SingleAddress& address) {
    if (QWidget* open = WindowRegistry::get(kAdresmeHandle)) OUTDIALOG(open);
    registerAdresmeTemplate();
    auto* d = new AdresmeDialog;
    // Must come before openListed: OnINITDIALOG puts the name from this address into the dialog.
    d->address = address;
    if (!openListed(d, kAdresmeTemplate, "Adresme", kAdresmeHandle, kAdresmeTicks)) return nullptr;
    if (QWidget* ok = control(d, adresmectl::OkButton)) ok->setFocus();
    return d;
}

}  // namespace vd::ui
