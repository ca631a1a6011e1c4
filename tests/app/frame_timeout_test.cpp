// The time-out list, the command routing and the note-window table.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "app/commands.h"
#include "app/globals.h"
#include "app/notiztable.h"
#include "app/timeouts.h"

using namespace vd;

namespace {

// Windows by name, as the window layer would report them.
struct FakeWindows {
    // Maps a window name to its state. A name that is not in the map counts as a closed window,
    // which is how the tests let one vanish.
    std::map<std::string, TimeoutWindow> state;
    std::vector<std::string> closed;
    TimeoutResolver resolver() {
        return [this](const std::string& n) {
            auto it = state.find(n);
            // A default TimeoutWindow tells the list that the window is gone.
            return it == state.end() ? TimeoutWindow{} : it->second;
        };
    }
    // The action keeps its own copy of the name but a pointer to this object, so it may only run
    // while the FakeWindows lives. Erasing the state makes later lookups report the window as
    // closed.
    std::function<void()> closer(const std::string& n) {
        return [this, n] {
            closed.push_back(n);
            state.erase(n);
        };
    }
};

// Starts with 3, 1 and 2 ticks. The first tick leaves 2 and 1 and closes the second entry, the
// next closes "hadredit", the third closes the rest. Removing an entry in mid-pass must neither
// skip a neighbour nor count it twice.
TEST(TimeoutList, ExpiryClosesAndCountsEachEntryOncePerTick) {
    TimeoutList list;
    FakeWindows w;
    w.state = {{"hvdinfo", {true, false}}, {"trivwnd", {true, false}}, {"hadredit", {true, false}}};
    // add returns the position of the new entry, counted from 1.
    EXPECT_EQ(list.add("hvdinfo", 3, w.closer("hvdinfo")), 1);
    EXPECT_EQ(list.add("trivwnd", 1, w.closer("trivwnd")), 2);
    EXPECT_EQ(list.add("hadredit", 2, w.closer("hadredit")), 3);
    EXPECT_TRUE(G().DIALOGEOFFEN);

    EXPECT_TRUE(list.handle(w.resolver()));
    EXPECT_EQ(w.closed, std::vector<std::string>({"trivwnd"}));
    // The entry before the closed one was not counted twice.
    EXPECT_EQ(list.ticksOf("hvdinfo"), 2);
    EXPECT_EQ(list.ticksOf("hadredit"), 1);

    list.handle(w.resolver());
    EXPECT_EQ(w.closed, std::vector<std::string>({"trivwnd", "hadredit"}));
    EXPECT_EQ(list.ticksOf("hvdinfo"), 1);
    // handle returns whether entries are left after the tick; DIALOGEOFFEN follows the same state.
    EXPECT_FALSE(list.handle(w.resolver()));
    EXPECT_TRUE(list.empty());
    EXPECT_FALSE(G().DIALOGEOFFEN);
}

// A minimised window is not closed on expiry but gets 120 new ticks. After 119 of them 1 is left,
// and the next tick extends it again, so it stays as long as it is minimised.
TEST(TimeoutList, MinimisedWindowGets120MoreUntilRestored) {
    TimeoutList list;
    FakeWindows w;
    w.state["hvdinfo"] = {true, true};
    list.add("hvdinfo", 1, w.closer("hvdinfo"));
    list.handle(w.resolver());
    EXPECT_TRUE(w.closed.empty());
    EXPECT_EQ(list.ticksOf("hvdinfo"), 120);
    for (int i = 0; i < 119; ++i) list.handle(w.resolver());
    EXPECT_EQ(list.ticksOf("hvdinfo"), 1);
    list.handle(w.resolver());  // still minimised: again 120 more
    EXPECT_EQ(list.ticksOf("hvdinfo"), 120);
    EXPECT_TRUE(w.closed.empty());
    w.state["hvdinfo"].minimised = false;
    list.reset("HVDINFO", 1);  // names compare without case
    list.handle(w.resolver());
    EXPECT_EQ(w.closed, std::vector<std::string>({"hvdinfo"}));
}

// A name may be in the list more than once. reset changes each entry of that name, here the first
// and the fourth, and leaves the others alone.
TEST(TimeoutList, ResetDeleteAndVanishedWindows) {
    TimeoutList list;
    FakeWindows w;
    w.state = {{"a", {true, false}}, {"b", {true, false}}, {"hnotiz03", {true, false}}};
    list.add("a", 5, w.closer("a"));
    list.add("b", 5, w.closer("b"));
    list.add("hnotiz03", 5, w.closer("hnotiz03"));
    list.add("a", 9, w.closer("a"));
    list.reset("a", 40);
    ASSERT_EQ(list.entries().size(), 4u);
    EXPECT_EQ(list.entries()[0].ticks, 40);
    EXPECT_EQ(list.entries()[3].ticks, 40);
    EXPECT_EQ(list.entries()[1].ticks, 5);
    // del counts from 1 while entries() is indexed from 0, so this removes "b" and "hnotiz03"
    // moves up to index 1.
    list.del(2);
    list.del(0);   // out of range: nothing
    list.del(99);
    ASSERT_EQ(list.entries().size(), 3u);
    EXPECT_EQ(list.entries()[1].name, "hnotiz03");
    // A window closed by other means drops out without its action.
    w.state.erase("hnotiz03");
    list.handle(w.resolver());
    EXPECT_EQ(list.entries().size(), 2u);
    EXPECT_TRUE(w.closed.empty());
    // The main window's close: every time-out to 0, one tick closes them all.
    list.setAll(0);
    list.handle(w.resolver());
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(w.closed.size(), 1u);  // both entries named "a": the second found its window gone
}

// An action may change the list that is just being worked through. The expired entry is taken out
// before its action runs, so del(1) hits "y", which must then not be closed although its time was
// up as well.
TEST(TimeoutList, ActionThatRemovesOtherEntriesIsSafe) {
    TimeoutList list;
    FakeWindows w;
    w.state = {{"x", {true, false}}, {"y", {true, false}}};
    list.add("x", 1, [&] {
        w.closed.push_back("x");
        list.del(1);  // the dialog's destroy takes "y" (now first) out as well
    });
    list.add("y", 1, w.closer("y"));
    list.handle(w.resolver());
    EXPECT_EQ(w.closed, std::vector<std::string>({"x"}));
    EXPECT_TRUE(list.empty());
}

// The second argument keeps the result true with an empty list. The empty resolver is no problem
// here, as there is no entry to look up.
TEST(TimeoutList, CalculatorKeepsDialogsOpenFlag) {
    TimeoutList list;
    EXPECT_TRUE(list.handle({}, true));
    EXPECT_FALSE(list.handle({}, false));
}

// A note window's name ends in exactly two digits from 01 to 20, in either case of letters.
// Everything else gives no row.
TEST(TimeoutList, NoteWindowNames) {
    const std::vector<std::pair<std::string, std::optional<int>>> cases = {
        {"hnotiz01", 1}, {"hnotiz20", 20}, {"HNOTIZ07", 7}, {"hnotiz21", std::nullopt},
        {"hnotiz00", std::nullopt}, {"hnotiz1", std::nullopt}, {"hnotizab", std::nullopt},
        {"hvdinfo", std::nullopt}};
    for (const auto& [name, row] : cases) EXPECT_EQ(notizRowOfName(name), row) << name;
}

// Handles are multiples of 16, so a row number cannot be mistaken for a handle. Row 3 has handle
// 48, and its title shows the trimmed text followed by "<48>".
TEST(NotizTable, TwentyRowsThenRefused) {
    NotizTable t;
    std::set<std::string> names;
    for (std::uintptr_t w = 1; w <= 20; ++w) {
        auto n = t.registerWindow(w * 16, long(w), "  Notiz  ");
        ASSERT_TRUE(n);
        names.insert(*n);
        EXPECT_EQ(notizRowOfName(*n), int(w));
    }
    EXPECT_EQ(names.size(), 20u);
    EXPECT_EQ(t.row(3).title, " Notiz <48>");
    EXPECT_FALSE(t.registerWindow(999, 1, "x"));
    // A freed row is taken by the next window.
    t.release(5 * 16);
    // 0 stands for a handle without a row, since rows count from 1.
    EXPECT_EQ(t.rowOf(5 * 16), 0);
    EXPECT_EQ(t.registerWindow(777, 1, "neu"), std::optional<std::string>("hnotiz05"));
    EXPECT_EQ(t.rowOf(777), 5);
    EXPECT_EQ(t.used(), 20);
}

// 1 to 99 belong to the toolbar, 100 and anything below 1 are ignored, and ids from 101 on are run
// through the table.
TEST(CommandTable, RoutingOfIds) {
    const std::vector<std::pair<int, CommandRoute>> cases = {
        {1, CommandRoute::Toolbar}, {50, CommandRoute::Toolbar}, {99, CommandRoute::Toolbar},
        {100, CommandRoute::Ignored}, {0, CommandRoute::Ignored}, {-3, CommandRoute::Ignored},
        {101, CommandRoute::Ran}, {902, CommandRoute::Ran}};
    for (const auto& [id, r] : cases) EXPECT_EQ(routeOf(id), r) << id;

    CommandTable table;
    std::vector<int> ran;
    for (const auto& c : commandList()) EXPECT_TRUE(table.has(c.id)) << c.id;
    // Actions are set for 100 and 55 as well, to show that the route is decided before the table
    // is asked: only 902 ends up in ran.
    table.set(100, [&] { ran.push_back(100); });
    table.set(55, [&] { ran.push_back(55); });
    table.set(902, [&] { ran.push_back(902); });
    EXPECT_EQ(table.run(100), CommandRoute::Ignored);
    EXPECT_EQ(table.run(55), CommandRoute::Toolbar);
    EXPECT_EQ(table.run(902), CommandRoute::Ran);
    EXPECT_EQ(table.run(705), CommandRoute::NoEntry);  // known id, window not built yet
    EXPECT_EQ(table.run(4242), CommandRoute::NoEntry);
    EXPECT_EQ(ran, std::vector<int>({902}));
    // Lists the known ids that still have no action. Setting one takes its id off the list.
    auto open = table.unfilled();
    EXPECT_NE(std::find(open.begin(), open.end(), 705), open.end());
    EXPECT_EQ(std::find(open.begin(), open.end(), 902), open.end());
}

}  // namespace
