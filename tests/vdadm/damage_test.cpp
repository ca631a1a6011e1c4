// Structural damage that used to read as fewer or other rows with exit 0: an index leaf that
// lost keys, a tag root pointer moved, a header record count one low, a header one byte
// short, field names and types no writer of ours makes. Each one is found by check, and
// every command that walks the damaged part ends with exit 1 naming the file.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "data/catalog.h"
#include "common/tempdir.h"

namespace fs = std::filesystem;

namespace {

const std::string kVdadm = VD_TEST_BINARY_DIR "/../vdadm";

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeAll(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}

// Wraps s for the shell. A single quote inside closes the quoting, adds an escaped quote and opens
// it again: a'b becomes 'a'\''b'.
std::string quote(const std::string& s) {
    std::string r = "'";
    for (char c : s) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return r + "'";
}

struct Result {
    int code = -1;
    std::string out, err;
};

// Keeps stdout and stderr apart, because check's problem lines are looked for in one and the names
// from failing commands in the other. Each call overwrites the two files in scratch, so they are
// read before returning.
Result vdadm(const std::string& scratch, const std::vector<std::string>& args) {
    // The offscreen platform lets Qt run without a display.
    std::string cmd = "QT_QPA_PLATFORM=offscreen " + quote(kVdadm);
    for (const auto& a : args) cmd += " " + quote(a);
    cmd += " >" + quote(scratch + "/out") + " 2>" + quote(scratch + "/err") + " </dev/null";
    const int st = std::system(cmd.c_str());
    Result r;
    // A crash by signal becomes -1 and cannot pass for the exit code 1 the tests expect.
    r.code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.out = readAll(scratch + "/out");
    r.err = readAll(scratch + "/err");
    return r;
}

// The casts to uint8_t matter: a plain char above 0x7F may be negative and would fill the upper
// bits. The bytes 34 12 give 0x1234. The caller must keep o + 1 inside d.
uint32_t le16(const std::string& d, size_t o) { return uint8_t(d[o]) | uint32_t(uint8_t(d[o + 1])) << 8; }
uint32_t le32(const std::string& d, size_t o) { return le16(d, o) | le16(d, o + 2) << 16; }
uint32_t be32(const std::string& d, size_t o) {
    return uint32_t(uint8_t(d[o])) << 24 | uint32_t(uint8_t(d[o + 1])) << 16 | uint32_t(uint8_t(d[o + 2])) << 8 |
           uint8_t(d[o + 3]);
}
void put16(std::string& d, size_t o, uint32_t v) {
    d[o] = char(v & 0xFF);
    d[o + 1] = char((v >> 8) & 0xFF);
}
void put32(std::string& d, size_t o, uint32_t v) {
    put16(d, o, v & 0xFFFF);
    put16(d, o + 2, v >> 16);
}

// The CDX layout as it lies in the file: the tag list is a compact index at offset 0 whose
// record numbers are the tags' header offsets; a tag's header holds its root page and key
// length; interior entries are key, record (big endian), child (big endian); leaves are
// linked by their right pointer at offset 8.
constexpr uint32_t kPage = 512;

// Goes down the leftmost branch to the first leaf. Bit 2 of the page's first word marks a leaf;
// elsewhere the first entry starts at offset 12 with the key and a 4-byte record number before the
// child, so with key length 6 the child is at offset 22. The limit of 16 levels ends the loop if
// pages point in a circle.
uint32_t firstLeaf(const std::string& d, uint32_t page, uint32_t keyLen) {
    for (int depth = 0; depth < 16 && !(le16(d, page) & 2); ++depth) page = be32(d, page + 12 + keyLen + 4);
    return page;
}

std::vector<uint32_t> leafRecnos(const std::string& d, uint32_t page) {
    std::vector<uint32_t> r;
    // The leaf head holds the number of keys at offset 2, the mask for the record number at 14 and
    // the size of one entry at 23.
    const uint32_t count = le16(d, page + 2), mask = le32(d, page + 14), bytes = uint8_t(d[page + 23]);
    for (uint32_t i = 0; i < count; ++i) {
        uint64_t v = 0;
        // Entries are packed little endian from offset 24 on, so the highest byte is taken in
        // first. The record number sits in the low bits: the bytes 05 00 40 make 0x400005, which
        // the mask 0xFFFF cuts to 5.
        for (int b = int(bytes) - 1; b >= 0; --b) v = (v << 8) | uint8_t(d[page + 24 + i * bytes + uint32_t(b)]);
        r.push_back(uint32_t(v) & mask);
    }
    return r;
}

// All values are byte offsets in the file; leaves follows the right pointers from the leftmost
// leaf on.
struct CdxTagPlace {
    uint32_t header = 0;
    uint32_t root = 0;
    std::vector<uint32_t> leaves;
};

// The tag whose header carries the tag's key expression (the list holds names only in its
// compressed keys, the header its expression in clear).
CdxTagPlace tagPlace(const std::string& d, const std::string& keyExpr) {
    CdxTagPlace t;
    // The tag list's own header is at offset 0, with its root there and its key length at 12. The
    // chain ends at 0xFFFFFFFF, and a page that is not wholly in the file ends it too.
    for (uint32_t leaf = firstLeaf(d, le32(d, 0), le16(d, 12)); leaf != 0xFFFFFFFFu && leaf + kPage <= d.size();
         leaf = le32(d, leaf + 8)) {
        for (uint32_t h : leafRecnos(d, leaf)) {
            // The expression lies one page after the start of the tag's header. The closing NUL is
            // compared as well, so "PLZ" does not match an expression that merely begins with it.
            if (d.compare(h + kPage, keyExpr.size() + 1, keyExpr + std::string(1, '\0')) != 0) continue;
            t.header = h;
            t.root = le32(d, h);
            // The limit of 10000 leaves ends the walk if the right pointers form a circle.
            for (uint32_t p = firstLeaf(d, t.root, le16(d, h + 12)); p != 0xFFFFFFFFu && t.leaves.size() < 10000;
                 p = le32(d, p + 8))
                t.leaves.push_back(p);
            return t;
        }
    }
    ADD_FAILURE() << "no tag with key " << keyExpr;
    return t;
}

// Changes only the key count of one leaf. Its entries and the links between pages stay, so a walk
// still gets through the chain and simply meets fewer keys.
void setLeafCount(const std::string& cdx, const std::string& keyExpr, bool middle, uint32_t n) {
    std::string d = readAll(cdx);
    CdxTagPlace t = tagPlace(d, keyExpr);
    // With a second leaf the order still has keys left, so the damage looks like missing rows and
    // not like an empty order.
    ASSERT_GE(t.leaves.size(), 2u) << "the demo's order fits one leaf: no damage to make";
    const uint32_t leaf = middle ? t.leaves[t.leaves.size() / 2] : t.leaves.front();
    // Callers pass 0 or 1 for n, so at least 2 keys are needed for some to be lost.
    ASSERT_GE(le16(d, leaf + 2), 2u);
    put16(d, leaf + 2, n);
    writeAll(cdx, d);
}

void moveRootToFirstLeaf(const std::string& cdx, const std::string& keyExpr) {
    std::string d = readAll(cdx);
    CdxTagPlace t = tagPlace(d, keyExpr);
    // In an order of one leaf the root is that leaf, and moving the pointer would change nothing.
    ASSERT_NE(t.leaves.front(), t.root) << "the demo's order is a single leaf";
    // The first four bytes of the tag's header are its root pointer. The new target is an intact
    // page, so only its role as root is wrong.
    put32(d, t.header, t.leaves.front());
    writeAll(cdx, d);
}

// The descriptor of a field of a DBF (32 bytes each from offset 32).
size_t fieldAt(const std::string& d, const std::string& name) {
    // The list ends at the byte 0x0D or at the header length stored at offset 8. Comparing the NUL
    // too keeps a name from matching a longer one that starts with it.
    for (size_t o = 32; o + 32 <= le16(d, 8) && d[o] != 0x0D; o += 32)
        if (d.compare(o, name.size() + 1, name + std::string(1, '\0')) == 0) return o;
    // The failure is noted but the test goes on, so the first descriptor's offset is returned to
    // give the caller a position it can use.
    ADD_FAILURE() << "no field " << name;
    return 32;
}

void patchDbf(const std::string& dbf, const std::function<void(std::string&)>& f) {
    std::string d = readAll(dbf);
    f(d);
    writeAll(dbf, d);
}

using vd::test::TempDir;

// One demo directory for the whole suite; each case damages a copy of it.
class DamageReadsAsFewerRows : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        demo_ = new TempDir;
        // The 300 records are repeated in the expected text of the record count case (299 against
        // 300), and the index cases need enough of them to fill several leaves.
        const Result r = vdadm(demo_->path(), {"init", demo_->path() + "/demo", "--demo", "300"});
        ASSERT_EQ(r.code, 0) << r.err;
    }
    static void TearDownTestSuite() {
        delete demo_;
        demo_ = nullptr;
    }
    static TempDir* demo_;
};
TempDir* DamageReadsAsFewerRows::demo_ = nullptr;

