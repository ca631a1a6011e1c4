#pragma once
// ui/: the window toolkit's rules without windows — masks, seek keys, positions, lists.
// Uses app and below; the Qt toolkit itself is in ui/gui.
//
// The parts of the browse list that need no window: the stored column layout, the character a
// typed key adds to the type-ahead buffer, the scroll-bar scale and the scope tests on keys.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vd::ui {

// ---- Column layout ------------------------------------------------------------------------
// A defined column: its width (0 = hidden for good) and title. Displayed columns name the
// defined column by its position (1-based) in the caller's list.
struct LayoutColumn {
    int defined = 0;  // 1-based place in the defined list
    int width = 0;
};

// Where a layout is kept: one section per list name. get: nullopt when missing; set with
// nullopt deletes the key.
struct LayoutStore {
    std::function<std::optional<std::string>(const std::string& key)> get;
    std::function<void(const std::string& key, std::optional<std::string> value)> set;
};

// "SpalteX" + two digits.
std::string layoutKey(int position);

// Reads the layout of a list whose defined columns have these widths. Key "Spalten": one
// character per defined column, "0" hides it ("1" or missing shows it; a column of width 0
// stays hidden). Keys "SpalteXnn" for nn = 1 .. shown columns: defined position + 65536 * width.
// Positions are defined positions in both reading and writing, so a layout that hides a middle
// column comes back. A layout with a repeated, unknown or hidden position, or with no width at
// all, is removed from the store and the shown columns come in their defined order and widths.
// fixedColumns: the first n displayed columns stay the first n defined ones.
std::vector<LayoutColumn> readLayout(const std::vector<int>& definedWidths, const LayoutStore& store,
                                     int fixedColumns = 0);
// Writes the displayed columns (and, when `withShown`, the "Spalten" key for all defined columns).
void writeLayout(const std::vector<LayoutColumn>& shown, int definedCount, const LayoutStore& store,
                 bool withShown = true);

// ---- Type-ahead ---------------------------------------------------------------------------
// The bytes a typed character adds to the type-ahead buffer: the character itself (not the key
// code), upper-cased and in code page 850. Empty for control characters and characters the code
// page lacks.
std::string typeAheadBytes(char32_t ch);

// ---- Seek and locate ---------------------------------------------------------------------
// A search text of VLSeek / VLLocate (code page 850) with a double quote, an acute or a grave
// accent is refused.
bool refusedSearchText(std::string_view oem);
// "Unzulässiges Zeichen im Suchfeld für VLSEEK()" (resp. VLLocate()) + CR + the text (UTF-8).
std::string refusedSearchMessage(bool locate, std::string_view textUtf8);

// ---- Cells --------------------------------------------------------------------------------
// What a cell text needed before it could be drawn.
enum class CellRepair { None, Tab, Nul };
// A tab becomes a blank; a character 0 empties the cell. Returns what was done.
CellRepair repairCell(std::string& utf8);
// The error-log entry (description, text) of a repaired cell. computed: the column's text
// comes from a function; kind: its kind letter.
std::pair<std::string, std::string> cellLogEntry(CellRepair what, const std::string& listName, char kind,
                                                 bool computed, int column, const std::string& cell,
                                                 const std::string& alias, uint32_t recno);

// ---- Scroll bar ---------------------------------------------------------------------------
// Positions 1 .. range on a bar of at most 32767 steps. Every position below the range maps
// below the bar's maximum; only the maximum means "the last page".
class ThumbScale {
public:
    static constexpr int kBarMax = 32767;
    explicit ThumbScale(uint64_t range = 0);
    uint64_t range() const { return range_; }
    uint64_t scale() const { return scale_; }
    int barMax() const { return barMax_; }
    // Thumb value of a position (1 .. range).
    int thumbOf(uint64_t position) const;
    // Target position of a thumb value; the maximum gives the range.
    uint64_t targetOf(int thumb) const;

private:
    uint64_t range_ = 0;
    uint64_t scale_ = 1;
    int barMax_ = 0;
};

// ---- Scope --------------------------------------------------------------------------------
// Key comparisons of the scope tests: the leading part of the key as long as the scope key.
bool beforeFirstKey(std::string_view key, std::string_view firstKey);
bool afterLastKey(std::string_view key, std::string_view lastKey);
// The smallest key above every key that begins with `prefix` ("" when there is none): seeking
// it and stepping one back finds the last key with that prefix without walking them.
std::string prefixSuccessor(std::string_view prefix);

}  // namespace vd::ui
