#pragma once
// The note window's entry points for other windows.
#include "app/commands.h"

namespace vd::ui {

void registerNotesCommands(CommandTable& table);

}  // namespace vd::ui
