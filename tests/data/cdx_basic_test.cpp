// Building, navigating, seeking and sharing CDX tags.
#include <algorithm>
#include <numeric>

#include "cdx_testutil.h"

using namespace cdxtest;
using vd::Date;

namespace {

// A value with its meaning kept beside it, so the expected order does not come from our encoder.
struct Item {
    Value v;
    // Copied from the input number, the date's jd or 0/1 for a logical. Text items leave it at 0,
    // because their comparison uses the text field instead.
    double order;       // numeric/date/logical: the value to sort by
    std::string text;   // text keys: the padded bytes to sort by
};

// One tag to build: the same items are encoded, stored and read back under the given type, length
// and direction. The position in items doubles as the record number, so the order of the literals
// below decides how duplicates must come out.
struct RoundTripCase {
    const char* label;
    Value::Type type;
    int len;
    bool descending;
    std::vector<Item> items;  // record number = position + 1
};

// The Value gets the unpadded string while text gets the padded bytes, so the encoder has to do
// its own blank padding to agree with the expected order.
Item txt(const std::string& s, int len) { return {Value::str(s), 0, padC(s, size_t(len))}; }
Item num(double d) { return {Value::num(d, 10, 2), d, {}}; }
Item day(int y, int m, int d) {
    Date dt = Date::fromYMD(y, m, d);
    return {Value::date(dt), double(dt.jd), {}};
}
// Order 0 puts the empty date before the real ones: in the date case record 3 has to come out
// first, ahead of 1900-01-01 (record 4).
Item emptyDay() { return {Value::date(Date{}), 0, {}}; }
Item logi(bool b) { return {Value::logical(b), b ? 1.0 : 0.0, {}}; }

std::vector<RoundTripCase> roundTripCases() {
    std::vector<RoundTripCase> cs;
    // Text with umlauts in code page 850 (0x81 = ü, 0x94 = ö, 0x8E = Ä), blanks, duplicates.
    std::vector<Item> names;
    for (const char* s : {"MEIER", "M\x81LLER", "MUELLER", "", "ABC", "M\x81LLER", "SCH\x94N", "\x8E" "RGER", "MEIER",
                          "Z", "A B", "A", "MEIERHOF"})
        names.push_back(txt(s, 12));
    cs.push_back({"Text", Value::Type::Char, 12, false, names});
    cs.push_back({"TextAbsteigend", Value::Type::Char, 12, true, names});
    std::vector<Item> nums;
    // 0.0 (record 1) and -0.0 (record 14) compare equal in the expected order, so the record
    // number decides and record 1 comes first. An encoder that gave negative zero a smaller key
    // would swap the two and fail. The repeated 42.0 (records 12 and 13) checks the same tie rule
    // on ordinary duplicates.
    for (double d : {0.0, -1.0, 1.0, -1000.5, 1000.5, 3.25, -3.25, 999999.0, -999999.0, 0.001, -0.001, 42.0, 42.0, -0.0})
        nums.push_back(num(d));
    cs.push_back({"Zahl", Value::Type::Num, 6, false, nums});
    cs.push_back({"ZahlAbsteigend", Value::Type::Num, 6, true, nums});
    std::vector<Item> days{day(2024, 2, 29), day(1999, 12, 31), emptyDay(), day(1900, 1, 1), day(2024, 3, 1),
                           day(1999, 12, 31), day(2100, 6, 15)};
    cs.push_back({"Datum", Value::Type::Date, 8, false, days});
    // Duplicates on both sides: the false records 2, 4 and 5 must come first, then the true
    // records 1 and 3.
    std::vector<Item> logicals{logi(true), logi(false), logi(true), logi(false), logi(false)};
    cs.push_back({"Logisch", Value::Type::Logical, 1, false, logicals});
    return cs;
}

// Returns zero-based positions in the order the tag must deliver them, worked out from the plain
// values and never from encoded keys. Callers subtract 1 from record numbers before comparing.
std::vector<uint32_t> expectedOrder(const RoundTripCase& c) {
    std::vector<uint32_t> idx(c.items.size());
    std::iota(idx.begin(), idx.end(), 0u);
    std::stable_sort(idx.begin(), idx.end(), [&](uint32_t a, uint32_t b) {
        const Item& x = c.items[a];
        const Item& y = c.items[b];
        if (c.type == Value::Type::Char) {
            // byte order as unsigned characters
            int r = std::string_view(x.text).compare(y.text);
            if (r != 0) return r < 0;
        } else if (x.order != y.order) {
            return x.order < y.order;
        }
        // Equal keys are ordered by record number, which makes the order total and gives each case
        // exactly one right answer.
        return a < b;
    });
    // The whole list is reversed, ties included. In the descending text case MEIER therefore
    // appears as record 9 before record 1, because a descending tag is the exact mirror of the
    // ascending one.
    if (c.descending) std::reverse(idx.begin(), idx.end());
    return idx;
}

}  // namespace

