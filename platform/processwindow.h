#pragma once
// The top-level windows of another program, found by its process id (_NET_WM_PID), on an X11
// desktop: brought to the front, or asked to close, through the window manager as a task bar
// would. Other desktops give no such access; the functions then answer false.
#include <QString>
#include <QtGlobal>

namespace vd {

// Restores (when minimised), raises and activates the first window of the process. False when
// the process has no window here or the desktop offers no way. Programs that do not name their
// process on their windows are found by their program name (the window's class) instead.
bool raiseProcessWindow(qint64 pid, const QString& program = {});
// Asks every window of the process to close (the close button of its title bar). False when
// none was found.
bool closeProcessWindows(qint64 pid, const QString& program = {});

}  // namespace vd
