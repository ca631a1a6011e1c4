// FPT and DBT memo files: round trips, block reuse, growth, huge texts, damaged pointers.
#include <gtest/gtest.h>

#include <random>

#include "data/dberror.h"
#include "data/memo.h"
#include "data/table.h"
#include "data/table_testutil.h"

using namespace vd::db;
using vdtest::TableDir;

namespace {

// Ties a memo format to the driver whose tables use it, so that the same test can run on the bare
// memo file and through a table.
struct Flavour {
    const char* name;
    MemoKind kind;
    Driver driver;
    const char* ext;
};
const Flavour kFlavours[] = {{"FPT", MemoKind::Fpt, Driver::CDX, ".FPT"}, {"DBT", MemoKind::Dbt, Driver::NTX, ".DBT"}};

// The same length and seed give the same text again, so a test can call this a second time for the
// expected value and need not keep a copy.
std::string text(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, ' ');
    // Code page 850 text including umlauts and line ends, never the DBT end byte.
    const std::string alphabet = std::string("abcdefghijklmnopqrstuvwxyz ABCXYZ0123456789\r\n") + "\x81\x84\x94\x8E\x99\x9A\xE1";
    for (auto& c : s) c = alphabet[rng() % alphabet.size()];
    return s;
}

}  // namespace

TEST(Memo, RoundTripsTextsOfEveryLengthInBothFormats) {
    // The lengths sit around block limits. A 64-byte FPT block has 56 bytes left after its 8-byte
    // block header, so 57 needs a second block; a 512-byte DBT block holds 510 bytes beside the
    // two end bytes, so 511 needs a second one.
    const size_t lengths[] = {0, 1, 55, 56, 57, 63, 64, 65, 509, 510, 511, 512, 513, 1500, 70000};
    for (const auto& f : kFlavours) {
        TableDir dir;
        auto m = MemoFile::create(dir.file(std::string("M") + f.ext), f.kind);
        std::vector<std::pair<uint32_t, std::string>> stored;
        unsigned seed = 1;
        for (size_t len : lengths) {
            // Every text gets its own seed, so reading a wrong block shows up as different
            // content.
            std::string s = text(len, seed++);
            // Block 0 as the old position means that there is no old text. An empty text takes no
            // block and gives 0 back, and reading 0 later must return an empty text.
            uint32_t b = m->write(0, s);
            if (len == 0) {
                EXPECT_EQ(b, 0u);
            }
            stored.emplace_back(b, s);
        }
        // Reopen from disk: every text is still intact, no text overlapped another.
        m.reset();
        auto r = MemoFile::open(dir.file(std::string("M") + f.ext), f.kind, true);
        for (auto& [b, s] : stored) {
            SCOPED_TRACE(std::string(f.name) + " length " + std::to_string(s.size()));
            EXPECT_EQ(r->read(b), s);
        }
    }
}

TEST(Memo, FittingTextReusesItsBlocksLongerTextMovesToTheEnd) {
    for (const auto& f : kFlavours) {
        SCOPED_TRACE(f.name);
        TableDir dir;
        std::string path = dir.file(std::string("M") + f.ext);
        auto m = MemoFile::create(path, f.kind);
        const uint32_t bs = m->blockSize();
        // The 20 bytes to spare leave room for the overhead of either format, so this text fills
        // three blocks. The next one takes a single block behind it and would be hit by any write
        // that ran too far.
        uint32_t a = m->write(0, text(3 * bs - 20, 1));
        uint32_t b = m->write(0, text(10, 2));
        const uint64_t sizeBefore = std::filesystem::file_size(path);
        // Shorter text: same block, file does not grow, the neighbour survives.
        uint32_t a2 = m->write(a, text(bs / 2, 3));
        EXPECT_EQ(a2, a);
        EXPECT_EQ(std::filesystem::file_size(path), sizeBefore);
        EXPECT_EQ(m->read(a2), text(bs / 2, 3));
        EXPECT_EQ(m->read(b), text(10, 2));
        // Longer than the old blocks: new blocks at the end, the old text is left alone.
        uint32_t b2 = m->write(b, text(2 * bs, 4));
        EXPECT_GT(b2, b);
        EXPECT_GE(std::filesystem::file_size(path), sizeBefore + 2 * bs);
        EXPECT_EQ(m->read(b2), text(2 * bs, 4));
        EXPECT_EQ(m->read(a2), text(bs / 2, 3));
    }
}

