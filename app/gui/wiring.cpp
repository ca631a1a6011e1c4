#include "app/gui/wiring.h"

#include "address/gui/commands.h"
#include "app/gui/mainwindow.h"
#include "data/gui/commands.h"
#include "dde/gui/commands.h"
#include "dde/gui/linkbus.h"
#include "exchange/gui/commands.h"
#include "notes/gui/commands.h"
#include "print/gui/printwin.h"
#include "tools/gui/commands.h"

namespace vd::ui {

void wireCommands(CommandTable& table) {
    registerAddressCommands(table);
    registerNotesCommands(table);
    registerExchangeCommands(table);
    registerDataCommands(table);
    registerDdeCommands(table);
    registerToolCommands(table);
    registerPrintCommands(table);
}

void startServices() {
    if (!startLinkServer()) return;
    ddeCheckHook() = [](const std::string& key) {
        if (LinkBusServer* s = linkServer()) s->check(key);
    };
}

void stopServices() {
    ddeCheckHook() = nullptr;
    stopLinkServer();
}

}  // namespace vd::ui
