#include "tools/gui/commands.h"

#include "tools/gui/desk.h"
#include "tools/gui/worldtime.h"

namespace vd::ui {

void registerToolCommands(CommandTable& table) {
    table.set(CMD_RECHNER, [] { RECHNER(); });
    table.set(CMD_WELTZEIT, [] { WELTKARTE(); });
}

}  // namespace vd::ui
