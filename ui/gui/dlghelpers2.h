#pragma once
// Small dialog helpers: key state, horizontal extent of lists, and the names of the old
// handle-freeing calls.
#include <QVariantList>
#include <QWidget>

#include "ui/hotkeytable.h"  // the virtual key codes

namespace vd::ui {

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

// GETFIELDWIDTH(window, n, control): a column width in pixels. With a control id: n percent of
// the control's width less two vertical scroll bars; without (id 0): n average characters of
// the window's font (10 pixels a character when there is no window). The character width is
// kept for the last window asked.
int GETFIELDWIDTH(QWidget* window, int n = 10, int controlId = 0);

// The scrollable width of a list (QListWidget / QListView; other widgets only keep the value
// in the property "horizontalExtent"). False when `list` is no list.
bool SETHORIZONTALEXTEND(QWidget* list, int pixels);
// Scrollable width := sum of the widths (fourth element) of the column entries; entries without
// a numeric fourth element count 0. Returns the sum, -1 when the control is missing.
int LB_HOR(const QWidget* dialog, int id, const QVariantList& columns);

}  // namespace vd::ui
