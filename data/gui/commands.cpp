/*
 * Binds the CMD_REORG menu command to NBR_REORG, dropping its result.
 */
#include "data/gui/commands.h"

#include "data/gui/reorg.h"

namespace vd::ui {

void registerDataCommands(CommandTable& table) {
    table.set(CMD_REORG, [] { NBR_REORG(); });
}

}  // namespace vd::ui
