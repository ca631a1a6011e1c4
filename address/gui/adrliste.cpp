/*
 * Runs the sorted address list and two overviews, one for an address and one for a contact person.
 * ADRESSBROWS finds a start record, builds the list and sets the hook through which an address
 * save reaches it. Moving the list's cursor posts MSG_1102 to an open overview, which then shows
 * that record; OK or a double click puts the number into KUN2 and opens the address overview. Both
 * overviews use one handle, so opening either closes the one before. The list draws straight from
 * the address table and polls a stamp over its index files to notice changes from elsewhere.
 */
#include "address/gui/adrliste.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QScreen>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

#include "address/gui/adredit.h"
#include "address/gui/adrtabs.h"
#include "address/overview.h"
#include "app/appobject.h"
#include "app/globals.h"
#include "data/cdx.h"
#include "data/nettable.h"
#include "data/ntx.h"
#include "data/table.h"
#include "util/codepage.h"
#include "util/strutil.h"
#include "ui/gui/formrows.h"
#include "ui/gui/trivmsg.h"
#include "ui/gui/browse.h"
#include "ui/gui/dialog.h"
#include "ui/gui/odlist.h"
#include "ui/gui/services.h"

namespace vd::ui {
namespace {

constexpr const char* kListTemplate = "OADRESSEN_2";
constexpr const char* kListHandle = "hadrliste";
constexpr const char* kViewHandle = "heinzadr";
constexpr int kTicks = 1800;
// Both messages are posted by the refresh hook set in ADRESSBROWS and carry the record number in
// lParam.
constexpr int MSG_REDRAW_LINE = 1201;
constexpr int MSG_RELOAD_PAGE = 1202;

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The overview shows its whole address text selected. Qt paints a real selection clipped to the
// line boxes, which are lower than capitals with umlauts ("MÜNCHEN" came out as "MUNCHEN"), so
// the text is marked by its formats instead: every line on the highlight, the text in the
// highlight's colour, the dots reaching into the highlighted line above. Copying takes the whole
// text while it is marked; the first click or key of the user's own gives the normal editor.
constexpr const char* kMarked = "vdWholeTextMarked";

void markWholeText(QPlainTextEdit* e) {
    const QPalette p = e->palette();
    QTextBlockFormat line;
    // The colours come from the palette's Active group, so the mark looks the same when the window
    // is not the active one. The block format colours the whole width of the line, the character
    // format below only the letters.
    line.setBackground(p.brush(QPalette::Active, QPalette::Highlight));
    QTextCharFormat text;
    text.setForeground(p.brush(QPalette::Active, QPalette::HighlightedText));
    QTextCursor c(e->document());
    c.select(QTextCursor::Document);
    c.mergeBlockFormat(line);
    c.mergeCharFormat(text);
    // Puts the cursor at the start without a selection, so that no real selection is painted over
    // the mark.
    e->moveCursor(QTextCursor::Start);
    e->setProperty(kMarked, true);
}

void unmarkWholeText(QPlainTextEdit* e) {
    // Called for nearly every key and click, so it returns at once when there is no mark left to
    // remove.
    if (!e->property(kMarked).toBool()) return;
    e->setProperty(kMarked, false);
    QTextCursor c(e->document());
    c.select(QTextCursor::Document);
    // The formats are set, not merged: merging an empty format would leave the mark's colours in
    // place.
    c.setBlockFormat(QTextBlockFormat());
    c.setCharFormat(QTextCharFormat());
}

// What copying takes from the address text: all of it while it is marked, else the selection.
QString addressTextToCopy(QPlainTextEdit* e) {
    if (e->property(kMarked).toBool()) return e->toPlainText();
    // Qt separates the lines of selectedText() with the Unicode paragraph separator; other
    // programs expect a newline on the clipboard.
    return e->textCursor().selectedText().replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
}

// The user's own click or key ends the mark; copying keys copy the marked text.
class MarkFilter : public QObject {
public:
    // The edit field owns the filter, so e_ stays valid for as long as the filter lives.
    explicit MarkFilter(QPlainTextEdit* e) : QObject(e), e_(e) {}
    bool eventFilter(QObject* o, QEvent* ev) override {
        if (ev->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(ev);
            // While the text is marked the editor has no selection of its own to copy. The filter
            // copies the whole text and returns true, so the editor does not handle the key as
            // well.
            if (k->matches(QKeySequence::Copy) && e_->property(kMarked).toBool()) {
                QApplication::clipboard()->setText(addressTextToCopy(e_));
                return true;
            }
            // Keys without Ctrl end the mark, and so does Select All, which asks for a real
            // selection. Other Ctrl combinations leave it standing.
            if (!(k->modifiers() & Qt::ControlModifier) || k->matches(QKeySequence::SelectAll)) unmarkWholeText(e_);
        } else if (ev->type() == QEvent::MouseButtonPress) {
            unmarkWholeText(e_);
        }
        return QObject::eventFilter(o, ev);
    }

private:
    QPlainTextEdit* e_;
};

db::Table* addressTable() {
    VD_DDE* a = OAPP();
    // Null without the application object or while the address table is not open. The list then
    // comes up without a browse, which is why its methods test browse_.
    if (!a) return nullptr;
    auto& p = a->kundenst();
    return p ? &p->table() : nullptr;
}

// The change counters of the table's index files: another workstation's change moves them.
uint64_t changeStamp(db::Table& t) {
    // Two stamps are only compared for being equal; the size of the sum means nothing. Index files
    // that are neither CDX nor NTX add nothing, but the record count at the end still shows
    // records that were added.
    uint64_t sum = 0;
    for (db::IndexFile* f : t.indexFiles()) {
        // Refreshed before the counter is read, so that the counter is not one remembered from an
        // earlier look at the file.
        f->refresh();
        if (auto* c = dynamic_cast<db::CdxFile*>(f)) sum += c->changeCounter();
        else if (auto* n = dynamic_cast<db::NtxFile*>(f)) sum += n->changeCounter();
    }
    return sum + t.recCount();
}

QPixmap notePixmap(int h) {
    QPixmap pm(h, h);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(QColor(90, 90, 0));
    p.setBrush(QColor(255, 240, 120));
    p.drawRect(2, 1, h - 5, h - 3);
    // Ruled lines three pixels apart, kept inside the border. With h = 12 the sheet is 7 by 9
    // pixels and gets lines at y = 4 and y = 7.
    for (int y = 4; y < h - 3; y += 3) p.drawLine(4, y, h - 5, y);
    return pm;
}

// ---- the list ------------------------------------------------------------------------------------

class AddressListDialog : public Dialog {
public:
    explicit AddressListDialog(int order) : order_(order) {}
    Browse* browse() const { return browse_; }

protected:
    // Until the user arranged the columns, the number stands beside the name, where it is seen
    // without scrolling; and the window opens wide enough for the columns (a stored size wins).
    void showNumberAndFit() {
        // The place of "Nr." in the column list of OnINITDIALOG, counted from one; it must change
        // along with that list.
        constexpr int kNumberColumn = 15;
        const LayoutStore store = browse_->layoutStore();
        // A stored layout means that the user has arranged the columns, and then nothing is moved.
        if (!(store.get && store.get(layoutKey(1)))) {
            const auto& shown = browse_->displayed();
            // Positions count from 0. The number column moves to position 1, right after the name;
            // at position 0 or 1 it stays where it is.
            for (int i = 0; i < int(shown.size()); ++i)
                if (shown[size_t(i)].defined == kNumberColumn && i > 1) browse_->moveColumn(i, 1);
        }
        const QScreen* screen = QGuiApplication::primaryScreen();
        const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 1024);
        int wanted = browse_->pointerWidth() + 60;  // the row pointer, scroll bar and margins
        for (const LayoutColumn& c : browse_->displayed()) wanted += c.width;
        // The width is held between 660 pixels and nine tenths of the screen, the height between
        // 420 and 560. With the 1280 by 1024 fallback the window can be up to 1152 wide and is 512
        // high.
        resize(std::clamp(wanted, 660, area.width() * 9 / 10), std::clamp(area.height() / 2, 420, 560));
    }

