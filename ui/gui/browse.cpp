/*
 * Shows the records of a table as a scrollable list that keeps only the rows of the visible page
 * in memory. Keys, mouse, wheel, scroll bar and messages end in the move methods, which step the
 * table through order, key range and filter, rebuild rows_ and finish in afterMove, which sets the
 * bar and reports the selection. The table's own position is shared state, so a method that walks
 * the table puts it back on the cursor's record. REFRESHALL has to measure the range before
 * positions and thumb values mean anything. Table errors inside guarded switch the list to the
 * natural order. Painting uses the stored rows and does not touch the table.
 */
#include "ui/gui/browse.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTimer>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QStyleOptionHeader>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>

#include "base/errlog.h"
#include "base/settings.h"
#include "base/texts.h"
#include "data/dberror.h"
#include "data/table.h"
#include "util/codepage.h"
#include "ui/gui/appcontext.h"
#include "ui/gui/columnchooser.h"
#include "ui/gui/dialog.h"

namespace vd::ui {

namespace {

// Right-aligned cells are also cut on the left in rowPicture, so the end of a number stays
// readable.
bool rightAligned(char kind) { return kind == 'N' || kind == 'S' || kind == 'R'; }

bool computedKind(char kind) { return kind == 'B' || kind == 'R' || kind == 'P' || kind == 'E'; }

// A pause longer than this between two keys starts a new search text in typeAhead.
constexpr qint64 kTypeAheadPauseMs = 900;

QString classTitle() { return QString::fromStdString(_T2(106)); }

}  // namespace

// Runs f and turns a DbError into the fallback of engineFailed. The caller then gets R{}, that is
// false or 0, so a failed call looks like one without a result. Only DbError is caught here.
template <class F>
auto Browse::guarded(F&& f) -> decltype(f()) {
    using R = decltype(f());
    // A nested call runs bare, so its error unwinds to the outermost guarded call. Without this an
    // inner method would repair the list while the outer one went on with a table position that no
    // longer fits.
    if (guardDepth_ > 0) return f();
    ++guardDepth_;
    try {
        if constexpr (std::is_void_v<R>) {
            f();
            --guardDepth_;
            return;
        } else {
            // The result is held back until the depth is counted down; returning f() directly
            // would skip that.
            R r = f();
            --guardDepth_;
            return r;
        }
    } catch (const db::DbError& e) {
        // The depth has to be down before engineFailed runs, because that calls REFRESHALL, which
        // needs a guard of its own. A second error then lands here again, now with order 0, and
        // ends there.
        --guardDepth_;
        engineFailed(e);
        if constexpr (!std::is_void_v<R>) return R{};
    }
}

// Reacts to a table error in two steps: with an index active the list falls back to order 0 and is
// read again; with order 0 already active it is emptied. As the second case does not refresh, the
// two cannot call each other endlessly.
void Browse::engineFailed(const db::DbError& e) {
    // SelectAll may have been interrupted with its wait cursor still set. With no override cursor
    // active this call does nothing.
    QApplication::restoreOverrideCursor();
    const std::string detail = std::string(e.what()) + " DosCode 0 SubCode " + std::to_string(int(e.code()));
    const std::string alias(table_.alias());
    if (order_ == 0) {
        // The table itself cannot be read: an empty list, no retry.
        QW_ERRLOG("Fehler in QW_BROWSE " + name_ + " bei SKIPFILTER()", detail);
        // Range, position and rows are reset together, so that the bar is disabled and later moves
        // find no rows and return.
        rows_.clear();
        cursor_ = 0;
        position_ = 0;
        scale_ = ThumbScale(0);
        updateBar();
        update();
        messageBox(QStringLiteral("Fehler"),
                   QStringLiteral("Die Tabelle %1 kann nicht gelesen werden.\n%2")
                       .arg(QString::fromStdString(alias), QString::fromUtf8(e.what())),
                   MsgIcon::Warning);
        return;
    }
    // Kept for the message, since order_ is cleared before it is shown.
    const int damaged = order_;
    QW_ERRLOG("Fehler(" + std::string(filter_ ? "2" : "1") + ") in QW_BROWSE " + name_ + " bei SKIPFILTER()", detail);
    // Natural order from its first record; the list keeps order 0 from now on.
    order_ = 0;
    // The compiled key belongs to the order just given up. Left in place, keyOf could pair it with
    // another tag.
    keyExpr_ = db::Expr();
    sortedCol_ = -1;
    // A failure here is passed over, because the REFRESHALL below reads the same table again and
    // reports it through the order 0 case.
    try {
        table_.setOrder(0);
        table_.goTop();
    } catch (const db::DbError&) {
    }
    messageBox(QStringLiteral("Fehler"),
               QStringLiteral("Indexschaden in %1, Index %2\n%3\nDie Liste zeigt die Sätze jetzt in ihrer "
                              "natürlichen Reihenfolge.")
                   .arg(QString::fromStdString(alias))
                   .arg(damaged)
                   .arg(QString::fromUtf8(e.what())),
               MsgIcon::Warning);
    // Combo box and parent still show the old order, so both are told before the rows are read
    // again.
    syncSortCombo();
    if (QWidget* p = parentWidget()) sendMessage(p, MSG_SORTED_CHANGED, 0, qintptr(id_));
    REFRESHALL(0, -1, true);
}

// Builds the list in the place of the template control with the same id, wires the bars and takes
// over the order the table is in. No rows are read here; the first REFRESHALL fills the list.
Browse::Browse(QWidget* parent, int id, db::Table& table, std::vector<BrowseColumn> columns, std::string name,
               bool multiSelect)
    : QWidget(parent), table_(table), columns_(std::move(columns)), name_(std::move(name)), id_(id), multi_(multiSelect) {
    // The list always has at least one column, here an empty one 100 wide.
    if (columns_.empty()) columns_.push_back({QString(), 'B', 100, [](db::Table&) { return QString(); }, {}});
    // Each title begins with a space; setColSort relies on it when it adds and removes its sort
    // mark.
    for (auto& c : columns_)
        if (!c.title.startsWith(' ')) c.title.prepend(' ');
    // Take the place of the template control with that id.
    if (parent) {
        if (QWidget* old = control(parent, id); old && old != this) {
            setGeometry(old->geometry());
            // A template laid out by a layout: take the placeholder's place in it.
            if (QWidget* holder = old->parentWidget(); holder && holder->layout()) {
                setParent(holder);
                // replaceWidget hands back the layout item of the old control, and the caller owns
                // it, hence the delete.
                delete holder->layout()->replaceWidget(old, this);
            }
            // The old control leaves its parent at once, so a search for the id below that parent
            // no longer meets it. Its deletion waits for the event loop, as events for it may
            // still be queued.
            old->hide();
            old->setParent(nullptr);
            old->deleteLater();
        } else if (!old && qobject_cast<Dialog*>(parent)) {
            // A dialog built from a template names the place of its list; without it the list
            // still works where its dialog puts it.
            messageBox(QStringLiteral("Fataler Fehler"), QStringLiteral("Browser Id %1 gibt es nicht!").arg(id),
                       MsgIcon::Warning);
        }
    }
    setCtrlId(this, id);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    // paintEvent fills the whole widget itself, so Qt need not clear the background first, which
    // would flicker.
    setAttribute(Qt::WA_OpaquePaintEvent);
    vbar_ = new QScrollBar(Qt::Vertical, this);
    // The vertical bar takes the id after the list's, so the ids of a dialog must leave id + 1
    // free. MSG_CREATED reports both numbers to the parent.
    setCtrlId(vbar_, id + 1);
    vbar_->setFocusPolicy(Qt::NoFocus);
    hbar_ = new QScrollBar(Qt::Horizontal, this);
    hbar_->setFocusPolicy(Qt::NoFocus);
    connect(vbar_, &QScrollBar::actionTriggered, this, [this](int action) {
        // updateBar sets settingBar_ while it changes the bar; its own changes must not move the
        // list.
        if (settingBar_) return;
        switch (action) {
            case QAbstractSlider::SliderSingleStepAdd: NextLine(); break;
            case QAbstractSlider::SliderSingleStepSub: PreviousLine(); break;
            case QAbstractSlider::SliderPageStepAdd: PageDown(); break;
            case QAbstractSlider::SliderPageStepSub: PageUp(); break;
            case QAbstractSlider::SliderToMinimum: GoToTop(); break;
            case QAbstractSlider::SliderToMaximum: GoToBottom(); break;
            // Dragging the thumb also arrives as an action and is left to the sliderMoved handler
            // below.
            default: break;
        }
        // The bar shows our position, not the one the action computed.
        QMetaObject::invokeMethod(this, [this] { updateBar(); }, Qt::QueuedConnection);
    });
    connect(vbar_, &QScrollBar::sliderMoved, this, [this](int v) {
        if (!settingBar_) thumbTo(v);
    });
    // While the thumb is held updateBar leaves its value alone, so on release it is moved to the
    // position really reached.
    connect(vbar_, &QScrollBar::sliderReleased, this, [this] { updateBar(); });
    connect(hbar_, &QScrollBar::valueChanged, this, [this](int v) {
        hOffset_ = v;
        update();
    });
    order_ = 0;
    // Orders count from 1 in the sequence of table_.orders(), and 0 is the natural order. If the
    // current tag has the second name in that list, order_ becomes 2; a name that is not found
    // leaves 0.
    if (db::Tag* t = table_.currentTag()) {
        auto names = table_.orders();
        auto it = std::find(names.begin(), names.end(), t->info().name);
        if (it != names.end()) order_ = int(it - names.begin()) + 1;
    }
    setOrder(order_, true);
    reloadLayout();
    computeMetrics();
    if (parent) sendMessage(parent, MSG_CREATED, qintptr(id), qintptr(id + 1));
}

Browse::~Browse() {
    // The chooser was created for this list and must not outlive it on screen.
    if (chooser_) chooser_->close();
    // Only a layout the user changed is written. An exception must not leave a destructor, so a
    // failed write is dropped.
    if (layoutChanged_ && !name_.empty()) {
        try {
            storeLayout();
        } catch (...) {
        }
    }
}

// ---- order, scope ----------------------------------------------------------------------------

void Browse::selectOrder() {
    // Other code may have switched the order of the shared table, so the methods that walk it call
    // this first.
    if (order_ == 0) {
        table_.setOrder(0);
        return;
    }
    table_.setOrder(order_);
}

void Browse::setOrder(int order, bool onlyOrder) {
    // Read before the order changes, while rows_ still describes the old page.
    const uint32_t keep = rows_.empty() ? 0 : rowRecord(cursor_);
    const int keepRow = cursor_;
    order_ = order;
    // The order has to be selected before the key is compiled, because currentTag() below must be
    // the tag of the new order.
    selectOrder();
    keyExpr_ = db::Expr();
    if (db::Tag* t = table_.currentTag()) keyExpr_ = db::Expr::compile(t->info().keyExpr, table_);
    sortedCol_ = -1;
    // An order may be listed under several columns; the last one that has it is marked as sorted.
    for (const auto& [col, orders] : colSort_)
        if (std::find(orders.begin(), orders.end(), order_) != orders.end()) sortedCol_ = col;
    // Used where the rows are read later or need not change, such as in the constructor.
    if (onlyOrder) return;
    REFRESHALL(keepRow, keep ? int64_t(keep) : -1);
    update();
}

void Browse::setScope(std::optional<std::string> firstKey, std::optional<std::string> lastKey) {
    // An empty key means no limit on that side. The limits are only stored; the rows on show
    // follow with the next refresh.
    first_ = firstKey && !firstKey->empty() ? firstKey : std::nullopt;
    last_ = lastKey && !lastKey->empty() ? lastKey : std::nullopt;
}

void Browse::setColSort(std::vector<std::pair<int, std::vector<int>>> sorts) {
    // Marks the sortable columns in their titles and activates the first order of the first entry.
    // Column numbers count from 1 in the defined sequence, not in the one on show.
    colSort_ = std::move(sorts);
    for (auto& c : columns_) {
        // Takes off the mark of an earlier call, so marks do not pile up: " * Name" loses two
        // characters and is " Name" again.
        if (c.title.startsWith(" * ")) c.title = c.title.mid(2);
    }
    for (const auto& [col, orders] : colSort_)
        if (col >= 1 && col <= int(columns_.size())) columns_[size_t(col - 1)].title = " *" + columns_[size_t(col - 1)].title;
    // A full change of order reads the page again. If the order stays the same, only the sorted
    // column has to be found anew.
    if (!colSort_.empty() && !colSort_.front().second.empty() && colSort_.front().second.front() != order_)
        setOrder(colSort_.front().second.front());
    else
        setOrder(order_, true);
    update();
}

bool Browse::keyOf(std::string& key) {
    // Gives the current record's key in the encoded form of the index, so it can be compared with
    // the range keys. False means no key: natural order, or an expression that failed.
    db::Tag* t = table_.currentTag();
    if (!t || keyExpr_.empty()) return false;
    try {
        key = t->encodeKey(keyExpr_.eval(table_));
        return true;
    } catch (const std::exception& e) {
        // Counts as outside the scope.
        const bool first = bool(first_);
        QW_ERRLOG(std::string("Fehler in der Method ") + (first ? "CB_bBof()" : "CB_bEof()") + " in QW_BROWSE:(" + name_ + ")",
                  "INDEXKEY() konnte in Makro nicht evaluiert werden. Fehler: " + std::string(e.what()) + "\r\n" +
                      (first ? " BOF() nicht feststellbar!" : " EOF() nicht feststellbar!") + "\r\nIndexkey(" +
                      std::to_string(order_) + "): " + t->info().keyExpr);
        return false;
    }
}

// Only a real record can be rejected; at the end of the table the answer is false, so loops must
// test eof() themselves.
bool Browse::filterRejects() { return filter_ && !table_.eof() && !filter_(table_.recno()); }

bool Browse::inScope() {
    // Tells whether the current record lies in the key range. The filter is not part of it, which
    // is why callers ask filterRejects as well.
    if (table_.eof()) return false;
    // The natural order has no keys, so there the range limits are ignored and each record belongs
    // to the list.
    if (order_ == 0 || (!first_ && !last_)) return true;
    std::string key;
    // A record whose key cannot be computed counts as outside, which ends a walk there.
    if (!keyOf(key)) return false;
    if (first_ && beforeFirstKey(key, *first_)) return false;
    if (last_ && afterLastKey(key, *last_)) return false;
    return true;
}

void Browse::skipFiltered(int64_t n) {
    // Moves by n rows of the list, not n records. Afterwards the table may stand beyond the end or
    // outside the range, so callers test eof(), bof() and inScope() before they use the record.
    if (!filter_) {
        table_.skip(n);
        checkAtEnd(n);
        return;
    }
    const int step = n > 0 ? 1 : -1;
    for (int64_t i = 0; i < (n > 0 ? n : -n); ++i) {
        // With a filter each step goes on over rejected records until one passes: if every second
        // record is rejected, n = 3 covers six. Leaving the range also ends the search, so the
        // walk does not run on through the rest of the index.
        table_.skip(step);
        while (!table_.eof() && !table_.bof() && inScope() && filterRejects()) table_.skip(step);
        if (table_.eof() || table_.bof()) break;
    }
    checkAtEnd(n);
}

void Browse::checkAtEnd(int64_t n) {
    // Paging reaches the end of the list in pieces: there the order as a whole (also beyond
    // the list's range of keys) must hold a key for every record, else it is damaged like any
    // other index and the list falls back.
    if (n <= 0 || order_ == 0 || !(table_.eof() || !inScope())) return;
    // The check is repeated only when the order or the number of records has changed since the
    // last one, as every arrival at the end comes through here.
    const uint64_t records = table_.recCount();
    if (checkedOrder_ == order_ && checkedCount_ == records) return;
    table_.checkOrderCount();
    // Noted after the check, so a check that ends in an exception does not count as done.
    checkedOrder_ = order_;
    checkedCount_ = records;
}

bool Browse::goScopeTop() {
    // Puts the table on the first row of the list. False means the list is empty, and the table
    // then stands on no usable row.
    selectOrder();
    // A soft seek lands on the first key at or above the lower limit, even if no record has
    // exactly that key. inScope below then finds out whether it is still under the upper limit.
    if (order_ != 0 && first_)
        table_.seekRaw(*first_, true);
    else
        table_.goTop();
    while (!table_.eof() && inScope() && filterRejects()) table_.skip(1);
    return inScope();
}

bool Browse::goScopeBottom() {
    // Puts the table on the last row of the list; false means there is none.
    selectOrder();
    // An empty successor means there is no upper limit or no key above the prefix; either way the
    // bottom of the order is the place to start.
    std::string succ = order_ != 0 && last_ ? prefixSuccessor(*last_) : std::string();
    if (!succ.empty()) {
        // The first key above every key with the last key's prefix, one step back: no walk over
        // the keys of the bottom.
        table_.seekRaw(succ, true);
        // With no key above the prefix, the last key of the order is the candidate. Otherwise the
        // seek went one too far.
        if (table_.eof()) table_.goBottom();
        else table_.skip(-1);
    } else {
        table_.goBottom();
    }
    while (!table_.eof() && !table_.bof() && inScope() && filterRejects()) table_.skip(-1);
    if (table_.bof() && !inScope()) return false;
    return inScope();
}

// ---- rows ------------------------------------------------------------------------------------

Browse::Row Browse::buildRow() {
    // Reads the current record into a row. Cells are stored in the defined sequence of the
    // columns, so moving or hiding a column needs no new reading of the table.
    Row r;
    r.recno = table_.recno();
    r.deleted = table_.deleted();
    r.cells.reserve(int(columns_.size()));
    const std::string alias(table_.alias());
    for (size_t i = 0; i < columns_.size(); ++i) {
        const BrowseColumn& c = columns_[i];
        QString s;
        if (c.cell) {
            try {
                s = c.cell(table_);
            } catch (const std::exception& e) {
                // The row keeps the cells built before; the rest stay empty.
                QW_ERRLOG("Fehler in der Method ELEMENT() in QW_BROWSE:(" + name_ + ")",
                          "Laufindex: " + std::to_string(i + 1) + " " + (*e.what() ? e.what() : "unbekannt?") +
                              "\r\nALIAS: " + alias + " Record: " + std::to_string(r.recno));
                LogValue::List defs;
                for (size_t j = 0; j < columns_.size(); ++j)
                    defs.push_back(LogValue(std::to_string(j + 1) + " " + std::string(1, columns_[j].kind) + " " +
                                            std::to_string(columns_[j].width) + columns_[j].title.toStdString()));
                QW_ERRLOG("aCol (" + name_ + ")", LogValue(std::move(defs)));
                while (r.cells.size() < int(columns_.size())) r.cells << QString();
                return r;
            }
        }
        std::string u;
        // Only text with a tab or a zero character needs the repair, so normal cells skip the
        // conversion. The repair works on the copy in u, and s keeps the original for the log
        // entry.
        const CellRepair what =
            s.contains('\t') || s.contains(QChar(0)) ? repairCell(u = s.toStdString()) : CellRepair::None;
        if (what != CellRepair::None) {
            auto [title, text] = cellLogEntry(what, name_, c.kind, computedKind(c.kind), int(i + 1), s.toStdString(),
                                              alias, r.recno);
            QW_ERRLOG(title, text);
            s = QString::fromStdString(u);
        }
        r.cells << s;
    }
    return r;
}

void Browse::fillFrom(uint32_t recno, int cursor) {
    // Fills the page downwards from recno, or from the table's present position if recno is 0. A
    // negative cursor keeps the present cursor row. At the end the table stands on the cursor's
    // record.
    selectOrder();
    rows_.clear();
    if (recno) table_.goTo(recno);
    // The first record is tested here because the start may itself be rejected; the later ones
    // come from skipFiltered.
    while (int(rows_.size()) < pageSize_ && !table_.eof() && inScope()) {
        if (!filterRejects()) rows_.push_back(buildRow());
        skipFiltered(1);
        if (table_.bof()) break;
    }
    if (cursor < 0) cursor = cursor_;
    // A shorter page pulls the cursor up to its last row: row 7 on a page of 5 rows becomes row 4.
    cursor_ = rows_.empty() ? 0 : std::clamp(cursor, 0, int(rows_.size()) - 1);
    // Reading the page left the table behind its last row, and updatePosition returns to whatever
    // record it finds, so the cursor's record is set first.
    if (!rows_.empty()) table_.goTo(rows_[size_t(cursor_)].recno);
    updatePosition();
    update();
}

void Browse::fillLastPage() {
    if (!goScopeBottom()) {
        rows_.clear();
        cursor_ = 0;
        updatePosition();
        update();
        return;
    }
    // Walks up from the last row until a page is counted or the top is reached, then builds the
    // page downwards from there. With ten rows per page that is nine steps back.
    uint32_t start = table_.recno();
    for (int i = 1; i < pageSize_; ++i) {
        skipFiltered(-1);
        if (table_.bof() || !inScope()) break;
        start = table_.recno();
    }
    fillFrom(start, pageSize_ - 1);
}

uint64_t Browse::REFRESHALL(int row, int64_t record, bool notify) {
    // Measures the range anew and rebuilds the page; returns the range. A record above 0 is the
    // one to start from, 0 keeps the first row, -2 starts at the table's record, -3 puts the
    // table's record at the bottom of the page, and -1 starts at the top.
    return guarded([&]() -> uint64_t {
        selected_.clear();
        selectOrder();
        // Taken before the range is measured, because goScopeTop and goScopeBottom move the table
        // away from it.
        const uint32_t tableRec = table_.eof() ? 0 : table_.recno();
        // Range: the keys from the top of the scope to its bottom.
        uint64_t range = 0;
        topRec_ = 0;
        topKeyNo_ = 0;
        if (goScopeTop()) {
            topRec_ = table_.recno();
            topKeyNo_ = table_.keyNo();
            if (goScopeBottom()) {
                const uint64_t bottomNo = table_.keyNo();
                // With the top at key 11 and the bottom at key 40 the range is 30. Records the
                // filter rejects in between are counted too, so with a filter positions are
                // approximate.
                range = bottomNo >= topKeyNo_ ? bottomNo - topKeyNo_ + 1 : 1;
                if (order_ == 0 && !filter_) range = table_.recCount();
            }
        }
        scale_ = ThumbScale(range);
        if (range == 0) {
            rows_.clear();
            cursor_ = 0;
            position_ = 0;
            updateBar();
            update();
            if (notify && onSelChange) onSelChange(-1, 0, false);
            return 0;
        }
        if (record == -3) {
            table_.goTo(tableRec);
            // The table's record may not belong to the list; then the last page is shown instead.
            if (!inScope()) {
                fillLastPage();
            } else {
                // The same walk back as in fillLastPage, but from the table's record, which so
                // becomes the last row.
                uint32_t start = tableRec;
                for (int i = 1; i < pageSize_; ++i) {
                    skipFiltered(-1);
                    if (table_.bof() || !inScope()) break;
                    start = table_.recno();
                }
                fillFrom(start, pageSize_ - 1);
                // the cursor goes to the table's record
                for (size_t i = 0; i < rows_.size(); ++i)
                    if (rows_[i].recno == tableRec) cursor_ = int(i);
            }
        } else {
            uint32_t start = 0;
            if (record > 0) start = uint32_t(record);
            else if (record == 0) start = rows_.empty() ? 0 : rows_.front().recno;
            else if (record == -2) start = tableRec;
            // Without a start record the top of the range is used. It must not be passed as a
            // negative number, which RefreshPage reads as the table's present record.
            RefreshPage(row, start ? int64_t(start) : int64_t(topRec_));
        }
        afterMove(notify);
        return range;
    });
}

void Browse::RefreshPage(int row, int64_t record) {
    // Rebuilds the page without measuring the range again. Here record 0 means the present first
    // row and a negative one the table's present record, unlike in REFRESHALL, where -1 means the
    // top.
    return guarded([&]() -> void {
        selectOrder();
        uint32_t start;
        if (record == 0) start = rows_.empty() ? topRec_ : rows_.front().recno;
        else if (record < 0) start = table_.eof() ? 0 : table_.recno();
        else start = uint32_t(record);
        // topRec_ is 0 as well when the last measuring found no rows, and the page is then emptied
        // below.
        if (start == 0) start = topRec_;
        if (start) table_.goTo(start);
        // A record that left the scope (deleted or changed elsewhere): the next row still in it,
        // else the top.
        if (!table_.eof() && (!inScope() || filterRejects())) {
            // Searches the old page from its top for a row that still belongs to the list, so the
            // view stays near the place where it was.
            uint32_t other = 0;
            for (const auto& r : rows_) {
                if (r.recno == start) continue;
                table_.goTo(r.recno);
                if (!table_.eof() && inScope() && !filterRejects()) {
                    other = r.recno;
                    break;
                }
            }
            if (other) start = other;
            else if (goScopeTop()) start = table_.recno();
            else start = 0;
            if (start) table_.goTo(start);
        }
        if (table_.eof() || start == 0) {
            rows_.clear();
            cursor_ = 0;
            updatePosition();
            update();
            return;
        }
        // row becomes the cursor row and may be negative to keep the present one.
        fillFrom(start, row);
        // A short page that does not begin at the top is filled up from the bottom.
        if (int(rows_.size()) < pageSize_ && !rows_.empty() && rows_.front().recno != topRec_) {
            // With ten rows per page and four records left from the start, the page would have
            // four rows. It is rebuilt with the last ten, and a cursor on the first of the four
            // moves to row 6, still on the same record.
            const uint32_t keep = rowRecord(cursor_);
            fillLastPage();
            for (size_t i = 0; i < rows_.size(); ++i)
                if (rows_[i].recno == keep) cursor_ = int(i);
            if (!rows_.empty()) table_.goTo(rows_[size_t(cursor_)].recno);
        }
    });
}

void Browse::RefreshRecord(uint32_t recno) {
    return guarded([&]() -> void {
        // Only a record on the page has anything to redraw; others are left until they are read.
        for (auto& r : rows_) {
            if (r.recno != recno) continue;
            selectOrder();
            table_.goTo(recno);
            if (table_.eof() || !inScope()) {
                // DeleteLine changes rows_, so r must not be used afterwards and the loop ends
                // here.
                DeleteLine(recno);
                return;
            }
            r = buildRow();
            // goTo above moved the table to the changed row, which need not be the cursor's.
            if (!rows_.empty()) table_.goTo(rows_[size_t(cursor_)].recno);
            update();
            return;
        }
    });
}

void Browse::DeleteLine(uint32_t recno) {
    return guarded([&]() -> void {
        for (size_t i = 0; i < rows_.size(); ++i) {
            if (rows_[i].recno != recno) continue;
            // The cursor keeps its row number, so the record after the removed one moves up under
            // it.
            const int keepCursor = cursor_;
            // Build the page again from the first row that stays.
            uint32_t start = 0;
            for (size_t j = 0; j < rows_.size(); ++j)
                if (j != i) {
                    start = rows_[j].recno;
                    break;
                }
            // The row is removed first, so RefreshPage does not find it when it looks for rows
            // that still belong to the list. The range is not measured again here.
            rows_.erase(rows_.begin() + long(i));
            RefreshPage(keepCursor, start ? int64_t(start) : -1);
            return;
        }
    });
}

bool Browse::VLSeek(const std::string& key, bool soft, bool notify) {
    // Searches the index for an encoded key and shows the place; the result tells whether the key
    // was found. While typing, an unsuitable text must not open a message box at each key.
    if (!inTypeAhead_ && refusedSearchText(key)) {
        messageBox(classTitle(), QString::fromStdString(refusedSearchMessage(false, oemToUtf8(key))), MsgIcon::Warning);
        return false;
    }
    return guarded([&]() -> bool {
        // Without an index there are no keys to search; VLLocate is the way for the natural order.
        if (order_ == 0) return false;
        selectOrder();
        // Remembered so that seekAndShow can leave the page alone when the seek ends on the same
        // record.
        const uint32_t before = Get_nRecNo();
        const bool found = table_.seekRaw(key, soft || true);
        return seekAndShow(found, before, notify);
    });
}

// Shows the record the table was positioned on by a seek: before the scope -> its top, after
// it -> its bottom, filtered records skipped; a record not on the page starts the page.
bool Browse::seekAndShow(bool found, uint32_t before, bool notify) {
    // The key lies above every key of the order, so the end of the list is the nearest place.
    if (table_.eof()) {
        fillLastPage();
    } else {
        std::string k;
        if (order_ != 0 && first_ && keyOf(k) && beforeFirstKey(k, *first_)) {
            goScopeTop();
        } else {
            while (!table_.eof() && inScope() && filterRejects()) table_.skip(1);
            // Behind the upper limit, or no accepted record left up to it: the last page is the
            // nearest place.
            if (!inScope()) {
                fillLastPage();
                afterMove(notify);
                return found;
            }
        }
        const uint32_t rec = table_.recno();
        // Every other record becomes the top row, even if it is already visible. Only near the end
        // of the list does it stand lower, because the page is filled up from the bottom.
        if (rec != before) {
            // With range 0 the list has not been measured, and the page alone would leave bar and
            // position unusable.
            if (scale_.range() == 0) REFRESHALL(0, rec, notify);
            else RefreshPage(0, rec);
            for (size_t i = 0; i < rows_.size(); ++i)
                if (rows_[i].recno == rec) cursor_ = int(i);
            if (!rows_.empty()) table_.goTo(rows_[size_t(cursor_)].recno);
        }
    }
    afterMove(notify);
    return found;
}

bool Browse::VLLocate(const QString& text, const std::string& fieldExpr, int flags, bool notify) {
    // Searches for text inside the value of an expression, record by record and without using
    // keys. Bit 1 of flags ignores case, bit 2 goes on after the current record and wraps at the
    // end; 3 does both.
    const std::string oem = utf8ToOem(text.toStdString());
    if (refusedSearchText(oem)) {
        messageBox(classTitle(), QString::fromStdString(refusedSearchMessage(true, text.toStdString())), MsgIcon::Warning);
        return false;
    }
    return guarded([&]() -> bool {
        selectOrder();
        db::Expr expr;
        try {
            expr = db::Expr::compile(fieldExpr, table_);
        } catch (const std::exception& e) {
            QW_ERRLOG("Fehler in der Method VLLocate() in QW_BROWSE:(" + name_ + ")", fieldExpr + ": " + e.what());
            return false;
        }
        const bool noCase = flags & 1;
        const QString wanted = noCase ? text.toUpper() : text;
        auto matches = [&]() {
            try {
                const db::Value v = expr.eval(table_);
                QString hay;
                if (v.type == db::Value::Type::Char || v.type == db::Value::Type::Memo)
                    hay = QString::fromStdString(oemToUtf8(v.s));
                else if (v.type == db::Value::Type::Num)
                    hay = QString::number(v.n, 'f', v.dec);
                else
                    return false;
                if (noCase) hay = hay.toUpper();
                return hay.contains(wanted);
            } catch (const std::exception&) {
                // A record whose expression fails is no hit, and the search goes on.
                return false;
            }
        };
        const uint32_t before = Get_nRecNo();
        // If there is no current row, before is 0 and the search begins at the top even with bit 2
        // set.
        const uint32_t startRec = (flags & 2) ? before : 0;
        bool found = false;
        auto walk = [&](uint32_t stopAt) {
            // stopAt: the record where a wrapped search began (0 = walk to the end of the scope).
            while (!table_.eof() && inScope()) {
                // After wrapping, the walk ends at the starting record without testing it. If that
                // one is the only hit, the search reports nothing found.
                if (stopAt && table_.recno() == stopAt) return false;
                if (!filterRejects() && matches()) return true;
                table_.skip(1);
            }
            return false;
        };
        if (startRec) {
            table_.goTo(startRec);
            if (!table_.eof()) table_.skip(1);
            found = walk(0);
            if (!found && goScopeTop()) found = walk(table_.eof() ? 0 : startRec);
        } else {
            found = goScopeTop() && walk(0);
        }
        if (!found) {
            // The walk has left the table elsewhere; list and table must agree on the record
            // again.
            if (before) table_.goTo(before);
            return false;
        }
        seekAndShow(true, before, notify);
        return true;
    });
}

int Browse::SelectAll() {
    // Collects the record numbers of the whole list, not only of the page, up to kMaxSelect, and
    // returns how many. A list with single selection returns 0.
    if (!multi_) return 0;
    return guarded([&]() -> int {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // Must come before selected_ is cleared, as Get_nRecNo prefers the first selected record
        // to the cursor's.
        const uint32_t back = Get_nRecNo();
        selected_.clear();
        if (goScopeTop()) {
            while (!table_.eof() && inScope() && int(selected_.size()) < kMaxSelect) {
                if (!filterRejects()) selected_.push_back(table_.recno());
                skipFiltered(1);
            }
        }
        if (back) table_.goTo(back);
        QApplication::restoreOverrideCursor();
        update();
        return int(selected_.size());
    });
}

void Browse::SelectNone() {
    selected_.clear();
    update();
}

void Browse::setMultipleSel(bool multi, bool dropRows) {
    // The selection is dropped on every call, also when the mode stays. With dropRows the list is
    // empty until the next refresh.
    multi_ = multi;
    selected_.clear();
    if (dropRows) {
        rows_.clear();
        cursor_ = 0;
    }
    update();
    if (QWidget* p = parentWidget()) sendMessage(p, MSG_RECREATED, qintptr(id_), qintptr(id_));
}

void Browse::setDropHandler(std::function<void(const QStringList&)> fn) {
    dropFiles_ = std::move(fn);
    // An empty handler switches dropping off again.
    setAcceptDrops(bool(dropFiles_));
}

void Browse::setSortCombo(QComboBox* combo) {
    sortCombo_ = combo;
    syncSortCombo();
}

void Browse::syncSortCombo() {
    if (!sortCombo_) return;
    // An entry whose data is the order number is preferred. A combo box without such data is taken
    // by position, so order 3 is entry 2.
    int index = sortCombo_->findData(order_);
    if (index < 0 && order_ >= 1 && order_ <= sortCombo_->count()) index = order_ - 1;
    if (index < 0) return;
    // Without the blocker the change would look like a choice by the user.
    const QSignalBlocker block(sortCombo_);
    sortCombo_->setCurrentIndex(index);
}

// ---- moves -------------------------------------------------------------------------------------

void Browse::GoToTop() {
    return guarded([&]() -> void {
        // An empty range leaves the page as it is.
        if (!goScopeTop()) return;
        fillFrom(table_.recno(), 0);
        afterMove(true);
    });
}

void Browse::GoToBottom() {
    return guarded([&]() -> void {
        fillLastPage();
        if (!rows_.empty()) cursor_ = int(rows_.size()) - 1;
        if (!rows_.empty()) table_.goTo(rows_.back().recno);
        afterMove(true);
    });
}

void Browse::NextLine() {
    return guarded([&]() -> void {
        if (rows_.empty()) return;
        // Inside the page only the cursor moves and nothing is read. On the last row the page
        // scrolls by one record.
        if (cursor_ < int(rows_.size()) - 1) {
            moveCursor(cursor_ + 1, false);
            return;
        }
        selectOrder();
        table_.goTo(rows_.back().recno);
        skipFiltered(1);
        if (table_.eof() || !inScope()) {
            table_.goTo(rows_[size_t(cursor_)].recno);
            // At the end of the list the thumb is moved to its lowest place, even if the position
            // was only approximate before.
            position_ = scale_.range();
            updateBar();
            return;
        }
        // One row leaves at the top for the one added at the bottom, so the page keeps its size
        // and only one record is read.
        rows_.erase(rows_.begin());
        rows_.push_back(buildRow());
        cursor_ = int(rows_.size()) - 1;
        updatePosition();
        afterMove(true);
        update();
    });
}

void Browse::PreviousLine() {
    return guarded([&]() -> void {
        if (rows_.empty()) return;
        if (cursor_ > 0) {
            moveCursor(cursor_ - 1, false);
            return;
        }
        selectOrder();
        table_.goTo(rows_.front().recno);
        skipFiltered(-1);
        if (table_.bof() || table_.eof() || !inScope()) {
            table_.goTo(rows_[size_t(cursor_)].recno);
            return;
        }
        rows_.insert(rows_.begin(), buildRow());
        // A page that was not full yet grows instead of losing its last row.
        if (int(rows_.size()) > pageSize_) rows_.pop_back();
        cursor_ = 0;
        updatePosition();
        afterMove(true);
        update();
    });
}

void Browse::PageDown() {
    return guarded([&]() -> void {
        if (rows_.empty()) return;
        selectOrder();
        table_.goTo(rows_.back().recno);
        // The record after the last row starts the next page, so two pages share no row. If there
        // is none, only the cursor goes to the last row.
        skipFiltered(1);
        if (table_.eof() || !inScope()) {
            cursor_ = int(rows_.size()) - 1;
            table_.goTo(rows_.back().recno);
            position_ = scale_.range();
            updateBar();
            afterMove(true);
            update();
            return;
        }
        const int keep = cursor_;
        // RefreshPage fills a short last page from the bottom, so the end of the list is shown as
        // a full page.
        RefreshPage(keep, table_.recno());
        afterMove(true);
    });
}

void Browse::PageUp() {
    return guarded([&]() -> void {
        if (rows_.empty()) return;
        selectOrder();
        table_.goTo(rows_.front().recno);
        const int keep = cursor_;
        skipFiltered(-pageSize_);
        // Fewer than a page of rows lies above, so the page starts at the top. If it already did,
        // the cursor goes to its first row; otherwise it keeps its row number.
        if (table_.bof() || table_.eof() || !inScope()) {
            if (goScopeTop()) fillFrom(table_.recno(), rows_.front().recno == table_.recno() ? 0 : keep);
        } else {
            fillFrom(table_.recno(), keep);
        }
        afterMove(true);
    });
}

void Browse::thumbTo(int thumbValue) {
    return guarded([&]() -> void {
        // afterMove calls the program's own handler, which could move the thumb again; inThumb_
        // stops such a nested call.
        if (inThumb_ || scale_.range() == 0) return;
        inThumb_ = true;
        const uint64_t target = scale_.targetOf(thumbValue);
        if (target <= 1) {
            if (goScopeTop()) fillFrom(table_.recno(), 0);
        } else if (target >= scale_.range()) {
            fillLastPage();
        } else {
            selectOrder();
            // Positions count from 1 at the top of the range: with the top at key 11, position 5
            // is key 15.
            table_.goKeyNo(topKeyNo_ + target - 1);
            while (!table_.eof() && inScope() && filterRejects()) table_.skip(1);
            std::string k;
            if (table_.eof() || !inScope()) {
                // A key before the range leads to the top, anything else outside it to the last
                // page.
                if (first_ && !table_.eof() && keyOf(k) && beforeFirstKey(k, *first_)) {
                    if (goScopeTop()) fillFrom(table_.recno(), 0);
                } else {
                    fillLastPage();
                }
            } else {
                RefreshPage(0, table_.recno());
            }
        }
        // The thumb stays where the user holds it.
        position_ = target;
        if (!rows_.empty() && rows_.front().recno == topRec_) position_ = 1;
        afterMove(true);
        inThumb_ = false;
    });
}

void Browse::moveCursor(int row, bool byMouse) {
    if (rows_.empty()) return;
    row = std::clamp(row, 0, int(rows_.size()) - 1);
    const bool changed = row != cursor_;
    cursor_ = row;
    table_.goTo(rows_[size_t(row)].recno);
    // In a list with multiple selection a click toggles the row; moves by keyboard leave the
    // selection as it is. selected_ keeps the sequence of the clicks.
    if (multi_ && byMouse) {
        const uint32_t r = rows_[size_t(row)].recno;
        auto it = std::find(selected_.begin(), selected_.end(), r);
        const bool nowSelected = it == selected_.end();
        if (nowSelected) selected_.push_back(r);
        else selected_.erase(it);
        if (onSelectChange) onSelectChange(row, r, nowSelected);
    }
    update();
    // A click is reported even on the row that already has the cursor.
    if (changed || byMouse) emitSelChange(byMouse);
}

void Browse::afterMove(bool notify, bool byMouse) {
    // The cell under the mouse may now be another one, so an open tip no longer fits.
    QToolTip::hideText();
    updateBar();
    if (notify) emitSelChange(byMouse);
}

void Browse::emitSelChange(bool byMouse) {
    if (onSelChange) onSelChange(rows_.empty() ? -1 : cursor_, Get_nRecNo(), byMouse);
    // The parent gets the same notification as from a list box, so dialogs can treat both alike.
    // The record number goes only to onSelChange.
    if (QWidget* p = parentWidget())
        postMessage(p, WM_COMMAND, makeWParam(id_, LBN_SELCHANGE), qintptr(0));
}

void Browse::updatePosition() {
    if (scale_.range() == 0 || rows_.empty()) {
        position_ = 0;
        return;
    }
    // Position 1 is kept for the page that begins at the top and the full range for the page that
    // shows the end, so the thumb touches an end only when the list does.
    if (rows_.front().recno == topRec_) {
        position_ = 1;
        return;
    }
    selectOrder();
    // The measuring below moves the table twice, so its place is noted and restored before the
    // result is used.
    const uint32_t back = table_.eof() ? 0 : table_.recno();
    table_.goTo(rows_.front().recno);
    const uint64_t k = table_.keyNo();
    // The page shows the bottom of the scope: the position is the range.
    table_.goTo(rows_.back().recno);
    skipFiltered(1);
    const bool atEnd = table_.eof() || !inScope();
    if (back) table_.goTo(back);
    if (atEnd) {
        position_ = scale_.range();
        return;
    }
    position_ = k >= topKeyNo_ ? std::clamp<uint64_t>(k - topKeyNo_ + 1, 1, scale_.range()) : 1;
    // The end was ruled out above, so the position stays one below the range. With a range of 30
    // it is at most 29.
    if (position_ >= scale_.range()) position_ = scale_.range() > 1 ? scale_.range() - 1 : 1;
}

void Browse::updateBar() {
    settingBar_ = true;
    if (scale_.range() == 0) {
        vbar_->setRange(0, 0);
        vbar_->setEnabled(false);
    } else {
        vbar_->setEnabled(isEnabled());
        vbar_->setRange(1, std::max(1, scale_.barMax()));
        // The page step is given in units of the thumb: 20 rows at a scale of 4 records per unit
        // make 5.
        vbar_->setPageStep(std::max(1, int(pageSize_ / std::max<uint64_t>(1, scale_.scale()))));
        // Setting the value while the user drags would pull the thumb from under the mouse.
        if (!vbar_->isSliderDown()) vbar_->setValue(scale_.thumbOf(position_));
    }
    settingBar_ = false;
}

// ---- typing ------------------------------------------------------------------------------------

void Browse::typeAhead(char32_t ch) {
    // Keys typed in the natural order have no effect. inTypeAhead_ also stops a handler called by
    // the seek from starting another one.
    if (order_ == 0 || inTypeAhead_) return;
    const std::string bytes = typeAheadBytes(ch);
    if (bytes.empty()) return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // "A" and then "B" after 300 ms searches "AB"; after 1000 ms it searches "B" alone.
    if (now - lastKeyMs_ > kTypeAheadPauseMs) typed_.clear();
    lastKeyMs_ = now;
    typed_ += bytes;
    inTypeAhead_ = true;
    VLSeek(typeKey_ ? typeKey_(typed_) : typed_, true, true);
    inTypeAhead_ = false;
}

// ---- state ---------------------------------------------------------------------------------------

uint32_t Browse::Get_nRecNo() const {
    // With a multiple selection this is the record chosen first, which need not be the one under
    // the cursor. 0 means an empty list.
    if (multi_ && !selected_.empty()) return selected_.front();
    return rows_.empty() ? 0 : rows_[size_t(std::clamp(cursor_, 0, int(rows_.size()) - 1))].recno;
}

uint32_t Browse::rowRecord(int row) const {
    return row >= 0 && row < int(rows_.size()) ? rows_[size_t(row)].recno : 0;
}

bool Browse::rowDeleted(int row) const { return row >= 0 && row < int(rows_.size()) && rows_[size_t(row)].deleted; }

QString Browse::cellText(int row, int col) const {
    if (row < 0 || row >= int(rows_.size()) || col < 0 || col >= int(shown_.size())) return {};
    // col counts the columns on show, while the cells lie in the defined sequence; defined counts
    // from 1.
    const int def = shown_[size_t(col)].defined - 1;
    return rows_[size_t(row)].cells.value(def);
}

// ---- columns -------------------------------------------------------------------------------------

LayoutStore Browse::layoutStore() const {
    LayoutStore s;
    // Without a name there is no section to keep the layout in, and both functions stay empty.
    if (name_.empty()) return s;
    const std::string section = name_;
    s.get = [section](const std::string& key) -> std::optional<std::string> {
        // The marker is the default for a missing key, which tells a key that is not there from
        // one stored as empty text.
        const std::string miss = "\x01";
        std::string v = GETPVPROFSTRINGREG(section, key, miss, dialogSettingsStore());
        if (v == miss) return std::nullopt;
        return v;
    };
    s.set = [section](const std::string& key, std::optional<std::string> value) {
        if (value) WRITEPVPROFSTRINGREG(section, key, std::string_view(*value), dialogSettingsStore());
        else WRITEPVPROFSTRINGREG(section, key, std::nullopt, dialogSettingsStore());
    };
    return s;
}

void Browse::reloadLayout() {
    std::vector<int> widths;
    for (const auto& c : columns_) widths.push_back(c.width);
    shown_ = readLayout(widths, layoutStore(), fixed_);
    // The layout now equals the stored one, so the destructor has nothing to write. Changes that
    // were not stored are lost here.
    layoutChanged_ = false;
    invalidatePictures();
    computeMetrics();
    update();
}

void Browse::storeLayout() {
    writeLayout(shown_, int(columns_.size()), layoutStore());
    layoutChanged_ = false;
}

void Browse::setFixedColumns(int n) {
    fixed_ = std::max(0, n);
    reloadLayout();
}

int Browse::columnStart(int col) const {
    int x = 0;
    for (int i = 0; i < col && i < int(shown_.size()); ++i) x += shown_[size_t(i)].width;
    return x;
}

int Browse::totalWidth() const { return columnStart(int(shown_.size())); }

void Browse::resizeColumn(int col, int width) {
    if (col < 0 || col >= int(shown_.size())) return;
    // A column defined with width 0 stays hidden.
    if (columns_[size_t(shown_[size_t(col)].defined - 1)].width == 0) return;
    // At least 8 pixels remain, so the column can still be caught with the mouse.
    shown_[size_t(col)].width = std::max(8, width);
    layoutChanged_ = true;
    invalidatePictures();
    computeMetrics();
    update();
}

void Browse::moveColumn(int from, int to) {
    const int n = int(shown_.size());
    // The first fixed_ columns keep their places: they cannot be moved, and nothing can be moved
    // before them.
    if (from < fixed_ || from >= n) return;
    to = std::clamp(to, fixed_, n - 1);
    if (from == to) return;
    LayoutColumn c = shown_[size_t(from)];
    // The target is the index after the removal, so the column ends up exactly at to: moving 1 to
    // 3 turns A B C D into A C D B.
    shown_.erase(shown_.begin() + from);
    shown_.insert(shown_.begin() + to, c);
    layoutChanged_ = true;
    invalidatePictures();
    update();
}

void Browse::Axit() {
    // Frees the drawn pictures of all rows but keeps their texts; rowPicture draws each again when
    // it is next needed.
    for (Row& r : rows_) {
        r.picture[0] = r.picture[1] = QPixmap();
        r.picStamp[0] = r.picStamp[1] = -1;
    }
}

void Browse::Spalten() {
    // There is one chooser per list; a second call brings the open one to the front.
    if (chooser_) {
        chooser_->raise();
        chooser_->activateWindow();
        return;
    }
    chooser_ = new ColumnChooser(this);
    chooser_->show();
}

// ---- messages ------------------------------------------------------------------------------------

std::optional<qintptr> Browse::message(int msg, qintptr wParam, qintptr lParam) {
    // Returns an empty value for a message it does not know. MSG_REFRESHALL answers with the
    // range, the others with 1.
    switch (msg) {
        case MSG_REFRESH_RECORD: RefreshRecord(uint32_t(lParam)); return 1;
        case MSG_DELETE_RECORD: DeleteLine(uint32_t(lParam)); return 1;
        case MSG_NEAR_RECORD: {
            const uint32_t rec = uint32_t(lParam);
            // The page is read again if it shows the record, or if it is not full, since a new
            // record could then appear on it.
            if (std::any_of(rows_.begin(), rows_.end(), [rec](const Row& r) { return r.recno == rec; }) ||
                rows_.size() < size_t(pageSize_))
                RefreshPage(-1, 0);
            return 1;
        }
        case MSG_REFRESHALL: return qintptr(REFRESHALL(int(wParam), int64_t(lParam)));
        case MSG_REFRESHPAGE: RefreshPage(int(wParam), int64_t(lParam)); return 1;
        case MSG_COLUMNS: Spalten(); return 1;
        case MSG_AUTOSCROLL: autoScrollStep(); return 1;
        case MSG_LAYOUT_STORED: reloadLayout(); return 1;
        case MSG_ENABLE:
            setEnabled(wParam != 0);
            vbar_->setEnabled(wParam != 0 && scale_.range() > 0);
            return 1;
        case MSG_SCROLL: {
            // The low word holds the command and the high word the thumb value, which matters only
            // for command 5. Both ends are handled apart, as thumbTo works with scaled positions.
            const int cmd = loWord(wParam), arg = hiWord(wParam);
            switch (cmd) {
                case 0: PreviousLine(); break;
                case 1: NextLine(); break;
                case 2: PageUp(); break;
                case 3: PageDown(); break;
                case 5:
                    if (arg <= 1) GoToTop();
                    else if (arg >= ThumbScale::kBarMax) GoToBottom();
                    else thumbTo(arg);
                    break;
                default: break;
            }
            return 1;
        }
        default: return std::nullopt;
    }
}

bool Browse::event(QEvent* e) {
    if (e->type() == MessageEvent::eventType()) {
        auto* m = static_cast<MessageEvent*>(e);
        message(m->msg, m->wParam, m->lParam);
        return true;
    }
    if (e->type() == QEvent::ToolTip) {
        auto* he = static_cast<QHelpEvent*>(e);
        const int row = rowAt(he->pos().y());
        const int col = columnAt(he->pos().x());
        if (row >= 0 && col >= 0) {
            const QString text = cellText(row, col);
            // Text after a bar is not shown in the cell but is its tip: "12|twelve pieces" shows
            // 12 and gives the tip "twelve pieces". Without a bar the tip is the full text, and
            // only if the cell was cut.
            const int bar = text.indexOf('|');
            const QString shown = bar >= 0 ? text.left(bar) : text;
            const Row& r = rows_[size_t(row)];
            // The row's picture noted which cells were cut; a row not drawn yet is measured.
            const bool cut = r.tips.size() == shown_.size()
                                 ? bool(r.tips[size_t(col)])
                                 : QFontMetrics(font()).horizontalAdvance(" " + shown + " ") > shown_[size_t(col)].width;
            if (bar >= 0 || cut) {
                QToolTip::showText(he->globalPos(), bar >= 0 ? text.mid(bar + 1) : text, this);
                return true;
            }
        }
        QToolTip::hideText();
        e->ignore();
        return true;
    }
    if (e->type() == QEvent::Leave) QToolTip::hideText();
    return QWidget::event(e);
}

// ---- geometry and painting -----------------------------------------------------------------------

void Browse::computeMetrics() {
    QFontMetrics fm(font());
    // Everything that depends on font and size is computed here, and with it pageSize_, which each
    // page read relies on. It has to run after changes of layout, width or height.
    rowHeight_ = std::max(20, fm.height() + 4);
    pointerWidth_ = fm.horizontalAdvance('>') + 4;
    titleLines_ = 1;
    for (const auto& c : shown_) {
        const auto& t = columns_[size_t(c.defined - 1)].title;
        // A carriage return in a title starts a new line, and the highest title sets the height of
        // the whole row.
        titleLines_ = std::max(titleLines_, int(t.count('\r')) + 1);
    }
    titleHeight_ = fm.height() * titleLines_ + 4;
    const int sbw = vbar_->sizeHint().width();
    const int sbh = hbar_->sizeHint().height();
    const int listW = std::max(10, width() - pointerWidth_ - sbw);
    const bool needH = totalWidth() > listW;
    hbar_->setVisible(needH);
    const int listH = height() - titleHeight_ - (needH ? sbh : 0);
    // A list 210 high with rows of 20 has 10 rows; a partly visible row does not count. At least 2
    // rows remain even in a tiny window.
    pageSize_ = std::max(2, listH / rowHeight_);
    vbar_->setGeometry(width() - sbw, 0, sbw, height() - (needH ? sbh : 0));
    if (needH) {
        hbar_->setGeometry(pointerWidth_, height() - sbh, listW, sbh);
        // If the range shrinks below the present value, the bar corrects it, and its valueChanged
        // handler carries the new offset to hOffset_.
        hbar_->setRange(0, std::max(0, totalWidth() - listW));
        hbar_->setPageStep(listW);
    } else {
        // With all columns visible an old offset would leave the list shifted, with no bar to move
        // it back.
        hOffset_ = 0;
    }
}

QRect Browse::listRect() const {
    const int sbw = vbar_->sizeHint().width();
    const int sbh = hbar_->isVisible() ? hbar_->sizeHint().height() : 0;
    return QRect(pointerWidth_, titleHeight_, std::max(0, width() - pointerWidth_ - sbw),
                 std::max(0, height() - titleHeight_ - sbh));
}

void Browse::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // A window this low has no room for a useful page, so the old page size stays.
    if (e->size().height() <= 40) return;
    const int oldPage = pageSize_;
    invalidatePictures();
    computeMetrics();
    // A new width alone needs no reading of the table. Otherwise the page keeps its first row and,
    // where possible, its cursor row.
    if (pageSize_ != oldPage && !rows_.empty()) {
        RefreshPage(cursor_, rows_.front().recno);
        updateBar();
    }
}

