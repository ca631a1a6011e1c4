/*
 * Runs three windows for an address program: the program settings, the definitions of the
 * additional address fields, and the values of those fields for one address. Each opening function
 * first brings back a window already listed under its handle; otherwise it registers the
 * templates, which create the controls, and builds a dialog class that reaches those controls by
 * number alone. The two field windows load through the addr functions, keep what was loaded and
 * shown as a base, and hand that base back when saving, so that changes from another workstation
 * come up as questions. An InputSnapshot per dialog tells unsaved input from the state last shown.
 * INITZUSATZ and FILLZUSATZ put the same captions and values into a window supplied by the caller.
 */
#include "address/gui/zusatz.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cstdlib>

#include "address/address.h"
#include "address/zusatz.h"
#include "app/appobject.h"
#include "app/datadir.h"
#include "app/globals.h"
#include "base/settings.h"
#include "util/datefunc.h"
#include "ui/gui/formrows.h"
#include "ui/gui/desktop.h"
#include "ui/gui/trivmsg.h"
#include "ui/bubble.h"
#include "ui/gui/samerecord.h"
#include "ui/gui/appcontext.h"
#include "ui/gui/dialog.h"
#include "ui/gui/maskedit.h"
#include "ui/gui/pendinginput.h"
#include "ui/gui/services.h"

namespace vd::ui {
namespace {

// One value serves setCommandTimeout, the listing calls, RESETTIMEOUT and timeoutWaitsForInput, so
// the three windows run on the same limit wherever it is set or renewed.
constexpr int kTicks = 900;
constexpr const char* kSettings = "EINSTELL1";
constexpr const char* kSettingsHandle = "heinstell";
constexpr const char* kDefs = "ADR_ZUSATZ";
constexpr const char* kDefsHandle = "hadr_zusatz";
constexpr const char* kValues = "ADRZUSATZ_EDIT";
constexpr const char* kValuesHandle = "hadrzusatz";

QString qs(const std::string& s) { return QString::fromStdString(s); }
std::string ss(const QString& s) { return s.toStdString(); }

// Keys of the WAVES section in the INI file, not display texts: a changed spelling would no longer
// find the stored paths. The order counts too, since key i belongs to edit 1312 + 10 * i and to
// label i of the sound tab.
const char* const kWaveKeys[3] = {"Adressenselektion", "Adresse_gefunden", "Adresse_nicht_gefunden"};

// "Änderungen speichern?" for input the window has not written: true when the caller may go on.
bool settleWith(QWidget* w, InputSnapshot& shown, const std::function<bool()>& save) {
    if (!shown.differs(w)) return true;
    // Saving and dropping both retake the snapshot, so the same input is not asked about twice. A
    // failed save leaves it alone, and the input still counts as unsaved. Dropping does not reset
    // the controls; it only accepts their present contents as the new state to compare with.
    return settleChanges(
        w,
        [&] {
            if (!save()) return false;
            shown.retake(w);
            return true;
        },
        [&] { shown.retake(w); });
}
// The first letter of each word is the stored kind: Z, N or D. show() looks it up and readRows()
// writes it, and the combo box lists the words in this order, so index 1 stands for 'N'. Rewording
// an entry must keep its first letter.
const char* const kKinds[3] = {"Zeichen", "Numerisch", "Datum"};

// ---- settings ---------------------------------------------------------------------------------

class SettingsDialog : public Dialog {
protected:
    // Puts the stored settings into the controls first, connects the signals next and takes the
    // snapshot last. With the signals connected earlier, merely showing the stored choice would
    // already write it back.
    void OnINITDIALOG() override {
        setCommandTimeout(kSettingsHandle, kTicks);
        const std::string ini = G().INIDATEI;
        for (int i = 0; i < 3; ++i) {
            auto* e = controlAs<QLineEdit>(this, 1312 + 10 * i);
            e->setText(qs(GETPVPROFSTRING("WAVES", kWaveKeys[i], "", ini)));
            e->installEventFilter(this);
        }
        int help = GETPVPROFINT("Settings", "ToolbarHelp", 1, ini);
        // The number is added to 1201 to find a radio button, and only 1201 to 1206 exist. A
        // stored 7 would lead to 1208, so anything outside 0 to 5 falls back to 1.
        if (help < 0 || help > 5) help = 1;
        controlAs<QRadioButton>(this, 1201 + help)->setChecked(true);
        controlAs<QCheckBox>(this, 1117)->setChecked(GETPVPROFINT("Vardeno", "Sound", 1, ini) != 0);
        setDlgItemText(this, 1122, QStringLiteral("0"));
        showDataDir();
        for (int id = 1201; id <= 1206; ++id)
            connect(controlAs<QRadioButton>(this, id), &QRadioButton::toggled, this, [this, id](bool on) {
                // Changing the choice toggles two buttons, the old one off and the new one on;
                // only the latter is handled, so each change is written once. Button 1203, for
                // example, gives index 2.
                if (on) bubbleChosen(id - 1201);
            });
        connect(controlAs<QCheckBox>(this, 1117), &QCheckBox::toggled, this, [](bool on) {
            WRITEPVPROFSTRING("Vardeno", std::string_view("Sound"), on ? "1" : "0", G().INIDATEI);
        });
        _Set_nKontextID(365);
        Dialog::OnINITDIALOG();
        // Balloon help and sound are written at once; the sound files wait for "&OK".
        shown_.take(this, {1117, 1122, 1201, 1202, 1203, 1204, 1205, 1206});
        registerInputHolder(this, {[this] { return shown_.differs(this); },
                                   [this] { return settleWith(this, shown_, [this] { return writeSounds(); }); }});
    }

