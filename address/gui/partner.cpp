/*
 * Shows one contact person of one address for editing and steps through both. view_ says which
 * records are shown: a command moves it through the contact functions, then fill() brings the
 * fields into line and records their texts in shown_. Typed input is whatever differs from shown_,
 * and commands that would replace it ask through settleInput() first. save() reads the fields back
 * and repeats while conflicts need an answer; remove() leaves the decision to the confirmation
 * window, which may outlive this one.
 */
#include "address/gui/partner.h"

#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

#include "address/address.h"
#include "address/contact.h"
#include "address/gui/confirm.h"
#include "app/globals.h"
#include "ui/gui/formrows.h"
#include "ui/gui/samerecord.h"
#include "ui/gui/services.h"
#include "ui/gui/trivmsg.h"
#include "ui/gui/appcontext.h"
#include "ui/gui/dialog.h"
#include "ui/gui/maskedit.h"
#include "ui/gui/pendinginput.h"

namespace vd::ui {
namespace {

constexpr const char* kTemplate = "ADRESSE_P";
constexpr const char* kHandle = "hpartner";
constexpr int kTicks = 900;
constexpr int kHelpId = 255;
constexpr int kRemarkLimit = 100;

// Buttons of the window.
enum : int {
    kPrevContact = 104, kNextContact = 105, kNew = 106, kPrevAddress = 107, kNextAddress = 108,
    kSearchButton = 109, kSave = 112, kClose = 113, kDelete = 114
};

QString qs(const std::string& s) { return QString::fromStdString(s); }
std::string ss(const QString& s) { return s.toStdString(); }

// Texts of the core end their lines in CR LF; the edit controls use LF.
QString fromCrLf(const std::string& s) {
    // Only the pair is replaced; a lone CR or LF stays as it is.
    QString t = qs(s);
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return t;
}

// A multi-line edit that takes at most `limit` characters: what goes over is cut from the end of
// the text just put in, as a single-line edit does with its limit.
void limitText(QPlainTextEdit* e, int limit) {
    // Shared by both handlers and kept alive by their connections. The document reports a change
    // before the edit emits textChanged, so the position is current when the second handler reads
    // it.
    auto insertedEnd = std::make_shared<int>(-1);
    QObject::connect(e->document(), &QTextDocument::contentsChange, e,
                     [insertedEnd](int pos, int, int added) { *insertedEnd = pos + added; });
    // With a limit of 100, 10 characters pasted at position 20 into a text of 95 give length 105,
    // over 5 and end 30: positions 25 to 30 go, the tail of the pasted text, and what stood behind
    // it stays.
    QObject::connect(e, &QPlainTextEdit::textChanged, e, [e, limit, insertedEnd] {
        const int length = e->document()->characterCount() - 1;  // without the closing separator
        const int over = length - limit;
        if (over <= 0) return;
        showInputLimit(e, limit);
        // Keeps both ends of the cut inside the text: end - over cannot fall below 0, even while
        // the recorded end is still -1.
        const int end = std::clamp(*insertedEnd, over, length);
        QTextCursor c(e->document());
        c.setPosition(end - over);
        c.setPosition(end, QTextCursor::KeepAnchor);
        // Emits textChanged again; the nested call finds over at 0 and returns.
        c.removeSelectedText();
        e->setTextCursor(c);
    });
}

// A command that changes view_ must call fill(true) afterwards. Until then the fields still show
// the previous record, while save() would already write to the new one.
class PartnerDialog : public Dialog {
public:
    PartnerDialog() = default;

protected:
    void OnINITDIALOG() override {
        setCommandTimeout(kHandle, kTicks);
        // Both masked fields are set up before the first fill(). The e-mail field gets its 120
        // blanks only here, as fill() then just replaces its text; the birthday is initialised
        // again with each contact.
        birthday()->initDate(Date{});
        email()->initText(QString(120, QChar(' ')), QStringLiteral("email"));
        view_ = openContactView();
        fill(true);
        auto* search = controlAs<QLineEdit>(this, contactctl::Search);
        connect(search, &QLineEdit::textChanged, this, [this](const QString& t) {
            if (QWidget* b = control(this, kSearchButton)) b->setEnabled(!t.isEmpty());
        });
        connect(search, &QLineEdit::returnPressed, this, [this] {
            // Return in the search text takes the same route as the button, including the question
            // about typed input. With an empty search text the button is disabled and nothing is
            // sent.
            if (QWidget* b = control(this, kSearchButton); b && b->isEnabled())
                sendMessage(this, WM_COMMAND, kSearchButton);
        });
        search->setText(qs(G().FIRMAI));
        // Needed besides the connection above: setting an empty text on an empty edit emits no
        // textChanged, so the button would stay enabled.
        control(this, kSearchButton)->setEnabled(!search->text().isEmpty());
        setActiveHelpId(kHelpId);
        // Comes after fill(), which sets shown_; before that the filled-in fields would all look
        // like typed input.
        registerInputHolder(this, {[this] { return holdsInput(); }, [this] { return settleInput(); }});
        // Mouse activity over any part of the window counts as use.
        installEventFilter(this);
        // A filter on the window alone does not see the events of its children. Widgets created
        // after this loop are not covered.
        for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);
        watchRecord(
            this,
            {QStringLiteral("Der Ansprechpartner wurde an einem anderen Arbeitsplatz geändert."),
             QStringLiteral("Der Ansprechpartner wurde an einem anderen Arbeitsplatz gelöscht.")},
            [this] { return contactState(view_); }, [this] { return holdsInput(); },
            [this] { fill(true); });
        Dialog::OnINITDIALOG();
    }

