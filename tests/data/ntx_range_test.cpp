/*
 * Checks the counting of index entries between two given entries, both included, against a plain
 * scan over a sorted list. The fixture builds an index on random keys rich in umlauts and keeps
 * the same entries in a list ordered by a reference comparison from the test helpers. NTXRANGEC()
 * and ntxRangeCount() get a path and two pairs of key and record number, so changes made through
 * the fixture's own object are finished with unlockWrite() before counting. NTXRANGE() works one
 * level higher and obtains the keys from a callback.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>

#include "data/ntx.h"
#include "data/ntxrange.h"
#include "ntx_testutil.h"
#include "util/date.h"

using namespace vd::db;
using namespace ntxtest;

namespace {

std::string rtrim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Entries of the sorted list from the first not below lo to the last not above hi.
uint32_t bruteCount(const std::vector<KeyEntry>& sorted, KeyEntry lo, KeyEntry hi) {
    // The pair may come in either order; lo and hi are copies, so the swap does not affect the
    // caller's entries.
    if (refEntryLess(hi, lo)) std::swap(lo, hi);
    uint32_t n = 0;
    for (const auto& e : sorted)
        if (!refEntryLess(e, lo) && !refEntryLess(hi, e)) ++n;
    return n;
}

class NtxRangeGerman : public ::testing::Test {
protected:
    void SetUp() override {
        std::mt19937 rng(2024);
        // code page 850: ü ä Ä ö Ö Ü ß next to their base letters
        const char* alpha[] = {"M", "u", "\x81", "v", "a", "\x84", "A", "\x8E", "o", "\x94",
                               "O", "\x99", "U", "\x9A", "s", "\xE1", "t", "e"};
        for (uint32_t r = 1; r <= 3000; ++r) {
            std::string k;
            // One to four letters out of 18 for 3000 records: one-letter keys alone take about a
            // quarter of the records, so many keys belong to several of them, which the equal-key
            // test needs.
            int len = 1 + int(rng() % 4);
            for (int i = 0; i < len; ++i) k += alpha[rng() % 18];
            entries.push_back({pad(k, 8), r});
        }
        TagSpec s;
        s.name = "NAME";
        s.keyExpr = "NAME";
        s.valueLen = 8;
        path = dir.file("NAME.NTX");
        file = NtxFile::create(path, s, entries);
        sorted = entries;
        // Sorted by the reference order and not read back from the index, so that a wrong order in
        // the index cannot hide.
        std::sort(sorted.begin(), sorted.end(), refEntryLess);
    }
    TempDir dir;
    std::string path;
    std::unique_ptr<NtxFile> file;
    std::vector<KeyEntry> entries, sorted;
};

}  // namespace

TEST_F(NtxRangeGerman, CountsMatchBruteForceForEntriesGivenInEitherOrder) {
    ASSERT_GE(file->depth(), 2);
    std::mt19937 rng(5);
    for (int i = 0; i < 300; ++i) {
        const KeyEntry& a = sorted[rng() % sorted.size()];
        const KeyEntry& b = sorted[rng() % sorted.size()];
        // Starts at -1 so that a 0 afterwards shows that the call has set it.
        int err = -1;
        // keys as the table hands them over: sometimes trimmed, sometimes full width
        std::string ka = i % 2 ? rtrim(a.key) : a.key;
        uint32_t got = NTXRANGEC(path, a.recno, ka, b.recno, rtrim(b.key), false, &err);
        ASSERT_EQ(err, 0) << i;
        ASSERT_EQ(got, bruteCount(sorted, a, b)) << "from " << a.key << "/" << a.recno << " to " << b.key << "/" << b.recno;
    }
    // the whole index
    int err = -1;
    EXPECT_EQ(NTXRANGEC(path, sorted.front().recno, sorted.front().key, sorted.back().recno, sorted.back().key, false, &err),
              sorted.size());
    EXPECT_EQ(err, 0);
    EXPECT_EQ(NTXRANGEC(path, sorted[7].recno, sorted[7].key, sorted[7].recno, sorted[7].key, false, &err), 1u);
}

TEST_F(NtxRangeGerman, UmlautKeysLieBetweenTheirNeighbours) {
    // "Mu" < "Mü" < "Mv": a range from the last "Mu…" entry to the first "Mv…" entry holds all "Mü…"
    auto key = [](const std::string& s) { return pad(s, 8); };
    file->lockWrite();
    Tag* t = file->tags().at(0);
    // Record numbers above 3000 place the new entries behind the fixture's entries with the same
    // key. The range therefore starts after the other Mu records and ends after the other Mv
    // records.
    ASSERT_TRUE(t->insert({key("Mu"), 90001}));
    ASSERT_TRUE(t->insert({key("M\x81"), 90002}));
    ASSERT_TRUE(t->insert({key("M\x81z"), 90003}));
    ASSERT_TRUE(t->insert({key("Mv"), 90004}));
    file->unlockWrite();
    std::vector<KeyEntry> all = forward(*t);
    std::vector<KeyEntry> ref = all;
    std::sort(ref.begin(), ref.end(), refEntryLess);
    // Checked first, because the brute-force count below is only meaningful if both orders agree.
    ASSERT_TRUE(ref == all) << "index order differs from the German order";
    int err = -1;
    uint32_t n = NTXRANGEC(path, 90001, "Mu", 90004, "Mv", false, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(n, bruteCount(ref, {key("Mu"), 90001}, {key("Mv"), 90004}));
    EXPECT_GE(n, 4u);
}

TEST_F(NtxRangeGerman, AfterInsertsAndRemovesTheWalkStillCounts) {
    std::mt19937 rng(9);
    Tag* t = file->tags().at(0);
    file->lockWrite();
    std::vector<KeyEntry> now = sorted;
    for (int i = 0; i < 1500; ++i) {
        size_t at = rng() % now.size();
        ASSERT_TRUE(t->remove(now[at]));
        now.erase(now.begin() + at);
    }
    for (uint32_t r = 5000; r < 5400; ++r) {
        // One letter repeated one to three times: r = 5000 gives 5000 % 4 = 0 and 5000 % 3 = 2, so
        // MMM. Only 12 different keys arise for 400 records, which makes long runs of equal keys.
        KeyEntry e{pad(std::string(1 + r % 3, "Ms\xE1\x9A"[r % 4]), 8), r};
        ASSERT_TRUE(t->insert(e));
        now.push_back(e);
    }
    file->unlockWrite();
    std::sort(now.begin(), now.end(), refEntryLess);
    for (int i = 0; i < 100; ++i) {
        const KeyEntry& a = now[rng() % now.size()];
        const KeyEntry& b = now[rng() % now.size()];
        int err = -1;
        ASSERT_EQ(NTXRANGEC(path, a.recno, a.key, b.recno, b.key, false, &err), bruteCount(now, a, b));
        ASSERT_EQ(err, 0);
    }
}

TEST_F(NtxRangeGerman, AbsentEntries) {
    // first pair absent: counting starts at the entry that would follow it
    const KeyEntry& b = sorted[sorted.size() / 2];
    // No record has this number, so the entry would stand behind the real M entries.
    KeyEntry absent{pad("M", 8), 99999};
    int err = -1;
    uint32_t n = NTXRANGEC(path, absent.recno, "M", b.recno, b.key, false, &err);
    EXPECT_EQ(n, bruteCount(sorted, absent, b));
    // If b lies before the absent entry, the absent one is the upper end of the range, and the
    // error value is left open here.
    if (refEntryLess(absent, b)) EXPECT_EQ(err, 0);

    // second pair absent: reported, count up to where it would stand
    const KeyEntry& a = sorted[10];
    // The key exists but the record number does not, so the end lies behind all records with that
    // key.
    KeyEntry missing{sorted[2000].key, 99998};
    testing::internal::CaptureStderr();
    NtxRangeResult r = ntxRangeCount(path, a.recno, a.key, missing.recno, missing.key, false);
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.status, NtxRangeStatus::EndNotFound);
    EXPECT_NE(out.find("NTXRange ERROR!"), std::string::npos);
    EXPECT_EQ(r.count, bruteCount(sorted, a, missing));
}

TEST_F(NtxRangeGerman, EqualKeysCountByRecordNumberWhateverTheGivenOrder) {
    // find a key with several records
    size_t i = 0;
    while (i + 2 < sorted.size() && sorted[i].key != sorted[i + 2].key) ++i;
    // Equal keys are neighbours in sorted, so the same key at i and i + 2 means three in a row.
    // The call below passes the higher record number first and must still count 3.
    ASSERT_LT(i + 2, sorted.size());
    int err = -1;
    EXPECT_EQ(NTXRANGEC(path, sorted[i + 2].recno, sorted[i].key, sorted[i].recno, sorted[i].key, false, &err), 3u);
    EXPECT_EQ(err, 0);
}

TEST(NtxRange, NumericKeysAreNormalisedLikeTheIndex) {
    TempDir dir;
    std::string path = dir.file("BETRAG.NTX");
    std::vector<double> vals;
    std::vector<KeyEntry> entries;
    std::mt19937 rng(3);
    for (uint32_t r = 1; r <= 2000; ++r) {
        double v = (int(rng() % 200001) - 100000) / 100.0;
        vals.push_back(v);
        entries.push_back({ntxNumberKey(v, 8, 2), r});
    }
    TagSpec s;
    s.name = "BETRAG";
    s.keyExpr = "BETRAG";
    s.keyType = Value::Type::Num;
    s.valueLen = 8;
    s.valueDec = 2;
    NtxFile::create(path, s, entries);
    // Counts on the numbers themselves, with the record number breaking ties, so no key encoding
    // enters the expected result.
    auto between = [&](double lo, uint32_t rlo, double hi, uint32_t rhi) {
        auto less = [](double x, uint32_t rx, double y, uint32_t ry) { return x != y ? x < y : rx < ry; };
        if (less(hi, rhi, lo, rlo)) {
            std::swap(lo, hi);
            std::swap(rlo, rhi);
        }
        uint32_t n = 0;
        for (uint32_t r = 1; r <= vals.size(); ++r)
            if (!less(vals[r - 1], r, lo, rlo) && !less(hi, rhi, vals[r - 1], r)) ++n;
        return n;
    };
    for (int i = 0; i < 200; ++i) {
        uint32_t a = 1 + rng() % 2000, b = 1 + rng() % 2000;
        // Different texts of one number, such as 12.5 or 12.50 with leading blanks, must be
        // converted to the index form 00012.50. %g keeps six significant digits, enough for whole
        // cents up to 1000.00.
        char ta[32], tb[32];
        // the standard text form with blanks in front, or plain
        std::snprintf(ta, sizeof ta, i % 2 ? "%10.2f" : "%g", vals[a - 1]);
        std::snprintf(tb, sizeof tb, "%.2f", vals[b - 1]);
        int err = -1;
        ASSERT_EQ(NTXRANGEC(path, a, ta, b, tb, true, &err), between(vals[a - 1], a, vals[b - 1], b)) << ta << " " << tb;
        ASSERT_EQ(err, 0);
    }
}

TEST(NtxRange, BadFilesGiveNoCount) {
    TempDir dir;
    std::string garbage = dir.file("MUELL.NTX");
    {
        std::ofstream out(garbage, std::ios::binary);
        out << std::string(3000, '\x7F');
    }
    // a cycle: the root's first child pointer names the root itself
    std::string cyc = dir.file("KREIS.NTX");
    {
        TagSpec s;
        s.name = "KREIS";
        s.keyExpr = "NR";
        s.valueLen = 6;
        std::vector<KeyEntry> e;
        // 500 entries do not fit on one page, so the root has a child pointer to overwrite.
        for (uint32_t r = 1; r <= 500; ++r) e.push_back({ntxNumberKey(r, 6, 0), r});
        NtxFile::create(cyc, s, e);
        std::fstream f(cyc, std::ios::binary | std::ios::in | std::ios::out);
        unsigned char h[8];
        f.read(reinterpret_cast<char*>(h), 8);
        uint32_t root = h[4] | (h[5] << 8) | (h[6] << 16) | (uint32_t(h[7]) << 24);
        f.seekg(root + 2);
        unsigned char o[2];
        f.read(reinterpret_cast<char*>(o), 2);
        // An fstream needs repositioning between reading and writing, which seekp() supplies. The
        // item offset counts from the page start, and the child pointer is the item's first field.
        f.seekp(root + (o[0] | (o[1] << 8)));
        f.write(reinterpret_cast<const char*>(&h[4]), 4);
    }
    struct Case {
        const char* what;
        std::string path;
    } cases[] = {{"fehlt", dir.file("FEHLT.NTX")}, {"Unsinn", garbage}, {"Kreis", cyc}};
    for (const auto& c : cases) {
        int err = -1;
        // All three kinds of failure end in one status with count 0 and a reason; NTXRANGEC()
        // reports them as 2.
        NtxRangeResult r = ntxRangeCount(c.path, 1, "000001", 400, "000400", false);
        EXPECT_EQ(r.status, NtxRangeStatus::BadFile) << c.what;
        EXPECT_EQ(r.count, 0u) << c.what;
        EXPECT_FALSE(r.reason.empty()) << c.what;
        EXPECT_EQ(NTXRANGEC(c.path, 1, "000001", 400, "000400", false, &err), 0u);
        EXPECT_EQ(err, 2) << c.what;
    }
}

TEST(NtxRange, TableLevelFormEvaluatesKeysOfTheRecords) {
    // Without a key function the result is the distance of the record numbers plus one, in either
    // order: 10 - 3 + 1 = 8.
    EXPECT_EQ(NTXRANGE(3, 10, "", nullptr), 8u);
    EXPECT_EQ(NTXRANGE(10, 3, "", nullptr), 8u);
    EXPECT_EQ(NTXRANGE(5, 5, "", nullptr), 1u);

    TempDir dir;
    std::string path = dir.file("GEBURT.NTX");
    std::vector<vd::Date> dates;
    std::vector<KeyEntry> entries;
    for (uint32_t r = 1; r <= 400; ++r) {
        dates.push_back(vd::Date::fromYMD(1950 + int(r * 7 % 60), 1 + int(r % 12), 1 + int(r % 28)));
        entries.push_back({vd::DTOS(dates.back()), r});
    }
    TagSpec s;
    s.name = "GEBURT";
    s.keyExpr = "GEBURT";
    s.keyType = Value::Type::Date;
    NtxFile::create(path, s, entries);
    // Plays the part of the table: returns the key value of a record, or nullopt for a number
    // outside 1 to 400.
    auto keyOf = [&](uint32_t r) -> std::optional<Value> {
        if (r < 1 || r > dates.size()) return std::nullopt;
        return Value::date(dates[r - 1]);
    };
    for (uint32_t a : {1u, 17u, 200u}) {
        for (uint32_t b : {2u, 150u, 399u}) {
            uint32_t want = 0;
            auto lo = std::min(std::make_pair(dates[a - 1], a), std::make_pair(dates[b - 1], b));
            auto hi = std::max(std::make_pair(dates[a - 1], a), std::make_pair(dates[b - 1], b));
            for (uint32_t r = 1; r <= 400; ++r) {
                auto p = std::make_pair(dates[r - 1], r);
                if (!(p < lo) && !(hi < p)) ++want;
            }
            int err = -1;
            EXPECT_EQ(NTXRANGE(a, b, path, keyOf, &err), want) << a << " " << b;
            EXPECT_EQ(err, 0);
        }
    }
    int err = -1;
    // keyOf has no value for record 9999; the result is not a partial count but 0, with the same
    // code 2 as for an unreadable file.
    EXPECT_EQ(NTXRANGE(1, 9999, path, keyOf, &err), 0u);  // no such record
    EXPECT_EQ(err, 2);
}
