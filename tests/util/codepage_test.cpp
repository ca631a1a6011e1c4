/*
 * Checks the conversions between code page 850 (OEM), 1252 (ANSI) and UTF-8. ANSITOOEM() and
 * OEMTOANSI() change byte for byte, so the length stays the same and a character the target lacks
 * becomes one look-alike or a question mark. The EURO forms differ in byte 0x80, which they read
 * as the euro sign on both sides, while the plain ones treat it as Ç in 850. The UTF-8 functions
 * follow the euro reading for 850 as well. Several tests run over all 256 byte values instead of
 * picked samples.
 */
#include "util/codepage.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace vd;

std::string byte(int b) { return std::string(1, static_cast<char>(b)); }

// One character at its position in 850 and in 1252. The name is only shown when a check fails.
struct Pair {
    int oem;
    int ansi;
    const char* what;
};

// Characters both pages share, at their different positions.
const Pair kShared[] = {
    {0x84, 0xE4, "ä"}, {0x94, 0xF6, "ö"}, {0x81, 0xFC, "ü"}, {0x8E, 0xC4, "Ä"}, {0x99, 0xD6, "Ö"},
    {0x9A, 0xDC, "Ü"}, {0xE1, 0xDF, "ß"}, {0x82, 0xE9, "é"}, {0x80, 0xC7, "Ç"}, {0xF5, 0xA7, "§"},
    {0xF8, 0xB0, "°"}, {0xE6, 0xB5, "µ"}, {0xFF, 0xA0, "no-break space"}, {0xAB, 0xBD, "½"},
    {0x9C, 0xA3, "£"}, {0x9F, 0x83, "ƒ"}, {0xB8, 0xA9, "©"}, {0xF0, 0xAD, "soft hyphen"},
};

TEST(CodePage, SharedCharactersMapBothWays) {
    for (const auto& p : kShared) {
        SCOPED_TRACE(p.what);
        EXPECT_EQ(ANSITOOEM(byte(p.ansi)), byte(p.oem));
        EXPECT_EQ(OEMTOANSI(byte(p.oem)), byte(p.ansi));
    }
}

TEST(CodePage, AsciiPassesUnchanged) {
    std::string all;
    for (int b = 0; b < 0x80; ++b) all += byte(b);
    EXPECT_EQ(ANSITOOEM(all), all);
    EXPECT_EQ(OEMTOANSI(all), all);
    EXPECT_EQ(ANSIEUROOEM(all), all);
    EXPECT_EQ(OEMEUROANSI(all), all);
}

// Each page has 31 upper-half characters the other lacks; every other byte must survive the
// round trip, and a lost one must come out as plain ASCII (look-alike or '?'), never as some
// unrelated accented letter.
TEST(CodePage, RoundTripKeepsEverySharedByte) {
    // The conversions are held as function pointers so that one loop can check both directions.
    struct Dir {
        const char* name;
        std::string (*there)(std::string_view);
        std::string (*back)(std::string_view);
    } dirs[] = {{"850->1252->850", OEMTOANSI, ANSITOOEM}, {"1252->850->1252", ANSITOOEM, OEMTOANSI}};
    for (const auto& d : dirs) {
        SCOPED_TRACE(d.name);
        int kept = 0;
        for (int b = 0; b < 256; ++b) {
            std::string there = d.there(byte(b));
            ASSERT_EQ(there.size(), 1u);
            // A byte counts as kept only if it is the same after both conversions; for any other,
            // the look at the first result tells whether it was replaced by plain ASCII.
            if (d.back(there) == byte(b)) {
                ++kept;
            } else if (!(b == 0x95 && there == byte(0xFA))) {  // bullet -> middle dot
                EXPECT_LT(static_cast<unsigned char>(there[0]), 0x80) << "byte " << b;
            }
        }
        // 225 bytes survive: the 128 of ASCII and 97 of the upper half. The exact number also
        // fails when a table change lets more bytes through than expected.
        EXPECT_EQ(kept, 256 - 31);
    }
}

struct LookAlike {
    std::string (*conv)(std::string_view);
    int in;
    char out;
    const char* what;
};