int Browse::rowAt(int y) const {
    if (y < titleHeight_) return -1;
    // With a title 20 high and rows of 20, y = 65 gives row 2. Below the last filled row the
    // answer is -1.
    int r = (y - titleHeight_) / rowHeight_;
    return r < int(rows_.size()) ? r : -1;
}

int Browse::columnAt(int x) const {
    const QRect lr = listRect();
    if (x < lr.left() || x >= lr.right()) return -1;
    // The offset turns the widget's x into a place in the whole row: 80 pixels into the list with
    // an offset of 30 is 110, so with widths 100 and 50 it is column 1.
    int cx = x - lr.left() + hOffset_;
    int start = 0;
    for (int i = 0; i < int(shown_.size()); ++i) {
        const int w = shown_[size_t(i)].width;
        if (cx >= start && cx < start + w) return i;
        start += w;
    }
    return -1;
}

int Browse::edgeAt(int x) const {
    const QRect lr = listRect();
    int cx = x - lr.left() + hOffset_;
    int start = 0;
    for (int i = 0; i < int(shown_.size()); ++i) {
        const int w = shown_[size_t(i)].width;
        start += w;
        // An edge can be caught up to 6 pixels to either side. Hidden columns have none, and where
        // two edges are that close, the left one wins.
        if (w > 0 && std::abs(cx - start) <= 6) return i;
    }
    return -1;
}

