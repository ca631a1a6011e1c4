#include "address/gui/commands.h"

#include "address/gui/adredit.h"
#include "address/gui/adrliste.h"
#include "address/gui/branchedef.h"
#include "address/gui/partner.h"

namespace vd::ui {

void registerAddressCommands(CommandTable& table) {
    table.set(CMD_ADRESSLISTE, [] { ADRESS2BROWS(false); });
    table.set(CMD_ADRESSE_BEARBEITEN, [] { TTKAEN(true); });
    table.set(CMD_PARTNER_BEARBEITEN, [] { TTPAEN(); });
    table.set(CMD_BRANCHEN, [] { BRANDEF(); });
}

}  // namespace vd::ui