// Each result is exactly one character, so "…" becomes a single "." and a double box line a single
// "=".
TEST(CodePage, MissingCharactersBecomeLookAlikes) {
    const LookAlike cases[] = {
        {ANSITOOEM, 0x8A, 'S', "Š"},        {ANSITOOEM, 0x9E, 'z', "ž"},
        {ANSITOOEM, 0x84, '"', "„"},        {ANSITOOEM, 0x93, '"', "“"},
        {ANSITOOEM, 0x92, '\'', "’"},       {ANSITOOEM, 0x96, '-', "–"},
        {ANSITOOEM, 0x97, '-', "—"},        {ANSITOOEM, 0x85, '.', "…"},
        {ANSITOOEM, 0x80, '?', "€ in the plain conversion"},
        {ANSITOOEM, 0x81, '?', "unassigned byte"},
        {OEMTOANSI, 0xC4, '-', "─"},        {OEMTOANSI, 0xB3, '|', "│"},
        {OEMTOANSI, 0xC5, '+', "┼"},        {OEMTOANSI, 0xC9, '+', "╔"},
        {OEMTOANSI, 0xCD, '=', "═"},        {OEMTOANSI, 0xD5, 'i', "ı"},
        {OEMTOANSI, 0xF2, '_', "‗"},        {OEMTOANSI, 0xDB, '#', "█"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.conv(byte(c.in)), std::string(1, c.out));
    }
}

// The only replacement outside ASCII, which is why the round trip above makes an exception for it.
TEST(CodePage, BulletBecomesMiddleDot) {
    EXPECT_EQ(ANSITOOEM(byte(0x95)), byte(0xFA));
}

struct EuroCase {
    const char* what;
    std::string ansi;
    std::string oem;
};

// Appends the characters from first to last, both included. The last one must be below 127: with a
// signed char the counter could not pass that value and the loop would not end.
std::string withAll(std::string s, char from, char to) {
    for (char c = from; c <= to; ++c) s.push_back(c);
    return s;
}

// Texts that occupy the stand-in characters the conversion could pick for the euro sign:
// 127, then Z..A, z..a, 0..@.
TEST(CodePage, EuroSignSurvivesWhateverTheTextContains) {
    const std::string del = "\x7F";
    const std::string upper = withAll("", 'A', 'Z');
    const std::string lower = withAll("", 'a', 'z');
    const std::string digits = withAll("", '0', '@');
    const EuroCase cases[] = {
        {"empty", "", ""},
        {"no euro", "M\xFCller", "M\x81ller"},
        {"euro alone", "\x80", "\x80"},
        {"price", "Preis: 5 \x80 f\xFCr M\xFCller", "Preis: 5 \x80 f\x81r M\x81ller"},
        {"euro and 127", "\x80" + del + "x", "\x80" + del + "x"},
        {"127 and Z, Y", "\x80" + del + "ZY \x80", "\x80" + del + "ZY \x80"},
        {"127 and all capitals", "\x80" + del + upper, "\x80" + del + upper},
        {"127 and all letters", "\x80" + del + upper + lower + "\xE4\x80", "\x80" + del + upper + lower + "\x84\x80"},
        {"nothing left to stand in", "\x80" + del + upper + lower + digits + "\x80",
         "\x80" + del + upper + lower + digits + "\x80"},
        // With 127 taken, "Z" would be the stand-in; Ž turns into "Z" but must not turn into €.
        {"look-alike equal to the stand-in", "\x80" + del + " \x8E", "\x80" + del + " Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ANSIEUROOEM(c.ansi), c.oem);
    }
}

TEST(CodePage, EuroRoundTrips) {
    const std::string del = "\x7F";
    // The texts hold only characters both pages have, besides the euro sign. A Ç or Š would come
    // back as a plain C or S and could not pass.
    const std::string texts[] = {
        "",
        "\x80",
        "100,00 \x80 netto",
        "\x80" + del + "ZYXabc",
        "\x80" + del + withAll("", 'A', 'Z') + withAll("", 'a', 'z') + withAll("", '0', '@'),
        "\xC4rger \xFC\xF6\xE4\xDF \x80\x80",
    };
    for (const auto& ansi : texts) {
        SCOPED_TRACE(ansi);
        EXPECT_EQ(OEMEUROANSI(ANSIEUROOEM(ansi)), ansi);
        std::string oem = ANSIEUROOEM(ansi);
        EXPECT_EQ(ANSIEUROOEM(OEMEUROANSI(oem)), oem);
    }
}

TEST(CodePage, EuroFormsKeepByte128AsEuroOnly) {
    // In the tables 0x80 means €; Ç therefore cannot be stored as 0x80, or it would come back
    // as a euro sign.
    EXPECT_EQ(ANSIEUROOEM("\xC7" "a"), "Ca");
    EXPECT_EQ(OEMEUROANSI("\x80" "\x7F" "Z"), "\x80" "\x7F" "Z");
    EXPECT_EQ(OEMEUROANSI("\x84\x80"), "\xE4\x80");
    // The plain conversions keep the standard meaning of the byte.
    EXPECT_EQ(OEMTOANSI("\x80"), "\xC7");
}

// Bytes without a character in 1252, such as 0x81, must also get a UTF-8 form that leads back to
// the same byte.
TEST(CodePage, Utf8RoundTripOfEveryByte) {
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        EXPECT_EQ(utf8ToOem(oemToUtf8(byte(b))), byte(b));
        EXPECT_EQ(utf8ToAnsi(ansiToUtf8(byte(b))), byte(b));
    }
}

