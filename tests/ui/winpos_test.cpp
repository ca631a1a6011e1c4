/*
 * Holds the window-placement arithmetic to fixed tables of input and expected result, with plain
 * numbers in place of real windows. Each test calls free functions and compares what they return,
 * so no state is shared and the tests can run in any order. The cases sit mostly on either side of
 * a limit, which makes a limit moved by one pixel show up as a failure.
 */
#include "ui/winpos.h"

#include <gtest/gtest.h>

using namespace vd::ui;

namespace {

TEST(PackedPosition, RoundTrip) {
    // The negative values check that the sign of either half survives packing; 32767 is the
    // largest value a signed 16-bit half can hold.
    const Pt cases[] = {{0, 0}, {100, 200}, {1919, 1079}, {-5, 30}, {40, -8}, {32767, 1}};
    for (const auto& p : cases) EXPECT_EQ(unpackXY(packXY(p.x, p.y)), p) << p.x << "," << p.y;
    // A round trip alone would also pass with the halves swapped. This fixes x as the low part and
    // y in units of 65536, here 13107300.
    EXPECT_EQ(packXY(100, 200), 100 + 200 * 65536LL);
}

TEST(PackedPosition, DialogAppliesOnlyPositiveXY) {
    struct Case { long long packed; bool usable; };
    const Case cases[] = {{-1, false},           {packXY(0, 50), false}, {packXY(50, 0), false},
                          {packXY(-3, 50), false}, {packXY(50, -3), false}, {packXY(1, 1), true},
                          {packXY(300, 200), true}};
    for (const auto& c : cases) EXPECT_EQ(storedPositionUsable(c.packed), c.usable) << c.packed;
}

TEST(PackedPosition, HundredPixelRule) {
    struct Case { int x, y, monitors; bool within; };
    // On one 1920 x 1080 screen x must stay below 1920 - 100 = 1820 and y below 980. A second
    // monitor lets x = 1850 pass, but y = 990 still fails.
    const Case cases[] = {{100, 100, 1, true},  {1820, 100, 1, false}, {1819, 100, 1, true},
                          {100, 980, 1, false}, {100, 979, 1, true},   {1850, 100, 2, true},
                          {1850, 990, 2, false}, {0, 100, 1, false}};
    for (const auto& c : cases)
        EXPECT_EQ(positionWithinMargin(packXY(c.x, c.y), 1920, 1080, c.monitors), c.within)
            << c.x << "," << c.y << " monitors " << c.monitors;
}

TEST(MonitorClip, CenterOrMoveInside) {
    const Rect area{0, 0, 1000, 800};
    struct Case { Rect win; int flags; bool dialog; Rect expect; };
    // Flag 1 centres: (1000 - 200) / 2 = 400 and (800 - 100) / 2 = 350. The other flags shown push
    // the window inside, and a dialog keeps one pixel from the edge, so 800 becomes 799.
    const Case cases[] = {
        {{10, 10, 200, 100}, 1, false, {400, 350, 200, 100}},
        {{900, 750, 200, 100}, 0, false, {800, 700, 200, 100}},
        {{900, 750, 200, 100}, 0, true, {799, 699, 200, 100}},
        {{-50, -20, 200, 100}, 2, false, {0, 0, 200, 100}},
        {{-50, -20, 200, 100}, 2, true, {1, 1, 200, 100}},
        {{100, 100, 200, 100}, 0, false, {100, 100, 200, 100}},
    };
    for (const auto& c : cases) EXPECT_EQ(clipOrCenter(c.win, area, c.flags, c.dialog), c.expect);
}

TEST(MonitorClip, NearestMonitor) {
    std::vector<Rect> mons{{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
    EXPECT_EQ(nearestMonitor({100, 100, 50, 50}, mons), 0);
    EXPECT_EQ(nearestMonitor({1900, 100, 200, 50}, mons), 1);  // larger overlap on the right
    EXPECT_EQ(nearestMonitor({5000, 100, 50, 50}, mons), 1);   // off all: nearest centre
}

TEST(ResizeAdjust, ChildrenFollow) {
    // old client 400 x 300 -> 500 x 350, scroll-bar width 16
    const std::vector<ChildGeom> kids = {
        {{10, 10, 385, 20}},               // right edge near the old width: grows
        {{5, 260, 80, 25}, false, true},   // push button, bottom left: moves down
        {{300, 260, 90, 25}, false, true}, // push button right edge near width: grows
        {{10, 60, 100, 200}},              // tall: stays
        {{10, 30, 100, 20}},               // near the top: stays
        {{10, 60, 390, 200}, true},        // list box: skipped
    };
    // The client area gains 100 x 50. A child that grows in width keeps its top, as r[2] shows,
    // although it is a push button at the bottom like r[1].
    auto r = adjustChildren(kids, 400, 300, 500, 350, 16);
    EXPECT_EQ(r[0], (Rect{10, 10, 485, 20}));
    EXPECT_EQ(r[1], (Rect{5, 310, 80, 25}));
    EXPECT_EQ(r[2], (Rect{300, 260, 190, 25}));
    EXPECT_EQ(r[3], (Rect{10, 60, 100, 200}));
    EXPECT_EQ(r[4], (Rect{10, 30, 100, 20}));
    EXPECT_EQ(r[5], (Rect{10, 60, 390, 200}));
    // A new height of 100 or less moves nothing down.
    auto s = adjustChildren(kids, 400, 300, 400, 90, 16);
    EXPECT_EQ(s[1], (Rect{5, 260, 80, 25}));
}

TEST(ControlIds, Duplicates) {
    struct Case { std::vector<int> ids; std::vector<int> dups; int firstFree; };
    // Repeats of -1 and 65000 do not count. Duplicates come in the order their second use is met
    // (8 before 7), and the free number is the highest id plus one, or 0 without duplicates.
    const Case cases[] = {
        {{101, 102, 103}, {}, 0},
        {{101, 102, 101, 103}, {101}, 104},
        {{-1, -1, 65000, 65000, 5}, {}, 0},
        {{7, 8, 8, 7, 9}, {8, 7}, 10},
    };
    for (const auto& c : cases) {
        auto r = checkControlIds(c.ids);
        EXPECT_EQ(r.duplicates, c.dups);
        EXPECT_EQ(r.firstFree, c.firstFree);
    }
}

TEST(WaitWindow, Size) {
    // The width is the text width plus 20 but at least 120, the height the text height plus 60.
    EXPECT_EQ(waitWindowSize(30, 13), (Pt{120, 73}));
    EXPECT_EQ(waitWindowSize(100, 13), (Pt{120, 73}));
    EXPECT_EQ(waitWindowSize(101, 16), (Pt{121, 76}));
}

TEST(TabPages, PageControlRange) {
    struct Case { int id, tab; bool page; };
    // For tab 1150 the page controls are 1101 to 1199 without the tab's own id.
    const Case cases[] = {{1101, 1150, true}, {1199, 1150, true}, {1200, 1150, false},
                          {1100, 1150, false}, {1150, 1150, false}, {1175, 1150, true},
                          {1250, 1250, false}, {1201, 1150, false}};
    for (const auto& c : cases) EXPECT_EQ(isPageControl(c.id, c.tab), c.page) << c.id;
}

TEST(HiddenControls, ShowAgain) {
    EXPECT_EQ(idsToShowAgain({1, 2, 3}, {2}), (std::vector<int>{1, 3}));
    EXPECT_TRUE(idsToShowAgain({}, {1}).empty());
}

}  // namespace
