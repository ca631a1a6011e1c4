// The table with its index orders, for both drivers: seeks, walks, key maintenance on append,
// change, delete and pack, unique and FOR orders, the integrity check.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <cctype>
#include <set>

#include "data/cdx.h"
#include "data/dberror.h"
#include "data/expr.h"
#include "data/ntx.h"
#include "data/table.h"
#include "data/table_testutil.h"

using namespace vd::db;
using vdtest::TableDir;

namespace {

// The position in kRows is the record number: Schmidt 1, Meier 2, Müller 3, the second Meier 4,
// Zander 5 and Adam 6. The expected lists below count on this, so a new row belongs at the end and
// changes them too. Two rows share name and NR but not the date, which gives duplicate keys by
// name and by number.
struct Row {
    int nr;
    const char* name;
    int y, m, d;
    bool deleted;
};
// Code page 850: 0x81 = ü. "Zander" is flagged deleted.
const Row kRows[] = {
    {30, "Schmidt", 2020, 5, 1, false}, {10, "Meier", 2019, 1, 1, false}, {20, "M\x81ller", 2021, 3, 3, false},
    {10, "Meier", 2018, 7, 7, false},   {50, "Zander", 2022, 2, 2, true}, {40, "Adam", 2017, 4, 4, false},
};

const char* driverName(Driver d) { return d == Driver::CDX ? "CDX" : "NTX"; }

class TableIndex : public ::testing::TestWithParam<Driver> {
protected:
    std::string path() const { return dir_.file("KUNDEN.DBF"); }

    // Creates the table with the rows and the orders used by the cases.
    std::unique_ptr<Table> build(bool withRows = true) {
        Table::create(path(), {{"NR", 'N', 6, 0}, {"NAME", 'C', 20, 0}, {"DATUM", 'D', 8, 0}, {"NOTIZ", 'M', 10, 0}}, GetParam());
        auto t = Table::open(path(), {false, false, GetParam()});
        if (withRows) {
            for (const Row& r : kRows) {
                t->appendBlank();
                t->putNumber("NR", r.nr);
                t->putString("NAME", r.name);
                t->putDate("DATUM", vd::Date::fromYMD(r.y, r.m, r.d));
                if (r.deleted) t->deleteRecord();
            }
            t->commit();
        }
        EXPECT_TRUE(t->createOrder("NAMEU", "UPPER(NAME)"));
        EXPECT_TRUE(t->createOrder("NRX", "STR(NR,6)"));
        EXPECT_TRUE(t->createOrder("NRN", "NR"));
        EXPECT_TRUE(t->createOrder("DAT", "DATUM"));
        // The arguments after the key are the FOR condition, unique and descending. NAMED is NAMEU
        // backwards, NRU keeps one entry for each NR, and GROSS holds just the records with NR
        // above 15.
        EXPECT_TRUE(t->createOrder("NAMED", "UPPER(NAME)", "", false, true));
        EXPECT_TRUE(t->createOrder("NRU", "STR(NR,6)", "", true));
        EXPECT_TRUE(t->createOrder("GROSS", "STR(NR,6)", "NR > 15"));
        return t;
    }

    // Record numbers in the order's sequence.
    static std::vector<uint32_t> walk(Table& t) {
        std::vector<uint32_t> r;
        for (t.goTop(); !t.eof(); t.skip()) r.push_back(t.recno());
        return r;
    }
    static std::vector<uint32_t> walkBack(Table& t) {
        std::vector<uint32_t> r;
        for (t.goBottom(); !t.eof() && !t.bof(); t.skip(-1)) r.push_back(t.recno());
        return r;
    }

    // Opens the orders of a reopened table (NTX files are opened explicitly).
    void openOrders(Table& t) {
        // One NTX file holds one order and is named after it. For CDX there is nothing to do,
        // since the orders come with the table.
        if (GetParam() == Driver::NTX)
            for (const char* n : {"NAMEU", "NRX", "NRN", "DAT", "NAMED", "NRU", "GROSS"}) t.openIndex(dir_.file(std::string(n) + ".NTX"));
    }

    TableDir dir_;
};

}  // namespace