    std::optional<qintptr> OnCOMMAND(int id, int notify, qintptr lParam) override {
        // This switch only decides whether the command may run, the next one carries it out.
        // Saving and deleting pass without a question here, and the closing ids ask in the second
        // switch.
        switch (id) {
        case kSearchButton:
        case kPrevAddress:
        case kNextAddress:
        case kPrevContact:
        case kNextContact:
        case kNew:
            // Each of these shows other fields: typed input is saved or dropped by the user.
            if (!settleInput()) return 1;
            break;
        case MSG_CLOSE_NOW:
            // False lets the message go on to the closing case below, which still asks about typed
            // input.
            if (timeoutWaitsForInput(this, holdsInput(), kHandle, kTicks)) return 1;
            break;
        default:
            break;
        }
        switch (id) {
        case kSearchButton:
            // Without a hit the fields are not refilled.
            if (searchAddress(view_, ss(dlgItemText(this, contactctl::Search)))) fill(true);
            return 1;
        case kPrevAddress:
            previousAddress(view_);
            fill(true);
            return 1;
        case kNextAddress:
            nextAddress(view_);
            fill(true);
            return 1;
        case kPrevContact:
            previousContact(view_);
            fill(true);
            return 1;
        case kNextContact:
            nextContact(view_);
            fill(true);
            return 1;
        case kNew:
            newContact(view_);
            fill(true);
            // A new contact is typed from its name on.
            if (QWidget* name = control(this, contactctl::Name)) name->setFocus(Qt::OtherFocusReason);
            return 1;
        case kSave:
            save();
            return 1;
        case kDelete:
            remove();
            return 1;
        case MSG_1088:
            followAddress(view_);
            fill(true);
            return 1;
        case MSG_NOTE_SAVED:
            if (view_.contactRecno) {
                followAddress(view_);
                fill(true);
            } else {
                // No stored contact is shown, so the fields may hold a new one being typed. Only
                // the summary and the count are renewed; the fields and shown_ stay.
                fill(false);
            }
            return 1;
        case MSG_1089:
            if (shownAddressDeleted(view_)) {
                // No question about typed input here, since the address it belongs to is gone. The
                // message follows the closing and is given no owner window.
                destroyDialog();
                MODELESSMSG(QString::fromUtf8(kAddressDeletedText));
            }
            return 1;
        case kClose:
        case IDCANCEL:
        case IDABORT:
        case MSG_CLOSE_NOW:
            if (!settleInput()) return 1;
            destroyDialog();
            return 1;
        default:
            return Dialog::OnCOMMAND(id, notify, lParam);
        }
    }

    void OnACTIVATE(bool active) override {
        Dialog::OnACTIVATE(active);
        if (!active) return;
        // Other code reads the current address and contact from these globals, so the window in
        // front publishes its own. Without an address KUN2 keeps its value, while PART2 is written
        // in any case, also as 0 for a new contact.
        if (view_.addressRecno) G().KUN2 = view_.addressNumber;
        G().PART2 = view_.contactRecno;
        RESETTIMEOUT(kHandle, kTicks);
    }

