// Table slots: lowest free slot, alias lookup, selection, the fatal record's view and the
// saved position around code that moves the current table.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "data/table.h"
#include "data/workarea.h"

namespace vd::db {
namespace {

// Runs the slot tests on real tables in a temporary directory. WorkAreas::instance() is shared by
// the whole process, so the slots are emptied and slot 1 is selected both before and after a test.
// Without that, an expectation such as lowestFree() == 1 would depend on which test ran before.
class WorkAreaTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "vdworkarea-XXXXXX").string();
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        // mkdtemp replaces the X characters in place, so it needs a writable, null-terminated
        // buffer and not the string's constant data.
        ASSERT_NE(::mkdtemp(buf.data()), nullptr);
        dir = buf.data();
        WorkAreas::instance().closeAll();
        WorkAreas::instance().select(1);
    }
    void TearDown() override {
        // The tables are closed before their directory is removed.
        WorkAreas::instance().closeAll();
        WorkAreas::instance().select(1);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    // A table of n records NAME = "N<n>", with a descending tag.
    std::unique_ptr<Table> table(const std::string& name, int n) {
        std::string p = dir + "/" + name;
        // An existing file is reopened as it stands, and n is then ignored. Tests that need a
        // certain record count must use a new name.
        if (!std::filesystem::exists(p)) {
            Table::create(p, {{"NAME", 'C', 10, 0}}, Driver::CDX);
            OpenOptions o;
            o.shared = false;
            auto t = Table::open(p, o);
            for (int i = 1; i <= n; ++i) {
                t->appendBlank();
                t->putString("NAME", "N" + std::to_string(i));
            }
            // The keys are character strings: with ten records N10 sorts between N1 and N2, so the
            // descending order runs N9 ... N2, N10, N1.
            EXPECT_TRUE(t->createOrder("NAMEX", "NAME", {}, false, true));
            t->close();
        }
        return Table::open(p);
    }
    std::string dir;
};

TEST_F(WorkAreaTest, SlotsAliasesAndSelection) {
    WorkAreas& w = WorkAreas::instance();
    EXPECT_EQ(w.lowestFree(), 1);
    w.select(0);  // not a slot: the current one stays
    EXPECT_EQ(w.current(), 1);
    EXPECT_EQ(w.use(table("A.DBF", 3), "KUNDEN"), 1);
    w.select(w.lowestFree());
    EXPECT_EQ(w.use(table("B.DBF", 3), "KONTAKT"), 2);
    w.select(5);
    EXPECT_EQ(w.use(table("C.DBF", 3), "LAND"), 5);
    // Slots 1, 2 and 5 are taken, so the gap at 3 is the lowest free one.
    EXPECT_EQ(w.lowestFree(), 3);

    // Aliases are found in either case. A failed lookup gives 0, which is not a slot number.
    EXPECT_EQ(w.find("kontakt"), 2);
    EXPECT_EQ(w.find("NIX"), 0);
    EXPECT_TRUE(w.selectAlias("Kunden"));
    EXPECT_EQ(w.current(), 1);
    EXPECT_FALSE(w.selectAlias("NIX"));
    EXPECT_EQ(w.current(), 1);
    EXPECT_EQ(w.alias(5), "LAND");
    EXPECT_EQ(w.openSlots(), (std::vector<int>{1, 2, 5}));

    w.close(2);
    EXPECT_EQ(w.find("KONTAKT"), 0);
    EXPECT_EQ(w.lowestFree(), 2);

    // Using the current slot again closes what it held.
    w.select(5);
    EXPECT_EQ(w.use(table("D.DBF", 1), "ORTE"), 5);
    EXPECT_EQ(w.find("LAND"), 0);
    EXPECT_EQ(w.currentTable()->recCount(), 1u);
}

TEST_F(WorkAreaTest, IsDbfInUse) {
    WorkAreas& w = WorkAreas::instance();
    w.select(3);
    w.use(table("A.DBF", 1), "A");
    // Slot 3 is the only one in use. 1 is a free slot, and 0, -3 and 601 must give a plain false
    // as well.
    const std::pair<int, bool> cases[] = {{3, true}, {1, false}, {0, false}, {-3, false}, {601, false}};
    for (auto [slot, inUse] : cases) EXPECT_EQ(ISDBFINUSE(slot), inUse) << slot;
}

TEST_F(WorkAreaTest, DescribeListsEveryOpenSlot) {
    WorkAreas& w = WorkAreas::instance();
    w.select(1);
    w.use(table("A.DBF", 5), "KUNDEN");
    ASSERT_TRUE(w.currentTable()->setOrder("NAMEX"));
    w.currentTable()->goTo(4);
    w.select(2);
    w.use(table("B.DBF", 2), "KONTAKT");
    w.currentTable()->goTo(2);

    auto d = w.describe();
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].slot, 1);
    EXPECT_EQ(d[0].alias, "KUNDEN");
    EXPECT_EQ(d[0].recno, 4);
    EXPECT_EQ(d[0].orderNo, 1);
    EXPECT_EQ(d[0].orderName, "NAMEX");
    EXPECT_EQ(d[0].key, "NAME");
    EXPECT_EQ(d[1].alias, "KONTAKT");
    EXPECT_EQ(d[1].recno, 2);
    EXPECT_EQ(d[1].orderNo, 0);
    EXPECT_EQ(d[1].orderName, "");
}

TEST_F(WorkAreaTest, AreaStateRestoresSlotRecordAndOrder) {
    WorkAreas& w = WorkAreas::instance();
    w.select(1);
    w.use(table("A.DBF", 10), "A");
    // This raw pointer stays usable only while slot 1 holds the table.
    Table* a = w.currentTable();
    ASSERT_TRUE(a->setOrder("NAMEX"));
    a->goTo(6);
    w.select(2);
    w.use(table("B.DBF", 3), "B");
    w.select(1);
    {
        // The object saves slot, record and order when it is created and puts them back when the
        // block ends. It needs a name: a temporary would restore at once, before the table is
        // moved.
        AreaState keep;
        a->setOrder(0);
        // Without an order the bottom is record 10, so record, order and slot all differ from the
        // saved state when the block ends.
        a->goBottom();
        w.select(2);
        w.currentTable()->goTo(3);
    }
    EXPECT_EQ(w.current(), 1);
    EXPECT_EQ(a->recno(), 6u);
    EXPECT_EQ(a->orderName(), "NAMEX");
    a->skip(1);  // in the restored (descending) order N6 is followed by N5
    EXPECT_EQ(a->recno(), 5u);

    // At end of file it returns there.
    a->goBottom();
    a->skip(1);
    ASSERT_TRUE(a->eof());
    {
        AreaState keep;
        a->goTop();
    }
    EXPECT_TRUE(a->eof());

    // The table closed meanwhile: only the slot is restored.
    {
        AreaState keep;
        // From here on the pointer a must not be used, since its table is closed. The restore at
        // the end of the block has to cope with that too.
        w.close(1);
        w.select(2);
    }
    EXPECT_EQ(w.current(), 1);
    EXPECT_FALSE(ISDBFINUSE(1));
}

}  // namespace
}  // namespace vd::db