    void OnINITDIALOG() override {
        setCloseButton(113);
        setCommandTimeout(kListHandle, kTicks);
        db::Table* t = addressTable();
        searchActive_ = true;
        setDlgItemText(this, 300, QString::number(order_));
        if (t) {
            const QFontMetrics fm(font());
            // n letters "X" plus the blank every cell starts with, so that a five-digit postcode
            // fits its four-letter column as it did in the proportional font it was measured in.
            const int x = fm.horizontalAdvance('X');
            // If an X is 10 pixels wide, the "Plz" column gets 4 * 10 + 20 = 60 pixels.
            const int pad = 2 * x;
            // The number passed to col picks the field in listCell and equals the column's place
            // in the list below, counted from one. A column inserted in the middle shifts the
            // numbers after it.
            auto col = [](int n) {
                return [n](db::Table& t) { return qs(addr::listCell(t, n)); };
            };
            const QString telex = qs(G().TELEX_TEXT), btx = qs(G().BTX_TEXT);
            std::vector<BrowseColumn> cols = {
                {QStringLiteral("Name"), 'C', 18 * x + pad, col(1), {}},
                {QStringLiteral("Plz"), 'C', 4 * x + pad, col(2), {}},
                {QStringLiteral("Ort"), 'C', 15 * x + pad, col(3), {}},
                {QStringLiteral("Plz-2"), 'C', 4 * x + pad, col(4), {}},
                {QStringLiteral("Postfach"), 'C', 5 * x + pad, col(5), {}},
                {QStringLiteral("Straße"), 'C', 16 * x + pad, col(6), {}},
                {QStringLiteral("Branche"), 'C', 12 * x + pad, col(7), {}},
                {QStringLiteral("Notiz"), 'P', 4 * x + pad, col(8), {}},
                {QStringLiteral("Telefon"), 'C', 13 * x + pad, col(9), {}},
                {QStringLiteral("Telefax"), 'C', 13 * x + pad, col(10), {}},
                {telex, 'C', 10 * x + pad, col(11), {}},
                {btx, 'C', 15 * x + pad, col(12), {}},
                {QStringLiteral("Land"), 'C', 8 * x + pad, col(13), {}},
                {QStringLiteral("Bemerkung"), 'C', 15 * x + pad, col(14), {}},
                {QStringLiteral("Nr."), 'N', 5 * x + pad, col(15), {}},
            };
            const QPixmap note = notePixmap(std::max(12, fm.height()));
            // Index 7 is the eighth column, "Notiz", the one with type 'P'. The picture has to be
            // set here, before the columns are moved into the browse. The function holds its own
            // copy of the pixmap, as it outlives this method.
            cols[7].picture = [note](const QString&) { return note; };
            // order_ is a known order here: ADRESSBROWS replaces an unknown one by 2, and the
            // combo handler accepts only numbers that listOrder knows. The result is therefore
            // used without a test, as in setKeyRange and checkChanges.
            t->setOrder(addr::listOrder(order_)->tag);
            if (start_) t->goTo(start_);
            browse_ = new Browse(this, 101, *t, std::move(cols), "AdressListe");
            browse_->onSelChange = [](int, uint32_t rec, bool) {
                // An open overview follows the cursor. Record 0 is not sent, and the overview is
                // looked up each time because it can be closed or replaced while the list stays
                // open.
                if (QWidget* v = WindowRegistry::get(kViewHandle); v && rec) postMessage(v, MSG_1102, 0, qintptr(rec));
            };
            browse_->onDoubleClick = [this](uint32_t, int) { postMessage(this, WM_COMMAND, 112); };
            browse_->setTypeAheadKey([this](const std::string& b) { return addr::typeAheadKey(order_, b); });
            stamp_ = changeStamp(*t);
            showNumberAndFit();
        }
        if (auto* combo = controlAs<QComboBox>(this, 103)) {
            // Filling the box and choosing its entry would otherwise signal a selection change as
            // if the user had made it.
            QSignalBlocker block(combo);
            for (const auto& o : addr::listOrders()) combo->addItem(QString::fromUtf8(o.caption));
            // Orders count from 1 and combo entries from 0, so order 3 is entry 2; OnCOMMAND adds
            // the 1 again.
            combo->setCurrentIndex(order_ - 1);
        }
        setTitle();
        setKeyRange(start_);
        _Set_nKontextID(0);
        setIniEntry("adressen_2");
        // Other workstations: reload when the address orders changed.
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this] { checkChanges(); });
        // Looks every two seconds. The timer is a child of the dialog and goes away with it.
        timer->start(2000);
        Dialog::OnINITDIALOG();
        if (browse_) browse_->setFocus();
    }

    std::optional<qintptr> OnCOMMAND(int id, int notify, qintptr lParam) override {
        switch (id) {
            case 103:
                if (notify == LBN_SELCHANGE) {
                    auto* combo = controlAs<QComboBox>(this, 103);
                    const int order = combo ? combo->currentIndex() + 1 : order_;
                    if (order != order_ && addr::listOrder(order)) {
                        // order_ must change before the calls below, since title, key range and
                        // hidden field are all taken from it.
                        order_ = order;
                        setTitle();
                        setDlgItemText(this, 300, QString::number(order_));
                        // The record under the cursor is handed on, so the user stays on the same
                        // address when the sorting changes.
                        setKeyRange(browse_ ? browse_->Get_nRecNo() : 0);
                        // Emptying the search field raises EN_CHANGE as typing does; the flag
                        // keeps that from starting a search.
                        searchActive_ = false;
                        setDlgItemText(this, 104, QString());
                        searchActive_ = true;
                        if (QWidget* s = control(this, 104)) s->setFocus();
                    }
                }
                return 1;
            case 104:
                if (notify == EN_CHANGE && searchActive_ && browse_) {
                    // The key depends on the order, since the same text is sought as a name in one
                    // and as a postcode in another. An empty key leaves the cursor where it is.
                    const std::string key = addr::listSearchKey(order_, dlgItemText(this, 104).toStdString());
                    if (!key.empty()) browse_->VLSeek(key, true);
                }
                return 1;
            case 112: ok(); return 1;
            default: return Dialog::OnCOMMAND(id, notify, lParam);
        }
    }

    std::optional<qintptr> OnMessage(int msg, qintptr wParam, qintptr lParam) override {
        if (!browse_) return Dialog::OnMessage(msg, wParam, lParam);
        if (msg == MSG_REDRAW_LINE) {
            // A changed record needs only its own line drawn again; the page and the cursor stay.
            browse_->RefreshRecord(uint32_t(lParam));
            return 1;
        }
        // A new record can shift the whole page, so the range is set again around it. Without a
        // record number the one under the cursor is kept.
        if (msg == MSG_RELOAD_PAGE) {
            if (lParam > 0) browse_->table().goTo(uint32_t(lParam));
            setKeyRange(lParam > 0 ? uint32_t(lParam) : browse_->Get_nRecNo());
            return 1;
        }
        return Dialog::OnMessage(msg, wParam, lParam);
    }

    void OnDESTROY() override {
        if (addressListRefreshHook() && WindowRegistry::get(kListHandle) == this) {
            // the hook only acts while a list is registered
        }
        Dialog::OnDESTROY();
    }

