#include "app/gui/wiring.h"

#include <cstdlib>

#include "address/gui/adrfenster.h"
#include "address/gui/adrliste.h"
#include "address/gui/commands.h"
#include "app/globals.h"
#include "app/gui/mainwindow.h"
#include "data/gui/commands.h"
#include "dde/gui/commands.h"
#include "dde/gui/linkbus.h"
#include "exchange/gui/commands.h"
#include "notes/gui/commands.h"
#include "search/gui/commands.h"
#include "search/gui/sondersuche.h"
#include "notes/gui/notiz.h"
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
    registerSearchCommands(table);
    // Every hit of the special search opens an address window.
    addressWindowOpener() = [](const QString& text, uint32_t record, uint32_t contact) { NBR_KUND(text, record, contact); };
    registerPrintCommands(table);
    notePrintHook() = [](QPlainTextEdit* edit, const QString& title) { printNote(edit, title); };
    // The overview's "&Drucken" prints the shown address until the label choice takes it over.
    if (!overviewPrintHook())
        overviewPrintHook() = [](QWidget* overview) { printSingleAddress(std::atoi(G().KUN2.c_str()), overview); };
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
