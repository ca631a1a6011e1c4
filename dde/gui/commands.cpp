/*
 * Binds the live-link menu command to the copy-link dialog.
 */
#include "dde/gui/commands.h"

#include "dde/gui/copylink.h"

namespace vd::ui {

void registerDdeCommands(CommandTable& table) {
    table.set(CMD_DDE_LINK, [] { COPYLINKDLG(); });
}

}  // namespace vd::ui
