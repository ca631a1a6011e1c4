/*
 * Shows one line of text in a small pop-up that has no timer and follows its owner's calls.
 * Setting the text, the place or both ends in MoveTip, which measures the text, sizes the window
 * and shows or hides it; painting then uses the stored text and extent. A tip created with an
 * empty text stays unplaced and hidden until a text arrives.
 */
#include "ui/gui/tip.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include "platform/winbind.h"

namespace vd::ui {

Tip::Tip(const QString& text, int x, int y, int look, QWidget* owner)
    : QWidget(owner, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput) {
    // It only shows text: it must neither take the focus nor the mouse from the field under it
    // (a mouse leave there is what hides it).
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setFont(getTipFont());
    INIT(text, x, y, look);
}

void Tip::INIT(const QString& text, int x, int y, int look) {
    look_ = look;
    MoveTip(text, x, y);
}

void Tip::MoveTip(const QString& text, int x, int y) {
    if (text.isEmpty()) return;
    if (placed_ && text == text_ && x == x_ && y == y_) {
        // Unchanged: only a tip its owner hid by other means comes back.
        if (y >= 0 && !isVisible()) show();
        return;
    }
    placed_ = true;
    text_ = text;
    x_ = x;
    y_ = y;
    const QFontMetrics fm(font());
    textSize_ = QSize(fm.horizontalAdvance(text), fm.height());
    // The paint code relies on these margins: a text of 100 by 16 gives a window of 107 by 20,
    // with the text at (3, 2).
    size_ = QSize(textSize_.width() + 7, textSize_.height() + 4);
    // Text and place are already stored, so _Text() on a tip hidden this way keeps the negative y
    // and leaves it hidden.
    if (y < 0) {
        hide();
        return;
    }
    setGeometry(x, y, size_.width(), size_.height());
    if (!isVisible()) show();
    update();
}

void Tip::_Text(const QString& text) { MoveTip(text, x_, y_); }

void Tip::_Look(int look) {
    if (look == look_) return;
    look_ = look;
    update();
}

void Tip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const bool round = (look_ & TIP_ROUND) != 0;
    p.setRenderHint(QPainter::Antialiasing, round);
    const QPalette& pal = palette();
    // Half a pixel inwards, so the one pixel wide outline stays inside the window.
    const QRectF body = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    if (round)
        path.addRoundedRect(body, 4, 4);
    else
        path.addRect(body);
    p.setPen(QColor(32, 32, 0));
    p.setBrush(pal.color(QPalette::ToolTipBase));
    p.drawPath(path);
    p.setPen(pal.color(QPalette::ToolTipText));
    const int top = height() - 2 - textSize_.height();
    p.drawText(QRect(3, top, textSize_.width() + 1, textSize_.height()),
               Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text_);
}

}  // namespace vd::ui
