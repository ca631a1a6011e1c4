// Label formats and sheet geometry: every one of the 72 formats against the formulas in
// millimetres, the walk over free positions and the text layout inside a label.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "print/labels.h"

namespace {

using namespace vd::lbl;

// Widths and heights of label and page are in mm. The first and last text origin together pin down
// indent, gaps and centring, since an error in the pitch grows with the row and column and shows
// at the last label.
struct GeometryCase {
    int index, cols, rows;
    double w, h, pageW, pageH;
    double firstX, firstY, lastX, lastY;  // text origin of the first and the last label of a page
};

// Continuous forms: 2.54 mm across and 2.4 mm down between labels on a 12-inch fanfold page of
// the grid's width, rows = int((height + gap) / (label + gap)). Sheets: A4 with the grid centred,
// the text one line (a tenth of the label) lower. Rolls: one label per page. Indent 5 % of the
// width in mm.
const std::vector<GeometryCase> kGeometry = {
        {0, 1, 8, 88.9, 35.7, 88.9000, 304.8000, 4.4450, 0.0000, 4.4450, 266.7000},
        {1, 1, 6, 88.9, 48.4, 88.9000, 304.8000, 4.4450, 0.0000, 4.4450, 254.0000},
        {2, 1, 8, 101.6, 35.7, 101.6000, 304.8000, 5.0800, 0.0000, 5.0800, 266.7000},
        {3, 1, 6, 101.6, 48.4, 101.6000, 304.8000, 5.0800, 0.0000, 5.0800, 254.0000},
        {4, 1, 8, 106.7, 35.7, 106.7000, 304.8000, 5.3350, 0.0000, 5.3350, 266.7000},
        {5, 1, 6, 106.7, 48.4, 106.7000, 304.8000, 5.3350, 0.0000, 5.3350, 254.0000},
        {6, 1, 6, 114.3, 48.4, 114.3000, 304.8000, 5.7150, 0.0000, 5.7150, 254.0000},
        {7, 1, 8, 127, 35.7, 127.0000, 304.8000, 6.3500, 0.0000, 6.3500, 266.7000},
        {8, 1, 6, 139.7, 48.4, 139.7000, 304.8000, 6.9850, 0.0000, 6.9850, 254.0000},
        {9, 1, 3, 139.7, 99.2, 139.7000, 304.8000, 6.9850, 0.0000, 6.9850, 203.2000},
        {10, 1, 3, 147, 99.2, 147.0000, 304.8000, 7.3500, 0.0000, 7.3500, 203.2000},
        {11, 2, 12, 50.8, 23, 104.1400, 304.8000, 2.5400, 0.0000, 55.8800, 279.4000},
        {12, 2, 8, 88.9, 35.7, 180.3400, 304.8000, 4.4450, 0.0000, 95.8850, 266.7000},
        {13, 2, 6, 88.9, 48.4, 180.3400, 304.8000, 4.4450, 0.0000, 95.8850, 254.0000},
        {14, 2, 8, 101.6, 35.7, 205.7400, 304.8000, 5.0800, 0.0000, 109.2200, 266.7000},
        {15, 2, 6, 101.6, 48.4, 205.7400, 304.8000, 5.0800, 0.0000, 109.2200, 254.0000},
        {16, 3, 8, 68.6, 35.7, 210.8800, 304.8000, 3.4300, 0.0000, 145.7100, 266.7000},
        {17, 3, 8, 73.7, 35.7, 226.1800, 304.8000, 3.6850, 0.0000, 156.1650, 266.7000},
        {18, 3, 8, 88.9, 35.7, 271.7800, 304.8000, 4.4450, 0.0000, 187.3250, 266.7000},
        {19, 3, 8, 88.9, 35.7, 271.7800, 304.8000, 4.4450, 0.0000, 187.3250, 266.7000},
        {20, 3, 6, 88.9, 48.4, 271.7800, 304.8000, 4.4450, 0.0000, 187.3250, 254.0000},
        {21, 3, 8, 101.6, 35.7, 309.8800, 304.8000, 5.0800, 0.0000, 213.3600, 266.7000},
        {22, 3, 8, 106.7, 35.7, 325.1800, 304.8000, 5.3350, 0.0000, 223.8150, 266.7000},
        {23, 3, 6, 106.7, 48.4, 325.1800, 304.8000, 5.3350, 0.0000, 223.8150, 254.0000},
        {24, 3, 8, 109.2, 35.7, 332.6800, 304.8000, 5.4600, 0.0000, 228.9400, 266.7000},
        {25, 4, 12, 63.5, 23, 261.6200, 304.8000, 3.1750, 0.0000, 201.2950, 279.4000},
        {26, 4, 8, 73.7, 35.7, 302.4200, 304.8000, 3.6850, 0.0000, 232.4050, 266.7000},
        {27, 4, 8, 80, 35.3, 327.6200, 304.8000, 4.0000, 0.0000, 251.6200, 263.9000},
        {28, 4, 12, 81.3, 23, 332.8200, 304.8000, 4.0650, 0.0000, 255.5850, 279.4000},
        {29, 4, 8, 81.3, 35.7, 332.8200, 304.8000, 4.0650, 0.0000, 255.5850, 266.7000},
        {30, 5, 12, 63.5, 23, 327.6600, 304.8000, 3.1750, 0.0000, 267.3350, 279.4000},
        {31, 5, 8, 63.5, 35.7, 327.6600, 304.8000, 3.1750, 0.0000, 267.3350, 266.7000},
        {32, 3, 8, 64.6, 33.8, 210.0000, 297.0000, 11.3300, 16.6800, 140.5300, 253.2800},
        {33, 3, 11, 70, 25.4, 210.0000, 297.0000, 3.5000, 11.3400, 143.5000, 265.3400},
        {34, 3, 10, 70, 29.7, 210.0000, 297.0000, 3.5000, 2.9700, 143.5000, 270.2700},
        {35, 3, 9, 70, 32, 210.0000, 297.0000, 3.5000, 7.7000, 143.5000, 263.7000},
        {36, 3, 8, 70, 33.8, 210.0000, 297.0000, 3.5000, 16.6800, 143.5000, 253.2800},
        {37, 3, 8, 70, 35, 210.0000, 297.0000, 3.5000, 12.0000, 143.5000, 257.0000},
        {38, 3, 8, 70, 36, 210.0000, 297.0000, 3.5000, 8.1000, 143.5000, 260.1000},
        {39, 3, 8, 70, 37, 210.0000, 297.0000, 3.5000, 4.2000, 143.5000, 263.2000},
        {40, 3, 7, 70, 41, 210.0000, 297.0000, 3.5000, 9.1000, 143.5000, 255.1000},
        {41, 3, 7, 70, 42.3, 210.0000, 297.0000, 3.5000, 4.6800, 143.5000, 258.4800},
        {42, 3, 5, 70, 50.8, 210.0000, 297.0000, 3.5000, 26.5800, 143.5000, 229.7800},
        {43, 3, 4, 70, 67.7, 210.0000, 297.0000, 3.5000, 19.8700, 143.5000, 222.9700},
        {44, 2, 7, 97, 42.3, 210.0000, 297.0000, 12.8500, 4.6800, 109.8500, 258.4800},
        {45, 2, 4, 97, 67.6, 210.0000, 297.0000, 12.8500, 20.0600, 109.8500, 222.8600},
        {46, 2, 8, 105, 33.8, 210.0000, 297.0000, 5.2500, 16.6800, 110.2500, 253.2800},
        {47, 2, 8, 105, 35, 210.0000, 297.0000, 5.2500, 12.0000, 110.2500, 257.0000},
        {48, 2, 8, 105, 37, 210.0000, 297.0000, 5.2500, 4.2000, 110.2500, 263.2000},
        {49, 2, 7, 105, 41, 210.0000, 297.0000, 5.2500, 9.1000, 110.2500, 255.1000},
        {50, 2, 7, 105, 42.4, 210.0000, 297.0000, 5.2500, 4.3400, 110.2500, 258.7400},
        {51, 2, 6, 105, 48, 210.0000, 297.0000, 5.2500, 9.3000, 110.2500, 249.3000},
        {52, 2, 5, 105, 57, 210.0000, 297.0000, 5.2500, 11.7000, 110.2500, 239.7000},
        {53, 2, 4, 105, 70, 210.0000, 297.0000, 5.2500, 15.5000, 110.2500, 225.5000},
        {54, 2, 4, 105, 74, 210.0000, 297.0000, 5.2500, 7.9000, 110.2500, 229.9000},
        {55, 2, 2, 105, 148, 210.0000, 297.0000, 5.2500, 15.3000, 110.2500, 163.3000},
        {56, 1, 2, 210, 148, 210.0000, 297.0000, 10.5000, 15.3000, 10.5000, 163.3000},
        {57, 1, 1, 200, 297, 210.0000, 297.0000, 15.0000, 29.7000, 15.0000, 29.7000},
        {58, 1, 1, 89, 28, 89.0000, 28.0000, 4.4500, 0.0000, 4.4500, 0.0000},
        {59, 1, 1, 89, 36, 89.0000, 36.0000, 4.4500, 0.0000, 4.4500, 0.0000},
        {60, 1, 1, 101, 54, 101.0000, 54.0000, 5.0500, 0.0000, 5.0500, 0.0000},
        {61, 1, 1, 70, 54, 70.0000, 54.0000, 3.5000, 0.0000, 3.5000, 0.0000},
        {62, 1, 1, 147, 19, 147.0000, 19.0000, 7.3500, 0.0000, 7.3500, 0.0000},
        {63, 1, 1, 50, 12, 50.0000, 12.0000, 2.5000, 0.0000, 2.5000, 0.0000},
        {64, 1, 1, 190, 38, 190.0000, 38.0000, 9.5000, 0.0000, 9.5000, 0.0000},
        {65, 1, 1, 190, 59, 190.0000, 59.0000, 9.5000, 0.0000, 9.5000, 0.0000},
        {66, 2, 1, 54, 11, 108.0000, 11.0000, 2.7000, 0.0000, 56.7000, 0.0000},
        {67, 1, 1, 54, 25, 54.0000, 25.0000, 2.7000, 0.0000, 2.7000, 0.0000},
        {68, 2, 1, 24, 12, 48.0000, 12.0000, 1.2000, 0.0000, 25.2000, 0.0000},
        {69, 1, 1, 57, 32, 57.0000, 32.0000, 2.8500, 0.0000, 2.8500, 0.0000},
        {70, 1, 1, 51, 19, 51.0000, 19.0000, 2.5500, 0.0000, 2.5500, 0.0000},
        {71, 1, 1, 89, 41, 89.0000, 41.0000, 4.4500, 0.0000, 4.4500, 0.0000},
};

// Traced for format 39: three columns of 70 mm fill A4's 210 mm, and eight rows of 37 mm leave 1
// mm, half of it on top. The first text origin is 0 + 3.5 across and 0.5 + 3.7 = 4.2 down; the
// last is 2 x 70 + 3.5 = 143.5 and 4.2 + 7 x 37 = 263.2.
TEST(LabelGeometry, EveryFormatPlacesFirstAndLastLabelOfAPage) {
    ASSERT_EQ(kGeometry.size(), static_cast<size_t>(kFormatCount));
    for (const auto& c : kGeometry) {
        SCOPED_TRACE("format " + std::to_string(c.index) + " \"" + formatText(c.index) + "\"");
        const Sheet s = sheetFor(c.index);
        EXPECT_EQ(s.columns, c.cols);
        EXPECT_EQ(s.rows, c.rows);
        EXPECT_NEAR(s.labelWidth, c.w, 1e-9);
        EXPECT_NEAR(s.labelHeight, c.h, 1e-9);
        EXPECT_NEAR(s.pageWidth, c.pageW, 1e-4);
        EXPECT_NEAR(s.pageHeight, c.pageH, 1e-4);
        const Point first = textOrigin(s, 0, 0);
        const Point last = textOrigin(s, s.rows - 1, s.columns - 1);
        EXPECT_NEAR(first.x, c.firstX, 1e-4);
        EXPECT_NEAR(first.y, c.firstY, 1e-4);
        EXPECT_NEAR(last.x, c.lastX, 1e-4);
        EXPECT_NEAR(last.y, c.lastY, 1e-4);
        // Every label of the page lies on the paper.
        const Point lastCorner = labelCorner(s, s.rows - 1, s.columns - 1);
        // Checking the two outermost labels is enough, as the others lie between them. The small
        // allowance is for rounding where the grid fills the paper exactly, as 3 x 70 on 210 mm.
        EXPECT_GE(labelCorner(s, 0, 0).x, 0);
        EXPECT_LE(lastCorner.x + s.labelWidth, s.pageWidth + 1e-9);
        EXPECT_LE(lastCorner.y + s.labelHeight, s.pageHeight + 1e-9);
        EXPECT_EQ(s.landscapeRoll, c.index >= kFirstRollFormat);
    }
}

// In the accepted texts here the larger measure is returned as the width, whichever stands first:
// 105 x 148 becomes 148 wide and 105 high. Whether that has to be undone depends on the paper and
// is settled later through the turned flag.
TEST(LabelGeometry, FormatTextsAreReadWithTheirOddBlanks) {
    struct Case {
        std::string text;
        bool ok;
        int cols;
        double w, h;
        Kind kind;
    };
    // The rejected texts lack, in order, the column count, the x and the second measure; the last
    // has zero columns, which would give a sheet without positions. A comma is read as the decimal
    // sign.
    const std::vector<Case> cases = {
        {"2- bahnig 105  x 148 Laser ", true, 2, 148, 105, Kind::Sheet},
        {"1-bahnig  127    x 35,7 endlos", true, 1, 127, 35.7, Kind::Continuous},
        {"3-bahnig   70   x  33,8 Laser", true, 3, 70, 33.8, Kind::Sheet},
        {"2-bahnig   24 x 12 LabelWriter", true, 2, 24, 12, Kind::Roll},
        {"1-bahnig  200  x 297 Laser", true, 1, 297, 200, Kind::Sheet},
        {"bahnig 70 x 37 Laser", false, 0, 0, 0, Kind::Sheet},
        {"3-bahnig 70 37 Laser", false, 0, 0, 0, Kind::Sheet},
        {"3-bahnig 70 x Laser", false, 0, 0, 0, Kind::Sheet},
        {"0-bahnig 70 x 37 Laser", false, 0, 0, 0, Kind::Sheet},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto f = parseFormat(c.text);
        ASSERT_EQ(f.has_value(), c.ok);
        if (!f) continue;
        EXPECT_EQ(f->text, c.text);
        EXPECT_EQ(f->columns, c.cols);
        EXPECT_DOUBLE_EQ(f->width, c.w);
        EXPECT_DOUBLE_EQ(f->height, c.h);
        EXPECT_EQ(f->kind, c.kind);
    }
    // Only a text that gave the height first is turned back when its row does not fit.
    EXPECT_TRUE(parseFormat("2- bahnig 105  x 148 Laser ")->turned);
    // This text already gives the width first. In the geometry table 105 x 148 in two columns is
    // back at 105 wide, because 2 x 148 = 296 mm exceeds the 210 mm of A4.
    EXPECT_FALSE(parseFormat("2-bahnig  210  x 148 Laser")->turned);
    EXPECT_EQ(formatText(46), "2-bahnig  105  x  33,8 Laser ");
    // An index just past the last format, 71, gives an empty text here, whereas labelFormat throws
    // for the negative index.
    EXPECT_EQ(formatText(72), "");
    EXPECT_THROW(labelFormat(-1), std::out_of_range);
}

TEST(LabelGeometry, RowEightOfAThreeByEightSheetSitsOnItsLabel) {
    // A point is 25.4/72 mm: the pitch is exactly the label height, so the eighth row starts
    // 7 x 37 mm below the first (taking a point as 0.35 mm puts it 2 mm lower).
    const Sheet s = sheetFor(39);
    // Subtracting two corners removes the centring offset, so the pitch alone is tested.
    EXPECT_NEAR(labelCorner(s, 7, 0).y - labelCorner(s, 0, 0).y, 7 * 37.0, 1e-9);
    EXPECT_NEAR(labelCorner(s, 0, 2).x - labelCorner(s, 0, 0).x, 2 * 70.0, 1e-9);
}

// The font height in points is the label height in mm / 0.37 / 10, so 37 mm gives 10 points. The
// width spreads the label less its 5 % indent over 50 characters: (70 - 3.5) / 50 = 1.33 mm, or
// about 3.77 points.
TEST(LabelGeometry, FontsFollowTheLabelSize) {
    struct Case {
        int index;
        double h, w, sh, sw;  // points
    };
    // The sender font is 0.66 of the address font. For format 68 that would be about 2.1 points
    // high and 0.85 wide, so both lower limits apply and the sender comes out larger than the
    // address, whose font is about 3.2 points high.
    const std::vector<Case> cases = {
        {39, 10.0, 66.5 / 50 * 72 / 25.4, 6.6, 0.66 * 66.5 / 50 * 72 / 25.4},
        // Tiny roll labels: the sender font keeps 4 points high and 2 wide.
        {68, 12 / 0.37 / 10, 22.8 / 50 * 72 / 25.4, 4.0, 2.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        const TextMetrics m = textMetrics(sheetFor(c.index));
        EXPECT_NEAR(m.fontHeightPt, c.h, 1e-9);
        EXPECT_NEAR(m.fontWidthPt, c.w, 1e-9);
        EXPECT_NEAR(m.senderHeightPt, c.sh, 1e-9);
        EXPECT_NEAR(m.senderWidthPt, c.sw, 1e-9);
    }
}

TEST(LabelGeometry, FeedMovesSheetsAndRollsButNotContinuousForms) {
    // The indexes are the first and last of the three groups: 0 and 31 continuous, 32 and 57
    // sheets, 58 and 71 rolls, with 39 as an ordinary sheet between.
    for (int index : {0, 31, 32, 39, 57, 58, 71}) {
        SCOPED_TRACE(index);
        const Sheet plain = sheetFor(index), fed = sheetFor(index, 7);
        const double expected = index >= kFirstSheetFormat ? 7 : 0;
        EXPECT_NEAR(textOrigin(fed, 0, 0).y - textOrigin(plain, 0, 0).y, expected, 1e-9);
        EXPECT_EQ(fed.rows, plain.rows);
    }
}

TEST(LabelGeometry, PaperDecidesRowsAndWhatFits) {
    // A printer's shorter continuous paper: int((279.4 + 2.4) / (35.7 + 2.4)) = 7.
    EXPECT_EQ(sheetFor(0, 0, {101.6, 279.4}).rows, 7);
    // A sheet format on a paper narrower than its row keeps only the columns that fit.
    const Sheet narrow = sheetFor(39, 0, {150, 297});
    // Three columns need 210 mm, two need 140. The remaining 10 mm are split evenly, which gives
    // the 5 mm left edge checked next.
    EXPECT_EQ(narrow.columns, 2);
    EXPECT_NEAR(narrow.x0, 5, 1e-9);
    // A label larger than the paper: no row at all (the caller's message).
    EXPECT_EQ(sheetFor(57, 0, {210, 148}).rows, 0);
    // Here the width is what fails, 190 mm on 100, while the height fits exactly. Too wide and too
    // tall both end in zero rows, so a caller needs to test rows alone.
    EXPECT_EQ(sheetFor(65, 0, {100, 59}).rows, 0);
}

TEST(LabelGeometry, PrinterMarginIsSubtracted) {
    // The result may be negative, here -0.7 and -0.8 mm: the position is shifted and not clamped
    // at 0.
    const Point p = toDevice(textOrigin(sheetFor(39), 0, 0), 4.2, 5.0);
    EXPECT_NEAR(p.x, 3.5 - 4.2, 1e-9);
    EXPECT_NEAR(p.y, 4.2 - 5.0, 1e-9);
}

// Start positions are given from 1, but slots carry page, row and column from 0. The cursor walks
// across a row, then down, then to the next page.
TEST(LabelSlots, FirstFreePositionAndWrapping) {
    const Sheet s = sheetFor(39);  // 3 x 8
    struct Case {
        int row, col;
        std::vector<Slot> expected;
    };
    // Row 3, column 2 starts at slot row 2, column 1; after column 2 the next row begins. Row 99
    // is limited to 8, whose last column is the end of page 0, so the second label already opens
    // page 1.
    const std::vector<Case> cases = {
        {3, 2, {{0, 2, 1}, {0, 2, 2}, {0, 3, 0}}},
        {1, 5, {{0, 0, 2}, {0, 1, 0}}},           // column beyond the sheet: the last column
        {0, 0, {{0, 0, 0}, {0, 0, 1}}},           // below 1 counts as 1
        {99, 3, {{0, 7, 2}, {1, 0, 0}, {1, 0, 1}}},  // row beyond the sheet: the last row
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.row) + "," + std::to_string(c.col));
        SlotCursor cur(s, c.row, c.col);
        for (const Slot& e : c.expected) {
            const Slot got = cur.next();
            EXPECT_EQ(got.page, e.page);
            EXPECT_EQ(got.row, e.row);
            EXPECT_EQ(got.col, e.col);
        }
    }
    // A full page and one more: 24 labels on page 0, the 25th at the top of page 1.
    SlotCursor cur(s, 1, 1);
    Slot last;
    // After 24 calls last is row 7, column 2 of page 0. The page number changes with the following
    // call, so a caller that opens pages by it makes no empty one after a full sheet.
    for (int i = 0; i < 24; ++i) last = cur.next();
    EXPECT_EQ(last.page, 0);
    EXPECT_EQ(cur.next().page, 1);
}

