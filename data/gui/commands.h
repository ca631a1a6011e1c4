#pragma once
// The menu commands of the data store's windows.
#include "app/commands.h"

namespace vd::ui {

void registerDataCommands(CommandTable& table);

}  // namespace vd::ui
