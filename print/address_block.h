#pragma once
// Address blocks and salutations: the postal block of up to eight lines (LADRUCK), the
// salutation word (CANREDE), the letter salutation line and the single values other programs
// fetch for the current address (GET_*). Every text in and out is UTF-8; the tables are read
// in code page 850 and converted at the table.
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace vd {

// Layout rules of one country (one record of the country table). vpo, vp1p2 and vlp are kept
// exactly as stored, trailing blanks included: they act as spacing.
struct CountryLayout {
    char muster = '0';
    std::string landkz;  // country line text, trimmed
    std::string vp1p2;   // between first and second postcode
    std::string vpo;     // between postcode and town
    std::string vlp;     // between country text and postcode
};

// Inputs of an address block, in the order LADRUCK takes them.
struct BlockInput {
    std::string language;  // contact's correspondence language ("E", "F", other = German)
    std::string number;    // address number text ("" = no number line)
    std::string firma;
    std::string sp2;
    std::string plz;
    std::string plz2;
    std::string ort;
    std::string strasse;
    std::string postfach;
    std::string land;        // country name
    std::string contactName;
    std::string department;
    std::string sex;
    std::string anrede;
};

// Entries 1..8 are the block's lines in print order, entry 9 the address-number line;
// index 0 is unused so that lines keep their numbers.
using AddressBlock = std::array<std::string, 10>;

// Salutation word for a person: "Herr", "Frau", "Mr." ... ("" for resources and unknown codes).
std::string CANREDE(std::string_view sex, std::string_view language);
// The contact line inside an address block (word + " " + trimmed name, the bare name for "R").
std::string contactLine(std::string_view sex, std::string_view language, std::string_view name);
// "Postfach" + " " + the number without blanks grouped in pairs from the right.
std::string postfachLine(std::string_view postfach);

// The block for one address under a given country layout and P.O. box preference.
AddressBlock formatAddressBlock(const BlockInput& in, const CountryLayout& country,
                                bool postfachVorzug);

// The layout of a country name from the country table (upper-cased exact seek in LANDX, record 1
// when it is not found); a fixed home layout when the table cannot be read.
CountryLayout countryLayout(std::string_view land);
// The country of an address by name: the stored name, or for an empty one the home country
// (record 1 of the country table); "" when the table cannot be read.
std::string countryName(std::string_view land);
// Optionen/PostfachVorzug of the user INI (default 1): true when the P.O. box is preferred.
bool postfachVorzug();

// The block with the country table and the user's setting.
AddressBlock LADRUCK(const BlockInput& in);

// Letter salutation for exported records. contactName empty: the address alone (the sex comes
// from its ANREDE and the language is German).
std::string BRIEFANRED(std::string_view firma, std::string_view anrede, std::string_view contactName,
                       std::string_view sex, std::string_view language);

// The block input of the current address (KUN2) with the current contact person (PART2, when it
// belongs to that address); nullopt when KUN2 is not found.
std::optional<BlockInput> currentBlockInput();

// Values for other programs, computed for the current address (KUN2) and contact (PART2).
// Each gives "Keine Adressen vorhanden!" when the address base is switched off.
std::string GET_AN(std::string_view separator);
std::string GET_FNAME();
std::string GET_ORT();
std::string GET_PNAME();
std::string GET_VNAME();
std::string GET_TEL();
std::string GET_FAX();
std::string GET_NOTIZ();
// The letter salutation of the current address and contact person, as the exports write it.
std::string GET_BRIEFANRED();

// Vardeno/Adressen: the installation file's value (default 1) or the user's (default 0) is not 0.
bool addressBaseInUse();

}  // namespace vd