void Browse::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QPalette& pal = palette();
    const QRect lr = listRect();
    p.fillRect(rect(), pal.window());
    p.fillRect(lr, pal.base());
    QFontMetrics fm(font());

    // Title row.
    p.save();
    p.setClipRect(QRect(lr.left(), 0, lr.width(), titleHeight_));
    // Title and rows start at the same shifted x, so they scroll sideways together; the clipping
    // keeps them off the pointer column.
    int x = lr.left() - hOffset_;
    for (int i = 0; i < int(shown_.size()); ++i) {
        const auto& c = shown_[size_t(i)];
        if (c.width <= 0) continue;
        const auto& col = columns_[size_t(c.defined - 1)];
        QRect r(x, 0, c.width, titleHeight_);
        QStyleOptionHeader opt;
        opt.initFrom(this);
        opt.rect = r;
        opt.state |= QStyle::State_Raised;
        if (c.defined == sortedCol_) opt.palette.setColor(QPalette::Button, pal.color(QPalette::Light));
        style()->drawControl(QStyle::CE_HeaderSection, &opt, &p, this);
        QString title = col.title;
        title.replace('\r', '\n');
        p.setPen(pal.color(QPalette::ButtonText));
        if (c.defined == sortedCol_) {
            QFont f = font();
            f.setBold(true);
            p.setFont(f);
        }
        p.drawText(r.adjusted(2, 2, -2, -2), Qt::AlignLeft | Qt::AlignVCenter, title);
        p.setFont(font());
        x += c.width;
    }
    // Fills the title row to the right of the last column.
    if (x < lr.right()) {
        QStyleOptionHeader opt;
        opt.initFrom(this);
        opt.rect = QRect(x, 0, lr.right() - x + 1, titleHeight_);
        style()->drawControl(QStyle::CE_HeaderSection, &opt, &p, this);
    }
    p.restore();

    // Rows, each from its picture.
    p.save();
    p.setClipRect(lr);
    // The colour of selected rows depends on the focus, so pictures drawn in the other state are
    // no longer valid.
    if (int(hasFocus()) != picFocus_) {
        picFocus_ = int(hasFocus());
        invalidatePictures();
    }
    for (int row = 0; row < int(rows_.size()); ++row) {
        Row& r = rows_[size_t(row)];
        const bool sel = multi_ ? std::find(selected_.begin(), selected_.end(), r.recno) != selected_.end()
                                : row == cursor_;
        p.drawPixmap(lr.left() - hOffset_, titleHeight_ + row * rowHeight_, rowPicture(r, sel));
    }
    p.restore();

    // Pointer column.
    p.fillRect(QRect(0, titleHeight_, pointerWidth_, lr.height()), pal.window());
    if (!rows_.empty()) {
        p.setPen(pal.color(QPalette::WindowText));
        p.drawText(QRect(0, titleHeight_ + cursor_ * rowHeight_, pointerWidth_, rowHeight_), Qt::AlignCenter, ">");
    }
    if (hasFocus()) {
        p.setPen(QPen(pal.color(QPalette::Highlight), 1, Qt::DotLine));
        p.drawRect(lr.adjusted(0, 0, -1, -1));
    }
    // Drag feedback.
    if (drag_ == Drag::Resize) {
        p.setPen(QPen(pal.color(QPalette::WindowText), 1));
        p.drawLine(dragX_, 0, dragX_, height());
    } else if (drag_ == Drag::Move) {
        p.setPen(QPen(pal.color(QPalette::Highlight), 2));
        p.drawLine(dragX_, 0, dragX_, titleHeight_);
    }
}

