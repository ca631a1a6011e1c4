// Text rules of addresses: street normalisation, telephone comparison, sort key, number prefix,
// form templates and layout groups.
#include <gtest/gtest.h>

#include "address/address.h"
#include "util/codepage.h"

using namespace vd::addr;

// Case, blanks, dots and hyphens drop out, and "straße", "strasse" and "str." all end as "str", so
// three spellings of one address give "hauptstr12a". An ß outside that word stays, as in
// "schloßallee". The digits of a range run together: "3-5" becomes "35".
TEST(AddrRules, StreetNormalisation) {
    struct Case { const char* in; const char* out; } cases[] = {
        {"Hauptstraße 12a", "hauptstr12a"},
        {"Hauptstr. 12 a", "hauptstr12a"},
        {"HAUPTSTRASSE 12A", "hauptstr12a"},
        {"Am Weißen Stein 3-5", "amweißenstein35"},
        {"Schloßallee", "schloßallee"},
        {"Große Straße 1", "großestr1"},
        {"  ", ""},
    };
    // normaliseStreet works on OEM text, so the UTF-8 literals are converted on the way in and
    // back again for the comparison.
    for (const auto& c : cases)
        EXPECT_EQ(vd::oemToUtf8(normaliseStreet(vd::utf8ToOem(c.in))), c.out) << c.in;
}

// A run of separators, or one at either end, yields no empty token: "(0621) 12 34-5" splits into
// 0621, 12, 34 and 5.
TEST(AddrRules, PhoneTokensAndDigits) {
    EXPECT_EQ(phoneTokens("089/555-0").size(), 3u);
    EXPECT_EQ(phoneTokens("  089  555 ").size(), 2u);
    EXPECT_EQ(phoneTokens("(0621) 12 34-5").size(), 4u);
    EXPECT_EQ(digitsOf("+49 (0621) 12-34"), "4906211234");
}

// With three tokens the last one counts as an extension and is cut off before comparing.
// "089/556-0" leaves 089556 against 089555, so it fails. An empty stored number matches nothing.
TEST(AddrRules, PhoneMatches) {
    struct Case { const char* typed; const char* stored; bool match; } cases[] = {
        {"089/555-0", "089/555-17", true},     // typed base: 7 digits - 1 = first 6
        {"089/555-17", "089/555-0", true},     // typed base: 8 - 2 = 6
        {"089/556-0", "089/555-17", false},
        {"089/5550", "089/555-17", true},      // stored has three tokens: its base 6 digits
        {"089/5550", "089/5551", false},       // two tokens each: digits must agree
        {"0621 123456", "0621/123456", true},  // same digits
        {"089/555-0", "", false},
    };
    for (const auto& c : cases) EXPECT_EQ(phoneMatches(c.typed, c.stored), c.match) << c.typed << " / " << c.stored;
}

// Umlauts become two letters before the cut to ten: "Müller & Söhne 2" turns into MUELLERSOEHNE
// and then MUELLERSOE. Digits and signs are dropped, so a name made of digits alone has an empty
// key.
TEST(AddrRules, SortKey) {
    struct Case { const char* in; const char* key; } cases[] = {
        {"Ölhandel Süd", "OELHANDELS"},
        {"Müller & Söhne 2", "MUELLERSOE"},
        {"ab", "AB"},
        {"12 34", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(sortKey10(c.in), c.key) << c.in;
}

// A usable postcode gives its first two digits. No postcode gives 12, a British one starting with
// letters gives 11, and one that is present but unusable gives 13.
TEST(AddrRules, NumberPrefix) {
    CountryRule de;
    de.found = true;
    de.muster = '1';
    de.p1a = 'N';
    de.p1z = 5;
    CountryRule gb;
    gb.found = true;
    gb.muster = '7';
    gb.p1a = 'A';
    gb.p1z = 8;
    // With this rule the prefix comes from the second postcode while the first is empty: "40210"
    // gives 40.
    CountryRule patA;
    patA.found = true;
    patA.muster = 'A';
    patA.p1a = 'N';
    patA.p1z = 5;
    patA.p2z = 5;
    struct Case { const CountryRule* c; const char* plz; const char* plz2; const char* prefix; } cases[] = {
        {&de, "69234", "", "69"},
        {&de, "01067", "", "13"},
        {&de, "", "", "12"},
        {&gb, "AB1 2CD", "", "11"},
        {&gb, "0X1", "", "13"},
        {&patA, "", "40210", "40"},
        {&patA, "", "0521", "13"},   // leading zero
        {&patA, "", "A9", "13"},     // letters
        {&de, "9", "", "13"},        // a single digit
        {&de, "99084", "", "99"},
    };
    for (const auto& c : cases) EXPECT_EQ(numberPrefix(*c.c, c.plz, c.plz2), c.prefix) << c.plz << "|" << c.plz2;
}

TEST(AddrRules, TemplatesAndLayoutGroups) {
    struct T { char m; int p2z; int tpl; } templates[] = {
        {'0', 0, 6}, {'0', 5, 6}, {'1', 0, 2}, {'9', 0, 2}, {'3', 4, 3}, {'2', 0, 4},
        {'8', 0, 4}, {'7', 3, 5}, {'A', 0, 1}, {'A', 5, 1}, {' ', 0, 1},
    };
    for (const auto& t : templates) EXPECT_EQ(templateFor(t.m, t.p2z), t.tpl) << t.m << t.p2z;

    // A change of P2Z between zero and non-zero is enough even when the pattern stays '1'.
    // Patterns '1' and '3' share a group although their templates, 2 and 3, differ.
    struct L { char om; int op2z; char nm; int np2z; bool change; } layouts[] = {
        {'1', 5, '1', 0, true},   // Germany (second postcode) -> Austria
        {'1', 0, '3', 0, false},  // same group
        {'1', 0, '7', 0, true},   // other group
        {'0', 0, '0', 0, false},
        {'0', 0, 'A', 0, true},
        {'A', 0, '1', 0, true},
        {'4', 0, '6', 0, false},
        {' ', 0, '1', 0, false},  // unknown old pattern: only P2Z decides
    };
    for (const auto& l : layouts)
        EXPECT_EQ(layoutChanges(l.om, l.op2z, l.nm, l.np2z), l.change) << l.om << l.op2z << "->" << l.nm << l.np2z;
}
