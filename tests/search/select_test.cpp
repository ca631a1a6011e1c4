// The selection: every criterion, the postcode prefix walk (P.O.-box postcodes, repeated and
// nested prefixes), name and postcode order, the three modes and the counts.
#include <gtest/gtest.h>

#include "search/select_fixture.h"

using namespace seltest;
using vd::sel::Criteria;
using vd::sel::Mode;
using vd::sel::Order;

namespace {

class SelectTest : public ::testing::Test {
protected:
    // The address numbers are the matching postcode with a 0 added, so 691150 is 69115. The data
    // directory is a member and exists before this runs, which the put functions need. An address
    // without LAND gets Deutschland from putAddress.
    void SetUp() override {
        putAddress(691150, {{"FIRMA", "Alpha GmbH"}, {"PLZ", "69115"}, {"ORT", "Heidelberg"}, {"BRANCHE", "A"},
                            {"BEMERKUNG", "Kunde seit 1990"}});
        // Its P.O.-box postcode does not match "69": the old walk ended here.
        putAddress(691200, {{"FIRMA", "Beta AG"}, {"PLZ", "69120"}, {"PLZ2", "70000"}, {"BRANCHE", "B"}});
        putAddress(692260, {{"FIRMA", "Gamma KG"}, {"PLZ", "69226"}, {"BRANCHE", "A"}});
        // Only a P.O.-box postcode.
        putAddress(690010, {{"FIRMA", "Delta"}, {"PLZ2", "69001"}, {"POSTFACH", "1234"}, {"BRANCHE", "C"}});
        // "kein Kunde" contains the word searched for as "kunde" but not "seit", which tells the
        // two remark searches apart.
        putAddress(681590, {{"FIRMA", "Epsilon"}, {"PLZ", "68159"}, {"BRANCHE", "A"}, {"BEMERKUNG", "kein Kunde"}});
        putAddress(701730, {{"FIRMA", "Zeta"}, {"PLZ", "70173"}, {"LAND", "Österreich"}, {"BRANCHE", "A"}});
        // No category and no contact person, but a salutation: this address fails any category
        // filter and has to take its sex from "Herr".
        putAddress(101150, {{"FIRMA", "Müller"}, {"PLZ", "10115"}, {"ANREDE", "Herr"}});
        putDeleted();
        // Vogel is written before Adler, yet the expected lists name Adler first. Contacts must
        // come out by name, not in the order they were stored.
        putContact(691150, {{"NAME1", "Vogel"}, {"FUNKTION1", "Vertrieb"}, {"SEX", "M"}});
        putContact(691150, {{"NAME1", "Adler"}, {"FUNKTION1", "Einkauf"}, {"SEX", "W"}});
        putContact(692260, {{"NAME1", "Fink"}, {"FUNKTION1", "Einkauf"}, {"BEREICH1", "Nord"},
                            {"BEMERK12", "Messe Hannover"}});
    }

    // The empty last argument means no progress callback, so a run started here cannot be
    // cancelled. The summary is copied only when the caller asks for it.
    std::vector<std::string> run(const Criteria& c, Mode m = Mode::Export, vd::sel::Summary* s = nullptr) {
        Recorder rec;
        vd::sel::Options o;
        o.mode = m;
        auto sum = vd::sel::NBR_SELECT(c, o, rec, {});
        if (s) *s = sum;
        return rec.names();
    }

