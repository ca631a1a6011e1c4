// A walk through an order on a shared table while another handle changes that order: every
// step must follow the index as it is now, not as it was when the walk began.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/table.h"
#include "data/table_testutil.h"

using namespace vd::db;
using vdtest::TableDir;

namespace {

class SharedWalk : public ::testing::TestWithParam<Driver> {
protected:
    std::unique_ptr<Table> openShared() {
        auto t = Table::open(dir_.file("ADR.DBF"), {true, false, GetParam()});
        if (GetParam() == Driver::NTX) t->openIndex(dir_.file("NAMEX.NTX"));
        EXPECT_TRUE(t->setOrder("NAMEX"));
        return t;
    }

    void SetUp() override {
        Table::create(dir_.file("ADR.DBF"), {{"NAME", 'C', 10, 0}}, GetParam());
        auto t = Table::open(dir_.file("ADR.DBF"), {false, false, GetParam()});
        for (const char* n : {"A1", "A3", "A5", "A7", "A9"}) {
            t->appendBlank();
            t->putString("NAME", n);
        }
        ASSERT_TRUE(t->createOrder("NAMEX", "UPPER(NAME)"));
        t->close();
    }

    static std::string name(Table& t) {
        std::string s = t.getString("NAME");
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }

    static void change(Table& t, uint32_t recno, const char* to) {
        t.goTo(recno);
        ASSERT_TRUE(t.lockRecord());
        t.putString("NAME", to);
        t.commit();
        t.unlockRecord();
    }

    TableDir dir_;
};

}  // namespace

TEST_P(SharedWalk, NextStepSeesEntriesAnotherHandleAddedMovedOrRemoved) {
    auto reader = openShared();
    auto writer = openShared();
    reader->goTop();
    reader->skip();
    ASSERT_EQ(name(*reader), "A3");

    // A new record right behind the reader, one that moves to the end, one that goes.
    writer->appendBlank();
    writer->putString("NAME", "A4");
    writer->commit();
    writer->unlockAll();
    change(*writer, 4, "Z7");
    change(*writer, 3, "A0");

    std::vector<std::string> rest;
    for (reader->skip(); !reader->eof(); reader->skip()) rest.push_back(name(*reader));
    EXPECT_EQ(rest, (std::vector<std::string>{"A4", "A9", "Z7"}));

    // Backwards from the end meets them in reverse.
    std::vector<std::string> back;
    for (reader->goBottom(); !reader->bof(); reader->skip(-1)) back.push_back(name(*reader));
    EXPECT_EQ(back, (std::vector<std::string>{"Z7", "A9", "A4", "A3", "A1", "A0"}));
}

TEST_P(SharedWalk, RecordChangedUnderTheReaderIsLeftAtItsNewPlace) {
    auto reader = openShared();
    auto writer = openShared();
    reader->goTop();
    reader->skip();
    ASSERT_EQ(reader->recno(), 2u);  // A3
    change(*writer, 2, "B0");
    // The reader still holds the record as it read it: the step goes on from "A3".
    reader->skip();
    EXPECT_EQ(name(*reader), "A5");
    reader->skip(3);
    EXPECT_EQ(name(*reader), "B0");
}

INSTANTIATE_TEST_SUITE_P(Drivers, SharedWalk, ::testing::Values(Driver::CDX, Driver::NTX),
                         [](const auto& i) { return std::string(i.param == Driver::CDX ? "CDX" : "NTX"); });
