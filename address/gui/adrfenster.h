#pragma once
// address/gui/: the address windows — edit, list, overview, contact persons, fields.
// Uses the toolkit, platform and every core; not the other subsystems' windows.
//
// The address windows (template "ADRESSEN_1"): small read-only windows, several at once, each
// with one address and one contact person in the tabbed layout of the overviews, a row in the
// note-window table (shared with the note windows, 20 rows) and its own time-out. Command 709
// (and its hotkey) opens a further one; the special search opens one per hit. The rules live in
// address/adrfenster.h.
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vd::ui {

// NBR_KUND without arguments: a new window for KUN2 / PART2, or for the next contact person or
// address when a window shows them already. Null when nothing opened (after the message).
QWidget* NBR_KUND();
// NBR_KUND for a search hit: brings the window showing exactly that address record and contact
// forward, else opens one for KUN2 with the contact (0 = none).
QWidget* NBR_KUND(const QString& text, uint32_t record, uint32_t contact);

// The open address windows, oldest first.
std::vector<QWidget*> addressWindows();

// "&Drucken" of an address window: the window and the print array of its address (number,
// FIRMA, SP2, PLZ, PLZ2, ORT, STRASSE, POSTFACH, LAND, NAME1, ABTEILUNG1, SEX, ANREDE, INFOKZ1).
// The label printing plugs in here; empty = the button does nothing.
std::function<void(QWidget* window, const std::vector<std::string>& printArray)>& addressWindowPrintHook();

// The web address "&Maps" opens in the window (for tests and the trace).
QString addressWindowMapsUrl(QWidget* window);

void registerAddressWindowTemplates();

}  // namespace vd::ui
