// The label list: storing copies of one address (append and new list), emptying, counting,
// fields wide enough for what they receive, and the block of a label with and without its
// contact person.
#include <gtest/gtest.h>

#include "address/addr_test_fixture.h"
#include "data/catalog.h"
#include "data/table.h"
#include "print/labellist.h"
#include "search/select_fixture.h"
#include "util/strutil.h"
#include "util/codepage.h"

namespace {

using namespace vd::lbl;

// The position gives each value its meaning: 0 number, 1 FIRMA, 2 SP2, 5 town, 6 street, 8
// country, 9 contact name, 10 department, 11 sex, 12 salutation and 13 language. The street of 35
// characters and the country of 20 are there to show up any cutting.
SingleAddress sample(const std::string& number, const std::string& contact) {
    return {number, "Prager Glas s.r.o.", "Vertrieb", "11000", "", "Praha", std::string(35, 'S'), "",
            "Vereinigte Arab. Em.", contact, "Einkauf", "W", "Firma", "D"};
}

// Members are built in the order they are declared. The directory must stay above the path,
// because the path is made from it.
class LabelList : public ::testing::Test {
protected:
    addrtest::DataDir dir;
    std::string path = labelListPath(dir.dir(), "ADR");
};

TEST_F(LabelList, FillAppendNewListAndDelete) {
    // No list yet is a different answer from an empty one: here the count has no value, while
    // after clearing it is 0.
    EXPECT_FALSE(labelListCount(path).has_value());
    struct Step {
        int copies;
        bool newList;
        uint32_t count;
    };
    // A first store creates the list; appending adds; a new list starts again.
    const std::vector<Step> steps = {{3, false, 3}, {2, false, 5}, {4, true, 4}, {1, false, 5}};
    // The steps share one file, so each builds on the last: 3, then 3 + 2 = 5, then a new list of
    // 4 that drops those 5, then 4 + 1 = 5. Reordering them changes the expected counts.
    for (const auto& s : steps) {
        const ListResult r = EDSPEICH(sample("   101", "Novak"), s.copies, s.newList, path);
        ASSERT_TRUE(r.ok) << r.message;
        EXPECT_EQ(r.count, s.count);
        EXPECT_EQ(r.message, "Adressen wurden für Druck vorbereitet.\nAnzahl Etiketten in der Liste: " +
                                 std::to_string(s.count));
        EXPECT_EQ(labelListCount(path), s.count);
    }
    // Clearing keeps the list and removes its labels, so the count below is 0 and not missing.
    ASSERT_TRUE(clearLabelList(path).ok);
    EXPECT_EQ(labelListCount(path), 0u);
    EXPECT_EQ(labelListText(0), "Es sind keine Adressen für\nEtikettendruck vorbereitet.");
    EXPECT_EQ(labelListText(5, "\r"), "Es sind 5 Adressen für\rEtikettendruck vorbereitet.");
}

TEST_F(LabelList, ValuesComeBackWholeAndInTheirFields) {
    const SingleAddress a = sample("   101", "Novak");
    ASSERT_TRUE(EDSPEICH(a, 1, true, path).ok);
    auto t = vd::db::Table::open(path, vd::db::OpenOptions(true, true));
    t->goTop();
    // A country name of the whole 20 characters of LAND and a street of 35 arrive whole.
    EXPECT_EQ(vd::oemToUtf8(t->getString("L7")), "Vereinigte Arab. Em.");
    EXPECT_EQ(t->getString("L5"), std::string(35, 'S'));
    std::string number;
    // With false the contact person is part of the block. The address number is not in the block
    // input and comes back through the pointer.
    const vd::BlockInput in = blockInput(*t, false, &number);
    EXPECT_EQ(number, "   101");
    EXPECT_EQ(in.firma, a[1]);
    EXPECT_EQ(in.sp2, a[2]);
    EXPECT_EQ(in.land, a[8]);
    EXPECT_EQ(in.contactName, "Novak");
    EXPECT_EQ(in.department, "Einkauf");
    EXPECT_EQ(in.sex, "W");
    EXPECT_EQ(in.language, "D");
    // With true the same record gives the block without its contact person: name, department and
    // sex are empty, while the company stays. The stored label itself still holds them.
    const vd::BlockInput main = blockInput(*t, true);
    EXPECT_EQ(main.contactName, "");
    EXPECT_EQ(main.department, "");
    EXPECT_EQ(main.sex, "");
    EXPECT_EQ(main.firma, a[1]);
    t->close();
}

TEST(LabelListFields, EachFieldHoldsTheWholeAddressField) {
    struct Case {
        const char* label;
        std::vector<vd::db::FieldDef> source;
        const char* field;
    };
    const std::vector<Case> cases = {
        {"L2", vd::db::kundenstFields(), "FIRMA"}, {"L14", vd::db::kundenstFields(), "SP2"},
        {"L3", vd::db::kundenstFields(), "PLZ"},   {"L13", vd::db::kundenstFields(), "PLZ2"},
        {"L4", vd::db::kundenstFields(), "ORT"},   {"L5", vd::db::kundenstFields(), "STRASSE"},
        {"L6", vd::db::kundenstFields(), "POSTFACH"}, {"L7", vd::db::kundenstFields(), "LAND"},
        {"L12", vd::db::kundenstFields(), "ANREDE"},  {"L8", vd::db::kontaktFields(), "NAME1"},
        {"L9", vd::db::kontaktFields(), "ABTEILUNG1"},
    };
    // A field name that is not found gives -1 instead of a width, so a misspelt name cannot pass
    // as a narrow field.
    auto width = [](const std::vector<vd::db::FieldDef>& fs, const std::string& name) {
        for (const auto& f : fs)
            if (f.name == name) return static_cast<int>(f.len);
        return -1;
    };
    for (const auto& c : cases) {
        const int source = width(c.source, c.field);
        // This has to come before the comparison. If both names were missing, -1 >= -1 would hold
        // and the case would pass without checking anything.
        ASSERT_GT(source, 0) << c.field;
        EXPECT_GE(width(vd::db::labelFields(), c.label), source) << c.label << " <- " << c.field;
    }
}

TEST_F(LabelList, ABusyListIsRefusedWithAMessage) {
    ASSERT_TRUE(EDSPEICH(sample("   101", ""), 2, true, path).ok);
    // Holding the table open plays the part of another workstation. While it is open, neither
    // storing nor clearing can get at the list.
    auto held = vd::db::Table::open(path, vd::db::OpenOptions(true, true));
    // Both calls run while the list of results is being built, before the first check and well
    // before the table is closed.
    for (const ListResult& r : {EDSPEICH(sample("   102", ""), 1, false, path), clearLabelList(path)}) {
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.message.find("wird gerade an einem anderen Arbeitsplatz benutzt"), std::string::npos) << r.message;
    }
    // The table must be released first, since counting has to open the same file.
    held->close();
    // Still the 2 copies from the start: the refused append would have made 3 and the refused
    // clearing 0.
    EXPECT_EQ(labelListCount(path), 2u);
}

