// The note's text functions: conversion at the memo boundary, the layout text, sorting "*"
// entries, blanks to tabs, tab stops for imports, links and the search.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "notes/notiz.h"

using namespace vd::notes;

// The memo holds code page 850 with CR LF, the window UTF-8 with LF. Byte 0x80 stands for the euro
// sign here, unlike in the standard code page 850, where it is a capital C with cedilla.
TEST(NoteText, MemoAndWindowConvertBothWays) {
    struct Case {
        std::string memo, window;
    } cases[] = {
        {"", ""},
        {"Zeile 1\r\nZeile 2", "Zeile 1\nZeile 2"},
        {"M\x81nchen \x84\x94\xE1 \x80", "M\xC3\xBC" "nchen \xC3\xA4\xC3\xB6\xC3\x9F \xE2\x82\xAC"},  // ü ä ö ß €
        {"a\tb\r\n\r\n", "a\tb\n\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(memoToWindow(c.memo), c.window) << c.memo;
        EXPECT_EQ(windowToMemo(c.window), c.memo) << c.window;
    }
    // A window text with CR LF (pasted) is not doubled.
    EXPECT_EQ(windowToMemo("a\r\nb"), "a\r\nb");
}

TEST(NoteText, TextFilesAreReadAsUtf8OrCodePage850) {
    // All line ends at the end of the file are dropped, those inside become LF. The literal is
    // split before the "e" because a hex escape would take it in as one more digit.
    EXPECT_EQ(decodeTextFile("Gr\xC3\xBC\xC3\x9F" "e\r\nzwei\r\n\r\n"), "Gr\xC3\xBC\xC3\x9F" "e\nzwei");
    // A byte such as 0x81 can't begin a character in UTF-8, so this text is read as code page 850
    // instead.
    EXPECT_EQ(decodeTextFile("Gr\x81\xE1" "e\r\n"), "Gr\xC3\xBC\xC3\x9F" "e");
    EXPECT_EQ(decodeTextFile("\xEF\xBB\xBF" "mit BOM"), "mit BOM");
    // Blanks inside, also across any block boundary, stay.
    std::string big(70000, 'x');
    // The blanks lie on both sides of position 32000 and at 64000, where a reader working in
    // blocks of that size could lose them.
    big[31999] = ' ';
    big[32000] = ' ';
    big[64000] = ' ';
    EXPECT_EQ(decodeTextFile(big), big);
}

TEST(NoteText, ExportFormsAndWhatTheyCannotHold) {
    // "Preis 5 €" / "Bonn – Köln" (en dash) / "Ayşe"
    const std::string text = "Preis 5 \xE2\x82\xAC\nBonn \xE2\x80\x93 K\xC3\xB6ln\r\nAy\xC5\x9F" "e";
    const NoteFile utf8 = noteFileBytes(text, NoteFileForm::Utf8);
    EXPECT_EQ(utf8.bytes, "Preis 5 \xE2\x82\xAC\nBonn \xE2\x80\x93 K\xC3\xB6ln\nAy\xC5\x9F" "e");
    // Characters are counted, not bytes: 9 + 1 + 11 + 1 + 4 = 26, with each line end as one LF,
    // although the input mixes LF and CR LF.
    EXPECT_EQ(utf8.chars, 26u);
    EXPECT_EQ(utf8.lost, "");
    EXPECT_EQ(noteExportMessage(utf8), "Es wurden 26 Zeichen exportiert");
    // What a UTF-8 file holds reads back as the same text.
    EXPECT_EQ(decodeTextFile(utf8.bytes), "Preis 5 \xE2\x82\xAC\nBonn \xE2\x80\x93 K\xC3\xB6ln\nAy\xC5\x9F" "e");

    // Here each line end takes two bytes and each character one, the replaced ones included: 9 + 2
    // + 11 + 2 + 4 = 28. The characters that had no place in the code page are listed in lost,
    // separated by blanks.
    const NoteFile dos = noteFileBytes(text, NoteFileForm::Cp850);
    EXPECT_EQ(dos.bytes.substr(0, 11), "Preis 5 \x80\r\n");
    // 0xE2 is the first UTF-8 byte of both the euro sign and the dash, so finding it would mean
    // that raw UTF-8 had slipped through.
    EXPECT_EQ(dos.bytes.find('\xE2'), std::string::npos);
    EXPECT_EQ(dos.chars, dos.bytes.size());
    EXPECT_EQ(dos.lost, "\xE2\x80\x93 \xC5\x9F");
    EXPECT_EQ(noteExportMessage(dos),
              "Es wurden 28 Zeichen exportiert\nNicht in Codepage 850, ersetzt: \xE2\x80\x93 \xC5\x9F");
}

TEST(NoteText, LayoutTextRoundTrips) {
    // The last number packs the window size as width + height * 65536, here 500 + 400 * 65536 =
    // 26214900, so a width must stay below 65536 to come back unchanged.
    EXPECT_EQ(layoutText({120, 300}, 500, 400), "120\t300\t" + std::to_string(500 + 400 * 65536) + "\t");
    auto l = parseLayout(layoutText({120, 300}, 500, 400));
    ASSERT_TRUE(l);
    EXPECT_EQ(l->stops, (std::vector<int>{120, 300}));
    EXPECT_EQ(l->width, 500);
    EXPECT_EQ(l->height, 400);
    EXPECT_FALSE(parseLayout(""));
    // One entry that is no number discards the whole layout, also the valid stop in front of it.
    EXPECT_FALSE(parseLayout("12\tabc\t"));
    // The last number is always taken as the size, so a single number means a layout without
    // stops.
    auto sizeOnly = parseLayout(std::to_string(640 + 480 * 65536) + "\t");
    ASSERT_TRUE(sizeOnly);
    EXPECT_TRUE(sizeOnly->stops.empty());
    EXPECT_EQ(sizeOnly->width, 640);
    // Missing stops are filled up to ten by repeating the last one.
    EXPECT_EQ(fillStops({120, 300}), (std::vector<int>{120, 300, 300, 300, 300, 300, 300, 300, 300, 300}));
    // The ten stops divide 110 into eleven equal parts of 10. With false they all have the same
    // value, 330, which is three times 110.
    EXPECT_EQ(defaultStops(110, true), (std::vector<int>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
    EXPECT_EQ(defaultStops(110, false), std::vector<int>(10, 330));
}

// A star ends an entry. The sorted entries are joined with CR LF and none follows the last,
// whether or not the input ended with one.
TEST(NoteText, SortEntries) {
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"b*\r\na*\r\nc*", "a*\r\nb*\r\nc*"},
        {"b*\r\na*\r\nc*\r\n", "a*\r\nb*\r\nc*"},
        // An entry without a line end after the star keeps its first characters.
        {"zwei*eins*", "eins*\r\nzwei*"},
        {"M\x81ller*\r\nMeier*\r\n", "Meier*\r\nM\x81ller*"},
        {"*", "*"},
    };
    for (const auto& c : cases) {
        auto r = sortEntries(c.in);
        ASSERT_TRUE(r) << c.in;
        EXPECT_EQ(*r, c.out) << c.in;
    }
    // Without any star there is nothing to sort, and the result is empty instead of the unchanged
    // text.
    EXPECT_FALSE(sortEntries("kein Stern\r\nhier"));
}

// A single blank stays, and a run of 2 to 100 becomes one tab. Longer runs are cut into pieces of
// 100: 101 blanks give a tab and the one blank left over, 150 give two tabs.
TEST(NoteText, BlanksToTabs) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"Name     Ort", "Name\tOrt"},
        {"ein Blank bleibt", "ein Blank bleibt"},
        {"a  b   c", "a\tb\tc"},
        {std::string("a") + std::string(100, ' ') + "b", "a\tb"},
        {std::string("a") + std::string(101, ' ') + "b", "a\t b"},
        {std::string("a") + std::string(150, ' ') + "b", "a\t\tb"},
        {std::string("a") + std::string(200, ' ') + "b", "a\t\tb"},
    };
    for (const auto& c : cases) EXPECT_EQ(blanksToTabs(c.in), c.out) << c.in.size();
}

