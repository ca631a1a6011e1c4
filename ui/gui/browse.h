#pragma once
// QW_BROWSE: the browse list. Shows the records of a table in its current order as rows with
// columns, limited to a key range (scope) and a filter. It never loads the table: it holds the
// rows of one page, every move positions the table and reads the records it shows, and its own
// scroll bar places the page by the order's key numbers (estimated from the index tree).
// It paints itself: the title row, the pointer column with ">" at the cursor row, the rows,
// deleted records in grey. Columns can be resized and moved with the mouse, hidden with the
// column chooser; the layout is stored per list name.
#include <QPixmap>
#include <QPointer>
#include <QScrollBar>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "data/expr.h"
#include "ui/browsecore.h"
#include "ui/gui/columnchooser.h"
#include "ui/gui/windows.h"

class QComboBox;
class QTimer;

namespace vd::db {
class DbError;
class Table;
}

namespace vd::ui {


struct BrowseColumn {
    QString title;       // a "\r" splits it into two title lines
    char kind = 'C';     // 'N', 'S', 'R': right-aligned numbers; 'P': picture column
    int width = 0;       // pixels; 0 = hidden for good
    std::function<QString(db::Table&)> cell;      // text of the cell on the current record
    // Picture columns ('P'): the picture for a non-empty cell text (none: the text is drawn).
    std::function<QPixmap(const QString& cellText)> picture;
};

class Browse : public QWidget, public MessageTarget {
    Q_OBJECT
public:
    enum : int {
        MSG_AUTOSCROLL = 4093,
        MSG_CREATED = 4096,
        MSG_RECREATED = 4132,
        MSG_REFRESH_RECORD = 4120,
        MSG_DELETE_RECORD = 4136,
        MSG_NEAR_RECORD = 4137,
        MSG_ORDER_CHOSEN = 4134,
        MSG_SCROLL = 4135,
        MSG_REFRESHALL = 4249,
        MSG_REFRESHPAGE = 4251,
        MSG_SORTED_CHANGED = 4260,
        MSG_COLUMNS = 4110,
        MSG_LAYOUT_STORED = 4253,
        MSG_ENABLE = 4103,
    };

    // The list takes the place of `id` in `parent`; the table's current order becomes its order.
    // With a name the stored layout is read (and written back when the mouse changed it).
    Browse(QWidget* parent, int id, db::Table& table, std::vector<BrowseColumn> columns,
           std::string name, bool multiSelect = false);
    ~Browse() override;

    db::Table& table() const { return table_; }
    const std::string& name() const { return name_; }

    // ---- Order, scope, filter ----
    // Switches the order; unless onlyOrder, the current row's record stays in its row.
    void setOrder(int order, bool onlyOrder = false);
    int order() const { return order_; }
    // Scope keys as stored key text (the leading part of the key is compared); nullopt = open.
    void setScope(std::optional<std::string> firstKey, std::optional<std::string> lastKey);
    const std::optional<std::string>& firstKey() const { return first_; }
    const std::optional<std::string>& lastKey() const { return last_; }
    void setFilter(std::function<bool(uint32_t recno)> filter) { filter_ = std::move(filter); }
    // Sortable columns: defined column position (1-based) -> one order or several to step through.
    void setColSort(std::vector<std::pair<int, std::vector<int>>> sorts);
    // The key the type-ahead buffer is sought with (default: the buffer as typed).
    void setTypeAheadKey(std::function<std::string(const std::string& buffer)> fn) { typeKey_ = std::move(fn); }

    // ---- Callbacks ----
    std::function<void(int row, uint32_t recno, bool byMouse)> onSelChange;
    std::function<void(uint32_t recno, int definedColumn)> onDoubleClick;
    std::function<void(int order, int definedColumn)> onOrderChosen;
    std::function<bool(uint32_t recno)> onMouseDown;  // false cancels a click
    // Multiple selection: a record's selection changed by the user.
    std::function<void(int row, uint32_t recno, bool selected)> onSelectChange;

