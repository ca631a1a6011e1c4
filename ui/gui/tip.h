#pragma once
// The positioned tooltip: a small pop-up with one line of text that its owner places and moves
// itself (the browse list over cut cells, the masked edit beside the mouse). Unlike the
// toolbar's help bubble it has no timer; the owner hides it by moving it to a negative y.
#include <QSize>
#include <QString>
#include <QWidget>

namespace vd::ui {

// Looks of the positioned tooltip.
enum TipLook : int { TIP_RECT = 1, TIP_ROUND = 2 };

class Tip : public QWidget {
    Q_OBJECT
public:
    // INIT(text, x, y, look); position in global coordinates. An owner deletes the tip with it.
    explicit Tip(const QString& text = {}, int x = 0, int y = 0, int look = TIP_RECT,
                 QWidget* owner = nullptr);

    // Sets text, place and look again and moves the tip there.
    void INIT(const QString& text = {}, int x = 0, int y = 0, int look = TIP_RECT);
    // MoveTip(text, x, y): nothing for an empty text; otherwise, when text or place changed, the
    // tip is resized to the text (width + 7 by height + 4) and moved; y < 0 hides it.
    void MoveTip(const QString& text, int x, int y);
    // A new text at the same place.
    void _Text(const QString& text);
    // 1 rectangle, 2 rounded corners.
    void _Look(int look);

    QString text() const { return text_; }
    int look() const { return look_; }
    QPoint place() const { return {x_, y_}; }
    // Measured text extent (Tcx, Tcy) and window size (cx, cy).
    QSize textExtent() const { return textSize_; }
    QSize tipSize() const { return size_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString text_;
    int x_ = 0, y_ = 0;
    int look_ = TIP_RECT;
    QSize textSize_, size_;
    bool placed_ = false;  // MoveTip has placed a text at least once
};

}  // namespace vd::ui
