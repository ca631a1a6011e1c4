#pragma once
// The short self-closing message window ("Hinweis") and the small window helpers every dialog
// of the program uses to close or bring back another dialog.
#include <QString>
#include <QWidget>

namespace vd::ui {

// MODELESSMSG: replaces an open message window, registers "trivwnd" with `ticks` and shows the
// text without taking the focus. When `back` and `controlId` are given, closing the window with
// its button gives the focus to that control. Returns the window (null when it could not be
// built).
QWidget* MODELESSMSG(const QString& text, int ticks = 20, QWidget* back = nullptr,
                     int controlId = 0);
// The open message window (TRIVWND), null when none.
QWidget* trivWnd();
// OUTDIALOG: WM_COMMAND 1084, which every dialog answers by closing itself. Returns 0.
int OUTDIALOG(QWidget* window);
// GETITBACK: restore a minimised dialog, otherwise give it the focus.
void GETITBACK(QWidget* window);

}  // namespace vd::ui
