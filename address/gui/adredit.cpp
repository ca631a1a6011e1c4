/*
 * Builds and runs the address edit window on top of one shared AddressEditState, which outlives
 * the window. openEditWindow asks the state for a template number and builds that form;
 * OnINITDIALOG then fills it, and OnCOMMAND drives saving, paging, searching and closing. A step
 * changes the state first, then either refills the form through applyForm or replaces the whole
 * window when another template is needed; the replaced window gets MSG_1096 to hand over its texts
 * and close. Paging, searching and closing go through settleInput first, which relies on both the
 * changed flag and a snapshot of the form as last shown.
 */
#include "address/gui/adredit.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTime>
#include <QVBoxLayout>

#include <exception>
#include <set>
#include <vector>

#include "address/address.h"
#include "address/branche.h"
#include "address/gui/adrdoppelt.h"
#include "address/gui/confirm.h"
#include "address/gui/partner.h"
#include "app/globals.h"
#include "ui/gui/formrows.h"
#include "ui/gui/services.h"
#include "app/notiztable.h"
#include "base/texts.h"
#include "data/catalog.h"
#include "ui/gui/trivmsg.h"
#include "ui/gui/appcontext.h"
#include "ui/gui/dialog.h"
#include "ui/gui/maskedit.h"
#include "ui/gui/samerecord.h"
#include "ui/gui/pendinginput.h"

namespace vd::ui {

namespace {

constexpr const char* kName = "hadredit";
// The same value goes to LISTDIALOG, RESETTIMEOUT and timeoutWaitsForInput, so a restarted
// time-out is as long as the first one.
constexpr int kTicks = 900;
constexpr int kHelpId = 239;
constexpr int kEmailWidth = 120;

// Edit controls whose change sets the changed flag.
const std::set<int> kChangeIds = {103, 108, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 127, 128};
// Buttons that need a shown address.
const int kAddressButtons[] = {107, 140, 114, 190};

QString qs(const std::string& s) { return QString::fromStdString(s); }
std::string ss(const QString& s) { return s.toStdString(); }

// Seconds since midnight with milliseconds as the fraction: 01:00:30.5 gives 3630.5. The value
// starts again at 0 at midnight, so two readings can't simply be subtracted across it.
double secondsToday() { return QTime::currentTime().msecsSinceStartOfDay() / 1000.0; }

void showError(const std::exception& e) {
    MODELESSMSG(QString::fromUtf8(e.what()), 20);
}

void resetTimeout() { RESETTIMEOUT(kName, kTicks); }

void notifyPartner(int command) {
    // Does nothing while no partner window is open. The callers send 1088 when the current address
    // has changed and 1089 when a deleted address had contacts.
    if (QWidget* p = WindowRegistry::get("hpartner")) sendMessage(p, WM_COMMAND, command);
}

void closeDuplicateWarning() {
    if (QWidget* w = WindowRegistry::get("hdoppelt")) OUTDIALOG(w);
}

// The open address note window of a record (HNOTIZ rows of kind -5).
uintptr_t noteWindowOf(uint32_t record) {
    // Rows count from 1. The table holds a window only as a number, so it is compared with the
    // widgets that exist now; a row left behind by a closed window is passed over. runDelete
    // relies on this, as it casts the result back to a pointer and uses it. 0 means no open note.
    for (int row = 1; row <= NotizTable::kRows; ++row) {
        const NotizRow& r = HNOTIZ().row(row);
        if (!r.window || r.n5 != -5 || r.number != static_cast<long long>(record)) continue;
        for (QWidget* w : QApplication::allWidgets())
            if (reinterpret_cast<uintptr_t>(w) == r.window) return r.window;
    }
    return 0;
}

QWidget* openEditWindow(bool reset, bool carryTexts);
void runDelete(uint32_t record);

// ---- the window ------------------------------------------------------------------------------

class AdrEditDialog : public Dialog {
public:
    // With mouse tracking on, moves without a pressed button arrive too, and event() restarts the
    // time-out on them.
    explicit AdrEditDialog(int templateNo) : templateNo_(templateNo) { setMouseTracking(true); }

    int templateNo() const { return templateNo_; }

    void applyForm(const addr::FormData& f) {
        // Limits are set before texts, and the snapshot is taken at the end. Controls that can't
        // be found are skipped. The changed flag is not touched here; that is left to the callers.
        if (f.closeDuplicate) closeDuplicateWarning();
        setWindowTitle(qs(f.title));
        // A limit of 0 or less means no limit and becomes 32767, the default of QLineEdit. Setting
        // limits first matters: a long text put in under the previous record's shorter limit would
        // be cut. The e-mail field is left out because it is set up through initText.
        for (const auto& [id, limit] : f.limits)
            if (auto* e = controlAs<QLineEdit>(this, id); e && id != 128) e->setMaxLength(limit > 0 ? limit : 32767);
        for (const auto& [id, text] : f.texts) {
            if (id == 128) {
                // The masked field is given its full width: an address of 20 characters is
                // followed by 100 blanks. A text longer than kEmailWidth is not cut by
                // leftJustified.
                if (auto* m = controlAs<MaskedEdit>(this, 128))
                    m->initText(qs(text).leftJustified(kEmailWidth, QLatin1Char(' ')), QStringLiteral("email"));
            } else {
                setDlgItemText(this, id, qs(text));
            }
        }
        if (auto* c = controlAs<QComboBox>(this, 102)) c->setCurrentIndex(f.categoryIndex);
        if (auto* c = controlAs<QComboBox>(this, 101)) {
            // The country combo is editable, so a name that is not in its list is still shown, as
            // free text.
            int i = c->findText(qs(f.countryName));
            if (i >= 0) c->setCurrentIndex(i);
            else c->setEditText(qs(f.countryName));
        }
        for (const auto& [id, on] : f.enabled)
            if (QWidget* w = control(this, id)) w->setEnabled(on);
        // Must come after the last control is set; otherwise holdsInput would take the program's
        // own fill for something the user entered.
        markShown();
    }

