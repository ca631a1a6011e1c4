#pragma once
// The label windows: the label list "Adressenaufkleber" (command 407), the label print dialog
// "Adressenaufkleber" with the formats, the first free position, the sender line and the feed,
// and "Adressen drucken" for one address of the address windows.
#include <QString>
#include <QWidget>

#include <functional>

#include "print/labellist.h"

namespace vd::ui {

namespace etikettctl {  // the label list
constexpr int Text = 110, Print = 112, Close = 113, NewList = 114, Clear = 115;
}
namespace plabelctl {  // the label print dialog
constexpr int OnlyMain = 104, Format = 114, FirstRow = 115, FirstCol = 116, SenderOn = 119, Sender = 120,
              Feed = 125, Maker = 130, Search = 131, OkButton = 112, Close = 113;
}
namespace adresmectl {  // "Adressen drucken"
constexpr int Name = 101, Count = 102, Now = 105, Append = 106, NewList = 107, Labels = 120, WithNote = 121,
              Scroll = 150, OkButton = 112, Close = 113;
}

// NBR_AD_L: opens the label list window (an open one is closed first).
QWidget* NBR_AD_L();
// PLABEL: the label print dialog; single = false prints the label list, else `copies` labels of
// the address.
QWidget* PLABEL(bool single, const lbl::SingleAddress& address = {}, int copies = 1);
// ADRESME: "Adressen drucken" for one address (the address windows' "&Drucken").
QWidget* ADRESME(const lbl::SingleAddress& address);

// What the label windows need from windows of other subsystems; the frame wires them.
struct LabelWindowHooks {
    // "&Neuerstellen": the export window with the target "Adressaufkleber".
    std::function<void()> newLabelList;
    // "A&dresse mit Notiz": the print format choice and the single-address print.
    std::function<void(const lbl::SingleAddress&)> printWithNote;
};
LabelWindowHooks& labelWindowHooks();

}  // namespace vd::ui
