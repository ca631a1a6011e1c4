/*
 * Checks the bit, text and byte-packing helpers of vd, mostly with tables of inputs and expected
 * results. The bit functions take and return 64-bit integers, but their results are cut to 32 or
 * fewer bits and so come out positive. A2BIN() and BIN2A() are tested as a pair: both read the
 * same layout string, one turning a list of numbers into bytes and the other turning them back.
 * Both return an empty optional for a bad layout, so the tests assert the result before they use
 * it.
 */
#include "util/bits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(Bits, GetBit) {
    // The position names the highest bit of the window, and count runs downwards from it: position
    // 7 with count 4 reads bits 7 to 4, the 7 of 0x78. If the window reaches below bit 0, the
    // missing places read as 0, so bit 0 of the value 1 lands in the upper of two places and gives
    // 0b10. Position 100 must give 0, although a plain C++ shift by that much is undefined.
    struct C {
        int64_t value;
        int position, count;
        int64_t want;
    } cases[] = {
        {0b101101, 3, 2, 0b11},          // bits 3..2
        {0b101101, 5, 1, 1},
        {0b101101, 4, 1, 0},
        {0b101101, 5, 6, 0b101101},
        {0x12345678, 31, 16, 0x1234},
        {0x12345678, 15, 16, 0x5678},
        {0x12345678, 7, 4, 0x7},
        {0x12345678, 11, 4, 0x6},
        {-1, 31, 32, 0xFFFFFFFF},
        {0x80000000, 31, 1, 1},
        {5, 0, 0, 0},                    // no bits asked
        {1, 0, 2, 0b10},                 // the window reaches below bit 0
        {1, 100, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " @" << c.position << " x" << c.count);
        EXPECT_EQ(vd::GETBIT(c.value, c.position, c.count), c.want);
    }
}

// The number is cut to an integer before the bits are taken: 3.9 counts as 3, and -1.0 has all
// bits set, so its low eight give 255. NaN has no integer value and counts as 0.
TEST(Bits, GetBitsFromRealNumbers) {
    EXPECT_EQ(vd::GETBITS(4294967295.0, 31, 1), 1);
    EXPECT_EQ(vd::GETBITS(4294967295.0, 31, 32), 0xFFFFFFFF);
    EXPECT_EQ(vd::GETBITS(3.9, 1, 2), 3);
    EXPECT_EQ(vd::GETBITS(-1.0, 7, 8), 255);
    EXPECT_EQ(vd::GETBITS(std::numeric_limits<double>::quiet_NaN(), 7, 8), 0);
    EXPECT_EQ(vd::GETBITS(1e30, 3, 4), 15);  // saturates instead of overflowing
}

// MYNOT() works on 24 bits and ignores anything above, so 0x12FFFFFF gives 0, while QW_NOT() works
// on 32. An empty list gives 0 for QW_AND() too, not all ones as the neutral value of AND would
// be.
TEST(Bits, ComplementsAndCombinations) {
    EXPECT_EQ(vd::MYNOT(0), 0xFFFFFF);
    EXPECT_EQ(vd::MYNOT(0xFF), 0xFFFF00);
    EXPECT_EQ(vd::MYNOT(0x12FFFFFF), 0);
    EXPECT_EQ(vd::MYNOT(0xC0C0C0), 0x3F3F3F);
    EXPECT_EQ(vd::QW_NOT(0), 0xFFFFFFFF);
    EXPECT_EQ(vd::QW_NOT(0xFFFF0000), 0xFFFF);
    EXPECT_EQ(vd::QW_AND({0xFF, 0x0F, 0x3C}), 0x0C);
    EXPECT_EQ(vd::QW_AND({0x1234}), 0x1234);
    EXPECT_EQ(vd::QW_AND({-1, 0xF0F0F0F0}), 0xF0F0F0F0);
    EXPECT_EQ(vd::QW_AND({}), 0);
    EXPECT_EQ(vd::QW_OR({1, 2, 4, 0x100}), 0x107);
    EXPECT_EQ(vd::QW_OR({-1}), 0xFFFFFFFF);
    EXPECT_EQ(vd::QW_OR({}), 0);
}

