/*
 * Exercises the NTX index library, from single key bytes up to whole files on disk. Key encoding
 * and comparison come first, then building, seeking, random changes, sharing between two open
 * objects, and damaged files. Expected results come from somewhere other than the tree itself:
 * fixed tables, the typed values, or a sorted set kept in step with the index. Successful inserts
 * and removes run between lockWrite() and unlockWrite(); afterwards a second object on the same
 * path must see the same entries once it is opened or refreshed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>

#include "data/dberror.h"
#include "data/file.h"
#include "data/ntx.h"
#include "ntx_testutil.h"
#include "util/date.h"

using namespace vd::db;
using namespace ntxtest;

namespace {

// Describes a text tag whose keys are len bytes wide. Entries handed to create() or insert() must
// already have that width, which is why callers run short texts through pad().
TagSpec specC(int len, bool unique = false, bool desc = false) {
    TagSpec s;
    s.name = "KUNDE";
    s.keyExpr = "UPPER(NAME)";
    s.keyType = Value::Type::Char;
    s.valueLen = len;
    s.unique = unique;
    s.descending = desc;
    return s;
}

TagSpec specN(int len, int dec) {
    TagSpec s;
    s.name = "NUMMER";
    s.keyExpr = "BETRAG";
    s.keyType = Value::Type::Num;
    s.valueLen = len;
    s.valueDec = dec;
    return s;
}

TagSpec specD() {
    TagSpec s;
    s.name = "DATUM";
    s.keyExpr = "GEBURT";
    s.keyType = Value::Type::Date;
    s.valueLen = 8;
    return s;
}

uint16_t rd16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t rd32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }

std::vector<uint8_t> readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}
void writeAll(const std::string& path, const std::vector<uint8_t>& b) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

std::string text(const std::vector<KeyEntry>& v) {
    std::string r;
    for (auto& e : v) r += "[" + e.key + "/" + std::to_string(e.recno) + "]";
    return r;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Key forms

TEST(NtxKeys, NumberKeyForms) {
    // A negative number is written as its magnitude with each digit c replaced by 92 - c. A larger
    // magnitude thus gives smaller bytes, and all of them lie below '0', which puts negatives
    // before positives. Example: -1234567 does not fit width 4, is capped at 9999, and '9' (57)
    // becomes '#' (35).
    struct Case {
        double v;
        int width, dec;
        const char* want;
    } cases[] = {
        {5, 6, 0, "000005"},
        {0, 4, 0, "0000"},
        {-0.0, 4, 0, "0000"},
        {2.5, 4, 0, "0003"},           // halves round away from zero like STR()
        {-2.5, 4, 0, ",,,)"},          // magnitude 0003, each char c -> 92 - c
        {12.5, 8, 2, "00012.50"},
        {-12.5, 8, 2, ",,,+*.',"},     // '.' stays '.'
        {0.07, 6, 2, "000.07"},
        {1234567, 4, 0, "9999"},       // too wide: the largest key
        {-1234567, 4, 0, "####"},
        {999999, 6, 0, "999999"},
    };
    for (const auto& c : cases) EXPECT_EQ(ntxNumberKey(c.v, c.width, c.dec), c.want) << c.v;
}

TEST(NtxKeys, NumberKeysSortLikeTheirValues) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> d(-99999.0, 99999.0);
    // Added by hand: both sides of zero and the two ends of the range. 99999.99 becomes 099999.99
    // in width 9, so no value is capped, which would make different numbers share a key.
    std::vector<double> vals = {0, -0.01, 0.01, -1, 1, -10, 10, -99999.99, 99999.99};
    for (int i = 0; i < 2000; ++i) vals.push_back(std::round(d(rng) * 100) / 100);
    std::sort(vals.begin(), vals.end());
    for (size_t i = 1; i < vals.size(); ++i) {
        std::string a = ntxNumberKey(vals[i - 1], 9, 2), b = ntxNumberKey(vals[i], 9, 2);
        // Rounding to cents can yield the same number twice, or -0.0 next to 0. Both pairs compare
        // equal as doubles and must give one identical key.
        if (vals[i - 1] == vals[i])
            EXPECT_EQ(a, b);
        else
            EXPECT_LT(ntxCompare(a, b), 0) << vals[i - 1] << " " << vals[i] << " " << a << " " << b;
    }
}

TEST(NtxKeys, ValueEncoding) {
    // pad fills short text with blanks up to len. Text that is too long is cut, and numbers get
    // their leading zeros even with pad false. The empty date becomes eight blanks, which sort
    // before any digit.
    struct Case {
        Value v;
        int len, dec;
        bool pad;
        std::string want;
    } cases[] = {
        {Value::str("Meier"), 8, 0, true, "Meier   "},
        {Value::str("Meier"), 8, 0, false, "Meier"},
        {Value::str("Meierhofer"), 6, 0, false, "Meierh"},
        {Value::date(vd::Date::fromYMD(2024, 1, 31)), 8, 0, true, "20240131"},
        {Value::date(vd::Date{}), 8, 0, true, "        "},
        {Value::logical(true), 1, 0, true, "T"},
        {Value::logical(false), 1, 0, false, "F"},
        {Value::num(-3, 5, 0), 5, 0, false, ",,,,)"},
        {Value::num(42.126, 7, 2), 7, 2, true, "0042.13"},
    };
    for (const auto& c : cases) EXPECT_EQ(ntxEncodeValue(c.v, c.len, c.dec, c.pad), c.want) << c.want;
}

// Umlauts and ß have code page 850 byte values above the ASCII letters, so a plain byte comparison
// would put ü (0x81) behind v (0x76). In the second row the literal is split because the hex
// escape would otherwise swallow the following a as another digit.
TEST(NtxKeys, GermanLettersSortDirectlyAfterTheirBaseLetter) {
    // each row: strictly ascending
    const std::vector<std::vector<std::string>> rows = {
        {"Mu", "M\x81", "Mv"},            // u < ü < v
        {"Mua", "M\x81" "a", "Mva"},      // the first differing byte decides
        {"Ma", "M\x84", "Mb"},            // a < ä < b
        {"A", "\x8E", "B"},               // A < Ä < B
        {"Ho", "H\x94", "Hp"},            // o < ö < p
        {"O", "\x99", "P"},               // O < Ö < P
        {"U", "\x9A", "V"},               // U < Ü < V
        {"Stras", "Stra\xE1", "Strat"},   // s < ß < t
        {"Z", "a", "\x81"},               // plain bytes keep their order
    };
    for (const auto& r : rows) {
        for (size_t i = 1; i < r.size(); ++i) {
            EXPECT_LT(ntxCompare(r[i - 1], r[i]), 0) << r[i - 1] << " < " << r[i];
            EXPECT_GT(ntxCompare(r[i], r[i - 1]), 0);
        }
    }
    EXPECT_EQ(ntxCompare("M\x81ller", "M\x81ller"), 0);
}

// ---------------------------------------------------------------------------------------------
// Build and navigation

TEST(NtxBuild, RoundTripsInValueOrderForEveryKeyType) {
    struct Case {
        const char* name;
        TagSpec tagSpec;
        std::vector<Value> values;
    };
    std::mt19937 rng(11);
    std::vector<Value> nums, dates, texts;
    for (int i = 0; i < 3000; ++i) {
        nums.push_back(Value::num(std::round((int(rng() % 200001) - 100000) * 1.0) / 100, 9, 2));
        dates.push_back(Value::date(vd::Date::fromYMD(1900 + int(rng() % 200), 1 + int(rng() % 12), 1 + int(rng() % 28))));
        std::string s;
        const char* alpha[] = {"a", "b", "u", "v", "\x81", "\x84", "s", "\xE1", "M", "U", "\x9A"};
        // The limit is drawn again on each pass, so short texts are more frequent. The first pass
        // is always taken and k never gets beyond 5, giving one to six letters, which the key
        // width of 6 holds without cutting.
        for (int k = 0; k < 1 + int(rng() % 6); ++k) s += alpha[rng() % 11];
        texts.push_back(Value::str(s));
    }
    std::vector<Case> cases = {
        {"Zahlen", specN(9, 2), nums},
        {"Daten", specD(), dates},
        {"Texte", specC(6), texts},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string path = dir.file("IDX.NTX");
        std::vector<KeyEntry> entries;
        std::vector<std::pair<Value, uint32_t>> model;
        {
            // Serves only to encode the values through encodeKeyFor(). It is destroyed at the end
            // of this block, before the real index is created under the same path.
            auto probe = NtxFile::create(path, c.tagSpec);
            for (size_t i = 0; i < c.values.size(); ++i) {
                entries.push_back({probe->encodeKeyFor(c.tagSpec, c.values[i]), uint32_t(i + 1)});
                model.emplace_back(c.values[i], uint32_t(i + 1));
            }
        }
        // expected order from the values themselves, not from the keys
        std::stable_sort(model.begin(), model.end(), [&](const auto& a, const auto& b) {
            switch (a.first.type) {
                case Value::Type::Num:
                    if (a.first.n != b.first.n) return a.first.n < b.first.n;
                    break;
                case Value::Type::Date:
                    if (a.first.d != b.first.d) return a.first.d < b.first.d;
                    break;
                default: {
                    std::string x = pad(a.first.s, 6), y = pad(b.first.s, 6);
                    if (refKeyLess(x, y)) return true;
                    if (refKeyLess(y, x)) return false;
                }
            }
            return a.second < b.second;
        });
        std::shuffle(entries.begin(), entries.end(), rng);
        auto f = NtxFile::create(path, c.tagSpec, entries);
        Tag* t = f->tags().at(0);
        auto fwd = forward(*t);
        ASSERT_EQ(fwd.size(), model.size());
        for (size_t i = 0; i < model.size(); ++i) ASSERT_EQ(fwd[i].recno, model[i].second) << "position " << i;
        auto bwd = backward(*t);
        std::reverse(bwd.begin(), bwd.end());
        EXPECT_EQ(bwd, fwd);
        // With a single level the walks would never have to cross from one page to another.
        EXPECT_GE(f->depth(), 2);
        EXPECT_TRUE(f->checkStructure().empty());

        // reopened by a second object: same content, same info
        auto g = NtxFile::open(path);
        // The name looked up comes from IDX.NTX, not from the spec, and its letter case does not
        // matter.
        Tag* u = g->tag("idx");
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(u->info().keyType, c.tagSpec.keyType);
        EXPECT_EQ(u->info().keyExpr, c.tagSpec.keyExpr);
        EXPECT_EQ(forward(*u), fwd);
    }
}

TEST(NtxBuild, HeaderPassesTheIndexFileCheck) {
    TempDir dir;
    std::string path = dir.file("KUNDE.NTX");
    // An empty index, one with many pages, and one whose 256-byte keys leave room for just two
    // items on a page.
    struct Case {
        TagSpec tagSpec;
        int keyLen;
        size_t entries;
    } cases[] = {{specC(30), 30, 0}, {specN(6, 0), 6, 5000}, {specC(256), 256, 50}};
    for (auto& c : cases) {
        std::vector<KeyEntry> e;
        for (size_t i = 0; i < c.entries; ++i) e.push_back({std::string(c.keyLen, char('0' + i % 10)), uint32_t(i + 1)});
        NtxFile::create(path, c.tagSpec, e);
        auto b = readAll(path);
        ASSERT_GE(b.size(), 2048u);
        EXPECT_EQ(b.size() % 1024, 0u);
        EXPECT_GE(rd16(&b[0]), 1);                 // signature
        EXPECT_GE(rd16(&b[2]), 1);                 // version
        EXPECT_GE(rd32(&b[4]), 1024u);             // first page
        EXPECT_LT(rd32(&b[4]), b.size());
        EXPECT_EQ(rd16(&b[14]), c.keyLen);
        // Besides the key an item holds a 4-byte child page pointer and a 4-byte record number.
        EXPECT_EQ(rd16(&b[12]), c.keyLen + 8);     // item size
        int maxItems = rd16(&b[18]);
        EXPECT_GE(maxItems, 2);
        // A page has a 2-byte count, then a 2-byte offset per item plus the items, with room for
        // one item more than the maximum. With 256-byte keys each item costs 266 bytes: 2 + 3 *
        // 266 = 800 fits and 2 + 4 * 266 = 1066 does not, so maxItems can only be 2.
        EXPECT_LE(2 + (maxItems + 1) * (2 + c.keyLen + 8), 1024);
        EXPECT_EQ(rd16(&b[20]), maxItems / 2);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[22])), c.tagSpec.keyExpr);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[538])), "KUNDE");
    }
}

TEST(NtxBuild, FlagsAndExpressionsSurviveReopening) {
    TempDir dir;
    std::string path = dir.file("plz.ntx");
    TagSpec s = specC(12, true, true);
    s.name = "";  // taken from the file name
    s.keyExpr = "UPPER(PLZ+ORT)";
    s.forExpr = ".NOT. DELETED()";
    NtxFile::create(path, s, {{pad("12345", 12), 1}});
    auto f = NtxFile::open(path, true);
    const TagInfo& i = f->tags().at(0)->info();
    EXPECT_EQ(i.name, "PLZ");
    EXPECT_EQ(i.keyExpr, s.keyExpr);
    EXPECT_EQ(i.forExpr, s.forExpr);
    EXPECT_TRUE(i.unique);
    EXPECT_TRUE(i.descending);
    EXPECT_EQ(i.keyLen, 12);
    EXPECT_NE(f->tag("Plz"), nullptr);
    EXPECT_EQ(f->tag("ORT"), nullptr);
    // opened for reading only: no changes
    EXPECT_THROW(f->lockWrite(), DbError);
    EXPECT_THROW(f->tags().at(0)->insert({pad("1", 12), 2}), DbError);
}

TEST(NtxBuild, RemoveTagLeavesAnEmptyReadableFile) {
    TempDir dir;
    std::string path = dir.file("WEG.NTX");
    auto f = NtxFile::create(path, specC(4), {{"ABCD", 1}, {"EFGH", 2}});
    // The tag disappears from f, while the file stays a valid index: another opener still finds a
    // tag, without entries. createTag() can then fill the same file again.
    f->removeTag("weg");
    EXPECT_TRUE(f->tags().empty());
    EXPECT_EQ(f->tag("WEG"), nullptr);
    auto g = NtxFile::open(path);
    KeyEntry e;
    EXPECT_FALSE(g->tags().at(0)->first(e));
    Tag* t = f->createTag(specC(4), {{"WXYZ", 3}});
    ASSERT_TRUE(t->first(e));
    EXPECT_EQ(e.recno, 3u);
}

// On an empty tree these calls report false and do not throw. seek() accepts the short text A,
// whereas seekEntry() is given a key of full width.
TEST(NtxBuild, EmptyIndexHasNoEntries) {
    TempDir dir;
    auto f = NtxFile::create(dir.file("LEER.NTX"), specC(10));
    Tag* t = f->tags().at(0);
    KeyEntry e;
    EXPECT_FALSE(t->first(e));
    EXPECT_FALSE(t->last(e));
    EXPECT_FALSE(t->seek("A", e));
    EXPECT_FALSE(t->seekEntry({pad("A", 10), 1}, e));
    EXPECT_TRUE(f->checkStructure().empty());
}

// ---------------------------------------------------------------------------------------------
// Seeks

struct SeekCase {
    const char* what;
    std::string key;
    std::optional<KeyEntry> want;
};

// build() must come before run(), which uses t. The pointer t refers to a tag of f and is valid
// only as long as f is.
class NtxSeek : public ::testing::Test {
protected:
    // BERTA occurs with records 7, 2 and 11, out of order, and M\x9aLLER stands beside MULLER, so
    // one small set covers sorting, duplicates and umlauts.
    void build(bool unique, bool desc) {
        std::vector<KeyEntry> e = {
            {pad("BERTA", 8), 7}, {pad("ANTON", 8), 3}, {pad("BERTA", 8), 2}, {pad("M\x9aLLER", 8), 5},
            {pad("MULLER", 8), 9}, {pad("CAESAR", 8), 4}, {pad("BERTA", 8), 11}, {pad("MVZ", 8), 1},
        };
        f = NtxFile::create(dir.file("SEEK.NTX"), specC(8, unique, desc), e);
        t = f->tags().at(0);
    }
    void run(const std::vector<SeekCase>& cases) {
        for (const auto& c : cases) {
            KeyEntry got;
            bool ok = t->seek(c.key, got);
            ASSERT_EQ(ok, c.want.has_value()) << c.what;
            if (ok) EXPECT_EQ(got, *c.want) << c.what << ": " << got.key << "/" << got.recno;
        }
    }
    // Declared first so that it is destroyed last, after f has gone.
    TempDir dir;
    std::unique_ptr<NtxFile> f;
    Tag* t = nullptr;
};

// seek() finds the first entry whose key is not below the wanted one, comparing just the
// characters given. BZ is above BERTA at its second letter and so lands on CAESAR, while MU
// matches MULLER and does not go on to the Ü entry behind it.
TEST_F(NtxSeek, Ascending) {
    build(false, false);
    run({
        {"vor dem ersten", "AAA", KeyEntry{pad("ANTON", 8), 3}},
        {"genau", pad("CAESAR", 8), KeyEntry{pad("CAESAR", 8), 4}},
        {"Duplikate: kleinste Satznummer", pad("BERTA", 8), KeyEntry{pad("BERTA", 8), 2}},
        {"Präfix", "BER", KeyEntry{pad("BERTA", 8), 2}},
        {"zwischen zwei Schlüsseln", "BZ", KeyEntry{pad("CAESAR", 8), 4}},
        {"Umlaut nach Grundbuchstabe", "M\x9a", KeyEntry{pad("M\x9aLLER", 8), 5}},
        {"Grundbuchstabe vor Umlaut", "MU", KeyEntry{pad("MULLER", 8), 9}},
        {"nach dem Umlaut", "MV", KeyEntry{pad("MVZ", 8), 1}},
        {"hinter dem letzten", "ZZ", std::nullopt},
        {"leerer Schlüssel", "", KeyEntry{pad("ANTON", 8), 3}},
    });
}

// A descending tag reverses the whole order, record numbers included, so BERTA runs 11, 7, 2.
// Seeks then stop at the first entry not above the key: BZ gives BERTA/11. The prefix BER also has
// to match BERTA, although the full key is the greater of the two.
TEST_F(NtxSeek, DescendingRunsBackwards) {
    build(false, true);
    std::vector<uint32_t> order;
    for (auto& e : forward(*t)) order.push_back(e.recno);
    EXPECT_EQ(order, (std::vector<uint32_t>{1, 5, 9, 4, 11, 7, 2, 3}));
    run({
        {"vor dem ersten (größter)", "ZZ", KeyEntry{pad("MVZ", 8), 1}},
        {"genau", pad("CAESAR", 8), KeyEntry{pad("CAESAR", 8), 4}},
        {"Duplikate: größte Satznummer zuerst", pad("BERTA", 8), KeyEntry{pad("BERTA", 8), 11}},
        {"Präfix", "BER", KeyEntry{pad("BERTA", 8), 11}},
        {"zwischen zwei Schlüsseln", "BZ", KeyEntry{pad("BERTA", 8), 11}},
        {"hinter dem letzten", "AAA", std::nullopt},
    });
    KeyEntry e;
    ASSERT_TRUE(t->seekEntry({pad("BERTA", 8), 6}, e));  // absent: the one that follows in logical order
    EXPECT_EQ(e, (KeyEntry{pad("BERTA", 8), 2}));
    ASSERT_TRUE(t->seekEntry({pad("BERTA", 8), 7}, e));
    EXPECT_EQ(e.recno, 7u);
    ASSERT_TRUE(t->prev(e));
    EXPECT_EQ(e.recno, 11u);
    ASSERT_TRUE(t->last(e));
    EXPECT_EQ(e.recno, 3u);
}

TEST_F(NtxSeek, UniqueKeepsTheFirstOfAKey) {
    build(true, false);
    std::vector<uint32_t> order;
    for (auto& e : forward(*t)) order.push_back(e.recno);
    // Of the three BERTA entries record 2 stays, the lowest number, although record 7 comes first
    // in the input.
    EXPECT_EQ(order, (std::vector<uint32_t>{3, 2, 4, 9, 5, 1}));
    f->lockWrite();
    // Refused although record 1 is lower than the stored record 2: once the index is built, the
    // entry already present wins.
    EXPECT_FALSE(t->insert({pad("BERTA", 8), 1}));
    EXPECT_TRUE(t->insert({pad("BERTB", 8), 1}));
    f->unlockWrite();
    run({{"Duplikat abgewiesen", pad("BERTA", 8), KeyEntry{pad("BERTA", 8), 2}}});
}

TEST_F(NtxSeek, SeekEntryAndStepsOverVanishedEntries) {
    build(false, false);
    KeyEntry e;
    ASSERT_TRUE(t->seekEntry({pad("BERTA", 8), 8}, e));
    EXPECT_EQ(e, (KeyEntry{pad("BERTA", 8), 11}));
    // next/prev from an entry that is no longer there continue from where it stood
    KeyEntry gone{pad("BERTA", 8), 8};
    ASSERT_TRUE(t->next(gone));
    EXPECT_EQ(gone.recno, 11u);
    gone = {pad("BERTA", 8), 8};
    ASSERT_TRUE(t->prev(gone));
    EXPECT_EQ(gone.recno, 7u);
    KeyEntry lastOne{pad("MVZ", 8), 1};
    EXPECT_FALSE(t->next(lastOne));
}

// ---------------------------------------------------------------------------------------------
// Insert and remove against a model

TEST(NtxModel, RandomInsertsAndRemovesKeepTheTreeSound) {
    // Each random operation is applied to the tag and to a std::set, and both must hold the same
    // entries at the end.
    struct Case {
        const char* name;
        int keyLen;  // long keys give few items per page and deep trees
        bool unique, desc;
        int ops;
        // Page limit of the cache. With few pages allowed, changed pages have to be written out
        // and read back during the run, so a change lost on the way would show up.
        size_t cache;
    } cases[] = {
        {"kurze Schlüssel", 6, false, false, 6000, 256},
        {"lange Schlüssel, kleiner Cache", 100, false, false, 3000, 8},
        {"eindeutig", 40, true, false, 3000, 16},
        {"absteigend", 60, false, true, 3000, 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::mt19937 rng(c.keyLen * 31 + c.ops);
        std::set<KeyEntry, bool (*)(const KeyEntry&, const KeyEntry&)> model(refEntryLess);
        std::vector<KeyEntry> initial;
        // Builds a key of three letters from v. Example: v = 10 gives 10 % 7 = 3, 1 % 7 = 1 and 0,
        // so \x9A, B, A. At most 343 different keys arise, so duplicates are common.
        auto mk = [&](uint32_t v) {
            const char* alpha[] = {"A", "B", "U", "\x9A", "s", "\xE1", "t"};
            std::string k;
            for (int i = 0; i < 3; ++i) k += alpha[(v >> (i * 3)) % 7];
            return pad(k, c.keyLen);
        };
        for (uint32_t i = 1; i <= 400; ++i) initial.push_back({mk(rng() % 400), i});
        auto f = NtxFile::create(dir.file("MODELL.NTX"), specC(c.keyLen, c.unique, c.desc), initial);
        f->setCacheLimit(c.cache);
        Tag* t = f->tags().at(0);
        std::set<std::string> keys;
        for (auto& e : initial) {
            // Record numbers ascend in initial, so the first entry seen for a key has the lowest
            // number, the same one a unique tag keeps.
            if (c.unique && keys.count(e.key)) continue;
            keys.insert(e.key);
            model.insert(e);
        }
        uint32_t nextRec = 401;
        f->lockWrite();
        for (int op = 0; op < c.ops; ++op) {
            // Inserts have a slight edge of 55 percent, and below 50 entries they are forced, so
            // the removal branch never meets an empty model.
            bool doInsert = model.size() < 50 || rng() % 100 < 55;
            if (doInsert) {
                KeyEntry e{mk(rng() % 400), nextRec++};
                // keys counts only for unique tags. Otherwise a remove erases a key that other
                // records may still have, and the set no longer says which keys exist.
                bool dup = c.unique && keys.count(e.key);
                ASSERT_EQ(t->insert(e), !dup);
                if (!dup) {
                    model.insert(e);
                    keys.insert(e.key);
                }
            } else {
                auto it = model.begin();
                std::advance(it, rng() % model.size());
                KeyEntry e = *it;
                ASSERT_TRUE(t->remove(e));
                ASSERT_FALSE(t->remove(e));
                keys.erase(e.key);
                model.erase(it);
            }
            // Every 500 operations the lock is released and taken again, so the structure is
            // checked between writing sessions as well as at the end.
            if (op % 500 == 499) {
                f->unlockWrite();
                auto probs = f->checkStructure();
                ASSERT_TRUE(probs.empty()) << probs.front();
                f->lockWrite();
            }
        }
        f->unlockWrite();
        std::vector<KeyEntry> want(model.begin(), model.end());
        if (c.desc) std::reverse(want.begin(), want.end());
        auto got = forward(*t);
        ASSERT_EQ(got.size(), want.size());
        EXPECT_TRUE(got == want);
        auto back = backward(*t);
        std::reverse(back.begin(), back.end());
        EXPECT_TRUE(back == want);
        EXPECT_LE(f->cachedPages(), std::max<size_t>(c.cache, 8));

        auto g = NtxFile::open(dir.file("MODELL.NTX"));
        EXPECT_TRUE(forward(*g->tags().at(0)) == want);
        EXPECT_TRUE(g->checkStructure().empty());

        // remove everything: the tree shrinks back to an empty root and freed pages get reused
        f->lockWrite();
        for (auto& e : want) ASSERT_TRUE(t->remove(e));
        f->unlockWrite();
        KeyEntry none;
        EXPECT_FALSE(t->first(none));
        EXPECT_EQ(f->depth(), 1);
        EXPECT_TRUE(f->checkStructure().empty());
        auto sizeBefore = std::filesystem::file_size(dir.file("MODELL.NTX"));
        // The first fifth in the tag's own order, so forward() must return it unchanged. It needs
        // no more pages than the removal has freed, so the file may not grow.
        std::vector<KeyEntry> some(want.begin(), want.begin() + want.size() / 5);
        f->lockWrite();
        for (auto& e : some) ASSERT_TRUE(t->insert(e));
        f->unlockWrite();
        EXPECT_EQ(std::filesystem::file_size(dir.file("MODELL.NTX")), sizeBefore);
        EXPECT_TRUE(forward(*t) == some);
        EXPECT_TRUE(f->checkStructure().empty());
    }
}

// ---------------------------------------------------------------------------------------------
// Sharing

TEST(NtxSharing, SecondObjectSeesChangesAfterRefresh) {
    TempDir dir;
    std::string path = dir.file("GETEILT.NTX");
    std::vector<KeyEntry> e;
    for (uint32_t i = 1; i <= 2000; ++i) e.push_back({ntxNumberKey(i, 6, 0), i});
    auto a = NtxFile::create(path, specN(6, 0), e);
    auto b = NtxFile::open(path);
    Tag* ta = a->tags().at(0);
    Tag* tb = b->tags().at(0);
    KeyEntry x;
    ASSERT_TRUE(tb->last(x));  // b caches pages
    EXPECT_EQ(x.recno, 2000u);
    uint16_t before = b->changeCounter();

    a->lockWrite();
    // another opener cannot take the writer lock meanwhile
    File probe = File::open(path, File::Mode::ReadWrite);
    // The writer lock covers one byte at a fixed offset in the file; the failed try shows that a
    // holds it.
    EXPECT_FALSE(probe.tryLock(lockofs::kNtxLock, 1, true));
    // 300 entries at the end and one removal at the front change both edges of the tree: 2000 +
    // 300 - 1 = 2299 remain.
    for (uint32_t i = 2001; i <= 2300; ++i) ASSERT_TRUE(ta->insert({ntxNumberKey(i, 6, 0), i}));
    ASSERT_TRUE(ta->remove({ntxNumberKey(1, 6, 0), 1}));
    a->unlockWrite();
    EXPECT_TRUE(probe.tryLock(lockofs::kNtxLock, 1, true));
    // Given back because b->lockWrite() further down needs the same lock.
    probe.unlock(lockofs::kNtxLock, 1);

    EXPECT_NE(a->changeCounter(), before);
    // b has read pages from before the changes made by a; refresh() has to bring it to the new
    // change counter and the current tree.
    b->refresh();
    EXPECT_EQ(b->changeCounter(), a->changeCounter());
    ASSERT_TRUE(tb->last(x));
    EXPECT_EQ(x.recno, 2300u);
    ASSERT_TRUE(tb->first(x));
    EXPECT_EQ(x.recno, 2u);
    EXPECT_EQ(forward(*tb).size(), 2299u);

    // and the other way round
    b->lockWrite();
    // -1 becomes ,,,,,+ and sorts before 000002, so record 9999 moves to the front.
    ASSERT_TRUE(tb->insert({ntxNumberKey(-1, 6, 0), 9999}));
    b->unlockWrite();
    a->refresh();
    ASSERT_TRUE(ta->first(x));
    EXPECT_EQ(x.recno, 9999u);
}

TEST(NtxSharing, RebuildByOneObjectIsSeenByAnother) {
    TempDir dir;
    std::string path = dir.file("NEU.NTX");
    auto a = NtxFile::create(path, specC(10), {{pad("ALT", 10), 1}});
    auto b = NtxFile::open(path);
    KeyEntry x;
    ASSERT_TRUE(b->tags().at(0)->first(x));
    a->lockWrite();
    // Replaces the only tag by one of another type and key width, with entries out of order: key 1
    // belongs to record 8 and must come first.
    a->createTag(specN(5, 0), {{ntxNumberKey(3, 5, 0), 4}, {ntxNumberKey(1, 5, 0), 8}});
    a->unlockWrite();
    b->refresh();
    Tag* t = b->tags().at(0);
    EXPECT_EQ(t->info().keyLen, 5);
    EXPECT_EQ(t->info().keyType, Value::Type::Num);
    ASSERT_TRUE(t->first(x));
    EXPECT_EQ(x.recno, 8u);
}

// ---------------------------------------------------------------------------------------------
// Damaged files

TEST(NtxDamage, BadFilesGiveDbErrorNamingTheFile) {
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        bool failsOnOpen;  // otherwise on reading the tree
    };
    auto put32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
    };
    auto put16 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
        b[at] = uint8_t(v);
        b[at + 1] = uint8_t(v >> 8);
    };
    // The root's first item: its child pointer.
    auto rootItem = [](std::vector<uint8_t>& b, int slot) {
        // The header holds the root's file offset at byte 4. In the page a 2-byte count is
        // followed by 2-byte item offsets relative to the page start, so slot 1 is read at root +
        // 4. The child pointer is the first field of the item.
        uint32_t root = rd32(&b[4]);
        return root + rd16(&b[root + 2 + 2 * slot]);
    };
    // With 6-byte keys an item has 14 bytes, not 99, and 4000 items cannot fit into 1024 bytes.
    // Offset 1020 leaves only 4 of the 14 bytes on the page, and a child pointer plus 3 is no page
    // boundary.
    std::vector<Case> cases = {
        {"zu kurz", [](auto& b) { b.resize(200); }, true},
        {"Kennung", [&](auto& b) { put16(b, 0, 0); }, true},
        {"Version", [&](auto& b) { put16(b, 2, 0); }, true},
        {"Wurzel hinter dem Ende", [&](auto& b) { put32(b, 4, uint32_t(b.size()) + 4096); }, true},
        {"Wurzel im Kopf", [&](auto& b) { put32(b, 4, 0); }, true},
        {"Eintragslänge", [&](auto& b) { put16(b, 12, 99); }, true},
        {"Einträge je Seite", [&](auto& b) { put16(b, 18, 4000); }, true},
        {"Schlüsselausdruck ohne Ende", [&](auto& b) { std::memset(&b[22], 'X', 256); }, true},
        {"Kindverweis hinter dem Ende", [&](auto& b) { put32(b, rootItem(b, 0), 1024u * 5000); }, false},
        {"Kindverweis schief", [&](auto& b) { put32(b, rootItem(b, 1), rd32(&b[rootItem(b, 1)]) + 3); }, false},
        {"Kreis zur Wurzel", [&](auto& b) { put32(b, rootItem(b, 1), rd32(&b[4])); }, false},
        {"Seite doppelt verwendet", [&](auto& b) { put32(b, rootItem(b, 1), rd32(&b[rootItem(b, 0)])); }, false},
        {"Anzahl zu groß", [&](auto& b) { put16(b, rd32(&b[4]), 999); }, false},
        {"Eintrag außerhalb der Seite", [&](auto& b) { put16(b, rd32(&b[4]) + 2, 1020); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::string path = dir.file("KAPUTT.NTX");
        std::vector<KeyEntry> e;
        // 3000 entries need more than one page, so the root has the child pointers that the damage
        // functions change.
        for (uint32_t i = 1; i <= 3000; ++i) e.push_back({ntxNumberKey(i, 6, 0), i});
        NtxFile::create(path, specN(6, 0), e);
        auto bytes = readAll(path);
        c.damage(bytes);
        writeAll(path, bytes);
        try {
            auto f = NtxFile::open(path);
            ASSERT_FALSE(c.failsOnOpen) << "opened";
            EXPECT_FALSE(f->checkStructure().empty());
            forward(*f->tags().at(0));
            backward(*f->tags().at(0));
            FAIL() << "no error";
        } catch (const DbError& err) {
            EXPECT_EQ(err.code(), DbErrc::Corrupt);
            EXPECT_EQ(err.file(), path);
            EXPECT_FALSE(err.reason().empty());
        }
    }
}

TEST(NtxDamage, MissingFile) {
    TempDir dir;
    try {
        NtxFile::open(dir.file("FEHLT.NTX"));
        FAIL() << "no error";
    } catch (const DbError& e) {
        EXPECT_EQ(e.code(), DbErrc::NotFound);
        EXPECT_NE(e.file().find("FEHLT.NTX"), std::string::npos);
    }
}

TEST(NtxDamage, WrongKeyLengthIsRefused) {
    TempDir dir;
    // Neither create() nor insert() cuts or pads a key: seven bytes are refused for width 5, and
    // so are two.
    EXPECT_THROW(NtxFile::create(dir.file("X.NTX"), specC(5), {{"ZU LANG", 1}}), DbError);
    auto f = NtxFile::create(dir.file("Y.NTX"), specC(5));
    f->lockWrite();
    EXPECT_THROW(f->tags().at(0)->insert({"AB", 1}), DbError);
    f->unlockWrite();
    EXPECT_TRUE(f->checkStructure().empty());
}