TEST_F(LabelList, TheCurrentAddressWithItsContactIsHandedToThePrint) {
    seltest::putAddress(4711, {{"FIRMA", "Prager Glas"}, {"SP2", "Vertrieb"}, {"PLZ", "11000"}, {"ORT", "Praha"},
                               {"STRASSE", "Národní 1"}, {"LAND", "Tschechien"}, {"ANREDE", "Firma"}});
    seltest::putAddress(4712, {{"FIRMA", "Andere"}});
    // The record number is kept because PART2 names a contact by record, not by name. INFOKZ1 is
    // set so that the language at position 13 can be followed.
    const uint32_t own = seltest::putContact(4711, {{"NAME1", "Novak"}, {"SEX", "W"}, {"ABTEILUNG1", "Einkauf"}, {"INFOKZ1", "E"}});
    const uint32_t other = seltest::putContact(4712, {{"NAME1", "Fremd"}});
    struct Case {
        int number;
        uint32_t contact;
        bool found;
        std::string name;
    };
    const std::vector<Case> cases = {
        {4711, own, true, "Novak"},
        {4711, other, true, ""},  // a contact of another address is not taken
        {4711, 0, true, ""},
        {4713, 0, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        vd::G().KUN2 = vd::STR(c.number, 6);
        vd::G().PART2 = c.contact;
        const auto a = currentPrintAddress();
        ASSERT_EQ(a.has_value(), c.found);
        // 4713 was never written, so there is no address to look into and the checks below would
        // read an empty optional.
        if (!a) continue;
        // The number keeps its six-character form: 4711 arrives with two leading blanks.
        EXPECT_EQ((*a)[0], "  4711");
        EXPECT_EQ((*a)[1], "Prager Glas");
        EXPECT_EQ((*a)[6], "Národní 1");
        EXPECT_EQ((*a)[8], "Tschechien");
        EXPECT_EQ((*a)[9], c.name);
        // The language belongs to the contact person. Without one, or with one of another address,
        // position 13 is empty just like the name.
        EXPECT_EQ((*a)[13], c.name.empty() ? "" : "E");
    }
}

}  // namespace
