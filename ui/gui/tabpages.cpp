/*
 * Turns a dialog whose groups of controls lie side by side into tab pages. Initialising measures
 * the placeholder, builds the tab buttons and a frame, shifts the pages onto the placeholder's
 * area and hides their controls, so no page shows until the first switch. Switching hides one
 * range of control ids, shows another and repaints the buttons. The buttons keep a pointer to the
 * caller's TabSet and read it at each paint, so the set must stay at its address for as long as
 * they live.
 */
#include "ui/gui/tabpages.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyleOptionFocusRect>

#include "ui/gui/dialog.h"
#include "ui/gui/windows.h"
#include "ui/winpos.h"

namespace vd::ui {

namespace {

// Looks its entry up by id at each paint instead of holding a pointer into the vector, so a change
// of look, bitmap or current tab needs only an update().
class TabButton : public QPushButton {
public:
    TabButton(TabSet* set, int id, const QString& text, QWidget* parent)
        : QPushButton(text, parent), set_(set), id_(id) {
        setFlat(true);
        setAutoDefault(false);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QPalette& pal = palette();
        const QColor light = pal.color(QPalette::Light), shadow = pal.color(QPalette::Dark),
                     dark = pal.color(QPalette::Shadow);
        QRect r = rect();
        // right() and bottom() name the last pixel, so R and B lie one past it: a tab 60 wide has
        // R = 60 and its outer edge in column R - 1 = 59.
        const int L = r.left(), T = r.top(), R = r.right() + 1, B = r.bottom() + 1;
        p.fillRect(r, pal.color(QPalette::Button));
        p.setPen(light);
        p.drawLine(L, B, L, T + 3);
        p.drawLine(L, T + 3, L + 3, T);
        p.drawLine(L + 3, T, R - 3, T);
        p.setPen(dark);
        p.drawLine(R - 3, T + 1, R - 1, T + 3);
        p.drawLine(R - 1, T + 3, R - 1, B);
        p.setPen(shadow);
        p.drawLine(R - 2, T + 3, R - 2, B);
        const TabEntry* e = nullptr;
        for (const auto& t : set_->tabs)
            if (t.id == id_) e = &t;
        const bool grey = !isEnabled() || (e && !e->look);
        int bw = 0;
        if (e && !e->bitmap.isNull()) {
            bw = e->bitmap.width();
            // The picture takes 1.25 times its width, an eighth of it as margin in front: a
            // picture 16 wide is drawn at L + 4 and the text area starts at L + 20.
            p.drawPixmap(L + 2 + int(0.25 * bw / 2), T + int(0.25 * e->bitmap.height() / 2),
                         e->bitmap);
        }
        p.setPen(grey ? shadow : pal.color(QPalette::ButtonText));
        p.drawText(QRect(L + int(1.25 * bw), T, R - L - int(1.25 * bw), B - T), Qt::AlignCenter,
                   text());
        if (hasFocus()) {
            QStyleOptionFocusRect o;
            o.initFrom(this);
            o.rect = QRect(L + 3, T + 2, R - L - 6, B - T - 4);
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &o, &p, this);
        }
        if (e && e->separator) {
            p.setPen(light);
            // The current tab gets no base line and so opens into its page.
            if (id_ != set_->current) p.drawLine(L, B - 1, R, B - 1);
            if (e->sideLine == 1) p.drawLine(L, T, L, B);
            if (e->sideLine == 2) {
                p.setPen(dark);
                p.drawLine(R - 1, T, R - 1, B);
            }
        }
    }

private:
    TabSet* set_;
    int id_;
};

// The page frame, drawn behind the page's controls.
class PageFrame : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QPalette& pal = palette();
        const int L = 0, T = 2, R = width() - 1, B = height() - 1;
        p.setPen(pal.color(QPalette::Light));
        p.drawLine(L, T - 2, L, B);
        p.setPen(pal.color(QPalette::Shadow));
        p.drawLine(L, B, R, B);
        p.drawLine(R, B, R, T - 1);
        p.setPen(pal.color(QPalette::Light));
        p.drawLine(R, T - 1, L, T - 1);
        p.setPen(pal.color(QPalette::Dark));
        p.drawLine(L + 1, B - 1, R - 1, B - 1);
        p.drawLine(R - 1, B - 1, R - 1, T);
    }
};

}  // namespace