TEST_P(TableIndex, WalksFollowEveryOrderAndHideDeleted) {
    struct Case {
        const char* order;
        bool show;
        std::vector<uint32_t> forward;
    };
    // Worked out from the rows: NAMEU gives ADAM 6, MEIER 2 and 4 in record order, MÜLLER 3
    // because Ü is 0x9A and sorts after the plain letters, SCHMIDT 1, ZANDER 5. NAMED is that list
    // reversed, duplicates included. NRU drops record 4, whose key 10 is held by record 2. The
    // empty name means record order.
    const Case cases[] = {
        {"NAMEU", true, {6, 2, 4, 3, 1, 5}}, {"NAMEU", false, {6, 2, 4, 3, 1}}, {"NRX", true, {2, 4, 3, 1, 6, 5}},
        {"NRN", true, {2, 4, 3, 1, 6, 5}},   {"DAT", true, {6, 4, 2, 1, 3, 5}}, {"NAMED", true, {5, 1, 3, 4, 2, 6}},
        {"NAMED", false, {1, 3, 4, 2, 6}},   {"NRU", true, {2, 3, 1, 6, 5}},    {"GROSS", true, {3, 1, 6, 5}},
        {"GROSS", false, {3, 1, 6}},         {"", false, {1, 2, 3, 4, 6}},
    };
    auto t = build();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.order) + (c.show ? " shown" : " hidden"));
        ASSERT_TRUE(t->setOrder(c.order));
        t->setShowDeleted(c.show);
        EXPECT_EQ(walk(*t), c.forward);
        EXPECT_EQ(walkBack(*t), std::vector<uint32_t>(c.forward.rbegin(), c.forward.rend()));
    }
    EXPECT_FALSE(t->setOrder("GIBTSNICHT"));
    EXPECT_EQ(t->orders(), (std::vector<std::string>{"NAMEU", "NRX", "NRN", "DAT", "NAMED", "NRU", "GROSS"}));
}

TEST_P(TableIndex, SeeksFindExactPrefixSoftAndLast) {
    struct Case {
        const char* order;
        Value key;
        bool soft, last, show;
        bool found;
        uint32_t recno;  // 0 = EOF
    };
    const auto S = [](const char* s) { return Value::str(s); };
    const auto N = [](double v) { return Value::num(v); };
    // A soft seek that misses goes to the next entry in the order's direction and still reports
    // not found. NRN with 25 lands on 30, record 1; NAMED with N lands on MÜLLER, record 3, since
    // a descending order goes on with smaller keys.
    const Case cases[] = {
        {"NAMEU", S("MEIER"), false, false, true, true, 2},
        {"NAMEU", S("MEIER"), false, true, true, true, 4},       // last of the duplicates
        {"NAMEU", S("ME"), false, false, true, true, 2},         // prefix
        {"NAMEU", S("M\x9A"), false, false, true, true, 3},      // umlaut prefix, upper-cased Ü
        {"NAMEU", S("MF"), false, false, true, false, 0},        // missing: EOF
        {"NAMEU", S("MF"), true, false, true, false, 3},         // soft: the next key
        {"NAMEU", S("AAA"), true, false, true, false, 6},        // before the first key
        {"NAMEU", S("ZZZ"), true, false, true, false, 0},        // after the last key
        {"NAMEU", S("ZANDER"), false, false, true, true, 5},     // deleted, shown
        {"NAMEU", S("ZANDER"), false, false, false, false, 0},   // deleted, hidden
        {"NRX", S("    10"), false, false, true, true, 2},
        {"NRX", S("    10"), false, true, true, true, 4},
        {"NRX", S("    99"), false, false, true, false, 0},
        {"NRN", N(20), false, false, true, true, 3},
        {"NRN", N(25), true, false, true, false, 1},
        {"NRN", N(-5), true, false, true, false, 2},
        {"DAT", Value::date(vd::Date::fromYMD(2021, 3, 3)), false, false, true, true, 3},
        {"DAT", Value::date(vd::Date::fromYMD(2019, 6, 1)), true, false, true, false, 1},
        {"NAMED", S("MEIER"), false, false, true, true, 4},      // descending: duplicates reversed too
        {"NAMED", S("N"), true, false, true, false, 3},          // soft goes on in descending order
        {"NRU", S("    10"), false, false, true, true, 2},       // the unique entry: lowest record
        {"NRU", S("    10"), false, true, true, true, 2},
        {"GROSS", S("    10"), false, false, true, false, 0},    // excluded by FOR
        {"GROSS", S("    20"), false, false, true, true, 3},
    };
    auto t = build();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.order) + " <" + (c.key.type == Value::Type::Char ? c.key.s : std::to_string(c.key.n)) + ">" +
                     (c.soft ? " soft" : "") + (c.last ? " last" : "") + (c.show ? "" : " hidden"));
        ASSERT_TRUE(t->setOrder(c.order));
        t->setShowDeleted(c.show);
        // Starts from a real record, so that an EOF left over from the case before cannot pass for
        // the result of this seek.
        t->goTo(1);
        EXPECT_EQ(t->seek(c.key, c.soft, c.last), c.found);
        EXPECT_EQ(t->found(), c.found);
        if (c.recno == 0) {
            EXPECT_TRUE(t->eof());
        } else {
            EXPECT_FALSE(t->eof());
            EXPECT_EQ(t->recno(), c.recno);
        }
    }
    // A wrong key type is refused with a message.
    t->setOrder("NRN");
    EXPECT_THROW(t->seek(S("10")), DbError);
    t->setOrder(0);
    EXPECT_THROW(t->seek(S("10")), DbError);
}