// Returns the drawn picture of a row, one for the selected and one for the normal state. It is
// drawn again only if its stamp differs from picStamp_. The picture belongs to the row, so the
// reference is valid only as long as the row is.
const QPixmap& Browse::rowPicture(Row& r, bool sel) {
    QPixmap& pm = r.picture[sel ? 1 : 0];
    int& stamp = r.picStamp[sel ? 1 : 0];
    if (stamp == picStamp_ && !pm.isNull()) return pm;
    ++picturesDrawn_;
    stamp = picStamp_;
    const QPalette& pal = palette();
    QFontMetrics fm(font());
    // At least as wide as the list, so the selection colour reaches its right border even if the
    // columns do not.
    const int width = std::max({1, totalWidth(), listRect().width()});
    const qreal dpr = devicePixelRatioF();
    // Drawn in device pixels, so text stays sharp on scaled screens; the ratio set below lets the
    // painter go on in logical units.
    pm = QPixmap(QSize(width, rowHeight_) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(sel ? pal.color(hasFocus() ? QPalette::Active : QPalette::Inactive, QPalette::Highlight)
                : pal.color(QPalette::Base));
    QPainter p(&pm);
    p.setFont(font());
    QColor text = sel ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text);
    if (r.deleted) text = pal.color(QPalette::Disabled, QPalette::Text);
    // Drawing also notes which cells need a tip: those with a bar in the text and those that do
    // not fit. The tooltip code in event() reads these marks.
    r.tips.assign(shown_.size(), false);
    int cx = 0;
    for (size_t i = 0; i < shown_.size(); ++i) {
        const auto& c = shown_[i];
        const int w = c.width;
        if (w <= 0) continue;
        const auto& col = columns_[size_t(c.defined - 1)];
        const QRect cell(cx, 0, w, rowHeight_);
        QString s = r.cells.value(c.defined - 1);
        const int bar = s.indexOf('|');
        if (bar >= 0) {
            s = s.left(bar);
            r.tips[i] = true;
        }
        p.setClipRect(cell);
        // The text of such a cell names its picture; without a picture function the text itself is
        // drawn.
        if (col.kind == 'P' && !s.isEmpty()) {
            const QPixmap pic = col.picture ? col.picture(s) : QPixmap();
            // Centred by its logical height: a picture 16 high in a row of 20 starts at 2.
            if (!pic.isNull()) {
                p.drawPixmap(cell.left() + 2, (rowHeight_ - int(pic.height() / pic.devicePixelRatio())) / 2, pic);
            } else if (col.picture) {
                // No picture for this cell: drawn empty.
                QW_ERRLOG("QW_BROWSE:(" + name_ + ")-> Fehler hBitmap (j=" + s.toStdString() + ") ist kein Bitmap!");
            } else {
                p.setPen(text);
                p.drawText(cell.adjusted(2, 0, -2, 0), Qt::AlignVCenter | Qt::AlignLeft, s);
            }
        } else {
            p.setPen(text);
            const bool right = rightAligned(col.kind);
            const QString shown = right ? s + " " : " " + s;
            QString elided = shown;
            if (fm.horizontalAdvance(shown) > w - 2) {
                // Numbers lose their left part and texts their right part.
                elided = fm.elidedText(shown, right ? Qt::ElideLeft : Qt::ElideRight, w - 2);
                r.tips[i] = true;
            }
            p.drawText(cell.adjusted(1, 0, -1, 0), Qt::AlignVCenter | (right ? Qt::AlignRight : Qt::AlignLeft), elided);
        }
        cx += w;
    }
    return pm;
}

