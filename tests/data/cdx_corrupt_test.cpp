// Damaged CDX files: every case ends in a DbError naming the file, never a crash or a hang,
// and the structure check reports what it finds instead of throwing.
#include <functional>

#include "cdx_testutil.h"

using namespace cdxtest;

namespace {

// Absolute file offsets noted while the sample is built, so a damage function adds only a field's
// place within its page or header. firstLeaf is the page that the first entry in the root of T
// points to.
struct Layout {
    std::string path;
    uint32_t tagHeader = 0;
    uint32_t root = 0;
    uint32_t firstLeaf = 0;
    uint32_t secondTagHeader = 0;
    uint32_t secondRoot = 0;
};

// Shared by the tag and the patch offsets, which must move together. An entry in an interior page
// takes 18 bytes: 10 of key, 4 of record number and 4 of child offset.
constexpr int kKeyLen = 10;

// A file with a two-level tag "T" (text, 3000 entries) and a small tag "U".
Layout buildSample(const TempDir& td) {
    Layout l;
    l.path = td.file("KAPUTT.CDX");
    auto f = CdxFile::create(l.path);
    std::vector<KeyEntry> entries;
    for (uint32_t r = 1; r <= 3000; ++r) {
        char buf[16];
        // Zero padding makes byte order equal record order: record 1 gives "K00001", then four
        // blanks.
        std::snprintf(buf, sizeof buf, "K%05u", r);
        entries.push_back({padC(buf, kKeyLen), r});
    }
    auto* t = static_cast<CdxTag*>(f->createTag(charSpec("T", kKeyLen), entries));
    auto* u = static_cast<CdxTag*>(f->createTag(charSpec("U", 4), {{"ABCD", 1}, {"ABCE", 2}}));
    l.tagHeader = t->headerOffset();
    l.root = t->rootPage();
    l.secondTagHeader = u->headerOffset();
    l.secondRoot = u->rootPage();
    // Read through a second descriptor while f is still open, so this relies on createTag having
    // written the root to disk.
    std::string root = readBytes(l.path, l.root, 512);
    EXPECT_EQ(uint8_t(root[0]) & 2, 0) << "sample tag should have an interior root";
    // The first entry follows the 12-byte page head, so its child offset sits at 12 + 10 + 4 = 26,
    // high byte first.
    l.firstLeaf = rdbe32(root, 12 + kKeyLen + 4);
    return l;
}

// Walks every tag both ways and seeks; true when a Corrupt DbError naming the file came out.
bool walkFails(CdxFile& f) {
    // Forward, backward and by seek, because each can meet a damaged field on a different path.
    // "ZZZ" sorts after all keys of both tags and so leads to the far end.
    try {
        for (Tag* t : f.tags()) {
            walkForEach(*t);
            walkPrevReversed(*t);
            KeyEntry e;
            t->seek("K01500", e);
            t->seek("ZZZ", e);
        }
    } catch (const DbError& e) {
        EXPECT_EQ(e.code(), DbErrc::Corrupt) << e.what();
        EXPECT_EQ(e.file(), f.path());
        return true;
    }
    return false;
}

// walkFails counts only when openFails is false. With both false the damage leaves walks working,
// and only checkStructure has to notice it.
struct CorruptCase {
    const char* label;
    std::function<void(const Layout&)> damage;
    bool openFails;  // else: open works, walking fails or only the check notices
    bool walkFails;
};

std::string le16(uint16_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; }
// Child offsets in interior pages are stored high byte first, while roots, neighbours and counts
// are low byte first. A patch in the wrong order would test some other damage than its label says.
std::string be32(uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

}  // namespace

TEST(CdxCorrupt, DamagedFilesGiveDbError) {
    // Offset 0 of the file holds the root of the tag directory. In a tag header the root is at +0
    // and the key length at +12; in a leaf the page kind is at +0, the key count at +2, the right
    // neighbour at +8, the masks from +18, the record-number bits at +20, the entry width at +23
    // and the entries from +24. A tag header spans 1024 bytes, so cutting the file at
    // secondTagHeader + 512 leaves half of one.
    const std::vector<CorruptCase> cases{
        {"Datei abgeschnitten", [](const Layout& l) { fs::resize_file(l.path, 700); }, true, true},
        {"Wurzel des Tag-Verzeichnisses ungerade", [](const Layout& l) { patchBytes(l.path, 0, le32(0x12345)); }, true, true},
        {"Wurzel des Tag-Verzeichnisses hinter dem Ende", [](const Layout& l) { patchBytes(l.path, 0, le32(0x7FFFFE00)); }, true, true},
        {"Schlüssellänge 0", [](const Layout& l) { patchBytes(l.path, l.tagHeader + 12, le16(0)); }, true, true},
        {"Schlüssellänge 500", [](const Layout& l) { patchBytes(l.path, l.tagHeader + 12, le16(500)); }, true, true},
        {"Tag-Wurzel hinter dem Ende", [](const Layout& l) { patchBytes(l.path, l.tagHeader, le32(0x40000000)); }, true, true},
        {"Tag-Kopf hinter dem Ende",
         [](const Layout& l) { fs::resize_file(l.path, l.secondTagHeader + 512); }, true, true},
        {"Kind verweist auf die Wurzel (Zyklus)",
         [](const Layout& l) { patchBytes(l.path, l.root + 12 + kKeyLen + 4, be32(l.root)); }, false, true},
        {"Kindverweis ungerade", [](const Layout& l) { patchBytes(l.path, l.root + 12 + kKeyLen + 4, be32(l.root + 3)); }, false, true},
        {"Blatt: Feldbreite 0", [](const Layout& l) { patchBytes(l.path, l.firstLeaf + 23, std::string(1, '\0')); }, false, true},
        {"Blatt: Schlüsselzahl riesig", [](const Layout& l) { patchBytes(l.path, l.firstLeaf + 2, le16(60000)); }, false, true},
        {"Blatt: Satznummernbits 40", [](const Layout& l) { patchBytes(l.path, l.firstLeaf + 20, std::string(1, char(40))); }, false, true},
        {"Blatt: Masken falsch", [](const Layout& l) { patchBytes(l.path, l.firstLeaf + 18, std::string(1, char(0x3F))); }, false, true},
        {"Blatt: Seitenart 7", [](const Layout& l) { patchBytes(l.path, l.firstLeaf, le16(7)); }, false, true},
        {"Blatt: rechter Nachbar auf sich selbst",
         [](const Layout& l) { patchBytes(l.path, l.firstLeaf + 8, le32(l.firstLeaf)); }, false, true},
        {"Blatt: Schlüsseldaten überlappen",
         [](const Layout& l) { patchBytes(l.path, l.firstLeaf + 24, std::string(3, '\xFF')); }, false, true},
        {"Schlüssel im Knoten passt nicht zum Kind",
         [](const Layout& l) { patchBytes(l.path, l.root + 12, "A"); }, false, false},
        {"zwei Tags teilen eine Seite",
         [](const Layout& l) { patchBytes(l.path, l.secondTagHeader, le32(l.firstLeaf)); }, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir td;
        // A new file for each case keeps damages from adding up. buildSample has closed its
        // CdxFile by now, so the patch lands on finished bytes and open reads them afresh.
        Layout l = buildSample(td);
        c.damage(l);
        std::unique_ptr<CdxFile> f;
        try {
            f = CdxFile::open(l.path);
        } catch (const DbError& e) {
            EXPECT_TRUE(c.openFails) << e.what();
            EXPECT_EQ(e.code(), DbErrc::Corrupt) << e.what();
            EXPECT_EQ(e.file(), l.path);
            EXPECT_FALSE(e.reason().empty());
            continue;
        }
        EXPECT_FALSE(c.openFails) << "opened";
        if (c.walkFails) {
            EXPECT_TRUE(walkFails(*f)) << "walk did not notice";
        }
        // Runs on the same object even after a walk has thrown: the check must still work then,
        // and return its findings rather than throw.
        std::vector<std::string> problems;
        EXPECT_NO_THROW(problems = f->checkStructure());
        EXPECT_FALSE(problems.empty()) << "check did not notice";
    }
}

TEST(CdxCorrupt, MissingOrForeignFileIsRefused) {
    TempDir td;
    try {
        CdxFile::open(td.file("FEHLT.CDX"));
        FAIL() << "opened";
    } catch (const DbError& e) {
        // A missing file has its own code, so callers can tell it from a damaged one.
        EXPECT_EQ(e.code(), DbErrc::NotFound);
    }
    // A text file of the right size is no index.
    const std::string p = td.file("TEXT.CDX");
    {
        std::FILE* fp = std::fopen(p.c_str(), "wb");
        // 4096 bytes are eight whole 512-byte pages, so the length gives nothing away. Read as a
        // header, the root offset would be 0x78787878, far past the end.
        std::string junk(4096, 'x');
        std::fwrite(junk.data(), 1, junk.size(), fp);
        std::fclose(fp);
    }
    EXPECT_THROW(CdxFile::open(p), DbError);
}

// The control for the damage cases: without a patch the same walks and the same check find
// nothing, so failures there come from the damage.
TEST(CdxCorrupt, SoundSampleHasNoProblems) {
    TempDir td;
    Layout l = buildSample(td);
    auto f = CdxFile::open(l.path);
    EXPECT_FALSE(walkFails(*f));
    EXPECT_TRUE(f->checkStructure().empty());
    EXPECT_EQ(walkForEach(*f->tag("T")).size(), 3000u);
}
