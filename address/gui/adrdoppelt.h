#pragma once
// The duplicate warning "Doppelte Adresse entdeckt!" ("hdoppelt", template ADRDOPPELT): the
// existing address a save ran into, with the fields that matched shown greyed. The user calls
// it up, declares the input no duplicate (the save goes on after it) or goes back to the input.
#include <QWidget>

#include <cstdint>

namespace vd::ui {

// DOPPGEF: closes an open warning and shows the candidate `record` with the matched fields
// disabled. Null when the window could not be built.
QWidget* DOPPGEF(bool phone, bool fax, bool street, bool poBox, bool name, uint32_t record);

// Builds the template (done by DOPPGEF; tests and previews may call it directly).
void registerAdrDoppeltTemplate();

}  // namespace vd::ui
