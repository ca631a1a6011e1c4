#pragma once
// vCard 4.0 (RFC 6350), UTF-8: one card per address (KIND org, or individual when its
// salutation names a person) and one card per contact person (KIND individual, ORG = the
// address's company and department, RELATED = the address card's UID). Program values without
// a standard property travel as X-VARDENO-* properties.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/fileread.h"
#include "exchange/records.h"
#include "search/select.h"

namespace vd::xch {

class VCardSink : public sel::SelectionSink {
public:
    void entry(const sel::Entry& e) override;
    const std::string& text() const { return out_; }
    void clearText() { out_.clear(); }  // after the text was written out; the buffer stays

private:
    std::string out_;
    int lastNumber_ = -1;
    int contactNo_ = 0;
};

// "urn:uuid:..." of an address (contact 0) or of its n-th contact person.
std::string vcardUid(int number, int contact);
// Text value escaping of RFC 6350 (backslash, comma, semicolon, line breaks).
std::string vcardEscape(std::string_view s);
// Content lines folded at 75 octets without splitting a UTF-8 character.
std::string vcardFold(std::string_view line);

// Reads every card of a file (UTF-8; folded lines, escapes, groups and parameters); contact
// cards whose RELATED names an address card of the file become that address's contacts.
// Throws std::runtime_error (German) when the text holds no card or a card is not closed.
std::vector<ImportAddress> parseVCards(std::string_view text);
// The same addresses one at a time. A first pass finds the cards and which address card each
// contact card belongs to, keeping where they stand; the cards are then read one by one.
// Throws as parseVCards; next() throws when the file was changed between the passes.
std::unique_ptr<ImportSource> vcardSource(InputBytes in);

}  // namespace vd::xch
