#include "app/gui/wiring.h"

#include "address/gui/commands.h"
#include "exchange/gui/commands.h"

namespace vd::ui {

void wireCommands(CommandTable& table) {
    registerAddressCommands(table);
    registerExchangeCommands(table);
}

}  // namespace vd::ui
