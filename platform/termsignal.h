#pragma once
// A desktop logout, `kill` or a closed terminal ends the program with a signal. The handler only
// writes to a pipe; the action runs later in the event loop, where closing the main window ends
// the program in order (dialogs closed, settings written).
#include <functional>

namespace vd::ui {

// Catches SIGTERM, SIGHUP and SIGINT and runs `action` from the event loop for each one
// (needs a QCoreApplication). A second call replaces the action.
void installTerminationHandler(std::function<void()> action);
// Restores the default dispositions and drops the action.
void removeTerminationHandler();

}  // namespace vd::ui
