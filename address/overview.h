#pragma once
// What the address list and the two overview windows need from the tables: the five list orders
// with their key range and search keys, the list's start record and cells, the overview text
// of an address (with or without a contact person), the contact lines, the additional fields,
// the attachments of an address and the link a double-clicked word opens. Texts in and out are
// UTF-8; the tables hold code page 850.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vd::db {
class Table;
}

namespace vd::addr {

// ---- The address list -----------------------------------------------------------------------

struct ListOrder {
    int number;           // 1..5 as the window keeps it
    const char* tag;      // order of the address table
    const char* caption;  // combo 103 and the title
};
const std::array<ListOrder, 5>& listOrders();
const ListOrder* listOrder(int number);  // null outside 1..5

// Key the search field (104) seeks in an order: the sort key of the text in the name order,
// the text upper-cased otherwise (order 1: as typed). "" = nothing to seek.
std::string listSearchKey(int order, std::string_view utf8);
// Key the list's own type-ahead seeks with its buffer (code page 850, upper-cased).
std::string typeAheadKey(int order, const std::string& buffer);

// Key range of the list (SETKNRORDER): from the first character of the first key to the full
// key of the last live address; deleted addresses (number 999999, keys of the deletion mark)
// lie beyond it in every order. nullopt when the order has no live address.
struct KeyRange {
    std::string first, last;
};
std::optional<KeyRange> listKeyRange(db::Table& t, int order);

// ADRLISTE: the record the list starts at (0 = no addresses). atCurrent: at KUN2; otherwise by
// KUN2 (order 1), the name buffer FIRMAI (order 2) or the postcode (order 3). The order of the
// table is KUNDX afterwards. `postcode` is the text of order 3.
uint32_t listStart(int order, bool atCurrent, const std::string& kun2, const std::string& firmai = {},
                   const std::string& postcode = {});

// The last live address of an order: found by seeking the boundary of the deleted block, not by
// stepping back over it. False when there is none (the table is then at EOF).
bool goLastLive(db::Table& t);

// The 15 columns: cell text of column 1..15 on the current record.
std::string listCell(const db::Table& t, int column);
// GETBRANCHE: the first caption of BRANCH_A beginning with the trimmed letter ("" = first).
std::string brancheCaption(std::string_view letter);

// OK in the list: the address number of the record, or nullopt (a deleted record, EOF, no
// record) — KUN2 is only set by the caller when there is one.
std::optional<std::string> usableAddress(uint32_t record);

// ---- The overviews ----------------------------------------------------------------------------

struct ContactDetails {
    uint32_t recno = 0;
    std::string name, vorname, funktion, bereich, abteilung, telefon, telgesch, handy, telefax, email, remark;
};

struct OverviewData {
    bool ok = false;          // the address exists
    uint32_t addressRecno = 0;
    std::string number;       // six characters
    std::string text;         // address text, lines ending in CR LF
    std::string title;        // "Adressüberblick " + number [+ " " + contact name]
    bool hasNote = false;
    int contactCount = 0;     // ANZANSPR
    ContactDetails contact;   // recno 0 = none
    // Print array: number, FIRMA, SP2, PLZ, PLZ2, ORT, STRASSE, POSTFACH, LAND, NAME1, ABTEILUNG1,
    // SEX, ANREDE, INFOKZ1.
    std::vector<std::string> printArray;
};

// EINADRFUELL: the address `record` (0 or missing: KUN2) with its contact. withContact: the
// given contact record (0 = none); without: that record, or for 0 the first contact person.
// A contact counts only when it belongs to the address. showNote: KUND_NOT.
OverviewData overviewOf(uint32_t record, bool withContact, uint32_t contactRecno, bool showNote);

// Lines of the contact list: NAME1[, VORNAME1] \t FUNKTION1 \t ABTEILUNG1 \t TELEFON1 and the
// record number.
struct ContactLine {
    std::string text;
    uint32_t recno = 0;
};
std::vector<ContactLine> contactLinesOf(const std::string& number);

// "&<<" / "&>>" of the overviews: the neighbour address in the remembered order (1 KUNDX,
// 2 FIRMAX, 3 POSTLZ, other: the table's current order) with the wrap rules. Returns its record.
uint32_t neighbourAddress(uint32_t record, int order, bool forward);
// Contact overview: the neighbouring contact person, across addresses (with the wrap rules);
// the address record and the contact record (0 when the address has none).
std::pair<uint32_t, uint32_t> neighbourContact(uint32_t addressRecord, uint32_t contactRecord, int order,
                                               bool forward);

// ---- Additional fields (tab " Zusatzfelder ") -------------------------------------------------

// INITZUSATZ: captions of the nine fields; FILLZUSATZ: their values for an address number.
std::array<std::string, 9> additionalCaptions();
std::array<std::string, 9> additionalValues(const std::string& number);

// ---- Attachments (tab " Anhang "); the links themselves are kept by anhang.h -------------------

// Key range of an address's attachments in VERDBF1.
std::string attachmentKey(const std::string& number);
// Attaches a file to an existing, live address through the link core (anhang.h), which also
// refuses a file the address has already. Returns an empty text on success, else the German
// reason.
std::string attachFile(const std::string& number, const std::string& path);
// The file name part of DATEI after the last separator.
std::string attachmentName(std::string_view datei);

// ---- Link action --------------------------------------------------------------------------------

// EDIT_URL_PROC: the address a double-clicked word opens: "mailto:" for a word with "@",
// "http://" for a word beginning "www.", "http://www." + word otherwise; a word given with
// http:// or https:// as it is. Only http, https and mailto; a word merely beginning with
// "HTTP", a date, a word without a dot near its end or ending in a dot give nullopt.
std::optional<std::string> linkTarget(std::string_view word);

}  // namespace vd::addr