// ---- keyboard and mouse -------------------------------------------------------------------------

void Browse::keyPressEvent(QKeyEvent* e) {
    QToolTip::hideText();
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    switch (e->key()) {
        case Qt::Key_Up: PreviousLine(); return;
        case Qt::Key_Down: NextLine(); return;
        case Qt::Key_PageUp: PageUp(); return;
        case Qt::Key_PageDown: PageDown(); return;
        case Qt::Key_Home:
            // Home and End move through the rows only with Ctrl; alone they scroll sideways, as do
            // Ctrl with Left and Right.
            if (ctrl) GoToTop();
            else hbar_->setValue(0);
            return;
        case Qt::Key_End:
            if (ctrl) GoToBottom();
            else hbar_->setValue(hbar_->maximum());
            return;
        case Qt::Key_Left:
            if (ctrl) hbar_->setValue(hbar_->value() - hbar_->pageStep());
            return;
        case Qt::Key_Right:
            if (ctrl) hbar_->setValue(hbar_->value() + hbar_->pageStep());
            return;
        case Qt::Key_Tab:
        case Qt::Key_Backtab: QWidget::keyPressEvent(e); return;
        case Qt::Key_Space:
            // Space acts as a click and then as a double click on the cursor row. Column 0 tells
            // the handler that no column was meant.
            if (multi_) moveCursor(cursor_, true);
            else emitSelChange(false);
            if (onDoubleClick && !rows_.empty()) onDoubleClick(Get_nRecNo(), 0);
            return;
        default: break;
    }
    if (e->key() >= Qt::Key_F1 && e->key() <= Qt::Key_F35) {
        // Function keys are handed on, so the dialog around the list can use them.
        e->ignore();
        return;
    }
    const QString text = e->text();
    // Keys with Ctrl or Alt are shortcuts and must not get into the search text.
    if (!text.isEmpty() && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        for (QChar c : text)
            if (c.isPrint()) typeAhead(char32_t(c.unicode()));
        return;
    }
    QWidget::keyPressEvent(e);
}

