#pragma once
// The main window's command table (menu, toolbar and hotkey commands by id) and the rule that
// routes a WM_COMMAND id: 1-99 belong to the toolbar buttons, 100 and below do nothing in the
// table, ids above 100 run their entry. Every menu id has an entry; the windows that do not
// exist yet have an empty one that later code fills.
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vd {

// Menu and toolbar command ids.
enum Command : int {
    CMD_BEENDEN = 114,
    CMD_WELTZEIT = 210,
    CMD_ETIKETTEN = 407,
    CMD_DRUCK_ADRESSEN = 408,
    CMD_REORG = 613,
    CMD_EINSTELLUNGEN = 614,
    CMD_ALLE_SCHLIESSEN = 615,
    CMD_DDE_LINK = 617,
    CMD_RECHNER = 618,
    CMD_VEROEFFENTLICHEN = 619,
    CMD_ADRESSLISTE = 701,
    CMD_SONDERSUCHE = 702,
    CMD_EXPORT = 703,
    CMD_IMPORT = 704,
    CMD_ADRESSE_BEARBEITEN = 705,
    CMD_PARTNER_BEARBEITEN = 706,
    CMD_BRANCHEN = 707,
    CMD_ADRESSFENSTER = 709,
    CMD_HILFE = 901,
    CMD_INFO = 902,
};

// The routine each id stands for (for the report of what is wired).
struct CommandInfo {
    int id;
    const char* routine;
};
const std::vector<CommandInfo>& commandList();

enum class CommandRoute {
    Toolbar,   // 1-99: posted to the toolbar button with that id as message 4101
    Ignored,   // 100 and below (0, negative)
    Ran,       // the entry ran
    NoEntry,   // an id above 100 without an entry, or an empty (not yet built) entry
};

// How a WM_COMMAND id is routed, without running anything.
CommandRoute routeOf(int id);

class CommandTable {
public:
    // Every id of commandList() with an empty entry.
    CommandTable();
    void set(int id, std::function<void()> action);
    bool has(int id) const;          // an entry exists (filled or not)
    bool isFilled(int id) const;     // an entry with an action
    std::vector<int> unfilled() const;
    // DOMENU: runs the entry of an id above 100.
    CommandRoute run(int id) const;

private:
    std::map<int, std::function<void()>> table_;
};

}  // namespace vd
