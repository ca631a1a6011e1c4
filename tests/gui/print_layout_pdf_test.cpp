// A list and a note printed into PDF files and read back with pdftotext -bbox: the texts lie
// where the layout formula puts them, within half a millimetre.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "print/adrliste.h"
#include "print/gui/printjob.h"
#include "print/notedruck.h"
#include "print_pdf_util.h"

using namespace vd::print;

namespace {

// Converts a position in columns to millimetres: colPt is the width of one column in points, and
// dividing by kMmToPt turns points into the unit the PDF words are compared in.
double colMm(double colPt, double c) { return c * colPt / kMmToPt; }

TEST(PrintLayoutPdf, ListEntriesWhereTheFormulaPutsThem) {
    struct C {
        int df;
        bool landscape;
    };
    for (const C& c : std::vector<C>{{0, false}, {1, true}, {8, false}}) {
        SCOPED_TRACE(c.df);
        const ListFormat& f = listFormat(c.df);
        ListOptions o;
        o.df = c.df;
        o.dateText = "01.02.2026";
        o.startCols = startColumns(c.df, "");
        o.landscape = c.landscape;
        // Each case gets its own directory, removed at the end of the iteration, so a case can't
        // read the PDF of the one before.
        QTemporaryDir dir;
        const QString pdf = dir.filePath("liste.pdf");
        ASSERT_TRUE(printToPdf(pdf, "", [&](PageSink& sink, TextMeasurer& m) {
            ListPrinter lp(o, sink, m);
            // The index makes each text unique, and without spaces each stays a single word that
            // can be looked up on its own.
            for (int i = 0; i < 3; ++i) {
                ListEntry e;
                e.firma = "Firma" + std::to_string(i);
                e.fsort = "FIRMA";
                e.ort = "Ort" + std::to_string(i);
                e.plz = "12345";
                e.telefon = "0228-" + std::to_string(i);
                lp.add(e);
            }
            lp.finish();
        }));
        std::vector<vdtest::PdfWord> words;
        ASSERT_TRUE(vdtest::readPdfWords(pdf, words));
        const double s = o.startCols[0];
        for (int i = 0; i < 3; ++i) {
            // Entries are three lines apart, the first one four lines below firstUpper: entry 2 is
            // expected at firstUpper + 10, its town one line lower at firstUpper + 11.
            const double line = f.firstUpper + 4 + 3 * i;
            const auto* name = vdtest::findWord(words, "Firma" + std::to_string(i), 0);
            ASSERT_NE(name, nullptr) << i;
            EXPECT_NEAR(name->xMin, colMm(f.colPt, s + 1), 0.5);
            EXPECT_NEAR(name->yMin, line * f.linePt / kMmToPt, 0.5);
            const auto* tel = vdtest::findWord(words, "0228-" + std::to_string(i), 0);
            ASSERT_NE(tel, nullptr) << i;
            EXPECT_NEAR(tel->xMin, colMm(f.colPt, s + f.col3), 0.5);
            const auto* ort = vdtest::findWord(words, "Ort" + std::to_string(i), 0);
            ASSERT_NE(ort, nullptr) << i;
            EXPECT_NEAR(ort->yMin, (line + 1) * f.linePt / kMmToPt, 0.5);
        }
        // The date line is right-aligned at the right edge.
        const auto* date = vdtest::findWord(words, "01.02.2026)", 0);
        ASSERT_NE(date, nullptr);
        EXPECT_NEAR(date->xMax, colMm(f.colPt, s + f.lineEnd), 0.5);
    }
}

TEST(PrintLayoutPdf, NoteLinesAndPageNumbers) {
    const int df = 9;
    const NoteFormat& f = noteFormat(df);
    NoteOptions o;
    o.df = df;
    o.title = "Notiz";
    o.dateText = "01.02.2026";
    o.startCols = noteStartColumns(df, "");
    std::vector<std::string> lines;
    for (int i = 1; i <= 30; ++i) lines.push_back("Z" + std::to_string(i));
    QTemporaryDir dir;
    const QString pdf = dir.filePath("notiz.pdf");
    ASSERT_TRUE(printToPdf(pdf, "Notiz", [&](PageSink& sink, TextMeasurer& m) { layoutNote(o, lines, sink, m); }));
    std::vector<vdtest::PdfWord> words;
    std::vector<vdtest::PdfPageSize> sizes;
    ASSERT_TRUE(vdtest::readPdfWords(pdf, words, &sizes));
    // All three note pages share one upright sheet, so the pages below are areas of that sheet,
    // not PDF pages.
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_LT(sizes[0].w, sizes[0].h);
    const double lineMm = f.linePt / kMmToPt;
    struct C {
        int line, page;
    };
    // With 14 lines to a note page these are the lines around the breaks: 14 has offset 13 on the
    // first page, 15 starts the second with offset 0, and 29 and 30 have offsets 0 and 1 on the
    // third.
    for (const C& c : std::vector<C>{{1, 0}, {14, 0}, {15, 1}, {29, 2}, {30, 2}}) {
        const auto* w = vdtest::findWord(words, "Z" + std::to_string(c.line));
        ASSERT_NE(w, nullptr) << c.line;
        // The first page has its own start column; the second and third share the other one, so
        // they differ only in their first line.
        const double s = c.page == 0 ? o.startCols[0] : o.startCols[1];
        EXPECT_NEAR(w->xMin, colMm(f.colPt, s + 1), 0.5) << c.line;
        EXPECT_NEAR(w->yMin, (f.firstLines[size_t(c.page)] + 4 + (c.line - 1) % 14) * lineMm, 0.5) << c.line;
    }
    // "Seite  3" right-aligned at the right edge of the third page.
    int pageWords = 0;
    for (const auto& w : words)
        if (w.text == "3" && std::abs(w.yMin - f.firstLines[2] * lineMm) < 1.5) {
            ++pageWords;
            EXPECT_NEAR(w.xMax, colMm(f.colPt, o.startCols[1] + f.rightEdge), 0.5);
        }
    EXPECT_EQ(pageWords, 1);
}

}  // namespace
