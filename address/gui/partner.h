#pragma once
// The contact-person window (template "ADRESSE_P", "hpartner"): one address as a read-only
// summary with one of its contact persons; stepping through addresses and contact persons,
// creating, changing and deleting contact persons. The rules live in address/contact.h.
#include <QWidget>

namespace vd::ui {

// Opens the window, or brings the open one back. Null when it was refused ("Keine Adressen
// gefunden!") or could not be built.
QWidget* TTPAEN();

// Builds the template (done by TTPAEN; tests and previews may call it directly).
void registerPartnerTemplate();

}  // namespace vd::ui
