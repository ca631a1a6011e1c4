// Bulk index builds in bounded memory: the key sorter on its own (runs on disk, merge, the
// duplicate rules, the NTX collation) and whole tables indexed through tiny runs, which must
// give exactly the orders a build in memory gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "data/dberror.h"
#include "data/keysort.h"
#include "data/ntx.h"
#include "data/table.h"
#include "data/table_testutil.h"
#include "util/codepage.h"

using namespace vd::db;
using vdtest::TableDir;

namespace {

// Restores the process default of the run size when a test ends.
class RunBytes {
public:
    // Reads the old default in the initialiser, before the body sets the new one; the other way
    // round the destructor would restore the test's own value. Keep an instance in a block no
    // wider than the builds it is meant for.
    explicit RunBytes(size_t bytes) : old_(KeySorter::defaultRunBytes()) { KeySorter::setDefaultRunBytes(bytes); }
    ~RunBytes() { KeySorter::setDefaultRunBytes(old_); }

private:
    size_t old_;
};

// Counts the direct entries of the directory, files and subdirectories alike, without descending.
size_t filesIn(const std::string& dir) {
    size_t n = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir)) ++n;
    return n;
}

struct Entry {
    std::string key;
    uint32_t recno;
};

// The NTX branch compares a.size() bytes of both sides, so b must be at least as long as a; the
// keys of one case or order share one length. The other branch compares bytes as unsigned, which
// puts code page 850 letters from 0x80 up after all ASCII.
int collate(KeyOrder o, const std::string& a, const std::string& b) {
    if (o == KeyOrder::Ntx) return ntxCompare(a.data(), b.data(), a.size());
    return a.compare(b);
}

// What the sorter must hand out: sorted by key, then record; repeats dropped by the rule.
std::vector<Entry> model(std::vector<Entry> in, KeyOrder o, KeySorter::Dedup d) {
    // The record number breaks ties, so the lowest record of a key comes first and is the one the
    // Key rule keeps.
    std::sort(in.begin(), in.end(), [o](const Entry& a, const Entry& b) {
        int c = collate(o, a.key, b.key);
        return c != 0 ? c < 0 : a.recno < b.recno;
    });
    std::vector<Entry> out;
    // Repeats are neighbours after the sort, so looking at the last kept entry is enough. From
    // A/3, A/3, A/5 the rule None keeps all three, Exact gives A/3, A/5, and Key gives A/3 alone.
    for (auto& e : in) {
        if (!out.empty() && d != KeySorter::Dedup::None && out.back().key == e.key &&
            (d == KeySorter::Dedup::Key || out.back().recno == e.recno))
            continue;
        out.push_back(e);
    }
    return out;
}

// Reads from the current position to the end, so a second call needs a rewind() first. Each key is
// copied by its length, since next() hands out a bare pointer.
std::vector<Entry> drain(KeySorter& s) {
    std::vector<Entry> r;
    const char* k;
    uint32_t rec;
    while (s.next(k, rec)) r.push_back({std::string(k, size_t(s.keyLen())), rec});
    return r;
}

// One row of the table below. The fields are filled by position, so a new one belongs at the end
// with a default, as inOrder and prefix have.
struct SortCase {
    const char* what;
    int keyLen;
    KeyOrder order;
    KeySorter::Dedup dedup;
    size_t runBytes;
    bool shuffled;   // record numbers out of order, some (key, record) pairs twice
    // The number of keys drawn, hence an upper limit: short keys can coincide, as with three draws
    // of one letter out of twelve.
    int distinct;    // different keys
    // Compared with runs() > 1, so it also guards the case itself: a run size that no longer
    // forces a spill fails the test instead of quietly checking the memory path.
    bool expectRuns;
    // 1: given in key order (runs that follow each other are read one after another, not merged);
    // 2: in key order but the first and last entry swapped (the runs overlap: merged).
    int inOrder = 0;
    int prefix = 0;  // bytes every key shares at its start (names: few, with long common heads)
};

}  // namespace