    // What the form shows now is what the table holds (filled, saved, or dropped by the user).
    void markShown() { shown_.take(this, {125}); }
    // Input not written yet: typed, chosen in a combo, put in by the postcode autofill.
    bool holdsInput() const { return adrEditState().changed || shown_.differs(this); }

    addr::AddressInput readInput() const {
        // Reads the controls by id whether they are visible or not. Templates 2, 4 and 6 hide the
        // second postcode, for example, but 124 exists there too and its text still goes into
        // plz2.
        addr::AddressInput in;
        auto t = [this](int id) { return ss(dlgItemText(this, id)); };
        in.country = t(101);
        in.anrede = t(103);
        in.name = t(115);
        in.sortKey = t(116);
        in.name2 = t(117);
        in.street = t(119);
        in.poBox = t(118);
        in.plz = t(123);
        in.plz2 = t(124);
        in.town = t(108);
        in.phone = t(120);
        in.fax = addr::faxToStore(t(121));  // the prefilled prefix alone is no fax number
        in.mobile = t(127);
        in.email = t(128);
        in.category = t(102);
        in.remark = t(122);
        return in;
    }

    void refreshNoteIndicator() {
        auto& s = adrEditState();
        bool note = false;
        try {
            // Without a record number there is nothing to look up, so a new address shows no note.
            // A failed lookup is reported and then treated as no note.
            note = s.current > 0 && addr::addressHasNote(s.current);
        } catch (const std::exception& e) {
            showError(e);
        }
        setDlgItemText(this, 126, note ? QStringLiteral("Notiz vorhanden") : QString());
        setDlgItemText(this, 107, note ? QStringLiteral("Noti&z !") : QStringLiteral("Noti&z"));
    }

    // DOADRSPEICHERN. True when the address was written.
    bool save(uint32_t resumeAfter) {
        auto& s = adrEditState();
        // Remembered before the core runs, so that each way out without a write can put the flag
        // back to what it was.
        const bool typed = s.changed;
        const addr::AddressInput in = readInput();
        // The save may change KUN2, for instance by giving a new address its number. Comparing
        // afterwards tells the partner window only when there is something new to show.
        const std::string before = G().KUN2;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // Override cursors are stacked, so each one set needs one restore. If this call throws,
        // the restore below is skipped, and the catch blocks of OnCOMMAND and OnMessage take the
        // cursor off.
        addr::SaveResult r = s.save(in, resumeAfter);
        QApplication::restoreOverrideCursor();
        // Fields changed here and at another workstation: the user decides each, then the
        // save is repeated (and asks again if that workstation changed them once more).
        addr::Resolutions answers;
        while (r.kind == addr::SaveResult::Kind::Conflict) {
            // The form is not read again between rounds: the same input is saved with the answers
            // collected here. Breaking off the questions writes nothing and leaves the form to the
            // user.
            if (!answerConflicts(this, QStringLiteral("Die Adresse"), r.questions, answers)) {
                s.changed = typed;
                return false;
            }
            QApplication::setOverrideCursor(Qt::WaitCursor);
            r = s.save(in, resumeAfter, &answers);
            QApplication::restoreOverrideCursor();
        }
        // Input that was not written is still unsaved (a duplicate warning, a refusal).
        s.changed = r.kind != addr::SaveResult::Kind::Saved && typed;
        switch (r.kind) {
        case addr::SaveResult::Kind::Saved:
            // The form shows the record as stored now, with the other workstation's changes.
            if (r.othersKept) applyForm(s.fill(false));
            // Needed without a refill as well: from here on the texts on the form count as the
            // stored ones, and holdsInput becomes false.
            markShown();
            setWindowTitle(qs(r.title));
            // After the first save of a new address there is a record to work on, so the buttons
            // that need one are turned on.
            for (int id : kAddressButtons)
                if (QWidget* w = control(this, id)) w->setEnabled(true);
            if (QWidget* w = control(this, 136)) w->setEnabled(false);
            REFRESHADRLISTE(r.record, r.isNew);
            if (G().KUN2 != before) notifyPartner(1088);
            MODELESSMSG(qs(r.message.text), r.message.ticks, this, r.message.focusId);
            focusControl(r.message.focusId);
            return true;
        case addr::SaveResult::Kind::Duplicate:
            // The save pauses here and reports false. If the user declares candidate 57 no
            // duplicate, the warning posts MSG_1088 with 57 and save(57) continues from that
            // record.
            DOPPGEF(r.flags.phone, r.flags.fax, r.flags.street, r.flags.poBox, r.flags.name, r.record);
            return false;
        // The loop above ends only with another kind or leaves the method, so Conflict is listed
        // just to complete the switch.
        case addr::SaveResult::Kind::Conflict:
        case addr::SaveResult::Kind::Refused:
        case addr::SaveResult::Kind::LockFailed:
            // A record lock held elsewhere leaves the window as it is, without a message.
            if (!r.message.text.empty()) {
                MODELESSMSG(qs(r.message.text), r.message.ticks, this, r.message.focusId);
                focusControl(r.message.focusId);
            }
            return false;
        }
        return false;
    }

