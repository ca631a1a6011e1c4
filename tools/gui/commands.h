#pragma once
// The menu commands of the desk tools.
#include "app/commands.h"

namespace vd::ui {

void registerToolsCommands(CommandTable& table);

}  // namespace vd::ui
