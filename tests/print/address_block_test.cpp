// Address blocks under every layout pattern, the contact and P.O. box lines, the salutation
// words and the letter salutation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "print/address_block.h"

namespace {

using vd::AddressBlock;
using vd::BlockInput;
using vd::CountryLayout;

// Just the pattern letter and the text between postcode and town vary here. The fixed separators
// show up in the expected rows: " / " joins the two postcodes and "-" joins postcode and country,
// as in "LAND-12345 / 54321" under pattern 2.
CountryLayout layout(char muster, std::string vpo = " ") {
    return CountryLayout{muster, "LAND", " / ", std::move(vpo), "-"};
}

// Both postcodes are set, while P.O. box, contact, department and second name line stay unset. A
// test that expects one postcode under pattern 1 has to clear plz2, or its town row reads "12345 /
// 54321 BONN".
BlockInput base() {
    BlockInput in;
    in.anrede = "Firma";
    in.firma = "Muster GmbH";
    in.strasse = "Hauptstr. 1";
    in.plz = "12345";
    in.plz2 = "54321";
    in.ort = "Bonn";
    return in;
}

// Element 0 is dropped because the printed rows count from 1. What remains are the nine rows 1 to
// 9.
std::vector<std::string> lines(const AddressBlock& b) { return {b.begin() + 1, b.end()}; }

struct PatternCase {
    char muster;
    std::string line1, line5, line6, line7;
};

TEST(AddressBlock, EveryPatternPlacesTownCountryAndExtraLines) {
    // Street present, no contact: line 3 street, line 4 empty, lines 5-7 town, country, extra.
    const std::vector<PatternCase> cases = {
        {'0', "Firma", "BONN", "LAND", ""},
        {'1', "Firma", "12345 / 54321 BONN", "LAND", ""},
        {'2', "Firma", "BONN", "LAND-12345 / 54321", ""},
        {'3', "Firma", "12345 / 54321 BONN", "LAND", ""},
        {'4', "Firma", "BONN 12345 / 54321", "LAND", ""},
        {'5', "Firma", "12345 / 54321 BONN", std::string(14, ' ') + "LAND", ""},
        {'6', "Firma", "BONN", "LAND", "12345 / 54321"},
        {'7', "Firma", "BONN", "12345 / 54321-LAND", ""},
        {'8', "BONN 12345 / 54321", "LAND", "", ""},
        {'9', "Firma", "E12345 / 54321 BONN", "LAND", ""},
        {'A', "Firma", "12345 BONN", "LAND", ""},  // no second postcode part under "A"
        {'X', "Firma", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("pattern ") + c.muster);
        BlockInput in = base();
        // The six characters come back in row 9 behind five blanks. Pattern 8 is the exception:
        // its town row moves up to row 1 in place of the salutation, and row 9 stays empty.
        in.number = "123456";
        const auto b = vd::formatAddressBlock(in, layout(c.muster), true);
        EXPECT_EQ(b[1], c.line1);
        EXPECT_EQ(b[2], "Muster GmbH");
        EXPECT_EQ(b[3], "Hauptstr. 1");
        EXPECT_EQ(b[4], "");
        EXPECT_EQ(b[5], c.line5);
        EXPECT_EQ(b[6], c.line6);
        EXPECT_EQ(b[7], c.line7);
        EXPECT_EQ(b[8], "");
        EXPECT_EQ(b[9], c.muster == '8' ? "" : "     123456");
    }
}

TEST(AddressBlock, NumberLine) {
    // A six-digit number gets five leading blanks, a number already padded with blanks is kept as
    // it is, and an empty number leaves the row empty instead of filling it with blanks.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"123456", "     123456"}, {"   123", "   123"}, {"", ""}};
    for (const auto& [number, expected] : cases) {
        BlockInput in = base();
        in.number = number;
        EXPECT_EQ(vd::formatAddressBlock(in, layout('1'), true)[9], expected) << number;
    }
}

TEST(AddressBlock, OnlyANameLeavesTheStreetLineEmpty) {
    BlockInput in;
    in.anrede = "Firma";
    in.firma = "Kern";
    in.plz = "12345";
    in.ort = "Bonn";
    const auto b = vd::formatAddressBlock(in, layout('1'), true);
    // Row 3 stays as the one blank row between name and town, so the town stands in row 4. With a
    // street it stands in row 5, because street and blank row then take rows 3 and 4. The empty
    // plz2 also drops the " / " separator.
    EXPECT_EQ(lines(b), (std::vector<std::string>{"Firma", "Kern", "", "12345 BONN", "LAND", "", "",
                                                  "", ""}));
}

TEST(AddressBlock, PostfachAgainstStreet) {
    struct Case {
        char muster;
        bool preferBox;
        std::string line3, town;
    };
    // The setting decides row 3 only; the town row is the same for both values. Under "A" it is
    // the presence of a box that switches the postcode: base() without a box gives "12345 BONN",
    // with one it gives "54321 BONN".
    const std::vector<Case> cases = {
        {'1', true, "Postfach 12 34", "12345 / 54321 BONN"},
        {'1', false, "Hauptstr. 1", "12345 / 54321 BONN"},
        // Pattern "A" takes the P.O. box postcode from the second postcode either way.
        {'A', true, "Postfach 12 34", "54321 BONN"},
        {'A', false, "Hauptstr. 1", "54321 BONN"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(1, c.muster) + (c.preferBox ? " box" : " street"));
        BlockInput in = base();
        // Blanks are taken out before the digits are grouped, so this input prints as "12 34".
        in.postfach = "1 2 3 4";
        const auto b = vd::formatAddressBlock(in, layout(c.muster), c.preferBox);
        EXPECT_EQ(b[3], c.line3);
        EXPECT_EQ(b[5], c.town);
    }
    // Without a street the P.O. box is used whatever the setting says.
    BlockInput in = base();
    in.strasse.clear();
    in.postfach = "12";
    EXPECT_EQ(vd::formatAddressBlock(in, layout('1'), false)[3], "Postfach 12");
}

// With an odd number of digits the single one stands in front: "12345" becomes "1 23 45". Blanks
// in the input do not count as digits, so " 9 8 7" is grouped like 987 and gives "9 87".
TEST(AddressBlock, PostfachGroupsPairsFromTheRight) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"123456", "Postfach 12 34 56"}, {"12345", "Postfach 1 23 45"},
        {"1 2 3 4", "Postfach 12 34"},   {"7", "Postfach 7"},
        {" 9 8 7", "Postfach 9 87"}};
    for (const auto& [in, out] : cases) EXPECT_EQ(vd::postfachLine(in), out) << in;
}

