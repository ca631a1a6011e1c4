#pragma once
// What the address windows need from the tables: which address and contact person a new window
// shows, the window's text with its print array, stepping through the contact persons and on to
// the neighbouring address in name order, the name search and the map link. The windows keep
// their rows in the note-window table (app/notiztable.h): column 2 the value 0, column 4 the
// address record, column 5 the contact record (0 = none), column 6 the address number.
// Texts in and out are UTF-8.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vd::addr {

// An address and one of its contact persons (0 = none).
struct Shown {
    uint32_t addressRecno = 0;
    uint32_t contactRecno = 0;
    std::string number;  // six characters, right-aligned
};

// Rows of the note-window table that belong to address windows.
bool isAddressWindowRow(int row);

// The first address window row showing the address number with that contact, 0 when none.
int rowShowing(const std::string& number, uint32_t contact);
// The first address window row showing that address record with that contact, 0 when none.
int rowShowingRecord(uint32_t addressRecno, uint32_t contact);

// The contact person a window shows for an address: `wanted` when it belongs to the address,
// else (when `byName`) the one whose key is the number followed by `partName`, else the first,
// else 0.
uint32_t contactFor(const std::string& number, uint32_t wanted, bool byName, const std::string& partName);

// NBR_KUND without a search hit: the address kun2 and contact part2 — or, when a window shows
// exactly them, the next contact person of that address, or the next address in name order
// (wrapping) — with the contact chosen by contactFor. nullopt when there is no address.
std::optional<Shown> nextWindowTarget(const std::string& kun2, uint32_t part2, const std::string& partName);
// NBR_KUND for a search hit: the address of kun2 (when missing or deleted the first in name
// order) with the given contact when it belongs to the address (0 stays 0; a contact of another
// address gives the first contact). nullopt when there is no address.
std::optional<Shown> hitWindowTarget(const std::string& kun2, uint32_t contact);

// Previous / next: through the contact persons of the address, then on to the neighbouring
// address in name order (wrapping), arriving at its first (next) or last (previous) contact.
Shown stepWindow(const Shown& now, bool forward);

// The search field: the address whose sort key is at or after the folded text in name order
// (the last one when past the end), with its first contact. nullopt for a text that folds to
// nothing or no address.
std::optional<Shown> searchWindow(std::string_view text);

struct WindowText {
    bool ok = false;
    Shown shown;
    std::string text;  // lines ending in CR LF
    bool hasNote = false;
    // number, FIRMA, SP2, PLZ, PLZ2, ORT, STRASSE, POSTFACH, LAND, NAME1, ABTEILUNG1, SEX, ANREDE,
    // INFOKZ1 (as the overviews).
    std::vector<std::string> printArray;
    std::string street, postcode, town, country;  // for the map link
};
// ADRESSFUELL: the text of an address record with a contact (0 = none; a contact of another
// address counts as none). showNote: KUND_NOT.
WindowText windowText(uint32_t addressRecno, uint32_t contactRecno, bool showNote);

// The web address of the map link: the map service's search path "/maps" with the query key
// "q" and one search text made of street, postcode and town, and country, percent-encoded as
// one query value ("Am Markt 91, 12005 Berlin, Deutschland"). Empty parts are left out.
std::string mapsQuery(std::string_view street, std::string_view postcode, std::string_view town,
                      std::string_view country);
std::string mapsUrl(std::string_view street, std::string_view postcode, std::string_view town,
                    std::string_view country);
// Percent-encoding of a query value: every byte except A-Z a-z 0-9 - _ . ~ as %XX.
std::string percentEncode(std::string_view utf8);

}  // namespace vd::addr
