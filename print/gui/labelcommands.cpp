/*
 * Connects the label list to its menu command and ADRESME to the address windows' print opener.
 */
#include "print/gui/labelcommands.h"

#include "print/gui/labelwin.h"
#include "print/labellist.h"

namespace vd::ui {

void registerLabelCommands(CommandTable& table) {
    table.set(CMD_ETIKETTEN, [] { NBR_AD_L(); });
    lbl::addressPrintOpener() = [](const lbl::SingleAddress& a) { ADRESME(a); };
}

}  // namespace vd::ui