    std::optional<qintptr> OnCOMMAND(int id, int notify, qintptr lParam) override {
        switch (id) {
        case 1313:
        case 1323:
        case 1333:
            // Each "..." button has the number after its edit field: 1323 fills 1322.
            chooseSound(id - 1);
            return 1;
        case 1128:
            ADRZUDEF();
            return 1;
        case 1141:
            chooseDataDir();
            return 1;
        case 112:
            // The paths are read from the controls, so this has to come before the dialog is
            // destroyed.
            writeSounds();
            destroyDialog();
            return 1;
        case IDCANCEL:
        case IDABORT:
        case MSG_CLOSE_NOW:
            // This way out does not write the sound paths. Balloon help and the sound switch were
            // stored when they were clicked and stay as chosen.
            destroyDialog();
            return 1;
        default:
            return Dialog::OnCOMMAND(id, notify, lParam);
        }
    }

    // Plays the file named in a sound field on a double click; OnINITDIALOG installs the filter on
    // those three edits. A blank field plays nothing, and the event still goes on to the base
    // class instead of being swallowed here.
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::MouseButtonDblClick)
            if (auto* edit = qobject_cast<QLineEdit*>(o); edit && !edit->text().trimmed().isEmpty())
                DOAUDIO(edit->text().trimmed());
        return Dialog::eventFilter(o, e);
    }

private:
    // Stores the three sound paths, for "&OK" as well as for settleWith when the user chooses to
    // save. Field 1332, for example, goes to the key "Adresse_nicht_gefunden".
    bool writeSounds() {
        const std::string ini = G().INIDATEI;
        WRITEPVPROFSTRING("Optionen", std::string_view("Syscolor"), "0", ini);
        for (int i = 0; i < 3; ++i)
            WRITEPVPROFSTRING("WAVES", std::string_view(kWaveKeys[i]), ss(dlgItemText(this, 1312 + 10 * i)), ini);
        // The same numbers as in OnINITDIALOG have to be listed here. If one were missing, a
        // setting that was written at once would afterwards count as unsaved input.
        shown_.take(this, {1117, 1122, 1201, 1202, 1203, 1204, 1205, 1206});
        return true;
    }

    // Stores the choice and applies it to the running program. Index 0 is " keine" and switches
    // the balloons off; index 3 writes ToolbarHelp 3 and Bubbles "1". The on/off state is held in
    // the globals, the application object and the application context, and all of them must be set
    // together to agree.
    void bubbleChosen(int index) {
        const std::string ini = G().INIDATEI;
        WRITE_PVPROFINT("Settings", "ToolbarHelp", index, ini);
        const bool on = index != 0;
        G().LSHOWBUBBLES = on;
        if (VD_DDE* a = OAPP()) a->lShowBubbles = on;
        appContext().showBubbles = on;
        appContext().bubbleLook = GETBUBBLECODE(index);
        WRITEPVPROFSTRING("Vardeno", std::string_view("Bubbles"), on ? "1" : "0", ini);
    }

    void chooseSound(int editId) {
        if (choosing_) return;
        choosing_ = true;
        // The file dialog runs its own event loop, during which this window may be destroyed. The
        // QPointer then turns null, and no member, not even choosing_, may be touched any more.
        QPointer<SettingsDialog> self(this);
        const QString f = soundFileChooser()(this, rememberedFolder("SOUND"));
        if (!self) return;
        // Reset before the check for an empty result, so that a cancelled choice does not block
        // the next one.
        choosing_ = false;
        if (f.isEmpty()) return;
        rememberFolderOf("SOUND", f);
        setDlgItemText(this, editId, f);
    }

