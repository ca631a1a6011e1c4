#pragma once
// The one place where the subsystems' windows meet the command table: each subsystem registers
// its own commands, so a new window adds one line here and nothing to the main window. Services
// that run for the whole program (the live-link server) start and stop here too.
#include "app/commands.h"

namespace vd::ui {

void wireCommands(CommandTable& table);

// After the tables are open: the live-link server on the session bus, its check handed to the
// heartbeat. Before the tables close: stopped.
void startServices();
void stopServices();

}  // namespace vd::ui
