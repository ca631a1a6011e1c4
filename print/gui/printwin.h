#pragma once
// print/gui/: the print windows, the painter and the printer choice.
// Uses the toolkit, platform and every core; not the other subsystems' windows.
//
// The windows of printing: the "Adressliste" dialog (command 408), the format choice "Druckformat
// wählen" that precedes single-address and note printing, and the entries other windows call.
#include <QPlainTextEdit>
#include <QString>
#include <QWidget>

#include <functional>

#include "app/commands.h"
#include "ui/gui/selectionctl.h"

namespace vd::ui {

// Control ids of the "Adressliste" dialog; the selection panel's are the toolkit's.
namespace listctl {
using namespace selectionctl;
constexpr int Register = 101, OkButton = 112, Close = 113, Format = 114, Note = 125, Numbers = 126, From = 128,
              To = 129, All = 130, None = 131, Fields = 225;
}
// Control ids of the format choice: radio buttons 101-112 for formats 0-11.
namespace formatctl {
constexpr int FirstRadio = 101, OkButton = 115, Close = 113;
}

// NBRADR with the register flag: opens (or raises) the "Adressliste" dialog. Null when there are
// no addresses ("Keine Adressen vorhanden").
QWidget* NBRADRLISTE();

// FORMAT_WAHL: the format choice; the job runs after "&OK" (with NBR_DF set). Null when it could
// not open.
QWidget* FORMAT_WAHL(std::function<void()> job, QWidget* owner = nullptr);

// Single address print ("Einzeladresse"): the format choice, then address number `number` with
// its contacts and note on planner pages (preview, printer).
void printSingleAddress(int number, QWidget* owner = nullptr);
// The same without the format choice, in the current print format.
void printSingleAddressNow(int number, QWidget* owner = nullptr);

// Note printing (DRUCKNOTIZ): the format choice, then the note window's text as its edit control
// wraps it, with the window's tab stops (controls 1001...) and title.
void printNote(QPlainTextEdit* edit, const QString& title);
// The printed lines of a note editor: its visual lines, tabs kept.
std::vector<std::string> visualLines(QPlainTextEdit* edit);

// Command 408. The note window's and the overview's print hooks are wired by the application
// (app/gui/wiring.cpp) to printNote and printSingleAddress.
void registerPrintCommands(CommandTable& table);

}  // namespace vd::ui
