// Our CDX files read by an independent reader (index_dump of the XBase Perl modules), and a CDX
// file laid out byte by byte from the published format (not by our writer) read by us.
#include <cmath>
#include <cstring>
#include <set>
#include <sstream>

#include "cdx_testutil.h"

using namespace cdxtest;

namespace {

bool haveIndexDump() {
    int st = 0;
    runCommand("command -v index_dump >/dev/null 2>&1", &st);
    return st == 0;
}

std::string shellQuote(const std::string& s) {
    std::string r = "'";
    for (char c : s) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return r + "'";
}

std::vector<std::string> lines(const std::string& s) {
    std::vector<std::string> r;
    std::istringstream in(s);
    std::string l;
    while (std::getline(in, l)) r.push_back(l);
    return r;
}

std::string rtrim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

}  // namespace

TEST(CompatCdxIndexDump, ListsTagsAndKeysInOrder) {
    if (!haveIndexDump()) GTEST_SKIP() << "index_dump (libdbd-xbase-perl) not installed";
    TempDir td;
    const std::string path = td.file("ADRESSEN.CDX");
    std::vector<KeyEntry> names, nums;
    std::vector<double> values;
    for (uint32_t r = 1; r <= 1500; ++r) {
        // Shared prefixes, trailing blanks and duplicates exercise the leaf compression.
        char buf[32];
        std::snprintf(buf, sizeof buf, "%s%u", (r % 3 == 0) ? "M\x81LLER" : (r % 3 == 1) ? "MEIER" : "ABEL", (r * 37) % 400);
        names.push_back({padC(buf, 14), r});
        double v = (r % 2 ? -1.0 : 1.0) * double((r * 53) % 1000) / 4.0;
        values.push_back(v);
        nums.push_back({numKey(v), r});
    }
    {
        auto f = CdxFile::create(path);
        f->createTag(charSpec("NAME", 14), names);
        f->createTag(numSpec("KUNDX"), nums);
        ASSERT_TRUE(f->checkStructure().empty());
    }

    int st = 0;
    std::string tagList = runCommand("index_dump --type=char " + shellQuote(path) + " 2>&1", &st);
    ASSERT_EQ(st, 0) << tagList;
    EXPECT_EQ(lines(tagList), (std::vector<std::string>{"KUNDX", "NAME"}));

    // Text keys: "key recno" per line, in our order, trailing blanks dropped by the reader.
    std::sort(names.begin(), names.end(), [](const KeyEntry& a, const KeyEntry& b) {
        return a.key != b.key ? a.key < b.key : a.recno < b.recno;
    });
    std::string dump = runCommand("index_dump --type=char " + shellQuote(path) + " NAME 2>&1", &st);
    ASSERT_EQ(st, 0) << dump.substr(0, 500);
    auto got = lines(dump);
    ASSERT_EQ(got.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i)
        ASSERT_EQ(got[i], rtrim(names[i].key) + " " + std::to_string(names[i].recno)) << "line " << i;

    // Numeric keys: the reader decodes the stored doubles itself.
    std::vector<std::pair<double, uint32_t>> want;
    for (size_t i = 0; i < values.size(); ++i) want.push_back({values[i], uint32_t(i + 1)});
    std::sort(want.begin(), want.end());
    dump = runCommand("index_dump --type=num " + shellQuote(path) + " KUNDX 2>&1", &st);
    ASSERT_EQ(st, 0) << dump.substr(0, 500);
    got = lines(dump);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        std::istringstream in(got[i]);
        double v = NAN;
        uint32_t rec = 0;
        in >> v >> rec;
        ASSERT_EQ(v, want[i].first) << "line " << i << ": " << got[i];
        ASSERT_EQ(rec, want[i].second) << "line " << i;
    }
}