struct Walk {
    std::vector<std::string> args;  // after the command, DIR is put in place of "DIR"
    const char* names;              // what stderr names (file or order)
};

struct Case {
    const char* what;
    // Gets the directory of the copy, never the shared demo, which later cases still need
    // undamaged.
    std::function<void(const std::string& dir)> damage;
    const char* table;    // the table check complains about
    const char* problem;  // a piece of its problem line
    // An empty list means that only check has to report the damage.
    std::vector<Walk> walks;
};

TEST_F(DamageReadsAsFewerRows, CheckFindsItAndEveryWalkOfItFails) {
    // Arguments in the table that begin with "OUT/" are moved to the case's work directory:
    // "OUT/a.csv" becomes its path plus "/a.csv".
    const std::string out = "OUT";
    const Case cases[] = {
        {"a leaf of FIRMAX with no keys left",
         [](const std::string& d) { setLeafCount(d + "/KUNDENST.CDX", vd::db::kNameKey, false, 0); }, "KUNDENST",
         "Sortierung FIRMAX: ",
         {{{"dump", "DIR", "KUNDENST", "--order", "FIRMAX"}, "Index FIRMAX"},
          {{"print", "list", "DIR", "--out", "OUT/liste.pdf"}, "KUNDENST.CDX"}}},
        {"a leaf of FIRMAX with one key left",
         [](const std::string& d) { setLeafCount(d + "/KUNDENST.CDX", vd::db::kNameKey, true, 1); }, "KUNDENST",
         "Sortierung FIRMAX: ",
         {{{"dump", "DIR", "KUNDENST", "--order", "FIRMAX"}, "Index FIRMAX"},
          {{"print", "list", "DIR", "--out", "OUT/liste.pdf"}, "KUNDENST.CDX"}}},
        {"a leaf of POSTLZ with no keys left",
         [](const std::string& d) { setLeafCount(d + "/KUNDENST.CDX", "PLZ", true, 0); }, "KUNDENST",
         "Sortierung POSTLZ: ",
         {{{"dump", "DIR", "KUNDENST", "--order", "POSTLZ"}, "Index POSTLZ"},
          {{"export", "DIR", "--format", "csv", "--out", "OUT/a.csv"}, "KUNDENST.CDX"}}},
        {"a leaf of the contact order with one key left",
         [](const std::string& d) { setLeafCount(d + "/KONTAKT.CDX", "STR(KUNDNR1,6)+NAME1+VORNAME1", false, 1); },
         "KONTAKT", "Sortierung PARTX: ",
         {{{"dump", "DIR", "KONTAKT", "--order", "PARTX"}, "Index PARTX"},
          {{"export", "DIR", "--format", "csv", "--out", "OUT/a.csv"}, "KONTAKT.CDX"}}},
        {"the KUNDX root pointer moved to its first leaf",
         [](const std::string& d) { moveRootToFirstLeaf(d + "/KUNDENST.CDX", "STR(KUNDEN_NR,6)"); }, "KUNDENST",
         "Wurzel", {{{"dump", "DIR", "KUNDENST", "--order", "KUNDX"}, "keine Wurzelseite"}}},
        {"the header counts one record less than the file holds",
         [](const std::string& d) {
             // The record count is the 32-bit number at offset 4 of a DBF header.
             patchDbf(d + "/KUNDENST.DBF", [](std::string& b) { put32(b, 4, le32(b, 4) - 1); });
         },
         // Shared readers take the count from the file size and read every record.
         "KUNDENST", "Satzanzahl im Dateikopf (299) paßt nicht zur Dateigröße (300 Sätze)", {}},
        {"the header one byte short",
         [](const std::string& d) {
             // The header length at offset 8 is also where the records start, so one less would
             // shift every field of every record by one byte.
             patchDbf(d + "/KONTAKT.DBF", [](std::string& b) { put16(b, 8, le16(b, 8) - 1); });
         },
         "KONTAKT", "Feldliste endet nicht im Dateikopf",
         {{{"dump", "DIR", "KONTAKT"}, "KONTAKT.DBF"}, {{"dump", "DIR", "KONTAKT", "--order", "TELPART"}, "KONTAKT.DBF"}}},
        {"an empty table's header one byte short",
         [](const std::string& d) {
             patchDbf(d + "/VERDBF.DBF", [](std::string& b) { put16(b, 8, le16(b, 8) - 1); });
         },
         "VERDBF", "Feldliste endet nicht im Dateikopf", {{{"dump", "DIR", "VERDBF"}, "VERDBF.DBF"}}},
        {"a field name turned into ..",
         [](const std::string& d) {
             patchDbf(d + "/KONTAKT.DBF", [](std::string& b) {
                 // Name and padding replace exactly 11 bytes, the size of the name in a
                 // descriptor, so nothing behind it moves.
                 b.replace(fieldAt(b, "TELEFAX1"), 11, std::string("..") + std::string(9, '\0'));
             });
         },
         "KONTAKT", "\"..\" ist kein Feldname", {}},
        {"a field name turned into %s%n%x",
         [](const std::string& d) {
             patchDbf(d + "/KUNDENST.DBF", [](std::string& b) {
                 // check has to print the percent signs as they are, which the expected text shows
                 // with the name in capitals.
                 b.replace(fieldAt(b, "NOTIZ"), 11, std::string("%s%n%x") + std::string(5, '\0'));
             });
         },
         "KUNDENST", "\"%S%N%X\" ist kein Feldname", {}},
        {"a field name cut short to a valid one",
         [](const std::string& d) {
             // The NUL after the first letter leaves "F", a valid name. Only a comparison with the
             // fields the table should have can find this.
             patchDbf(d + "/KUNDENST.DBF", [](std::string& b) { b[fieldAt(b, "FIRMA") + 1] = '\0'; });
         },
         "KUNDENST", "Feld FIRMA fehlt", {}},
        {"a number field with more decimals than digits",
         [](const std::string& d) {
             // Byte 17 of a descriptor holds the number of decimals.
             patchDbf(d + "/KUNDENST.DBF", [](std::string& b) { b[fieldAt(b, "ANZVORG") + 17] = char(45); });
         },
         "KUNDENST", "Feld ANZVORG: 45 Nachkommastellen bei Breite", {}},
        {"a text field's type changed to F",
         [](const std::string& d) {
             // Byte 11 of a descriptor is the field type.
             patchDbf(d + "/KUNDENST.DBF", [](std::string& b) { b[fieldAt(b, "FIRMA") + 11] = 'F'; });
         },
         "KUNDENST", "Feld FIRMA hat den Typ F statt C", {}},
        {"a number field's type changed to F",
         [](const std::string& d) {
             // F is a numeric type in DBF files too, so the values would still read as numbers;
             // the type must be reported all the same.
             patchDbf(d + "/LAND.DBF", [](std::string& b) { b[fieldAt(b, "P1Z") + 11] = 'F'; });
         },
         "LAND", "Feld P1Z hat den Typ F statt N", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new directory for each case, so damages do not add up.
        TempDir work;
        const std::string dir = work.path() + "/daten";
        fs::copy(demo_->path() + "/demo", dir, fs::copy_options::recursive);
        // The undamaged copy is sound.
        ASSERT_EQ(vdadm(work.path(), {"check", dir}).code, 0);
        c.damage(dir);
        // A failed ASSERT inside damage leaves only the helper. Without this the case would go on
        // with a directory that was never damaged.
        if (::testing::Test::HasFatalFailure()) return;

        const Result check = vdadm(work.path(), {"check", dir});
        EXPECT_EQ(check.code, 1) << check.out;
        // Other tables may still be reported as in order, so only the line of the damaged one is
        // ruled out.
        EXPECT_EQ(check.out.find(std::string(c.table) + ": in Ordnung"), std::string::npos) << check.out;
        EXPECT_NE(check.out.find(c.problem), std::string::npos) << check.out;

        for (const auto& w : c.walks) {
            std::vector<std::string> args;
            for (const auto& a : w.args) {
                if (a == "DIR") args.push_back(dir);
                else if (a.rfind(out + "/", 0) == 0) args.push_back(work.path() + a.substr(out.size()));
                else args.push_back(a);
            }
            const Result r = vdadm(work.path(), args);
            EXPECT_EQ(r.code, 1) << args[0] << " " << args[1] << ": " << r.out << r.err;
            // The exit code alone could come from some other error; the name in stderr ties the
            // failure to the damaged file or order.
            EXPECT_NE(r.err.find(w.names), std::string::npos) << args[0] << ": " << r.err;
        }
    }
}

}  // namespace
