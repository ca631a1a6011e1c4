#pragma once
// The main window's toolbar: flat picture buttons that rise under the mouse and sink when
// pressed, separators and rows, a help bubble with the button's tooltip text and a status text.
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "ui/bubble.h"
#include "ui/gui/appcontext.h"
#include "ui/gui/windows.h"

class QTimer;
class QLabel;

namespace vd::ui {

// One entry of the definition list.
struct ToolButtonDef {
    std::string upBitmap;    // picture name (":/pictures/<name>.png")
    std::string downBitmap;  // picture while pressed ("" = the up picture)
    std::function<void()> action;
    int tipTextId = 0;     // tooltip text id (program string table)
    int statusTextId = 0;  // status text id
    int flags = 0;         // ToolFlag bits

    static ToolButtonDef separator() { return {{}, {}, {}, 0, 0, 1}; }
    static ToolButtonDef newRow() { return {{}, {}, {}, 0, 0, 2}; }
};
enum ToolFlag : int { TB_SEPARATOR = 1, TB_NEWROW = 2, TB_DISABLED = 8 };

// EnableButton states and modes.
enum : int { TB_STATE_DISABLE = 8, TB_STATE_ENABLE = 16, TB_BY_NUMBER = 4, TB_BY_NAME = 2 };

class ExTip;

// A toolbar button (control id = its number 1, 2, ...). Receives message 4101 (run the action).
class ToolButton : public QWidget, public MessageTarget {
    Q_OBJECT
public:
    enum class Look { Flat = 1, Pressed = 2, Raised = 3 };
    ToolButton(class Toolbar* bar, int number, QWidget* parent);
    int number() const { return number_; }
    Look look() const { return look_; }
    void setLook(Look l);
    std::optional<qintptr> message(int msg, qintptr wParam, qintptr lParam) override;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    class Toolbar* bar_;
    int number_;
    Look look_ = Look::Flat;
};

class Toolbar : public QObject {
    Q_OBJECT
public:
    // Lays the buttons out as children of `host` (the main window) from (5, 5).
    Toolbar(std::vector<ToolButtonDef> defs, QWidget* host, bool newForm = true);
    ~Toolbar() override;

    // EnableButton(button, state, mode): state 8 disable / 16 enable; mode 4 by number (1-based),
    // mode 2 by up-picture name. False when no such button.
    bool EnableButton(int number, int state, int mode = TB_BY_NUMBER);
    bool EnableButton(const std::string& upName, int state, int mode = TB_BY_NAME);
    // Rebuilds with a new definition list; sends 4115 to the host.
    void SetToolBar(std::vector<ToolButtonDef> defs);
    const std::vector<ToolButtonDef>& GetToolBar() const { return defs_; }
    int Get_nButtons() const { return int(buttons_.size()); }
    ToolButton* button(int number) const;
    // Button size (32 x 32 when the pictures are missing).
    QSize buttonSize() const { return btnSize_; }
    // The toolbar's extent (x + 4, h + y + 4).
    QSize extent() const { return extent_; }
    // Separator lines (x, y1, y2) in host coordinates.
    const std::vector<AppContext::SepLine>& separators() const { return seps_; }

    void HelpLook(int look);
    void HlpWaitTime(int ticks);
    void HlpShowTime(int ticks);
    ExTip* bubble() const { return tip_; }
    QWidget* host() const { return host_; }
    bool newForm() const { return newForm_; }

    // Pictures for a button (greyed when disabled).
    QPixmap upPicture(int number) const;
    QPixmap downPicture(int number) const;
    const ToolButtonDef* def(int number) const;

    // Runs the action of button n (message 4101).
    void run(int number);
    // For the host's WM_COMMAND: ids 1-99 that name a button are sent on to it as 4101.
    // True when the id was a button's.
    bool handleCommand(int id);
    // Hover/press notifications from the buttons.
    void hovered(ToolButton* b);
    void left(ToolButton* b);
    void pressed(ToolButton* b);
    void released(ToolButton* b);

    // The last status text shown by the bubble (empty when none); the host may show it.
    std::function<void(const QString&)> onStatusText;

private:
    void build();
    void clear();

    std::vector<ToolButtonDef> defs_;
    QPointer<QWidget> host_;
    bool newForm_;
    QSize btnSize_{32, 32};
    QSize extent_;
    std::vector<AppContext::SepLine> seps_;
    std::vector<QPointer<ToolButton>> buttons_;  // index = number - 1
    std::vector<int> defIndex_;         // button -> definition index
    std::vector<QPixmap> up_, down_;
    QPointer<ToolButton> raised_;
    ExTip* tip_ = nullptr;
};

// The timed help bubble (one tick = 100 ms). Looks as in ui/bubble.h.
class ExTip : public QWidget {
    Q_OBJECT
public:
    explicit ExTip(int look = 1, int waitTicks = 10, int showTicks = 40);
    ~ExTip() override;

    // Show(text, status text, position in global coordinates, referenced window). An empty text
    // closes the bubble.
    void Show(const QString& text, const QString& statusText, QPoint globalPos,
              QWidget* refWindow);
    void Hide();
    void Close();
    // One 100 ms tick (the timer calls it; tests may too).
    void tick();

    void _Look(int look) { state_.look = look; }
    int look() const { return state_.look; }
    void _WaitTime(int t) { state_.waitTicks = t; }
    void _ShowTime(int t) { state_.showTicks = t; }
    void _SwitchTime(int t) { state_.switchTicks = t; }
    const BubbleState& state() const { return state_; }
    QString text() const { return text_; }
    QString statusText() const { return status_; }
    // The clock used for the 0.5 s switch rule (seconds). Tests replace it.
    static void setClock(std::function<double()> clock);
    // Whether the mouse is still over the referenced window. Tests replace it.
    static void setMouseProbe(std::function<bool(QWidget*)> probe);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString text_, status_;
    QPoint pos_;
    QPointer<QWidget> ref_;
    BubbleState state_;
    QTimer* timer_;
};

}  // namespace vd::ui