    // Typed input that would be dropped: "Änderungen speichern?". True when the caller may go
    // on (saved, or "Nein"); false keeps the window as it is.
    bool settleInput() {
        auto& s = adrEditState();
        if (!holdsInput()) return true;
        // On "Nein" both marks must go: holdsInput looks at the flag and at the snapshot, and with
        // either one left the same question would come up again. The dropped text itself stays on
        // the form until the caller refills it.
        return settleChanges(this, [this] { return save(0); }, [&] {
            s.changed = false;
            markShown();
        });
    }

    void focusControl(int id) {
        // An id of 0 or less, as well as one without a control, leaves the focus where it is.
        if (QWidget* w = id > 0 ? control(this, id) : nullptr) w->setFocus(Qt::OtherFocusReason);
    }

    // "&<<" / "&>>" and the incremental search end here.
    void afterMove(const addr::AddressEditState::Move& m) {
        if (!m.moved) return;
        notifyPartner(1088);
        if (m.rebuild) {
            // The new address brings its own texts, so nothing is carried over. This window has
            // been told to close by then, hence the return without touching the form.
            openEditWindow(false, false);
            return;
        }
        applyForm(adrEditState().fill(true));
    }

    // Replaced by a rebuilt window: no position kept, the registry entry belongs to the new one.
    bool replaced = false;
    // "&Neu" tried to save the typed input and that did not succeed.
    bool newSaveFailed_ = false;

protected:
    // The order counts: the e-mail mask and the combo lists must be ready before applyForm selects
    // entries and sets texts, and the changed flag is cleared after that fill.
    void OnINITDIALOG() override {
        Dialog::OnINITDIALOG();
        setActiveHelpId(kHelpId);
        auto& s = adrEditState();
        if (auto* m = controlAs<MaskedEdit>(this, 128))
            m->initText(QString(kEmailWidth, QLatin1Char(' ')), QStringLiteral("email"));
        // A new window starts with the country already applied. With the flag left on, the first
        // field to get the focus would run the country change again.
        s.comboLeft = false;
        if (auto* c = controlAs<QComboBox>(this, 102)) {
            // The category list is built on first need and then shared. Its order has to be kept
            // in the combo, since applyForm selects by index.
            if (G().BRANCH_A.empty()) buildBranchA();
            for (const auto& caption : G().BRANCH_A) c->addItem(qs(caption));
        }
        if (auto* c = controlAs<QComboBox>(this, 101))
            for (const auto& name : s.countries) c->addItem(qs(name));
        setDlgItemText(this, 301, qs(G().TELEX_TEXT));
        setDlgItemText(this, 302, qs(G().BTX_TEXT));
        applyForm(s.fill(true));
        registerInputHolder(this, {[this] { return holdsInput(); }, [this] { return settleInput(); }});
        // "0" stands for no address and becomes an empty number, which keeps OnACTIVATE from
        // writing anything back to KUN2.
        s.number = G().KUN2 == "0" ? std::string() : G().KUN2;
        s.newMode = false;
        // Cleared after the fill, so that changes reported while the program sets the texts do not
        // count as typing.
        s.changed = false;
        // One filter on the controls with an id catches focus changes and mouse movement in the
        // fields; widgets without an id, such as plain captions and the separator, are left out.
        for (QWidget* w : findChildren<QWidget*>())
            if (ctrlId(w) > 0) w->installEventFilter(this);
        watchRecord(
            this,
            {QStringLiteral("Die Adresse wurde an einem anderen Arbeitsplatz geändert."),
             QStringLiteral("Die Adresse wurde an einem anderen Arbeitsplatz gelöscht.")},
            [] { return adrEditState().storedState(); }, [] { return adrEditState().changed; },
            [this] {
                // The stored record is about to replace the form's texts, so what was typed no
                // longer counts as pending.
                auto& st = adrEditState();
                st.changed = false;
                applyForm(st.fill(true));
            });
        // A search step can replace the window in the middle of typing. The new one gets the
        // search text back with the cursor behind its last character, so the next key continues
        // the same search.
        if (!s.searchText.empty()) {
            auto* e = controlAs<QLineEdit>(this, 125);
            e->setText(qs(s.searchText));
            e->setCursorPosition(e->text().size());
            e->setFocus(Qt::OtherFocusReason);
        } else {
            focusControl(103);
        }
    }

