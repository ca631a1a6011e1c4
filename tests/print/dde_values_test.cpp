// The country table behind LADRUCK and the values other programs fetch for the current
// address and contact person.
#include <gtest/gtest.h>

#include "address/contact_fixture.h"
#include "print/address_block.h"

namespace {

using vdtest::DataDir;

// The GET_ functions are not told which address to use: they read the current one from the
// globals. A test therefore sets the state with show() first, and that state stays until the next
// change.
class Values : public ::testing::Test {
protected:
    // Only Berg has phone numbers of his own. The other contact persons leave theirs out, so
    // GET_TEL has to fall back to the number of the address.
    DataDir dir{{{101, "Kern & Partner", 0, "0228 1234", "Bonn", "", "Firma", "Zweigstelle"},
                 {205, "Weber", 0, "030 99", "Berlin", "Frankreich", "Herr"}},
                {{101, "Berg", "Anna", "W", "0228 555", "0228 1234-17"},
                 {101, "Adler", "Kurt", "?"},
                 {101, "Cramer", "Uwe", " "},
                 {101, "Roboter", "", "R"},
                 {205, "Fremd", "", "M"}}};
    // KUN2 takes the address number as text padded to six characters, so 101 becomes "   101".
    // PART2 takes a record number in the contact table, with 0 for no contact person.
    void show(int number, const std::string& contact) {
        vd::G().KUN2 = vd::STR(number, 6);
        vd::G().PART2 = contact.empty() ? 0 : dir.contactRecno(number, contact);
    }
};

TEST_F(Values, CountryTableChoosesTheLayout) {
    struct Case {
        std::string land, town, country;
    };
    const std::vector<Case> cases = {
        {"", "12345 BONN", ""},                  // record 1: home country
        {"Atlantis", "12345 BONN", ""},          // unknown: record 1's layout
        {"frankreich", "12345 BONN", "FRANKREICH"},
        {"Großbritannien", "BONN", "12345 GROSSBRITANNIEN"},  // pattern 7
        {"USA", "BONN 12345", "USA"},            // pattern 4
    };
    for (const auto& c : cases) {
        // A fresh input for each case keeps the country of the case before from leaking into this
        // one.
        vd::BlockInput in;
        in.firma = "Kern";
        in.plz = "12345";
        in.ort = "Bonn";
        in.land = c.land;
        const auto b = vd::LADRUCK(in);
        // The block counts from 0: element 4 is the town line and element 5 the country line. For
        // Großbritannien the postcode leaves the town line and stands before the country name, so
        // both elements have to be checked.
        EXPECT_EQ(b[4], c.town) << c.land;
        EXPECT_EQ(b[5], c.country) << c.land;
    }
}

TEST_F(Values, PostfachVorzugSettingIsRead) {
    vd::BlockInput in;
    in.firma = "Kern";
    in.strasse = "Weg 1";
    in.postfach = "1234";
    EXPECT_EQ(vd::LADRUCK(in)[3], "Postfach 12 34");  // default 1
    // Street and P.O. box are both filled but share element 3, so the setting decides which one is
    // printed. The next call must already see the new value without a restart.
    vd::WRITEPVPROFSTRING("Optionen", "PostfachVorzug", "0", dir.userIni());
    EXPECT_EQ(vd::LADRUCK(in)[3], "Weg 1");
}

TEST_F(Values, ContactName) {
    struct Case {
        std::string contact, pname, vname;
    };
    const std::vector<Case> cases = {
        {"Berg", "Frau Anna Berg", "Anna"},
        {"Adler", "Kurt Adler", "Kurt"},      // "?": no word
        {"Cramer", "Herr Uwe Cramer", "Uwe"},  // blank code counts as male
        {"Roboter", "Roboter", ""},
        {"Fremd", "", ""},                     // not a contact person of 101
        {"", "", ""},
    };
    for (const auto& c : cases) {
        show(101, c.contact);
        EXPECT_EQ(vd::GET_PNAME(), c.pname) << c.contact;
        EXPECT_EQ(vd::GET_VNAME(), c.vname) << c.contact;
    }
    // A contact person of another address does not count.
    vd::G().KUN2 = vd::STR(101, 6);
    vd::G().PART2 = dir.contactRecno(205, "Fremd");
    EXPECT_EQ(vd::GET_PNAME(), "");
}

TEST_F(Values, AddressValues) {
    show(101, "");
    EXPECT_EQ(vd::GET_FNAME(), "Kern & Partner Zweigstelle");
    EXPECT_EQ(vd::GET_ORT(), "Bonn");
    EXPECT_EQ(vd::GET_TEL(), "0228 1234");
    // Stepping through the contact persons: each one's business line, then his private one,
    // then the address's number.
    show(101, "Berg");
    EXPECT_EQ(vd::GET_TEL(), "0228 1234-17");
    show(101, "Adler");
    EXPECT_EQ(vd::GET_TEL(), "0228 1234");
    show(205, "Fremd");
    EXPECT_EQ(vd::GET_TEL(), "030 99");
    show(101, "Berg");
    EXPECT_EQ(vd::GET_PNAME(), "Frau Anna Berg");
    // Going back to no contact person must drop Berg's line and name at once. A value kept from
    // the calls before would show up here.
    show(101, "");
    EXPECT_EQ(vd::GET_TEL(), "0228 1234");
    EXPECT_EQ(vd::GET_PNAME(), "");
    // No address 999 exists. The values come back empty instead of repeating those of 101.
    show(999, "");
    EXPECT_EQ(vd::GET_FNAME(), "");
    EXPECT_EQ(vd::GET_TEL(), "");
    EXPECT_EQ(vd::GET_AN("\r\n"), "");
    EXPECT_EQ(vd::GET_NOTIZ(), "");
}

TEST_F(Values, AddressBlockWithSeparator) {
    show(205, "");
    // No postcode: the town line starts with the separator of the country.
    EXPECT_EQ(vd::GET_AN("\r\n"), "Herr\r\nWeber\r\n\r\n BERLIN\r\nFRANKREICH\r\n");
    show(101, "Berg");
    // Each line ends with the separator, the last one too. The two separators in a row are the
    // empty street line, which keeps its place, and the home country adds no line of its own.
    EXPECT_EQ(vd::GET_AN("|"), "Firma|Kern & Partner|Zweigstelle|Frau Berg|| BONN|");
    // Nothing beyond line 2 (a country without town lines): still three lines.
    auto& land = vd::OAPP()->land()->table();
    land.appendBlank();
    land.putString("LANDN", "Nirgendwo");
    land.putString("MUSTER", "X");
    land.commit();
    land.unlockRecord();
    auto& t = dir.addresses();
    t.goTo(dir.addressRecno(205));
    // Changing an existing record needs its lock first. Without it the edits below would prove
    // nothing, so the test stops here.
    ASSERT_TRUE(t.lockRecord());
    t.putString("ANREDE", "");
    t.putString("LAND", "Nirgendwo");
    t.commit();
    t.unlockRecord();
    show(205, "");
    // With the salutation cleared the three lines are empty, "Weber" and empty, which gives three
    // separators. Leading and trailing empty lines are kept, not trimmed.
    EXPECT_EQ(vd::GET_AN("\r\n"), "\r\nWeber\r\n\r\n");
}

TEST_F(Values, AddressBaseSwitchedOff) {
    vdtest::writeFile(dir.data() + "Vdx.ini", "[Vardeno]\nAdressen=0\n");
    // A real address with a contact person is current, so the message can come only from the
    // switch and not from missing data.
    show(101, "Berg");
    for (const std::string& v : {vd::GET_AN("\r\n"), vd::GET_FNAME(), vd::GET_ORT(), vd::GET_PNAME(),
                                 vd::GET_VNAME(), vd::GET_TEL(), vd::GET_FAX(), vd::GET_NOTIZ()})
        EXPECT_EQ(v, "Keine Adressen vorhanden!");
    // The globals are still those of Berg, so switching on again brings his name back without
    // another show().
    vd::WRITEPVPROFSTRING("Vardeno", "Adressen", "1", dir.userIni());
    EXPECT_EQ(vd::GET_PNAME(), "Frau Anna Berg");
}

}  // namespace
