#pragma once
// Keyboard focus around message windows. When a message box, a modal dialog or the short
// message window closes, the keyboard focus goes back to the field or button that was in use
// when it opened, in the window it belongs to. Left alone, the window manager hands the focus
// to the box's owner (often the main window), and what the user types next is lost.
//
// One application-wide watcher does this for every window of the program; dialogs install it
// when they are built, message functions before they show a box.
#include <QPointer>
#include <QWidget>

namespace vd::ui {

// Installs the watcher once (needs a QApplication; does nothing without one).
void installFocusReturn();

// Marks a window as a message window: when it closes, the focus returns. back: the control the
// focus returns to instead of the one that had it when the window opened (null: that one).
// Message boxes and modal dialogs count without being marked.
void markMessageWindow(QWidget* window, QWidget* back = nullptr);

// The window a message box should be owned by: the window the user is working in, else the
// main window. Owned by it, the box stays over that window and the window manager gives the
// focus back to it.
QWidget* messageOwner();

}  // namespace vd::ui