void Browse::mousePressEvent(QMouseEvent* e) {
    setFocus(Qt::MouseFocusReason);
    QToolTip::hideText();
    const QPoint pos = e->position().toPoint();
    if (e->button() != Qt::LeftButton) return;
    if (pos.y() < titleHeight_) {
        // Edges are tested before columns, as the catching zone of an edge lies inside the columns
        // on both sides. Fixed columns can be resized but not moved.
        const int edge = edgeAt(pos.x());
        if (edge >= 0) {
            drag_ = Drag::Resize;
            dragCol_ = edge;
            dragX_ = pos.x();
            return;
        }
        const int col = columnAt(pos.x());
        if (col >= fixed_ && col >= 0) {
            drag_ = Drag::Move;
            dragCol_ = col;
            dragX_ = pos.x();
        }
        return;
    }
    int row = rowAt(pos.y());
    if (row < 0) return;
    // The handler can refuse the click; then neither cursor nor selection changes.
    if (onMouseDown && !onMouseDown(rows_[size_t(row)].recno)) return;
    rowPress_ = true;
    moveCursor(row, true);
}

void Browse::mouseMoveEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    if (drag_ != Drag::None) {
        dragX_ = pos.x();
        update();
        return;
    }
    if (pos.y() < titleHeight_) {
        if (edgeAt(pos.x()) >= 0) setCursor(Qt::SplitHCursor);
        else if (columnAt(pos.x()) >= fixed_ && columnAt(pos.x()) >= 0) setCursor(Qt::PointingHandCursor);
        else unsetCursor();
        // A press that began on a row may be dragged up into the title, and then it goes on to the
        // scrolling below.
        if (!rowPress_) return;
    } else {
        unsetCursor();
    }
    if (!rowPress_ || !(e->buttons() & Qt::LeftButton)) return;
    // Held below or above the rows: scroll by lines, faster the further away the mouse is.
    const int bottom = titleHeight_ + int(rows_.size()) * rowHeight_;
    int distance = 0;
    if (pos.y() >= bottom && pos.y() >= listRect().bottom()) {
        autoDir_ = 1;
        distance = pos.y() - listRect().bottom();
    } else if (pos.y() < titleHeight_) {
        autoDir_ = -1;
        distance = titleHeight_ - pos.y();
    } else {
        autoDir_ = 0;
        if (autoScroll_) autoScroll_->stop();
        // Dragging over the rows moves the cursor along. With multiple selection it does not,
        // since each row passed would be toggled.
        if (int row = rowAt(pos.y()); row >= 0 && row != cursor_ && !multi_) moveCursor(row, true);
        return;
    }
    // Ten pixels outside give a line every 50 ms, one pixel every 500 ms.
    autoDelayMs_ = std::max(1, 500 / std::max(1, distance));
    if (!autoScroll_) {
        autoScroll_ = new QTimer(this);
        autoScroll_->setSingleShot(true);
        connect(autoScroll_, &QTimer::timeout, this, [this] { postMessage(this, MSG_AUTOSCROLL, 0, 0); });
    }
    // A running timer is not restarted, or steady mouse movement would put off the next step again
    // and again. The new delay counts from the step after it.
    if (!autoScroll_->isActive()) autoScroll_->start(autoDelayMs_);
}