public:
    // Has to be set before the dialog is built, because OnINITDIALOG positions the table and the
    // browse with it.
    uint32_t start_ = 0;

    // SETKNRORDER: order, key range and a refresh from `record` (0: the first of the range).
    void setKeyRange(uint32_t record) {
        if (!browse_) return;
        db::Table& t = browse_->table();
        auto range = addr::listKeyRange(t, order_);
        // Comes after listKeyRange, which is given the same table: the display order must be the
        // last one selected before the browse reads.
        t.setOrder(addr::listOrder(order_)->tag);
        browse_->setOrder(t.orders().empty() ? 0 : orderNumber(t), true);
        if (range) browse_->setScope(range->first, range->last);
        else browse_->setScope(std::string(1, '\x01'), std::string(1, '\x01'));  // an empty range
        if (record) {
            // The table has to stand on the record before the refresh, which starts from there;
            // the other branch starts at the head of the range.
            t.goTo(record);
            browse_->REFRESHALL(0, -2);
        } else {
            browse_->REFRESHALL(0, -1);
        }
        // Taken anew, so that the next timer tick does not see what was just loaded as a change
        // and refresh a second time.
        stamp_ = changeStamp(t);
    }

    void checkChanges() {
        // A hidden list does not read the index files. As its stamp stays old, the first tick
        // after it is shown again catches up on any change.
        if (!browse_ || !isVisible()) return;
        db::Table& t = browse_->table();
        const uint64_t now = changeStamp(t);
        if (now == stamp_) return;
        stamp_ = now;
        // The first record on the page and the cursor's row are noted before the scope changes, so
        // that the page does not jump while the user is reading. With no record in the first row,
        // -1 is passed instead.
        const uint32_t first = browse_->rowRecord(0);
        const int row = browse_->cursorRow();
        auto range = addr::listKeyRange(t, order_);
        t.setOrder(addr::listOrder(order_)->tag);
        if (range) browse_->setScope(range->first, range->last);
        browse_->REFRESHALL(row, first ? int64_t(first) : -1, false);
    }