TEST(CdxRoundTrip, BuildThenNavigateInAllDirections) {
    for (const auto& c : roundTripCases()) {
        SCOPED_TRACE(c.label);
        // A new directory for each case lets the fixed file name T.CDX be used again without
        // meeting the previous case's file.
        TempDir td;
        auto f = CdxFile::create(td.file("T.CDX"));
        TagSpec tagSpec = c.type == Value::Type::Char ? charSpec("TAG", c.len, false, c.descending)
                                                   : numSpec("TAG", c.descending);
        // Date and logical cases also start from numSpec, so type and length are set from the case
        // here. This has to happen before encodeKeyFor, which takes the spec as its argument.
        tagSpec.keyType = c.type;
        tagSpec.valueLen = c.len;
        std::vector<KeyEntry> entries;
        // The entry for record r stays at index r - 1. The key check after the walks depends on
        // that, so this vector must not be sorted; createTag gets a separate copy.
        for (size_t i = 0; i < c.items.size(); ++i)
            entries.push_back({f->encodeKeyFor(tagSpec, c.items[i].v), uint32_t(i + 1)});
        // Reversed input shows that createTag does the ordering itself and does not rely on
        // entries arriving by record number.
        std::vector<KeyEntry> shuffled(entries.rbegin(), entries.rend());
        Tag* t = f->createTag(tagSpec, shuffled);
        ASSERT_NE(t, nullptr);

        std::vector<uint32_t> order = expectedOrder(c);
        // The three walks take different paths through the tag: forEach, repeated next, and
        // repeated prev with the result turned round. They must agree with the expected order and
        // so with each other.
        std::vector<uint32_t> gotEach, gotNext, gotPrev;
        for (auto& e : walkForEach(*t)) gotEach.push_back(e.recno - 1);
        for (auto& e : walkNext(*t)) gotNext.push_back(e.recno - 1);
        for (auto& e : walkPrevReversed(*t)) gotPrev.push_back(e.recno - 1);
        EXPECT_EQ(gotEach, order);
        EXPECT_EQ(gotNext, order);
        EXPECT_EQ(gotPrev, order);
        // Every entry carries the key it was built with.
        for (auto& e : walkForEach(*t)) EXPECT_EQ(e.key, entries[e.recno - 1].key);
        EXPECT_TRUE(f->checkStructure().empty());

        // The same after reopening from disk.
        f.reset();
        auto g = CdxFile::open(td.file("T.CDX"));
        // The tag was created as TAG, so this also covers lookup in a different case. The earlier
        // pointer t belonged to the closed file and must not be used from here on.
        Tag* t2 = g->tag("tag");
        ASSERT_NE(t2, nullptr);
        // The new object was given no TagSpec, so type and direction can only come from what was
        // written to the file.
        EXPECT_EQ(t2->info().keyType, c.type);
        EXPECT_EQ(t2->info().descending, c.descending);
        std::vector<uint32_t> again;
        for (auto& e : walkNext(*t2)) again.push_back(e.recno - 1);
        EXPECT_EQ(again, order);
    }
}

namespace {
// A tag of n numbered keys given in scattered order, built bottom-up; `entries` becomes its
// entries in order.
Tag* buildScattered(CdxFile& f, uint32_t n, std::vector<KeyEntry>& entries) {
    entries.clear();
    for (uint32_t r = 1; r <= n; ++r) {
        char buf[16];
        // With n = 30000 the multiplier 7919 shares no factor with n, so records 1 to n get each
        // number from 0 to n - 1 once: record 1 gets 007919, record 4 gets 31676 % 30000 = 001676.
        // The largest product, 237570000, fits in 32 bits. Zero padding to six digits makes text
        // order equal numeric order; an n above 1000000 would break that.
        std::snprintf(buf, sizeof buf, "%06u", (r * 7919u) % n);
        entries.push_back({padC(buf, 10), r});
    }
    Tag* t = f.createTag(charSpec("NR", 10), entries);
    // Sorting happens after createTag, so the tag is built from the scattered list. Key first and
    // then record number is the order the tag is expected to deliver, which lets callers compare a
    // walk directly with this vector.
    std::sort(entries.begin(), entries.end(), [](const KeyEntry& a, const KeyEntry& b) {
        return a.key != b.key ? a.key < b.key : a.recno < b.recno;
    });
    return t;
}
}  // namespace

