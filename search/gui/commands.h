#pragma once
// The menu command of the special search.
#include "app/commands.h"

namespace vd::ui {

void registerSearchCommands(CommandTable& table);

}  // namespace vd::ui
