/*
 * Settles which data folder this start uses and, when none can be used, asks the user for one.
 * startDataDirectory checks the configured folder first and opens the dialog only if that fails.
 * In the dialog, accept validates the chosen path, has createNew build the stock when a new one is
 * wanted, checks the result as an existing stock and stores it in the user's INI file. Building
 * runs on the GUI thread and pumps events from its progress callbacks, so busy_ keeps accept from
 * running a second time meanwhile.
 */
#include "app/gui/firststart.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "address/demo.h"
#include "app/datadir.h"
#include "base/settings.h"
#include "ui/gui/dialog.h"
#include "ui/gui/windows.h"

namespace vd::ui {

namespace {

// Both helpers convert as UTF-8, so umlauts in paths and messages survive the way there and back.
QString qs(const std::string& s) { return QString::fromStdString(s); }
std::string ss(const QString& s) { return s.toStdString(); }

const QString kTitle = QStringLiteral("Datenverzeichnis einrichten");

// An empty result means there is no INI folder. The name is appended without a separator, so this
// relies on the folder ending in one.
std::string userIniPath() {
    const std::string dir = GETINIPFAD(std::string_view("Vardeno"));
    return dir.empty() ? std::string() : dir + "vd.ini";
}

// With autoDefault off, Enter keeps triggering the dialog's default button even while the focus is
// on a browse button.
QPushButton* browseButton(QWidget* parent, int id) {
    auto* b = makeControl<QPushButton>(parent, id, QStringLiteral("..."));
    b->setAutoDefault(false);
    b->setFixedWidth(32);
    b->setToolTip(QStringLiteral("Ordner wählen"));
    return b;
}

}  // namespace

// Returns a reference so that callers can assign a replacement. While it is empty, chooseFolder
// falls back to the Qt folder dialog.
FolderChooser& dataFolderChooser() {
    static FolderChooser f;
    return f;
}

namespace {
QString chooseFolder(QWidget* parent, const QString& start) {
    if (dataFolderChooser()) return dataFolderChooser()(parent, start);
    return QFileDialog::getExistingDirectory(parent, QStringLiteral("Datenverzeichnis wählen"), start);
}
}  // namespace

// The INI path is worked out once here, and accept later writes to it and names it in its warning.
// A non-empty preset selects the existing-stock option, an empty one the new-stock option.
FirstStartDialog::FirstStartDialog(const QString& reason, const QString& preset, QWidget* parent)
    : QDialog(parent), userIni_(qs(userIniPath())) {
    setWindowTitle(QStringLiteral("Adressverwaltung – ") + kTitle);
    auto* lay = new QVBoxLayout(this);
    auto* intro = new QLabel(QStringLiteral(
        "Die Adressverwaltung braucht ein Datenverzeichnis für ihre Tabellen. Legen Sie einen neuen "
        "Datenbestand an oder wählen Sie einen vorhandenen, etwa den gemeinsamen Ordner des Büros."), this);
    intro->setWordWrap(true);
    lay->addWidget(intro);
    auto* why = makeControl<QLabel>(this, kFsReason, reason);
    why->setWordWrap(true);
    why->setStyleSheet(QStringLiteral("color: #a00000"));
    why->setVisible(!reason.isEmpty());
    lay->addWidget(why);

    auto* grid = new QGridLayout;
    auto* group = new QButtonGroup(this);
    auto* rNew = makeControl<QRadioButton>(this, kFsNew, QStringLiteral("&Neuen Datenbestand anlegen in:"));
    auto* rOld = makeControl<QRadioButton>(this, kFsExisting,
                                           QStringLiteral("&Vorhandenen Datenbestand verwenden:"));
    group->addButton(rNew);
    group->addButton(rOld);
    grid->addWidget(rNew, 0, 0, 1, 2);
    auto* newPath = makeControl<QLineEdit>(this, kFsNewPath, qs(defaultNewDataDir()));
    newPath->setMinimumWidth(420);
    grid->addWidget(newPath, 1, 0);
    grid->addWidget(browseButton(this, kFsNewBrowse), 1, 1);
    grid->addWidget(makeControl<QCheckBox>(this, kFsDemo,
                                           QStringLiteral("mit %1 Beispiel&adressen zum Ausprobieren")
                                               .arg(kFirstStartDemoCount)),
                    2, 0, 1, 2);
    // Row 3 holds no widget; its 10 pixels separate the new-stock rows from the existing-stock
    // rows.
    grid->setRowMinimumHeight(3, 10);
    grid->addWidget(rOld, 4, 0, 1, 2);
    auto* oldPath = makeControl<QLineEdit>(this, kFsExistingPath, preset);
    oldPath->setPlaceholderText(QStringLiteral("Ordner mit KUNDENST.DBF, KONTAKT.DBF, INDEXSYS.DBF …"));
    grid->addWidget(oldPath, 5, 0);
    grid->addWidget(browseButton(this, kFsExistingBrowse), 5, 1);
    lay->addLayout(grid);
    auto* note = makeControl<QLabel>(this, kFsNote);
    note->setWordWrap(true);
    lay->addWidget(note);

    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* ok = makeControl<QPushButton>(this, IDOK, QStringLiteral("&Weiter"));
    ok->setDefault(true);
    auto* cancel = makeControl<QPushButton>(this, IDCANCEL, QStringLiteral("&Beenden"));
    cancel->setAutoDefault(false);
    row->addWidget(ok);
    row->addWidget(cancel);
    lay->addLayout(row);
    connect(ok, &QPushButton::clicked, this, &FirstStartDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &FirstStartDialog::reject);

    (preset.isEmpty() ? rNew : rOld)->setChecked(true);
    // The suggested new folder often does not exist yet, so browsing then starts in the home
    // directory. A cancelled chooser returns an empty string and leaves path and option alone. The
    // radio button must be set here because setText does not emit textEdited.
    auto pick = [this](QLineEdit* edit, QRadioButton* radio) {
        QString start = edit->text().trimmed();
        if (start.isEmpty() || !QDir(start).exists()) start = QDir::homePath();
        const QString f = chooseFolder(this, start);
        if (f.isEmpty()) return;
        edit->setText(QDir::cleanPath(f));
        radio->setChecked(true);
    };
    // Captured by copy, since pick and the widget pointers are locals that are gone once the
    // constructor returns.
    connect(controlAs<QPushButton>(this, kFsNewBrowse), &QPushButton::clicked, this,
            [=] { pick(newPath, rNew); });
    connect(controlAs<QPushButton>(this, kFsExistingBrowse), &QPushButton::clicked, this,
            [=] { pick(oldPath, rOld); });
    // textEdited fires for typing only, so a path set by code does not switch the option by
    // itself.
    connect(newPath, &QLineEdit::textEdited, rNew, [rNew] { rNew->setChecked(true); });
    connect(oldPath, &QLineEdit::textEdited, rOld, [rOld] { rOld->setChecked(true); });
    connect(newPath, &QLineEdit::textChanged, this, &FirstStartDialog::updateNote);
    connect(oldPath, &QLineEdit::textChanged, this, &FirstStartDialog::updateNote);
    // One connection is enough: the two options exclude each other, so switching either way
    // toggles rNew.
    connect(rNew, &QRadioButton::toggled, this, &FirstStartDialog::updateNote);
    // The first option was checked before the signals were connected, so the note needs this
    // initial call.
    updateNote();
}

// Only the path of the selected option counts. The label is hidden when there is no note, so it
// takes no space in the layout.
void FirstStartDialog::updateNote() {
    const bool isNew = controlAs<QRadioButton>(this, kFsNew)->isChecked();
    const QString path = dlgItemText(this, isNew ? kFsNewPath : kFsExistingPath).trimmed();
    const QString note = path.isEmpty() ? QString() : qs(peerPathNote(ss(path)));
    setDlgItemText(this, kFsNote, note);
    control(this, kFsNote)->setVisible(!note.isEmpty());
}

// Each early return leaves the dialog open with the input intact, so the user can correct it; only
// the last line closes it.
void FirstStartDialog::accept() {
    if (busy_) return;
    const bool isNew = controlAs<QRadioButton>(this, kFsNew)->isChecked();
    const QString path = dlgItemText(this, isNew ? kFsNewPath : kFsExistingPath).trimmed();
    if (path.isEmpty()) {
        messageBox(kTitle, QStringLiteral("Bitte geben Sie einen Ordner an."), MsgIcon::Warning);
        return;
    }
    // Passed to both checks so that a folder inside the program's own one is refused.
    const std::string prog = installFolder();
    if (isNew) {
        const DataDirCheck where = checkNewDataDir(ss(path), prog);
        if (!where.ok) {
            messageBox(kTitle, qs(where.message), MsgIcon::Warning);
            if (where.state == DataDirState::Valid) {
                // Already a stock there: offered as the existing one.
                setDlgItemText(this, kFsExistingPath, qs(where.dir));
                controlAs<QRadioButton>(this, kFsExisting)->setChecked(true);
            }
            return;
        }
        if (!createNew(qs(where.dir))) return;
    }
    // Runs for a newly made stock too, so both options end in the same check and chosen_ takes its
    // normalised folder.
    const DataDirCheck c = checkDataDir(ss(path), prog);
    if (!c.ok) {
        messageBox(kTitle, qs(c.message), MsgIcon::Warning);
        return;
    }
    chosen_ = qs(c.dir);
    // A failed save only warns: chosen_ is already set, so this start still uses the folder.
    if (!storeDataDir(c.dir, ss(userIni_)))
        messageBox(kTitle,
                   QStringLiteral("Die Wahl kann nicht in %1 gespeichert werden; sie gilt nur für diesen Start.")
                       .arg(userIni_),
                   MsgIcon::Warning);
    QDialog::accept();
}

// True means a stock is there to be used, possibly with fewer demo addresses than planned if the
// user cancelled during that step. False means a message was shown and accept must stop.
bool FirstStartDialog::createNew(const QString& path) {
    busy_ = true;
    const bool demo = controlAs<QCheckBox>(this, kFsDemo)->isChecked();
    // A maximum of 0 gives a busy indicator without a percentage; with demo addresses the bar
    // counts up to 300.
    QProgressDialog progress(QStringLiteral("Datenbestand wird angelegt …"), QStringLiteral("Abbrechen"), 0,
                             demo ? kFirstStartDemoCount : 0, this);
    progress.setWindowTitle(kTitle);
    progress.setWindowModality(Qt::WindowModal);
    // Without this, Qt would hold the window back for its default delay.
    progress.setMinimumDuration(0);
    progress.setValue(0);
    QCoreApplication::processEvents();
    QString error;
    bool cancelled = false;
    try {
        // Processing events lets a click on the cancel button arrive; returning false then makes
        // createDataStock remove its files and return false.
        cancelled = !createDataStock(ss(path), [&](const db::BuildStep& step) {
            progress.setLabelText(QStringLiteral("Index %1 der Tabelle %2 …").arg(qs(step.tag), qs(step.table)));
            QCoreApplication::processEvents();
            return !progress.wasCanceled();
        });
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    if (error.isEmpty() && !cancelled && demo) {
        progress.setLabelText(QStringLiteral("Beispieladressen werden angelegt …"));
        const addr::DemoResult r = addr::addDemoAddresses(ss(path), kFirstStartDemoCount, [&](long done) {
            // Redraws at 10, 20, 30 and so on, not at 11 to 19, to keep the overhead small.
            if (done % 10 == 0) {
                progress.setValue(int(done));
                QCoreApplication::processEvents();
            }
            // Stopping here does not set cancelled, so the stock built before is kept and counts
            // as a success.
            return !progress.wasCanceled();
        });
        // Addresses saved so far stay: the stock is a valid one with fewer of them.
        if (!r.error.empty())
            error = QStringLiteral("Nach %1 Beispieladressen: %2").arg(r.saved).arg(qs(r.error));
    }
    // Closes the progress window before one of the result boxes opens.
    progress.reset();
    busy_ = false;
    if (cancelled) {
        messageBox(kTitle, QStringLiteral("Abgebrochen: es wurde kein Datenbestand angelegt."), MsgIcon::Information);
        return false;
    }
    if (!error.isEmpty()) {
        messageBox(kTitle, QStringLiteral("Der Datenbestand konnte nicht angelegt werden:\n") + error,
                   MsgIcon::Critical);
        return false;
    }
    return true;
}

// An empty result means the program has no folder to work with.
QString startDataDirectory() {
    const std::string ini = userIniPath();
    const DataDirSetting s = configuredDataDir(ini);
    QString reason, preset;
    if (s.source != DataDirSource::None) {
        const DataDirCheck c = checkDataDir(s.dir, installFolder());
        if (c.ok) return qs(c.dir);
        // The dialog would not help here: the variable outranks the INI file, so a choice stored
        // there would be passed over again at the next start.
        if (s.source == DataDirSource::Environment) {
            messageBox(QStringLiteral("Adressverwaltung"),
                       QStringLiteral("Das Datenverzeichnis aus VARDENO_DIR ist nicht nutzbar:\n") + qs(c.message),
                       MsgIcon::Critical);
            return {};
        }
        // Reached for a folder from the user's or the installation's INI file. The dialog then
        // opens with the reason shown and that folder filled in as the existing stock.
        reason = QStringLiteral("Das eingestellte Datenverzeichnis ist nicht nutzbar: ") + qs(c.message);
        preset = qs(c.dir);
    }
    FirstStartDialog d(reason, preset);
    if (d.exec() != QDialog::Accepted) return {};
    return d.chosen();
}

}  // namespace vd::ui