void Browse::autoScrollStep() {
    // The message may still be queued when the button is released or the mouse is back over the
    // rows.
    if (autoDir_ == 0 || !rowPress_) return;
    if (autoDir_ > 0) NextLine();
    else PreviousLine();
    // The timer fires once and is started anew after each step, so a slow table read does not make
    // steps pile up.
    if (autoScroll_) autoScroll_->start(autoDelayMs_);
}

void Browse::mouseReleaseEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    rowPress_ = false;
    autoDir_ = 0;
    if (autoScroll_) autoScroll_->stop();
    if (drag_ == Drag::Resize) {
        // The new width runs from the left edge of the column to the mouse: with the list at 14,
        // no offset and a column start of 100, releasing at 194 gives 80.
        const int start = listRect().left() - hOffset_ + columnStart(dragCol_);
        resizeColumn(dragCol_, pos.x() - start);
    } else if (drag_ == Drag::Move) {
        int to = columnAt(pos.x());
        // Dropping beyond the right end means the last place, left of the list the first place
        // that is not fixed.
        if (pos.x() >= listRect().right()) to = int(shown_.size()) - 1;
        else if (pos.x() < listRect().left()) to = fixed_;
        if (to >= 0 && to != dragCol_ && std::abs(pos.x() - dragX_) >= 0) moveColumn(dragCol_, to);
    }
    drag_ = Drag::None;
    dragCol_ = -1;
    update();
}

