// Person names, dates and code-page losses of the exchange formats, and vCard names and
// birthdays both ways.
#include <gtest/gtest.h>

#include "exchange/personname.h"
#include "exchange/vcard.h"

namespace {

namespace xch = vd::xch;

// splitPersonName takes the name and an optional sort text. The sort text settles where the family
// name begins: "Meyer Lansky Anna" starts with the last two words of "Anna Lena Meyer Lansky", so
// both are family. With no sort text, "von" opens the family name and a comma puts the family
// first.
TEST(PersonName, SplitAsTheAddressHoldsIt) {
    struct Case {
        std::string name, sort, prefix, given, family;
    };
    // Each row is name and sort text, then the expected prefix, given and family. A single word
    // such as "Cher" counts as family, never as given name.
    const std::vector<Case> cases = {
        {"Monika Frank", "Frank Monika", "", "Monika", "Frank"},
        {"Monika Frank", "", "", "Monika", "Frank"},
        {"Dr. Hans-Jürgen Krämer", "", "Dr.", "Hans-Jürgen", "Krämer"},
        {"Prof. Dr. Eva Maria Schulte", "Schulte", "Prof. Dr.", "Eva Maria", "Schulte"},
        {"Anna Lena Meyer Lansky", "Meyer Lansky Anna", "", "Anna Lena", "Meyer Lansky"},
        {"Richard von Weizsäcker", "", "", "Richard", "von Weizsäcker"},
        {"Krämer, Dr. Hans-Jürgen", "", "Dr.", "Hans-Jürgen", "Krämer"},
        {"H. Müller", "", "", "H.", "Müller"},  // an initial is no title
        {"Cher", "", "", "", "Cher"},
        {"Dr. Oetker", "", "Dr.", "", "Oetker"},
    };
    for (const auto& c : cases) {
        const auto p = xch::splitPersonName(c.name, c.sort);
        EXPECT_EQ(p.prefix, c.prefix) << c.name;
        EXPECT_EQ(p.given, c.given) << c.name;
        EXPECT_EQ(p.family, c.family) << c.name;
    }
    // The flag says whether the text is a person. True puts the family first; false keeps the word
    // order. The title is dropped either way.
    EXPECT_EQ(xch::personSortText("Dr. Hans-Jürgen Krämer", true), "Krämer Hans-Jürgen");
    EXPECT_EQ(xch::personSortText("Dr. Oetker Versand GmbH", false), "Oetker Versand GmbH");
    EXPECT_EQ(xch::personSortText("Kern & Partner", false), "Kern & Partner");
}

TEST(PersonName, DatesAsFilesWriteThem) {
    struct Case {
        std::string text, yyyymmdd;
    };
    // Eight blanks are the DTOS text of an empty date. A day that does not exist (31.02.) and a
    // date without a year (--0412) both give an empty date instead of being moved or completed.
    // Blanks around the text are ignored, and the year 65 reads as 1965.
    const std::vector<Case> cases = {
        {"12.04.1965", "19650412"}, {"1965-04-12", "19650412"}, {"19650412", "19650412"},
        {"1965-04-12T00:00:00Z", "19650412"}, {" 2.4.1965 ", "19650402"}, {"12.04.65", "19650412"},
        {"--0412", "        "}, {"31.02.1965", "        "}, {"", "        "}, {"gestern", "        "},
    };
    for (const auto& c : cases) EXPECT_EQ(vd::DTOS(xch::parseExchangeDate(c.text)), c.yyyymmdd) << c.text;
    const vd::Date d = vd::Date::fromYMD(1965, 4, 12);
    EXPECT_EQ(xch::birthdayNoteLine(d), "Geburtstag: 12.04.1965");
    // The birthday line is found behind another line and with CRLF ends, so a note may hold other
    // text as well.
    EXPECT_EQ(xch::birthdayFromNote("Kunde seit 1990\r\nGeburtstag: 12.04.1965\r\n"), d);
    EXPECT_TRUE(xch::birthdayFromNote("kein Datum").empty());
}

TEST(PersonName, CodePageLossesAreNamedOnce) {
    EXPECT_EQ(xch::codePageLosses("Müller & Söhne, 5 €, Straße"), "");
    EXPECT_EQ(xch::codePageLosses("Ayşe Yılmaz, Ayşe"), "ş");  // the dotless i is in the page
    // The lost characters come in order of appearance with a blank between them. The ë and ó are
    // in the page and so are not listed.
    EXPECT_EQ(xch::codePageLosses("Zoë – Łódź"), "– Ł ź");
}

// All entries go through one sink in the given order, so the returned text is one file with all
// their cards.
std::string cardsOf(const std::vector<vd::sel::Entry>& entries) {
    xch::VCardSink sink;
    for (const auto& e : entries) sink.entry(e);
    return sink.text();
}

TEST(VCardNames, PersonAddressNameAndBirthdayBothWays) {
    vd::sel::Entry person;
    person.number = 130004;
    person.firma = "Monika Frank";
    person.sp1 = "Frank Monika";
    person.anrede = "Frau";
    person.notiz = "Geburtstag: 12.04.1965";
    vd::sel::Entry doctor;
    doctor.number = 130005;
    doctor.firma = "Dr. Hans-Jürgen Krämer";
    doctor.sp1 = "Krämer Hans-Jürgen";
    doctor.anrede = "Herr";
    vd::sel::Entry firm;
    firm.number = 200000;
    firm.firma = "Kern & Partner";
    firm.anrede = "Firma";
    // The copy keeps the number 200000 and the company name, so both entries belong to the same
    // address and differ only in the contact.
    vd::sel::Entry contact = firm;
    contact.hasContact = true;
    contact.name = "Berg";
    contact.vorname = "Anna";
    contact.sex = "W";
    contact.gebtag = "19800229";
    const std::string text = cardsOf({person, doctor, firm, contact});
    // The line breaks on both sides make each search match a whole line. The N fields are family,
    // given, additional names, prefix and suffix.
    EXPECT_NE(text.find("\r\nN:Frank;Monika;;;\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\nBDAY:19650412\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\nN:Krämer;Hans-Jürgen;;Dr.;\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\nN:Berg;Anna;;;\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\nBDAY:19800229\r\n"), std::string::npos) << text;
    // The full name must not land in the family field, hence the check that nothing is found.
    EXPECT_EQ(text.find("\r\nN:Monika Frank"), std::string::npos);

    const auto back = xch::parseVCards(text);
    // Four entries come back as three addresses, because the firm and its contact join into one.
    // ASSERT stops here, since the lines below index into the result.
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[0].firma, "Monika Frank");
    EXPECT_EQ(back[0].sp1, "Frank Monika");
    // An address keeps its birthday as a line in the note, while a contact has a date of its own
    // in gebtag.
    EXPECT_EQ(xch::birthdayFromNote(back[0].notiz), vd::Date::fromYMD(1965, 4, 12)) << back[0].notiz;
    EXPECT_EQ(back[1].firma, "Dr. Hans-Jürgen Krämer");
    EXPECT_EQ(back[1].sp1, "Krämer Hans-Jürgen");
    ASSERT_EQ(back[2].contacts.size(), 1u);
    EXPECT_EQ(vd::DTOS(back[2].contacts[0].gebtag), "19800229");

    // Cards of other programs: a phone's person card with a birthday, one with only FN, and the
    // old form that put the whole name into the family slot.
    const auto other = xch::parseVCards(
        "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Krämer;Hans-Jürgen;;Dr.;\r\nFN:Dr. Hans-Jürgen Krämer\r\n"
        "BDAY:1961-07-03\r\nEND:VCARD\r\n"
        "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Prof. Eva Schulte\r\nEND:VCARD\r\n"
        "BEGIN:VCARD\r\nVERSION:4.0\r\nKIND:individual\r\nFN:Wolfgang Braun\r\nN:Wolfgang Braun;;;;\r\nEND:VCARD\r\n");
    ASSERT_EQ(other.size(), 3u);
    // The sort text is family plus given name, without the title. For the second card it has to
    // come from FN alone, and for the third the family field "Wolfgang Braun" is split first.
    EXPECT_EQ(other[0].sp1, "Krämer Hans-Jürgen");
    EXPECT_EQ(other[0].notiz, "Geburtstag: 03.07.1961");
    EXPECT_EQ(other[1].sp1, "Schulte Eva");
    EXPECT_EQ(other[2].sp1, "Braun Wolfgang");
}

}  // namespace