// QW_HIBYTE() is the upper byte of the low word, so 0x12345678 gives 0x56 and not 0x12.
TEST(Bits, WordsAndBytes) {
    const int64_t v = 0x12345678;
    EXPECT_EQ(vd::QW_LOWORD(v), 0x5678);
    EXPECT_EQ(vd::QW_HIWORD(v), 0x1234);
    EXPECT_EQ(vd::QW_LOBYTE(v), 0x78);
    EXPECT_EQ(vd::QW_HIBYTE(v), 0x56);
    EXPECT_EQ(vd::QW_HIWORD(-1), 0xFFFF);

    using Join = int64_t (*)(int64_t, int64_t);
    // Three names must behave alike, so one set of checks runs over all of them through a function
    // pointer. The low half comes first, the high half second. A high half of 0xFFFF must give the
    // positive 0xFFFF0000, which a signed 32-bit result could not hold.
    for (Join join : {Join(vd::MAKELPARAM), Join(vd::MAKE_LPARAM), Join(vd::QW_MAKEWPARAM)}) {
        EXPECT_EQ(join(0x5678, 0x1234), 0x12345678);
        EXPECT_EQ(join(0x15678, 0x11234), 0x12345678);  // halves are cut to 16 bits
        EXPECT_EQ(join(-1, 0), 0xFFFF);
        EXPECT_EQ(join(0, 0xFFFF), 0xFFFF0000);
        int64_t lp = join(640, 480);
        EXPECT_EQ(vd::QW_LOWORD(lp), 640);
        EXPECT_EQ(vd::QW_HIWORD(lp), 480);
    }
}

TEST(Bits, ScreenSize) {
    EXPECT_EQ(vd::MAXROW(), 25);
    EXPECT_EQ(vd::MAXCOL(), 80);
}

TEST(TextParts, GetPartStr) {
    // Parts are counted from 1; 0, negative and too large numbers give an empty text. Only the
    // first character of the separator counts: "a,b;c" with ";," is split at the semicolon, so
    // part 1 is "a,b". An empty separator makes the whole text part 1.
    struct C {
        const char* text;
        const char* sep;
        int n;
        const char* want;
    } cases[] = {
        {"a;b;c", ";", 1, "a"},   {"a;b;c", ";", 2, "b"},   {"a;b;c", ";", 3, "c"},
        {"a;b;c", ";", 4, ""},    {"a;b;c", ";", 0, ""},    {"a;b;c", ";", -1, ""},
        {"a;;c", ";", 2, ""},     {"a;;c", ";", 3, "c"},    {";a", ";", 1, ""},
        {"a;", ";", 2, ""},       {"a;", ";", 3, ""},       {"a,b;c", ";,", 1, "a,b"},
        {"abc", "", 1, "abc"},    {"abc", "", 2, ""},       {"", ";", 1, ""},
        {"hwnd;Vdadr32.HLP;contents;", ";", 3, "contents"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " / " << c.sep << " / " << c.n);
        EXPECT_EQ(vd::GETPARTSTR(c.text, c.sep, c.n), c.want);
    }
}

TEST(TextParts, Reverse) {
    EXPECT_EQ(vd::REVERSE("abc"), "cba");
    EXPECT_EQ(vd::REVERSE(""), "");
    // The length is given because the text contains a NUL, where a plain literal would end.
    EXPECT_EQ(vd::REVERSE(std::string("a\0b", 3)), std::string("b\0a", 3));
}

// Fields follow each other without padding, low byte first: 1 + 2 + 4 + 1 = 8 bytes.
TEST(Packing, EveryFieldAdvancesByItsSize) {
    auto bin = vd::A2BIN({1, 2, 3, 4}, "byte,word,dword,byte");
    ASSERT_TRUE(bin);
    EXPECT_EQ(*bin, std::string("\x01" "\x02\x00" "\x03\x00\x00\x00" "\x04", 8));
}

TEST(Packing, RoundTripsOfTheProgramsLayouts) {
    // The sizes are written as sums of the fields. Float, real and double take 8 bytes each, so
    // even the float field gives back a double exactly, and three of them make 24. Upper case and
    // blanks in a layout do not matter: " UINT [2] , Byte " is 2 * 4 + 1 = 9 bytes.
    struct C {
        const char* layout;
        std::vector<double> values;
        size_t size;
    } cases[] = {
        {"int[4],byte[2],long", {-10, 20, 300, 4000, 255, 7, -123456}, 16 + 2 + 4},
        {"uint[7],int[4],dword", {1, 2, 3, 4, 5, 6, 4294967295.0, -1, -2, 1000, 2000, 0xC0C0C0}, 28 + 16 + 4},
        {"uint[5],dword", {43, 0, 7, 1, 2, 99}, 24},
        {"short,ushort,word,bool,handle,hwnd", {1, 65535, 2, 1, 123456, 654321}, 2 + 2 + 2 + 4 + 4 + 4},
        {"float,real,double", {3.25, -0.1, 1e100}, 24},
        {" UINT [2] , Byte ", {7, 8, 9}, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout);
        auto bin = vd::A2BIN(c.values, c.layout);
        ASSERT_TRUE(bin);
        EXPECT_EQ(bin->size(), c.size);
        auto back = vd::BIN2A(*bin, c.layout);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, c.values);
    }
}