    bool eventFilter(QObject* o, QEvent* e) override {
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseMove:
        case QEvent::Enter:
        case QEvent::Wheel:
            // Events can still arrive while the window is being taken down; they must not renew
            // its timeout. The event itself is passed on, so the controls work as usual.
            if (!lDestroyed()) RESETTIMEOUT(kHandle, kTicks);
            break;
        default:
            break;
        }
        return Dialog::eventFilter(o, e);
    }

    // Enter clicks a focused button (the search text searches by itself); elsewhere it does
    // nothing, so that no button is pressed by accident.
    void keyPressEvent(QKeyEvent* e) override {
        if (enterClicksFocusedButtonOnly(this, e)) return;
        Dialog::keyPressEvent(e);
    }

private:
    MaskedEdit* birthday() const { return controlAs<MaskedEdit>(this, contactctl::Birthday); }
    MaskedEdit* email() const { return controlAs<MaskedEdit>(this, contactctl::Email); }
    QPlainTextEdit* remark() const { return controlAs<QPlainTextEdit>(this, contactctl::Remark); }
    QComboBox* combo(int id) const { return controlAs<QComboBox>(this, id); }

    void showCount(int count) { setDlgItemText(this, contactctl::Count, QString::number(count)); }

    // What the contact fields show, to tell typed input from what was filled in.
    QStringList fieldTexts() const {
        // Holds 14 texts in a fixed order: eleven fields, the remark and the two combos. Search
        // text, summary and count are left out, so typing a search text does not count as input to
        // save.
        QStringList t;
        for (int id : {contactctl::Name, contactctl::Vorname, contactctl::Funktion, contactctl::Abteilung,
                       contactctl::Bereich, contactctl::TelGesch, contactctl::TelPriv, contactctl::Fax,
                       contactctl::Handy, contactctl::Email, contactctl::Birthday})
            t << dlgItemText(this, id);
        t << remark()->toPlainText() << combo(contactctl::Sex)->currentText()
          << combo(contactctl::Language)->currentText();
        return t;
    }
    // Compares contents, not edits: a text changed and then typed back is no input.
    bool holdsInput() const { return fieldTexts() != shown_; }

    // Typed input that would be dropped: "Änderungen speichern?". True when the caller may go
    // on (saved, or "Nein"); false keeps the window as it is.
    bool settleInput() {
        if (!holdsInput()) return true;
        // Dropped: what the fields show counts as filled in.
        return settleChanges(this, [this] { return save(); }, [this] { shown_ = fieldTexts(); });
    }

    // PADRFUELL: the summary and count; with the contact also title and fields.
    void fill(bool withContact) {
        // The contact part of the form is requested only when it will be shown.
        const ContactForm f = fillContactForm(view_, withContact);
        // Line ends at the end would show as empty lines: "A\r\nB\r\n\r\n" is shown as "A\nB".
        QString summary = fromCrLf(f.summary);
        while (summary.endsWith(QChar('\n'))) summary.chop(1);
        setDlgItemText(this, contactctl::Summary, summary);
        showCount(f.count);
        // Without the contact the typed fields stay as they are, the combos too.
        if (!withContact) return;
        setWindowTitle(qs(f.title));
        const ContactFields& c = f.fields;
        // The pointers lead into f, which lives until the end of this method.
        const std::pair<int, const std::string*> texts[] = {
            {contactctl::Name, &c.name},          {contactctl::Vorname, &c.vorname},
            {contactctl::Funktion, &c.funktion},  {contactctl::Abteilung, &c.abteilung},
            {contactctl::Bereich, &c.bereich},    {contactctl::TelGesch, &c.telGesch},
            {contactctl::TelPriv, &c.telPriv},    {contactctl::Fax, &c.fax},
            {contactctl::Handy, &c.handy},
        };
        for (const auto& [id, text] : texts) setDlgItemText(this, id, qs(*text));
        birthday()->initDate(c.gebtag);
        email()->setFieldText(qs(c.email));
        {
            // The limit is for typing; the stored two lines always show whole.
            const QSignalBlocker quiet(remark());
            remark()->setPlainText(fromCrLf(c.remark));
        }
        combo(contactctl::Sex)->setCurrentIndex(f.sexSelection);
        combo(contactctl::Language)->setCurrentIndex(f.languageSelection);
        // Read back from the controls rather than from c, because a control may show a text
        // differently from how it was stored: a name of 30 characters is cut to 25 by its edit.
        // Compared with the stored text, the window would report input at once.
        shown_ = fieldTexts();
        // Must belong to the contact whose fields are shown, so it is left alone when only the
        // summary is renewed.
        view_.image = f.image;
    }

