#pragma once
// The window "Branchendefinitionen" (template "BRANCHE", "hbranche"): the names of the 26
// industry categories, saved with "&OK". The rules live in address/branche.h.
#include <QWidget>

namespace vd::ui {

// Opens the window, or brings the open one back. Null when it could not be built.
QWidget* BRANDEF();

// Builds the template (done by BRANDEF; tests and previews may call it directly).
void registerBrancheTemplate();

}  // namespace vd::ui