    // The data directory of this run, the one the next start takes when that was changed,
    // and what overrides the choice.
    void showDataDir() {
        const DataDirSetting next = configuredDataDir(G().INIDATEI);
        // This field shows the directory in use, not the one chosen for later; a stored choice
        // that differs from it is announced in the note below.
        setDlgItemText(this, 1140, qs(G().DEFPFAD));
        QStringList lines;
        if (next.source == DataDirSource::Environment)
            lines << QStringLiteral("Vorgegeben durch VARDENO_DIR; eine Wahl hier gilt erst, wenn VARDENO_DIR "
                                    "nicht mehr gesetzt ist.");
        else if (next.source == DataDirSource::Installation)
            lines << QStringLiteral("Vorgabe der Installation (%1).").arg(qs(next.origin));
        const std::string chosen = GETPVPROFSTRING(kDataDirSection, kDataDirKey, "", G().INIDATEI);
        if (!chosen.empty() && qs(chosen) != qs(G().DEFPFAD))
            lines << QStringLiteral("Ab dem nächsten Start: %1").arg(qs(chosen));
        if (std::string note = peerPathNote(G().DEFPFAD); !note.empty()) lines << qs(note);
        setDlgItemText(this, 1142, lines.join(QLatin1Char('\n')));
        // With nothing to report the label is hidden rather than left as an empty row.
        control(this, 1142)->setVisible(!lines.isEmpty());
    }

    // Lets the user pick a data directory and stores it for the next start. The choice passes
    // checkDataDir first, and a refused one leaves the stored setting as it was. What gets stored
    // is the directory returned by the check, not the text from the file dialog.
    void chooseDataDir() {
        if (choosing_) return;
        choosing_ = true;
        QPointer<SettingsDialog> self(this);
        const QString start = QDir(qs(G().DEFPFAD)).exists() ? qs(G().DEFPFAD) : QDir::homePath();
        // dataDirChooser() is empty unless someone has set it; Qt's own directory dialog is the
        // fallback.
        const QString f = dataDirChooser() ? dataDirChooser()(this, start)
                                           : QFileDialog::getExistingDirectory(
                                                 this, QStringLiteral("Datenverzeichnis wählen"), start);
        if (!self) return;
        choosing_ = false;
        if (f.isEmpty()) return;
        const DataDirCheck c = checkDataDir(ss(f), installFolder());
        if (!c.ok) {
            messageBox(QStringLiteral("Datenverzeichnis"), qs(c.message), MsgIcon::Warning);
            return;
        }
        if (!storeDataDir(c.dir, G().INIDATEI)) {
            messageBox(QStringLiteral("Datenverzeichnis"),
                       QStringLiteral("Die Wahl kann nicht in %1 gespeichert werden.").arg(qs(G().INIDATEI)),
                       MsgIcon::Warning);
            return;
        }
        // DEFPFAD has not changed, so the path field keeps its text; only the note about the next
        // start is brought up to date.
        showDataDir();
    }

    // Shared by both choosers: while a sound file is being picked, the directory dialog does not
    // open either, and the other way round.
    bool choosing_ = false;
    InputSnapshot shown_;
};

// ---- definitions ------------------------------------------------------------------------------

class DefinitionsDialog : public Dialog {
protected:
    // The rows are filled in before the snapshot is taken; otherwise the loaded definitions
    // themselves would look like typed input.
    void OnINITDIALOG() override {
        setCommandTimeout(kDefsHandle, kTicks);
        fill();
        _Set_nKontextID(378);
        Dialog::OnINITDIALOG();
        shown_.take(this);
        registerInputHolder(this, {[this] { return shown_.differs(this); }, [this] { return settle(); }});
    }

    std::optional<qintptr> OnCOMMAND(int id, int notify, qintptr lParam) override {
        switch (id) {
        case 112:
            save();
            return 1;
        case 113:
        case IDCANCEL:
        case IDABORT:
        case MSG_CLOSE_NOW:
            // Only the forced close asks timeoutWaitsForInput, and the window stays when that
            // answers true. Every way of closing then goes through settle(), which can also keep
            // the window open.
            if (id == MSG_CLOSE_NOW && timeoutWaitsForInput(this, shown_.differs(this), kDefsHandle, kTicks)) return 1;
            if (!settle()) return 1;
            destroyDialog();
            return 1;
        default:
            return Dialog::OnCOMMAND(id, notify, lParam);
        }
    }

private:
    // Row r owns the controls r * 100 + 1 to r * 100 + 4, so row 3 uses 301 to 304. A kind that
    // matches no entry of kKinds is shown as the first one, "Zeichen".
    void show(int row, const addr::FieldDefinition& f) {
        setDlgItemText(this, row * 100 + 1, qs(f.caption));
        auto* kind = controlAs<QComboBox>(this, row * 100 + 2);
        int idx = 0;
        for (int i = 0; i < 3; ++i)
            if (kKinds[i][0] == f.kind) idx = i;
        kind->setCurrentIndex(idx);
        setDlgItemText(this, row * 100 + 3, QString::number(f.length));
        setDlgItemText(this, row * 100 + 4, QString::number(f.decimals));
    }