private:
    static int orderNumber(db::Table& t) {
        // Gives the place of the table's current order in its list, counted from one, or 0 if it
        // is not there: as the second of three orders it gives 2.
        auto names = t.orders();
        auto it = std::find(names.begin(), names.end(), t.orderName());
        return it == names.end() ? 0 : int(it - names.begin()) + 1;
    }

    void setTitle() {
        const auto* o = addr::listOrder(order_);
        setWindowTitle(QStringLiteral("Adressenliste nach ") + QString::fromUtf8(o ? o->caption : ""));
    }

    void ok() {
        // Without a browse the record is 0, which takes the same way as a row that cannot be used:
        // the message, and KUN2 stays.
        const uint32_t rec = browse_ ? browse_->Get_nRecNo() : 0;
        // Refused before KUN2 changes: a deleted record or none keeps the current address.
        auto number = addr::usableAddress(rec);
        if (!number) {
            MODELESSMSG(QStringLiteral("Sie müssen zuerst ein Adresse wählen!"));
            return;
        }
        G().KUN2 = *number;
        // The order goes along so that << and >> in the overview step through the addresses in the
        // sorting of the list.
        EINZELADRESSE(rec, order_);
    }

    int order_ = 2;
    bool searchActive_ = false;
    // The result of changeStamp at the last load; checkChanges does nothing while it is unchanged.
    uint64_t stamp_ = 0;
    Browse* browse_ = nullptr;
};