TEST(NoteText, ImportSpreadsMissingStops) {
    EXPECT_EQ(maxTabsPerLine("a\tb\tc\td\te\nx\ty"), 4);
    // The count stops at 10, the number of stops a note has.
    EXPECT_EQ(maxTabsPerLine(std::string(30, '\t')), 10);
    // Two stops inside a width of 500, a text with four tabs: two more, evenly spaced.
    std::vector<int> stops{100, 200, 900, 900, 900, 900, 900, 900, 900, 900};
    // Only stops inside the width count, here 100 and 200. Four tabs need two more, so the
    // remaining 300 is divided by three: 300 and 400, and the last one fills the rest. With no
    // stop inside a width of 400 and three tabs, the first falls at 400 / 4 = 100.
    auto r = spreadStops(stops, 500, 4);
    EXPECT_EQ(r, (std::vector<int>{100, 200, 300, 400, 400, 400, 400, 400, 400, 400}));
    // Enough visible stops: unchanged.
    EXPECT_EQ(spreadStops(stops, 500, 2), stops);
    // No visible stop: spread from 0.
    EXPECT_EQ(spreadStops(std::vector<int>(10, 1500), 400, 3)[0], 100);
}

TEST(NoteText, LinksUnderADoubleClick) {
    struct Case {
        std::u16string text;
        size_t from, to;
        std::string url;
    } cases[] = {
        {u"Mail: info@vardeno.de bitte", 6, 10, "mailto:info@vardeno.de"},
        {u"siehe www.vardeno.de\nund", 6, 9, "http://www.vardeno.de"},
        {u"siehe https://x.de/a?b=1 dort", 6, 11, "https://x.de/a?b=1"},
        {u"Termin 12.03.2004 ist", 7, 9, ""},
        {u"Ende mit Punkt www.vardeno.", 15, 18, ""},
        {u"kurz a@b", 5, 6, ""},
        {u"Zitat \"http://a.de\" x", 7, 11, "http://a.de'"},
    };
    for (const auto& c : cases) {
        auto hit = linkAt(c.text, c.from, c.to);
        // A result is expected even where there is no link; that case shows as an empty url, so
        // callers must test the url and not only the optional.
        ASSERT_TRUE(hit);
        EXPECT_EQ(hit->url, c.url) << std::string(c.text.begin(), c.text.end());
    }
    auto hit = linkAt(u"Mail: info@vardeno.de bitte", 6, 10);
    EXPECT_EQ(hit->start, 6u);
    EXPECT_EQ(hit->length, 15u);
}