// Feeds each case to the sorter and compares the output, entry by entry, with what model() gets
// from the same input by a plain sort in memory.
TEST(KeySorter, SortsAndDropsRepeatsAcrossRuns) {
    using D = KeySorter::Dedup;
    const SortCase cases[] = {
        {"one run in memory", 10, KeyOrder::Bytes, D::Exact, 1 << 20, false, 300, false},
        {"tiny runs, few keys repeated across runs", 10, KeyOrder::Bytes, D::Exact, 300, false, 5, true},
        {"unique: the lowest record wins even from a later run", 10, KeyOrder::Bytes, D::Key, 300, true, 7, true},
        {"unique in memory", 10, KeyOrder::Bytes, D::Key, 1 << 20, true, 7, false},
        {"repeated pairs kept when asked", 10, KeyOrder::Bytes, D::None, 300, true, 7, true},
        {"repeated pairs dropped", 10, KeyOrder::Bytes, D::Exact, 300, true, 7, true},
        {"NTX collation across runs", 6, KeyOrder::Ntx, D::Exact, 200, false, 40, true},
        {"NTX collation unique", 6, KeyOrder::Ntx, D::Key, 200, true, 40, true},
        {"one-byte key", 1, KeyOrder::Bytes, D::Exact, 100, true, 3, true},
        {"key just inside the sort slot", 8, KeyOrder::Bytes, D::Exact, 150, false, 50, true},
        {"longest key", 240, KeyOrder::Bytes, D::Exact, 2000, false, 20, true},
        {"keys in order", 10, KeyOrder::Bytes, D::Exact, 300, false, 300, true, 1},
        {"keys in order, a key across run ends, unique", 10, KeyOrder::Bytes, D::Key, 300, false, 5, true, 1},
        {"keys in order, repeated pairs at run ends dropped", 10, KeyOrder::Bytes, D::Exact, 300, true, 7, true, 1},
        {"keys in order, repeated pairs kept", 10, KeyOrder::Bytes, D::None, 300, true, 7, true, 1},
        {"keys in NTX order", 6, KeyOrder::Ntx, D::Exact, 200, false, 40, true, 1},
        {"keys in order but for the ends", 10, KeyOrder::Bytes, D::Exact, 300, false, 300, true, 2},
        // Runs of 200 entries: a run with at most a quarter distinct keys is sorted by them.
        {"few long keys with a common head", 40, KeyOrder::Bytes, D::Exact, 200 * 60, false, 9, true, 0, 30},
        {"few long keys, records out of order", 40, KeyOrder::Bytes, D::None, 200 * 60, true, 9, true, 0, 30},
        {"few long keys, unique", 40, KeyOrder::Bytes, D::Key, 200 * 60, true, 9, true, 0, 30},
        {"few long keys in NTX order", 40, KeyOrder::Ntx, D::Exact, 200 * 60, true, 9, true, 0, 30},
        {"distinct keys just under a quarter of a run", 40, KeyOrder::Bytes, D::Exact, 200 * 60, true, 45, true, 0, 30},
        {"distinct keys over a quarter of a run", 40, KeyOrder::Bytes, D::Exact, 200 * 60, true, 120, true, 0, 30},
        {"few long keys in memory", 40, KeyOrder::Bytes, D::Exact, 1 << 20, true, 9, false, 0, 30},
        {"keys in order in memory", 10, KeyOrder::Bytes, D::Exact, 1 << 20, false, 300, false, 1},
        {"long keys in order, unique", 40, KeyOrder::Bytes, D::Key, 200 * 60, false, 9, true, 1, 30},
    };
    // Letters whose NTX order differs from their byte order: ü ä ß after u a s, before v b t.
    const std::string alphabet = std::string("uvabst") + "\x81\x84\xE1" + "AZ ";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Seeded anew for each case, so a case gets the same data whatever cases stand before it.
        std::mt19937 rng(7);
        std::vector<std::string> keys;
        for (int i = 0; i < c.distinct; ++i) {
            std::string k;
            for (int j = 0; j < c.keyLen; ++j) k += alphabet[rng() % alphabet.size()];
            // The length test keeps the one-byte key out: 1 - 2 as size_t would wrap to a huge
            // position and replace() would throw.
            if (c.keyLen > 3) k.replace(size_t(c.keyLen) - 2, 2, "  ");  // trailing blanks like text keys
            // Overwrites the head after the random draw. With keyLen 40 and prefix 30, bytes 0 to
            // 29 are M, 30 to 37 stay random and 38 to 39 are blanks, so keys differ late in the
            // comparison.
            k.replace(0, size_t(c.prefix), std::string(size_t(c.prefix), 'M'));
            keys.push_back(k);
        }
        std::vector<Entry> in;
        const uint32_t n = 1500;
        // Each record number occurs once here, in rising order; exact repeats of a pair come from
        // the shuffled branch below.
        for (uint32_t r = 1; r <= n; ++r) in.push_back({keys[rng() % keys.size()], r});
        if (c.shuffled) {
            std::shuffle(in.begin(), in.end(), rng);
            // Adds 50 copies of existing pairs, 1550 entries in all. A copy may itself be copied,
            // so a pair can occur more than twice. The second shuffle scatters the copies, so that
            // equal pairs also land in different runs.
            for (int i = 0; i < 50; ++i) in.push_back(in[rng() % in.size()]);
            std::shuffle(in.begin(), in.end(), rng);
        }
        if (c.inOrder) {
            // Must come after the shuffling, whose result it puts in order: repeated pairs then
            // stand side by side and can fall on either side of a run end.
            std::stable_sort(in.begin(), in.end(), [&](const Entry& a, const Entry& b) {
                int o = collate(c.order, a.key, b.key);
                return o != 0 ? o < 0 : a.recno < b.recno;
            });
            // The highest entry now sits in the first run and the lowest in the last, so the key
            // ranges of these runs overlap.
            if (c.inOrder == 2) std::swap(in.front(), in.back());
        }
        TableDir dir;
        KeySorter s(c.keyLen, c.order, c.dedup, dir.path(), c.runBytes);
        for (auto& e : in) s.add(e.key, e.recno);
        // added() counts what went in, repeats included; count() further down is the number left
        // after the duplicate rule.
        EXPECT_EQ(s.added(), in.size());
        s.finish();
        EXPECT_EQ(s.runs() > 1, c.expectRuns) << s.runs() << " runs";
        // Checked while the sorter is still alive and holds its runs, so this is not merely a test
        // of cleaning up at the end.
        EXPECT_EQ(filesIn(dir.path()), 0u) << "the run file has no name in the directory";
        std::vector<Entry> want = model(in, c.order, c.dedup);
        // Asked before the first next(): the count has to be right as soon as finish() returns,
        // not just after reading through.
        EXPECT_EQ(s.count(), want.size());
        std::vector<Entry> got = drain(s);
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            ASSERT_EQ(got[i].key, want[i].key) << "entry " << i;
            ASSERT_EQ(got[i].recno, want[i].recno) << "entry " << i;
        }
        // The sorter has been read to its end here; a second pass must give the same entries
        // again, from memory as well as from runs.
        s.rewind();
        std::vector<Entry> again = drain(s);
        ASSERT_EQ(again.size(), got.size());
        EXPECT_TRUE(std::equal(again.begin(), again.end(), got.begin(),
                               [](const Entry& a, const Entry& b) { return a.key == b.key && a.recno == b.recno; }));
    }
}