    void fill() {
        try {
            const addr::Definitions d = addr::loadDefinitions();
            for (size_t i = 0; i < d.fields.size(); ++i) show(int(i) + 1, d.fields[i]);
            // The rows are read back from the controls because they can differ from the loaded
            // ones: captions come back trimmed, and an unknown kind comes back as 'Z'. Comparing
            // with the rows as shown keeps such differences from passing for changes by the user.
            base_ = {d.fields, readRows()};
        } catch (const std::exception& e) {
            MODELESSMSG(QString::fromUtf8(e.what()), 20);
        }
    }

    bool settle() { return settleWith(this, shown_, [this] { return save(); }); }

    // The rows as loaded and as shown: the base of the save's comparison.
    addr::DefinitionBase base_;

    // Collects the rows in the order of their numbers, row r at index r - 1. An empty length or
    // decimals field yields 0, as toInt() does for text that is not a number.
    std::vector<addr::FieldDefinition> readRows() const {
        std::vector<addr::FieldDefinition> rows;
        for (int r = 1; r <= addr::kZusatzFields; ++r) {
            addr::FieldDefinition f;
            f.caption = ss(dlgItemText(this, r * 100 + 1).trimmed());
            // A combo box without a selection reports -1, which must not be used as an index; the
            // first kind is taken instead.
            f.kind = kKinds[controlAs<QComboBox>(this, r * 100 + 2)->currentIndex() < 0
                                ? 0
                                : controlAs<QComboBox>(this, r * 100 + 2)->currentIndex()][0];
            f.length = dlgItemText(this, r * 100 + 3).trimmed().toInt();
            f.decimals = dlgItemText(this, r * 100 + 4).trimmed().toInt();
            rows.push_back(f);
        }
        return rows;
    }

    // True when every row was written.
    bool save() {
        const std::vector<addr::FieldDefinition> rows = readRows();
        try {
            // Changed here and at another workstation: the user decides, then again.
            addr::DefinitionMerge m = addr::saveDefinitions(rows, base_);
            db::Resolutions answers;
            // A repeated save can raise new questions, hence a loop. The typed rows stay the same
            // on each pass while the answers are handed along. If the user breaks off, base_ and
            // the snapshot keep their old state, and the input still counts as unsaved.
            while (!m.questions.empty()) {
                if (!answerConflicts(this, QStringLiteral("Die Felddefinition"), m.questions, answers)) return false;
                m = addr::saveDefinitions(rows, base_, &answers);
            }
            const addr::DefinitionSave& s = m.save;
            for (size_t i = 0; i < s.stored.size(); ++i) show(int(i) + 1, s.stored[i]);
            // Becomes the new base after show() has put the stored rows on screen. A skipped row
            // gets its former shown state back: for row 2, shown[1] is taken from base_.shown[1].
            // The next save thus still compares that row with what was shown before. The size test
            // covers a base without rows.
            std::vector<addr::FieldDefinition> shown = readRows();
            for (int r : s.skipped)
                if (size_t(r - 1) < base_.shown.size()) shown[size_t(r - 1)] = base_.shown[size_t(r - 1)];
            base_ = {m.loaded, shown};
            // Only a save without skipped rows renews the snapshot and returns true. With a locked
            // row the function ends in false, so settle() does not take the input as saved.
            if (s.skipped.empty()) {
                shown_.take(this);
                MODELESSMSG(QStringLiteral("Felddefinitionen wurden gespeichert."), 5, this, 113);
                return true;
            } else {
                QString list;
                for (int r : s.skipped) list += (list.isEmpty() ? QString() : QStringLiteral(", ")) + QString::number(r);
                MODELESSMSG(QStringLiteral("Felddefinitionen wurden gespeichert; gesperrt und nicht gespeichert: Feld ") +
                                list,
                            20, this, 113);
            }
        } catch (const std::exception& e) {
            MODELESSMSG(QString::fromUtf8(e.what()), 20);
        }
        return false;
    }

    InputSnapshot shown_;
};

// ---- values -----------------------------------------------------------------------------------

