#pragma once
// The nine additional fields of an address: their definitions (ZUSATZDE, one record per field
// in record order), the input mask and emptiness test per kind, and the values of one address
// (one ZUSATZ record; ADRNR "999999" marks a free record, also flagged deleted). Texts in and
// out are UTF-8; the tables hold code page 850.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data/recmerge.h"

namespace vd::addr {

inline constexpr int kZusatzFields = 9;
inline constexpr int kZusatzMaxLen = 35;
inline constexpr int kZusatzCaptionLen = 13;

struct FieldDefinition {
    std::string caption;  // UTF-8, trimmed
    char kind = 'Z';      // 'Z' text, 'N' numeric, 'D' date
    int length = 35;
    int decimals = 0;
};

struct Definitions {
    bool exists = false;                  // ZusatzDe.DBF is there
    std::vector<FieldDefinition> fields;  // record order, at most nine
    // The definition of field n (1..9), null when it has none.
    const FieldDefinition* field(int n) const {
        return n >= 1 && size_t(n) <= fields.size() ? &fields[size_t(n - 1)] : nullptr;
    }
};

// Path of ZusatzDe.DBF when it exists (found whatever the case), else "".
std::string definitionFile();
Definitions loadDefinitions();
// Creates ZusatzDe.DBF when it is missing and appends records up to nine ("Feld<n>", "Z", 35, 0).
void ensureDefinitions();

struct DefinitionSave {
    std::vector<FieldDefinition> stored;  // per row as written (corrected length and decimals)
    std::vector<int> skipped;             // rows whose record was locked by another user
};
// "&Speichern" of the definition window: rows in record order; length at most 35, decimals cut
// to 0 ... 34 - length.
DefinitionSave saveDefinitions(const std::vector<FieldDefinition>& rows);

// What the definition window loaded (loadDefinitions) and showed (its rows read back at once).
struct DefinitionBase {
    std::vector<FieldDefinition> loaded, shown;
};
// Against that base: a row value equal to the shown one is unchanged and leaves what another
// workstation stored; one changed here and elsewhere is a question (nothing written then, call
// again with the answers).
struct DefinitionMerge {
    DefinitionSave save;  // stored: as now stored; a skipped (locked) row as typed
    std::vector<db::FieldQuestion> questions;
    std::vector<FieldDefinition> loaded;  // the next base: as now stored; a skipped row as before
};
DefinitionMerge saveDefinitions(const std::vector<FieldDefinition>& rows, const DefinitionBase& base,
                                const db::Resolutions* answers = nullptr);

// ---- input masks and emptiness ---------------------------------------------------------

struct InputMask {
    enum class Kind { Text, Number, Date } kind = Kind::Text;
    std::string picture;  // Number: "@E 999,999.99"; Date: "@D"; Text: ""
    int limit = 35;       // Text: characters
};
// "@E " + the integer places of the digit pattern (at least one) + "." and the decimals.
std::string numericPicture(int length, int decimals);
InputMask inputMaskFor(const FieldDefinition* def);
// A value counts as present: text not blank, a number not 0, a date that reads as one.
bool valuePresent(const FieldDefinition* def, std::string_view utf8);

// ---- values -------------------------------------------------------------------------------

using ZusatzValues = std::array<std::string, kZusatzFields>;
// FILLZUSATZ: the trimmed values of an address number; nine empty texts without a record.
ZusatzValues loadValues(std::string_view number6);

struct ZusatzSave {
    enum class Kind { Saved, SavedEmpty, LockFailed, NoAddress, Failed, Conflict };
    Kind kind = Kind::Failed;
    std::string message;  // German
    uint32_t zusatzRecord = 0;
    std::vector<db::FieldQuestion> questions;  // Conflict: values changed here and elsewhere
    bool othersKept = false;                   // values another workstation changed stayed
    ZusatzValues stored{};                     // Saved: the values as now stored
};

// What the value window loaded: the base of the save's comparison.
struct ZusatzBase {
    std::string number;   // the address number (a reused address record has another)
    ZusatzValues stored;  // loadValues() at that time
    ZusatzValues shown;   // the window's texts right after showing them (masks format numbers)
};
// "&Speichern" of the value window for the address record. All values empty frees the
// address's record; otherwise its record, a free one or a new one is written. Choosing the
// record and writing it happen under one lock of the value table, so two workstations never
// take the same free record.
// With a base only the values this user changed are written (a value equal to its shown text
// is unchanged); a value changed here and elsewhere is a Conflict (answered ones in answers);
// an address deleted or reused meanwhile gets nothing.
ZusatzSave saveValues(uint32_t addressRecord, const ZusatzValues& values, const Definitions& defs,
                      const ZusatzBase* base = nullptr, const db::Resolutions* answers = nullptr);
// How long saveValues waits for the value table's choice lock (tries x ms).
void setZusatzLockWait(int tries, int sleepMs);

}  // namespace vd::addr