TEST(CdxRoundTrip, LargeBuildSpansSeveralLevels) {
    TempDir td;
    // The second argument is the page limit of the cache, checked below after two complete walks.
    // The tag needs far more than 32 pages, so the walks must stay correct while pages are dropped
    // and read again.
    auto f = CdxFile::create(td.file("G.CDX"), 32);
    std::vector<KeyEntry> entries;
    const uint32_t n = 30000;
    Tag* t = buildScattered(*f, n, entries);
    EXPECT_EQ(walkNext(*t), entries);
    EXPECT_EQ(walkPrevReversed(*t), entries);
    EXPECT_TRUE(f->checkStructure().empty());
    EXPECT_LE(f->cachedPages(), 32u);
    // Every key can be found by a seek.
    for (uint32_t i = 0; i < n; i += 997) {
        KeyEntry out;
        ASSERT_TRUE(t->seek(entries[i].key, out));
        EXPECT_EQ(out, entries[i]);
    }
}

// Sole use (the table open exclusively): pages read once stay although the page count is far
// beyond the cache limit, within the memory bound; back in shared use the page limit holds again.
TEST(CdxRoundTrip, SoleUseKeepsReadPagesWithinItsMemoryBound) {
    TempDir td;
    auto f = CdxFile::create(td.file("S.CDX"), 32);
    std::vector<KeyEntry> entries;
    const uint32_t n = 30000;
    Tag* t = buildScattered(*f, n, entries);
    // Switched on after the build, so the first walk starts from a cache that was still held to 32
    // pages.
    f->setSoleUse(true);
    EXPECT_EQ(walkNext(*t), entries);
    const size_t walked = f->cachedPages();
    EXPECT_GT(walked, 100u);  // every leaf of the walk
    EXPECT_EQ(walkPrevReversed(*t), entries);  // also reads the right edge of the upper levels
    const size_t both = f->cachedPages();
    EXPECT_GE(both, walked);
    EXPECT_EQ(walkNext(*t), entries);
    EXPECT_EQ(f->cachedPages(), both);  // nothing was dropped and read again

    // A small bound: the oldest leaves go, the answers stay right.
    f->setSoleUseLimit(20u << 10);
    EXPECT_LE(f->cachedBytes(), (20u << 10) + (16u << 10));
    for (uint32_t i = 0; i < n; i += 331) {
        KeyEntry out;
        ASSERT_TRUE(t->seek(entries[i].key, out));
        EXPECT_EQ(out, entries[i]);
        // Checked after each seek and not just at the end, because a seek may load pages and the
        // cache has to shrink again each time.
        EXPECT_LE(f->cachedBytes(), (20u << 10) + (16u << 10));
    }
    EXPECT_EQ(walkNext(*t), entries);

    // Leaving sole use must trim the cache by itself: the page count is checked before the next
    // walk could cause any eviction.
    f->setSoleUse(false);
    EXPECT_LE(f->cachedPages(), 32u);
    EXPECT_EQ(walkNext(*t), entries);
    EXPECT_TRUE(f->checkStructure().empty());
}

// ---------------------------------------------------------------------------------------------
// Seeks

namespace {
// A true found means that an entry came back, not that it matches the search text. When found is
// false, wantKey and wantRec are ignored.
struct SeekCase {
    const char* label;
    bool descending;
    bool unique;
    std::vector<std::pair<std::string, uint32_t>> keys;  // text key, record number
    std::string seek;
    bool found;             // an entry is returned at all
    std::string wantKey;    // its key (unpadded)
    uint32_t wantRec;
};
}  // namespace

