// Damage under an ordered walk: a key that no longer matches its record (changed in the table
// alone, to either side), a table cut short, field widths that do not add up. Every case ends
// in a corruption error naming the file (and the order), never in a loop or a short result.
#include <gtest/gtest.h>

#include "data/dberror.h"
#include "data/table.h"
#include "data/table_testutil.h"

using namespace vd::db;
using vdtest::TableDir;

namespace {

constexpr int kRows = 40;

std::string nameOf(int i) {
    char b[16];
    std::snprintf(b, sizeof b, "M%03d", i);
    return b;
}

// KUNDEN with the order NAME; record i holds "M<i>" (so record order = key order).
std::string makeTable(const TableDir& dir, Driver d) {
    std::string p = dir.file("KUNDEN.DBF");
    Table::create(p, {{"NAME", 'C', 10, 0}, {"ORT", 'C', 10, 0}}, d);
    auto t = Table::open(p, {false, false, d});
    for (int i = 1; i <= kRows; ++i) {
        t->appendBlank();
        t->putString("NAME", nameOf(i));
        t->putString("ORT", "X");
    }
    t->createOrder("NAME", "NAME");
    t->close();
    return p;
}

// Changes the NAME of record r in the table file only (its index entry stays).
void changeInFileOnly(const std::string& dbf, uint32_t r, const std::string& name) {
    std::string d = vdtest::readAll(dbf);
    uint32_t hdr = uint8_t(d[8]) | uint32_t(uint8_t(d[9])) << 8;
    uint32_t len = uint8_t(d[10]) | uint32_t(uint8_t(d[11])) << 8;
    std::string v = name;
    v.resize(10, ' ');
    vdtest::patch(dbf, hdr + (r - 1) * len + 1, v);
}

struct WalkResult {
    int rows = 0;
    bool corrupt = false;
    std::string file, what;
};

WalkResult walk(Table& t, bool forward) {
    WalkResult r;
    try {
        if (forward) {
            for (t.goTop(); !t.eof() && r.rows < 10 * kRows; t.skip()) ++r.rows;
        } else {
            for (t.goBottom(); !t.bof() && !t.eof() && r.rows < 10 * kRows; t.skip(-1)) ++r.rows;
        }
    } catch (const DbError& e) {
        r.corrupt = e.code() == DbErrc::Corrupt;
        r.file = e.file();
        r.what = e.what();
    }
    return r;
}

struct StaleCase {
    const char* name;
    Driver driver;
    bool shared;
    const char* newKey;  // "A..." jumps back, "Z..." jumps forward
};

class StaleKey : public ::testing::TestWithParam<StaleCase> {};

TEST_P(StaleKey, WalkEndsInCorruptionErrorNamingIndexAndTag) {
    const StaleCase& c = GetParam();
    TableDir dir;
    std::string p = makeTable(dir, c.driver);
    changeInFileOnly(p, 10, c.newKey);
    auto t = Table::open(p, {c.shared, true, c.driver});
    if (c.driver == Driver::NTX) t->openIndex(dir.file("NAME.NTX"));
    ASSERT_TRUE(t->setOrder("NAME"));
    for (bool forward : {true, false}) {
        WalkResult r = walk(*t, forward);
        EXPECT_TRUE(r.corrupt) << c.name << (forward ? " forward" : " backward") << ": " << r.rows << " rows";
        EXPECT_LT(r.rows, kRows);
        EXPECT_EQ(r.file, c.driver == Driver::CDX ? dir.file("KUNDEN.CDX")
                                                  : dir.file("NAME.NTX"));
        EXPECT_NE(r.what.find("NAME"), std::string::npos) << r.what;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, StaleKey,
                         ::testing::Values(StaleCase{"CdxBack", Driver::CDX, false, "A"},
                                           StaleCase{"CdxForward", Driver::CDX, false, "ZZZ"},
                                           StaleCase{"CdxSharedBack", Driver::CDX, true, "A"},
                                           StaleCase{"CdxSharedForward", Driver::CDX, true, "ZZZ"},
                                           StaleCase{"NtxBack", Driver::NTX, false, "A"},
                                           StaleCase{"NtxSharedForward", Driver::NTX, true, "ZZZ"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WalkDamage, OwnKeyChangeMovesTheRecordAndTheWalkGoesOnFromThere) {
    TableDir dir;
    std::string p = makeTable(dir, Driver::CDX);
    auto t = Table::open(p, {true, false, Driver::CDX});
    ASSERT_TRUE(t->setOrder("NAME"));
    t->goTop();
    ASSERT_TRUE(t->lockRecord());
    t->putString("NAME", "M0205");  // between M020 and M021
    t->unlockRecord();
    t->skip();
    EXPECT_EQ(t->getString("NAME"), nameOf(21) + std::string(6, ' '));
    int rest = 0;
    for (; !t->eof(); t->skip()) ++rest;
    EXPECT_EQ(rest, kRows - 20);
}

TEST(WalkDamage, TruncatedTableIsReportedInSharedAndExclusiveOpens) {
    TableDir dir;
    std::string p = makeTable(dir, Driver::CDX);
    std::string d = vdtest::readAll(p);
    vdtest::writeAll(p, d.substr(0, d.size() - 3 * 21 - 1));  // three records and the end mark gone
    for (bool shared : {true, false}) {
        try {
            Table::open(p, {shared, true, Driver::CDX});
            ADD_FAILURE() << "open " << (shared ? "shared" : "exclusive") << " accepted a cut table";
        } catch (const DbError& e) {
            EXPECT_EQ(e.code(), DbErrc::Corrupt);
            EXPECT_EQ(e.file(), p);
        }
    }
}

}  // namespace
