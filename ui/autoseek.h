#pragma once
// Table seek of a search field: the typed text is looked up in one order of a table; a hit
// gives the display text, the full key, the list of matching records and the completed edit
// text. Tables hold code page 850, windows UTF-8; this converts at the border.
#include <functional>
#include <string>
#include <vector>

namespace vd::db { class Table; }

namespace vd::ui {

inline constexpr int kBackspaceKey = 8;

struct AutoSeekSpec {
    std::string order;  // tag name; empty = the table's current order
    // Display text of the current record (code page 850); empty block = the key.
    std::function<std::string(vd::db::Table&)> display;
    // Applied to the typed text (code page 850) before the seek, e.g. upper case.
    std::function<std::string(const std::string&)> transform;
    // Records for which this is false stay out of the list.
    std::function<bool(vd::db::Table&)> condition;
    bool fill = true;  // fill the list of a combo box
};

struct AutoSeekResult {
    bool found = false;
    std::string display;            // UTF-8
    std::string key;                // full key of the hit, trailing blanks cut (UTF-8)
    std::vector<std::string> list;  // display texts of the matching records (UTF-8)
    std::string editText;           // what the edit shows (UTF-8)
    int selStart = 0;               // selected completion, in characters
    int selLength = 0;
    std::string error;              // German message when the order is missing; nothing else done
};

// Runs the seek. lastKey = the key that changed the text (kBackspaceKey: no completion).
// The table's order is restored afterwards; on a hit the table stays on the found record,
// otherwise on the record it was on.
AutoSeekResult autoSeek(vd::db::Table& table, const std::string& typedUtf8, const AutoSeekSpec& seekSpec,
                        int lastKey = 0);

// The same on a table file opened (shared, read-only) for this search and closed afterwards.
AutoSeekResult autoSeekFile(const std::string& path, const std::string& typedUtf8,
                            const AutoSeekSpec& seekSpec, int lastKey = 0);

}  // namespace vd::ui