TEST(CompatCdxIndexDump, ReadsTagsAfterInsertsAndRemoves) {
    if (!haveIndexDump()) GTEST_SKIP() << "index_dump (libdbd-xbase-perl) not installed";
    TempDir td;
    const std::string path = td.file("WECHSEL.CDX");
    std::vector<std::string> expect;
    {
        auto f = CdxFile::create(path);
        Tag* t = f->createTag(charSpec("PLZ", 5), {});
        std::set<std::pair<std::string, uint32_t>> model;
        for (uint32_t r = 1; r <= 2000; ++r) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "%05u", (r * 7919) % 99999);
            t->insert({buf, r});
            model.insert({buf, r});
        }
        for (uint32_t r = 1; r <= 2000; r += 3) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "%05u", (r * 7919) % 99999);
            ASSERT_TRUE(t->remove({buf, r}));
            model.erase({buf, r});
        }
        ASSERT_TRUE(f->checkStructure().empty());
        for (auto& [k, r] : model) expect.push_back(k + " " + std::to_string(r));
    }
    int st = 0;
    std::string dump = runCommand("index_dump --type=char " + shellQuote(path) + " PLZ 2>&1", &st);
    ASSERT_EQ(st, 0) << dump.substr(0, 500);
    EXPECT_EQ(lines(dump), expect);
}

// ---------------------------------------------------------------------------------------------
// A file as another program would write it, laid out here byte by byte: tag names padded with
// NULs, other bit widths in the leaves, a zero free-list pointer, no marker of ours, a numeric
// tag with trailing NUL bytes compressed away and a descending tag with a FOR expression.