// finish() without a single add() is valid: no run is made and the first next() already reports
// the end.
TEST(KeySorter, EmptyInputGivesNothing) {
    TableDir dir;
    KeySorter s(4, KeyOrder::Bytes, KeySorter::Dedup::Exact, dir.path(), 64);
    s.finish();
    const char* k;
    uint32_t r;
    EXPECT_FALSE(s.next(k, r));
    EXPECT_EQ(s.count(), 0u);
    EXPECT_EQ(s.runs(), 0u);
}

TEST(KeySorter, UnusableTempDirFallsBackToTheSystemOne) {
    KeySorter s(4, KeyOrder::Bytes, KeySorter::Dedup::Exact, "/nonexistent/vd-no-such-dir", 64);
    // The keys run from 1000 to 1016, four bytes each as the sorter was told. Records come in
    // falling order; as no record number repeats, Exact has nothing to drop and all 100 entries
    // must come out.
    for (uint32_t r = 100; r >= 1; --r) s.add(std::to_string(1000 + r % 17), r);
    s.finish();
    // Without a spill the directory would not matter, so more than one run is what makes this test
    // mean something.
    EXPECT_GT(s.runs(), 1u);
    const char* k;
    uint32_t r, n = 0;
    std::string prev;
    while (s.next(k, r)) {
        std::string key(k, 4);
        // Less or equal, because 17 keys are shared by 100 records.
        EXPECT_LE(prev, key);
        prev = key;
        ++n;
    }
    EXPECT_EQ(n, 100u);
}