class ValuesDialog : public Dialog {
public:
    // Loads one address into the window; the controls must exist by then, so it runs after
    // BUILDDIALOG. The definitions are read anew each time and before the values, because
    // setField() takes captions and input masks from them. The snapshot comes last, so that the
    // loaded values do not count as input.
    void setAddress(uint32_t record) {
        record_ = record;
        try {
            defs_ = addr::loadDefinitions();
            auto& t = OAPP()->kundenst()->table();
            t.goTo(record);
            const std::string number = addr::numberText(record);
            // The heading is the address number followed by the confirmation title without its
            // first seven characters. A change to the beginning of that title therefore shows up
            // here.
            setDlgItemText(this, 1101, qs(number) + QStringLiteral(" ") + qs(addr::deleteConfirmTitle(record)).mid(7));
            showValues(number, addr::loadValues(number));
        } catch (const std::exception& e) {
            MODELESSMSG(QString::fromUtf8(e.what()), 20);
        }
        shown_.take(this);
    }
    uint32_t record() const { return record_; }
    bool holdsInput() const { return shown_.differs(this); }
    bool settle() { return settleWith(this, shown_, [this] { return save(); }); }

protected:
    void OnINITDIALOG() override {
        setCommandTimeout(kValuesHandle, kTicks);
        _Set_nKontextID(0);
        Dialog::OnINITDIALOG();
        // No snapshot is taken here, unlike in the definitions window: the fields are still empty,
        // and setAddress() takes it once they are filled.
        registerInputHolder(this, {[this] { return holdsInput(); }, [this] { return settle(); }});
    }

    std::optional<qintptr> OnCOMMAND(int id, int notify, qintptr lParam) override {
        switch (id) {
        case 112:
            save();
            return 1;
        case 113:
        case IDCANCEL:
        case IDABORT:
        case MSG_CLOSE_NOW:
            if (id == MSG_CLOSE_NOW && timeoutWaitsForInput(this, holdsInput(), kValuesHandle, kTicks)) return 1;
            if (!settle()) return 1;
            // If the window listed as "hadredit" is open, its button 113 gets the focus before
            // this dialog goes away. Both the window and the button may be absent.
            if (QWidget* ed = WindowRegistry::get("hadredit"))
                if (QWidget* b = control(ed, 113)) b->setFocus();
            destroyDialog();
            return 1;
        default:
            return Dialog::OnCOMMAND(id, notify, lParam);
        }
    }

    void OnACTIVATE(bool active) override {
        Dialog::OnACTIVATE(active);
        if (active) G().NHELPID = 0;
    }

private:
    // Sets caption, input mask and value of field n. Without a definition the caption is "Feld n",
    // and inputMaskFor(nullptr) decides the mask. The mask is set together with the value, so a
    // changed definition takes effect when the address is loaded again.
    void setField(int n, const QString& value) {
        const addr::FieldDefinition* def = defs_.exists ? defs_.field(n) : nullptr;
        const addr::InputMask m = addr::inputMaskFor(def);
        auto* e = controlAs<MaskedEdit>(this, 1200 + n);
        setDlgItemText(this, 1210 + n,
                       def ? qs(def->caption) : QStringLiteral("Feld %1").arg(n));
        switch (m.kind) {
        case addr::InputMask::Kind::Date:
            e->initDate(CTOD(ss(value)));
            break;
        case addr::InputMask::Kind::Number: {
            QString n2 = value;
            // Stored numbers use German notation. "1.234,50" first loses its point and then has
            // the comma replaced, which gives "1234.50". In the reverse order the decimal point
            // would be removed as well, leaving "123450".
            n2.remove(QLatin1Char('.'));
            n2.replace(QLatin1Char(','), QLatin1Char('.'));
            e->initNumber(std::atof(n2.toUtf8().constData()), qs(m.picture));
            break;
        }
        case addr::InputMask::Kind::Text:
            e->setUnmanaged(m.limit);
            e->setText(value);
            break;
        }
    }

    addr::ZusatzValues typedValues() const {
        addr::ZusatzValues v;
        for (int n = 1; n <= addr::kZusatzFields; ++n) v[size_t(n - 1)] = ss(dlgItemText(this, 1200 + n));
        return v;
    }

