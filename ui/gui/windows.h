#pragma once
// Window plumbing shared by every window of the program: dialog templates by name, the registry
// of open modeless windows by their handle-global name, control ids, and the message dispatcher
// that keeps the numeric message ids of the old window procedures.
#include <QEvent>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

namespace vd::ui {

class Dialog;

// ---- Message ids -------------------------------------------------------------------------
enum : int {
    WM_DESTROY = 2,
    WM_SIZE = 5,
    WM_ACTIVATE = 6,
    WM_CLOSE = 16,
    WM_INITDIALOG = 272,
    WM_COMMAND = 273,
    WM_SYSCOMMAND = 274,
    WM_TIMER = 275,
    WM_CHAR = 258,
    WM_KEYDOWN = 256,
    WM_USER = 1024,
    MSG_NOTE_SAVED = 1087,   // a note was saved
    MSG_CLOSE_NOW = 1084,    // close now
    MSG_1088 = 1088,
    MSG_1089 = 1089,
    MSG_1096 = 1096,
    MSG_1100 = 1100,
    MSG_1102 = 1102,
    MSG_PROGRESS_ONE = 1200,  // program progress window: wParam = %
    MSG_PROGRESS_TWO = 2049,  // toolkit progress window: wParam table %, lParam overall %
    MSG_EDIT_SEEK_NOW = 4088,
    MSG_TOOLBAR_CLICK = 4101,  // main window -> toolbar button for WM_COMMAND ids 1-99
    MSG_NEXT_WINDOW = 4112,    // Ctrl+F6 / Ctrl+Tab
    MSG_HOTKEY = 4113,
    MSG_TOOLBAR_REBUILT = 4115,
    MSG_SHOW = 4117,
    MSG_HELP_KEY = 4126,  // F1
    MSG_INDEX_CANCELLED = 17408,
};

// WM_SYSCOMMAND values.
enum : int { SC_CLOSE = 0xF060, SC_CLOSE_4091 = 4091 };
// Command ids that close a dialog.
enum : int { IDOK = 1, IDCANCEL = 2, IDABORT = 3 };
// Notification codes carried in the high word of WM_COMMAND's wParam.
enum : int {
    BN_CLICKED = 0,
    LBN_SELCHANGE = 1,  // also CBN_SELCHANGE
    LBN_DBLCLK = 2,
    CBN_EDITCHANGE = 5,
    EN_CHANGE = 0x300,
};

inline qintptr makeWParam(int low, int high) {
    return qintptr((unsigned(low) & 0xFFFFu) | ((unsigned(high) & 0xFFFFu) << 16));
}
inline int loWord(qintptr v) { return int(quintptr(v) & 0xFFFFu); }
inline int hiWord(qintptr v) { return int((quintptr(v) >> 16) & 0xFFFFu); }

// ---- Message dispatcher ------------------------------------------------------------------
// A window that receives messages. Dialog implements it; the main window and any other window
// that wants messages implements it too. Return nullopt for "not handled" (result 0).
class MessageTarget {
public:
    virtual ~MessageTarget() = default;
    virtual std::optional<qintptr> message(int msg, qintptr wParam, qintptr lParam) = 0;
};

// A handler routine of a plain dialog or a subclassed window: (window, msg, wParam, lParam)
// -> result, nullopt when not handled.
using MessageHandler =
    std::function<std::optional<qintptr>(QWidget*, int, qintptr, qintptr)>;

// Adds a handler in front of the window's own handling (newest first). Kept until the window
// is destroyed.
void subclassWindow(QWidget* w, MessageHandler handler);

// Calls at once; the handler's result, 0 when nobody handled it or the window is null.
qintptr sendMessage(QWidget* w, int msg, qintptr wParam = 0, qintptr lParam = 0);
// Queues the message; delivered from the event loop unless the window is gone by then.
// False for a null window.
bool postMessage(QWidget* w, int msg, qintptr wParam = 0, qintptr lParam = 0);

// The queued message event (custom QEvent type).
class MessageEvent : public QEvent {
public:
    MessageEvent(int msg, qintptr wParam, qintptr lParam);
    static QEvent::Type eventType();
    int msg;
    qintptr wParam, lParam;
};

// ---- Control ids -------------------------------------------------------------------------
// Every control carries its id as the dynamic property "ctrlId".
void setCtrlId(QWidget* w, int id);
// The id of a control, -1 when it has none.
int ctrlId(const QWidget* w);
// The first control with that id among the window's descendants (null when none).
QWidget* control(const QWidget* dialog, int id);
template <class T>
T* controlAs(const QWidget* dialog, int id) {
    return qobject_cast<T*>(control(dialog, id));
}
// Creates a control of type T as a child of parent with the id (and, where it makes sense,
// the text).
template <class T, class... Args>
T* makeControl(QWidget* parent, int id, Args&&... args) {
    T* w = new T(std::forward<Args>(args)..., parent);
    setCtrlId(w, id);
    return w;
}

// GETDLGITEMTEXT / SETDLGITEMTEXT for labels, buttons, edits, combo boxes and text editors.
QString dlgItemText(const QWidget* dialog, int id);
bool setDlgItemText(const QWidget* dialog, int id, const QString& text);

// ---- Dialog templates --------------------------------------------------------------------
// A template builds the dialog's controls (with their ids), title and size into the dialog.
using TemplateBuilder = std::function<void(Dialog&)>;
void registerTemplate(const std::string& name, TemplateBuilder builder);
// Case-insensitive, as resource names are.
bool hasTemplate(const std::string& name);
const TemplateBuilder* findTemplate(const std::string& name);

// ---- Open modeless windows by handle-global name -----------------------------------------
// "hvdinfo", "hadredit", ...: lower-case names; none = closed. Destroying the window clears
// its entry.
class WindowRegistry {
public:
    static void set(const std::string& name, QWidget* w);
    static QWidget* get(const std::string& name);
    static void clear(const std::string& name);
    // Clears every entry that refers to w (called when the window is destroyed).
    static void clearWindow(const QWidget* w);
    // The name under which w is registered, "" when none.
    static std::string nameOf(const QWidget* w);
};

// Destroys a window the way DESTROYWINDOW does: a Dialog goes through its destroy path
// (position saved, unregistered); any other widget is deleted later. Its registry entries are
// cleared at once.
void destroyWindow(QWidget* w);
// Deletes the windows destroyed so far. A destroyed dialog is hidden and unregistered at once
// but deleted from the event loop; a pump outside the loop (processEvents) does not do that.
// Windows whose message handling is still running are left to the loop.
void flushDestroyedWindows();
// Marks a destroyed window for flushDestroyedWindows (destroyWindow and dialogs do).
void noteDestroyed(QWidget* w);
// Marks w as handling a message while the scope lives (sendMessage does; direct calls of a
// window's handler should too).
class MessageScope {
public:
    explicit MessageScope(QWidget* w);
    ~MessageScope();
    MessageScope(const MessageScope&) = delete;
    MessageScope& operator=(const MessageScope&) = delete;
};

}  // namespace vd::ui
