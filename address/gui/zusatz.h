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
#include <string>

namespace vd::ui {

// EINSTELLUNGEN: opens the settings window or brings it back.
QWidget* EINSTELLUNGEN();
// ADRZUDEF: opens the definition window (creating ZusatzDe.DBF when missing) or brings it back.
QWidget* ADRZUDEF();
// ADRZUSATZ: opens the value window for the address record, or switches the open one to it.
// Null when there is no saved address.
QWidget* ADRZUSATZ(uint32_t record);

// INITZUSATZ: the captions of the defined fields, in record order, into controls 1211, 1212, ...
// of the window (nothing without ZusatzDe.DBF).
void INITZUSATZ(QWidget* window);
// FILLZUSATZ: the trimmed values of the address number into controls 1201-1209 (all empty
// without a record). False when the values could not be read.
bool FILLZUSATZ(const std::string& number, QWidget* window);

// The sound-file dialog of the settings window (tests replace it); "" = cancelled.
std::function<QString(QWidget* owner, const QString& dir)>& soundFileChooser();
// The folder chooser of the data directory in the settings (tests replace it); empty: the
// toolkit's folder dialog.
std::function<QString(QWidget* owner, const QString& dir)>& dataDirChooser();

void registerZusatzTemplates();

}  // namespace vd::ui