    // Shows the values and keeps them as the base of the next save.
    void showValues(const std::string& number, const addr::ZusatzValues& v) {
        for (int n = 1; n <= addr::kZusatzFields; ++n) setField(n, qs(v[size_t(n - 1)]));
        // Keeps two versions: v as stored, to notice changes by others, and the texts read back
        // from the fields, to notice changes by the user. The masks may display a value
        // differently from the way it is stored, so typed text is compared with the second.
        base_ = {number, v, typedValues()};
        // showValues() runs again for every address and from the reload callback below, but the
        // watch is registered only once. The callbacks read base_ when they are called and so
        // follow the address now shown.
        if (!watched_) {
            watched_ = true;
            watchRecord(
                this, {QStringLiteral("Die Zusatzdaten wurden an einem anderen Arbeitsplatz geändert."), {}},
                [this] {
                    return addr::loadValues(base_.number) != base_.stored ? db::StoredState::Changed
                                                                          : db::StoredState::AsLoaded;
                },
                [this] { return typedValues() != base_.shown; },
                [this] { showValues(base_.number, addr::loadValues(base_.number)); });
        }
    }

    // True when the values were written.
    bool save() {
        // Checked before anything is sent to the store; a date field that fails the check leaves
        // values, base and snapshot untouched.
        if (!checkDateFields(this)) return false;
        const addr::ZusatzValues v = typedValues();
        addr::ZusatzSave r = addr::saveValues(record_, v, defs_, &base_);
        // Values changed here and at another workstation: the user decides, then again.
        db::Resolutions answers;
        // Conflicts are asked about and the save is repeated with the answers until none is left.
        // The typed values in v stay the same throughout, and breaking off returns false with base
        // and snapshot unchanged.
        while (r.kind == addr::ZusatzSave::Kind::Conflict) {
            if (!answerConflicts(this, QStringLiteral("Die Zusatzdaten"), r.questions, answers)) return false;
            r = addr::saveValues(record_, v, defs_, &base_, &answers);
        }
        const bool ok = r.kind == addr::ZusatzSave::Kind::Saved || r.kind == addr::ZusatzSave::Kind::SavedEmpty;
        if (ok) {
            // When values from the other workstation were kept, the fields no longer match the
            // store and are shown anew. Otherwise they already hold v, and only the base moves on
            // to the stored values.
            if (r.othersKept) showValues(base_.number, r.stored);
            else base_ = {base_.number, r.stored, v};
            shown_.take(this);
        }
        MODELESSMSG(qs(r.message), ok ? 5 : 20, this, ok ? 113 : 112);
        return ok;
    }

    uint32_t record_ = 0;
    addr::Definitions defs_;
    addr::ZusatzBase base_;
    bool watched_ = false;
    InputSnapshot shown_;
};

}  // namespace

// Puts the defined captions on the labels of a window that uses the same numbering as the values
// dialog: the first field goes to 1211.
void INITZUSATZ(QWidget* window) {
    try {
        const addr::Definitions d = addr::loadDefinitions();
        for (size_t i = 0; i < d.fields.size(); ++i) setDlgItemText(window, 1211 + int(i), qs(d.fields[i].caption));
    } catch (const std::exception& e) {
        MODELESSMSG(QString::fromUtf8(e.what()), 20);
    }
}

// Shows the values as plain text in fields 1201 and up, without input masks. All values are loaded
// before the first field is written, so a failed load leaves the fields as they were and returns
// false.
bool FILLZUSATZ(const std::string& number, QWidget* window) {
    try {
        const addr::ZusatzValues v = addr::loadValues(number);
        for (int n = 1; n <= addr::kZusatzFields; ++n) setDlgItemText(window, 1200 + n, qs(v[size_t(n - 1)]));
        return true;
    } catch (const std::exception& e) {
        MODELESSMSG(QString::fromUtf8(e.what()), 20);
        return false;
    }
}

// Returns a reference to the stored function, so a caller can put another chooser in place of the
// file dialog; chooseSound() calls whatever is set at that moment.
std::function<QString(QWidget*, const QString&)>& soundFileChooser() {
    static std::function<QString(QWidget*, const QString&)> f = [](QWidget* owner, const QString& dir) {
        // Patterns in both cases of every letter: sound files are found whatever their case.
        return QFileDialog::getOpenFileName(
            owner, QStringLiteral("Sounddatei wählen"), dir,
            QStringLiteral("Sounddatei (*.WAV) (*.[wW][aA][vV]);;Alle Dateien (*.*) (*)"), nullptr,
            QFileDialog::HideNameFilterDetails);
    };
    return f;
}

std::function<QString(QWidget*, const QString&)>& dataDirChooser() {
    static std::function<QString(QWidget*, const QString&)> f;
    return f;
}