    std::optional<qintptr> OnCOMMAND(int id, int notify, qintptr lParam) override {
        auto& s = adrEditState();
        // Each command counts as activity, except the time-out's own close request, which would
        // otherwise extend the time it is meant to end.
        if (id != MSG_CLOSE_NOW) resetTimeout();
        try {
            if (notify == EN_CHANGE) {
                if (id == 125) {
                    // If the user keeps the input, the search does not run and the form stays on
                    // its record, although the search text has already changed.
                    if (settleInput()) afterMove(s.search(ss(dlgItemText(this, 125))));
                } else if (kChangeIds.count(id)) {
                    s.changed = true;
                    // New typing makes the next "&Neu" try a save again instead of going straight
                    // to the question.
                    newSaveFailed_ = false;
                }
                return 1;
            }
            if (id == 102 && notify == LBN_SELCHANGE) {
                s.changed = true;  // a category chosen is input too
                return 1;
            }
            switch (id) {
            case 112:
                save(0);
                return 1;
            case 106:
                // Unsaved input is saved first; when that does not succeed the form stays, so
                // nothing typed is lost. A second "&Neu" then asks whether to drop it.
                if (holdsInput() && !newSaveFailed_) {
                    if (!save(0)) {
                        // Example: the save runs into a duplicate, so the first "&Neu" ends here.
                        // Without further typing the second one skips the save and goes to
                        // settleInput, where "Nein" drops the text.
                        newSaveFailed_ = true;
                        return 1;
                    }
                } else if (!settleInput()) {
                    return 1;
                }
                newSaveFailed_ = false;
                applyForm(s.newAddress());
                focusControl(103);
                return 1;
            case 136:
                if (!settleInput()) return 1;
                applyForm(s.lastAddress());
                focusControl(103);
                return 1;
            case 104:
            case 105:
                if (!settleInput()) return 1;
                // step gets true for 105, the next address, and false for 104, the previous one.
                afterMove(s.step(id == 105));
                return 1;
            case 114:
                if (s.current > 0) askDelete();
                return 1;
            case 107:
                // A note belongs to a record number, and an address that has not been saved has
                // none yet. With no hook set, the button does nothing further.
                if (s.current == 0) {
                    MODELESSMSG(QStringLiteral("Adresse muß zuerst vorhanden sein!"));
                } else if (addressNoteHook()) {
                    addressNoteHook()(s.current);
                }
                return 1;
            case 140:
                TTPAEN();
                return 1;
            case 190:
                // The check runs on each click and ignores the case of the file name, so the file
                // is found in any spelling once it is there.
                if (db::findFileNoCase(G().DEFPFAD, "ZusatzDe.DBF").empty()) {
                    MODELESSMSG(qs(T2(1880)));
                } else if (additionalFieldsHook()) {
                    additionalFieldsHook()(s.current);
                }
                return 1;
            case MSG_NOTE_SAVED:
                refreshNoteIndicator();
                return 1;
            case 113:
            case IDCANCEL:
            case IDABORT:
            case MSG_CLOSE_NOW:
                // The time-out may be held off while input is pending; the window then stays open
                // and nothing is asked. The other ways to close go straight to settleInput.
                if (id == MSG_CLOSE_NOW && timeoutWaitsForInput(this, holdsInput(), kName, kTicks)) return 1;
                if (!settleInput()) return 1;
                closeDuplicateWarning();
                // The time-out keeps the state, so the window comes back as it was.
                if (id != MSG_CLOSE_NOW) s.forgetOnClose();
                destroyDialog();
                return 1;
            default:
                break;
            }
        } catch (const std::exception& e) {
            // The exception may come from a save that had set the wait cursor. When none is set,
            // Qt ignores the extra restore.
            QApplication::restoreOverrideCursor();
            showError(e);
            return 1;
        }
        return Dialog::OnCOMMAND(id, notify, lParam);
    }

    std::optional<qintptr> OnMessage(int msg, qintptr wParam, qintptr lParam) override {
        try {
            if (msg == MSG_1088) {
                resetTimeout();
                // Sent by the duplicate warning: lParam holds the candidate the user rejected, and
                // save goes on after it. The form is read again, so texts changed while the
                // warning was open are included.
                save(static_cast<uint32_t>(lParam));
                return 1;
            }
            if (msg == MSG_NOTE_SAVED) {
                refreshNoteIndicator();
                return 1;
            }
        } catch (const std::exception& e) {
            QApplication::restoreOverrideCursor();
            showError(e);
            return 1;
        }
        if (msg == MSG_1096) {
            auto* next = reinterpret_cast<QWidget*>(wParam);
            // The message was posted, so the new window may be gone or replaced by now. Its
            // pointer is used only if the registry still names it. lParam is 1 when the texts are
            // to be carried over.
            if (lParam && next && WindowRegistry::get(kName) == next) copyTextsInto(next);
            // Set before destroyDialog, because OnDESTROY checks it to decide whether to store the
            // position.
            replaced = true;
            destroyDialog();
            return 1;
        }
        return Dialog::OnMessage(msg, wParam, lParam);
    }

    void OnACTIVATE(bool active) override {
        Dialog::OnACTIVATE(active);
        if (!active) return;
        auto& s = adrEditState();
        // KUN2 is shared with the rest of the program. On coming back to the front, this window
        // puts its own number there again, unless it has none.
        if (!s.number.empty()) G().KUN2 = s.number;
        resetTimeout();
    }

    void OnDESTROY() override {
        // openEditWindow has already taken the position for the replacement. Storing it again here
        // could overwrite one that belongs to the new window.
        if (!replaced) {
            adrEditState().posX = x();
            adrEditState().posY = y();
        }
        Dialog::OnDESTROY();
    }

    bool event(QEvent* e) override {
        // Covers the free area of the form; the mouse over the controls is seen by eventFilter
        // instead.
        if (e->type() == QEvent::MouseMove || e->type() == QEvent::Enter) resetTimeout();
        return Dialog::event(e);
    }

    bool eventFilter(QObject* o, QEvent* e) override {
        auto* w = qobject_cast<QWidget*>(o);
        // Objects that are not widgets get -1 and so pass the id checks below without effect.
        const int id = w ? ctrlId(w) : -1;
        switch (e->type()) {
        case QEvent::Enter:
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
            resetTimeout();
            if (G().LSHOWBUBBLES && (id == 103 || (id >= 115 && id <= 117))) G().STAT_LIN_TIME = secondsToday();
            break;
        case QEvent::FocusIn:
            if (id > 0 && isFieldControl(w)) {
                try {
                    // true means this window has been replaced. It still exists at this point, as
                    // its closing message is only posted, and returning false lets the control
                    // finish its focus event.
                    if (focusIn(id)) return false;
                } catch (const std::exception& ex) {
                    showError(ex);
                }
            }
            break;
        case QEvent::FocusOut:
            if (id > 0 && isFieldControl(w)) {
                try {
                    focusOut(id, static_cast<QFocusEvent*>(e)->reason());
                } catch (const std::exception& ex) {
                    showError(ex);
                }
            }
            break;
        default:
            break;
        }
        return Dialog::eventFilter(o, e);
    }

private:
    // Only text fields and combos take part in the focus rules. Moving from the country combo to a
    // button therefore applies no country change yet; that waits until a field gets the focus.
    static bool isFieldControl(QWidget* w) { return qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w); }