TEST_P(TableIndex, EmptyTableSeeksAndWalks) {
    auto t = build(false);
    for (const std::string& o : t->orders()) {
        SCOPED_TRACE(o);
        t->setOrder(o);
        EXPECT_TRUE(walk(*t).empty());
        t->goTop();
        EXPECT_TRUE(t->bof());
        // The key has to match the order's type, or the seek would throw: a number for NRN, a date
        // for DAT, text for the rest. Even a soft seek finds no entry to stop at.
        EXPECT_FALSE(t->seek(o == "NRN" ? Value::num(1) : o == "DAT" ? Value::date(vd::Date::fromYMD(2000, 1, 1)) : Value::str("A"), true));
        EXPECT_TRUE(t->eof());
    }
    EXPECT_TRUE(t->checkIntegrity().empty());
}

TEST_P(TableIndex, KeysFollowAppendChangeAndPack) {
    auto t = build();
    t->setOrder("NAMEU");
    // Append: the key goes in with the record's first write.
    t->appendBlank();
    t->putString("NAME", "Becker");
    t->putNumber("NR", 60);
    t->commit();
    // BECKER, record 7, comes between ADAM and MEIER; had the blank key stayed behind, 7 would be
    // listed twice, first at the front.
    EXPECT_EQ(walk(*t), (std::vector<uint32_t>{6, 7, 2, 4, 3, 1, 5}));
    // Change a key, move away by skipping: the record moves in the order.
    t->goTo(1);  // Schmidt
    t->putString("NAME", "Aaron");
    t->skip();   // written here; the skip goes on from the new place
    // After AARON comes ADAM, record 6. Going on from the old key SCHMIDT would have given ZANDER,
    // record 5.
    EXPECT_EQ(t->recno(), 6u);
    EXPECT_EQ(walk(*t), (std::vector<uint32_t>{1, 6, 7, 2, 4, 3, 5}));
    // A record moved into and out of a FOR order.
    t->goTo(2);
    t->putNumber("NR", 99);  // now NR > 15
    t->goTo(3);
    t->putNumber("NR", 1);   // no longer
    t->setOrder("GROSS");
    // NR is now 30, 40, 50, 60 and 99 for records 1, 6, 5, 7 and 2; record 3 with NR 1 has left
    // the order.
    EXPECT_EQ(walk(*t), (std::vector<uint32_t>{1, 6, 5, 7, 2}));
    EXPECT_TRUE(t->checkIntegrity().empty());
    // Pack: records renumber, every order is rebuilt.
    t->goTo(1);
    t->deleteRecord();
    t->pack();
    // Records 2, 3, 4, 6 and 7 become 1 to 5, so each remaining key has to point to a new number.
    // The check below therefore compares names.
    EXPECT_EQ(t->recCount(), 5u);  // 1 and 5 gone
    t->setOrder("NAMEU");
    std::vector<std::string> names;
    for (t->goTop(); !t->eof(); t->skip()) names.push_back(t->getString("NAME").substr(0, 6));
    EXPECT_EQ(names, (std::vector<std::string>{"Adam  ", "Becker", "Meier ", "Meier ", "M\x81ller"}));
    EXPECT_TRUE(t->checkIntegrity().empty());
    // Everything is on disk: a fresh open sees the same.
    t.reset();
    auto r = Table::open(path(), {true, true, GetParam()});
    openOrders(*r);
    ASSERT_TRUE(r->setOrder("NRX"));
    EXPECT_TRUE(r->seek(Value::str("    60")));
    EXPECT_EQ(r->getString("NAME").substr(0, 6), "Becker");
    EXPECT_TRUE(r->checkIntegrity().empty());
}