namespace {

struct Bytes {
    std::vector<unsigned char> b;
    explicit Bytes(size_t n) : b(n, 0) {}
    void u16(size_t at, unsigned v) { b[at] = v & 0xFF; b[at + 1] = (v >> 8) & 0xFF; }
    void u32(size_t at, uint32_t v) { for (int i = 0; i < 4; ++i) b[at + size_t(i)] = (v >> (8 * i)) & 0xFF; }
    void u32be(size_t at, uint32_t v) { for (int i = 0; i < 4; ++i) b[at + size_t(i)] = (v >> (24 - 8 * i)) & 0xFF; }
    void text(size_t at, const std::string& s) { for (size_t i = 0; i < s.size(); ++i) b[at + i] = (unsigned char)s[i]; }
};

// Sortable 8-byte form of a double, written out longhand.
std::string foreignNum(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    if (v < 0) bits = ~bits;
    else bits ^= 0x8000000000000000ull;
    std::string s;
    for (int i = 7; i >= 0; --i) s.push_back(char((bits >> (8 * i)) & 0xFF));
    return s;
}

struct LeafKey { std::string key; uint32_t rec; };

// One compact leaf. `fill` is the byte trailing counts stand for.
void foreignLeaf(Bytes& f, size_t at, unsigned attr, uint32_t left, uint32_t right, const std::vector<LeafKey>& keys,
                 int keyLen, int recBits, int dupBits, int trailBits, int fieldBytes, char fill, bool compressTrail) {
    f.u16(at, attr);
    f.u16(at + 2, unsigned(keys.size()));
    f.u32(at + 4, left);
    f.u32(at + 8, right);
    f.u32(at + 14, (uint32_t)((1ull << recBits) - 1));
    f.b[at + 18] = (unsigned char)((1 << dupBits) - 1);
    f.b[at + 19] = (unsigned char)((1 << trailBits) - 1);
    f.b[at + 20] = (unsigned char)recBits;
    f.b[at + 21] = (unsigned char)dupBits;
    f.b[at + 22] = (unsigned char)trailBits;
    f.b[at + 23] = (unsigned char)fieldBytes;
    size_t tail = at + 512;
    std::string prev;
    for (size_t i = 0; i < keys.size(); ++i) {
        const std::string& k = keys[i].key;
        int trail = 0;
        if (compressTrail)
            while (trail < keyLen && k[size_t(keyLen - 1 - trail)] == fill) ++trail;
        int dup = 0;
        if (i > 0)
            while (dup < keyLen - trail && prev[size_t(dup)] == k[size_t(dup)]) ++dup;
        uint64_t field = keys[i].rec | (uint64_t(dup) << recBits) | (uint64_t(trail) << (recBits + dupBits));
        for (int j = 0; j < fieldBytes; ++j) f.b[at + 24 + i * size_t(fieldBytes) + size_t(j)] = (field >> (8 * j)) & 0xFF;
        std::string part = k.substr(size_t(dup), size_t(keyLen - dup - trail));
        tail -= part.size();
        f.text(tail, part);
        prev = k;
    }
    f.u16(at + 12, unsigned(tail - (at + 24 + keys.size() * size_t(fieldBytes))));
}

void foreignHeader(Bytes& f, size_t at, uint32_t root, int keyLen, unsigned options, bool descending,
                   const std::string& keyExpr, const std::string& forExpr) {
    f.u32(at, root);
    f.u32(at + 4, 0);
    f.u16(at + 12, unsigned(keyLen));
    f.b[at + 14] = (unsigned char)options;
    f.b[at + 15] = 1;
    f.u16(at + 502, descending ? 1 : 0);
    f.u16(at + 504, unsigned(keyExpr.size() + forExpr.size() + 2));
    f.u16(at + 506, unsigned(forExpr.size() + 1));
    f.u16(at + 510, unsigned(keyExpr.size() + 1));
    f.text(at + 512, keyExpr);
    f.text(at + 512 + keyExpr.size() + 1, forExpr);
}

// namesKeepNuls: the NUL padding of the tag names stays in the keys (not compressed away).
std::string writeForeignFile(const std::string& path, bool namesKeepNuls = false) {
    Bytes f(0x1600);
    const uint32_t none = 0xFFFFFFFF;
    // File header = header of the tag of tags (its root leaf at 0x400).
    foreignHeader(f, 0, 0x400, 10, 0xE0, false, "", "");
    f.u32(8, 5);  // change counter
    std::string kundx("KUNDX\0\0\0\0\0", 10), name("NAME\0\0\0\0\0\0", 10);
    foreignLeaf(f, 0x400, 3, none, none, {{kundx, 0x600}, {name, 0x1000}}, 10, 24, 4, 4, 4, '\0', !namesKeepNuls);
    // KUNDX: numbers, an interior root over two leaves.
    foreignHeader(f, 0x600, 0xA00, 8, 0x60, false, "KUNDEN_NR", "");
    std::vector<LeafKey> l1{{foreignNum(-7.5), 4}, {foreignNum(0), 1}, {foreignNum(1), 2}, {foreignNum(2), 3}};
    std::vector<LeafKey> l2{{foreignNum(10), 5}, {foreignNum(10), 6}, {foreignNum(250), 7}};
    foreignLeaf(f, 0xC00, 2, none, 0xE00, l1, 8, 16, 4, 4, 3, '\0', true);
    foreignLeaf(f, 0xE00, 2, 0xC00, none, l2, 8, 16, 4, 4, 3, '\0', true);
    f.u16(0xA00, 1);
    f.u16(0xA02, 2);
    f.u32(0xA04, none);
    f.u32(0xA08, none);
    f.text(0xA0C, l1.back().key);
    f.u32be(0xA0C + 8, 3);
    f.u32be(0xA0C + 12, 0xC00);
    f.text(0xA0C + 16, l2.back().key);
    f.u32be(0xA0C + 24, 7);
    f.u32be(0xA0C + 28, 0xE00);
    // NAME: text, descending, with a FOR expression; one root leaf.
    foreignHeader(f, 0x1000, 0x1400, 8, 0x68, true, "UPPER(NAME)", "!DELETED()");
    foreignLeaf(f, 0x1400, 3, none, none,
                {{"ABEL    ", 3}, {"MUELLER ", 2}, {"MUELLERS", 4}, {"M\x81LLER  ", 1}}, 8, 16, 4, 4, 3, ' ', true);
    std::FILE* fp = std::fopen(path.c_str(), "wb");
    EXPECT_NE(fp, nullptr);
    std::fwrite(f.b.data(), 1, f.b.size(), fp);
    std::fclose(fp);
    return path;
}

}  // namespace