    // Text put in on the user's behalf counts as a change of that field.
    void putText(int id, const QString& text) {
        // A text that is already there changes nothing and must not set the changed flag.
        if (dlgItemText(this, id) == text) return;
        setDlgItemText(this, id, text);
        if (kChangeIds.count(id)) adrEditState().changed = true;
    }

    // True when the window was replaced by a rebuilt one.
    bool focusIn(int id) {
        auto& s = adrEditState();
        if (s.comboLeft) {
            auto ch = s.changeCountry(ss(dlgItemText(this, 101)));
            if (ch.rebuild) {
                // Here the texts are carried over: it is the same address, only with a form for
                // another country.
                openEditWindow(false, true);
                return true;
            }
            if (!ch.phonePreset.empty()) {
                // A preset that is not empty replaces both the phone and the fax text, and through
                // putText this counts as input.
                putText(120, qs(ch.phonePreset));
                putText(121, qs(ch.phonePreset));
            }
        }
        // Only for an address without a record: phone 4711 and a blank fax give fax 4711. A stored
        // address with a blank fax keeps it blank.
        if (id == 121 && s.current == 0 && dlgItemText(this, 121).trimmed().isEmpty())
            putText(121, dlgItemText(this, 120));
        return false;
    }

    void focusOut(int id, Qt::FocusReason reason) {
        auto& s = adrEditState();
        if (id == 101) {
            // Opening the combo's own list is no leaving.
            if (reason != Qt::PopupFocusReason) s.comboLeft = true;
        } else if (id == 115) {
            // Working in the name field ends the search. Otherwise a later rebuild would put the
            // old search text back and move the focus there.
            s.searchText.clear();
            const QString name = dlgItemText(this, 115);
            // The name is offered as sort key only while that field is blank; blanks alone count
            // as empty, and a key already entered is kept.
            if (dlgItemText(this, 116).trimmed().isEmpty() && !name.trimmed().isEmpty()) putText(116, name);
        } else if (id == 123) {
            s.searchText.clear();
            // The present town, phone and fax go in along with country and postcode. putText then
            // skips those that come back unchanged, so only real differences set the flag.
            auto r = addr::postcodeAutofill(ss(dlgItemText(this, 101)), ss(dlgItemText(this, 123)),
                                            ss(dlgItemText(this, 108)), ss(dlgItemText(this, 120)),
                                            ss(dlgItemText(this, 121)));
            if (r.changed) {
                putText(108, qs(r.town));
                putText(120, qs(r.phone));
                putText(121, qs(r.fax));
            }
        }
    }

    void askDelete() {
        auto& s = adrEditState();
        s.changed = false;
        // The number is taken now and copied into the answer handler, because the current address
        // may be another one by the time the user confirms. The handler does not hold this window,
        // so closing it in between does no harm to the delete.
        const uint32_t record = s.current;
        ConfirmRequest req;
        req.title = qs(addr::deleteConfirmTitle(record));
        req.question = QStringLiteral("Adresse wirklich löschen?");
        req.helpId = 260;
        req.focusBack = this;
        req.focusId = 113;
        req.onYes = [record] { runDelete(record); };
        openDeleteConfirm(req);
    }

    // Message 1096: every edit control's text goes into the same control of the new window
    // (the category selection too), so typing survives the change of template. A text that
    // differs from the new window's counts as a change, as typing it would.
    void copyTextsInto(QWidget* next) {
        for (auto* e : findChildren<QLineEdit*>()) {
            const int id = ctrlId(e);
            // findChildren also returns line edits without a control id, such as the one inside
            // the editable country combo; they have no counterpart to look up by id.
            if (id <= 0) continue;
            auto* t = controlAs<QLineEdit>(next, id);
            if (!t || t->text() == e->text()) continue;
            if (auto* m = qobject_cast<MaskedEdit*>(t))
                m->initText(e->text().leftJustified(kEmailWidth, QLatin1Char(' ')), QStringLiteral("email"));
            else
                t->setText(e->text());
            // Opening the new window cleared the flag, so a carried text that differs has to set
            // it again; without this it could be taken for stored data.
            if (kChangeIds.count(id)) adrEditState().changed = true;
        }
        auto* from = controlAs<QComboBox>(this, 102);
        auto* to = controlAs<QComboBox>(next, 102);
        // Copying the index works because both combos are filled from BRANCH_A in the same order.
        if (from && to) to->setCurrentIndex(from->currentIndex());
    }

