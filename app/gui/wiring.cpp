#include "app/gui/wiring.h"

#include "address/gui/commands.h"
#include "notes/gui/commands.h"
#include "tools/gui/commands.h"

namespace vd::ui {

void wireCommands(CommandTable& table) {
    registerAddressCommands(table);
    registerNotesCommands(table);
    registerToolsCommands(table);
}

}  // namespace vd::ui