    // A new field has to be added here, in fill() and in fieldTexts(). Missing here it would not
    // be saved; missing in fieldTexts() a change to it would be dropped without a question.
    ContactFields readFields() const {
        ContactFields c;
        auto text = [this](int id) { return ss(dlgItemText(this, id)); };
        c.name = text(contactctl::Name);
        c.vorname = text(contactctl::Vorname);
        c.funktion = text(contactctl::Funktion);
        c.abteilung = text(contactctl::Abteilung);
        c.bereich = text(contactctl::Bereich);
        c.telPriv = text(contactctl::TelPriv);
        c.telGesch = text(contactctl::TelGesch);
        c.handy = text(contactctl::Handy);
        c.fax = addr::faxToStore(text(contactctl::Fax));  // the prefilled prefix alone is no fax number
        c.email = ss(email()->text());
        c.remark = ss(remark()->toPlainText());
        // The combos hand over their text, whereas fill() selects them by index.
        c.sexEntry = ss(combo(contactctl::Sex)->currentText());
        c.languageEntry = ss(combo(contactctl::Language)->currentText());
        c.gebtag = birthday()->dateValue();
        return c;
    }

    static void lockMessage() {
        MODELESSMSG(QStringLiteral("Der Datensatz wird gerade von einem anderen Benutzer bearbeitet.\r"
                                   "Bitte später noch einmal versuchen!"),
                    5);
    }

    // DOPARTSPEICHERN. True when the contact person was written.
    bool save() {
        if (!checkDateFields(this)) return false;  // an impossible birthday is not written as empty
        // Read once, so each round of the loop below offers the same input.
        const ContactFields typed = readFields();
        ContactResult r = saveContact(view_, typed);
        // Fields changed here and at another workstation: the user decides, then again.
        db::Resolutions answers;
        while (r.kind == ContactResult::Conflict) {
            if (!answerConflicts(this, QStringLiteral("Der Ansprechpartner"), r.questions, answers)) return false;
            r = saveContact(view_, typed, &answers);
        }
        // A negative count means there is none to show; the old one stays.
        if (r.count >= 0) showCount(r.count);
        switch (r.kind) {
        case ContactResult::Refused:
            // The focus goes to the field that was refused, and the message is tied to the same
            // control.
            if (QWidget* c = control(this, r.control)) c->setFocus();
            MODELESSMSG(qs(r.message), r.ticks, this, r.control);
            break;
        case ContactResult::Saved:
            // The typed values alone would hide what the other workstation wrote, so the fields
            // are filled from the store again.
            if (r.othersKept) fill(true);  // with the other workstation's changes
            // What was just saved becomes the baseline; otherwise closing would ask to save it
            // once more.
            shown_ = fieldTexts();
            MODELESSMSG(qs(r.message), r.ticks, this);
            return true;
        case ContactResult::LockFailed:
            lockMessage();
            break;
        // Both end in false without a message. The loop above runs until the kind is no longer
        // Conflict, so that case is listed for completeness.
        case ContactResult::Nothing:
        case ContactResult::Conflict:
            break;
        }
        return false;
    }

    // DOPARTLOESCHEN: without a contact shown only the count is repaired; otherwise the
    // confirmation decides, and the deletion applies to what was shown when it opened.
    void remove() {
        if (!view_.contactRecno) {
            const ContactResult r = deleteContact(view_);
            // As in save(), a negative count leaves the display alone.
            if (r.count >= 0) showCount(r.count);
            if (r.kind == ContactResult::LockFailed) lockMessage();
            return;
        }
        ConfirmRequest req;
        req.title = qs(deleteConfirmTitle(view_));
        req.question = QStringLiteral("Ansprechpartner wirklich löschen ?");
        req.focusBack = this;
        req.focusId = kClose;
        G().PART2 = view_.contactRecno;
        // The window can be closed or moved to another contact while the question is open. The
        // pointer notices the first, the copied view keeps the deletion on the contact that was
        // asked about.
        QPointer<PartnerDialog> self(this);
        const ContactView shown = view_;
        req.onYes = [self, shown] {
            ContactView deleted = shown;
            const ContactResult r = deleteContact(deleted);
            // By now the deletion is done, whether or not the window still exists; only the
            // display depends on it. lDestroyed() covers a window that is closed but not yet
            // deleted.
            if (!self || self->lDestroyed()) return;
            self->afterDelete(deleted, r);
        };
        openDeleteConfirm(req);
    }