// ---- the overviews -------------------------------------------------------------------------------

class OverviewDialog : public Dialog {
public:
    // contactView fixes the layout for the life of the window. record and contact are record
    // numbers, with contact 0 for none, and order is the sorting in which step() moves.
    OverviewDialog(bool contactView, uint32_t record, uint32_t contact, int order)
        : contactView_(contactView), record_(record), contact_(contact), order_(order) {}

protected:
    void OnINITDIALOG() override {
        setCloseButton(113);
        setCommandTimeout(kViewHandle, kTicks);
        initialising_ = true;
        auto* textEdit = controlAs<QPlainTextEdit>(this, 1103);
        if (textEdit) {
            auto* marks = new MarkFilter(textEdit);
            // Qt delivers keys to the edit field but mouse clicks to its viewport, so the filter
            // has to sit on both.
            textEdit->installEventFilter(marks);
            textEdit->viewport()->installEventFilter(marks);
            installLinkAction(textEdit);
        }
        tabs_ = findChild<AddressTabs*>();
        if (!contactView_) {
            list_ = new OdList(this, 1101, {40, 20, 20, 20});
            connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
                // The handler must stay out while fill() rebuilds the list. A cleared list reports
                // row -1, and a row without an entry in lines_ has no contact to show.
                if (initialising_ || row < 0 || size_t(row) >= lines_.size()) return;
                contact_ = lines_[size_t(row)].recno;
                G().PART2 = contact_;
                // Only the text is renewed. Building the list again would put the cursor back on
                // the first contact and undo the user's choice.
                fill(false);
            });
            connect(list_, &QListWidget::itemDoubleClicked, this, [this] { postMessage(this, WM_COMMAND, 112); });
        }
        if (QWidget* b = control(this, 106)) b->setEnabled(G().KUND_NOT);
        if (tabs_) tabs_->initAdditional();
        fill(true);
        _Set_nKontextID(contactView_ ? 220 : 218);
        setIniEntry(contactView_ ? "Adressen_6" : "Adressen_5");
        Dialog::OnINITDIALOG();
        if (tabs_) tabs_->setCurrentIndex(0);
        initialising_ = false;
        // fill() loads the additional fields but not the attachments; this message brings them.
        postMessage(this, MSG_NOTE_SAVED);
    }

    std::optional<qintptr> OnCOMMAND(int id, int notify, qintptr lParam) override {
        switch (id) {
            case 104:
            case 105: step(id == 105); return 1;
            case 106:
                if (addressNoteHook()) addressNoteHook()(record_);
                return 1;
            case 107:
                if (overviewPrintHook()) overviewPrintHook()(this);
                return 1;
            case 112:
                // The button leads from either view to the other. Both calls end in openOverview,
                // which destroys the window under this handle, that is, this one; nothing of the
                // object may be used after them.
                if (contactView_) {
                    EINZELADRESSE(record_, order_);
                } else if (contact_ == 0) {
                    MODELESSMSG(QStringLiteral("Sie müssen zuerst einen Ansprechpartner wählen!"));
                } else {
                    PARTADRESSE(contact_, order_);
                }
                return 1;
            case 114:
                if (auto* e = controlAs<QPlainTextEdit>(this, 1103))
                    QApplication::clipboard()->setText(addressTextToCopy(e));
                return 1;
            // Arriving as a command, it renews the text and the mark on the note button; arriving
            // as a message, it loads the attachments (see OnMessage).
            case MSG_NOTE_SAVED: fill(false); return 1;
            default: return Dialog::OnCOMMAND(id, notify, lParam);
        }
    }

    std::optional<qintptr> OnMessage(int msg, qintptr wParam, qintptr lParam) override {
        if (msg == MSG_1102) {
            if (initialising_ || lParam <= 0) return 1;
            // A record without a usable address leaves the overview on the one it shows, with KUN2
            // unchanged.
            auto number = addr::usableAddress(uint32_t(lParam));
            if (!number) return 1;
            const std::string before = shownNumber_;
            record_ = uint32_t(lParam);
            // The contact belonged to the former address. In the address view fill() then takes
            // the first contact of the new one.
            contact_ = 0;
            G().KUN2 = *number;
            fill(!contactView_);
            if (shownNumber_ != before && tabs_) tabs_->fillAttachments(shownNumber_);
            return 1;
        }
        if (msg == MSG_NOTE_SAVED) {
            if (tabs_) tabs_->fillAttachments(shownNumber_);
            return 1;
        }
        return Dialog::OnMessage(msg, wParam, lParam);
    }

    void OnACTIVATE(bool active) override {
        Dialog::OnACTIVATE(active);
        G().NHELPID = active ? (contactView_ ? 220 : 218) : 0;
        if (!active) return;
        // The number is empty until a fill() has succeeded; KUN2 keeps its value then instead of
        // being cleared.
        if (!shownNumber_.empty()) G().KUN2 = shownNumber_;
        G().PART2 = contact_;
        RESETTIMEOUT(kViewHandle, kTicks);
    }