TEST_P(TableIndex, AppendedRecordIsKeyedWhateverComesBeforeItsFirstWrite) {
    // Exclusive use: the keys of a new record wait for its first write. Every way of leaving
    // it must still key it exactly once, the deleted-marked blank included.
    struct Case {
        const char* what;
        std::function<void(Table&)> after;  // runs right after appendBlank
    } cases[] = {
        {"filled and committed", [](Table& t) { t.putNumber("NR", 60); t.putString("NAME", "Becker"); t.commit(); }},
        {"left unwritten for another record", [](Table& t) { t.goTo(1); }},
        {"left for the end of the file", [](Table& t) { t.goBottom(); t.skip(); }},
        {"deleted at once", [](Table& t) { t.putString("NAME", "Weg"); t.deleteRecord(); t.commit(); }},
        {"a new order built meanwhile", [](Table& t) { t.putNumber("NR", 70); t.createOrder("NEU", "STR(NR,6)"); }},
        {"closed without commit", [](Table& t) { t.putNumber("NR", 80); t.close(); }},
        {"two appends in a row", [](Table& t) { t.putNumber("NR", 90); t.appendBlank(); t.putNumber("NR", 91); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            auto t = build();
            t->appendBlank();
            c.after(*t);
        }
        auto r = Table::open(path(), {false, false, GetParam()});
        openOrders(*r);
        EXPECT_EQ(r->checkIntegrity(), std::vector<std::string>{});
        r->setShowDeleted(true);
        for (const char* order : {"NRX", "NAMEU", "NRU"}) {
            ASSERT_TRUE(r->setOrder(order));
            const size_t keys = walk(*r).size();
            // NRU keeps one key per value: the blank records share one.
            if (std::string(order) != "NRU") EXPECT_EQ(keys, r->recCount()) << order;
        }
        r.reset();
        for (const auto& e : std::filesystem::directory_iterator(dir_.path())) std::filesystem::remove(e.path());
    }
}

// Exclusive use keeps changed index pages in memory: flush() must put every one of them in the
// file (a second open of the index file sees each record's key once, as the record holds it), and
// so must close.
TEST_P(TableIndex, DeferredIndexPagesReachTheFileAtFlushAndClose) {
    auto t = build(false);
    std::mt19937 rng(7);
    for (int i = 0; i < 3000; ++i) {  // enough to split leaves and grow the trees
        t->appendBlank();
        t->putNumber("NR", double(rng() % 100000));
        t->putString("NAME", "N" + std::to_string(rng() % 5000));
    }
    for (int i = 0; i < 400; ++i) {  // changes move keys within the trees
        t->goTo(1 + uint32_t(rng() % 3000));
        t->putString("NAME", "C" + std::to_string(i));
    }
    using Keys = std::multiset<std::pair<std::string, uint32_t>>;
    auto expected = [&](Keys& keys) {
        keys.clear();
        ASSERT_TRUE(t->setOrder("NAMEU"));
        Tag* tag = t->currentTag();
        for (uint32_t r = 1; r <= t->recCount(); ++r) {
            t->goTo(r);
            const std::string name = t->getString("NAME");
            std::string up = name;
            for (auto& ch : up) ch = char(std::toupper(static_cast<unsigned char>(ch)));
            keys.insert({tag->encodeKey(Value::str(up)), r});
        }
    };
    auto inFile = [&]() {
        std::multiset<std::pair<std::string, uint32_t>> keys;
        std::unique_ptr<IndexFile> f;
        Tag* tag = nullptr;
        if (GetParam() == Driver::CDX) {
            auto c = CdxFile::open(dir_.file("KUNDEN.CDX"), true);
            tag = c->tag("NAMEU");
            f = std::move(c);
        } else {
            auto n = NtxFile::open(dir_.file("NAMEU.NTX"), true);
            tag = n->tag("NAMEU");
            f = std::move(n);
        }
        EXPECT_NE(tag, nullptr);
        if (tag) tag->forEach([&](const KeyEntry& e) { keys.insert({e.key, e.recno}); return true; });
        EXPECT_EQ(f->checkStructure(), std::vector<std::string>{});
        return keys;
    };
    Keys want;
    expected(want);
    t->flush();
    EXPECT_EQ(inFile(), want);

    for (int i = 0; i < 200; ++i) {
        t->goTo(1 + uint32_t(rng() % 3000));
        t->putString("NAME", "D" + std::to_string(i));
    }
    expected(want);
    t->close();
    EXPECT_EQ(inFile(), want);
    auto r = Table::open(path(), {true, false, GetParam()});
    openOrders(*r);
    EXPECT_EQ(r->checkIntegrity(), std::vector<std::string>{});
}

// A bulk build takes keys of the simple shapes (a field, UPPER of it, STR of a whole-number
// field in its width) from the record bytes. Whatever the bytes (written by someone else: a
// leading zero, "-0", blanks, decimals in a whole-number field, umlauts) every key must be the one
// the expression evaluates to, and records that do not fit the shape are keyed by evaluation.
TEST_P(TableIndex, KeysTakenFromTheRecordBytesAreTheEvaluatedKeys) {
    Table::create(path(), {{"NR", 'N', 6, 0}, {"NAME", 'C', 12, 0}, {"BETRAG", 'N', 8, 2}}, GetParam());
    const char* nr[] = {"    12", "000012", "    -0", "   -45", "      ", "     0", "  1.50", "999999", "  12 3", "   +7"};
    const char* name[] = {"m\x81ller", "Meier", "", "  vorn", "\x84pfel&Co", "ZZZ", "abcdefghijkl", "x", "a b", "\xE1"};
    {
        auto t = Table::open(path(), {false, false, GetParam()});
        for (size_t i = 0; i < std::size(nr); ++i) {
            t->appendBlank();
            t->putString("NAME", name[i]);
            t->putNumber("BETRAG", double(i) / 4);
        }
        t->close();
    }
    {  // the number bytes as another program may have stored them
        auto t = Table::open(path(), {false, false, GetParam()});
        const uint32_t hl = t->dbf().headerLen(), rl = t->dbf().recordLen();
        const uint32_t off = t->dbf().fields()[size_t(t->fieldIndex("NR"))].offset;
        t->close();
        std::FILE* f = std::fopen(path().c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        for (size_t i = 0; i < std::size(nr); ++i) {
            std::fseek(f, long(hl + i * rl + off), SEEK_SET);
            std::fwrite(nr[i], 1, 6, f);
        }
        std::fclose(f);
    }
    const char* exprs[] = {"NAME", "UPPER(NAME)", "STR(NR,6)", "STR(NR,8)", "STR(BETRAG,8)", "UPPER(NAME)+STR(NR,6)", "NR"};
    auto t = Table::open(path(), {false, false, GetParam()});
    int k = 0;
    for (const char* e : exprs) {
        SCOPED_TRACE(e);
        const std::string tag = "K" + std::to_string(k++);
        ASSERT_TRUE(t->createOrder(tag, e));
        Tag* order = t->currentTag();
        Expr x = Expr::compile(e, *t);
        std::vector<KeyEntry> want;
        for (uint32_t r = 1; r <= t->recCount(); ++r) {
            t->goTo(r);
            want.push_back({order->encodeKey(x.eval(*t)), r});
        }
        std::vector<KeyEntry> got;
        order->forEach([&](const KeyEntry& en) { got.push_back(en); return true; });
        std::sort(got.begin(), got.end(), [](const KeyEntry& a, const KeyEntry& b) { return a.recno < b.recno; });
        EXPECT_EQ(got, want);
    }
    EXPECT_EQ(t->checkIntegrity(), std::vector<std::string>{});
}

TEST_P(TableIndex, UniqueOrderKeepsAKeyWhileAnyRecordHasIt) {
    auto t = build();
    t->setOrder("NRU");
    // Record 2 holds " 10"; record 4 has the same key. Moving 2 away hands the key to 4.
    t->goTo(2);
    t->putNumber("NR", 11);
    t->commit();
    ASSERT_TRUE(t->seek(Value::str("    10")));
    // Record 4 had no entry of its own while 2 held the key, so the change must look for another
    // record with key 10 and enter it.
    EXPECT_EQ(t->recno(), 4u);
    ASSERT_TRUE(t->seek(Value::str("    11")));
    EXPECT_EQ(t->recno(), 2u);
    EXPECT_TRUE(t->checkIntegrity().empty());
    // A second record taking an existing key adds no entry.
    t->goTo(1);
    t->putNumber("NR", 11);
    t->commit();
    // Record 1 gave up key 30 and now shares 11 with record 2, which keeps the entry although its
    // number is higher. The keys in this list read 10, 11, 20, 40, 50.
    EXPECT_EQ(walk(*t), (std::vector<uint32_t>{4, 2, 3, 6, 5}));
    // The last holder of a key leaves: the key goes away.
    t->goTo(3);
    t->putNumber("NR", 12);
    t->commit();
    EXPECT_FALSE(t->seek(Value::str("    20")));
    EXPECT_TRUE(t->checkIntegrity().empty());
}

TEST_P(TableIndex, ReopenFindsTheOrders) {
    // Closes the exclusive handle at once; what follows sees just what is in the files.
    build().reset();
    auto t = Table::open(path(), {true, false, GetParam()});
    if (GetParam() == Driver::CDX) {
        // The structural index comes with the table.
        EXPECT_EQ(t->orders().size(), 7u);
    } else {
        EXPECT_TRUE(t->orders().empty());
        openOrders(*t);
        EXPECT_EQ(t->orders().size(), 7u);
        t->clearOrders();
        EXPECT_TRUE(t->orders().empty());
        openOrders(*t);
    }
    ASSERT_TRUE(t->setOrder("nameu"));
    EXPECT_EQ(t->orderName(), "NAMEU");
    EXPECT_TRUE(t->seek(Value::str("SCHMIDT")));
    EXPECT_EQ(t->recno(), 1u);
    EXPECT_TRUE(t->checkIntegrity().empty());
}

TEST_P(TableIndex, CancelledBuildLeavesNothingBehind) {
    Table::create(path(), {{"NR", 'N', 6, 0}}, GetParam());
    auto t = Table::open(path(), {false, false, GetParam()});
    for (int i = 0; i < 2000; ++i) {
        t->appendBlank();
        t->putNumber("NR", i);
    }
    uint32_t calls = 0, lastDone = 0;
    EXPECT_FALSE(t->createOrder("NRX", "STR(NR,6)", "", false, false, [&](uint32_t done, uint32_t total) {
        ++calls;
        EXPECT_EQ(total, 2000u);
        EXPECT_GE(done, lastDone);
        lastDone = done;
        // Returning false cancels: the first report of 500 or more records stops the build, and
        // createOrder then returns false instead of throwing.
        return done < 500;
    }));
    EXPECT_GE(calls, 1u);
    EXPECT_TRUE(t->orders().empty());
    EXPECT_FALSE(std::filesystem::exists(dir_.file("KUNDEN.CDX")));
    EXPECT_FALSE(std::filesystem::exists(dir_.file("NRX.NTX")));
    // Progress reaches the total when not cancelled.
    EXPECT_TRUE(t->createOrder("NRX", "STR(NR,6)", "", false, false, [&](uint32_t done, uint32_t total) {
        lastDone = done;
        return true;
    }));
    // The last report must state the full count, whatever the steps in between. This build also
    // shows that the cancelled one did not leave the name taken.
    EXPECT_EQ(lastDone, 2000u);
}

TEST_P(TableIndex, KeyExpressionThatDoesNotFitIsRefused) {
    auto t = build(false);
    // An unknown field, a text passed to a numeric function, an unfinished call, and a key whose
    // length varies with the content. The table is empty, so the refusal must come from the
    // expression and not from a record.
    for (const char* bad : {"GIBTSNICHT", "STR(NAME,6)", "UPPER(", "TRIM(NAME)"}) {
        SCOPED_TRACE(bad);
        try {
            t->createOrder("BAD", bad);
            ADD_FAILURE() << "built";
        } catch (const DbError& e) {
            EXPECT_EQ(e.code(), DbErrc::Invalid);
            EXPECT_FALSE(e.reason().empty());
        }
    }
    EXPECT_EQ(t->orders().size(), 7u);
}

TEST_P(TableIndex, IntegrityCheckFindsKeysChangedBehindTheTablesBack) {
    struct Case {
        const char* what;
        // `damage` works on the tag directly, past the table, so records and keys disagree
        // afterwards. A failed ASSERT inside it ends just the lambda; the check after it still
        // runs.
        std::function<void(Tag*)> damage;
    };
    const Case cases[] = {
        {"key missing", [](Tag* t) { ASSERT_TRUE(t->remove({t->encodeKey(Value::str("MEIER")), 4})); }},
        {"key without record", [](Tag* t) { t->insert({t->encodeKey(Value::str("GEIST")), 99}); }},
        {"key with a wrong value", [](Tag* t) {
             // Takes the right key away and enters a different one for the same record, so the
             // number of entries stays right and only the value is off.
             ASSERT_TRUE(t->remove({t->encodeKey(Value::str("ADAM")), 6}));
             t->insert({t->encodeKey(Value::str("ADAMS")), 6});
         }},
        {"second key for a record", [](Tag* t) { t->insert({t->encodeKey(Value::str("ZWEIT")), 1}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto t = build();
        ASSERT_TRUE(t->checkIntegrity().empty());
        ASSERT_TRUE(t->setOrder("NAMEU"));
        IndexFile* f = nullptr;
        for (IndexFile* x : t->indexFiles())
            if (x->tag("NAMEU")) f = x;
        ASSERT_NE(f, nullptr);
        f->lockWrite();
        c.damage(f->tag("NAMEU"));
        f->unlockWrite();
        auto problems = t->checkIntegrity();
        ASSERT_FALSE(problems.empty());
        // The other six orders are untouched, so a message about one of them would be a false
        // alarm.
        for (auto& p : problems) EXPECT_NE(p.find("NAMEU"), std::string::npos) << p;
        t.reset();
        // The handle is closed first; then the directory is emptied, since dir_ lasts for the
        // whole test and the next case builds files with the same names.
        std::filesystem::remove_all(dir_.path());
        std::filesystem::create_directory(dir_.path());
    }
}

TEST_P(TableIndex, RandomChangesKeepEveryOrderSound) {
    auto t = build();
    // The fixed seed gives the same changes on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    const char* names[] = {"Meier", "M\x81ller", "Schmidt", "\x8E" "rger", "Becker", "Zimmermann"};
    for (int step = 0; step < 400; ++step) {
        int op = int(rng() % 4);
        // An appended record also gets its values below, as op 0 is not the delete case. The count
        // test keeps the modulo from dividing by zero.
        if (op == 0 || t->recCount() == 0) {
            t->appendBlank();
        } else {
            t->goTo(1 + rng() % t->recCount());
        }
        if (op == 3) {
            if (t->deleted()) t->recall();
            else t->deleteRecord();
        } else {
            // Values from 0 to 49 and six names make many duplicates, and NR crosses 15 in both
            // directions, so the unique and FOR orders both gain and lose entries along the way.
            t->putNumber("NR", double(rng() % 50));
            t->putString("NAME", names[rng() % 6]);
            t->putDate("DATUM", vd::Date::fromYMD(2000 + int(rng() % 20), 1 + int(rng() % 12), 1));
        }
        // Checks after 100, 200, 300 and 400 steps, which narrows down where a wrong key came in.
        if (step % 100 == 99) {
            auto p = t->checkIntegrity();
            ASSERT_TRUE(p.empty()) << p.front();
        }
    }
    t->pack();
    auto p = t->checkIntegrity();
    EXPECT_TRUE(p.empty()) << (p.empty() ? "" : p.front());
}

INSTANTIATE_TEST_SUITE_P(Drivers, TableIndex, ::testing::Values(Driver::CDX, Driver::NTX),
                         [](const ::testing::TestParamInfo<Driver>& i) { return std::string(driverName(i.param)); });