    addrtest::DataDir dir;
};

using V = std::vector<std::string>;

TEST(PostcodePrefixes, SplitSortAndDropCovered) {
    struct Case {
        std::string typed;
        V want;
    } cases[] = {
        {"", {}},
        {"69 68,70", {"68", "69", "70"}},
        {"69\r\n68;70.71:72/73", {"68", "69", "70", "71", "72", "73"}},
        {"69 69", {"69"}},
        {"6 69 695", {"6"}},
        {"69 695 7", {"69", "7"}},
        {"a-10", {"A-10"}},
    };
    // The walk relies on a sorted list in which no prefix covers another. From "69 695 7", 695
    // goes because it starts with 69, leaving 69 and 7. Without that, the addresses under 695
    // would be met twice.
    for (const auto& c : cases) EXPECT_EQ(vd::sel::postcodePrefixes(c.typed), c.want) << c.typed;
}

TEST_F(SelectTest, PrefixWalkSelectsEveryMatchOnce) {
    struct Case {
        std::string prefixes;
        V want;
    } cases[] = {
        // P.O.-box-only addresses take their place by the P.O.-box postcode.
        {"69", {"Delta", "Alpha GmbH/Adler", "Alpha GmbH/Vogel", "Beta AG", "Gamma KG/Fink"}},
        {"69 69", {"Delta", "Alpha GmbH/Adler", "Alpha GmbH/Vogel", "Beta AG", "Gamma KG/Fink"}},
        {"6 69", {"Epsilon", "Delta", "Alpha GmbH/Adler", "Alpha GmbH/Vogel", "Beta AG", "Gamma KG/Fink"}},
        // Beta's P.O.-box postcode 70000 matches "70" too: still once, under its street postcode.
        {"70 69", {"Delta", "Alpha GmbH/Adler", "Alpha GmbH/Vogel", "Beta AG", "Gamma KG/Fink", "Zeta"}},
        {"691", {"Alpha GmbH/Adler", "Alpha GmbH/Vogel", "Beta AG"}},
        {"5", {}},
    };
    for (const auto& c : cases) {
        Criteria cr;
        // The results follow the postcodes, not the order typed. For "691" Alpha (69115) and Beta
        // (69120) match, while Delta's 69001 does not. For "6 69" the shorter prefix covers the
        // longer and adds Epsilon with 68159 in front.
        cr.postcodes = c.prefixes;
        EXPECT_EQ(run(cr), c.want) << c.prefixes;
    }
}

TEST_F(SelectTest, NoPrefixWalksTheWholePostcodeOrder) {
    // Delta stands before Müller's 10115 here. It has no street postcode, and a blank sorts first.
    // In the prefix walk it is placed by its P.O.-box postcode instead.
    V want = {"Delta", "Müller", "Epsilon", "Alpha GmbH/Adler", "Alpha GmbH/Vogel", "Beta AG", "Gamma KG/Fink", "Zeta"};
    vd::sel::Summary s;
    EXPECT_EQ(run(Criteria{}, Mode::Export, &s), want);
    // In export mode the count is of entries: five addresses without a contact person plus three
    // contact entries make 8, although there are only 7 addresses.
    EXPECT_EQ(s.written, 8u);
    EXPECT_EQ(s.contacts, 3u);
    EXPECT_EQ(s.recordCount, 7u);  // the deleted record at the end does not count
}

TEST_F(SelectTest, NameOrderUsesEitherPostcode) {
    Criteria c;
    c.order = Order::Name;
    // In name order the prefix only filters: Delta moves from the front to its place between Beta
    // and Gamma.
    c.postcodes = "69";
    EXPECT_EQ(run(c), (V{"Alpha GmbH/Adler", "Alpha GmbH/Vogel", "Beta AG", "Delta", "Gamma KG/Fink"}));
    c.postcodes = "70";  // Beta by its P.O.-box postcode, Zeta by its street postcode
    EXPECT_EQ(run(c), (V{"Beta AG", "Zeta"}));
}

TEST_F(SelectTest, AddressCriteria) {
    struct Case {
        const char* what;
        Criteria c;
        V want;
    };
    // Setting the name order for each case lets the expected lists stand alphabetically, whatever
    // postcodes the addresses have.
    auto with = [](auto f) {
        Criteria c;
        c.order = Order::Name;
        f(c);
        return c;
    };
    // Each letter of the categories is a choice of its own, so "BC" takes Beta with B and Delta
    // with C. Blanks after a country name are ignored, and "Alle Länder" switches the country
    // filter off.
    std::vector<Case> cases = {
        {"country", with([](Criteria& c) { c.country = "Österreich"; }), {"Zeta"}},
        {"all countries", with([](Criteria& c) { c.country = "Alle Länder"; }),
         {"Alpha GmbH/Adler", "Alpha GmbH/Vogel", "Beta AG", "Delta", "Epsilon", "Gamma KG/Fink", "Müller", "Zeta"}},
        {"country with blanks", with([](Criteria& c) { c.country = "Deutschland  "; }),
         {"Alpha GmbH/Adler", "Alpha GmbH/Vogel", "Beta AG", "Delta", "Epsilon", "Gamma KG/Fink", "Müller"}},
        {"categories", with([](Criteria& c) { c.categories = "BC"; }), {"Beta AG", "Delta"}},
        // An address without category fails as soon as a category is chosen.
        {"category A", with([](Criteria& c) { c.categories = "A"; }),
         {"Alpha GmbH/Adler", "Alpha GmbH/Vogel", "Epsilon", "Gamma KG/Fink", "Zeta"}},
        {"remark, any case", with([](Criteria& c) { c.remark = "kunde"; }), {"Alpha GmbH/Adler", "Alpha GmbH/Vogel", "Epsilon"}},
        {"remark", with([](Criteria& c) { c.remark = "seit"; }), {"Alpha GmbH/Adler", "Alpha GmbH/Vogel"}},
    };
    for (const auto& c : cases) EXPECT_EQ(run(c.c), c.want) << c.what;
}

TEST_F(SelectTest, ContactCriteriaKeepAddressOnlyRecords) {
    Criteria c;
    c.order = Order::Name;
    // Empty slots do not count as criteria, and case is ignored: "vertrieb" finds "Vertrieb". Were
    // an empty slot to match, Adler and Fink would come through as well.
    c.functions = {"", "vertrieb", ""};
    vd::sel::Summary s;
    // The sales contact only; addresses without a matching contact are written once.
    EXPECT_EQ(run(c, Mode::Export, &s),
              (V{"Alpha GmbH/Vogel", "Beta AG", "Delta", "Epsilon", "Gamma KG", "Müller", "Zeta"}));
    // One contact entry and six addresses on their own. Gamma is among the six because its only
    // contact, Fink, works in Einkauf and drops out.
    EXPECT_EQ(s.written, 7u);
    EXPECT_EQ(s.contacts, 1u);

    Criteria a;
    a.order = Order::Name;
    // One matching slot is enough: "xyz" finds nothing, but "NORD" finds Fink's area "Nord".
    a.areas = {"xyz", "", "NORD"};
    a.postcodes = "692";
    EXPECT_EQ(run(a), (V{"Gamma KG/Fink"}));
    Criteria r;
    // The text stands in Fink's second remark field, so that field is searched too. Neither of
    // Alpha's two contacts has it, and Alpha is written once without a contact, not twice.
    r.contactRemark = "messe";
    r.postcodes = "69";
    EXPECT_EQ(run(r), (V{"Delta", "Alpha GmbH", "Beta AG", "Gamma KG/Fink"}));
}

TEST_F(SelectTest, ListModeEmitsAddressThenContactsWithinInitials) {
    Criteria c;
    // The initials are given in small letters and still match the capital ones of the names. Both
    // ends belong to the range, so Beta and Gamma are in, while Alpha, Müller and Zeta are out.
    c.firstInitial = "b";
    c.lastInitial = "g";
    vd::sel::Summary s;
    // No order is set, yet the list runs by name and not by postcode. Gamma gives two entries, the
    // address itself and then Fink, where export mode gives just the contact entry.
    EXPECT_EQ(run(c, Mode::List, &s), (V{"Beta AG", "Delta", "Epsilon", "Gamma KG", "Gamma KG/Fink"}));
    // List mode counts addresses here: five entries were handed out, but the address and contact
    // of Gamma count as one written and one contact.
    EXPECT_EQ(s.written, 4u);
    EXPECT_EQ(s.contacts, 1u);
    c.firstInitial = "M";
    c.lastInitial = "M";
    EXPECT_EQ(run(c, Mode::List), (V{"Müller"}));
}

TEST_F(SelectTest, SingleModeIgnoresFilters) {
    Criteria c;
    c.number = 691150;
    // In an export this criterion would leave no contact person at all. The single run must still
    // return both.
    c.functions = {"nobody", "", ""};
    EXPECT_EQ(run(c, Mode::Single), (V{"Alpha GmbH", "Alpha GmbH/Adler", "Alpha GmbH/Vogel"}));
    // A number that does not exist gives an empty result, not the nearest address.
    c.number = 123456;
    EXPECT_EQ(run(c, Mode::Single), V{});
}

TEST_F(SelectTest, EntryValues) {
    Criteria c;
    // 69001 is the only postcode that starts with 690, so exactly one entry, Delta, is expected.
    c.postcodes = "690";
    Recorder rec;
    vd::sel::NBR_SELECT(c, {}, rec, {});
    ASSERT_EQ(rec.entries.size(), 1u);
    const auto& e = rec.entries[0];
    EXPECT_EQ(e.numberText, "690010");
    // The box number is grouped in pairs from its digits: "1234" becomes "12 34".
    EXPECT_EQ(e.postfachText, "Postfach 12 34");
    EXPECT_EQ(e.sex, "");
    EXPECT_TRUE(e.countryFound);
    EXPECT_EQ(e.landkz2, "D");

    // Müller has no contact person, so the M below can come only from the salutation "Herr". Delta
    // has neither and stays empty.
    c.postcodes = "101";
    Recorder m;
    vd::sel::NBR_SELECT(c, {}, m, {});
    ASSERT_EQ(m.entries.size(), 1u);
    EXPECT_EQ(m.entries[0].sex, "M");
}

TEST_F(SelectTest, EachEntryIsWhatItsAddressAloneGivesWhateverCameBefore) {
    // First in every order, with every field an entry has; then addresses with little.
    putAddress(100001, {{"FIRMA", "Aaa Voll"}, {"SP2", "Zusatz"}, {"PLZ", "01000"}, {"PLZ2", "01099"},
                        {"ORT", "Dresden"}, {"STRASSE", "Weg 1"}, {"POSTFACH", "12"}, {"TELEFON", "0351 1"},
                        {"TELEFAX", "0351 2"}, {"TELEX", "123"}, {"BTX", "456"}, {"BEMERKUNG", "Kunde"},
                        {"BRANCHE", "A"}, {"ANREDE", "Herr"}, {"LAND", "Österreich"}, {"NOTIZ", "Notiz"}});
    putContact(100001, {{"NAME1", "Voll"}, {"VORNAME1", "Vera"}, {"ABTEILUNG1", "Einkauf"}, {"FUNKTION1", "Leitung"},
                        {"BEREICH1", "Nord"}, {"TELEFON1", "1"}, {"TELEFAX1", "2"}, {"EMAIL", "v@example.de"},
                        {"TELGESCH", "3"}, {"HANDY", "4"}, {"BEMERK11", "a"}, {"BEMERK12", "b"}, {"SEX", "W"},
                        {"INFOKZ1", "E"}, {"GEBTAG", "19700101"}});
    // Atlantis is no known country and there is no contact person. Anything left from the full
    // address before it, such as its country data or Vera Voll, would show in this entry.
    putAddress(100002, {{"FIRMA", "Bbb Leer"}, {"PLZ", "01001"}, {"LAND", "Atlantis"}});
    putAddress(100003, {{"FIRMA", "Ccc Wenig"}, {"PLZ", "01002"}});
    putContact(100003, {{"NAME1", "Kurz"}});

    // Each call uses a new recorder, so only state kept inside the selection itself could pass
    // from one address to the next.
    auto entries = [](Criteria c, Mode m, bool withNote) {
        Recorder rec;
        vd::sel::Options o;
        o.mode = m;
        o.withNote = withNote;
        vd::sel::NBR_SELECT(c, o, rec, {});
        return rec.entries;
    };
    const struct {
        Mode mode;
        Order order;
    } runs[] = {{Mode::Export, Order::Postcode}, {Mode::Export, Order::Name}, {Mode::List, Order::Name}};
    for (bool withNote : {false, true})
        for (const auto& r : runs) {
            Criteria all;
            all.order = r.order;
            // List mode selects by initials, so the range is opened from A to Z to let the two
            // test addresses through.
            all.firstInitial = "A";
            all.lastInitial = "Z";
            const auto got = entries(all, r.mode, withNote);
            for (int number : {100002, 100003}) {
                Criteria one;
                one.number = number;
                // The single address run starts with nothing before it: address entry, then persons.
                auto want = entries(one, Mode::Single, withNote);
                ASSERT_FALSE(want.empty());
                // An export replaces the address entry by its contacts if there are any. For
                // 100003 the single run gives the address and Kurz, and the first is dropped;
                // 100002 has just one entry and keeps it.
                if (r.mode == Mode::Export && want.size() > 1) want.erase(want.begin());
                std::vector<vd::sel::Entry> mine;
                for (const auto& e : got)
                    if (e.number == number) mine.push_back(e);
                // Whole entries are compared, so a single field left over from an earlier address
                // makes this fail.
                EXPECT_TRUE(mine == want) << number << " mode " << int(r.mode) << " order " << int(r.order)
                                          << " note " << withNote;
            }
        }
}

TEST_F(SelectTest, CancelStopsAfterTheCurrentAddress) {
    Criteria c;
    int selected = 0;
    Recorder rec;
    // The callback is given the name of the address at hand, and returning false stops the run.
    // Once Epsilon has been seen the counter stays above 0, so a further call would also answer
    // stop.
    auto s = vd::sel::NBR_SELECT(c, {}, rec, [&](const std::string& t) {
        if (t == "Epsilon") ++selected;
        return selected == 0;
    });
    EXPECT_TRUE(s.cancelled);
    // Epsilon is missing although the callback saw it: the stop takes effect before its entry is
    // handed out. The two addresses before it in the walk are kept.
    EXPECT_EQ(rec.names(), (V{"Delta", "Müller"}));
    // A later run is not affected.
    Recorder again;
    // The cancelled state belongs to one run. The same criteria now give all 8 entries.
    EXPECT_FALSE(vd::sel::NBR_SELECT(c, {}, again, {}).cancelled);
    EXPECT_EQ(again.entries.size(), 8u);
}

TEST(SelectCounts, SummaryShowsLargeCountsWhole) {
    vd::sel::Summary s;
    s.recordCount = 123456;
    s.written = 42;
    s.contacts = 100000;
    // Small counts are filled with blanks on the left, as 42 is here. Counts of six digits are
    // wider than that space and must push the text along instead of being cut.
    EXPECT_EQ(vd::sel::summaryText(s, " /    "),
              "Datensätze: 123456 /    Adressen:    42 /    Mit Ansprechpartner: 100000");
}

}  // namespace