// The arguments after the start position are: search down, whole words only, match case. "Meier"
// stands at 10, "meier" at 17 and "Meierhof" at 31, which explains the expected numbers.
TEST(NoteText, Search) {
    const std::u16string t = u"Anruf bei Meier, meier-Bau und Meierhof";
    EXPECT_EQ(findInNote(t, u"meier", 0, true, false, false), 10u);
    EXPECT_EQ(findInNote(t, u"meier", 0, true, false, true), 17u);
    EXPECT_EQ(findInNote(t, u"meier", 11, true, false, false), 17u);
    // Whole words: "Meierhof" does not count; separators such as "," and "-" end a word.
    EXPECT_EQ(findInNote(t, u" Meier ", 18, true, true, false), std::nullopt);
    EXPECT_EQ(findInNote(t, u"Meier", 0, true, true, false), 10u);
    // Up: the last occurrence ending before the start.
    EXPECT_EQ(findInNote(t, u"meier", t.size(), false, false, false), 31u);
    // As a whole word 31 drops out because "hof" follows; 17 counts because the "-" behind it ends
    // the word.
    EXPECT_EQ(findInNote(t, u"meier", t.size(), false, true, false), 17u);
    // The occurrence at 10 ends at 15, so a start of 15 just includes it and a start of 14 no
    // longer does.
    EXPECT_EQ(findInNote(t, u"meier", 15, false, false, false), 10u);
    EXPECT_EQ(findInNote(t, u"meier", 14, false, false, false), std::nullopt);
    EXPECT_EQ(findInNote(t, u"meier", 15, false, false, true), std::nullopt);
    // An empty search text finds nothing, instead of matching at every position.
    EXPECT_EQ(findInNote(t, u"", 0, true, false, false), std::nullopt);
    // Case is ignored for umlauts too. The start at 1 passes over the first word, so the capital
    // form at 5 is the one found.
    EXPECT_EQ(findInNote(u"\u00fcber \u00dcBER", u"\u00fcber", 1, true, false, false), 5u);
}
