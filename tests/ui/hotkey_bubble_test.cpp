/*
 * Drives the bubble and hotkey logic with made-up clock values and explicit ticks, so no real
 * timer or mouse is involved. The bubble tests take one BubbleState through bubbleStart, repeated
 * bubbleTick calls and bubbleHide, reading its status and visible flag in between. The hotkey
 * tests fill a HotkeyTable with actions that record a tag, then check both the result of handle
 * and the recorded tags.
 */
#include "ui/bubble.h"
#include "ui/hotkeytable.h"

#include <gtest/gtest.h>

using namespace vd::ui;

namespace {

TEST(BubbleCode, SettingToLook) {
    // The index in this list is the setting; 6 and -1 lie outside it and give look 1.
    const int expect[] = {0, 1, 5, 2, 6, 16};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(GETBUBBLECODE(i), expect[i]) << i;
    EXPECT_EQ(GETBUBBLECODE(6), 1);
    EXPECT_EQ(GETBUBBLECODE(-1), 1);
}

TEST(BubbleGeometry, SizeAndPlace) {
    // Look 1 pads the 50 x 10 text to 57 x 14 and sits 15 left of and 18 below the mouse. With 32
    // added, y is 200 - 14 - 5 = 181; with 128 the given point is used directly, and x = -7 is
    // raised to 0.
    struct Case { int look, tw, th, mx, my; BubbleRect r; };
    const Case cases[] = {
        {1, 50, 10, 100, 200, {85, 218, 57, 14, 15}},
        {5, 50, 10, 100, 200, {85, 218, 57, 21, 15}},      // pointer: taller by half
        {16, 50, 10, 100, 200, {85, 218, 70, 30, 15}},     // animated
        {1 | 32, 50, 10, 100, 200, {85, 181, 57, 14, 15}}, // above the mouse
        {1, 8, 10, 100, 200, {92, 218, 15, 14, 8}},        // short text: offset = width
        {1 | 128, 50, 10, -7, 200, {0, 200, 57, 14, 15}},  // fixed
    };
    for (const auto& c : cases) {
        BubbleRect r = bubbleGeometry(c.look, c.tw, c.th, c.mx, c.my);
        EXPECT_EQ(r.x, c.r.x) << c.look;
        EXPECT_EQ(r.y, c.r.y) << c.look;
        EXPECT_EQ(r.w, c.r.w) << c.look;
        EXPECT_EQ(r.h, c.r.h) << c.look;
    }
}

int ticksUntilShown(BubbleState& s, double now) {
    // The clock stands still here, so the wait is purely a count of ticks. The cap turns a bubble
    // that stays hidden into -1 instead of an endless loop.
    for (int n = 1; n < 100; ++n) {
        bubbleTick(s, true, now);
        if (s.visible) return n;
    }
    return -1;
}

TEST(BubbleTimer, WaitShowHide) {
    BubbleState s;
    s.waitTicks = 10;
    s.showTicks = 40;
    bubbleStart(s, 100.0);
    EXPECT_EQ(ticksUntilShown(s, 100.0), 10);
    EXPECT_EQ(s.status, BubbleStatus::Shown);
    for (int i = 0; i < 39; ++i) bubbleTick(s, true, 101);
    EXPECT_TRUE(s.visible);
    bubbleTick(s, true, 105);
    EXPECT_FALSE(s.visible);
    EXPECT_EQ(s.status, BubbleStatus::Hidden);
}

TEST(BubbleTimer, SwitchWithinHalfSecondStartsLater) {
    struct Case { double gap; int expectTicks; };
    const Case cases[] = {{0.2, 6}, {0.6, 10}};
    for (const auto& c : cases) {
        BubbleState s;
        s.waitTicks = 10;
        s.switchTicks = 6;
        bubbleStart(s, 0);
        ticksUntilShown(s, 0);
        // Hiding at 50.0 starts the half second: a start 0.2 later waits 6 ticks, one 0.6 later
        // the full 10.
        bubbleHide(s, 50.0);
        bubbleStart(s, 50.0 + c.gap);
        EXPECT_EQ(ticksUntilShown(s, 51), c.expectTicks) << c.gap;
    }
}

TEST(BubbleTimer, LookZeroNeverShows) {
    BubbleState s;
    s.look = 0;
    bubbleStart(s, 0);
    EXPECT_EQ(ticksUntilShown(s, 0), -1);
}

TEST(BubbleTimer, MouseLeavingHidesUnlessLookStays) {
    for (int look : {1, 1 | 64}) {
        BubbleState s;
        s.look = look;
        bubbleStart(s, 0);
        ticksUntilShown(s, 0);
        bubbleTick(s, false, 1);
        EXPECT_EQ(s.visible, (look & 64) != 0) << look;
    }
}

TEST(BubbleTimer, AnimationRunsTwoStepsThenShown) {
    BubbleState s;
    s.look = 16;
    bubbleStart(s, 0);
    ticksUntilShown(s, 0);
    // An animated bubble is already visible in this state, so ticksUntilShown returns before the
    // two animation steps.
    EXPECT_EQ(s.status, BubbleStatus::Animating);
    bubbleTick(s, true, 0);
    EXPECT_EQ(s.animation, 1);
    bubbleTick(s, true, 0);
    EXPECT_EQ(s.animation, 2);
    EXPECT_EQ(s.status, BubbleStatus::Shown);
}

struct HotkeyFixture {
    HotkeyTable t;
    std::vector<int> ran;
    void add(int mods, int vk, int tag, HotkeyResult r = HotkeyResult::Swallow) {
        // The action captures this, so a copied fixture would still record into the original one.
        t.entries.push_back({mods, vk, [this, tag, r] { ran.push_back(tag); return r; }});
    }
};

TEST(Hotkeys, ModifierMatch) {
    struct Case { bool alt, ctrl, shift; int expectTag; };
    const Case cases[] = {
        {false, false, false, 0}, {true, false, false, 1}, {false, true, false, 2},
        {false, false, true, 4},  {true, true, false, 3},  {true, false, true, 5},
        {false, true, true, 6},   {true, true, true, 7},
    };
    HotkeyFixture f;
    // The modifiers add up as alt 1, ctrl 2 and shift 4, so alt with shift must run tag 5 and no
    // other entry.
    for (int m = 0; m < 8; ++m) f.add(m, VK_F5, m);
    double now = 0;
    for (const auto& c : cases) {
        f.ran.clear();
        now += 1;
        EXPECT_TRUE(f.t.handle(VK_F5, c.alt, c.ctrl, c.shift, now));
        ASSERT_EQ(f.ran.size(), 1u);
        EXPECT_EQ(f.ran[0], c.expectTag);
    }
}

TEST(Hotkeys, HeldKeyRunsOnceWithinWaitTime) {
    HotkeyFixture f;
    f.add(0, VK_F4, 1);
    EXPECT_TRUE(f.t.handle(VK_F4, false, false, false, 10.0));
    EXPECT_FALSE(f.t.handle(VK_F4, false, false, false, 10.1));  // repeat
    EXPECT_FALSE(f.t.handle(VK_F4, false, false, false, 10.25));
    // The wait counts from the last run at 10.0, not from the refused repeats: this press comes
    // only 0.06 after the previous one.
    EXPECT_TRUE(f.t.handle(VK_F4, false, false, false, 10.31));
    EXPECT_EQ(f.ran.size(), 2u);
}

TEST(Hotkeys, ModifierKeysAloneAndLowCodes) {
    HotkeyFixture f;
    f.add(0, VK_SHIFT, 1);
    f.add(0, VK_TAB, 2);
    EXPECT_FALSE(f.t.handle(VK_SHIFT, false, false, true, 1));
    // Codes below 16 are not subject to the repeat rule.
    EXPECT_TRUE(f.t.handle(VK_TAB, false, false, false, 5));
    EXPECT_TRUE(f.t.handle(VK_TAB, false, false, false, 5.01));
    EXPECT_EQ(f.ran, (std::vector<int>{2, 2}));
}

TEST(Hotkeys, PassOnLetsKeyThroughAndUnknownKeyPasses) {
    HotkeyFixture f;
    f.add(0, VK_F2, 1, HotkeyResult::PassOn);
    // PassOn runs the action and still returns false, the same result as for a key without an
    // entry.
    EXPECT_FALSE(f.t.handle(VK_F2, false, false, false, 1));
    EXPECT_EQ(f.ran.size(), 1u);
    EXPECT_FALSE(f.t.handle(VK_F3, false, false, false, 2));
}

}  // namespace