TEST(Memo, SeveralMegabytesRoundTripThroughTheTable) {
    const std::string big = text(6112600, 42);
    for (const auto& f : kFlavours) {
        SCOPED_TRACE(f.name);
        TableDir dir;
        std::string path = dir.file("GROSS.DBF");
        Table::create(path, {{"NR", 'N', 6, 0}, {"NOTIZ", 'M', 10, 0}}, f.driver);
        {
            // The inner scope closes the table, so the text below is read by a newly opened one
            // and not from anything this one still holds.
            auto t = Table::open(path, {true});
            t->appendBlank();
            t->putNumber("NR", 1);
            t->putString("NOTIZ", big);
            t->commit();
        }
        auto t = Table::open(path, {true, true});
        EXPECT_EQ(t->getMemo("NOTIZ"), big);
    }
}

TEST(Memo, HeaderNextFreeBlockFollowsWrites) {
    TableDir dir;
    {
        auto m = MemoFile::create(dir.file("H.FPT"), MemoKind::Fpt, 64);
        EXPECT_EQ(m->write(0, std::string(100, 'x')), 8u);  // header is 512 bytes = 8 blocks
    }
    // The 100 bytes and the 8-byte block header need two blocks of 64, so the next free block is 8
    // + 2 = 10, the 0x0a checked below. The expected strings carry an explicit length because they
    // contain zero bytes.
    std::string d = vdtest::readAll(dir.file("H.FPT"));
    // Big-endian next free block at 0, block size at 6; the block: type 1, length 100.
    EXPECT_EQ(d.substr(0, 4), std::string("\0\0\0\x0a", 4));
    EXPECT_EQ(d.substr(6, 2), std::string("\0\x40", 2));
    EXPECT_EQ(d.substr(512, 8), std::string("\0\0\0\x01\0\0\0\x64", 8));
    {
        auto m = MemoFile::create(dir.file("H.DBT"), MemoKind::Dbt);
        // 600 bytes and the two end bytes make 602, which is two blocks of 512. The first text
        // therefore lies in blocks 1 and 2, the next in 3, and the header then names 4.
        EXPECT_EQ(m->write(0, std::string(600, 'y')), 1u);
        EXPECT_EQ(m->write(0, "z"), 3u);
    }
    d = vdtest::readAll(dir.file("H.DBT"));
    EXPECT_EQ(d.substr(0, 4), std::string("\x04\0\0\0", 4));  // little-endian
    EXPECT_EQ(d.substr(512 + 600, 2), "\x1A\x1A");
}

TEST(Memo, DbtRefusesTheEndByteInsteadOfCuttingTheText) {
    TableDir dir;
    auto m = MemoFile::create(dir.file("E.DBT"), MemoKind::Dbt);
    EXPECT_THROW(m->write(0, std::string("vorher\x1A" "nachher")), DbError);
    // Through the table: refused at once, the record stays writable and keeps its old text.
    std::string path = dir.file("E2.DBF");
    Table::create(path, {{"NOTIZ", 'M', 10, 0}}, Driver::NTX);
    auto t = Table::open(path, {false});
    t->appendBlank();
    t->putString("NOTIZ", "alt");
    t->commit();
    // The literal is split because b is a hex digit and would otherwise be read as part of the
    // escape.
    EXPECT_THROW(t->putString("NOTIZ", std::string("a\x1A" "b")), DbError);
    t->goTop();
    EXPECT_EQ(t->getMemo("NOTIZ"), "alt");
}

