/*
 * Tests the search-while-typing logic of lists and edit fields with clock values and ticks
 * supplied by hand. For a list, each character extends the typed text in ListSeekState and picks
 * an entry at once, while listSeekTick clears the text after a pause. For an edit field, a
 * counting key only starts the wait, and editSeekTick reports once when it is over.
 */
#include "ui/seek.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

using namespace vd::ui;

namespace {

struct WaitCase { double in, out; };

TEST(SeekWaitTime, ClampedToRange) {
    const WaitCase cases[] = {{5, 2.0}, {0, 0.1}, {-3, 0.1}, {0.5, 0.5}, {2.0, 2.0}, {0.1, 0.1}};
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(SETSEEKWAITTIME(c.in), c.out) << c.in;
        EXPECT_DOUBLE_EQ(seekWaitTime(), c.out) << c.in;
    }
    // The wait time outlives the call, so the test leaves 0.3 behind and not the 0.1 of its last
    // case.
    SETSEEKWAITTIME(0.3);
}

// A list with a fixed clock: case-insensitive prefix match like the list's own search.
struct ListFixture {
    std::vector<std::string> items;
    int current = -1;
    ListSeekState st;
    int type(const std::string& ch, double now) {
        int i = listSeekChar(st, ch, now, int(items.size()), current,
                             [&](int k, const std::string& p) {
                                 // Shorter entries must be ruled out first, as the loop below
                                 // reads one character of the entry for each one of the text.
                                 if (items[k].size() < p.size()) return false;
                                 for (size_t j = 0; j < p.size(); ++j)
                                     if (std::tolower((unsigned char)items[k][j]) !=
                                         std::tolower((unsigned char)p[j]))
                                         return false;
                                 return true;
                             });
        // Without a match the current entry stays, so a later search can still continue from it.
        if (i >= 0) current = i;
        return i;
    }
    // Lets the 65 ms timer run until it stops (clears the typed text).
    int runTimer(double reset) {
        int ticks = 0;
        while (listSeekTick(st, reset)) ++ticks;
        // The tick that stops the timer ends the loop uncounted, hence the one added here.
        return ticks + 1;
    }
};

TEST(ListSeek, FirstLetterRule) {
    // Each step: letter, clock time, whether the timer ran out before, expected index.
    struct Step { std::string ch; double at; bool resetBefore; int expect; };
    // Continuing after the current entry takes both a cleared text and a long gap: m at 4.0 moves
    // from Maier to Meyer, but m at 5.5, only 1.5 later, starts at the top again. The step at 13
    // wraps round from Müller to Maier.
    struct Case { const char* name; std::vector<Step> steps; };
    const Case cases[] = {
        {"fast typing narrows from the top", {{"m", 0, false, 1}, {"e", 0.1, false, 2}}},
        {"slow repeat continues after the current entry",
         {{"m", 0, false, 1}, {"m", 4.0, true, 2}, {"m", 8.5, true, 3}, {"m", 13, true, 1}}},
        {"quick restart after reset searches from the top",
         {{"m", 0, false, 1}, {"m", 4.0, true, 2}, {"m", 5.5, true, 1}}},
        {"no match selects nothing", {{"x", 0, false, -1}}},
        {"case-insensitive", {{"S", 0, false, 4}, {"C", 0.1, false, 4}}},
    };
    for (const auto& c : cases) {
        ListFixture f;
        f.items = {"Adler", "Maier", "Meyer", "Müller", "Schulz"};
        for (const auto& s : c.steps) {
            // Without this the second m would extend the text to "mm", which no entry begins with.
            if (s.resetBefore) f.runTimer(3 * 0.3);
            EXPECT_EQ(f.type(s.ch, s.at), s.expect) << c.name << " at " << s.at;
        }
    }
}

TEST(ListSeek, TimerClearsTextAfterResetTime) {
    ListFixture f;
    f.items = {"Adler", "Maier"};
    f.type("m", 0);
    EXPECT_EQ(f.st.typed, "m");
    // 0.9 s reset: 0.065 s per tick, the text goes on the 14th tick (14 * 0.065 = 0.91).
    for (int i = 0; i < 13; ++i) ASSERT_TRUE(listSeekTick(f.st, 0.9)) << i;
    EXPECT_EQ(f.st.typed, "m");
    EXPECT_FALSE(listSeekTick(f.st, 0.9));
    EXPECT_EQ(f.st.typed, "");
    EXPECT_FALSE(f.st.timerRunning);
}

TEST(EditSeek, KeysThatCount) {
    struct K { int vk; bool counts; };
    // The pairs 111/112 and 143/144 mark both ends of a block of codes that do not count.
    const K cases[] = {{32, true}, {0, true}, {8, true}, {45, true}, {65, true}, {111, true},
                       {112, false}, {143, false}, {144, true}, {9, false}, {13, false},
                       {37, false}, {40, false}};
    for (const auto& c : cases) EXPECT_EQ(editSeekKeyCounts(c.vk), c.counts) << c.vk;
}

TEST(EditSeek, BlockDueAfterWaitTime) {
    struct Case { double wait; int ticksUntilDue; };
    // The expected ticks are the first whose sum reaches the wait: 5 * 0.065 = 0.325 for 0.3, and
    // 31 * 0.065 = 2.015 for 2.0.
    const Case cases[] = {{0.3, 5}, {0.1, 2}, {2.0, 31}};
    for (const auto& c : cases) {
        EditSeekState st;
        ASSERT_TRUE(editSeekKey(st, 'A'));
        int n = 0;
        while (!editSeekTick(st, c.wait)) {
            ++n;
            // Ends the test if the wait never runs out.
            ASSERT_LT(n, 1000);
        }
        EXPECT_EQ(n + 1, c.ticksUntilDue) << c.wait;
        EXPECT_EQ(st.lastKey, 'A');
        EXPECT_FALSE(st.timerRunning);
        EXPECT_FALSE(editSeekTick(st, c.wait)) << "fires once";
    }
}

TEST(EditSeek, KeyRestartsTheWait) {
    EditSeekState st;
    editSeekKey(st, 'A');
    for (int i = 0; i < 4; ++i) ASSERT_FALSE(editSeekTick(st, 0.3));
    editSeekKey(st, 'B');  // typing on restarts the pause
    // Counted from the first key, these ticks would pass 0.3; counted from B they reach just 0.26,
    // so the fifth is the one that fires.
    for (int i = 0; i < 4; ++i) ASSERT_FALSE(editSeekTick(st, 0.3));
    EXPECT_TRUE(editSeekTick(st, 0.3));
    EXPECT_EQ(st.lastKey, 'B');
}

}  // namespace
