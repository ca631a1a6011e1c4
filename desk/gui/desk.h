#pragma once
// desk/gui/: the desk tools' windows — the calculator and the world time.
// Uses the toolkit, platform and every core; not the other subsystems' windows.
//
// The calculator of the desktop, started, raised and ended by the program.
#include <QtGlobal>

#include <functional>

namespace vd::ui {

// RECHNER / CAL2WIN: raises the calculator this program started, or starts the first of the
// desktop's calculators found. False (after the short message) when none could be started.
bool RECHNER();
// The calculator's process id while it runs, 0 otherwise.
qint64 calculatorPid();
// How a running calculator is brought to the front (tests replace it); true when it was.
std::function<bool(qint64 pid)>& calculatorRaiser();
// Ends the calculator the program started: its windows are asked to close, then the process
// is ended; waits for it. Clears RECHNERAKTIVIERT.
void closeCalculator();

}  // namespace vd::ui
