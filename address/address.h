#pragma once
// address/: addresses, contact persons, categories, additional fields, attachments.
// Uses print, desk, ui, app and below; the address windows are in address/gui.
//
// Address records: numbering, saving with the duplicate scan, deleting with the dependent
// records, the postcode autofill, navigation and the country layout groups. Texts in and out are
// UTF-8; the tables hold code page 850 and are converted here.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/recmerge.h"

namespace vd::db {
class Table;
}

namespace vd::addr {

// OFD lock offset on KUNDENST.DBF that serialises address numbering across processes
// (the engine uses 0x100000000 for its open marker and offsets below 0x80000000 for records).
constexpr uint64_t kNumbering = 0x100000010ull;

// ---- helpers on code page 850 text ------------------------------------------------------

std::string trim(std::string_view s);
// CHARONLY digits.
std::string digitsOf(std::string_view s);
// Telephone tokens (separators NUL, tab, LF, FF, 0x1A, blank, 0x8A, 0x8C and ",.;:!?/\<>()#&%+-*").
std::vector<std::string> phoneTokens(std::string_view oem);
// Lower case, "ss" -> "ß", keep 0-9 a-z ä ö ü ß, "straße" -> "str".
std::string normaliseStreet(std::string_view oem);
// Telephone comparison of the duplicate scan (both code page 850 texts).
bool phoneMatches(std::string_view typed, std::string_view stored);
// First 10 characters of the folding key of a UTF-8 name (the FSORT field).
std::string sortKey10(std::string_view utf8);
// A fax number as it is stored: a field that holds only a dialling prefix (what the windows put
// in for the user, "030/" or "+43/") is no number and stays empty; anything else is kept.
std::string faxToStore(std::string_view typed);

// ---- countries --------------------------------------------------------------------------

struct CountryRule {
    bool found = false;      // false: a name not in LAND (no postcodes, empty pattern)
    uint32_t record = 0;
    std::string name;        // UTF-8, trimmed
    char muster = ' ';
    char p1a = ' ';
    int p1z = 0;
    char p2a = ' ';
    int p2z = 0;
    std::string vorwahl;     // trimmed
    std::string vpo, vp1p2;  // UTF-8 as stored (trailing blanks trimmed)
};
// Seek by upper-case name in LANDX.
CountryRule findCountry(std::string_view utf8Name);
CountryRule countryByRecord(uint32_t recno);
// The country names in LANDX order (trimmed, UTF-8).
std::vector<std::string> countryNames();

// Form template 1..6 (ADREDI_1 .. ADREDI_6) for a pattern and second-postcode length.
int templateFor(char muster, int p2z);
// Pattern group: 1 {1,3,5,9}, 2 {2,4,6,7,8}, 0 {0}, 3 {A}, -1 none.
int patternGroup(char muster);
bool layoutChanges(char oldMuster, int oldP2z, char newMuster, int newP2z);

// ---- numbering --------------------------------------------------------------------------

// Prefix of a new address number from the country rule and the (trimmed) postcodes.
std::string numberPrefix(const CountryRule& country, std::string_view plz, std::string_view plz2);

struct NumberChoice {
    int number = 0;        // 0: none free
    std::string message;   // German, when none is free
};
// The next number of the prefix read from the KUNDX order of the table (current state of the
// index); the lowest free one when the top of the prefix is taken. Call under the numbering lock.
NumberChoice chooseNumber(db::Table& kundenst, const std::string& prefix);

// ---- saving -----------------------------------------------------------------------------

// The edit form's texts (UTF-8), as the window reads them.
struct AddressInput {
    std::string country;   // 101
    std::string anrede;    // 103
    std::string name;      // 115
    std::string sortKey;   // 116
    std::string name2;     // 117
    std::string street;    // 119
    std::string poBox;     // 118
    std::string plz;       // 123
    std::string plz2;      // 124
    std::string town;      // 108
    std::string phone;     // 120
    std::string fax;       // 121
    std::string mobile;    // 127
    std::string email;     // 128
    std::string category;  // 102: full caption of the selected entry ("A - ..."), first letter stored
    std::string remark;    // 122
};

struct DuplicateFlags {
    bool phone = false, fax = false, street = false, poBox = false, name = false;
    bool any() const { return phone || fax || street || poBox || name; }
};

// A message with its display time (timer ticks) and the control that gets the focus after it.
struct Message {
    std::string text;
    int ticks = 0;
    int focusId = 0;
};

// A field that this user and another workstation both changed since the form was loaded.
using FieldQuestion = db::FieldQuestion;
using Resolutions = db::Resolutions;

struct SaveResult {
    enum class Kind { Saved, Duplicate, Refused, LockFailed, Conflict };
    Kind kind = Kind::Refused;
    uint32_t record = 0;        // Saved: the written record; Duplicate: the candidate
    int number = 0;             // Saved: KUNDEN_NR
    std::string title;          // Saved: number (6) + blank + trimmed name
    bool isNew = false;
    DuplicateFlags flags;       // Duplicate
    int fieldId = 0;            // Refused: the control at fault
    Message message;            // Saved: "Adresse wurde gespeichert!"; Refused: the reason
    std::vector<FieldQuestion> questions;  // Conflict: nothing was written
    bool othersKept = false;    // Saved: fields another workstation changed stayed as stored
    db::RecordImage image;      // Saved against an image: the record as written (the next base)
};

// Result of the duplicate scan alone.
struct DuplicateHit {
    uint32_t record = 0;
    DuplicateFlags flags;
};
// Scans the records of the typed postcode (POSTLZ) for a likely duplicate of the input.
// editRecord: the address being changed (never reported); resumeAfter: continue after that
// candidate. Reads only records of that postcode.
std::optional<DuplicateHit> findDuplicate(const AddressInput& in, const CountryRule& country,
                                          uint32_t editRecord, uint32_t resumeAfter);

// The fields of an address that its edit form writes, and the record's identity (KUNDEN_NR).
const std::vector<std::string>& addressImageFields();
// The image of an address as the edit form loads it (not loaded for record 0 or a missing one).
db::RecordImage loadAddressImage(uint32_t record);
// The stored values (code page 850) that the form's input stands for.
db::FieldTexts addressFieldTexts(const AddressInput& in, const CountryRule& country);
// German caption of an address field for the conflict question.
std::string addressFieldLabel(const std::string& field);

// Validate, check duplicates, number and write (DOPPELPR). currentRecord 0 = new address.
// image: the record as the form loaded it; then only the fields the user changed are written,
// fields changed here and elsewhere come back as Conflict (answered ones in `answers`), and a
// record deleted or reused meanwhile is refused. Without an image every field is written.
// shown: what the form as loaded would store; a field whose input still gives that value is
// unchanged (left as stored, whatever the form's shaping of it).
SaveResult saveAddress(const AddressInput& in, uint32_t currentRecord, uint32_t resumeAfter = 0,
                       const db::RecordImage* image = nullptr, const Resolutions* answers = nullptr,
                       const db::FieldTexts* shown = nullptr);

// Numbering lock wait: tries, milliseconds between them.
void setNumberingWait(int tries, int sleepMs);

// ---- deleting ---------------------------------------------------------------------------

struct DeleteResult {
    enum class Kind { Deleted, NoteOpen, LockFailed, NoRecord };
    Kind kind = Kind::NoRecord;
    uint32_t current = 0;          // record now shown (0 = new-address form)
    bool hadContacts = false;      // the contact-person window gets command 1089
    uintptr_t noteWindow = 0;      // NoteOpen: the note window to restore and focus (control 112)
    Message message;
};
// noteOpen(recordNumber) -> the open address note window of that record (0 = none).
using NoteWindowQuery = std::function<uintptr_t(uint32_t record)>;
// Marks the address deleted and frees its attachments, additional fields and contact persons.
DeleteResult deleteAddress(uint32_t record, const NoteWindowQuery& noteOpen);

// ---- navigation and search --------------------------------------------------------------

// Six-character number text of a record (KUN2 form), "0" for record 0.
std::string numberText(uint32_t record);
// "&<<" / "&>>" from the current record in FIRMAX order with the wrap rules; with current 0
// the record of KUN2 (first record when not found). Returns 0 for the new-address form.
uint32_t stepAddress(uint32_t current, bool forward, const std::string& kun2);
// Incremental search on the folding key: the record found (0 = none / new-address form);
// nullopt when the text gives no key (nothing happens then).
std::optional<uint32_t> searchAddress(std::string_view utf8Text);

// ---- what the windows show of a record --------------------------------------------------

// The address has a non-empty note (the edit window's indicator 126 and button 107).
bool addressHasNote(uint32_t record);
// Title of the delete confirmation: number (6) + blank + trimmed name; "" for no address.
std::string deleteConfirmTitle(uint32_t record);
// The duplicate warning's fields of a candidate: control id -> trimmed UTF-8 text of FIRMA (115),
// SP2 (117), STRASSE (119), POSTFACH (118), ORT (108), TELEFON (120), TELEFAX (121),
// BEMERKUNG (122), PLZ (123). Empty when the record does not exist.
std::map<int, std::string> candidateTexts(uint32_t record);

// ---- postcode autofill ------------------------------------------------------------------

struct AutofillResult {
    bool changed = false;
    std::string town, phone, fax;  // UTF-8; the new texts of 108, 120, 121
};
AutofillResult postcodeAutofill(std::string_view country, std::string_view plz, std::string_view town,
                                std::string_view phone, std::string_view fax);

}  // namespace vd::addr