// Registers each template only if it is not there yet, so every opening function can call this.
// The control numbers given here are the ones the dialog classes read and write; both sides have
// to change together.
void registerZusatzTemplates() {
    if (!hasTemplate(kSettings)) {
        registerTemplate(kSettings, [](Dialog& d) {
            d.setWindowTitle(QStringLiteral("Einstellungen"));
            auto* lay = new QVBoxLayout(&d);
            auto* tabs = new QTabWidget(&d);
            // Allgemein
            auto* general = new QWidget;
            setCtrlId(general, 1100);
            auto* g = new QVBoxLayout(general);
            g->addWidget(makeControl<QCheckBox>(general, 1117, QStringLiteral("&Lautsprecher an")));
            auto* zrow = new QHBoxLayout;
            auto* z = makeControl<QPushButton>(general, 1128, QStringLiteral("Adress_Zusatz"));
            // Qt can make an auto-default button react to Enter; switching that off keeps Enter in
            // a field from opening another window.
            z->setAutoDefault(false);
            zrow->addWidget(new QLabel(QStringLiteral("Zusatzfelder der Adressen:"), general));
            zrow->addWidget(z);
            zrow->addStretch(1);
            g->addLayout(zrow);
            // The data directory: changed here, taken at the next start.
            auto* data = new QGroupBox(QStringLiteral("Datenverzeichnis"), general);
            auto* dl = new QGridLayout(data);
            auto* path = makeControl<QLineEdit>(data, 1140);
            path->setReadOnly(true);
            path->setMinimumWidth(300);
            dl->addWidget(path, 0, 0);
            auto* change = makeControl<QPushButton>(data, 1141, QStringLiteral("Ä&ndern..."));
            change->setAutoDefault(false);
            dl->addWidget(change, 0, 1);
            auto* info = makeControl<QLabel>(data, 1142);
            info->setWordWrap(true);
            dl->addWidget(info, 1, 0, 1, 2);
            dl->addWidget(new QLabel(QStringLiteral("Ein anderes Datenverzeichnis gilt ab dem nächsten Start."), data),
                          2, 0, 1, 2);
            g->addWidget(data);
            auto* hidden = makeControl<QLineEdit>(general, 1122);
            hidden->hide();
            g->addStretch(1);
            tabs->addTab(general, QStringLiteral("Allgemein"));
            // Sprechblasen-Kontexthilfe
            auto* bubbles = new QWidget;
            setCtrlId(bubbles, 1200);
            auto* b = new QVBoxLayout(bubbles);
            const char* looks[6] = {" keine", " Rechteck", " Rechteck mit Zeiger", " abgerundet",
                                    " abgerundet mit Zeiger", " animiert"};
            // Button 1201 + i must stay in step with bubbleChosen(), which turns the number back
            // into the index. Sharing one parent is what makes the buttons exclude each other.
            for (int i = 0; i < 6; ++i) b->addWidget(makeControl<QRadioButton>(bubbles, 1201 + i, QString::fromUtf8(looks[i])));
            b->addStretch(1);
            tabs->addTab(bubbles, QStringLiteral("Sprechblasen-Kontexthilfe"));
            // Sound
            auto* sound = new QWidget;
            setCtrlId(sound, 1300);
            auto* s = new QGridLayout(sound);
            const char* labels[3] = {"Adressenselektion:", "Adresse gefunden:", "Adresse nicht gefunden:"};
            for (int i = 0; i < 3; ++i) {
                s->addWidget(new QLabel(QString::fromUtf8(labels[i]), sound), i, 0);
                auto* e = makeControl<QLineEdit>(sound, 1312 + 10 * i);
                e->setMinimumWidth(280);
                e->setToolTip(QStringLiteral("Doppelklick spielt die Datei ab"));
                s->addWidget(e, i, 1);
                auto* dots = makeControl<QPushButton>(sound, 1313 + 10 * i, QStringLiteral("..."));
                dots->setAutoDefault(false);
                dots->setFixedWidth(32);
                s->addWidget(dots, i, 2);
            }
            s->setRowStretch(3, 1);
            tabs->addTab(sound, QStringLiteral("Sound"));
            lay->addWidget(tabs);
            auto* row = addButtonRow(lay);
            row->addWidget(makeButton(&d, 112, "&OK"));
            row->addWidget(makeButton(&d, IDCANCEL, "Abbrechen"));
        });
    }
    if (!hasTemplate(kDefs)) {
        registerTemplate(kDefs, [](Dialog& d) {
            d.setWindowTitle(QStringLiteral("Adress-Zusatzfelder, Felddefinitionen"));
            auto* lay = new QVBoxLayout(&d);
            auto* grid = new QGridLayout;
            grid->addWidget(new QLabel(QStringLiteral("Feldname"), &d), 0, 1);
            grid->addWidget(new QLabel(QStringLiteral("Typ"), &d), 0, 2);
            grid->addWidget(new QLabel(QStringLiteral("Länge"), &d), 0, 3);
            grid->addWidget(new QLabel(QStringLiteral("Dez."), &d), 0, 4);
            for (int r = 1; r <= addr::kZusatzFields; ++r) {
                grid->addWidget(new QLabel(QStringLiteral("%1.").arg(r), &d), r, 0);
                auto* cap = makeControl<QLineEdit>(&d, r * 100 + 1);
                cap->setMaxLength(addr::kZusatzCaptionLen);
                grid->addWidget(cap, r, 1);
                auto* kind = makeControl<QComboBox>(&d, r * 100 + 2);
                for (const char* k : kKinds) kind->addItem(QString::fromUtf8(k));
                grid->addWidget(kind, r, 2);
                for (int c = 3; c <= 4; ++c) {
                    auto* e = makeControl<QLineEdit>(&d, r * 100 + c);
                    e->setMaxLength(2);
                    // Together with the maximum length of 2 this admits 0 to 99. The validator
                    // belongs to the edit field and is deleted with it.
                    e->setValidator(new QIntValidator(0, 99, e));
                    e->setFixedWidth(40);
                    grid->addWidget(e, r, c);
                }
            }
            lay->addLayout(grid);
            auto* row = addButtonRow(lay);
            row->addWidget(makeButton(&d, 112, "&Speichern"));
            row->addWidget(makeButton(&d, 113, "&Beenden"));
        });
    }
    if (!hasTemplate(kValues)) {
        registerTemplate(kValues, [](Dialog& d) {
            d.setWindowTitle(QStringLiteral("Zusatzfelder"));
            auto* lay = new QVBoxLayout(&d);
            lay->addWidget(makeControl<QLabel>(&d, 1101));
            auto* grid = new QGridLayout;
            for (int n = 1; n <= addr::kZusatzFields; ++n) {
                // Labels start at 1211 and fields at 1201, which leaves room for ten fields; an
                // eleventh field would get 1211, the number of the first label.
                grid->addWidget(makeControl<QLabel>(&d, 1210 + n), n, 0);
                auto* e = makeControl<MaskedEdit>(&d, 1200 + n);
                e->setMinimumWidth(e->fontMetrics().averageCharWidth() * 38);
                grid->addWidget(e, n, 1);
            }
            lay->addLayout(grid);
            auto* row = addButtonRow(lay);
            row->addWidget(makeButton(&d, 112, "&Speichern"));
            row->addWidget(makeButton(&d, 113, "&Beenden"));
        });
    }
}

