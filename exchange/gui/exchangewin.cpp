/*
 * Drives the address export and import dialogs and the progress window shown while either works.
 * Each dialog's start() collects the controls into a request, then calls the exchange function
 * directly on the GUI thread with a RunProgress as its callback. That callback serves the event
 * loop and returns false once its window is gone. running_ bars a second start and the closing of
 * the dialog for as long as the run is on the stack. The last folders and the export target are
 * kept in the INI, and replaceable hooks can stand in for the question and the file dialogs.
 */
#include "exchange/gui/exchangewin.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "address/address.h"
#include "app/appobject.h"
#include "app/globals.h"
#include "base/settings.h"
#include "data/catalog.h"
#include "exchange/export.h"
#include "exchange/import.h"
#include "exchange/writersource.h"
#include "platform/folders.h"
#include "platform/winbind.h"
#include "ui/gui/formrows.h"
#include "ui/gui/trivmsg.h"
#include "ui/gui/dialog.h"
#include "ui/gui/selectionctl.h"
#include "ui/gui/progress.h"
#include "ui/gui/services.h"

namespace vd::ui {

namespace {

constexpr const char* kExportTemplate = "ADREXPORT";
constexpr const char* kExportHandle = "hadrexport";
constexpr const char* kImportTemplate = "ADRIMPORT";
constexpr const char* kImportHandle = "hadrimport";
constexpr int kTicks = 900;
constexpr int kExportHelp = 232, kImportHelp = 236;

QString q(const std::string& s) { return QString::fromStdString(s); }
std::string s(const QString& t) { return t.toStdString(); }

// No is the default button, so a stray Enter does not confirm an overwrite. A hook that is set
// answers instead, without a window.
bool ask(const QString& question, QWidget* owner) {
    if (exchangeWindowHooks().askYesNo) return exchangeWindowHooks().askYesNo(question);
    return QMessageBox::question(owner, QStringLiteral("Frage"), question, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

// An empty result means the dialog was cancelled. A hook gets only the pattern of the first
// filter, or an empty string without filters.
QString chooseFile(QWidget* owner, bool save, const QString& title, const std::vector<std::pair<QString, QString>>& filters,
                   const QString& start, const QString& defaultExt) {
    if (exchangeWindowHooks().chooseFile)
        return exchangeWindowHooks().chooseFile(save, title, filters.empty() ? QString() : filters[0].second, start);
    FileDialogArgs a;
    a.owner = owner;
    a.title = title;
    a.filters = filters;
    a.initialDir = start;
    a.defaultExt = defaultExt;
    auto r = save ? GETSAVEFILENAME(a) : GETOPENFILENAME(a);
    return r ? *r : QString();
}

// The keys NBRADR and ADRIMPORT keep separate folders for export and import; without an entry the
// documents folder is used.
QString rememberedDir(const char* key) {
    std::string d = GETPVPROFSTRING("FileDir", key, "", G().INIDATEI);
    return d.empty() ? documentsFolder() : q(d);
}
void rememberDir(const char* key, const QString& file) {
    QString dir = QFileInfo(file).absolutePath();
    if (!dir.isEmpty()) WRITEPVPROFSTRING("FileDir", key, s(dir), G().INIDATEI);
}

// Where a new export file is suggested: the folder chosen last, else the user's documents.
std::string exportFolder() {
    // The folder is handed on with its slash: /data/Export becomes /data/Export/, while an empty
    // text or one already ending in a slash stays as it is.
    const std::string d = s(rememberedDir("NBRADR"));
    return d.empty() || d.back() == '/' ? d : d + "/";
}

// Enter clicks a focused button only; no run starts from an edit by accident.
template <class Base>
class EnterSafe : public Base {
protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (enterClicksFocusedButtonOnly(this, e)) return;
        Base::keyPressEvent(e);
    }
};

// ---- Export -------------------------------------------------------------------------------

class ExportDialog : public EnterSafe<Dialog> {
public:
    // Row of targets() to start with; a negative value takes the one saved last.
    int startTarget = -1;

protected:
    void OnINITDIALOG() override {
        setCommandTimeout(kExportHandle, kTicks);
        using namespace exportctl;
        auto* target = controlAs<QComboBox>(this, Target);
        // The rows follow the order of targets(), so that target() can use the row number as an
        // index into it.
        for (const auto& t : xch::targets()) target->addItem(QString::fromUtf8(t.text));
        // A given target comes before the saved one, and 7 stands in when the result is out of
        // range: with 10 targets, a saved 12 becomes 7.
        int idx = startTarget >= 0 ? startTarget : GETPVPROFINT("Vardeno", "Ausgabeart", 7, G().INIDATEI);
        if (idx < 0 || idx >= target->count()) idx = 7;
        fillSelectionControls(this);
        auto* order = controlAs<QListWidget>(this, Order);
        order->addItems({QStringLiteral("Postleitzahl"), QStringLiteral("Alphabetisch")});
        order->setCurrentRow(0);
        controlAs<QLineEdit>(this, File)->setText(q(xch::suggestFileName(exportFolder(), G().KRZ, "TXT")));
        target->setCurrentIndex(idx);
        // Called directly because choosing the row that is already current, such as 0 in a freshly
        // filled box, emits no change signal. It also gives the TXT name set above the suffix of
        // the target.
        targetChanged();
        setActiveHelpId(kExportHelp);
        Dialog::OnINITDIALOG();
    }

    std::optional<qintptr> OnCOMMAND(int id, int notify, qintptr lParam) override {
        using namespace exportctl;
        switch (id) {
        case Target:
            if (notify == LBN_SELCHANGE) targetChanged();
            return 1;
        case FileButton:
            pickFile();
            return 1;
        case OkButton:
            start();
            return 1;
        case Close:
        case IDCANCEL:
        case IDABORT:
        case MSG_CLOSE_NOW:
            // A run serves the event loop from inside start(), so a close can arrive in mid-run;
            // it is swallowed, because start() still uses the window afterwards.
            if (running_) return 1;
            closeSelectionWindow(this);
            return 1;
        default:
            return Dialog::OnCOMMAND(id, notify, lParam);
        }
    }

private:
    xch::Target target() const {
        int i = controlAs<QComboBox>(this, exportctl::Target)->currentIndex();
        const auto& l = xch::targets();
        // An index outside the list falls back to row 7, as in OnINITDIALOG(); at() throws if the
        // list is shorter than that.
        return l.at(size_t(i < 0 || i >= int(l.size()) ? 7 : i)).target;
    }

    void targetChanged() {
        using namespace exportctl;
        const xch::Target t = target();
        // Saved on each call, so a target passed to NBRADR() also becomes the default for the next
        // opening.
        WRITEPVPROFSTRING("Vardeno", "Ausgabeart", std::to_string(xch::targetIndex(t)), G().INIDATEI);
        auto* note = controlAs<QCheckBox>(this, Note);
        // The note can be chosen for the Dbase target only; unchecking it keeps start() from
        // reading a tick the user can no longer change.
        note->setEnabled(t == xch::Target::Dbase);
        if (t != xch::Target::Dbase) note->setChecked(false);
        const bool labels = t == xch::Target::Labels;
        control(this, File)->setEnabled(!labels);
        // choosing_ keeps the button off while a file dialog is open, even if the target changes
        // meanwhile.
        control(this, FileButton)->setEnabled(!labels && !choosing_);
        auto* e = controlAs<QLineEdit>(this, File);
        // The label is found through its buddy, the file edit, so its caption can follow the
        // target without a control id.
        for (auto* l : findChildren<QLabel*>())
            if (l->buddy() == e) l->setText(t == xch::Target::Writer ? QStringLiteral("Zielo&rdner") : QStringLiteral("Z&ieldatei"));
        // The word processor's source is a folder: a file name and a folder never turn into
        // each other by a suffix.
        if (t == xch::Target::Writer)
            e->setText(q(xch::defaultWriterFolder()));
        else if (shownTarget_ == xch::Target::Writer && !labels)
            e->setText(q(xch::suggestFileName(G().DEFPFAD, G().KRZ, xch::targetInfo(t).ext)));
        else if (!labels)
            e->setText(q(xch::replaceSuffix(s(e->text()), xch::targetInfo(t).ext)));
        // The next call compares against this target to choose between a new name and a new
        // suffix.
        shownTarget_ = t;
        // A confirmation belongs to the old name, so start() has to ask again.
        confirmed_.clear();
    }

    void pickFile() {
        using namespace exportctl;
        const xch::Target t = target();
        const QString ext = QString::fromUtf8(xch::targetInfo(t).ext).toLower();
        choosing_ = true;
        control(this, FileButton)->setEnabled(false);
        QString start = rememberedDir("NBRADR");
        if (t == xch::Target::Writer) {
            // Choosing a folder confirms no overwrite, so start() asks when runExport() reports
            // that something exists. The folder is not remembered under FileDir either.
            QString dir = QFileDialog::getExistingDirectory(this, QStringLiteral("Ordner für die Serienbrief-Daten wählen"),
                                                            dlgItemText(this, File).trimmed());
            choosing_ = false;
            control(this, FileButton)->setEnabled(true);
            if (!dir.isEmpty()) controlAs<QLineEdit>(this, File)->setText(dir);
            control(this, File)->setFocus();
            return;
        }
        QString file = chooseFile(this, true, QStringLiteral("Ausgabedatei für Adressen wählen"),
                                  {{QStringLiteral("Text"), "*." + ext}, {QStringLiteral("Andere Dateien"), QStringLiteral("*.*")}},
                                  start, "*." + ext);
        choosing_ = false;
        control(this, FileButton)->setEnabled(true);
        if (!file.isEmpty()) {
            rememberDir("NBRADR", file);
            controlAs<QLineEdit>(this, File)->setText(file);
            confirmed_ = file;  // the file dialog asked before replacing it
        }
        control(this, File)->setFocus();
    }

    sel::Criteria criteria() const {
        using namespace exportctl;
        sel::Criteria c = readSelectionControls(this);
        // Row 1 sorts by name; any other row, including none, sorts by postcode.
        c.order = controlAs<QListWidget>(this, Order)->currentRow() == 1 ? sel::Order::Name : sel::Order::Postcode;
        return c;
    }

    void start() {
        using namespace exportctl;
        if (running_) return;
        xch::ExportRequest r;
        r.target = target();
        r.criteria = criteria();
        r.withNote = controlAs<QCheckBox>(this, Note)->isChecked();
        r.file = s(dlgItemText(this, File).trimmed());
        // Holds only while the field still shows the confirmed path; a name edited afterwards goes
        // through the question below.
        r.overwrite = !confirmed_.isEmpty() && confirmed_ == dlgItemText(this, File).trimmed();
        running_ = true;
        control(this, OkButton)->setEnabled(false);
        xch::ExportResult res;
        // An existing target ends the first pass with Exists. After a yes the same request runs
        // again with overwrite set; a no leaves Exists in res, which the switch below passes over
        // without a message.
        for (;;) {
            RunProgress progress(QStringLiteral("Adressexportmodul"));
            QApplication::setOverrideCursor(Qt::WaitCursor);
            res = xch::runExport(r, [&](const std::string& t) { return progress(t); });
            QApplication::restoreOverrideCursor();
            // Closed before ask(), so that the question does not come up beside a progress window
            // of a finished pass.
            progress.close();
            if (res.kind != xch::ExportResult::Kind::Exists) break;
            if (!ask(q(res.message), this)) break;
            r.overwrite = true;
        }
        running_ = false;
        // Events were served during the run, so the button is looked up again and may be gone.
        if (QWidget* ok = control(this, OkButton)) ok->setEnabled(true);
        switch (res.kind) {
        case xch::ExportResult::Kind::Done:
            if (r.target == xch::Target::Labels)
                if (QWidget* label = WindowRegistry::get("hettikett")) postMessage(label, 1090, res.summary.written);
            MODELESSMSG(q(res.message), 900, this, Close);
            // The next suggestion does not point at the file just written.
            if (r.target != xch::Target::Labels && s(dlgItemText(this, File).trimmed()) == res.file &&
                QFileInfo(q(res.file)).fileName().startsWith(QStringLiteral("ADR") + q(G().KRZ)))
                controlAs<QLineEdit>(this, File)->setText(
                    q(xch::suggestFileName(exportFolder(), G().KRZ, xch::targetInfo(r.target).ext)));
            break;
        case xch::ExportResult::Kind::Cancelled: MODELESSMSG(QStringLiteral("Drucken wurde abgebrochen"), 20, this, Close); break;
        case xch::ExportResult::Kind::Exists: break;
        default: MODELESSMSG(q(res.message), 30, this, File); break;
        }
    }

    bool running_ = false;
    bool choosing_ = false;
    // Path for which the file dialog already asked about replacing; empty when there is none.
    QString confirmed_;
    // Starts at a target other than Writer, so the first targetChanged() either sets the folder or
    // only replaces the suffix.
    xch::Target shownTarget_ = xch::Target::Dbase;
};

void registerExportTemplate() {
    if (hasTemplate(kExportTemplate)) return;
    registerTemplate(kExportTemplate, [](Dialog& d) {
        using namespace exportctl;
        d.setWindowTitle(QStringLiteral("Adressenexport"));
        auto* outer = new QVBoxLayout(&d);
        auto* grid = new QGridLayout;
        int row = 0;
        auto* target = makeControl<QComboBox>(&d, Target);
        addLabelledRow(&d, grid, row, "&Ausgabe für", target);
        auto* file = makeControl<QLineEdit>(&d, File);
        addGridLabel(&d, grid, row, "Z&ieldatei", file);
        grid->addWidget(file, row, 1, 1, 2);
        auto* fileButton = makeControl<QPushButton>(&d, FileButton, QStringLiteral("&Datei"));
        // Otherwise a QPushButton in a dialog can become the default button and answer an Enter
        // typed in an edit.
        fileButton->setAutoDefault(false);
        // Label, edit and button share this row, so it moves on only with the button.
        grid->addWidget(fileButton, row++, 3);
        addSelectionTop(&d, grid, row);
        auto* order = makeControl<QListWidget>(&d, Order);
        order->setMaximumHeight(order->fontMetrics().height() * 3);
        auto* orderBox = new QVBoxLayout;
        auto* ol = new QLabel(QStringLiteral("&Sortierung"), &d);
        ol->setBuddy(order);
        orderBox->addWidget(ol);
        orderBox->addWidget(order);
        orderBox->addWidget(makeControl<QCheckBox>(&d, Note, QStringLiteral("Adress&notiz")));
        orderBox->addStretch(1);
        grid->addLayout(orderBox, row++, 3);
        addSelectionBottom(&d, grid, row);
        outer->addLayout(grid);
        auto* buttons = addButtonRow(outer);
        addButton(&d, buttons, OkButton, "&OK");
        addButton(&d, buttons, Close, "Schliessen");
    });
}

// ---- Import -------------------------------------------------------------------------------

class ImportDialog : public EnterSafe<Dialog> {
protected:
    void OnINITDIALOG() override {
        setCommandTimeout(kImportHandle, kTicks);
        using namespace importctl;
        auto* src = controlAs<QComboBox>(this, Source);
        // The order is fixed by the users of source(): 0 is ADRIM, 1 vCard, 2 CSV.
        src->addItems({QStringLiteral("Importdatenbank ADRIM1.DBF / ADRIM2.DBF"), QStringLiteral("vCard-Datei (*.vcf)"),
                       QStringLiteral("CSV-Datei (*.csv)")});
        sourceChanged();
        setActiveHelpId(kImportHelp);
        Dialog::OnINITDIALOG();
    }

    std::optional<qintptr> OnCOMMAND(int id, int notify, qintptr lParam) override {
        using namespace importctl;
        switch (id) {
        case Source:
            if (notify == LBN_SELCHANGE) sourceChanged();
            return 1;
        case FileButton:
            pickFile();
            return 1;
        case OkButton:
            start();
            return 1;
        case Close:
        case IDCANCEL:
        case IDABORT:
        case MSG_CLOSE_NOW:
            if (running_) return 1;
            destroyDialog();
            return 1;
        default:
            return Dialog::OnCOMMAND(id, notify, lParam);
        }
    }

private:
    int source() const { return controlAs<QComboBox>(this, importctl::Source)->currentIndex(); }

    void sourceChanged() {
        using namespace importctl;
        // An index of -1, nothing chosen, counts as the ADRIM source, which takes its tables from
        // DEFPFAD and needs no file.
        const bool adrim = source() <= 0;
        control(this, File)->setEnabled(!adrim);
        control(this, FileButton)->setEnabled(!adrim);
        setDlgItemText(this, Text, adrim ? QStringLiteral("Importieren der Adressen starten ?")
                                         : QStringLiteral("Importieren der Adressen aus der Datei starten ?"));
    }

    void pickFile() {
        using namespace importctl;
        const bool vcard = source() == 1;
        QString file = chooseFile(this, false, QStringLiteral("Importdatei wählen"),
                                  {{vcard ? QStringLiteral("vCard") : QStringLiteral("CSV"),
                                    vcard ? QStringLiteral("*.vcf") : QStringLiteral("*.csv;*.txt")},
                                   {QStringLiteral("Andere Dateien"), QStringLiteral("*.*")}},
                                  rememberedDir("ADRIMPORT"), {});
        if (!file.isEmpty()) {
            rememberDir("ADRIMPORT", file);
            controlAs<QLineEdit>(this, File)->setText(file);
        }
        control(this, File)->setFocus();
    }

    void start() {
        using namespace importctl;
        if (running_) return;
        xch::ImportOptions opt;
        opt.importDuplicates = controlAs<QCheckBox>(this, Duplicates)->isChecked();
        const int src = source();
        const std::string file = s(dlgItemText(this, File).trimmed());
        if (src <= 0) {
            // Checked before running_ is set and the button disabled, so a refusal leaves nothing
            // to undo.
            std::string missing = xch::adrimMissing(G().DEFPFAD);
            if (!missing.empty()) {
                MODELESSMSG(q(missing), 20, this, Close);
                return;
            }
        } else if (file.empty()) {
            MODELESSMSG(QStringLiteral("Bitte eine Importdatei wählen."), 10, this, FileButton);
            return;
        }
        // From here to the reset below the callback serves events, so OK and close commands can
        // arrive in mid-import.
        running_ = true;
        control(this, OkButton)->setEnabled(false);
        // Lives outside the block because the messages need it; the block itself ends the progress
        // window before one of them is shown.
        xch::ImportSummary sum;
        {
            RunProgress progress(QStringLiteral("Adressimportmodul"));
            QApplication::setOverrideCursor(Qt::WaitCursor);
            auto cb = [&](const std::string& t) { return progress(t); };
            sum = src <= 0 ? xch::ADR2IMPORT(G().DEFPFAD, opt, cb)
                           : xch::importFile(file, src == 1 ? xch::ImportFormat::VCard : xch::ImportFormat::Csv, opt, cb);
            QApplication::restoreOverrideCursor();
            progress.close();
        }
        running_ = false;
        if (QWidget* ok = control(this, OkButton)) ok->setEnabled(true);
        // A failure is reported ahead of the cancel check, so it is not lost if both flags are
        // set.
        if (sum.failed) {
            MODELESSMSG(q(sum.message), 30, this, Close);
            return;
        }
        if (sum.cancelled) return;  // closing the progress window cancels without a summary
        MODELESSMSG(q(sum.message), 900, this, Close);
    }

    bool running_ = false;
};

void registerImportTemplate() {
    if (hasTemplate(kImportTemplate)) return;
    registerTemplate(kImportTemplate, [](Dialog& d) {
        using namespace importctl;
        d.setWindowTitle(QStringLiteral("Adressenimport"));
        auto* outer = new QVBoxLayout(&d);
        auto* text = makeControl<QLabel>(&d, Text, QStringLiteral("Importieren der Adressen starten ?"));
        outer->addWidget(text);
        auto* grid = new QGridLayout;
        auto* src = makeControl<QComboBox>(&d, Source);
        auto* l1 = new QLabel(QStringLiteral("&Quelle"), &d);
        l1->setBuddy(src);
        grid->addWidget(l1, 0, 0);
        grid->addWidget(src, 0, 1, 1, 2);
        auto* file = makeControl<QLineEdit>(&d, File);
        auto* l2 = new QLabel(QStringLiteral("D&atei"), &d);
        l2->setBuddy(file);
        grid->addWidget(l2, 1, 0);
        grid->addWidget(file, 1, 1);
        auto* fileButton = makeControl<QPushButton>(&d, FileButton, QStringLiteral("&Datei"));
        fileButton->setAutoDefault(false);
        grid->addWidget(fileButton, 1, 2);
        grid->addWidget(makeControl<QCheckBox>(&d, Duplicates,
                                               QStringLiteral("&Wahrscheinliche Dubletten trotzdem übernehmen")),
                        2, 1, 1, 2);
        grid->setColumnStretch(1, 1);
        outer->addLayout(grid);
        auto* buttons = addButtonRow(outer);
        addButton(&d, buttons, OkButton, "&OK");
        addButton(&d, buttons, Close, "&Schliessen");
        d.resize(520, d.sizeHint().height());
    });
}

}  // namespace

// Starts with empty hooks, and while they are empty ask() and chooseFile() open the real dialogs.
ExchangeWindowHooks& exchangeWindowHooks() {
    static ExchangeWindowHooks h;
    return h;
}

// The QPointer turns null by itself if the window is deleted while events are served, which
// operator() then takes as a cancel.
struct RunProgress::Impl {
    QPointer<Dialog> win;
    QElapsedTimer clock;
};

RunProgress::RunProgress(const QString& caption) : d_(new Impl) {
    d_->win = openAnzeige(caption);
    if (d_->win) {
        LISTDIALOG(d_->win, "hntxwnd", 9999999);
        WindowRegistry::set("hntxwnd", d_->win);
    }
    d_->clock.start();
    // Lets the window paint before the run begins; otherwise it could stay blank until the
    // callback first serves events.
    QApplication::processEvents();
}

RunProgress::~RunProgress() {
    close();
    delete d_;
}

bool RunProgress::operator()(const std::string& text) {
    // A cancel is final: once set, each later call answers false at once, without looking at the
    // clock.
    if (cancelled_) return false;
    // The event loop is served every 25 ms, not for every record.
    if (d_->clock.elapsed() >= 25) {
        if (d_->win) setDlgItemText(d_->win, 101, QString::fromStdString(text));
        QApplication::processEvents();
        // Restarted after the events are served, so their time does not count. With a call every
        // 10 ms, the first two pass straight through and the third, at 30 ms, updates the text.
        d_->clock.restart();
        // A window closed, hidden or never opened counts as a cancel. This is noticed only after
        // events were served, so calls in between still answer true.
        if (!d_->win || d_->win->lDestroyed() || !d_->win->isVisible()) cancelled_ = true;
    }
    return !cancelled_;
}

void RunProgress::close() {
    if (d_->win && !d_->win->lDestroyed()) d_->win->destroyDialog();
    d_->win = nullptr;
}

QWidget* NBRADR(int target) {
    // The open window is raised before the address check, so it comes back even if there are no
    // addresses left. The target argument is then ignored.
    if (QWidget* open = raiseListed(kExportHandle)) return open;
    if (!haveAddressesToSelect()) {
        MODELESSMSG(QStringLiteral("Keine Adressen vorhanden"), 20);
        return nullptr;
    }
    registerExportTemplate();
    auto* d = new ExportDialog;
    // Set before opening, since OnINITDIALOG() reads it.
    d->startTarget = target;
    if (!openListed(d, kExportTemplate, "Adrexport", kExportHandle, kTicks)) return nullptr;
    // Enter clicks only a focused button in this dialog, so the focus on OK lets Enter start the
    // run straight away.
    if (QWidget* ok = control(d, exportctl::OkButton)) ok->setFocus();
    return d;
}

QWidget* ADRIMPORT() {
    if (QWidget* open = raiseListed(kImportHandle)) return open;
    // Unlike the export, the import opens without a check for existing addresses, so it can also
    // fill an empty installation.
    registerImportTemplate();
    auto* d = new ImportDialog;
    if (!openListed(d, kImportTemplate, "Adrimport", kImportHandle, kTicks)) return nullptr;
    if (QWidget* ok = control(d, importctl::OkButton)) ok->setFocus();
    return d;
}

}  // namespace vd::ui