TEST(Packing, ValuesAreCutToTheirField) {
    // Whole numbers wrap at the size of the field: 256 in a byte leaves 0, and 2147483648 in a
    // long comes back negative. Fractions are cut, so 7.9 becomes 7. A str field does not store
    // the number at all; it takes four zero bytes and reads back as 0.
    struct C {
        const char* layout;
        double in;
        double out;
    } cases[] = {
        {"byte", 256, 0},   {"byte", -1, 255},          {"short", -1, 65535},  // small fields read unsigned
        {"int", -1, -1},    {"long", 2147483648.0, -2147483648.0},
        {"uint", -1, 4294967295.0}, {"dword", 7.9, 7},  {"str", 12345, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.layout << " " << c.in);
        auto bin = vd::A2BIN({c.in}, c.layout);
        ASSERT_TRUE(bin);
        auto back = vd::BIN2A(*bin, c.layout);
        ASSERT_TRUE(back);
        ASSERT_EQ(back->size(), 1u);
        EXPECT_EQ((*back)[0], c.out);
    }
}

TEST(Packing, MissingValuesAreZeroAndSurplusIgnored) {
    EXPECT_EQ(*vd::A2BIN({5}, "byte[3]"), std::string("\x05\x00\x00", 3));
    EXPECT_EQ(*vd::A2BIN({5, 6, 7}, "byte"), "\x05");
    EXPECT_EQ(*vd::A2BIN({}, "str"), std::string(4, '\0'));
    // An empty layout is valid and gives an empty result, which is different from the empty
    // optional of a refusal.
    EXPECT_EQ(*vd::A2BIN({1}, ""), "");
    EXPECT_TRUE(vd::BIN2A("", "")->empty());
}

TEST(Packing, BadLayoutsAreRefusedWithAReason) {
    const char* bad[] = {"int[x]", "foo", "int[", "int[]", "int,,int", "int,", "int 4", "byte[99999999]", "int[2]x"};
    for (const char* layout : bad) {
        SCOPED_TRACE(layout);
        std::string why;
        EXPECT_FALSE(vd::A2BIN({1, 2}, layout, &why));
        EXPECT_FALSE(why.empty());
        // Without this, the reason left by A2BIN() would satisfy the check after BIN2A().
        why.clear();
        EXPECT_FALSE(vd::BIN2A(std::string(64, '\0'), layout, &why));
        EXPECT_FALSE(why.empty());
    }
}

TEST(Packing, TooFewBytesAreRefused) {
    std::string why;
    EXPECT_FALSE(vd::BIN2A("\x01\x02\x03", "dword", &why));
    EXPECT_FALSE(why.empty());
    // Four bytes are just enough. The reason is optional and can be left out.
    EXPECT_TRUE(vd::BIN2A("\x01\x02\x03\x04", "dword"));
}

TEST(WideChar, CodePagesToUtf16) {
    // The wanted text is UTF-16 with the low byte first, so the euro sign U+20AC is AC 20. Code
    // pages 0, 1 and 850 all mean the OEM table. A length of 0 takes the whole text, and a length
    // beyond its end is cut to it.
    struct C {
        std::string text;
        int codepage;
        int length;
        std::string want;
        const char* what;
    } cases[] = {
        {"A\x84", 0, 0, std::string("A\0\xE4\0", 4), "OEM: ä"},
        {"A\x84", 1, 0, std::string("A\0\xE4\0", 4), "OEM by number 1"},
        {"A\x84", 850, 0, std::string("A\0\xE4\0", 4), "OEM by number 850"},
        {"A\xE4", 1252, 0, std::string("A\0\xE4\0", 4), "ANSI: ä"},
        {"\x80", 850, 0, std::string("\xAC\x20", 2), "euro in the tables' 850"},
        {"\x80", 1252, 0, std::string("\xAC\x20", 2), "euro in 1252"},
        {"\xC4", 850, 0, std::string("\x00\x25", 2), "box line"},
        {"\x84", 1252, 0, std::string("\x1E\x20", 2), "low double quote"},
        {"abc", 0, 2, std::string("a\0b\0", 4), "length limits"},
        {"abc", 0, 99, std::string("a\0b\0c\0", 6), "length beyond the text"},
        {"", 0, 0, "", "empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto w = vd::MULTIBYTETOWIDECHAR(c.text, c.codepage, 0, c.length);
        ASSERT_TRUE(w);
        EXPECT_EQ(*w, c.want);
    }
    // Any code page without a table, here 437, gives no result instead of a wrong one.
    EXPECT_FALSE(vd::MULTIBYTETOWIDECHAR("abc", 437, 0, 0));
}

TEST(WideChar, EveryByteGivesOneUnit) {
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    for (int cp : {850, 1252}) {
        auto w = vd::MULTIBYTETOWIDECHAR(all, cp, 1, 0);
        ASSERT_TRUE(w);
        // 256 bytes give 256 units of two bytes each, so bytes without a character of their own
        // and the NUL must not be dropped.
        ASSERT_EQ(w->size(), 512u);
        for (int b = 0; b < 0x80; ++b) {
            EXPECT_EQ(static_cast<unsigned char>((*w)[2 * b]), b);
            EXPECT_EQ((*w)[2 * b + 1], 0);
        }
    }
}

}  // namespace
