#pragma once
// The menu commands of the address windows.
#include "app/commands.h"

namespace vd::ui {

void registerAddressCommands(CommandTable& table);

}  // namespace vd::ui