// Codes W and F give the female word, M the male one, R none, and a blank, empty or "?" code gives
// both forms. Upper and lower case are equal. Language E or F changes the word, an empty language
// means German, and the blanks around the name are trimmed.
TEST(AddressBlock, ContactLineTable) {
    struct Case {
        std::string sex, language, line;
    };
    const std::vector<Case> cases = {
        {"W", "", "Frau Berg"},   {"w", "E", "Mrs. Berg"}, {"F", "F", "Mme Berg"},
        {"f", "", "Frau Berg"},   {"M", "", "Herr Berg"},  {"m", "E", "Mr. Berg"},
        {"M", "F", "M. Berg"},    {"R", "", "Berg"},       {"r", "E", "Berg"},
        {"R", "F", "Berg"},       {"?", "", "Fr/Hr Berg"}, {" ", "", "Fr/Hr Berg"},
        {"?", "E", "Mrs./Mr. Berg"}, {"", "F", "Mme/M. Berg"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vd::contactLine(c.sex, c.language, "  Berg "), c.line) << c.sex << "/" << c.language;
}

// This table differs from the contact line for unclear codes: a blank code gives the male word
// here, not both forms, and "?" gives no word at all. Language "D" gives the same word as an empty
// one.
TEST(AddressBlock, SalutationWordTable) {
    struct Case {
        std::string sex, language, word;
    };
    const std::vector<Case> cases = {
        {"M", "", "Herr"}, {"m", "E", "Mr."},  {" ", "F", "M."},   {" ", "", "Herr"},
        {"W", "", "Frau"}, {"w", "E", "Mrs."}, {"F", "F", "Mme"},  {"f", "D", "Frau"},
        {"R", "", ""},     {"r", "E", ""},     {"?", "F", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(vd::CANREDE(c.sex, c.language), c.word) << c.sex << "/" << c.language;
}

TEST(AddressBlock, DepartmentAndContactRows) {
    struct Case {
        std::string name, department, street;
        char muster;
        std::vector<std::string> l3to8;
    };
    // The rows follow in the order department, contact, street, blank, town, country, and a
    // missing department or contact is closed up. The blank row before the town stays even without
    // a street, but there is only one: with all three empty, row 3 is blank and the town is in row
    // 4.
    const std::vector<Case> cases = {
        {"Berg", "Einkauf", "Weg 1", '1', {"Abt.: Einkauf", "Herr Berg", "Weg 1", "", "12345 BONN", "LAND"}},
        {"Berg", "Einkauf", "", '1', {"Abt.: Einkauf", "Herr Berg", "", "12345 BONN", "LAND", ""}},
        // Pattern "6" keeps its extra line in the first row.
        {"Berg", "Einkauf", "Weg 1", '6', {"Abt.: Einkauf", "Herr Berg", "Weg 1", "BONN", "LAND", "12345"}},
        {"", "Einkauf", "Weg 1", '1', {"Abt.: Einkauf", "Weg 1", "", "12345 BONN", "LAND", ""}},
        {"", "Einkauf", "", '1', {"Abt.: Einkauf", "", "12345 BONN", "LAND", "", ""}},
        {"Berg", "", "Weg 1", '1', {"Herr Berg", "Weg 1", "", "12345 BONN", "LAND", ""}},
        {"Berg", "", "", '1', {"Herr Berg", "", "12345 BONN", "LAND", "", ""}},
        {"", "", "", '1', {"", "12345 BONN", "LAND", "", "", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + "|" + c.department + "|" + c.street + "|" + c.muster);
        BlockInput in = base();
        in.plz2.clear();
        in.contactName = c.name;
        in.department = c.department;
        in.sex = "M";
        in.strasse = c.street;
        const auto b = vd::formatAddressBlock(in, layout(c.muster), true);
        // The half-open range from 3 to 9 picks rows 3 to 8, the part of the block that shifts;
        // the name rows above and the number row below are not compared.
        EXPECT_EQ(std::vector<std::string>(b.begin() + 3, b.begin() + 9), c.l3to8);
    }
}

// Whether the second name fits in row 3 depends on what rows 3 to 8 already hold. With street,
// town and country alone, "LAND" moves from row 6 to row 7. With department and contact "LAND"
// already stands in row 8, so the blank row 6 is given up and "LAND" stays where it is.
TEST(AddressBlock, SecondNameLine) {
    struct Case {
        std::string name, department;
        char muster;
        std::vector<std::string> l3to8;
    };
    const std::vector<Case> cases = {
        // Line 8 free: everything moves down by one.
        {"", "", '1', {"Zweigstelle", "Weg 1", "", "12345 BONN", "LAND", ""}},
        // Line 8 used: the separating empty line gives way.
        {"Berg", "Einkauf", '1', {"Zweigstelle", "Abt.: Einkauf", "Herr Berg", "Weg 1", "12345 BONN", "LAND"}},
        // Lines 3-8 all used: the second name line is left out.
        {"Berg", "Einkauf", '6', {"Abt.: Einkauf", "Herr Berg", "Weg 1", "BONN", "LAND", "12345"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + "|" + c.department + "|" + c.muster);
        BlockInput in = base();
        in.plz2.clear();
        in.strasse = "Weg 1";
        in.sp2 = "Zweigstelle";
        in.contactName = c.name;
        in.department = c.department;
        in.sex = "M";
        const auto b = vd::formatAddressBlock(in, layout(c.muster), true);
        EXPECT_EQ(std::vector<std::string>(b.begin() + 3, b.begin() + 9), c.l3to8);
    }
}

// The indent is the width of the postcode part plus the separator before the town: four digits and
// two blanks make six. In the pattern table above it is 14, from the 13 characters of "12345 /
// 54321" and one blank.
TEST(AddressBlock, PatternFiveIndentsTheCountryUnderTheTown) {
    BlockInput in = base();
    in.plz = "1234";
    in.plz2.clear();
    const auto b = vd::formatAddressBlock(in, layout('5', "  "), true);
    EXPECT_EQ(b[5], "1234  BONN");
    EXPECT_EQ(b[6], "      LAND");
}

// The ü is more than a plain ASCII letter, so upper-casing byte by byte with ASCII rules would
// leave it small.
TEST(AddressBlock, TownIsUpperCasedWithUmlauts) {
    BlockInput in = base();
    in.ort = "München";
    in.plz2.clear();
    EXPECT_EQ(vd::formatAddressBlock(in, layout('1'), true)[5], "12345 MÜNCHEN");
}

// With a contact, the contact's name and sex code decide and the company name is not looked at.
// Without one, a company word in the name leads to the general form, even if the salutation is
// "Herr". The language changes the title alone; "Sehr geehrte" or "Sehr geehrter" stays German and
// follows the sex. "Dr. Kern" has two parts at "." and counts as a person.
TEST(LetterSalutation, CompanyWordsAndPersons) {
    struct Case {
        std::string firma, anrede, contact, sex, language, expected;
    };
    const std::string dh = "Sehr geehrte Damen und Herren";
    const std::vector<Case> cases = {
        {"Müller & Söhne", "Firma", "", "", "", dh},
        {"Bürogemeinschaft Kern", "Herr", "", "", "", dh},
        {"Kern Elektro", "Herr", "", "", "", dh},
        {"Kern GmbH", "", "", "", "", dh},
        {"Dr. med. Kern", "Herr", "", "", "", dh},  // more than two parts at "."
        {"Dr. Kern", "Herr", "", "", "", "Sehr geehrter Herr Dr. Kern"},
        {"Kern", "Frau", "", "", "", "Sehr geehrte Frau Kern"},
        {"Kern", "Firma", "", "", "", "Sehr geehrter Herr Kern"},  // no "Herr", no "Fr": blank code
        {"Kern", "Fräulein", "", "", "", "Sehr geehrte Frau Kern"},
        {"Kern GmbH", "Firma", "Berg", "W", "E", "Sehr geehrte Mrs. Berg"},
        {"Kern GmbH", "Firma", "Berg", "m", "F", "Sehr geehrter M. Berg"},
        {"Kern GmbH", "Firma", "Bank", "M", "", "Sehr geehrter Herr Bank"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vd::BRIEFANRED(c.firma, c.anrede, c.contact, c.sex, c.language), c.expected)
            << c.firma << "|" << c.anrede << "|" << c.contact;
}

}  // namespace
