#pragma once
// The menu commands of the export and import windows.
#include "app/commands.h"

namespace vd::ui {

void registerExchangeCommands(CommandTable& table);

}  // namespace vd::ui