    void afterDelete(const ContactView& deleted, const ContactResult& r) {
        if (r.kind == ContactResult::LockFailed) {
            lockMessage();
            return;
        }
        // On the same address the window takes over the contact number that the deletion left in
        // the copy, and shows it. On another address view_ is not touched, so the deletion does
        // not pull the window back.
        if (view_.addressRecno == deleted.addressRecno) {
            view_.contactRecno = deleted.contactRecno;
            fill(true);
        } else {
            G().PART2 = view_.contactRecno;  // the window moved on meanwhile
        }
    }

    // A contactRecno of 0 stands for a contact not stored yet, an addressRecno of 0 for no
    // address.
    ContactView view_;
    QStringList shown_;  // fieldTexts() as filled in or last saved
};

QLabel* label(Dialog& d, const char* text, QWidget* buddy) {
    auto* l = new QLabel(QString::fromUtf8(text), &d);
    l->setBuddy(buddy);
    return l;
}

QLineEdit* edit(Dialog& d, int id, int limit) {
    auto* e = makeControl<QLineEdit>(&d, id);
    // A limit of 0 keeps the default length of the edit, as for the search text and the count.
    if (limit > 0) e->setMaxLength(limit);
    return e;
}

}  // namespace

void registerPartnerTemplate() {
    if (hasTemplate(kTemplate)) return;
    registerTemplate(kTemplate, [](Dialog& d) {
        d.setWindowTitle(QStringLiteral("Ansprechpartner bearbeiten"));
        auto* outer = new QVBoxLayout(&d);
        outer->setContentsMargins(10, 10, 10, 10);
        outer->setSpacing(8);

        // Address: search and stepping, the summary and the count.
        auto* top = new QHBoxLayout;
        auto* search = edit(d, contactctl::Search, 0);
        top->addWidget(label(d, "S&uchtext", search));
        top->addWidget(search, 1);
        top->addWidget(makeButton(&d, kSearchButton, "&Suchen"));
        auto* prevA = makeButton(&d, kPrevAddress, "<<");
        auto* nextA = makeButton(&d, kNextAddress, ">>");
        // Both get the width of ">>" plus margin, so the pair looks even.
        for (QPushButton* b : {prevA, nextA})
            b->setFixedWidth(b->fontMetrics().horizontalAdvance(QStringLiteral(">>")) + 32);
        prevA->setToolTip(QStringLiteral("Vorherige Adresse"));
        nextA->setToolTip(QStringLiteral("Nächste Adresse"));
        top->addWidget(prevA);
        top->addWidget(nextA);
        outer->addLayout(top);

        auto* addr = new QHBoxLayout;
        auto* summary = makeControl<QPlainTextEdit>(&d, contactctl::Summary);
        summary->setReadOnly(true);
        // Tab moves on instead of being taken as a character.
        summary->setTabChangesFocus(true);
        // Leaves the summary out of the tab order, but its text can still be clicked, selected and
        // copied.
        summary->setFocusPolicy(Qt::ClickFocus);
        summary->setMinimumHeight(summary->fontMetrics().lineSpacing() * 8 + 12);
        summary->setMinimumWidth(summary->fontMetrics().averageCharWidth() * 60);
        addr->addWidget(summary, 1);
        auto* countCol = new QVBoxLayout;
        auto* count = edit(d, contactctl::Count, 0);
        count->setReadOnly(true);
        count->setFocusPolicy(Qt::NoFocus);
        count->setAlignment(Qt::AlignRight);
        count->setFixedWidth(count->fontMetrics().averageCharWidth() * 6 + 12);
        countCol->addWidget(label(d, "Anz.", count));
        countCol->addWidget(count);
        countCol->addStretch();
        addr->addLayout(countCol);
        outer->addLayout(addr);

        auto* line = new QFrame(&d);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        outer->addWidget(line);

        // The contact person.
        auto* grid = new QGridLayout;
        grid->setHorizontalSpacing(8);
        grid->setColumnStretch(1, 1);
        grid->setColumnStretch(3, 1);
        // Room for a full name, function or department without scrolling.
        const int ch = d.fontMetrics().averageCharWidth();
        grid->setColumnMinimumWidth(1, ch * 36);
        grid->setColumnMinimumWidth(3, ch * 28);
        // The column given is that of the label, and the control goes one to the right: column 2
        // puts the label in 2 and the field in 3, the two stretching columns being 1 and 3.
        auto pair = [&](int row, int col, const char* text, QWidget* w) {
            grid->addWidget(label(d, text, w), row, col);
            grid->addWidget(w, row, col + 1);
        };
        auto* name = edit(d, contactctl::Name, 25);
        auto* vorname = edit(d, contactctl::Vorname, 12);
        pair(0, 0, "N&ame", name);
        pair(0, 2, "&Vorname", vorname);
        auto* funktion = edit(d, contactctl::Funktion, 30);
        auto* sex = makeControl<QComboBox>(&d, contactctl::Sex);
        // The order of the entries matters, since fill() selects by index; the same goes for the
        // languages below.
        for (const auto& e : sexEntries()) sex->addItem(qs(e));
        pair(1, 0, "&Funktion", funktion);
        pair(1, 2, "&Geschlecht", sex);
        pair(2, 0, "Ab&teilung", edit(d, contactctl::Abteilung, 30));
        pair(2, 2, "Bereich", edit(d, contactctl::Bereich, 20));
        pair(3, 0, "T&el. Gesch.", edit(d, contactctl::TelGesch, 20));
        pair(3, 2, "Tel. Priv.", edit(d, contactctl::TelPriv, 20));
        pair(4, 0, "Telefa&x", edit(d, contactctl::Fax, 20));
        pair(4, 2, "Handy", edit(d, contactctl::Handy, 20));
        auto* mail = makeControl<MaskedEdit>(&d, contactctl::Email);
        grid->addWidget(label(d, "eMail", mail), 5, 0);
        // Spans columns 1 to 3, as an address can be much longer than the other fields.
        grid->addWidget(mail, 5, 1, 1, 3);
        auto* gebtag = makeControl<MaskedEdit>(&d, contactctl::Birthday);
        // One digit wider than a date with a four-digit year.
        gebtag->setMaximumWidth(gebtag->fontMetrics().horizontalAdvance(QStringLiteral("00.00.00000")) + 16);
        auto* language = makeControl<QComboBox>(&d, contactctl::Language);
        for (const auto& e : languageEntries()) language->addItem(qs(e));
        grid->addWidget(label(d, "Geb.Tag", gebtag), 6, 0);
        grid->addWidget(gebtag, 6, 1, Qt::AlignLeft);
        pair(6, 2, "Anr&ede", language);
        auto* rem = makeControl<QPlainTextEdit>(&d, contactctl::Remark);
        rem->setTabChangesFocus(true);
        rem->setFixedHeight(rem->fontMetrics().lineSpacing() * 3 + 12);
        // The builder runs on each new dialog, so each remark gets its own handlers and its own
        // recorded position.
        limitText(rem, kRemarkLimit);
        auto* remLabel = label(d, "Be&merkung", rem);
        remLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        grid->addWidget(remLabel, 7, 0);
        grid->addWidget(rem, 7, 1, 1, 3);
        outer->addLayout(grid);

        auto* buttons = new QHBoxLayout;
        buttons->addWidget(makeButton(&d, kSave, "S&peichern"));
        buttons->addWidget(makeButton(&d, kNew, "&Neu"));
        // The ampersand makes "<" the shortcut key. The address buttons at the top carry the same
        // signs without one, so the key is unambiguous.
        auto* prevC = makeButton(&d, kPrevContact, "&<<");
        auto* nextC = makeButton(&d, kNextContact, "&>>");
        prevC->setToolTip(QStringLiteral("Vorheriger Ansprechpartner"));
        nextC->setToolTip(QStringLiteral("Nächster Ansprechpartner"));
        buttons->addWidget(prevC);
        buttons->addWidget(nextC);
        buttons->addWidget(makeButton(&d, kDelete, "&Löschen"));
        buttons->addStretch(1);
        buttons->addWidget(makeButton(&d, kClose, "&Beenden"));
        outer->addLayout(buttons);
    });
}

QWidget* TTPAEN() {
    // Checked before the refusal, so a window already open comes back even when a new one would be
    // refused.
    if (QWidget* open = raiseListed(kHandle)) return open;
    // An empty text means the window may open; otherwise the text is the reason shown to the user.
    const std::string refusal = contactWindowRefusal();
    if (!refusal.empty()) {
        MODELESSMSG(qs(refusal));
        return nullptr;
    }
    registerPartnerTemplate();
    auto* d = new PartnerDialog;
    if (!openListed(d, kTemplate, "Adresse_p", kHandle, kTicks)) return nullptr;
    if (QWidget* name = control(d, contactctl::Name)) name->setFocus();
    return d;
}

}  // namespace vd::ui
