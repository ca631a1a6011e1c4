#pragma once
// The address edit window ("hadredit"): one address of KUNDENST at a time in one of six form
// templates ADREDI_1 ... ADREDI_6 chosen by the country's pattern. The window is a form over
// vd::addr::AddressEditState, whose state outlives the window.
#include <QWidget>

#include <cstdint>
#include <functional>

#include "address/addredit.h"

namespace vd::ui {

// TTKAEN: opens the window, or builds it again with the template the state asks for. With
// reset the state is cleared first and the window starts at KUN2. Null when it could not be
// built.
QWidget* TTKAEN(bool reset);

// The window's state, kept for the life of the program.
addr::AddressEditState& adrEditState();

// "&Aufrufen" of the duplicate warning: the record becomes the edit window's address; an open
// window is refilled (keeping its template) with the focus on "&Beenden", a closed one opened.
void adrEditCallUp(uint32_t record);

// "Noti&z" with an address and "Adresszusatz" with field definitions hand the record to these
// (the note editor and the additional-field window fill them in; empty = nothing happens).
std::function<void(uint32_t record)>& addressNoteHook();
std::function<void(uint32_t record)>& additionalFieldsHook();

// REFRESHADRLISTE: tells the address list window ("hadrliste") about a saved or deleted record.
// Nothing happens while that window is not open; the list fills in the hook.
void REFRESHADRLISTE(uint32_t record, bool isNew);
std::function<void(uint32_t record, bool isNew)>& addressListRefreshHook();

// Builds the six templates (done by TTKAEN; tests and previews may call it directly).
void registerAdrEditTemplates();

}  // namespace vd::ui