TEST(LabelLayout, LinesSenderAndRoomOnTheLabel) {
    const Sheet s = sheetFor(39);
    const TextMetrics m = textMetrics(s);
    // Row 2, column 1 lies away from the sheet's edges, with its corner at 70 mm across and 0.5 +
    // 2 x 37 = 74.5 mm down, so a layout that left out the corner would fail.
    const Point corner = labelCorner(s, 2, 1);
    struct Case {
        std::string sender;
        std::vector<std::string> lines;
        size_t count;          // lines drawn
        double firstAddressY;  // top of address line 1, below the label's top
    };
    // A line is a tenth of the label, 3.7 mm. Empty lines at the end are dropped but one in the
    // middle keeps its place and counts, so the first case gives 4 runs from three filled lines.
    // With a sender a blank line follows it; in the last case the address starts at 7.4 mm and
    // ends at 7.4 + 8 x 3.7 = 37 mm, exactly the label's lower edge.
    const std::vector<Case> cases = {
        // Fewer lines: the block starts one line down and is not centred.
        {"", {"Muster GmbH", "Hauptstr. 1", "", "12345 Bonn", "", "", "", ""}, 4, 3.7},
        {"", {"A", "", "", "", "", "", "", "", "Nr"}, 1, 3.7},  // line 9 is not printed
        {"Absender", {"A", "B", "", "", "", "", "", ""}, 3, 3.7 + 2 * 3.7},
        // Sender plus eight lines need all ten: the label's top edge.
        {"Absender", {"1", "2", "3", "4", "5", "6", "7", "8"}, 9, 2 * 3.7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sender + std::to_string(c.lines.size()));
        const auto out = layoutLabel(s, m, 2, 1, c.sender, c.lines);
        ASSERT_EQ(out.size(), c.count);
        // Index of the first address line: the sender, when there is one, comes first in the
        // result.
        const size_t a = c.sender.empty() ? 0 : 1;
        EXPECT_NEAR(out[a].y - corner.y, c.firstAddressY, 1e-9);
        for (size_t i = 0; i < out.size(); ++i) {
            EXPECT_NEAR(out[i].x, corner.x + 3.5, 1e-9);
            EXPECT_LE(out[i].y + m.lineHeight, corner.y + s.labelHeight + 1e-9);
            // The step from the sender to the first address line is two lines, so the even spacing
            // is checked from the second address line on.
            if (i > a) {
                EXPECT_NEAR(out[i].y - out[i - 1].y, m.lineHeight, 1e-9);
            }
        }
        if (a) {
            EXPECT_TRUE(out[0].sender);
            EXPECT_EQ(out[0].text, "Absender");
            EXPECT_NEAR(out[0].heightPt, m.senderHeightPt, 1e-9);
        }
    }
}

}  // namespace

TEST(LabelGeometry, FormatSearchFindsMeasuresWhateverTheBlanks) {
    // Every format of 70 x 37 mm is found by the measure as a user types it, and only those.
    for (const std::string typed : {"70 x 37", "70x37", "70  X  37", " 70 × 37 "}) {
        SCOPED_TRACE(typed);
        int found = 0;
        for (int i = 0; i < kFormatCount; ++i) {
            const LabelFormat f = labelFormat(i);
            const bool is = f.width == 70 && f.height == 37 && !f.turned;
            EXPECT_EQ(formatMatches(f.text, typed), is) << f.text;
            found += is;
        }
        EXPECT_GT(found, 0);
    }
    EXPECT_TRUE(formatMatches("3-bahnig   70   x  37  Laser", "laser"));
    EXPECT_TRUE(formatMatches("3-bahnig   70   x  37  Laser", ""));
    EXPECT_FALSE(formatMatches("3-bahnig   70   x  36  Laser", "70 x 37"));
}