    int templateNo_;
    // The form as last filled, saved or given up, compared with the controls by holdsInput. It
    // catches changes that don't set the flag, such as another country chosen.
    InputSnapshot shown_;
};

// ---- the templates ---------------------------------------------------------------------------

int charWidth(const QWidget* w) { return QFontMetrics(w->font()).horizontalAdvance(QLatin1Char('x')); }

// An edit of about `chars` characters; fixed when narrow, growing otherwise.
QLineEdit* edit(Dialog& d, int id, int chars, bool fixed = false) {
    auto* e = makeControl<QLineEdit>(&d, id);
    // With 7 pixels per x a field of 8 characters is 8 * 7 + 14 = 70 pixels wide.
    const int w = chars * charWidth(e) + 14;
    if (fixed) e->setFixedWidth(w);
    else e->setMinimumWidth(w);
    return e;
}

QLabel* label(Dialog& d, const char* text, QWidget* buddy) {
    auto* l = new QLabel(QString::fromUtf8(text), &d);
    // The buddy gets the focus when the underlined letter of the caption is pressed with Alt.
    l->setBuddy(buddy);
    return l;
}

// Postcode and town in the order and with the captions of the template; returns the fields
// in the order they are shown.
std::vector<QWidget*> buildPlaceRow(Dialog& d, QGridLayout* grid, int row, int tpl) {
    // The three fields and two separators are created for each template and merely hidden where
    // not shown, so reading, filling and copying by id work the same way in all of them.
    auto* plz = edit(d, 123, 8, true);
    auto* plz2 = edit(d, 124, 6, true);
    auto* town = edit(d, 108, 25);
    auto* c129 = makeControl<QLabel>(&d, 129);
    auto* c130 = makeControl<QLabel>(&d, 130);
    plz->setToolTip(QStringLiteral("Postleitzahl"));
    plz2->setToolTip(QStringLiteral("Postleitzahl des Postfachs"));
    town->setToolTip(QStringLiteral("Ort"));
    auto* line = new QHBoxLayout;
    line->setSpacing(4);
    const char* caption = "&Plz/Ort";
    // The field that stands first becomes the buddy of the row's caption; a case that puts the
    // town first must change this along with the caption.
    QWidget* first = plz;
    switch (tpl) {
    case 2:  // postcode, town
        line->addWidget(plz);
        line->addWidget(c130);
        line->addWidget(town, 1);
        c129->hide();
        plz2->hide();
        break;
    case 3:  // postcode / second postcode, town
        line->addWidget(plz);
        line->addWidget(c129);
        line->addWidget(plz2);
        line->addWidget(c130);
        line->addWidget(town, 1);
        break;
    case 4:  // town, postcode
        caption = "Ort/&Plz";
        first = town;
        line->addWidget(town, 1);
        line->addWidget(c130);
        line->addWidget(plz);
        c129->hide();
        plz2->hide();
        break;
    case 5:  // town, postcode / second postcode
        caption = "Ort/&Plz";
        first = town;
        line->addWidget(town, 1);
        line->addWidget(c130);
        line->addWidget(plz);
        line->addWidget(c129);
        line->addWidget(plz2);
        break;
    case 6:  // town only
        caption = "Ort";
        first = town;
        line->addWidget(town, 1);
        for (QWidget* w : {static_cast<QWidget*>(plz), static_cast<QWidget*>(plz2), static_cast<QWidget*>(c129),
                           static_cast<QWidget*>(c130)})
            w->hide();
        break;
    default:  // pattern "A": postcode, town; the second postcode behind the town
        line->addWidget(plz);
        line->addWidget(c129);
        line->addWidget(town, 1);
        line->addWidget(c130);
        line->addWidget(plz2);
        break;
    }
    grid->addWidget(label(d, caption, first), row, 0);
    grid->addLayout(line, row, 1, 1, 3);
    std::vector<QWidget*> shown;
    // Reads the row back from the layout, so the result follows the screen order, and the cast
    // drops the labels. Template 4 gives town, then postcode; template 5 gives town, postcode,
    // second postcode.
    for (int i = 0; i < line->count(); ++i)
        if (QWidget* w = line->itemAt(i)->widget(); w && qobject_cast<QLineEdit*>(w)) shown.push_back(w);
    return shown;
}

// One layout serves all templates; tpl affects only the postcode and town row and, through it, the
// tab order.
void buildForm(Dialog& d, int tpl) {
    d.setWindowTitle(QStringLiteral("Adresse bearbeiten"));
    auto* outer = new QHBoxLayout(&d);
    outer->setContentsMargins(12, 12, 12, 12);
    outer->setSpacing(16);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    outer->addLayout(grid, 1);

    auto* country = makeControl<QComboBox>(&d, 101);
    country->setEditable(true);
    // Pressing Enter on an unknown country keeps it as text and does not add it to the list.
    country->setInsertPolicy(QComboBox::NoInsert);
    country->setMaxVisibleItems(15);
    country->setMinimumWidth(20 * charWidth(country));
    auto* search = edit(d, 125, 20);
    search->setPlaceholderText(QStringLiteral("Sortbegriff"));
    search->setClearButtonEnabled(true);
    auto* anrede = edit(d, 103, 10, true);
    anrede->setMaxLength(8);
    auto* name = edit(d, 115, 35);
    auto* sort = edit(d, 116, 35);
    auto* name2 = edit(d, 117, 35);
    auto* street = edit(d, 119, 35);
    auto* box = edit(d, 118, 8, true);
    auto* phone = edit(d, 120, 20);
    auto* fax = edit(d, 121, 20);
    auto* mobile = edit(d, 127, 20);
    auto* email = makeControl<MaskedEdit>(&d, 128);
    email->setMinimumWidth(20 * charWidth(email) + 14);
    auto* category = makeControl<QComboBox>(&d, 102);
    category->setMaxVisibleItems(26);
    auto* remark = edit(d, 122, 50);
    auto* note = makeControl<QLabel>(&d, 126);
    QFont bold = note->font();
    bold.setBold(true);
    note->setFont(bold);
    note->setStyleSheet(QStringLiteral("color: #a00000"));

    // The row number goes up with the last widget of a row, so two fields that share a row use it
    // unchanged until then.
    int row = 0;
    grid->addWidget(label(d, "Lan&d", country), row, 0);
    grid->addWidget(country, row, 1);
    grid->addWidget(label(d, "S&uchen", search), row, 2, Qt::AlignRight);
    grid->addWidget(search, row, 3);
    ++row;
    auto* sep = new QFrame(&d);
    sep->setFrameShape(QFrame::HLine);
    sep->setFrameShadow(QFrame::Sunken);
    grid->addWidget(sep, row++, 0, 1, 4);
    grid->addWidget(label(d, "&Anrede", anrede), row, 0);
    grid->addWidget(anrede, row, 1, Qt::AlignLeft);
    grid->addWidget(note, row++, 2, 1, 2, Qt::AlignRight);
    grid->addWidget(label(d, "Na&me", name), row, 0);
    grid->addWidget(name, row++, 1, 1, 3);
    grid->addWidget(label(d, "Sortbegr&iff", sort), row, 0);
    grid->addWidget(sort, row++, 1, 1, 3);
    grid->addWidget(label(d, "Nam&e2", name2), row, 0);
    grid->addWidget(name2, row++, 1, 1, 3);
    grid->addWidget(label(d, "&Straße", street), row, 0);
    grid->addWidget(street, row++, 1, 1, 3);
    grid->addWidget(label(d, "P&ostfach", box), row, 0);
    grid->addWidget(box, row++, 1, Qt::AlignLeft);
    const std::vector<QWidget*> place = buildPlaceRow(d, grid, row++, tpl);
    grid->addWidget(label(d, "Tele&fon", phone), row, 0);
    grid->addWidget(phone, row, 1);
    grid->addWidget(label(d, "Telefa&x", fax), row, 2, Qt::AlignRight);
    grid->addWidget(fax, row++, 3);
    // These two captions stay empty here. OnINITDIALOG sets them by id from the program's texts,
    // which is why they are controls and not made with label().
    auto* c301 = makeControl<QLabel>(&d, 301);
    c301->setBuddy(mobile);
    auto* c302 = makeControl<QLabel>(&d, 302);
    c302->setBuddy(email);
    grid->addWidget(c301, row, 0);
    grid->addWidget(mobile, row, 1);
    grid->addWidget(label(d, "Bran&che", category), row, 2, Qt::AlignRight);
    grid->addWidget(category, row++, 3);
    grid->addWidget(c302, row, 0);
    grid->addWidget(email, row++, 1, 1, 3);
    grid->addWidget(label(d, "Bemer&kung", remark), row, 0);
    grid->addWidget(remark, row++, 1, 1, 3);
    // row now points behind the last line; giving that empty row the spare height keeps the fields
    // together at the top.
    grid->setRowStretch(row, 1);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);

    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(6);
    buttons->addWidget(makeButton(&d, 112, "S&peichern"));
    buttons->addWidget(makeButton(&d, 106, "&Neu"));
    buttons->addWidget(makeButton(&d, 136, "L&etzte"));
    buttons->addSpacing(8);
    buttons->addWidget(makeButton(&d, 107, "Noti&z"));
    buttons->addWidget(makeButton(&d, 140, "Par&tner"));
    buttons->addWidget(makeButton(&d, 190, "Adresszusatz"));
    buttons->addSpacing(8);
    auto* nav = new QHBoxLayout;
    nav->setSpacing(4);
    auto* prev = makeButton(&d, 104, "&<<");
    auto* next = makeButton(&d, 105, "&>>");
    prev->setToolTip(QStringLiteral("Vorige Adresse"));
    next->setToolTip(QStringLiteral("Nächste Adresse"));
    for (QPushButton* b : {prev, next}) b->setMinimumWidth(10);
    nav->addWidget(prev);
    nav->addWidget(next);
    buttons->addLayout(nav);
    buttons->addWidget(makeButton(&d, 114, "&Löschen"));
    buttons->addStretch(1);
    buttons->addWidget(makeButton(&d, 113, "&Beenden"));
    outer->addLayout(buttons);