private:
    // EINADRFUELL with the window's controls; refillList: the contact list too.
    void fill(bool refillList) {
        addr::OverviewData d = addr::overviewOf(record_, contactView_, contact_, G().KUND_NOT);
        // Without a result nothing has changed yet: display, record_ and KUN2 stay with the last
        // address.
        if (!d.ok) return;
        // The record reported back is kept, not the one asked for; step() starts from it.
        record_ = d.addressRecno;
        shownNumber_ = d.number;
        G().KUN2 = d.number;
        if (tabs_) tabs_->fillAdditional(d.number);
        QString text = qs(d.text);
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        if (auto* e = controlAs<QPlainTextEdit>(this, 1103)) {
            e->setPlainText(text);
            // Setting the text drops the mark's formats, so it is marked again after each fill,
            // even if the user had ended the mark before.
            markWholeText(e);
        }
        if (QWidget* b = control(this, 106))
            if (auto* pb = qobject_cast<QPushButton*>(b))
                pb->setText(d.hasNote ? QStringLiteral("&Notiz !") : QStringLiteral("&Notiz"));
        setWindowTitle(qs(d.title));
        // The contact view has single fields and no list, so it ends in this block whatever
        // refillList says. contact_ takes the contact reported back, from which step() goes on.
        if (contactView_) {
            setDlgItemText(this, 1129, QString::number(d.contactCount));
            contact_ = d.contact.recno;
            if (QWidget* b = control(this, 112)) b->setEnabled(true);
            const std::pair<int, const std::string*> fields[] = {
                {1115, &d.contact.name},     {1116, &d.contact.vorname},  {1117, &d.contact.funktion},
                {1118, &d.contact.bereich},  {1119, &d.contact.abteilung}, {1120, &d.contact.telefon},
                {1140, &d.contact.telgesch}, {1141, &d.contact.handy},    {1121, &d.contact.telefax},
                {1131, &d.contact.email},    {1122, &d.contact.remark}};
            for (const auto& [id, v] : fields) {
                QString s = qs(*v);
                s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
                setDlgItemText(this, id, s);
            }
            return;
        }
        if (!refillList || !list_) return;
        // setCurrentRow below signals a row change, and the handler for it would call fill() again
        // from within this one.
        initialising_ = true;
        list_->clear();
        // Entry i of lines_ belongs to row i of the list, and the row handler finds the contact's
        // record that way. Both must be filled together and in the same order.
        lines_ = addr::contactLinesOf(d.number);
        for (const auto& l : lines_) list_->addItem(qs(l.text));
        // Without contacts there is nothing for the other view to show, so its button is off and
        // contact_ becomes 0.
        if (QWidget* b = control(this, 112)) b->setEnabled(!lines_.empty());
        if (!lines_.empty()) {
            list_->setCurrentRow(0);
            // Set by hand, because the row handler, which does this for the user's clicks, is
            // switched off here.
            contact_ = lines_.front().recno;
        } else {
            contact_ = 0;
        }
        initialising_ = false;
    }

    void step(bool forward) {
        const std::string before = shownNumber_;
        if (contactView_) {
            // Both numbers come back because the neighbouring contact may belong to another
            // address.
            auto [a, c] = addr::neighbourContact(record_, contact_, order_, forward);
            record_ = a;
            contact_ = c;
        } else {
            record_ = addr::neighbourAddress(record_, order_, forward);
            // Cleared before fill(true), which builds the contact list of the new address and
            // takes its first entry.
            contact_ = 0;
        }
        fill(true);
        // Attachments depend on the address number, so a step between contacts of one address does
        // not load them again.
        if (shownNumber_ != before) postMessage(this, MSG_NOTE_SAVED);
    }

    bool contactView_;
    uint32_t record_;
    uint32_t contact_;
    int order_;
    bool initialising_ = false;
    std::string shownNumber_;
    AddressTabs* tabs_ = nullptr;
    OdList* list_ = nullptr;
    std::vector<addr::ContactLine> lines_;
};

