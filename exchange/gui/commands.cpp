/*
 * Binds the menu commands for export, import and address publishing to the functions that open
 * their windows.
 */
#include "exchange/gui/commands.h"

#include "exchange/gui/carddavwin.h"
#include "exchange/gui/exchangewin.h"

namespace vd::ui {

void registerExchangeCommands(CommandTable& table) {
    table.set(CMD_EXPORT, [] { NBRADR(); });
    table.set(CMD_IMPORT, [] { ADRIMPORT(); });
    table.set(CMD_VEROEFFENTLICHEN, [] { CARDDAVDLG(); });
}

}  // namespace vd::ui