TEST(CodePage, Utf8KnownTexts) {
    // Some literals are split, as in "\xE1" "e", because a hex escape would otherwise take the
    // following e as another digit. Look-alikes are chosen per page: Š is kept in 1252 but becomes
    // S in 850, while box lines are the other way round. A character of four bytes gives one
    // question mark, not four.
    struct C {
        const char* utf8;
        std::string oem;
        std::string ansi;
    } cases[] = {
        {"M\u00fcller \u20ac", "M\x81ller \x80", "M\xFCller \x80"},
        {"Stra\u00dfe", "Stra\xE1" "e", "Stra\xDF" "e"},
        {"\u00c7a", "Ca", "\xC7" "a"},                 // Ç: 0x80 of 850 is the euro sign
        {"\u0160koda", "Skoda", "\x8Akoda"},          // Š only in 1252
        {"\u2500\u2502", "\xC4\xB3", "-|"},           // box lines only in 850
        {"\u0141\u00f3d\u017a", "L\xA2" "dz", "L\xF3" "dz"},  // Łódź
        {"\u65e5\u672c", "??", "??"},                 // nothing alike
        {"\U0001F600", "?", "?"},                     // outside the basic plane
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(utf8ToOem(c.utf8), c.oem);
        EXPECT_EQ(utf8ToAnsi(c.utf8), c.ansi);
    }
    EXPECT_EQ(oemToUtf8("\x80\x84\xC4"), "\u20ac\u00e4\u2500");
    EXPECT_EQ(ansiToUtf8("\x80\xE4\x84"), "\u20ac\u00e4\u201e");
}

TEST(CodePage, InvalidUtf8BecomesQuestionMarks) {
    // Each byte that is not part of a valid sequence gives its own question mark, so a surrogate
    // of three bytes gives three. After a broken sequence, reading goes on at the next byte: in
    // "\xC3x\xA4" the x is kept and only the bytes around it are replaced.
    struct C {
        std::string in;
        std::string out;
        const char* what;
    } cases[] = {
        {"\xC3", "?", "truncated at the end"},
        {"a\xE2\x82", "a??", "truncated three-byte sequence"},
        {"\x80" "abc", "?abc", "stray continuation byte"},
        {"\xC0\xAF", "??", "overlong slash"},
        {"\xE0\x80\xAF", "???", "overlong three-byte"},
        {"\xED\xA0\x80", "???", "surrogate"},
        {"\xF4\x90\x80\x80", "????", "beyond U+10FFFF"},
        {"\xFF\xFEx", "??x", "bytes never valid"},
        {"\xC3x\xA4", "?x?", "interrupted sequence"},
        {std::string("a\0b", 3), std::string("a\0b", 3), "NUL is a character"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(utf8ToOem(c.in), c.out);
        EXPECT_EQ(utf8ToAnsi(c.in), c.out);
    }
}

}  // namespace
