/*
 * Catches key presses for the whole application and runs them through a hotkey table. The event
 * filter translates the Qt key with virtualKey and passes it, with modifiers and a time in
 * seconds, to keyDown, which asks the table unless a modal state blocks it. A true result stops
 * the event from reaching its widget. The time comes from a clock shared by all instances, which
 * setClock can replace.
 */
#include "ui/gui/hotkeys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>

#include <chrono>

#include "ui/gui/appcontext.h"
#include "ui/gui/windows.h"

namespace vd::ui {

namespace {

std::function<double()>& clock() {
    static std::function<double()> c;
    return c;
}

double now() {
    // An empty function means no replacement is set.
    if (clock()) return clock()();
    using namespace std::chrono;
    // A steady clock keeps intervals right when the system time is changed.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::vector<HotkeyEntry> builtIns() {
    // The window is read from appContext() when the key is pressed, not when the table is built,
    // so the main window may be created later.
    auto postMain = [](int msg) {
        return [msg] {
            postMessage(appContext().mainWindow, msg, 0, 0);
            return HotkeyResult::Swallow;
        };
    };
    return {
        {0, VK_F1, postMain(MSG_HELP_KEY)},
        {HK_CTRL, VK_F6, postMain(MSG_NEXT_WINDOW)},
        {HK_CTRL, VK_F4,
         [] {
             postMessage(appContext().activeDialog, WM_SYSCOMMAND, SC_CLOSE, 0);
             return HotkeyResult::Swallow;
         }},
        {HK_CTRL, VK_TAB, postMain(MSG_NEXT_WINDOW)},
    };
}

}  // namespace

void Hotkeys::setClock(std::function<double()> c) { clock() = std::move(c); }

Hotkeys::Hotkeys(std::vector<HotkeyEntry> entries, QObject* parent) : QObject(parent) {
    table_.waitTime = 0.3;
    SetHotKeys(std::move(entries));
    if (qApp) qApp->installEventFilter(this);
}

Hotkeys::~Hotkeys() {
    if (qApp) qApp->removeEventFilter(this);
}

void Hotkeys::SetHotKeys(std::vector<HotkeyEntry> entries) {
    auto b = builtIns();
    table_.builtIns = int(b.size());
    // Appended last, so that a given entry for the same key is matched before the built-in one.
    for (auto& e : b) entries.push_back(std::move(e));
    table_.entries = std::move(entries);
}

std::vector<HotkeyEntry> Hotkeys::GetHotKeys() const {
    // Relies on the built-ins being the tail of the table: 3 given entries plus 4 built-ins make
    // 7, and the first 3 are returned.
    return {table_.entries.begin(), table_.entries.end() - table_.builtIns};
}

bool Hotkeys::keyDown(int vk, bool alt, bool ctrl, bool shift, double t) {
    // A disabled main window means a modal dialog is open: hotkeys rest.
    const QWidget* main = appContext().mainWindow;
    if (main && !main->isEnabled()) return false;
    // Also covers a modal widget that leaves the main window enabled.
    if (QApplication::activeModalWidget()) return false;
    return table_.handle(vk, alt, ctrl, shift, t);
}

bool Hotkeys::eventFilter(QObject* o, QEvent* e) {
    if (e->type() != QEvent::KeyPress || !o->isWidgetType()) return false;
    auto* k = static_cast<QKeyEvent*>(e);
    // The same key event travels up the parents when a child ignores it: handle it once.
    static const QEvent* lastEvent = nullptr;
    static QPointer<QWidget> lastReceiver;
    auto* w = static_cast<QWidget*>(o);
    // The address alone is no proof, since a later event may reuse it. Only a receiver that is an
    // ancestor of the previous one counts as the same key travelling up.
    if (e == lastEvent && lastReceiver && w != lastReceiver && w->isAncestorOf(lastReceiver))
        return false;
    lastEvent = e;
    lastReceiver = w;
    const int vk = virtualKey(k->key());
    // Keys without a virtual code go on to the widget untouched.
    if (vk == 0) return false;
    const auto m = k->modifiers();
    return keyDown(vk, m & Qt::AltModifier, m & Qt::ControlModifier, m & Qt::ShiftModifier, now());
}

int virtualKey(int key) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return 'A' + (key - Qt::Key_A);
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return '0' + (key - Qt::Key_0);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return VK_F1 + (key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Tab:
    // Shift+Tab arrives as Backtab; the shift state travels separately in the modifiers.
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    case Qt::Key_Pause: return 19;
    case Qt::Key_CapsLock: return 20;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return 33;
    case Qt::Key_PageDown: return 34;
    case Qt::Key_End: return 35;
    case Qt::Key_Home: return 36;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    default: return 0;
    }
}

}  // namespace vd::ui