TEST(MemoDamaged, PointersOutsideTheFileAreReportedNotFollowed) {
    struct Case {
        const char* what;
        MemoKind kind;
        std::function<void(const std::string& dbf, const std::string& memo, uint32_t block)> damage;
    };
    // The offset adds up to 32 + 64 + 1 + 1 + 6 = 104: file header, two field descriptors, their
    // end byte, delete flag and NR. The replacement must be ten characters, the width of the memo
    // field, or it leaves part of the old pointer or runs past the field.
    auto setPointer = [](const std::string& dbf, const std::string& ptr) {
        // Field NOTIZ sits after the delete flag and NR (6 bytes).
        vdtest::patch(dbf, 32 + 2 * 32 + 1 + 1 + 6, ptr);
    };
    // Block 3 would start at byte 3 * 64 = 192, inside the 512-byte header. Block 900 of the DBT
    // would start at 460800, far behind the end of a file with one short text.
    const Case cases[] = {
        {"FPT pointer past the end", MemoKind::Fpt, [&](auto& d, auto&, uint32_t) { setPointer(d, "    999999"); }},
        {"FPT pointer into the header", MemoKind::Fpt, [&](auto& d, auto&, uint32_t) { setPointer(d, "         3"); }},
        {"FPT length past the end", MemoKind::Fpt,
         [&](auto&, auto& m, uint32_t b) { vdtest::patch(m, size_t(b) * 64 + 4, std::string("\x7f\0\0\0", 4)); }},
        {"FPT pointer not a number", MemoKind::Fpt, [&](auto& d, auto&, uint32_t) { setPointer(d, "     12x34"); }},
        {"DBT pointer past the end", MemoKind::Dbt, [&](auto& d, auto&, uint32_t) { setPointer(d, "       900"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TableDir dir;
        std::string dbf = dir.file("KAPUTT.DBF");
        const bool fpt = c.kind == MemoKind::Fpt;
        Table::create(dbf, {{"NR", 'N', 6, 0}, {"NOTIZ", 'M', 10, 0}}, fpt ? Driver::CDX : Driver::NTX);
        std::string memo = dir.file(fpt ? "KAPUTT.FPT" : "KAPUTT.DBT");
        {
            auto t = Table::open(dbf, {false});
            t->appendBlank();
            t->putString("NOTIZ", "Notiz");
            t->commit();
        }
        c.damage(dbf, memo, fpt ? 8 : 1);  // the first text lies right after the 512-byte header
        auto t = Table::open(dbf, {true, true});
        EXPECT_EQ(t->getNumber("NR"), 0);  // the record itself stays readable
        // Caught by hand and not with EXPECT_THROW, because the error code and the file name are
        // checked too.
        try {
            t->getMemo("NOTIZ");
            ADD_FAILURE() << "read a damaged memo";
        } catch (const DbError& e) {
            EXPECT_EQ(e.code(), DbErrc::Corrupt);
            EXPECT_FALSE(e.file().empty());
        }
        auto problems = t->checkIntegrity();
        // One damaged pointer must give one message, without follow-up reports.
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_NE(problems[0].find("NOTIZ"), std::string::npos);
    }
}

TEST(MemoDamaged, BadFptHeaderIsRefusedAtOpen) {
    TableDir dir;
    std::string dbf = dir.file("B.DBF");
    Table::create(dbf, {{"NOTIZ", 'M', 10, 0}}, Driver::CDX);
    // Bytes 6 and 7 hold the block size, and with zero no block number can be turned into a
    // position.
    vdtest::patch(dir.file("B.FPT"), 6, std::string("\0\0", 2));
    EXPECT_THROW(Table::open(dbf, {true, true}), DbError);
    // Three bytes are too few for a header. The missing file further down is a different matter
    // and must be reported as NotFound.
    vdtest::writeAll(dir.file("B.FPT"), "abc");
    EXPECT_THROW(Table::open(dbf, {true, true}), DbError);
    std::filesystem::remove(dir.file("B.FPT"));
    try {
        Table::open(dbf, {true, true});
        ADD_FAILURE() << "opened without its memo file";
    } catch (const DbError& e) {
        EXPECT_EQ(e.code(), DbErrc::NotFound);
    }
}