    // Files dropped on the list (local paths). The list takes drops only while a handler is set.
    void setDropHandler(std::function<void(const QStringList& files)> fn);
    // _Set_hwndSort: a combo box that mirrors the list's order. Its entry whose item data is the
    // order is selected (without item data: entry order - 1) when a title double-click or a
    // fallback changes the order. Nothing is done with the combo's own signals.
    void setSortCombo(QComboBox* combo);
    // _Set_nMultipleSel: multiple or single selection. The selection is emptied; the rows are
    // kept unless dropRows. The parent hears 4132.
    void setMultipleSel(bool multi, bool dropRows = false);
    bool multipleSel() const { return multi_; }

    // ---- Filling ----
    // Recomputes the range and rebuilds the page. record: > 0 that record, 0 the record of the
    // first row, -1 the first of the scope, -2 the table's current record, -3 a page ending
    // with the table's current record. row -1 keeps the cursor row. Returns the range.
    uint64_t REFRESHALL(int row, int64_t record, bool notify = true);
    // Rebuilds the page from `record` (0 = first row's, negative = the table's current record)
    // keeping the range.
    void RefreshPage(int row, int64_t record);
    // Redraws the row of that record when it is on the page.
    void RefreshRecord(uint32_t recno);
    // Removes the row of that record and fetches one at the bottom.
    void DeleteLine(uint32_t recno);
    // Seeks in the list's order; before the scope -> its top, after -> its bottom.
    // The key is code page 850; a key with a double quote or an accent (acute, grave) is refused
    // with a message and nothing moves.
    bool VLSeek(const std::string& key, bool soft = true, bool notify = true);
    // Searches forward for a record whose `fieldExpr` (a dBASE expression on the table) contains
    // `text`. flags: 1 ignore case, 2 start after the current record (else at the top of the
    // scope) and wrap once to the top. Shown like VLSeek. True when found.
    bool VLLocate(const QString& text, const std::string& fieldExpr, int flags = 0, bool notify = true);

    // ---- Multiple selection ----
    // Selects every record of the scope, at most kMaxSelect; returns how many.
    static constexpr int kMaxSelect = 4090;
    int SelectAll();
    void SelectNone();

    // ---- Moves (keys Ctrl+Home, Ctrl+End, Down, Up, Page Down, Page Up, thumb) ----
    void GoToTop();
    void GoToBottom();
    void NextLine();
    void PreviousLine();
    void PageDown();
    void PageUp();
    void thumbTo(int thumbValue);
    // Type-ahead: one typed character (tests and the key handler).
    void typeAhead(char32_t ch);
    void clearTypeAhead() { typed_.clear(); }

    // ---- State ----
    uint32_t Get_nRecNo() const;
    std::vector<uint32_t> selectedRecords() const { return selected_; }
    int cursorRow() const { return cursor_; }
    int rowCount() const { return int(rows_.size()); }
    int pageSize() const { return pageSize_; }
    uint32_t rowRecord(int row) const;
    bool rowDeleted(int row) const;
    // Cell text of a displayed column on a row.
    QString cellText(int row, int displayedColumn) const;
    uint64_t range() const { return scale_.range(); }
    uint64_t position() const { return position_; }
    QScrollBar* verticalBar() const { return vbar_; }
    int rowHeight() const { return rowHeight_; }
    int titleHeight() const { return titleHeight_; }
    int pointerWidth() const { return pointerWidth_; }
    int sortedColumn() const { return sortedCol_; }
    // Row pictures drawn since the list was made (each row is drawn once until its record, the
    // columns or the size change).
    int rowPicturesDrawn() const { return picturesDrawn_; }

    // ---- Columns ----
    const std::vector<BrowseColumn>& definedColumns() const { return columns_; }
    const std::vector<LayoutColumn>& displayed() const { return shown_; }
    // Left edge of a displayed column inside the list (before the horizontal offset).
    int columnStart(int displayedColumn) const;
    void resizeColumn(int displayedColumn, int width);
    void moveColumn(int from, int to);
    void setFixedColumns(int n);
    // GetaDBFelder: stores the layout now.
    void storeLayout();
    void reloadLayout();
    bool layoutChanged() const { return layoutChanged_; }
    LayoutStore layoutStore() const;
    // Axit: frees the row pictures (they are drawn again when needed).
    void Axit();
    // Spalten: opens the column chooser.
    void Spalten();
    ColumnChooser* chooser() const { return chooser_; }

