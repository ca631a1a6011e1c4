/*
 * Binds the command id CMD_RECHNER to a handler that calls RECHNER().
 */
#include "tools/gui/commands.h"

#include "tools/gui/desk.h"

namespace vd::ui {

void registerToolsCommands(CommandTable& table) {
    table.set(CMD_RECHNER, [] { RECHNER(); });
}

}  // namespace vd::ui
