/*
 * Binds the menu command CMD_SONDERSUCHE to opening the special search dialog.
 */
#include "search/gui/commands.h"

#include "search/gui/sondersuche.h"

namespace vd::ui {

void registerSearchCommands(CommandTable& table) {
    table.set(CMD_SONDERSUCHE, [] { ADRSONDERSUCHE(); });
}

}  // namespace vd::ui