bool ONTABINITDIALOG(QWidget* dialog, TabSet& set, int placeholderId) {
    set.current = 0;
    QWidget* ph = control(dialog, placeholderId);
    if (!ph) return false;
    set.page = ph->geometry();
    QFontMetrics fm(dialog->font());
    set.height = int(1.5 * fm.height());
    for (auto& t : set.tabs) {
        // The caption must be read here, because its control loses its id and is deleted further
        // down.
        t.caption = dlgItemText(dialog, t.id - 50);
        t.separator = true;
        t.sideLine = 0;
        t.look = true;
        if (!t.bitmap.isNull() && int(1.25 * t.bitmap.height()) > set.height)
            set.height = int(1.25 * t.bitmap.height());
    }
    int x = set.page.left();
    QWidget* prev = ph;
    for (auto& t : set.tabs) {
        const int w = fm.horizontalAdvance(t.caption + QStringLiteral("W")) +
                      int(1.25 * t.bitmap.width());
        auto* b = new TabButton(&set, t.id, t.caption, dialog);
        setCtrlId(b, t.id);
        b->setGeometry(x, set.page.top() - set.height, w, set.height);
        b->setFont(dialog->font());
        // Only one tab is a Tab-key stop; ONTABCOMMAND moves that stop to the current tab.
        b->setFocusPolicy(&t == &set.tabs.front() ? Qt::StrongFocus : Qt::ClickFocus);
        QWidget::setTabOrder(prev, b);
        b->show();
        t.button = b;
        prev = b;
        x += w;
    }
    // The frame goes where the placeholder was, behind everything.
    auto* frame = new PageFrame(dialog);
    // The frame starts two rows above the page, under the buttons, so its light top line falls in
    // the same row as the tabs' base lines.
    frame->setGeometry(set.page.adjusted(0, -2, 1, 1));
    frame->lower();
    frame->show();
    const QPoint phPos = ph->pos();
    const bool phIsCaption = std::any_of(set.tabs.begin(), set.tabs.end(),
                                         [&](const TabEntry& t) { return t.id - 50 == placeholderId; });
    ph->hide();
    ph->deleteLater();
    // deleteLater() leaves the widget alive until the event loop runs; id -1 takes it out of the
    // id lookups below.
    setCtrlId(ph, -1);
    for (auto& t : set.tabs) {
        int offset = 0;
        if (t.id - 50 != placeholderId) {
            if (QWidget* cap = control(dialog, t.id - 50)) {
                // With the placeholder at x = 10 and this caption at x = 310, the page's controls
                // move 300 to the left. The page whose caption is the placeholder keeps offset 0.
                offset = cap->x() - phPos.x();
                cap->hide();
                setCtrlId(cap, -1);
                cap->deleteLater();
            }
        }
        // Tab 100 owns 51 to 149 and tab 200 owns 151 to 249; tab ids closer than 100 would share
        // controls.
        for (int id = t.id - 49; id <= t.id + 49; ++id) {
            if (id % 50 == 0) continue;
            QWidget* c = control(dialog, id);
            if (!c) continue;
            if (offset) c->move(c->x() - offset, c->y());
            c->hide();
        }
    }
    (void)phIsCaption;
    if (auto* d = qobject_cast<Dialog*>(dialog)) {
        d->setTabDialog(true);
        d->connectControls();
    }
    return true;
}

// An id that is no tab returns false just like the current tab, so any command id may be passed
// in. Grey text (look false) does not block a switch.
bool ONTABCOMMAND(QWidget* dialog, int id, TabSet& set, const std::vector<int>& keepHidden) {
    if (id == set.current) return false;
    TabEntry* entry = nullptr;
    TabEntry* old = nullptr;
    for (auto& t : set.tabs) {
        if (t.id == id) entry = &t;
        if (t.id == set.current) old = &t;
    }
    if (!entry) return false;
    const int prev = set.current;
    set.current = id;
    // Before the first switch prev is 0 and there is no page to hide.
    if (prev > 0)
        for (int c = prev - 49; c <= prev + 49; ++c)
            if (c % 50 != 0)
                if (QWidget* w = control(dialog, c)) w->hide();
    for (int c = id - 49; c <= id + 49; ++c) {
        if (c % 50 == 0) continue;
        if (std::find(keepHidden.begin(), keepHidden.end(), c) != keepHidden.end()) continue;
        if (QWidget* w = control(dialog, c)) w->show();
    }
    if (old && old->button) old->button->setFocusPolicy(Qt::ClickFocus);
    if (entry->button) entry->button->setFocusPolicy(Qt::StrongFocus);
    if (auto* d = qobject_cast<Dialog*>(dialog)) d->setCurrentTab(id);
    for (auto& t : set.tabs)
        if (t.button) t.button->update();
    dialog->update(set.page.adjusted(0, -2, 0, 0));
    return true;
}

// index counts from 0 in set.tabs and is not a tab id. ONTABINITDIALOG sets look back to true, so
// a tab can be greyed only after it.
void CHANGETABBMP(TabSet& set, int index, bool enabled) {
    if (index < 0 || index >= int(set.tabs.size())) return;
    auto& t = set.tabs[index];
    if (t.look == enabled) return;
    t.look = enabled;
    if (t.button) t.button->update();
}

void SHOWXWINDOW(QWidget* w, bool show) {
    if (w) w->setVisible(show);
}

}  // namespace vd::ui
