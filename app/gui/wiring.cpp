#include "app/gui/wiring.h"

#include "address/gui/commands.h"

namespace vd::ui {

void wireCommands(CommandTable& table) {
    registerAddressCommands(table);
}

}  // namespace vd::ui