QWidget* EINSTELLUNGEN() {
    if (QWidget* open = raiseListed(kSettingsHandle)) return open;
    registerZusatzTemplates();
    auto* d = new SettingsDialog;
    if (!openListed(d, kSettings, "Einstell", kSettingsHandle, kTicks)) return nullptr;
    return d;
}

QWidget* ADRZUDEF() {
    if (QWidget* open = raiseListed(kDefsHandle)) return open;
    try {
        // Has to succeed before the window is built, since the dialog loads the definitions while
        // it initialises. On failure the user gets the message and the caller null.
        addr::ensureDefinitions();
    } catch (const std::exception& e) {
        MODELESSMSG(QString::fromUtf8(e.what()), 20);
        return nullptr;
    }
    registerZusatzTemplates();
    auto* d = new DefinitionsDialog;
    if (!openListed(d, kDefs, "ADR_ZUSATZ", kDefsHandle, kTicks)) return nullptr;
    return d;
}

QWidget* ADRZUSATZ(uint32_t record) {
    // Record 0 stands for an address that does not exist yet, so there is nothing the values could
    // be attached to.
    if (record == 0) {
        MODELESSMSG(QStringLiteral("Adresse muß zuerst vorhanden sein!"));
        return nullptr;
    }
    if (auto* open = dynamic_cast<ValuesDialog*>(WindowRegistry::get(kValuesHandle))) {
        RESETTIMEOUT(kValuesHandle, kTicks);
        // The values typed for the address shown are saved or dropped first.
        if (open->record() != record && !open->settle()) {
            // The old address stays on display when its input was not settled. The caller still
            // receives the window, which then shows another record than the one asked for.
            GETITBACK(open);
            return open;
        }
        open->setAddress(record);
        GETITBACK(open);
        return open;
    }
    registerZusatzTemplates();
    auto* d = new ValuesDialog;
    // Built step by step instead of through openListed(), because setAddress() needs the finished
    // controls and has to fill them before the window is listed and shown.
    d->_Set_cDlgName(kValues);
    d->setIniEntry("ADRZUSATZ_EDIT");
    if (!BUILDDIALOG(d, kValues)) return nullptr;
    d->setAddress(record);
    LISTDIALOG(d, kValuesHandle, kTicks);
    d->Show();
    return d;
}

}  // namespace vd::ui
