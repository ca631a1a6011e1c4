#pragma once
// The menu commands of the tool windows: world time and the desk tools.
#include "app/commands.h"

namespace vd::ui {

void registerToolCommands(CommandTable& table);

}  // namespace vd::ui