// ---------------------------------------------------------------------------------------------
// Tables indexed through tiny runs: every kind of order must come out as the records say.

namespace {

struct Rec {
    std::string name;  // code page 850
    int nr;
    bool keep;  // survives the pack
};

// An order to build and, at the same time, the input from which expected() works out its result.
// An empty forExpr means no condition.
struct OrderDef {
    const char* tag;
    const char* key;
    const char* forExpr;
    bool unique, descending;
};

// expected() knows just these two key expressions and two conditions by their exact text. A new
// condition would be ignored there and a new key taken for STR(NR,6), so extend both places
// together.
const OrderDef kOrders[] = {
    {"NAMEX", "UPPER(NAME)", "", false, false},
    {"NAMED", "UPPER(NAME)", "", false, true},
    {"NRU", "STR(NR,6)", "", true, false},
    {"NRUD", "STR(NR,6)", "", true, true},
    {"GROSS", "STR(NR,6)", "NR > 20", false, false},
    {"NAMEFU", "UPPER(NAME)", "NR < 30", true, false},
};

// Also cuts a text longer than n, as resize() goes both ways.
std::string padded(std::string s, size_t n) {
    s.resize(n, ' ');
    return s;
}

// The record numbers of an order as the records define it.
std::vector<uint32_t> expected(const std::vector<Rec>& rows, const OrderDef& o, Driver drv) {
    struct K {
        std::string key;
        uint32_t recno;
    };
    std::vector<K> ks;
    std::string keyExpr = o.key;
    // i runs over all rows, including those the condition drops, so i + 1 stays the true record
    // number.
    for (size_t i = 0; i < rows.size(); ++i) {
        const Rec& r = rows[i];
        std::string f = o.forExpr;
        if (f == "NR > 20" && !(r.nr > 20)) continue;
        if (f == "NR < 30" && !(r.nr < 30)) continue;
        char num[16];
        // The same text as STR(NR,6): right-aligned in six places, so 7 becomes five blanks and a
        // 7, and text order equals number order.
        std::snprintf(num, sizeof num, "%6d", r.nr);
        ks.push_back({keyExpr == "UPPER(NAME)" ? vd::UPPER850(padded(r.name, 20)) : std::string(num), uint32_t(i + 1)});
    }
    const KeyOrder ord = drv == Driver::NTX ? KeyOrder::Ntx : KeyOrder::Bytes;
    // Entries were added in record order and the sort is stable, so equal keys stay in rising
    // record order without comparing record numbers.
    std::stable_sort(ks.begin(), ks.end(), [ord](const K& a, const K& b) { return collate(ord, a.key, b.key) < 0; });
    std::vector<uint32_t> out;
    for (size_t i = 0; i < ks.size(); ++i) {
        // Applied after the condition: the entry kept is the first record that meets it, not the
        // first record with that key.
        if (o.unique && i > 0 && ks[i].key == ks[i - 1].key) continue;
        out.push_back(ks[i].recno);
    }
    // Turned round last, so a unique order keeps the lowest record in both directions. With NR 7
    // in records 2 and 5 and NR 3 in record 4, ascending gives 4, 2, 5, descending 5, 2, 4, and
    // unique descending 2, 4.
    if (o.descending) std::reverse(out.begin(), out.end());
    return out;
}

std::vector<uint32_t> walk(Table& t) {
    std::vector<uint32_t> r;
    for (t.goTop(); !t.eof(); t.skip()) r.push_back(t.recno());
    return r;
}

// Walks from the last entry to the first and then reverses the list, so it can be compared with
// the same expected list as walk().
std::vector<uint32_t> walkBack(Table& t) {
    std::vector<uint32_t> r;
    for (t.goBottom(); !t.eof() && !t.bof(); t.skip(-1)) r.push_back(t.recno());
    std::reverse(r.begin(), r.end());
    return r;
}

class TinyRuns : public ::testing::TestWithParam<Driver> {};
// A suite of its own, so the tests that need an outside program can be chosen or left out by name.
class CompatTinyRuns : public ::testing::TestWithParam<Driver> {};

}  // namespace

