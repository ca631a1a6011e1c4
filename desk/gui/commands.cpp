/*
 * Binds the calculator and world map commands to the functions that open them.
 */
#include "desk/gui/commands.h"

#include "desk/gui/desk.h"
#include "desk/gui/worldtime.h"

namespace vd::ui {

void registerToolCommands(CommandTable& table) {
    table.set(CMD_RECHNER, [] { RECHNER(); });
    table.set(CMD_WELTZEIT, [] { WELTKARTE(); });
}

}  // namespace vd::ui
