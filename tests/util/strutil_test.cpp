/*
 * Pins down the exact output of the text, number, file name and geometry helpers, mostly through
 * tables of input and result. German texts for FSORT pass through oem first because its umlaut
 * rules work on code page 850 bytes. STR and STRZERO share the StrCase row type, which makes their
 * different padding easy to compare. The ISFILENAME tests touch the disk, so their fixture gives
 * each one a fresh directory and removes it afterwards. The last test depends on the name of the
 * executable it is linked into.
 */
#include "util/strutil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <unistd.h>

#include "util/codepage.h"

namespace {

namespace fs = std::filesystem;

// Test texts are written in UTF-8 and handed over as code page 850, as the tables hold them.
std::string oem(const char* utf8) { return vd::utf8ToOem(utf8); }

TEST(Fsort, FoldingKeys) {
    struct C {
        const char* text;
        // Keys hold only A to Z: umlauts become two letters, ß becomes SS, and digits, blanks and
        // punctuation vanish. "Müller & Söhne 2" thus gives MUELLERSOEHNE, and a text without
        // letters an empty key.
        const char* key;
    } cases[] = {
        {"Müller-Lüdenscheidt 2", "MUELLERLUEDENSCHEIDT"},
        {"Müller & Söhne 2", "MUELLERSOEHNE"},
        {"Ölhandel Süd", "OELHANDELSUED"},
        {"  groß & klein ", "GROSSKLEIN"},
        {"123", ""},
        {"", ""},
        {"ÄÖÜäöü", "AEOEUEAEOEUE"},
        {"Café Zoë", "CAFZO"},  // letters outside the German alphabet are dropped
        {"a.b-c/d", "ABCD"},
        {"STRASSE straße", "STRASSESTRASSE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(vd::FSORT(oem(c.text)), c.key);
    }
}

TEST(Fsort, SpellingVariantsShareTheKey) {
    // Only the umlaut spelling needs oem; plain ASCII has the same bytes in code page 850.
    EXPECT_EQ(vd::FSORT(oem("Müller")), vd::FSORT("Mueller"));
    EXPECT_EQ(vd::FSORT(oem("Groß")), vd::FSORT("GROSS"));
}

TEST(CharFilters, Charonly) {
    struct C {
        const char* set;
        const char* text;
        // Characters outside the set are dropped and blanks at the ends go even if the set has a
        // blank. In "  0 89 / 1  " the slash disappears but the blanks on both sides of it stay,
        // which leaves two in "0 89  1".
        const char* out;
    } cases[] = {
        {"0123456789", " 089 / 123 45-67 ", "0891234567"},
        {"0123456789", "   0049 (0)89 12", "004908912"},
        {" 0123456789", "  0 89 / 1  ", "0 89  1"},  // blanks kept inside, not at the ends
        {"0123456789", "keine Nummer", ""},
        {"", "abc", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(vd::CHARONLY(c.set, c.text), c.out);
    }
}

TEST(CharFilters, Charrem) {
    // The reverse of CHARONLY: the set names what goes, so an empty set leaves the text as it is.
    EXPECT_EQ(vd::CHARREM("-/ ", " 089 / 12-34 "), "0891234");
    EXPECT_EQ(vd::CHARREM("", "abc"), "abc");
    EXPECT_EQ(vd::CHARREM("abc", "cabbage"), "ge");
}

struct StrCase {
    double n;
    // The whole width of the result, with sign and decimal point counted in.
    int width;
    int dec;
    const char* out;
};

TEST(Numbers, Str) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Rounding comes first, then the fit: 123.456 with 2 decimals needs 6 places, so width 5
    // leaves one decimal and width 4 none. Stars appear only when even the whole part with its
    // sign is too wide, or the value is no number.
    const StrCase cases[] = {
        {5, 10, 0, "         5"},
        {-5, 4, 0, "  -5"},
        {3.14159, 8, 2, "    3.14"},
        {2.5, 10, 0, "         3"},     // half away from zero
        {-2.5, 10, 0, "        -3"},
        {2.675, 6, 2, "  2.68"},        // as written, not as stored in binary
        {1.005, 6, 2, "  1.01"},
        {0.125, 5, 2, " 0.13"},
        {-0.4, 10, 0, "         0"},    // no "-0"
        {-0.004, 5, 2, " 0.00"},
        {99.96, 5, 1, "100.0"},
        {123.456, 5, 2, "123.5"},       // decimals give way first
        {123.456, 4, 2, " 123"},
        {123.456, 3, 2, "123"},
        {12345.6, 4, 1, "****"},        // the whole part does not fit
        {1234567, 5, 0, "*****"},
        {-999, 3, 0, "***"},
        {-999, 4, 0, "-999"},
        {1e300, 10, 0, "**********"},
        {nan, 10, 0, "**********"},
        {42, 0, 0, ""},
        {1234567890, 10, 0, "1234567890"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << "," << c.width << "," << c.dec);
        EXPECT_EQ(vd::STR(c.n, c.width, c.dec), c.out);
    }
    // Without further arguments the width is 10 with no decimals.
    EXPECT_EQ(vd::STR(17), "        17");
}

TEST(Numbers, Strzero) {
    // Zeros go between sign and digits, so -5 in width 4 is "-005". What does not fit gives stars,
    // as in STR.
    const StrCase cases[] = {
        {-5, 4, 0, "-005"},
        {42, 4, 0, "0042"},
        {42, 10, 0, "0000000042"},
        {3.14159, 6, 2, "003.14"},
        {-3.5, 6, 1, "-003.5"},
        {7, 1, 0, "7"},
        {12345, 3, 0, "***"},
        {-12, 3, 0, "-12"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << "," << c.width << "," << c.dec);
        EXPECT_EQ(vd::STRZERO(c.n, c.width, c.dec), c.out);
    }
    EXPECT_EQ(vd::STRZERO(42), "0000000042");
}

TEST(Numbers, Strzeroo) {
    struct C {
        double n;
        // No width means 10, which is also the most that comes out: 12 still gives ten characters.
        // A smaller width keeps the right end, so 123456 in width 3 is "456" and not stars.
        std::optional<int> width;
        const char* out;
    } cases[] = {
        {42, 4, "0042"},
        {42, std::nullopt, "0000000042"},
        {123456, 3, "456"},
        {7, 12, "0000000007"},
        {-5, 4, "00-5"},  // every blank becomes "0", the sign included where it stands
        {5, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(vd::STRZEROO(c.n, c.width), c.out);
    }
}

TEST(Numbers, Val2ReadsGermanNotation) {
    struct C {
        const char* text;
        // Dots only group digits and the comma starts the decimals, so "-1.000" is minus one
        // thousand. Reading stops at the first character that does not fit, and without any digit
        // the value is 0, the same as for a real zero.
        double value;
    } cases[] = {
        {"1.234,56", 1234.56},
        {"12,5", 12.5},
        {"-1.000", -1000},
        {"1.234.567", 1234567},
        {",5", 0.5},
        {"  3,5 EUR", 3.5},
        {"+7", 7},
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {"12abc", 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_DOUBLE_EQ(vd::VAL2(c.text), c.value);
    }
}

TEST(Numbers, Strnil) {
    // A missing value must stay distinct from 0, which is printed as a number in width 10.
    EXPECT_EQ(vd::STRNIL(std::nullopt), "NIL");
    EXPECT_EQ(vd::STRNIL(12.0), "        12");
    EXPECT_EQ(vd::STRNIL(0.0), "         0");
}

TEST(Texts, Atrepl) {
    struct C {
        const char* search;
        const char* text;
        const char* repl;
        // The highest number of replacements, counted from the left; no value means no limit and 0
        // changes nothing.
        std::optional<int> count;
        const char* out;
    } cases[] = {
        {"ab", "abcabcab", "X", std::nullopt, "XcXcX"},
        {"ab", "abcabcab", "X", 2, "XcXcab"},
        {"ab", "abcabcab", "X", 0, "abcabcab"},
        {"ab", "abcabcab", "", std::nullopt, "cc"},
        {"", "abc", "X", std::nullopt, "abc"},
        {"aa", "aaaaa", "b", std::nullopt, "bba"},
        {"a", "aaa", "aa", std::nullopt, "aaaaaa"},  // replacement is not searched again
        {"x", "abc", "y", std::nullopt, "abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(vd::ATREPL(c.search, c.text, c.repl, c.count), c.out);
    }
}

TEST(Texts, SmallHelpers) {
    // Positions count from 1, so the first, third and fifth characters are kept.
    EXPECT_EQ(vd::CHARODD("abcdefg"), "aceg");
    EXPECT_EQ(vd::CHARODD("ab"), "a");
    EXPECT_EQ(vd::CHARODD(""), "");
    EXPECT_EQ(vd::CHARSORT("dcab"), "abcd");
    // With signed chars \x81 would be negative and sort before the blank.
    EXPECT_EQ(vd::CHARSORT("\x81z a"), " az\x81");  // bytes compare unsigned
    EXPECT_EQ(vd::ASCIISUM("AB"), 131);
    // 255 + 128 = 383; signed chars would give -129.
    EXPECT_EQ(vd::ASCIISUM("\xFF\x80"), 383);
    EXPECT_EQ(vd::ASCIISUM(""), 0);
}

TEST(Texts, NAscan) {
    // The third row has a single column, so a search in column 2 has to step over it without
    // reading past its end.
    const std::vector<std::vector<std::string>> rows = {{"1", "Meier"}, {"2", "Müller"}, {"3"}, {"4", "Müller"}};
    struct C {
        const char* value;
        int column;
        // Rows and columns count from 1, and 0 means not found, also for a column that does not
        // exist. The whole field must match, so "Müll" finds nothing, and of the two "Müller" rows
        // the first counts.
        int pos;
    } cases[] = {
        {"Müller", 2, 2}, {"Meier", 2, 1}, {"3", 1, 3}, {"x", 2, 0},
        {"Meier", 3, 0},  {"1", 0, 0},     {"Müll", 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " in column " << c.column);
        EXPECT_EQ(vd::N_ASCAN(rows, c.value, c.column), c.pos);
    }
    EXPECT_EQ(vd::N_ASCAN({}, "1", 1), 0);
}

TEST(Files, Getfilename) {
    struct C {
        const char* path;
        // What follows the last slash or backslash, whichever comes later, without trailing
        // blanks. A path ending in a separator has an empty name.
        const char* name;
    } cases[] = {
        {"C:\\VD\\kunden.dbf", "kunden.dbf"},
        {"/home/a/b.txt  ", "b.txt"},
        {"name", "name"},
        {"dir/", ""},
        {"a/b\\c", "c"},
        {"a\\b/c d ", "c d"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(vd::GETFILENAME(c.path), c.name);
    }
}

class IsFilename : public testing::Test {
protected:
    void SetUp() override {
        std::ostringstream name;
        // The process id keeps test runs going on at the same time out of each other's directory.
        name << "vd_isfilename_" << ::getpid();
        dir = fs::temp_directory_path() / name.str();
        // A run that was broken off may have left a directory with the same process id.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(IsFilename, NewNameIsCreatedAndRemovedAgain) {
    fs::path p = dir / "neu.txt";
    EXPECT_TRUE(vd::ISFILENAME(p.string()));
    EXPECT_FALSE(fs::exists(p));
}

TEST_F(IsFilename, ExistingFileIsLeftAlone) {
    fs::path p = dir / "daten.txt";
    { std::ofstream(p) << "Inhalt"; }
    // The stream above is a temporary and closes at the end of its statement, so the text is in
    // the file before this call.
    EXPECT_TRUE(vd::ISFILENAME(p.string()));
    ASSERT_TRUE(fs::exists(p));
    std::ifstream in(p);
    std::string content;
    std::getline(in, content);
    // Existence alone would not show that the file had been opened for writing and emptied.
    EXPECT_EQ(content, "Inhalt");
}

TEST_F(IsFilename, ImpossibleNames) {
    EXPECT_FALSE(vd::ISFILENAME((dir / "fehlt" / "x.txt").string()));  // no such directory
    EXPECT_FALSE(vd::ISFILENAME(dir.string()));                        // a directory
    EXPECT_FALSE(vd::ISFILENAME(""));
}

TEST(Geometry, PtInRectIsStrict) {
    // Taken as the limits 0 and 10 for x, 0 and 20 for y. Points on an edge are outside, so x = 1
    // and x = 9 are in while 0 and 10 are out.
    const std::array<int, 4> r = {0, 0, 10, 20};
    struct C {
        int x, y;
        bool inside;
    } cases[] = {
        {5, 5, true},   {1, 1, true},   {9, 19, true},  {0, 5, false},  {10, 5, false},
        {5, 0, false},  {5, 20, false}, {-1, 5, false}, {5, 21, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(vd::PTINRECT(r, {c.x, c.y}), c.inside);
    }
}

// Renaming the test executable makes this fail, as the expected name is fixed here.
TEST(Program, ExenameIsTheTestBinary) { EXPECT_EQ(vd::EXENAME(), "test_util"); }

}  // namespace
