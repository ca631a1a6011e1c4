/*
 * Draws a list whose rows are split into columns with grid lines, and makes the space bar act on
 * the current row. The delegate paints the rows that hold items, and paintEvent carries the same
 * grid on below them; both take column edges from columnWidths and the row height from rowHeight_,
 * so the lines meet. Item text passes through cellsOf, which separates the visible cells from the
 * colour mark. The constructor can step into the place of an existing control, so a dialog can be
 * laid out with a placeholder first.
 */
#include "ui/gui/odlist.h"

#include <QKeyEvent>
#include <QLayout>
#include <QPainter>
#include <QStyledItemDelegate>

#include "ui/gui/windows.h"

namespace vd::ui {

class OdListDelegate : public QStyledItemDelegate {
public:
    explicit OdListDelegate(OdList* list) : QStyledItemDelegate(list), list_(list) {}

    // The height comes from the list and not from the font, so item rows keep the same pitch as
    // the empty rows drawn by paintEvent.
    QSize sizeHint(const QStyleOptionViewItem& opt, const QModelIndex& idx) const override {
        QSize s = QStyledItemDelegate::sizeHint(opt, idx);
        return {s.width(), list_->rowHeight()};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& idx) const override {
        const QPalette& pal = opt.palette;
        const bool sel = list_->selDraw() && (opt.state & QStyle::State_Selected);
        p->save();
        p->fillRect(opt.rect, sel ? pal.highlight() : pal.base());
        QColor colour;
        const QStringList cells = OdList::cellsOf(idx.data().toString(), &colour);
        QColor text = sel ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text);
        // A colour mark wins over the highlight text colour too, so a marked row keeps its colour
        // while selected.
        if (colour.isValid()) text = colour;
        const QColor grid = pal.color(QPalette::Mid);
        const auto widths = list_->columnWidths();
        int x = opt.rect.left();
        for (size_t i = 0; i < widths.size(); ++i) {
            const int w = widths[i];
            // A row with too few cells still gets its column lines; cells beyond the last column
            // are not drawn.
            if (int(i) < cells.size()) {
                // With a column from 0 to 49 the text may use pixels 3 to 48, which leaves pixel
                // 49 for the grid line.
                QRect r(x + 3, opt.rect.top(), w - 4, opt.rect.height());
                p->setPen(text);
                p->setClipRect(r);
                p->drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, cells[int(i)] + " ");
                p->setClipping(false);
            }
            x += w;
            p->setPen(grid);
            p->drawLine(x - 1, opt.rect.top(), x - 1, opt.rect.bottom());
        }
        p->setPen(grid);
        p->drawLine(opt.rect.left(), opt.rect.bottom(), opt.rect.right(), opt.rect.bottom());
        if (list_->selDraw() && (opt.state & QStyle::State_HasFocus)) {
            p->setPen(QPen(pal.color(QPalette::WindowText), 1, Qt::DotLine));
            p->drawRect(opt.rect.adjusted(0, 0, -1, -1));
        }
        p->restore();
    }

private:
    OdList* list_;
};

OdList::OdList(QWidget* parent, int id, std::vector<int> percents, bool selDraw)
    : QListWidget(parent), percents_(std::move(percents)), selDraw_(selDraw) {
    if (parent) {
        if (QWidget* old = control(parent, id); old && old != this) {
            setGeometry(old->geometry());
            // A template laid out by a layout: take the placeholder's place in it.
            if (QWidget* holder = old->parentWidget(); holder && holder->layout()) {
                // The list must have the same parent as the layout's other widgets. replaceWidget
                // hands back the old layout item, which the caller owns, hence the delete.
                setParent(holder);
                delete holder->layout()->replaceWidget(old, this);
            }
            if (auto* oldList = qobject_cast<QListWidget*>(old)) setSelectionMode(oldList->selectionMode());
            // The placeholder is detached at once, so a search below the parent no longer meets
            // it, while the deletion itself waits for the event loop.
            old->hide();
            old->setParent(nullptr);
            old->deleteLater();
        }
    }
    // Set only after the placeholder was looked up under the same id.
    setCtrlId(this, id);
    if (percents_.empty()) percents_ = {100};
    setItemDelegate(new OdListDelegate(this));
    setUniformItemSizes(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void OdList::setPercents(std::vector<int> percents) {
    percents_ = percents.empty() ? std::vector<int>{100} : std::move(percents);
    viewport()->update();
}

std::vector<int> OdList::columnWidths() const {
    std::vector<int> w;
    const int total = viewport()->width();
    // Rounds down: two columns of 50 in a width of 333 get 166 pixels each and leave one over.
    for (int p : percents_) w.push_back(total * p / 100);
    return w;
}

void OdList::_Set_nHoeheSchrift(int height) {
    // A height of at least 1 keeps rowsFitting from dividing by zero and the loop in paintEvent
    // moving.
    rowHeight_ = std::max(1, height);
    doItemsLayout();
    viewport()->update();
}

int OdList::rowsFitting() const { return viewport()->height() / rowHeight_; }

// Splits at tabs and takes out the marks: "Meier", "!C255", "Bonn" gives the cells "Meier" and
// "Bonn" and the colour red. The first cell is not checked for a mark. A mark with an unreadable
// number is removed too but leaves the colour alone; of several readable ones the last counts.
QStringList OdList::cellsOf(const QString& text, QColor* colour) {
    QStringList cells = text.split('\t');
    for (int i = 0; i < cells.size();) {
        if (i > 0 && cells[i].startsWith("!C")) {
            bool ok = false;
            const uint v = cells[i].mid(2).toUInt(&ok);
            // a Windows colour value: 0x00BBGGRR
            if (ok && colour) *colour = QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
            cells.removeAt(i);
            // The next cell has moved to this index, so it must not be advanced.
            continue;
        }
        ++i;
    }
    return cells;
}

void OdList::paintEvent(QPaintEvent* e) {
    QListWidget::paintEvent(e);
    // The empty grid below the last item.
    QPainter p(viewport());
    const QColor grid = palette().color(QPalette::Mid);
    p.setPen(grid);
    int y = 0;
    if (count() > 0) {
        const QRect last = visualItemRect(item(count() - 1));
        y = last.bottom() + 1;
    }
    const auto widths = columnWidths();
    // Goes on while a row starts inside the viewport, so the last one may be cut off: height 50
    // with rows of 20 gives rows at 0, 20 and 40.
    for (; y + rowHeight_ <= viewport()->height() + rowHeight_ - 1 && y < viewport()->height(); y += rowHeight_) {
        int x = 0;
        for (int w : widths) {
            x += w;
            p.drawLine(x - 1, y, x - 1, y + rowHeight_ - 1);
        }
        p.drawLine(0, y + rowHeight_ - 1, viewport()->width(), y + rowHeight_ - 1);
    }
}

void OdList::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Space) {
        if (selectionMode() == QAbstractItemView::MultiSelection || selectionMode() == QAbstractItemView::ExtendedSelection) {
            if (QListWidgetItem* it = currentItem()) it->setSelected(!it->isSelected());
        }
        emit spacePressed();
        // The current item is asked for again, because a receiver of spacePressed may have changed
        // the list.
        if (QListWidgetItem* it = currentItem()) emit itemDoubleClicked(it);
        return;
    }
    if (e->key() >= Qt::Key_F1 && e->key() <= Qt::Key_F35) {
        // An ignored key event goes on to the parent widget, so function keys can work for the
        // whole dialog.
        e->ignore();
        return;
    }
    QListWidget::keyPressEvent(e);
}

}  // namespace vd::ui
