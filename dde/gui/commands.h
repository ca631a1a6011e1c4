#pragma once
// The menu commands of the live-link windows.
#include "app/commands.h"

namespace vd::ui {

void registerDdeCommands(CommandTable& table);

}  // namespace vd::ui