TEST_P(TinyRuns, EveryKindOfOrderMatchesTheRecordsBeforeAndAfterPack) {
    const Driver drv = GetParam();
    // Few names and numbers, so equal keys meet at many run boundaries; ü and ß sort
    // differently in the two collations.
    const char* names[] = {"M\x81ller", "Muller", "Mvller", "Stra\xE1" "e", "Strasse", "Abel", "abel", "Zorn"};
    std::vector<Rec> rows;
    std::mt19937 rng(11);
    // The draws in a braced list run from left to right, so the rows are the same on each run. NR
    // is 0 to 39, and about one row in four is marked to go in the pack.
    for (int i = 0; i < 3000; ++i) rows.push_back({names[rng() % 8], int(rng() % 40), rng() % 4 != 0});

    TableDir dir;
    const std::string path = dir.file("KUNDEN.DBF");
    Table::create(path, {{"NAME", 'C', 20, 0}, {"NR", 'N', 6, 0}}, drv);
    auto t = Table::open(path, {false, false, drv});
    for (const Rec& r : rows) {
        t->appendBlank();
        t->putString("NAME", r.name);
        t->putNumber("NR", r.nr);
    }
    t->commit();
    {
        RunBytes tiny(600);
        // The rows are already there, so each order is built in bulk through the sorter, not key
        // by key as records arrive.
        for (const auto& o : kOrders) ASSERT_TRUE(t->createOrder(o.tag, o.key, o.forExpr, o.unique, o.descending));
    }
    // The table, its index files and, while it is open, its change journal.
    EXPECT_EQ(filesIn(dir.path()), (drv == Driver::CDX ? 2u : 1u + std::size(kOrders)) + 1u) << "no run file left behind";

    // A failed ASSERT in here leaves the lambda, not the test, so the steps after the call still
    // run.
    auto check = [&](const std::vector<Rec>& now, const char* when) {
        SCOPED_TRACE(when);
        EXPECT_TRUE(t->checkIntegrity().empty());
        for (const auto& o : kOrders) {
            SCOPED_TRACE(o.tag);
            ASSERT_TRUE(t->setOrder(o.tag));
            std::vector<uint32_t> want = expected(now, o, drv);
            EXPECT_EQ(walk(*t), want);
            EXPECT_EQ(walkBack(*t), want);
        }
    };
    check(rows, "built");

    // Pack rebuilds every order through the same path.
    t->setOrder(0);
    // Record numbers start at 1 and rows at 0, hence r - 1. deleteRecord() only marks; the numbers
    // do not shift until pack().
    for (uint32_t r = 1; r <= rows.size(); ++r) {
        t->goTo(r);
        if (!rows[r - 1].keep) t->deleteRecord();
    }
    std::vector<Rec> kept;
    for (const Rec& r : rows)
        if (r.keep) kept.push_back(r);
    {
        RunBytes tiny(600);
        t->pack();
    }
    // The pack closes the gaps without changing the sequence, so a record's new number is its
    // place in kept, which is what expected() assumes.
    ASSERT_EQ(t->recCount(), kept.size());
    check(kept, "packed");
}