    // Tab order: the fields as they are shown, then the buttons.
    std::vector<QWidget*> order = {country, search, anrede, name, sort, name2, street, box};
    // Placed between the P.O. box and the phone in screen order, so Tab goes from town to postcode
    // where the template shows them that way round.
    order.insert(order.end(), place.begin(), place.end());
    for (QWidget* w : {static_cast<QWidget*>(phone), static_cast<QWidget*>(fax), static_cast<QWidget*>(mobile),
                       static_cast<QWidget*>(category), static_cast<QWidget*>(email), static_cast<QWidget*>(remark)})
        order.push_back(w);
    for (int id : {112, 106, 136, 107, 140, 190, 104, 105, 114, 113}) order.push_back(control(&d, id));
    // setTabOrder links two widgets at a time, so the chain is built pair by pair from the front.
    // Writing the test as i + 1 < size avoids an unsigned underflow.
    for (size_t i = 0; i + 1 < order.size(); ++i) QWidget::setTabOrder(order[i], order[i + 1]);
}

QWidget* openEditWindow(bool reset, bool carryTexts) {
    auto& s = adrEditState();
    if (reset) s.reset();
    // A QPointer turns null if the old window is destroyed while the new one is being set up, and
    // it is tested again before the message is posted.
    QPointer<QWidget> old = WindowRegistry::get(kName);
    if (old) {
        s.posX = old->x();
        s.posY = old->y();
    }
    int tpl = 0;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        // The state decides which of the templates fits. If this fails, the error is shown and a
        // window already open stays as it is, still registered.
        tpl = s.open();
    } catch (const std::exception& e) {
        QApplication::restoreOverrideCursor();
        showError(e);
        return nullptr;
    }
    QApplication::restoreOverrideCursor();
    registerAdrEditTemplates();
    auto* d = new AdrEditDialog(tpl);
    d->setSaveWnd(false);
    const std::string name = "ADREDI_" + std::to_string(tpl);
    // Until init succeeds the dialog belongs to this function and is deleted here; the old window
    // is left in place.
    if (!d->init(nullptr, name)) {
        delete d;
        NORESSOURCES();
        return nullptr;
    }
    // A stored x of 0 or less leaves the placement to the window system.
    if (s.posX > 0) d->move(s.posX, s.posY);
    // Must come before MSG_1096: the old window compares the pointer in the message with the
    // registry entry before it copies any text.
    WindowRegistry::set(kName, d);
    d->Show();
    // Posted, because the caller is often a handler of the old window itself, such as focusIn or
    // afterMove, and that object has to last until the handler returns.
    if (old) postMessage(old, MSG_1096, reinterpret_cast<qintptr>(d), carryTexts ? 1 : 0);
    LISTDIALOG(d, kName, kTicks);
    return d;
}

