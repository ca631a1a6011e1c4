#pragma once
// Names of persons as the exchange formats need them: an address of a person keeps the whole
// name in FIRMA ("Dr. Hans-Jürgen Krämer") and the family name first in its sort key
// ("Krämer Hans-Jürgen"); vCard wants family name, given names and titles apart.
#include <string>
#include <string_view>

#include "util/date.h"

namespace vd::xch {

struct PersonName {
    std::string prefix;  // titles before the name ("Dr.", "Prof. Dr.")
    std::string given;   // first names
    std::string family;  // family name with its particles ("von Weizsäcker")
};

// Splits a person's name. "Frank, Monika" names the family first. Otherwise the family name is
// the end of the name that the sort key begins with ("Monika Frank" / "Frank Monika"); without
// such a sort key the last word and the particles before it (von, van, de, zu ...).
PersonName splitPersonName(std::string_view name, std::string_view sortText = {});

// The text a person's sort key is made of: family name, then given names, no titles
// ("Krämer Hans-Jürgen"). For other names only the leading titles are dropped.
std::string personSortText(std::string_view name, bool person);

// Whether a salutation names a person ("Herr", "Frau" ...).
bool salutationIsPerson(std::string_view anrede);

// A date as files write it: "12.04.1965", "12.4.65", "1965-04-12", "19650412",
// "1965-04-12T00:00:00Z". The empty date for anything else (also without a year).
vd::Date parseExchangeDate(std::string_view text);

// The line a person address's birthday is kept under in its note ("Geburtstag: 12.04.1965"),
// and reading it back (the empty date when the note has none).
std::string birthdayNoteLine(vd::Date d);
vd::Date birthdayFromNote(std::string_view note);

// The characters of a UTF-8 text that the tables' code page cannot hold, each once in the order
// met ("ş ı" for "Ayşe Yılmaz"); "" when the text is stored as it is.
std::string codePageLosses(std::string_view utf8);

}  // namespace vd::xch
