// The label designer's sheet templates: units, grids, equivalent products, shapes that are not
// rectangles, labels off the sheet, broken files, makers and the product-number search. The
// fixtures are written for these tests in the files' format; the last test reads the installed
// templates when the package is there.
#include <gtest/gtest.h>

#include <QDir>

#include "print/gui/labeltemplates.h"

namespace {

using namespace vd::lbl;

// Folder of the small template files that loadFolder() reads in the first tests.
QString fixtures() { return QStringLiteral(VD_TEST_SOURCE_DIR "/gui/fixtures/labeltemplates"); }

TEST(LabelTemplates, LengthsInEveryUnit) {
    // Picas and points are converted at 72 points to the inch: 1pc is 12 points, 12 * 25.4 / 72 =
    // 4.233 mm. A number without a unit counts as points, and -1 marks a text that is empty,
    // negative or no length.
    const std::vector<std::pair<QString, double>> cases = {
        {"12.5mm", 12.5}, {"3in", 76.2}, {"2cm", 20}, {"1pc", 12 * 25.4 / 72}, {"72pt", 25.4},
        {"72", 25.4},     {" 10 mm ", 10}, {"abc", -1}, {"-3mm", -1}, {"", -1},
    };
    for (const auto& [text, mm] : cases) EXPECT_NEAR(templateLengthMm(text), mm, 1e-9) << text.toStdString();
}

// Expected sheet of one product, filled by position, so the order of the fields must match the
// rows of both tables below.
struct SheetCase {
    const char* brand;
    const char* part;
    int cols, rows;
    // All in millimetres: page size, label size, corner radius, corner of the first label, and the
    // step from one label to the next. The step is larger than the label where there is a gap.
    double pageW, pageH, w, h, radius, x0, y0, dx, dy;
    bool roll;
};

// Loads the fixtures and compares each product field by field, then checks what must be missing
// from the catalog and what must be reported as an error.
TEST(LabelTemplates, FixtureFolderGivesTheRectangularSheetsThatFit) {
    TemplateCatalog c;
    EXPECT_EQ(c.loadFolder(fixtures()), 7);
    // One point in millimetres; rows written with it belong to sheets measured in points.
    const double pt = 25.4 / 72;
    // TM 1207 shows the sums: the second column starts at 54 + 153 = 207 pt and ends at 351 pt,
    // which is 123.8 mm on a page of 148 mm. TM-3824-B must carry the same figures as TM-3824.
    const std::vector<SheetCase> cases = {
        {"Testmaker", "TM-3824", 3, 8, 210, 297, 70, 37, 0, 0, 0.5, 70, 37, false},
        {"Testmaker", "TM-3824-B", 3, 8, 210, 297, 70, 37, 0, 0, 0.5, 70, 37, false},
        {"Testmaker", "TM 1207", 2, 6, 148, 210, 144 * pt, 72 * pt, 9 * pt, 54 * pt, 54 * pt, 153 * pt, 81 * pt, false},
        {"Testmaker", "TM-WIDE", 2, 7, 210, 297, 80, 40, 2, 10, 8, 82, 40, false},
        {"Testmaker", "TM-ROLL", 1, 1, 88.9, 31.75, 88.9, 31.75, 1, 0, 0, 88.9, 31.75, true},
        {"Alpha Papier", "AP-21", 9, 24, 210, 297, 21, 12, 0, 5, 4.5, 22, 12, false},
    };
    for (const auto& e : cases) {
        SCOPED_TRACE(e.part);
        const LabelTemplate* t = c.byPart(e.brand, e.part);
        ASSERT_NE(t, nullptr);
        const Sheet& s = t->sheet;
        EXPECT_EQ(s.columns, e.cols);
        EXPECT_EQ(s.rows, e.rows);
        EXPECT_NEAR(s.pageWidth, e.pageW, 1e-6);
        EXPECT_NEAR(s.pageHeight, e.pageH, 1e-6);
        EXPECT_NEAR(s.labelWidth, e.w, 1e-6);
        EXPECT_NEAR(s.labelHeight, e.h, 1e-6);
        EXPECT_NEAR(s.cornerRadius, e.radius, 1e-6);
        EXPECT_NEAR(s.x0, e.x0, 1e-6);
        EXPECT_NEAR(s.y0, e.y0, 1e-6);
        EXPECT_NEAR(s.dx, e.dx, 1e-6);
        EXPECT_NEAR(s.dy, e.dy, 1e-6);
        EXPECT_EQ(s.landscapeRoll, e.roll);
        // Every label of the sheet is on the paper.
        const Point last = labelCorner(s, s.rows - 1, s.columns - 1);
        // Rows and columns count from 0, so the last label is at rows - 1 and columns - 1. For
        // TM-3824 it ends at 0.5 + 8 * 37 = 296.5 mm on 297 mm of paper; half a millimetre over is
        // tolerated.
        EXPECT_LE(last.x + s.labelWidth, s.pageWidth + 0.5);
        EXPECT_LE(last.y + s.labelHeight, s.pageHeight + 0.5);
    }
    // Round labels, an equivalent of an unknown product, a label wider than the paper and the
    // broken file give nothing; the last two are named.
    EXPECT_EQ(c.byPart("Testmaker", "TM-R40"), nullptr);
    EXPECT_TRUE(c.find("", "TM-9999").empty());
    EXPECT_EQ(c.byPart("Testmaker", "TM-HUGE"), nullptr);
    EXPECT_EQ(c.byPart("Kaputt", "K1"), nullptr);
    // Joined into one text, so neither the order nor the number of messages matters.
    const QString errors = c.errors().join('\n');
    EXPECT_TRUE(errors.contains("TM-HUGE")) << errors.toStdString();
    EXPECT_TRUE(errors.contains("broken-templates.xml")) << errors.toStdString();
}

// An empty maker searches all makers and an empty text takes all products of a maker; the text may
// match any part of the product number.
TEST(LabelTemplates, MakersAndProductNumberSearch) {
    TemplateCatalog c;
    c.loadFolder(fixtures());
    // Sorted by name, and without the maker from the broken file.
    EXPECT_EQ(c.brands(), (QStringList{"Alpha Papier", "Testmaker"}));
    // Reduces the hits to their product numbers in the order found, so the comparisons below check
    // the order too.
    auto parts = [](const std::vector<const LabelTemplate*>& l) {
        QStringList out;
        for (const auto* t : l) out << t->part;
        return out;
    };
    struct Case {
        QString brand, text;
        QStringList parts;
    };
    const std::vector<Case> cases = {
        {"", "tm3824", {"TM-3824", "TM-3824-B"}},      // blanks, dashes and case do not matter
        {"testmaker", "1207", {"TM 1207"}},
        {"Alpha Papier", "", {"AP-21"}},
        {"Alpha Papier", "3824", {}},
        {"", "ap 21", {"AP-21"}},
    };
    for (const auto& e : cases) EXPECT_EQ(parts(c.find(e.brand, e.text)), e.parts) << e.brand.toStdString() << "/" << e.text.toStdString();
    // The five are TM-3824, TM-3824-B, TM 1207, TM-WIDE and TM-ROLL.
    EXPECT_EQ(c.find("Testmaker", "").size(), 5u);
    EXPECT_EQ(c.byPart("Testmaker", "TM-3824")->displayName(),
              QStringLiteral("Testmaker TM-3824 – Adressetiketten (3 × 8, 70 × 37 mm)"));
}

TEST(LabelTemplates, InstalledTemplatesOfTheDesktopsLabelDesigner) {
    const QString folder = QStringLiteral("/usr/share/libglabels-3.0/templates");
    if (!QDir(folder).exists()) GTEST_SKIP() << "label designer templates not installed";
    TemplateCatalog c;
    // A lower bound, because the number of templates depends on the package installed.
    EXPECT_GT(c.loadFolder(folder), 1000);
    EXPECT_TRUE(c.brands().contains("Zweckform"));
    const double pt = 25.4 / 72;
    // For L7163 the second column ends at 9.5 + 292 + 280.9 = 582.4 pt, about 205.5 mm of the 210.
    // The roll label has a page exactly as large as itself, 255 x 82 pt or about 90 x 28.9 mm.
    const std::vector<SheetCase> cases = {
        {"Zweckform", "3477", 2, 7, 210, 297, 105, 41, 0, 0, 4.93, 105, 41, false},
        {"Avery", "L7163", 2, 7, 210, 297, 280.9 * pt, 108 * pt, 5 * pt, 9.5 * pt, 43 * pt, 292 * pt, 108 * pt, false},
        {"Brother", "DK-1201", 1, 1, 255 * pt, 82 * pt, 255 * pt, 82 * pt, 4 * pt, 0, 0, 255 * pt, 82 * pt, true},
    };
    for (const auto& e : cases) {
        SCOPED_TRACE(e.part);
        const LabelTemplate* t = c.byPart(e.brand, e.part);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->sheet.columns, e.cols);
        EXPECT_EQ(t->sheet.rows, e.rows);
        // A wider tolerance than for the fixtures, which are held to 1e-6.
        EXPECT_NEAR(t->sheet.pageWidth, e.pageW, 1e-4);
        EXPECT_NEAR(t->sheet.pageHeight, e.pageH, 1e-4);
        EXPECT_NEAR(t->sheet.labelWidth, e.w, 1e-4);
        EXPECT_NEAR(t->sheet.labelHeight, e.h, 1e-4);
        EXPECT_NEAR(t->sheet.cornerRadius, e.radius, 1e-4);
        EXPECT_NEAR(t->sheet.x0, e.x0, 1e-4);
        EXPECT_NEAR(t->sheet.y0, e.y0, 1e-4);
        EXPECT_NEAR(t->sheet.dx, e.dx, 1e-4);
        EXPECT_NEAR(t->sheet.dy, e.dy, 1e-4);
        EXPECT_EQ(t->sheet.landscapeRoll, e.roll);
    }
    EXPECT_FALSE(c.find("Avery", "L7163").empty());
}

}  // namespace
