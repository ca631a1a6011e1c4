#pragma once
// The additional-field windows and the general settings: "Einstellungen" (template EINSTELL1,
// "heinstell") with its three tabs, the definitions of the nine fields ("ADR_ZUSATZ",
// "hadr_zusatz") and the values of one address ("ADRZUSATZ_EDIT", "hadrzusatz"). The rules live
// in address/zusatz.h.
#include <QFileDialog>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>

namespace vd::ui {

// EINSTELLUNGEN: opens the settings window or brings it back.
QWidget* EINSTELLUNGEN();
// ADRZUDEF: opens the definition window (creating ZusatzDe.DBF when missing) or brings it back.
QWidget* ADRZUDEF();
// ADRZUSATZ: opens the value window for the address record, or switches the open one to it.
// Null when there is no saved address.
QWidget* ADRZUSATZ(uint32_t record);

// The sound-file dialog of the settings window (tests replace it); "" = cancelled.
std::function<QString(QWidget* owner, const QString& dir)>& soundFileChooser();

void registerZusatzTemplates();

}  // namespace vd::ui
