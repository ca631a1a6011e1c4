/*
 * Keeps the actions behind WM_COMMAND ids and runs them on request. The constructor gives the ids
 * of commandList() empty entries, set() fills or replaces one, and run() asks routeOf() first and
 * looks in the table afterwards. An entry that is still empty yields NoEntry, so a command can be
 * listed before its window is built.
 */
#include "app/commands.h"

namespace vd {

const std::vector<CommandInfo>& commandList() {
    static const std::vector<CommandInfo> list = {
        {CMD_BEENDEN, "WM_CLOSE"},
        {CMD_WELTZEIT, "WELTKARTE"},
        {CMD_ETIKETTEN, "NBR_AD_L"},
        {CMD_DRUCK_ADRESSEN, "NBRADR(true)"},
        {CMD_REORG, "NBR_REORG"},
        {CMD_EINSTELLUNGEN, "EINSTELLUNGEN"},
        {CMD_ALLE_SCHLIESSEN, "ALLEZUMACHEN"},
        {CMD_DDE_LINK, "COPYLINKDLG"},
        {CMD_RECHNER, "CAL2WIN"},
        {CMD_VEROEFFENTLICHEN, "CARDDAVDLG"},
        {CMD_ADRESSLISTE, "ADRESS2BROWS"},
        {CMD_SONDERSUCHE, "ADRSONDERSUCHE"},
        {CMD_EXPORT, "NBRADR(false)"},
        {CMD_IMPORT, "ADRIMPORT"},
        {CMD_ADRESSE_BEARBEITEN, "TTKAEN"},
        {CMD_PARTNER_BEARBEITEN, "TTPAEN"},
        {CMD_BRANCHEN, "BRANDEF"},
        {CMD_ADRESSFENSTER, "NBR_KUND"},
        {CMD_HILFE, "Hilfe"},
        {CMD_INFO, "VDINFO"},
    };
    return list;
}

// Judges by number alone, without the table: Ran here means the id may run, and run() can still
// turn it into NoEntry.
CommandRoute routeOf(int id) {
    if (id >= 1 && id <= 99) return CommandRoute::Toolbar;
    // 1 to 99 are already gone, so this catches exactly 100, 0 and negative ids.
    if (id <= 100) return CommandRoute::Ignored;
    return CommandRoute::Ran;
}

CommandTable::CommandTable() {
    for (const auto& c : commandList()) table_[c.id] = {};
}

void CommandTable::set(int id, std::function<void()> action) { table_[id] = std::move(action); }

bool CommandTable::has(int id) const { return table_.count(id) != 0; }

bool CommandTable::isFilled(int id) const {
    auto it = table_.find(id);
    return it != table_.end() && bool(it->second);
}

std::vector<int> CommandTable::unfilled() const {
    std::vector<int> out;
    for (const auto& [id, action] : table_)
        if (!action) out.push_back(id);
    return out;
}

CommandRoute CommandTable::run(int id) const {
    CommandRoute r = routeOf(id);
    if (r != CommandRoute::Ran) return r;
    auto it = table_.find(id);
    // Calling an empty std::function would throw std::bad_function_call.
    if (it == table_.end() || !it->second) return CommandRoute::NoEntry;
    it->second();
    return CommandRoute::Ran;
}

}  // namespace vd