void Browse::mouseDoubleClickEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    if (pos.y() < titleHeight_) {
        const int col = columnAt(pos.x());
        if (col < 0) return;
        const int def = shown_[size_t(col)].defined;
        for (const auto& [c, orders] : colSort_) {
            if (c != def || orders.empty()) continue;
            auto it = std::find(orders.begin(), orders.end(), order_);
            // Each double click on a title takes the next order of its column and starts over
            // after the last: with 2 and 5 it goes 2, 5, 2. Coming from another column it begins
            // with the first.
            int next = (it == orders.end() || it + 1 == orders.end()) ? orders.front() : *(it + 1);
            setOrder(next);
            // setOrder may have marked another column that lists the same order; the one clicked
            // counts.
            sortedCol_ = def;
            syncSortCombo();
            if (onOrderChosen) onOrderChosen(next, def);
            if (QWidget* p = parentWidget()) {
                // Order and column share one number: order 5 of column 3 is 196613.
                sendMessage(p, MSG_ORDER_CHOSEN, qintptr(id_), qintptr(next + 65536 * def));
                sendMessage(p, MSG_SORTED_CHANGED, qintptr(next), qintptr(id_));
            }
            update();
            return;
        }
        return;
    }
    const int row = rowAt(pos.y());
    if (row < 0) return;
    const int col = columnAt(pos.x());
    if (onDoubleClick) onDoubleClick(rows_[size_t(row)].recno, col >= 0 ? shown_[size_t(col)].defined : 0);
}

void Browse::wheelEvent(QWheelEvent* e) {
    const int steps = e->angleDelta().y() / 120;
    // One notch of 120 units scrolls three lines, so 240 units scroll six.
    for (int i = 0; i < std::abs(steps) * 3; ++i) {
        if (steps > 0) {
            // The cursor is put on the border row first, so each call scrolls the page instead of
            // moving the cursor inside it.
            if (cursor_ > 0) cursor_ = 0;
            PreviousLine();
        } else {
            if (cursor_ < int(rows_.size()) - 1) cursor_ = int(rows_.size()) - 1;
            NextLine();
        }
    }
    e->accept();
}

void Browse::dragEnterEvent(QDragEnterEvent* e) {
    if (dropFiles_ && e->mimeData()->hasUrls()) e->acceptProposedAction();
    else e->ignore();
}

void Browse::dragMoveEvent(QDragMoveEvent* e) {
    if (dropFiles_ && e->mimeData()->hasUrls()) e->acceptProposedAction();
    else e->ignore();
}

void Browse::dropEvent(QDropEvent* e) {
    if (!dropFiles_ || !e->mimeData()->hasUrls()) {
        e->ignore();
        return;
    }
    QStringList files;
    for (const QUrl& u : e->mimeData()->urls())
        if (u.isLocalFile()) files << u.toLocalFile();
    e->acceptProposedAction();
    if (!files.isEmpty()) dropFiles_(files);
}

void Browse::changeEvent(QEvent* e) {
    // The row pictures hold the old colours and font and would otherwise stay on screen.
    if (e->type() == QEvent::PaletteChange || e->type() == QEvent::FontChange ||
        e->type() == QEvent::StyleChange)
        invalidatePictures();
    QWidget::changeEvent(e);
}

void Browse::focusInEvent(QFocusEvent* e) {
    QWidget::focusInEvent(e);
    // The repaint lets paintEvent notice the changed focus and redraw the rows and the focus
    // frame.
    update();
}

void Browse::focusOutEvent(QFocusEvent* e) {
    QWidget::focusOutEvent(e);
    update();
}

}  // namespace vd::ui
