#pragma once
// The one place where the subsystems' windows meet the command table: each subsystem registers
// its own commands, so a new window adds one line here and nothing to the main window.
#include "app/commands.h"

namespace vd::ui {

void wireCommands(CommandTable& table);

}  // namespace vd::ui