TEST_P(TinyRuns, GivesTheSameFileAsABuildInMemory) {
    // Same entries in, same tree out: the run size must not show in the file.
    const Driver drv = GetParam();
    std::vector<std::string> files;
    // The small size forces runs, while 64 MiB holds all 2500 keys at once. The cast stands before
    // the shift so that it is done in size_t.
    for (size_t runBytes : {size_t(500), size_t(64) << 20}) {
        TableDir dir;
        const std::string path = dir.file("ORTE.DBF");
        Table::create(path, {{"ORT", 'C', 12, 0}}, drv);
        auto t = Table::open(path, {false, false, drv});
        for (int i = 0; i < 2500; ++i) {
            t->appendBlank();
            // Letter and number repeat together only after 26 * 97 = 2522 rows, so all 2500 keys
            // differ. Row 3 gives 21 and 93, which is V93.
            t->putString("ORT", std::string(1, char('A' + (i * 7) % 26)) + std::to_string((i * 31) % 97));
        }
        t->commit();
        RunBytes rb(runBytes);
        ASSERT_TRUE(t->createOrder("ORT", "ORT"));
        t->close();
        // Read after close() and before the directory goes at the end of the pass. The CDX file is
        // named after the table, the NTX file after the order.
        files.push_back(vdtest::readAll(drv == Driver::CDX ? dir.file("ORTE.CDX") : dir.file("ORT.NTX")));
    }
    // Two empty results would compare equal too and prove nothing.
    ASSERT_FALSE(files[0].empty());
    // The NTX header holds the change counter, the CDX file header too: both start equal.
    EXPECT_TRUE(files[0] == files[1]);
}

TEST_P(TinyRuns, IntegrityCheckFindsEachDamageAcrossRuns) {
    // The check sorts both sides through the same runs: each damage must show exactly once.
    const Driver drv = GetParam();
    TableDir dir;
    const std::string path = dir.file("KUNDEN.DBF");
    Table::create(path, {{"NAME", 'C', 20, 0}, {"NR", 'N', 6, 0}}, drv);
    auto t = Table::open(path, {false, false, drv});
    // Row i is record i + 1. Record 603 has i = 602, so 602 % 5 = 2 gives CNAME; record 17 has
    // BNAME. The 50 values of NR fall on 24 records each.
    for (int i = 0; i < 1200; ++i) {
        t->appendBlank();
        t->putString("NAME", std::string(1, char('A' + i % 5)) + "NAME");
        t->putNumber("NR", i % 50);
    }
    t->commit();
    ASSERT_TRUE(t->createOrder("NAMEX", "UPPER(NAME)"));
    ASSERT_TRUE(t->createOrder("NRU", "STR(NR,6)", "", true));
    // Set after both orders are built and kept to the end of the test, so it acts on the integrity
    // checks.
    RunBytes tiny(600);
    ASSERT_EQ(t->checkIntegrity(), std::vector<std::string>{});

    // Returns the file together with the tag, because the write lock belongs to the file while
    // keys are changed through the tag.
    auto tagOf = [&](const char* name) -> std::pair<IndexFile*, Tag*> {
        for (IndexFile* f : t->indexFiles())
            if (Tag* g = f->tag(name)) return {f, g};
        return {nullptr, nullptr};
    };
    auto [nf, names] = tagOf("NAMEX");
    auto [uf, nrs] = tagOf("NRU");
    ASSERT_TRUE(names && nrs);
    const std::string cName = names->encodeKey(Value::str("CNAME"));
    // The keys are changed behind the table's back, so the records stay right and the index alone
    // is wrong. With CDX nf and uf are the same file, which is why this lock is given back before
    // the next is taken.
    nf->lockWrite();
    ASSERT_TRUE(names->remove({cName, 603}));                          // record 603 loses its key
    ASSERT_TRUE(names->insert({names->encodeKey(Value::str("ZZZ")), 17}));  // record 17 gets a second
    ASSERT_TRUE(names->insert({cName, 5000}));                          // a key without a record
    nf->unlockWrite();
    uf->lockWrite();
    const std::string seven = nrs->encodeKey(Value::str("     7"));
    // The other 23 records with NR 7 have no entry in a unique order either; the check must name
    // just the one that should stand for the value.
    ASSERT_TRUE(nrs->remove({seven, 8}));  // the holder of 7 (record 8, the first with NR 7) goes
    uf->unlockWrite();

    // Four damages, four messages. The comparison includes their sequence, so a change in how the
    // check reports shows here as well.
    EXPECT_EQ(t->checkIntegrity(), (std::vector<std::string>{
                                       "Index NAMEX: Schlüssel ohne Satz (Satz 5000)",
                                       "Index NAMEX: Schlüssel für Satz 603 fehlt oder ist falsch",
                                       "Index NAMEX: überzähliger oder falscher Schlüssel für Satz 17",
                                       "Index NRU: Schlüssel fehlt (Satz 8)",
                                   }));
}

