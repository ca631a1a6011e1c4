#pragma once
// Small dialog helpers: key state, horizontal extent of lists, and the names of the old
// handle-freeing calls.
#include <QVariantList>
#include <QWidget>

namespace vd::ui {

// Virtual key codes the program asks about.
enum VirtualKey : int {
    VK_BACK = 8, VK_TAB = 9, VK_RETURN = 13, VK_SHIFT = 16, VK_CONTROL = 17, VK_MENU = 18,
    VK_ESCAPE = 27, VK_SPACE = 32, VK_PRIOR = 33, VK_NEXT = 34, VK_END = 35, VK_HOME = 36,
    VK_LEFT = 37, VK_UP = 38, VK_RIGHT = 39, VK_DOWN = 40, VK_INSERT = 45, VK_DELETE = 46,
    VK_F1 = 112, VK_F12 = 123, VK_LSHIFT = 160, VK_RSHIFT = 161, VK_LCONTROL = 162,
    VK_RCONTROL = 163, VK_LMENU = 164, VK_RMENU = 165
};

// The virtual key of a Qt key (0 when it has none).
int vkOfQtKey(int qtKey);

// Keeps the set of keys held down, fed by an application event filter (key press / release;
// cleared when the application loses focus, since the releases then go elsewhere). Installed
// once; ISKEYPRESSED installs it on first use, the frame installs it at start so keys held
// before the first question are known too.
void installKeyStateTracker();
// Feeds the tracker directly (the filter does; tests may too).
void noteKeyEvent(int qtKey, bool down);
void clearKeyState();

// True when the virtual key is down at this moment: Shift, Ctrl and Alt ask the window system;
// other keys answer from the tracked key events of this program's windows.
bool ISKEYPRESSED(int vkey);
inline bool ISTTASTEGEDRUECKT(int vkey) { return ISKEYPRESSED(vkey); }

// Pens, brushes, pictures and icons are values here and free themselves; the calls are kept so
// callers read as before. They never delete anything and answer false.
inline bool DELETE_OBJECT(qintptr) { return false; }
inline bool DESTROY_ICON(qintptr) { return false; }

// The scrollable width of a list (QListWidget / QListView; other widgets only keep the value
// in the property "horizontalExtent"). False when `list` is no list.
bool SETHORIZONTALEXTEND(QWidget* list, int pixels);
// Scrollable width := sum of the widths (fourth element) of the column entries; entries without
// a numeric fourth element count 0. Returns the sum, -1 when the control is missing.
int LB_HOR(const QWidget* dialog, int id, const QVariantList& columns);

}  // namespace vd::ui
