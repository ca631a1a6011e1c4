// Notes on planner pages: lines per logical page, positions of the pages on a sheet in every
// format, page numbers with and without several pages per sheet, tab stops, cut marks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "print/adrliste.h"
#include "print/notedruck.h"

using namespace vd::print;

namespace {

std::vector<std::string> numbered(int n) {
    std::vector<std::string> v;
    for (int i = 1; i <= n; ++i) v.push_back("Zeile" + std::to_string(i));
    return v;
}

NoteOptions opts(int df) {
    NoteOptions o;
    o.df = df;
    o.title = "Notiz Muster";
    o.dateText = "01.02.2026";
    o.startCols = noteStartColumns(df, "");
    return o;
}

// Returns the first run whose whole text equals s, or null. sheet is written only on a hit, so
// callers preset it to -1. The pointer leads into pages and is valid as long as these are
// unchanged.
const TextRun* find(const std::vector<Page>& pages, const std::string& s, int* sheet = nullptr) {
    for (size_t i = 0; i < pages.size(); ++i)
        for (const auto& it : pages[i].items)
            if (auto t = std::get_if<TextRun>(&it); t && t->text == s) {
                if (sheet) *sheet = int(i);
                return t;
            }
    return nullptr;
}

// Fourteen lines on each of three pages make 42 a sheet, so 100 lines need three sheets: 42 + 42 +
// 16.
TEST(NoteLayout, PersonalHundredLinesMakeThreeSheetsOfFourteenLinePages) {
    FixedMeasurer m;
    PageCollector out;
    NoteOptions o = opts(9);
    EXPECT_EQ(layoutNote(o, numbered(100), out, m), 3);
    ASSERT_EQ(out.pages.size(), 3u);
    const NoteFormat& f = noteFormat(9);
    const double lineMm = f.linePt / kMmToPt, colMm = f.colPt / kMmToPt;
    struct C {
        int line, sheet;
        double top;
        double startCol;
    };
    for (const C& c : std::vector<C>{{1, 0, 4, o.startCols[0]},
                                     {14, 0, 4, o.startCols[0]},
                                     {15, 0, 25, o.startCols[1]},
                                     {29, 0, 46, o.startCols[1]},
                                     {42, 0, 46, o.startCols[1]},
                                     {43, 1, 4, o.startCols[0]},
                                     {85, 2, 4, o.startCols[0]},
                                     {100, 2, 25, o.startCols[1]}}) {
        int sheet = -1;
        const TextRun* t = find(out.pages, "Zeile" + std::to_string(c.line), &sheet);
        ASSERT_NE(t, nullptr) << c.line;
        EXPECT_EQ(sheet, c.sheet) << c.line;
        const int within = (c.line - 1) % 14;
        EXPECT_NEAR(t->y, (c.top + 4 + within) * lineMm, 1e-6) << c.line;
        EXPECT_NEAR(t->x, (c.startCol + 1) * colMm, 1e-6) << c.line;
    }
    // Personal prints upright: three pages stacked.
    EXPECT_LT(out.pages[0].widthMm, out.pages[0].heightMm);
}

TEST(NoteLayout, ShortNoteLeavesTheSecondPageEmptyAndUnheaded) {
    FixedMeasurer m;
    PageCollector out;
    layoutNote(opts(1), numbered(10), out, m);
    ASSERT_EQ(out.pages.size(), 1u);
    int heads = 0;
    for (const auto& t : textRuns(out.pages[0])) heads += t.text.rfind("Seite", 0) == 0;
    EXPECT_EQ(heads, 1);
    EXPECT_NE(find(out.pages, "Zeile10"), nullptr);
    EXPECT_NE(find(out.pages, "Seite  1"), nullptr);
}

// Where each logical page of a sheet sits, for every format: 1-4 pages per sheet.
TEST(NoteLayout, PagesOfASheetInEveryFormat) {
    for (int df = 0; df < 12; ++df) {
        SCOPED_TRACE(df);
        const NoteFormat& f = noteFormat(df);
        FixedMeasurer m;
        PageCollector out;
        NoteOptions o = opts(df);
        // Exactly a full sheet of lines, so that all its logical pages are begun and get a
        // heading, while no second sheet starts.
        layoutNote(o, numbered(f.linesPerSheet), out, m);
        ASSERT_EQ(out.pages.size(), 1u);
        const double lineMm = f.linePt / kMmToPt, colMm = f.colPt / kMmToPt;
        const int share = f.linesPerSheet / f.pages;
        for (int k = 0; k < f.pages; ++k) {
            // The page number is set to three places: two blanks before one digit, one blank
            // before two.
            const TextRun* num = find(out.pages, "Seite" + std::string(k + 1 < 10 ? "  " : " ") + std::to_string(k + 1));
            ASSERT_NE(num, nullptr) << k;
            // The start column depends on the variant: SEN alternates between the two columns, FIL
            // uses the second for all pages after the first, and the others stay in the first.
            double s = o.startCols[0];
            if (f.variant == NoteVariant::SEN && k % 2 == 1) s = o.startCols[1];
            if (f.variant == NoteVariant::FIL && k > 0) s = o.startCols[1];
            EXPECT_EQ(num->align, Align::Right);
            EXPECT_NEAR(num->x, (s + f.rightEdge) * colMm, 1e-6) << k;
            EXPECT_NEAR(num->y, f.firstLines[size_t(k)] * lineMm, 1e-6) << k;
            const TextRun* firstLine = find(out.pages, "Zeile" + std::to_string(k * share + 1));
            ASSERT_NE(firstLine, nullptr);
            EXPECT_NEAR(firstLine->y, (f.firstLines[size_t(k)] + 4) * lineMm, 1e-6);
        }
        // Everything on the sheet.
        for (const auto& t : textRuns(out.pages[0])) {
            // For a right-aligned run x is already the right edge; adding the width would count it
            // twice.
            const double right = t.align == Align::Right ? t.x : t.x + m.widthMm(t.font, t.text);
            EXPECT_LE(right, out.pages[0].widthMm) << t.text;
            EXPECT_LT(t.y, out.pages[0].heightMm) << t.text;
        }
    }
}

TEST(NoteLayout, OnePagePerSheetKeepsNumberingAndPosition) {
    FixedMeasurer m;
    PageCollector out;
    NoteOptions o = opts(4);
    // With one page per sheet all pages take the first position, so start column and heading line
    // are those of page 1 while the number runs on. The 40 lines split into 14 + 14 + 12.
    o.manyPerSheet = false;
    layoutNote(o, numbered(40), out, m);  // 14 lines a page: pages 1-3
    ASSERT_EQ(out.pages.size(), 3u);
    const NoteFormat& f = noteFormat(4);
    for (int k = 0; k < 3; ++k) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "Seite%3d", k + 1);
        int sheet = -1;
        const TextRun* t = find(out.pages, buf, &sheet);
        ASSERT_NE(t, nullptr) << k;
        EXPECT_EQ(sheet, k);
        EXPECT_NEAR(t->x, (o.startCols[0] + f.rightEdge) * f.colPt / kMmToPt, 1e-6);
        EXPECT_NEAR(t->y, f.firstLines[0] * f.linePt / kMmToPt, 1e-6);
    }
}