    std::optional<qintptr> message(int msg, qintptr wParam, qintptr lParam) override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    bool event(QEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    struct Row {
        uint32_t recno = 0;
        bool deleted = false;
        QStringList cells;  // by defined column
        // The row picture (normal and selected), valid while picStamp is the list's stamp, and
        // the displayed columns whose text did not fit or carries a tip.
        QPixmap picture[2];
        int picStamp[2] = {-1, -1};
        std::vector<bool> tips;
    };

    void selectOrder();
    bool keyOf(std::string& key);
    bool inScope();
    bool filterRejects();
    void skipFiltered(int64_t n);
    void checkAtEnd(int64_t n);
    bool goScopeTop();
    bool goScopeBottom();
    Row buildRow();
    void fillFrom(uint32_t recno, int cursor);
    void fillLastPage();
    void afterMove(bool notify, bool byMouse = false);
    void updatePosition();
    void updateBar();
    void computeMetrics();
    void moveCursor(int row, bool byMouse);
    int rowAt(int y) const;
    int columnAt(int x) const;      // displayed column under x (list coordinates), -1 none
    int edgeAt(int x) const;        // displayed column whose right edge is within 6 px
    QRect listRect() const;
    int totalWidth() const;
    void emitSelChange(bool byMouse);
    // Runs a move; a failure of the table engine is taken as a damaged index: the list falls
    // back to natural order (logged, with a message) instead of looping or showing less.
    template <class F>
    auto guarded(F&& f) -> decltype(f());
    void engineFailed(const db::DbError& e);
    bool seekAndShow(bool found, uint32_t before, bool notify);
    const QPixmap& rowPicture(Row& r, bool selected);
    void invalidatePictures() { ++picStamp_; }
    void syncSortCombo();
    void autoScrollStep();
    void logCell(const Row& r, int column, const QString& what, const QString& cell);

    db::Table& table_;
    std::vector<BrowseColumn> columns_;
    std::vector<LayoutColumn> shown_;
    std::string name_;
    int id_ = 0;
    bool multi_ = false;
    int order_ = 0;
    db::Expr keyExpr_;
    std::optional<std::string> first_, last_;
    // The order whose key count was last found sound at its end, at that record count.
    int checkedOrder_ = 0;
    uint64_t checkedCount_ = 0;
    std::function<bool(uint32_t)> filter_;
    std::function<std::string(const std::string&)> typeKey_;
    std::vector<std::pair<int, std::vector<int>>> colSort_;
    int sortedCol_ = -1;  // defined column
    int fixed_ = 0;

    std::vector<Row> rows_;
    int cursor_ = 0;
    int pageSize_ = 2;
    std::vector<uint32_t> selected_;
    uint32_t topRec_ = 0;
    uint64_t topKeyNo_ = 0;
    uint64_t position_ = 0;
    ThumbScale scale_;
    bool settingBar_ = false;
    bool inThumb_ = false;

    int rowHeight_ = 20;
    int titleHeight_ = 20;
    int titleLines_ = 1;
    int pointerWidth_ = 12;
    int hOffset_ = 0;
    QScrollBar* vbar_ = nullptr;
    QScrollBar* hbar_ = nullptr;

    // mouse drags on the title row
    enum class Drag { None, Resize, Move };
    Drag drag_ = Drag::None;
    int dragCol_ = -1;
    int dragX_ = 0;
    bool layoutChanged_ = false;

    std::string typed_;
    qint64 lastKeyMs_ = 0;
    bool inTypeAhead_ = false;
    QPointer<ColumnChooser> chooser_;
    QPointer<QComboBox> sortCombo_;
    std::function<void(const QStringList&)> dropFiles_;
    int guardDepth_ = 0;
    int picStamp_ = 0;
    int picturesDrawn_ = 0;
    int picFocus_ = -1;
    QTimer* autoScroll_ = nullptr;
    int autoDir_ = 0;
    int autoDelayMs_ = 100;
    bool rowPress_ = false;
};

}  // namespace vd::ui
