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
#include "exchange/export.h"
#include "exchange/gui/carddavwin.h"
#include "exchange/gui/commands.h"
#include "exchange/gui/exchangewin.h"
#include "notes/gui/commands.h"
#include "search/gui/commands.h"
#include "search/gui/sondersuche.h"
#include "notes/gui/notiz.h"
#include "print/gui/labelcommands.h"
#include "print/gui/labelwin.h"
#include "print/labellist.h"
#include "print/gui/printwin.h"
#include "desk/gui/commands.h"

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
    registerLabelCommands(table);
    // The label windows reach the export window; "Adresse mit Notiz" is the single-address print.
    labelWindowHooks().newLabelList = [] {
        if (QWidget* w = NBRADR(xch::targetIndex(xch::Target::Labels)))
            if (QWidget* ok = control(w, exportctl::OkButton)) ok->setFocus();
    };
    labelWindowHooks().printWithNote = [](const lbl::SingleAddress& a) { printSingleAddress(std::atoi(a[0].c_str())); };
    // The overviews' "&Drucken" first asks: labels or the address with its note.
    overviewPrintHook() = [](QWidget*) {
        if (auto a = lbl::currentPrintAddress()) ADRESME(*a);
    };
    // An address window's "&Drucken" hands over its own print array (same order as the labels').
    addressWindowPrintHook() = [](QWidget*, const std::vector<std::string>& printArray) {
        lbl::SingleAddress a;
        for (size_t i = 0; i < a.size() && i < printArray.size(); ++i) a[i] = printArray[i];
        ADRESME(a);
    };
}

void startServices() {
    startCardDavAutoPublish();
    if (!startLinkServer()) return;
    ddeCheckHook() = [](const std::string& key) {
        if (LinkBusServer* s = linkServer()) s->check(key);
    };
}

void stopServices() {
    stopCardDavAutoPublish();
    ddeCheckHook() = nullptr;
    stopLinkServer();
}

}  // namespace vd::ui