// A tree of three levels written from tiny runs, read by the independent reader.
TEST_P(CompatTinyRuns, IndexDumpReadsEveryKeyInOrder) {
    if (std::system("command -v index_dump >/dev/null 2>&1") != 0) GTEST_SKIP() << "index_dump not installed";
    const Driver drv = GetParam();
    TableDir dir;
    const std::string path = dir.file("KUNDEN.DBF");
    Table::create(path, {{"NAME", 'C', 12, 0}}, drv);
    auto t = Table::open(path, {false, false, drv});
    std::vector<std::pair<std::string, uint32_t>> want;
    for (uint32_t r = 1; r <= 20000; ++r) {
        char buf[16];
        // The zeros in front make text order equal number order. Record 1 gives 7919 % 6007 =
        // 1912, so K01912, and record 6008 gives the same key again.
        std::snprintf(buf, sizeof buf, "K%05u", (r * 7919u) % 6007u);  // about three records per key
        t->appendBlank();
        t->putString("NAME", buf);
        want.push_back({buf, r});
    }
    t->commit();
    {
        RunBytes tiny(2000);
        ASSERT_TRUE(t->createOrder("NAMEX", "NAME"));
    }
    ASSERT_TRUE(t->checkIntegrity().empty());
    // Closed first, because another program reads the file next.
    t->close();
    // Pairs sort by key, then by record number, which is the order the index must have.
    std::sort(want.begin(), want.end());

    const std::string index = drv == Driver::CDX ? dir.file("KUNDEN.CDX") : dir.file("NAMEX.NTX");
    const std::string out = vdtest::run("index_dump --type=char '" + index + "' NAMEX 2>/dev/null");
    std::vector<std::pair<std::string, uint32_t>> got;
    size_t pos = 0;
    while (pos < out.size()) {
        size_t nl = out.find('\n', pos);
        // A last line without a line break still counts; pos then moves past the end and the loop
        // stops.
        if (nl == std::string::npos) nl = out.size();
        std::string line = out.substr(pos, nl - pos);
        pos = nl + 1;
        // The record number follows the last blank. What stands before it is the key, padded to
        // the field width, so its trailing blanks are taken off to match the unpadded text in
        // want.
        size_t sp = line.find_last_of(' ');
        std::string key = sp == std::string::npos ? line : line.substr(0, sp);
        while (!key.empty() && key.back() == ' ') key.pop_back();
        // A line without a blank gets record 0, which no expected entry has, so it shows as a
        // mismatch.
        got.push_back({key, sp == std::string::npos ? 0u : uint32_t(std::strtoul(line.c_str() + sp + 1, nullptr, 10))});
    }
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(got[i], want[i]) << "entry " << i;
}

INSTANTIATE_TEST_SUITE_P(Drivers, CompatTinyRuns, ::testing::Values(Driver::CDX, Driver::NTX),
                         [](const auto& i) { return std::string(i.param == Driver::CDX ? "CDX" : "NTX"); });

// The lambda supplies the last part of the test name, so instances end in CDX or NTX instead of a
// bare number.
INSTANTIATE_TEST_SUITE_P(Drivers, TinyRuns, ::testing::Values(Driver::CDX, Driver::NTX),
                         [](const auto& i) { return std::string(i.param == Driver::CDX ? "CDX" : "NTX"); });
