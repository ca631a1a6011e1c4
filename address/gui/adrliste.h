#pragma once
// The address list (template "OADRESSEN_2", "hadrliste"), the address overview with its contact
// list ("ADRESSEN_5") and the overview of one contact person ("ADRESSEN_6"), both in the slot
// "heinzadr". Menu command 701 opens the list. The rules live in address/overview.h.
#include <QWidget>

#include <cstdint>
#include <functional>

namespace vd::ui {

class Browse;

// ADRESS2BROWS: the list in order 3 (byPostcode) or 2, at the current address.
QWidget* ADRESS2BROWS(bool byPostcode = false);
// ADRESSBROWS: the list in an order (1..5); brings the open list back instead.
QWidget* ADRESSBROWS(int order, bool atCurrent);
// The browse of an open list window (tests).
Browse* addressListBrowse(QWidget* list);

// EINZELADRESSE / PARTADRESSE: replace the open overview by a new one.
QWidget* EINZELADRESSE(uint32_t record, int order);
QWidget* PARTADRESSE(uint32_t contactRecord, int order);

// "&Drucken" in an overview: the print choice of the labels (comes with printing).
std::function<void(QWidget* overview)>& overviewPrintHook();

void registerAddressListTemplates();

}  // namespace vd::ui