// After "&Ja" of the confirmation (the edit window may have been closed meanwhile).
void runDelete(uint32_t record) {
    auto& s = adrEditState();
    try {
        // The user may have paged on while the question was open, so the state is put back to the
        // address that was confirmed.
        s.current = record;
        bool rebuild = false;
        addr::DeleteResult r = s.remove(noteWindowOf, &rebuild);
        if (r.kind == addr::DeleteResult::Kind::NoteOpen) {
            // The number comes from noteWindowOf, which returned it only for an existing widget.
            // The note is brought up from its minimized state and nothing is deleted.
            auto* note = reinterpret_cast<QWidget*>(r.noteWindow);
            if (note->isMinimized()) note->showNormal();
            MODELESSMSG(qs(r.message.text), r.message.ticks, note, r.message.focusId);
            return;
        }
        if (r.kind != addr::DeleteResult::Kind::Deleted) {
            // An empty text means the delete ended without anything to tell the user.
            if (!r.message.text.empty()) MODELESSMSG(qs(r.message.text), r.message.ticks);
            return;
        }
        if (r.hadContacts) notifyPartner(1089);
        if (auto* w = dynamic_cast<AdrEditDialog*>(WindowRegistry::get(kName))) {
            // The edit window shows what the state holds after the delete, in a new window if that
            // address needs another template. With no window open this step is skipped.
            if (rebuild) openEditWindow(false, false);
            else w->applyForm(s.fill(true));
        }
        REFRESHADRLISTE(record, false);
        // Acts like a click on "&<<", carried out after this function has returned. The window is
        // looked up again because the rebuild above may have put a new one in its place.
        if (QWidget* w = WindowRegistry::get(kName)) postMessage(w, WM_COMMAND, makeWParam(104, BN_CLICKED));
    } catch (const std::exception& e) {
        showError(e);
    }
}

}  // namespace

addr::AddressEditState& adrEditState() {
    // Created on first use and kept until the program ends, so position, search text and current
    // address survive the window being closed or replaced.
    static addr::AddressEditState state;
    return state;
}

QWidget* TTKAEN(bool reset) {
    // Opening from the menu while the window is open starts again at KUN2: the old window's
    // texts belong to another address and are not carried over, unless the user keeps them.
    if (auto* w = dynamic_cast<AdrEditDialog*>(WindowRegistry::get(kName)); w && !w->settleInput()) {
        // The user chose to keep the input or its save did not succeed, so the window already open
        // is returned and the state is not reset.
        GETITBACK(w);
        return w;
    }
    return openEditWindow(reset, false);
}

void adrEditCallUp(uint32_t record) {
    auto& s = adrEditState();
    try {
        // The typed input is what the warning was about: kept, saved or dropped by the user.
        if (auto* open = dynamic_cast<AdrEditDialog*>(WindowRegistry::get(kName)); open && !open->settleInput())
            return;
        s.callUp(record);
        notifyPartner(1088);
        // Looked up afresh, since settling the input and notifying the partner window may have
        // changed which window is registered.
        auto* w = dynamic_cast<AdrEditDialog*>(WindowRegistry::get(kName));
        if (!w) {
            openEditWindow(false, false);
            return;
        }
        // The focus goes to the "&Beenden" button before the refill, so leaving a field is still
        // handled with the old texts. Afterwards, leaving the postcode could run the autofill on
        // the new address and mark it as changed.
        w->focusControl(113);
        w->applyForm(s.fill(true));
    } catch (const std::exception& e) {
        showError(e);
    }
}

std::function<void(uint32_t)>& addressNoteHook() {
    // Returned by reference so that other code can assign it. It is empty until then, and the note
    // button tests it before the call.
    static std::function<void(uint32_t)> hook;
    return hook;
}

std::function<void(uint32_t)>& additionalFieldsHook() {
    static std::function<void(uint32_t)> hook;
    return hook;
}

std::function<void(uint32_t, bool)>& addressListRefreshHook() {
    static std::function<void(uint32_t, bool)> hook;
    return hook;
}

void REFRESHADRLISTE(uint32_t record, bool isNew) {
    // Without an open list window there is nothing to refresh; the list reads the table itself
    // when it is opened later.
    if (!WindowRegistry::get("hadrliste")) return;
    if (addressListRefreshHook()) addressListRefreshHook()(record, isNew);
}

void registerAdrEditTemplates() {
    for (int tpl = 1; tpl <= 6; ++tpl) {
        const std::string name = "ADREDI_" + std::to_string(tpl);
        if (hasTemplate(name)) continue;
        // tpl is captured by value, as the loop variable is gone when the form is built. The names
        // run from ADREDI_1 to ADREDI_6 and must match the ones openEditWindow puts together.
        registerTemplate(name, [tpl](Dialog& d) { buildForm(d, tpl); });
    }
}

}  // namespace vd::ui
