// The address windows' rules: which address and contact a new window shows, stepping through
// the contact persons and on in name order with the wrap at both ends, the name search, the
// window text and the map link.
#include <gtest/gtest.h>

#include "address/adrfenster.h"
#include "app/notiztable.h"
#include "search/select_fixture.h"

using namespace seltest;
namespace a = vd::addr;

namespace {

class AdrFensterTest : public ::testing::Test {
protected:
    void SetUp() override {
        vd::HNOTIZ().clear();
        // Name order: Alpha, Beta, Gamma (records written in another order).
        gamma = putAddress(300000, {{"FIRMA", "Gamma KG"}, {"STRASSE", "Weg 3"}, {"PLZ", "50667"}, {"ORT", "Köln"}});
        alpha = putAddress(100000, {{"FIRMA", "Alpha GmbH"}, {"STRASSE", "Müller & Söhne Str. 1#2+3"},
                                    {"PLZ", "69115"}, {"ORT", "Heidelberg"}, {"TELEFON", "06221 1"},
                                    {"TELEFAX", "06221 2"}, {"BEMERKUNG", "Stammkunde"}});
        beta = putAddress(200000, {{"FIRMA", "Beta AG"}, {"ORT", "Berlin"}});
        putDeleted();
        alphaB = putContact(100000, {{"NAME1", "Berger"}, {"TELGESCH", "0621 5"}, {"HANDY", "0170 9"},
                                     {"EMAIL", "b@alpha.de"}, {"TELEFON1", "0621 8"}});
        alphaA = putContact(100000, {{"NAME1", "Adler"}});
        gammaZ = putContact(300000, {{"NAME1", "Zett"}});
        putContact(999999, {{"NAME1", "Gelöscht"}});
    }
    void TearDown() override { vd::HNOTIZ().clear(); }

    // A window row as an open address window leaves it.
    void openRow(uintptr_t id, const a::Shown& s) {
        ASSERT_TRUE(vd::HNOTIZ().registerWindow(id, 0, " "));
        vd::NotizRow& r = vd::HNOTIZ().row(vd::HNOTIZ().rowOf(id));
        r.n4 = s.addressRecno;
        r.n5 = s.contactRecno;
        r.text = s.number;
    }
    std::string at(const a::Shown& s) { return std::to_string(s.addressRecno) + "/" + std::to_string(s.contactRecno); }
    std::string at(uint32_t addr, uint32_t c) { return std::to_string(addr) + "/" + std::to_string(c); }

