// The main window's character grid and the status line placed on it.
#include <gtest/gtest.h>

#include "app/chargrid.h"
#include "app/globals.h"

using namespace vd;

namespace {

// The grid functions leave their results in the globals, and the tests read them back from there;
// the status line is computed from what the last grid call stored. GridGuard copies all globals at
// the start of a test and puts them back at its end, so the tests do not depend on their order.
struct GridGuard {
    Globals saved = G();
    ~GridGuard() { G() = saved; }
};

TEST(CharGrid, FirstGridFromTheTextMetrics) {
    GridGuard keep;
    // The width is a screen or client width divided by 80: 1920 gives 24 and 784 gives 9.8. 400
    // would give 5, less than the average character of 7, so 7 + 1 is used.
    struct Case {
        const char* name;
        bool maximised;
        int screen, client, avg, height;
        double weite;
    };
    const std::vector<Case> cases = {
        {"maximised: screen width", true, 1920, 784, 7, 16, 24.0},
        {"client wider than a character", false, 1920, 784, 7, 16, 9.8},
        {"narrow client: character + 1", false, 1920, 400, 7, 16, 8.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gridAtStart(c.maximised, c.screen, c.client, c.avg, c.height);
        EXPECT_DOUBLE_EQ(G().TEXT_WEITE, c.weite);
        EXPECT_DOUBLE_EQ(G().DX, 1.25 * c.weite);
        EXPECT_DOUBLE_EQ(G().ZLH, 17);
        EXPECT_DOUBLE_EQ(G().TEXTM, 18);
    }
}

TEST(CharGrid, ResizeKeepsRowsUntilTheStartIsComplete) {
    GridGuard keep;
    G().STARTSCHUSS = false;
    gridAtStart(false, 1920, 784, 7, 16);
    gridOnResize(1000, 700, false);
    EXPECT_DOUBLE_EQ(G().TEXT_WEITE, 12.5);
    EXPECT_DOUBLE_EQ(G().DX, 15.625);
    EXPECT_DOUBLE_EQ(G().TEXTM, 18) << "rows wait for the start";

    G().STARTSCHUSS = true;
    gridOnResize(1000, 702, false);
    EXPECT_DOUBLE_EQ(G().TEXTM, 30);
    EXPECT_DOUBLE_EQ(G().ZLH, 29);

    // A minimisation reports a tiny client; the grid stays.
    gridOnResize(0, 0, true);
    EXPECT_DOUBLE_EQ(G().TEXT_WEITE, 12.5);
    EXPECT_DOUBLE_EQ(G().TEXTM, 30);
}

TEST(CharGrid, StatusLineOnTheGrid) {
    GridGuard keep;
    G().STARTSCHUSS = true;
    gridOnResize(800, 702, false);  // columns of 10, rows of 30
    const GridRect r = statusLineRect();
    // 22 columns of 10 from the left, and the right edge at column 78.
    EXPECT_EQ(r.left, 220);
    EXPECT_EQ(r.right, 780);
    EXPECT_EQ(r.top, 21 * 30 + 20);
    EXPECT_EQ(r.bottom, 21 * 30 + 29 + 21);
    EXPECT_EQ(r.height(), 30);
}

TEST(CharGrid, DialogFontHeightInPointsPlusFive) {
    // Pixels times 72 / dpi plus 5, rounded: 13 at 96 dpi is 9.75 points and gives 15. A dpi of 0
    // gives 0.
    struct Case {
        int px;
        double dpi;
        int expected;
    };
    const std::vector<Case> cases = {{16, 96, 17}, {13, 96, 15}, {20, 72, 25}, {16, 0, 0}};
    for (const auto& c : cases) EXPECT_EQ(hoeheSchrift(c.px, c.dpi), c.expected) << c.px << " @ " << c.dpi;
}

}  // namespace