QPushButton* button(Dialog& d, int id, const char* text) {
    return makeControl<QPushButton>(&d, id, QString::fromUtf8(text));
}

void buildOverview(Dialog& d, bool contactView) {
    d.setWindowTitle(QStringLiteral("Adressüberblick"));
    auto* outer = new QVBoxLayout(&d);
    auto* page = new QWidget;
    auto* pv = new QVBoxLayout(page);
    auto* text = makeControl<QPlainTextEdit>(page, 1103);
    text->setReadOnly(true);
    text->setMinimumHeight(text->fontMetrics().lineSpacing() * 10);
    text->setMinimumWidth(text->fontMetrics().averageCharWidth() * 80);
    pv->addWidget(text, 2);
    if (!contactView) {
        auto* list = makeControl<QListWidget>(page, 1101);
        list->setMinimumHeight(100);
        pv->addWidget(list, 1);
    } else {
        auto* grid = new QGridLayout;
        const std::pair<int, const char*> fields[] = {
            {1115, "Name"},    {1116, "Vorname"},  {1117, "Funktion"},        {1118, "Bereich"},
            {1119, "Abteilung"}, {1120, "Tel. privat"}, {1140, "Tel. geschäftl."}, {1141, "Handy"},
            {1121, "Telefax"}, {1131, "eMail"}};
        int r = 0;
        for (const auto& [id, cap] : fields) {
            auto* e = makeControl<QLineEdit>(page, id);
            e->setReadOnly(true);
            // Two fields share a grid row, each a label with its edit field to the right. The
            // fourth (r = 3) goes to row 1, columns 2 and 3. The ten fields fill rows 0 to 4,
            // which is why the remark starts at row 5; another pair of fields would need the rows
            // below moved.
            grid->addWidget(new QLabel(QString::fromUtf8(cap), page), r / 2, (r % 2) * 2);
            grid->addWidget(e, r / 2, (r % 2) * 2 + 1);
            ++r;
        }
        auto* remark = makeControl<QPlainTextEdit>(page, 1122);
        remark->setReadOnly(true);
        remark->setMaximumHeight(remark->fontMetrics().lineSpacing() * 3 + 10);
        grid->addWidget(new QLabel(QStringLiteral("Bemerkung"), page), 5, 0);
        grid->addWidget(remark, 5, 1, 1, 3);
        grid->addWidget(new QLabel(QStringLiteral("Ansprechpartner"), page), 6, 0);
        grid->addWidget(makeControl<QLabel>(page, 1129, QString()), 6, 1);
        pv->addLayout(grid);
    }
    auto* tabs = new AddressTabs(&d, page, contactView ? "Adr6Browser" : "Adr5Browser");
    outer->addWidget(tabs, 1);
    auto* row = new QHBoxLayout;
    row->addWidget(button(d, 104, "&<<"));
    row->addWidget(button(d, 105, "&>>"));
    row->addWidget(button(d, 106, "&Notiz"));
    row->addWidget(button(d, 107, "&Drucken"));
    row->addWidget(button(d, 112, contactView ? "&Ansicht1" : "&Ansicht2"));
    row->addStretch(1);
    row->addWidget(button(d, 113, "&Schließen"));
    outer->addLayout(row);
    d.setResizable(true);
}

QWidget* openOverview(bool contactView, uint32_t record, uint32_t contact, int order) {
    // The old overview has to go before the new one is entered under the same handle.
    if (QWidget* open = WindowRegistry::get(kViewHandle)) destroyWindow(open);
    // Needed here too, since an overview can be opened without the list having been opened first.
    registerAddressListTemplates();
    auto* d = new OverviewDialog(contactView, record, contact, order);
    const char* tpl = contactView ? "ADRESSEN_6" : "ADRESSEN_5";
    d->_Set_cDlgName(tpl);
    if (!BUILDDIALOG(d, tpl)) return nullptr;
    // Enters the window under the handle by which the list's cursor messages and the next
    // openOverview find it.
    LISTDIALOG(d, kViewHandle, kTicks);
    d->Show();
    return d;
}

}  // namespace

std::function<void(QWidget*)>& overviewPrintHook() {
    // The hook exists from the first call on, whatever the order in which other code sets it.
    // While it is empty the print button does nothing.
    static std::function<void(QWidget*)> hook;
    return hook;
}

