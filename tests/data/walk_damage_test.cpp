// Damage under an ordered walk: a key that no longer matches its record (changed in the table
// alone, to either side), a table cut short, field widths that do not add up. Every case ends
// in a corruption error naming the file (and the order), never in a loop or a short result.
#include <gtest/gtest.h>

#include <functional>

#include "data/cdx.h"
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

// ---- A walk through a whole order counts its entries ----------------------------------------

constexpr int kMany = 400;  // NAME then spans several leaves

std::string makeWide(const TableDir& dir) {
    std::string p = dir.file("KUNDEN.DBF");
    Table::create(p, {{"NAME", 'C', 10, 0}, {"ORT", 'C', 10, 0}}, Driver::CDX);
    auto t = Table::open(p, {false, false, Driver::CDX});
    for (int i = 1; i <= kMany; ++i) {
        t->appendBlank();
        t->putString("NAME", nameOf(i));
        t->putString("ORT", i % 2 ? "X" : "Y");
    }
    t->createOrder("NAME", "NAME");
    t->createOrder("ORTU", "ORT", "", true);           // unique: two keys for 400 records
    t->createOrder("ORTX", "NAME", "ORT = 'X'");        // FOR: half of them
    t->close();
    return p;
}

uint32_t rd16(const std::string& d, size_t o) { return uint8_t(d[o]) | uint32_t(uint8_t(d[o + 1])) << 8; }
uint32_t rd32(const std::string& d, size_t o) { return rd16(d, o) | rd16(d, o + 2) << 16; }

// The leaves of a tag, from its root down the leftmost path and along the right pointers.
std::vector<uint32_t> leavesOf(const std::string& cdx, const std::string& tag) {
    uint32_t root = 0, keyLen = 0;
    {
        auto f = CdxFile::open(cdx, true);
        CdxTag* t = f->cdxTag(tag);
        root = t->rootPage();
        keyLen = uint32_t(t->info().keyLen);
    }
    const std::string d = vdtest::readAll(cdx);
    uint32_t p = root;
    while (!(rd16(d, p) & 2)) {
        const size_t child = p + 12 + keyLen + 4;
        p = uint32_t(uint8_t(d[child])) << 24 | uint32_t(uint8_t(d[child + 1])) << 16 |
            uint32_t(uint8_t(d[child + 2])) << 8 | uint8_t(d[child + 3]);
    }
    std::vector<uint32_t> out;
    for (; p != 0xFFFFFFFFu && out.size() < 1000; p = rd32(d, p + 8)) out.push_back(p);
    return out;
}

struct LostKeys {
    const char* name;
    bool shared;
    bool middleLeaf;
    int keysLeft;
};

class WalkCount : public ::testing::TestWithParam<LostKeys> {};

TEST_P(WalkCount, ALeafThatLostKeysIsDamageNotAShorterWalk) {
    const LostKeys& c = GetParam();
    TableDir dir;
    const std::string p = makeWide(dir);
    const std::string cdx = dir.file("KUNDEN.CDX");
    const auto leaves = leavesOf(cdx, "NAME");
    ASSERT_GE(leaves.size(), 3u);
    const uint32_t leaf = c.middleLeaf ? leaves[leaves.size() / 2] : leaves.front();
    std::string two(2, '\0');
    two[0] = char(c.keysLeft);
    vdtest::patch(cdx, leaf + 2, two);

    auto t = Table::open(p, {c.shared, true, Driver::CDX});
    ASSERT_TRUE(t->setOrder("NAME"));
    const auto expectDamage = [&](const char* how, const std::function<void()>& walk) {
        try {
            walk();
            ADD_FAILURE() << how << ": the walk ended without an error";
        } catch (const DbError& e) {
            EXPECT_EQ(e.code(), DbErrc::Corrupt) << how;
            EXPECT_EQ(e.file(), cdx) << how;
            EXPECT_NE(e.reason().find("Index NAME: "), std::string::npos) << how << ": " << e.reason();
            EXPECT_NE(e.reason().find(" Schlüssel für 400 Datensätze"), std::string::npos) << how << ": " << e.reason();
        }
    };
    expectDamage("from the top", [&] {
        for (t->goTop(); !t->eof(); t->skip()) {
        }
    });
    expectDamage("from a seek", [&] {
        t->seek(Value::str("M1"), true);
        for (; !t->eof(); t->skip()) {
        }
    });
    // A caller that looks elsewhere between its steps and comes back (the selection does
    // this for every address) still walks the whole order.
    expectDamage("with looks elsewhere", [&] {
        for (t->goTop(); !t->eof();) {
            const uint32_t r = t->recno();
            t->setOrder(0);
            t->goTo(1);
            t->setOrder("NAME");
            t->goTo(r);
            t->skip();
        }
    });
    // A walk that stops early on purpose counts the rest of the order at its end.
    expectDamage("ended early", [&] {
        t->goTop();
        t->skip(3);
        t->endWalk();
    });
}

INSTANTIATE_TEST_SUITE_P(Cases, WalkCount,
                         ::testing::Values(LostKeys{"FirstLeafEmpty", false, false, 0},
                                           LostKeys{"FirstLeafOneKey", false, false, 1},
                                           LostKeys{"MiddleLeafEmptyShared", true, true, 0},
                                           LostKeys{"MiddleLeafOneKeyShared", true, true, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WalkCountSound, OrdersWithFewerKeysByDesignAndOtherWritersAreNoDamage) {
    TableDir dir;
    const std::string p = makeWide(dir);
    auto t = Table::open(p, {true, false, Driver::CDX});
    const struct {
        const char* order;
        int rows;
    } orders[] = {{"NAME", kMany}, {"ORTU", 2}, {"ORTX", kMany / 2}};
    for (const auto& o : orders) {
        ASSERT_TRUE(t->setOrder(o.order));
        int rows = 0;
        for (t->goTop(); !t->eof(); t->skip()) ++rows;
        EXPECT_EQ(rows, o.rows) << o.order;
    }

    // Another workstation appends a record that sorts before the walk's place and one after
    // it: the walk misses the first, which is no damage.
    ASSERT_TRUE(t->setOrder("NAME"));
    t->goTop();
    t->skip(kMany / 2);
    auto other = Table::open(p, {true, false, Driver::CDX});
    for (const char* name : {"A000", "Z999"}) {
        other->appendBlank();
        other->putString("NAME", name);
        other->commit();
        other->unlockAll();
    }
    int rest = 0;
    EXPECT_NO_THROW({
        for (; !t->eof(); t->skip()) ++rest;
    });
    EXPECT_EQ(rest, kMany / 2 + 1);  // from where it stood, with Z999
}

TEST(WalkDamage, PackRefusesRecordsBehindTheHeaderCount) {
    // Packing by a header count one too low would drop the last record for good.
    TableDir dir;
    const std::string p = makeTable(dir, Driver::CDX);
    std::string d = vdtest::readAll(p);
    std::string count(4, '\0');
    count[0] = char(kRows - 1);
    vdtest::patch(p, 4, count);
    {
        auto t = Table::open(p, {false, false, Driver::CDX});
        try {
            t->pack();
            ADD_FAILURE() << "packed a table with a record behind its header count";
        } catch (const DbError& e) {
            EXPECT_EQ(e.code(), DbErrc::Corrupt);
            EXPECT_EQ(e.file(), p);
            EXPECT_NE(e.reason().find("(" + std::to_string(kRows - 1) + ")"), std::string::npos) << e.reason();
        }
    }
    EXPECT_EQ(vdtest::readAll(p).size(), d.size());
}

}  // namespace