TEST(NoteLayout, TabStopsScaledAndApplied) {
    // Format 0: base 1.25; Tab 0.9; a stop of 96 screen pixels at 96 dpi is 1.125 inches.
    auto mm = noteTabStopsMm({96, 0, 192}, 0, 96, 0.9);
    // The stop of 0 is dropped instead of becoming a stop at the left edge.
    ASSERT_EQ(mm.size(), 2u);
    EXPECT_NEAR(mm[0], 1.125 * 25.4, 1e-9);
    EXPECT_NEAR(mm[1], 2.25 * 25.4, 1e-9);
    FixedMeasurer m;
    PageCollector out;
    NoteOptions o = opts(0);
    o.tabStopsMm = mm;
    layoutNote(o, {"Name\tTelefon\tOrt", "\tnur zweite"}, out, m);
    // Stops count from where the text begins, one column right of the start column, with 7 points
    // to a column in format 0.
    const double origin = (o.startCols[0] + 1) * 7 / kMmToPt;
    const TextRun* tel = find(out.pages, "Telefon");
    const TextRun* ort = find(out.pages, "Ort");
    const TextRun* zw = find(out.pages, "nur zweite");
    ASSERT_TRUE(tel && ort && zw);
    // A tab leads to the next stop and not on from the end of the word before: the short first
    // word leaves the first stop free, and a leading tab goes to it as well.
    EXPECT_NEAR(tel->x, origin + mm[0], 1e-9);
    EXPECT_NEAR(ort->x, origin + mm[1], 1e-9);
    EXPECT_NEAR(zw->x, origin + mm[0], 1e-9);
}

TEST(NoteLayout, MiniCutMarksAndCancel) {
    FixedMeasurer m;
    PageCollector out;
    layoutNote(opts(8), numbered(5), out, m);
    int dashed = 0;
    for (const auto& it : out.pages.at(0).items)
        if (auto l = std::get_if<Line>(&it); l && l->dashed) ++dashed;
    EXPECT_EQ(dashed, 6);

    PageCollector cut;
    int calls = 0;
    // The callback returns true 60 times and false at the 61st call. It is asked once for a line
    // before that line is drawn, so 60 is the last line printed.
    layoutNote(opts(0), numbered(200), cut, m, [&] { return ++calls <= 60; });
    // Stopped inside the second sheet: it is still handed out, nothing after it.
    EXPECT_EQ(cut.pages.size(), 2u);
    EXPECT_EQ(find(cut.pages, "Zeile61"), nullptr);
    EXPECT_NE(find(cut.pages, "Zeile60"), nullptr);
}

}  // namespace