void registerAddressListTemplates() {
    // Each template is tested by itself, so repeated calls register nothing twice.
    if (!hasTemplate(kListTemplate)) {
        registerTemplate(kListTemplate, [](Dialog& d) {
            d.setWindowTitle(QStringLiteral("Adressenliste"));
            auto* outer = new QVBoxLayout(&d);
            auto* top = new QHBoxLayout;
            auto* combo = makeControl<QComboBox>(&d, 103);
            auto* search = makeControl<QLineEdit>(&d, 104);
            // Not visible to the user; the list writes the number of its current order here.
            auto* hidden = makeControl<QLineEdit>(&d, 300);
            hidden->hide();
            top->addWidget(new QLabel(QStringLiteral("Sortierung"), &d));
            top->addWidget(combo);
            top->addWidget(new QLabel(QStringLiteral("S&uchen"), &d));
            top->addWidget(search, 1);
            outer->addLayout(top);
            // Holds the place and the smallest size of the list. OnINITDIALOG creates the browse
            // with the same id, 101.
            auto* placeholder = makeControl<QWidget>(&d, 101);
            placeholder->setMinimumSize(640, 300);
            outer->addWidget(placeholder, 1);
            auto* row = addButtonRow(outer);
            row->addWidget(button(d, 112, "&OK"));
            row->addWidget(button(d, 113, "&Schließen"));
            d.setResizable(true);
        });
    }
    if (!hasTemplate("ADRESSEN_5")) registerTemplate("ADRESSEN_5", [](Dialog& d) { buildOverview(d, false); });
    if (!hasTemplate("ADRESSEN_6")) registerTemplate("ADRESSEN_6", [](Dialog& d) { buildOverview(d, true); });
}

QWidget* ADRESS2BROWS(bool byPostcode) { return ADRESSBROWS(byPostcode ? 3 : 2, true); }

QWidget* ADRESSBROWS(int order, bool atCurrent) {
    // A list already open is only brought forward: it keeps its sorting and cursor, and the
    // arguments have no effect then.
    if (QWidget* open = raiseListed(kListHandle)) return open;
    if (!addr::listOrder(order)) order = 2;
    uint32_t start = 0;
    // An error while looking for the start record is treated like an empty table: start is 0, the
    // message appears and no window opens.
    try {
        start = addr::listStart(order, atCurrent, G().KUN2, G().FIRMAI);
    } catch (const std::exception&) {
        start = 0;
    }
    if (start == 0) {
        MODELESSMSG(QStringLiteral("Keine Adressen vorhanden !"));
        return nullptr;
    }
    registerAddressListTemplates();
    // The address save tells the list: a changed record is redrawn, a new one reloads the page.
    addressListRefreshHook() = [](uint32_t record, bool isNew) {
        // The list is looked up at the time of the save, so the hook can stay set after the window
        // has closed and then does nothing.
        if (QWidget* l = WindowRegistry::get(kListHandle))
            postMessage(l, isNew ? MSG_RELOAD_PAGE : MSG_REDRAW_LINE, 0, qintptr(record));
    };
    auto* d = new AddressListDialog(order);
    d->start_ = start;
    d->_Set_cDlgName(kListTemplate);
    if (!BUILDDIALOG(d, kListTemplate)) return nullptr;
    LISTDIALOG(d, kListHandle, kTicks);
    d->Show();
    return d;
}

Browse* addressListBrowse(QWidget* list) {
    auto* d = dynamic_cast<AddressListDialog*>(list);
    // Null for any other widget, and also for a list that came up without the address table.
    return d ? d->browse() : nullptr;
}

// Starts without a contact; fill() then chooses the first one of the address, if there is one.
QWidget* EINZELADRESSE(uint32_t record, int order) { return openOverview(false, record, 0, order); }

QWidget* PARTADRESSE(uint32_t contactRecord, int order) {
    // The contact's address.
    uint32_t record = 0;
    if (VD_DDE* a = OAPP()) {
        if (auto& k = a->kontakt(); k && contactRecord) {
            db::Table& kt = k->table();
            kt.goTo(contactRecord);
            // At the end of the table after goTo there is no such contact, and record stays 0.
            if (!kt.eof()) {
                // The contact stores the number as a numeric field, while KUNDX is searched with
                // text, so it is turned into a string of width 6 first.
                const std::string number = STR(kt.getNumber("KUNDNR1"), 6);
                if (auto& ks = a->kundenst()) {
                    db::Table& t = ks->table();
                    // The order must be chosen before the seek, which looks in the current one.
                    // The list works on the same table, and for that reason it selects its own
                    // order again before it sets its range.
                    t.setOrder("KUNDX");
                    if (t.seek(db::Value::str(number))) record = t.recno();
                }
            }
        }
    }
    return openOverview(true, record, contactRecord, order);
}

}  // namespace vd::ui
