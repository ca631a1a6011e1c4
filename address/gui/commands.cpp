/*
 * Connects the menu command ids to the functions that open the address windows, and fills the two
 * hooks through which an address record's note and additional fields are opened.
 */
#include "address/gui/commands.h"

#include "address/gui/adredit.h"
#include "address/gui/adrfenster.h"
#include "address/gui/adrliste.h"
#include "address/gui/branchedef.h"
#include "address/gui/partner.h"
#include "address/gui/zusatz.h"
#include "ui/gui/services.h"

namespace vd::ui {

void registerAddressCommands(CommandTable& table) {
    table.set(CMD_ADRESSLISTE, [] { ADRESS2BROWS(false); });
    table.set(CMD_ADRESSE_BEARBEITEN, [] { TTKAEN(true); });
    table.set(CMD_PARTNER_BEARBEITEN, [] { TTPAEN(); });
    table.set(CMD_BRANCHEN, [] { BRANDEF(); });
    table.set(CMD_ADRESSFENSTER, [] { NBR_KUND(); });
    table.set(CMD_EINSTELLUNGEN, [] { EINSTELLUNGEN(); });
    // The note window lives in its own subsystem; it is reached through the toolkit's opener.
    addressNoteHook() = [](uint32_t record) {
        // The opener is fetched at each call, so it may be set after this registration. While it
        // is empty, the request does nothing.
        if (auto& open = addressNoteOpener()) open(record);
    };
    additionalFieldsHook() = [](uint32_t record) { ADRZUSATZ(record); };
}

}  // namespace vd::ui
