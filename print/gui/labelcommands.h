#pragma once
// The menu command of the label list (407) and the label print of the address windows.
#include "app/commands.h"

namespace vd::ui {

void registerLabelCommands(CommandTable& table);

}  // namespace vd::ui