TEST(CompatCdxForeign, ReadsFileLaidOutByOtherSoftware) {
  for (bool namesKeepNuls : {false, true}) {
    SCOPED_TRACE(namesKeepNuls ? "Tagnamen mit NUL" : "Tagnamen komprimiert");
    TempDir td;
    const std::string path = writeForeignFile(td.file("FREMD.CDX"), namesKeepNuls);
    auto f = CdxFile::open(path);
    auto tags = f->tags();
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_EQ(tags[0]->info().name, "KUNDX");
    EXPECT_EQ(tags[1]->info().name, "NAME");
    EXPECT_EQ(tags[0]->info().keyExpr, "KUNDEN_NR");
    EXPECT_EQ(tags[1]->info().keyExpr, "UPPER(NAME)");
    EXPECT_EQ(tags[1]->info().forExpr, "!DELETED()");
    EXPECT_TRUE(tags[1]->info().descending);
    EXPECT_EQ(tags[0]->info().keyLen, 8);

    // The header does not say the key is numeric; the table tells us (trailing bytes are NULs).
    auto* kundx = static_cast<CdxTag*>(tags[0]);
    kundx->setKeyType(Value::Type::Num, 6, 0);
    std::vector<KeyEntry> want{{foreignNum(-7.5), 4}, {foreignNum(0), 1}, {foreignNum(1), 2}, {foreignNum(2), 3},
                               {foreignNum(10), 5},   {foreignNum(10), 6}, {foreignNum(250), 7}};
    EXPECT_EQ(walkNext(*kundx), want);
    EXPECT_EQ(walkPrevReversed(*kundx), want);
    KeyEntry e;
    ASSERT_TRUE(kundx->seek(kundx->encodeSeekKey(Value::num(5)), e));
    EXPECT_EQ(e, (KeyEntry{foreignNum(10), 5}));

    std::vector<KeyEntry> names{{"M\x81LLER  ", 1}, {"MUELLERS", 4}, {"MUELLER ", 2}, {"ABEL    ", 3}};
    EXPECT_EQ(walkNext(*tags[1]), names);
    ASSERT_TRUE(tags[1]->seek("MUELLER ", e));
    EXPECT_EQ(e, (KeyEntry{"MUELLER ", 2}));
    auto problems = f->checkStructure();
    EXPECT_TRUE(problems.empty()) << problems.front();

    // Our writer continues the foreign file without breaking it.
    f->lockWrite();
    for (uint32_t r = 8; r < 300; ++r) ASSERT_TRUE(kundx->insert({foreignNum(double(r % 50) - 20), r}));
    ASSERT_TRUE(tags[1]->insert({"MEIER   ", 8}));
    f->unlockWrite();
    EXPECT_TRUE(f->checkStructure().empty());
    EXPECT_EQ(walkForEach(*kundx).size(), 7u + 292u);
    EXPECT_EQ(walkNext(*tags[1])[3], (KeyEntry{"MEIER   ", 8}));
  }
}

TEST(CompatCdxForeign, ForeignFileReadByIndexDumpToo) {
    // The hand-made fixture is itself checked against the independent reader, so the two
    // readers agree on what the published layout means.
    if (!haveIndexDump()) GTEST_SKIP() << "index_dump (libdbd-xbase-perl) not installed";
    TempDir td;
    const std::string path = writeForeignFile(td.file("FREMD.CDX"));
    int st = 0;
    EXPECT_EQ(lines(runCommand("index_dump --type=char " + shellQuote(path) + " 2>&1", &st)),
              (std::vector<std::string>{"KUNDX", "NAME"}));
    EXPECT_EQ(lines(runCommand("index_dump --type=num " + shellQuote(path) + " KUNDX 2>&1", &st)),
              (std::vector<std::string>{"-7.5 4", "0 1", "1 2", "2 3", "10 5", "10 6", "250 7"}));
    EXPECT_EQ(lines(runCommand("index_dump --type=char " + shellQuote(path) + " NAME 2>&1", &st)),
              (std::vector<std::string>{"ABEL 3", "MUELLER 2", "MUELLERS 4", "M\x81LLER 1"}));
}