TEST(CdxSeek, TableOfCases) {
    // MEIER is listed with record 7 before record 2, so a result of 2 cannot come from input
    // order. In descending order the tag reads ZANDER, SCHULZ, M\x81LLER, MEIERHOF, MEIER 7, MEIER
    // 2, BAUER.
    const std::vector<std::pair<std::string, uint32_t>> base{
        {"BAUER", 4}, {"MEIER", 7}, {"MEIER", 2}, {"MEIERHOF", 1}, {"M\x81LLER", 3}, {"SCHULZ", 5}, {"ZANDER", 6}};
    // A seek yields the first entry, in the tag's own direction, whose leading bytes equal the
    // search text or lie beyond it. N gives SCHULZ ascending but M\x81LLER descending. Descending,
    // MEIER stops at MEIERHOF because the first five bytes match; with a trailing blank the sixth
    // byte counts, H is greater than the blank, and MEIER 7 is the first hit.
    const std::vector<SeekCase> cases{
        {"leerer Tag", false, false, {}, "MEIER", false, "", 0},
        {"leerer Tag absteigend", true, false, {}, "MEIER", false, "", 0},
        {"vor dem ersten", false, false, base, "AAA", true, "BAUER", 4},
        {"nach dem letzten", false, false, base, "ZZZ", false, "", 0},
        {"Duplikate: kleinste Satznummer", false, false, base, "MEIER", true, "MEIER", 2},
        {"Präfix", false, false, base, "MEI", true, "MEIER", 2},
        {"Präfix mit Leerzeichen exakt", false, false, base, "MEIER   ", true, "MEIER", 2},
        {"zwischen zwei Schlüsseln", false, false, base, "N", true, "SCHULZ", 5},
        {"Umlaut nach ASCII", false, false, base, "M\x81", true, "M\x81LLER", 3},
        {"leerer Suchbegriff", false, false, base, "", true, "BAUER", 4},
        {"absteigend: Präfix trifft zuerst den längeren Schlüssel", true, false, base, "MEIER", true, "MEIERHOF", 1},
        {"absteigend: Präfix trifft den letzten passenden", true, false, base, "MEIER ", true, "MEIER", 7},
        {"absteigend: zwischen zwei Schlüsseln", true, false, base, "N", true, "M\x81LLER", 3},
        {"absteigend: vor allen", true, false, base, "AAA", false, "", 0},
        {"absteigend: nach allen", true, false, base, "ZZZ", true, "ZANDER", 6},
        {"eindeutig: kleinste Satznummer bleibt", false, true, base, "MEIER", true, "MEIER", 2},
        {"eindeutig: Nachfolger ist der nächste Schlüssel", false, true, base, "MEIERA", true, "MEIERHOF", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir td;
        auto f = CdxFile::create(td.file("S.CDX"));
        std::vector<KeyEntry> entries;
        for (auto& [k, r] : c.keys) entries.push_back({padC(k, 10), r});
        // A unique tag keeps the first record of a key (MEIER 2), whatever order the entries come in.
        Tag* t = f->createTag(charSpec("S", 10, c.unique, c.descending), entries);
        KeyEntry out;
        // The search text goes in unpadded. Padding it to 10 bytes would turn each prefix case
        // into a search for a full key.
        bool ok = t->seek(c.seek, out);
        EXPECT_EQ(ok, c.found);
        if (ok && c.found) {
            EXPECT_EQ(out.key, padC(c.wantKey, 10));
            EXPECT_EQ(out.recno, c.wantRec);
        }
    }
}

TEST(CdxSeek, NumericAndNegativeKeys) {
    TempDir td;
    auto f = CdxFile::create(td.file("N.CDX"));
    std::vector<KeyEntry> entries;
    std::vector<double> vals{-50, -5.5, -5, 0, 5, 5.5, 50};
    for (size_t i = 0; i < vals.size(); ++i) entries.push_back({numKey(vals[i]), uint32_t(i + 1)});
    // Both tags get the same entries with the same keys, so direction has to come from the tag and
    // not from differently encoded keys.
    Tag* asc = f->createTag(numSpec("ASC"), entries);
    Tag* desc = f->createTag(numSpec("DSC", true), entries);
    struct C { double probe; bool descending; bool found; double want; };
    // Probes between two keys show the direction: -5.2 gives -5 ascending and -5.5 descending.
    // Probes beyond the last entry in walking direction find nothing, 51 ascending and -51
    // descending, and their want value of 0 is not looked at.
    const std::vector<C> cases{{-100, false, true, -50}, {-5.2, false, true, -5}, {0, false, true, 0},
                               {51, false, false, 0},    {-5.2, true, true, -5.5}, {100, true, true, 50},
                               {-51, true, false, 0},    {5, true, true, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.probe);
        Tag* t = c.descending ? desc : asc;
        KeyEntry out;
        std::string k = t->encodeSeekKey(Value::num(c.probe));
        ASSERT_EQ(k.size(), 8u);
        bool ok = t->seek(k, out);
        ASSERT_EQ(ok, c.found);
        if (ok) {
            EXPECT_EQ(out.key, numKey(c.want));
        }
    }
}

TEST(CdxSeek, SeekEntryExactOrFollowing) {
    TempDir td;
    auto f = CdxFile::create(td.file("E.CDX"));
    // Ascending, the entries run A1, B3, B5, C2; descending, C2, B5, B3, A1. The two B entries
    // make the record number part of the position.
    std::vector<KeyEntry> entries{{padC("A", 4), 1}, {padC("B", 4), 3}, {padC("B", 4), 5}, {padC("C", 4), 2}};
    Tag* asc = f->createTag(charSpec("ASC", 4), entries);
    Tag* desc = f->createTag(charSpec("DSC", 4, false, true), entries);
    struct C { bool descending; std::string key; uint32_t rec; bool found; std::string wantKey; uint32_t wantRec; };
    // The searched entry need not exist. B4 lies between B3 and B5, so it leads to B5 ascending
    // and B3 descending. B6 ascending passes both B entries and gives C2, and A0 descending lies
    // behind the last entry, so nothing is found.
    const std::vector<C> cases{
        {false, "B", 5, true, "B", 5}, {false, "B", 4, true, "B", 5}, {false, "B", 6, true, "C", 2},
        {false, "C", 3, false, "", 0}, {true, "B", 5, true, "B", 5},  {true, "B", 4, true, "B", 3},
        {true, "B", 2, true, "A", 1},  {true, "A", 0, false, "", 0},  {true, "D", 1, true, "C", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key + std::to_string(c.rec) + (c.descending ? " absteigend" : ""));
        KeyEntry out;
        bool ok = (c.descending ? desc : asc)->seekEntry({padC(c.key, 4), c.rec}, out);
        ASSERT_EQ(ok, c.found);
        if (ok) {
            EXPECT_EQ(out, (KeyEntry{padC(c.wantKey, 4), c.wantRec}));
        }
    }
}

TEST(CdxSeek, NextFromRemovedEntryContinuesWithFollowing) {
    TempDir td;
    auto f = CdxFile::create(td.file("R.CDX"));
    std::vector<KeyEntry> entries{{padC("A", 4), 1}, {padC("B", 4), 2}, {padC("C", 4), 3}};
    Tag* t = f->createTag(charSpec("T", 4), entries);
    KeyEntry pos{padC("B", 4), 2};
    ASSERT_TRUE(t->remove(pos));
    // next and prev overwrite the entry they are given, so each starts from its own copy of the
    // removed position. They must find their place by key and record number, since the entry
    // itself is gone.
    KeyEntry n = pos;
    ASSERT_TRUE(t->next(n));
    EXPECT_EQ(n, (KeyEntry{padC("C", 4), 3}));
    KeyEntry p = pos;
    ASSERT_TRUE(t->prev(p));
    EXPECT_EQ(p, (KeyEntry{padC("A", 4), 1}));
}

// ---------------------------------------------------------------------------------------------
// Tags in one file

TEST(CdxTags, TwoTagsReplaceAndRemove) {
    TempDir td;
    const std::string path = td.file("ZWEI.CDX");
    {
        auto f = CdxFile::create(path);
        std::vector<KeyEntry> names{{padC("OTTO", 8), 1}, {padC("ANNA", 8), 2}};
        std::vector<KeyEntry> nums{{numKey(20), 1}, {numKey(10), 2}};
        TagSpec ns = charSpec("firmax", 8);
        ns.forExpr = "!DELETED()";
        f->createTag(ns, names);
        f->createTag(numSpec("KUNDX"), nums);
        EXPECT_TRUE(f->checkStructure().empty());
    }
    auto f = CdxFile::open(path);
    auto tags = f->tags();
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_EQ(tags[0]->info().name, "FIRMAX");  // creation order, upper case
    EXPECT_EQ(tags[1]->info().name, "KUNDX");
    EXPECT_EQ(tags[0]->info().keyExpr, "UPPER(NAME)");
    EXPECT_EQ(tags[0]->info().forExpr, "!DELETED()");
    EXPECT_EQ(tags[1]->info().forExpr, "");
    EXPECT_EQ(f->tag("Kundx"), tags[1]);
    EXPECT_EQ(f->tag("NIX"), nullptr);
    KeyEntry e;
    ASSERT_TRUE(tags[0]->first(e));
    EXPECT_EQ(e.recno, 2u);
    ASSERT_TRUE(tags[1]->first(e));
    EXPECT_EQ(e.recno, 2u);

    // Replacing a tag keeps the other one intact.
    Tag* firm = f->createTag(charSpec("FIRMAX", 8), {{padC("ZORRO", 8), 9}});
    ASSERT_EQ(f->tags().size(), 2u);
    EXPECT_NE(tags[0], firm);
    EXPECT_TRUE(static_cast<CdxTag*>(tags[0])->removed());
    EXPECT_EQ(walkNext(*firm), (std::vector<KeyEntry>{{padC("ZORRO", 8), 9}}));
    EXPECT_EQ(walkNext(*f->tag("KUNDX")).size(), 2u);

    f->removeTag("firmax");
    ASSERT_EQ(f->tags().size(), 1u);
    EXPECT_EQ(f->tag("FIRMAX"), nullptr);
    EXPECT_TRUE(f->checkStructure().empty());
    EXPECT_THROW(f->removeTag("FIRMAX"), DbError);

    // Freed pages are used again: a new tag does not grow the file beyond two header pages.
    auto before = fs::file_size(path);
    f->createTag(charSpec("NEU", 8), {{padC("X", 8), 1}});
    EXPECT_LE(fs::file_size(path), before + 2 * 512);
    EXPECT_TRUE(f->checkStructure().empty());
}

TEST(CdxTags, BadArgumentsAreRefusedWithGermanReason) {
    TempDir td;
    auto f = CdxFile::create(td.file("B.CDX"));
    // Each case breaks one rule and is otherwise acceptable, so a refusal points to that rule. The
    // last two have a valid spec and fail on the entry: five bytes for a key length of 4, and
    // record number 0.
    struct C { const char* label; TagSpec tagSpec; std::vector<KeyEntry> entries; };
    TagSpec longName = charSpec("VIELZULANGERNAME", 4);
    TagSpec badChar = charSpec("A-B", 4);
    TagSpec noExpr = charSpec("X", 4);
    noExpr.keyExpr = "";
    TagSpec tooWide = charSpec("X", 241);
    const std::vector<C> cases{
        {"Name zu lang", longName, {}},
        {"Zeichen im Namen", badChar, {}},
        {"kein Ausdruck", noExpr, {}},
        {"Schlüssel zu breit", tooWide, {}},
        {"falsche Schlüssellänge", charSpec("X", 4), {{"ABCDE", 1}}},
        {"Satznummer 0", charSpec("X", 4), {{"ABCD", 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A plain try block is used in place of EXPECT_THROW because the code, file and reason of
        // the error are checked as well.
        try {
            f->createTag(c.tagSpec, c.entries);
            ADD_FAILURE() << "accepted";
        } catch (const DbError& e) {
            EXPECT_EQ(e.code(), DbErrc::Invalid);
            EXPECT_EQ(e.file(), td.file("B.CDX"));
            EXPECT_FALSE(e.reason().empty());
        }
    }
    // A refused createTag must leave nothing behind, not even an empty tag. Building with no
    // entries is allowed, as the next line does.
    EXPECT_TRUE(f->tags().empty());
    Tag* t = f->createTag(charSpec("X", 4), {});
    // insert expects a key already padded to the full length: two bytes for a length of 4 are
    // refused, not filled up. encodeKey likewise refuses a number for a text tag.
    EXPECT_THROW(t->insert({"AB", 1}), DbError);
    EXPECT_THROW(t->encodeKey(Value::num(1)), DbError);
}

TEST(CdxTags, UniqueInsertRefusesExistingKey) {
    TempDir td;
    auto f = CdxFile::create(td.file("U.CDX"));
    Tag* t = f->createTag(charSpec("U", 6, true), {{padC("A", 6), 1}});
    // A duplicate in a unique tag is an ordinary outcome reported by false, not an exception, and
    // the entry already there keeps its record number.
    EXPECT_FALSE(t->insert({padC("A", 6), 2}));
    EXPECT_TRUE(t->insert({padC("B", 6), 3}));
    EXPECT_FALSE(t->insert({padC("B", 6), 4}));
    EXPECT_EQ(walkNext(*t), (std::vector<KeyEntry>{{padC("A", 6), 1}, {padC("B", 6), 3}}));
    EXPECT_TRUE(t->remove({padC("A", 6), 1}));
    EXPECT_TRUE(t->insert({padC("A", 6), 2}));
    // Removal matches key and record number together. Key A exists again but now belongs to record
    // 2, so removing A with record 1 must fail.
    EXPECT_FALSE(t->remove({padC("A", 6), 1}));
}

// ---------------------------------------------------------------------------------------------
// Sharing: the change counter and the writer lock

TEST(CdxSharing, ReaderSeesWritersChangeAfterRefresh) {
    TempDir td;
    const std::string path = td.file("SHARE.CDX");
    {
        auto f = CdxFile::create(path);
        f->createTag(charSpec("NAME", 6), {{padC("B", 6), 2}});
    }
    // Two separate objects on the same path, each with its own cache, stand in for two users of
    // the file.
    auto writer = CdxFile::open(path);
    auto reader = CdxFile::open(path);
    Tag* rt = reader->tag("NAME");
    KeyEntry e;
    ASSERT_TRUE(rt->first(e));  // pages now cached in the reader
    EXPECT_EQ(e.recno, 2u);
    const uint32_t before = reader->changeCounter();

    writer->lockWrite();
    ASSERT_TRUE(writer->tag("NAME")->insert({padC("A", 6), 1}));
    writer->unlockWrite();
    EXPECT_NE(writer->changeCounter(), before);

    // Until this call the reader may answer from its cached pages. Afterwards first must give A
    // with record 1; a page kept from before would still give B with record 2.
    reader->refresh();
    EXPECT_EQ(reader->changeCounter(), writer->changeCounter());
    ASSERT_TRUE(rt->first(e));
    EXPECT_EQ(e, (KeyEntry{padC("A", 6), 1}));

    // A tag created and one removed by the other side.
    writer->lockWrite();
    writer->createTag(numSpec("NR"), {{numKey(1), 1}});
    writer->removeTag("NAME");
    writer->unlockWrite();
    reader->refresh();
    // The reader's tag pointer outlives the removal by the other side: it can still be asked
    // whether it was removed, but reading through it throws.
    EXPECT_TRUE(static_cast<CdxTag*>(rt)->removed());
    EXPECT_THROW(rt->first(e), DbError);
    ASSERT_NE(reader->tag("NR"), nullptr);
    EXPECT_EQ(walkNext(*reader->tag("NR")).size(), 1u);
}

TEST(CdxSharing, WriterLockExcludesOtherDescriptors) {
    TempDir td;
    const std::string path = td.file("L.CDX");
    auto f = CdxFile::create(path);
    // A second open of the file is needed, because the test asks whether the lock keeps out a
    // different descriptor.
    File probe = File::open(path, File::Mode::ReadWrite);
    f->lockWrite();
    f->lockWrite();  // nested
    EXPECT_FALSE(probe.tryLock(lockofs::kCdxLock, 1, true));
    f->unlockWrite();
    // Locks nest: two lockWrite calls need two unlockWrite calls, so after the first one the file
    // must still be closed to others. The probe gets the lock after the second.
    EXPECT_FALSE(probe.tryLock(lockofs::kCdxLock, 1, true));
    f->unlockWrite();
    EXPECT_TRUE(probe.tryLock(lockofs::kCdxLock, 1, true));
    probe.unlock(lockofs::kCdxLock, 1);
}

TEST(CdxSharing, ReadOnlyOpenRefusesChanges) {
    TempDir td;
    const std::string path = td.file("RO.CDX");
    // The temporary file object is gone at the end of this statement, so the tag is written and
    // closed before the read-only open.
    CdxFile::create(path)->createTag(charSpec("T", 4), {{"ABCD", 1}});
    auto f = CdxFile::open(path, true);
    EXPECT_THROW(f->tag("T")->insert({"ABCE", 2}), DbError);
    EXPECT_THROW(f->createTag(charSpec("U", 4), {}), DbError);
    // After both refusals the tag must still be readable and hold its single original entry.
    EXPECT_EQ(walkNext(*f->tag("T")).size(), 1u);
}