    addrtest::DataDir dir;
    uint32_t alpha = 0, beta = 0, gamma = 0, alphaA = 0, alphaB = 0, gammaZ = 0;
};

TEST_F(AdrFensterTest, SteppingThroughContactsAndAddressesWraps) {
    const struct {
        bool forward;
        std::vector<std::string> want;
    } cases[] = {
        // From Alpha/Adler: Berger, then Beta (none), Gamma/Zett, wrap to Alpha/Adler.
        {true, {at(alpha, alphaB), at(beta, 0), at(gamma, gammaZ), at(alpha, alphaA)}},
        // Back from Alpha/Adler: wrap to Gamma's last contact, Beta, Alpha's last contact, Adler.
        {false, {at(gamma, gammaZ), at(beta, 0), at(alpha, alphaB), at(alpha, alphaA)}},
    };
    for (const auto& c : cases) {
        a::Shown s{alpha, alphaA, "100000"};
        std::vector<std::string> got;
        for (size_t i = 0; i < c.want.size(); ++i) {
            s = a::stepWindow(s, c.forward);
            got.push_back(at(s));
        }
        EXPECT_EQ(got, c.want) << (c.forward ? "next" : "previous");
    }
    // An address shown without its contact persons moves on to the next address.
    EXPECT_EQ(at(a::stepWindow({alpha, 0, "100000"}, true)), at(beta, 0));
}

TEST_F(AdrFensterTest, RepeatedOpeningAdvancesPastShownWindows) {
    // Three windows for the current address with two contact persons: Adler, Berger, then the
    // next address in name order with its first contact person (Beta has none).
    std::string kun2 = "100000";
    uint32_t part2 = 0;
    std::vector<std::string> got;
    for (uintptr_t id = 1; id <= 4; ++id) {
        auto t = a::nextWindowTarget(kun2, part2, "");
        ASSERT_TRUE(t);
        got.push_back(at(*t));
        openRow(id, *t);
        kun2 = t->number;
        part2 = t->contactRecno;
    }
    EXPECT_EQ(got, (std::vector<std::string>{at(alpha, alphaA), at(alpha, alphaB), at(beta, 0), at(gamma, gammaZ)}));
}

TEST_F(AdrFensterTest, ContactOfANewWindow) {
    const struct {
        std::string kun2;
        uint32_t part2;
        std::string partName;
        std::string want;
    } cases[] = {
        {"100000", 0, "", at(alpha, alphaA)},            // the first contact person
        {"100000", 0, "Berger", at(alpha, alphaB)},      // the one named in the settings
        {"100000", 0, "Niemand", at(alpha, alphaA)},
        {"300000", 0, "", at(gamma, gammaZ)},
        {"200000", 0, "", at(beta, 0)},
        {"999999", 0, "", at(alpha, alphaA)},  // deleted or missing: the first in name order
        {"123", 0, "", at(alpha, alphaA)},
    };
    for (const auto& c : cases) {
        auto t = a::nextWindowTarget(c.kun2, c.part2, c.partName);
        ASSERT_TRUE(t) << c.kun2;
        EXPECT_EQ(at(*t), c.want) << c.kun2 << " " << c.partName;
    }
    // PART2 of another address is not taken over.
    EXPECT_EQ(at(*a::nextWindowTarget("300000", alphaB, "")), at(gamma, gammaZ));
    EXPECT_EQ(at(*a::nextWindowTarget("100000", alphaB, "")), at(alpha, alphaB));
    // A search hit keeps "no contact" and refuses a contact of another address.
    EXPECT_EQ(at(*a::hitWindowTarget("100000", 0)), at(alpha, 0));
    EXPECT_EQ(at(*a::hitWindowTarget("100000", alphaB)), at(alpha, alphaB));
    EXPECT_EQ(at(*a::hitWindowTarget("100000", gammaZ)), at(alpha, alphaA));
}

TEST_F(AdrFensterTest, RowsFoundByNumberOrRecord) {
    openRow(7, {alpha, alphaB, "100000"});
    EXPECT_EQ(a::rowShowing("100000", alphaB), 1);
    EXPECT_EQ(a::rowShowing("100000", 0), 0);
    EXPECT_EQ(a::rowShowingRecord(alpha, alphaB), 1);
    EXPECT_EQ(a::rowShowingRecord(beta, alphaB), 0);
    // A note window's row (column 2 the record, -5 in column 5) is no address window.
    ASSERT_TRUE(vd::HNOTIZ().registerWindow(8, alpha, "Notiz"));
    vd::HNOTIZ().row(2).n5 = -5;
    EXPECT_FALSE(a::isAddressWindowRow(2));
}

TEST_F(AdrFensterTest, NameSearch) {
    const struct {
        std::string text;
        std::optional<std::string> want;
    } cases[] = {
        {"be", at(beta, 0)},
        {"GAM", at(gamma, gammaZ)},
        {"a", at(alpha, alphaA)},
        {"zzz", at(gamma, gammaZ)},  // past the end: the last address
        {"123", std::nullopt},       // folds to nothing: no change
    };
    for (const auto& c : cases) {
        auto s = a::searchWindow(c.text);
        if (!c.want) {
            EXPECT_FALSE(s) << c.text;
            continue;
        }
        ASSERT_TRUE(s) << c.text;
        EXPECT_EQ(at(*s), *c.want) << c.text;
    }
}

TEST_F(AdrFensterTest, WindowText) {
    const a::WindowText withContact = a::windowText(alpha, alphaB, true);
    ASSERT_TRUE(withContact.ok);
    const std::string& t = withContact.text;
    // The contact's business and mobile numbers replace the address's phone; its e-mail the
    // address's; the private number has a line of its own.
    EXPECT_NE(t.find("Gesch 0621 5 Handy 0170 9 FAX 06221 2\r\n"), std::string::npos) << t;
    EXPECT_NE(t.find("Priv 0621 8\r\n"), std::string::npos) << t;
    EXPECT_NE(t.find("eMail b@alpha.de\r\n"), std::string::npos) << t;
    EXPECT_NE(t.find("Berger"), std::string::npos) << t;
    EXPECT_NE(t.find("Stammkunde\r\n"), std::string::npos) << t;
    EXPECT_EQ(withContact.printArray.at(9), "Berger");

    const a::WindowText plain = a::windowText(alpha, 0, true);
    EXPECT_NE(plain.text.find("TEL 06221 1 FAX 06221 2\r\n"), std::string::npos) << plain.text;
    EXPECT_EQ(plain.text.find("Berger"), std::string::npos);
    // A contact of another address counts as none.
    EXPECT_EQ(a::windowText(alpha, gammaZ, true).shown.contactRecno, 0u);
    EXPECT_FALSE(a::windowText(999, 0, true).ok);
}

TEST(AdrFensterMaps, LinkIsOneCleanEncodedQuery) {
    struct Case {
        std::string street, plz, town, country, query;
    };
    const std::vector<Case> cases = {
        {"Am Markt 91", "12005", "Berlin", "Deutschland", "Am Markt 91, 12005 Berlin, Deutschland"},
        {"  Hauptstr.  5 ", " 8010 ", " Graz  ", "Österreich", "Hauptstr. 5, 8010 Graz, Österreich"},
        {"", "", "Bonn", "Deutschland", "Bonn, Deutschland"},      // nothing but the town
        {"Weg 1", "", "", "", "Weg 1"},
        {"Weg 1,", "12345", "", "Frankreich", "Weg 1, 12345, Frankreich"},  // no doubled comma
        {"", "", "", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(a::mapsQuery(c.street, c.plz, c.town, c.country), c.query) << c.query;
        EXPECT_EQ(a::mapsQuery(c.street, c.plz, c.town, c.country).find('\''), std::string::npos);
    }
    EXPECT_EQ(a::mapsUrl(" Müller & Söhne Str. 1#2+3 ", "69115", "Heidelberg", "Deutschland"),
              "https://www.google.com/maps?q=M%C3%BCller%20%26%20S%C3%B6hne%20Str.%201%232%2B3%2C%2069115%20"
              "Heidelberg%2C%20Deutschland");
    EXPECT_EQ(a::percentEncode("a-z_0.9~"), "a-z_0.9~");
    EXPECT_EQ(a::percentEncode("?=/ä"), "%3F%3D%2F%C3%A4");
}

}  // namespace
