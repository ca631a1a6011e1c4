// Page descriptions painted into a PDF and read back: texts, right-aligned texts and page sizes
// land where the description puts them.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "print/gui/painter.h"
#include "print/gui/printjob.h"
#include "print/page.h"
#include "print_pdf_util.h"

using namespace vd::print;

namespace {

// One text with the place it must land at. x is the left edge for Align::Left but the right edge
// for Align::Right, and y is the top of the word's box; both are millimetres, while sizePt is in
// points.
struct PlaceCase {
    const char* word;
    double x, y;
    double sizePt;
    Align align;
};

TEST(PrintPainter, TextsLandAtTheirMillimetrePositionsInThePdf) {
    const std::vector<PlaceCase> cases = {
        {"Linksoben", 10, 10, 10, Align::Left},
        {"Mitte", 100.5, 148.25, 12, Align::Left},
        {"Klein", 20, 250, 5, Align::Left},
        {"Rechtsbündig", 190, 60, 16, Align::Right},
        {"Fett", 55, 80, 9, Align::Left},
    };
    QTemporaryDir dir;
    const QString pdf = dir.filePath("t.pdf");
    std::vector<double> rightEnds;
    ASSERT_TRUE(printToPdf(pdf, "Test", [&](PageSink& sink, TextMeasurer& m) {
        Page p;
        for (const auto& c : cases) {
            // Only the case "Fett" asks for the bold face. Wrapping c.word in std::string compares
            // the characters; comparing the two const char pointers would not.
            Font f{"Arial", c.sizePt, std::string(c.word) == "Fett", false};
            p.text(f, c.x, c.y, c.word, c.align);
        }
        // The line and the picture only have to paint without upsetting the job. The read-back
        // knows words and page sizes, so nothing below checks them.
        p.line(10, 20, 200, 20);
        p.picture(PictureId::Phone, 10, 30, 5, 3);
        sink.page(p);
    }));
    std::vector<vdtest::PdfWord> words;
    std::vector<vdtest::PdfPageSize> sizes;
    ASSERT_TRUE(vdtest::readPdfWords(pdf, words, &sizes));
    ASSERT_EQ(sizes.size(), 1u);
    // The page's own size is left untouched, so this pins the default of Page to 210 x 297 mm.
    EXPECT_NEAR(sizes[0].w, 210, 0.5);
    EXPECT_NEAR(sizes[0].h, 297, 0.5);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        const vdtest::PdfWord* w = vdtest::findWord(words, c.word);
        // ASSERT leaves the test when the word is missing, so the pointer is valid in the checks
        // below.
        ASSERT_NE(w, nullptr);
        // Left texts are checked at xMin and right-aligned ones at xMax: "Rechtsbündig" must end
        // at 190 mm, however wide the font makes it.
        if (c.align == Align::Left)
            EXPECT_NEAR(w->xMin, c.x, 0.5);
        else
            EXPECT_NEAR(w->xMax, c.x, 0.5);
        EXPECT_NEAR(w->yMin, c.y, 0.5);
    }
}

TEST(PrintPainter, EachPageKeepsItsOwnSizeAndOrientation) {
    struct SizeCase {
        double w, h;
    };
    const std::vector<SizeCase> cases = {{210, 297}, {297, 210}, {148, 210}, {101, 54}};
    QTemporaryDir dir;
    const QString pdf = dir.filePath("s.pdf");
    int pages = 0;
    ASSERT_TRUE(printToPdf(pdf, "Größen", [&](PageSink& sink, TextMeasurer&) {
        for (size_t i = 0; i < cases.size(); ++i) {
            Page p;
            p.widthMm = cases[i].w;
            p.heightMm = cases[i].h;
            // The texts "Seite1" to "Seite4" number the pages, so the read-back can tell whether a
            // page kept its own content as well as its own size.
            p.text(Font{}, 5, 5, "Seite" + std::to_string(i + 1));
            sink.page(p);
        }
    }, nullptr, &pages));
    EXPECT_EQ(pages, 4);
    std::vector<vdtest::PdfWord> words;
    std::vector<vdtest::PdfPageSize> sizes;
    ASSERT_TRUE(vdtest::readPdfWords(pdf, words, &sizes));
    // Must be an ASSERT: the loop below indexes sizes with the same i as cases.
    ASSERT_EQ(sizes.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_NEAR(sizes[i].w, cases[i].w, 0.5) << i;
        EXPECT_NEAR(sizes[i].h, cases[i].h, 0.5) << i;
        // The page argument is 0-based while the text counts from 1, so "Seite1" is looked for on
        // page 0 only.
        const auto* w = vdtest::findWord(words, "Seite" + std::to_string(i + 1), int(i));
        ASSERT_NE(w, nullptr) << i;
        EXPECT_NEAR(w->xMin, 5, 0.5);
        EXPECT_NEAR(w->yMin, 5, 0.5);
    }
}

TEST(PrintPainter, MeasuredWidthMatchesThePaintedWidth) {
    QTemporaryDir dir;
    const QString pdf = dir.filePath("m.pdf");
    // Lives outside the callback because the width can only be measured while the job runs but is
    // compared after the PDF is written.
    double measured = 0;
    ASSERT_TRUE(printToPdf(pdf, "", [&](PageSink& sink, TextMeasurer& m) {
        Font f{"Arial", 11};
        measured = m.widthMm(f, "Breitenmessung");
        Page p;
        // Same font and same string as in the measurement; a different size or style would make
        // the comparison meaningless.
        p.text(f, 30, 40, "Breitenmessung");
        sink.page(p);
    }));
    std::vector<vdtest::PdfWord> words;
    ASSERT_TRUE(vdtest::readPdfWords(pdf, words));
    const auto* w = vdtest::findWord(words, "Breitenmessung");
    ASSERT_NE(w, nullptr);
    // A lower bound, so that a measurement and a word box that are both close to zero cannot pass
    // as equal.
    EXPECT_GT(measured, 20);
    EXPECT_NEAR(w->xMax - w->xMin, measured, 0.5);
}

TEST(PrintPainter, UnwritableFileIsReportedNotPrinted) {
    QString err;
    // The callback does deliver a page, so the false result comes from the target path and not
    // from an empty job. The message must name the path.
    EXPECT_FALSE(printToPdf("/nonexistent-dir/x.pdf", "", [](PageSink& s, TextMeasurer&) { s.page(Page{}); }, &err));
    EXPECT_TRUE(err.contains("/nonexistent-dir/x.pdf"));
}

}  // namespace
