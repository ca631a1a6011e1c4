// The browse list's window-free parts: stored layouts, the type-ahead character, the thumb scale
// and the scope key tests.
#include <gtest/gtest.h>

#include <map>

#include "ui/browsecore.h"

using namespace vd::ui;

namespace {

// Stands in for the permanent settings with a map. The functions returned by store() hold a
// pointer to this object, so it must outlive them and must not be moved meanwhile.
struct MemStore {
    std::map<std::string, std::string> values;
    LayoutStore store() {
        LayoutStore s;
        s.get = [this](const std::string& k) -> std::optional<std::string> {
            auto it = values.find(k);
            if (it == values.end()) return std::nullopt;
            return it->second;
        };
        // An empty optional deletes the key, which is how a layout gets removed.
        s.set = [this](const std::string& k, std::optional<std::string> v) {
            if (v) values[k] = *v;
            else values.erase(k);
        };
        return s;
    }
};

std::vector<int> positions(const std::vector<LayoutColumn>& cols) {
    std::vector<int> r;
    for (const auto& c : cols) r.push_back(c.defined);
    return r;
}

TEST(BrowseLayout, StoreAndRestore) {
    // The third column has width 0, which marks it as permanently hidden; it still appears in the
    // layouts below as {3, 0}.
    const std::vector<int> widths = {100, 40, 0, 60, 80};
    struct Case {
        const char* name;
        std::vector<LayoutColumn> shown;
    } cases[] = {
        {"defined order", {{1, 100}, {2, 40}, {3, 0}, {4, 60}, {5, 80}}},
        {"moved and resized", {{5, 90}, {1, 120}, {3, 0}, {2, 40}, {4, 8}}},
        {"hidden middle column", {{1, 100}, {3, 0}, {4, 60}, {5, 80}}},
        {"hidden first and moved", {{5, 80}, {3, 0}, {4, 61}}},
        {"only the permanently hidden one", {{3, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemStore m;
        // The number of all defined columns is passed along with the shown ones, so that the
        // missing ones can be recorded as hidden.
        writeLayout(c.shown, int(widths.size()), m.store());
        auto back = readLayout(widths, m.store());
        // Must stop here on a mismatch, because the loop uses the same index for both lists.
        ASSERT_EQ(back.size(), c.shown.size());
        for (size_t i = 0; i < back.size(); ++i) {
            EXPECT_EQ(back[i].defined, c.shown[i].defined) << i;
            EXPECT_EQ(back[i].width, c.shown[i].width) << i;
        }
        EXPECT_FALSE(m.values.empty()) << "a valid layout is kept";
    }
}

// A layout with a single bad entry is dropped as a whole, and the columns fall back to their
// defined order and widths. The hidden flags in "Spalten" still count: "101" hides column 2, so
// naming it in SpalteX02 is an error and columns 1 and 3 remain.
TEST(BrowseLayout, InvalidLayoutsAreRemoved) {
    const std::vector<int> widths = {100, 40, 60};
    struct Case {
        const char* name;
        std::map<std::string, std::string> stored;
    } cases[] = {
        {"repeated position", {{"SpalteX01", "1"}, {"SpalteX02", "1"}, {"SpalteX03", "3"}}},
        {"zero position", {{"SpalteX01", "0"}, {"SpalteX02", "2"}, {"SpalteX03", "3"}}},
        {"unknown position", {{"SpalteX01", "1"}, {"SpalteX02", "2"}, {"SpalteX03", "7"}}},
        {"hidden column named", {{"Spalten", "101"}, {"SpalteX01", "1"}, {"SpalteX02", "2"}}},
        {"too few keys", {{"SpalteX01", "2"}}},
        {"garbage", {{"SpalteX01", "abc"}, {"SpalteX02", "2"}, {"SpalteX03", "3"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemStore m;
        m.values = c.stored;
        auto cols = readLayout(widths, m.store());
        // The shown columns in defined order with defined widths.
        std::vector<int> want;
        for (int i = 1; i <= 3; ++i)
            if (!(c.stored.count("Spalten") && c.stored.at("Spalten")[size_t(i - 1)] == '0')) want.push_back(i);
        EXPECT_EQ(positions(cols), want);
        for (const auto& col : cols) EXPECT_EQ(col.width, widths[size_t(col.defined - 1)]);
        // rfind with start 0 matches only at the beginning of the key, so "Spalten" may stay while
        // the SpalteX keys must be gone.
        for (const auto& [k, v] : m.values) EXPECT_EQ(k.rfind("SpalteX", 0), std::string::npos) << k << " not removed";
    }
}

TEST(BrowseLayout, SmallWidthsAndFixedColumns) {
    MemStore m;
    // A stored value packs the position and 65536 times the width: 1 + 65536 * 50 = 3276801 is
    // column 1 with width 50.
    m.values = {{"SpalteX01", std::to_string(3 + 65536 * 1)}, {"SpalteX02", std::to_string(1 + 65536 * 50)},
                {"SpalteX03", std::to_string(2 + 65536 * 2)}};
    auto cols = readLayout({100, 40, 60}, m.store());
    EXPECT_EQ(positions(cols), (std::vector<int>{3, 1, 2}));
    EXPECT_EQ(cols[0].width, 3) << "a stored width of 1 becomes 3";
    EXPECT_EQ(cols[2].width, 3);
    // One fixed column keeps the first defined column in front.
    auto fixed = readLayout({100, 40, 60}, m.store(), 1);
    // Column 1 is pulled to the front of the stored order 3, 1, 2, and the others keep their
    // sequence.
    EXPECT_EQ(positions(fixed), (std::vector<int>{1, 3, 2}));
    // Without a store the defined layout.
    EXPECT_EQ(positions(readLayout({100, 40, 60}, LayoutStore{})), (std::vector<int>{1, 2, 3}));
}

// ß has no capital in the code page and stays 0xE1. An empty result means the character cannot be
// used for the search.
TEST(BrowseTypeAhead, TypedCharacterUpperCasedInCodePage850) {
    struct Case {
        char32_t ch;
        std::string bytes;
    } cases[] = {
        {U'a', "A"},        {U'Z', "Z"},       {U'7', "7"},          // keypad digits arrive as digits
        {U'\u00fc', "\x9A"}, {U'\u00e4', "\x8E"}, {U'\u00d6', "\x99"},  // ü -> Ü, ä -> Ä, Ö
        {U'\u00df', "\xE1"}, {U'-', "-"},      {U' ', " "},
        {U'\t', ""},        {U'\u4e2d', ""},    // control character, not in the code page
    };
    // The cast makes a failure show the character's number.
    for (const auto& c : cases) EXPECT_EQ(typeAheadBytes(c.ch), c.bytes) << uint32_t(c.ch);
}

// The ranges sit on both sides of 32767 and of ten times that value, where the scale has to
// change. The maximum of the bar is reserved for the last position, in both directions.
TEST(BrowseThumb, WholeRangeFitsAndOnlyTheMaximumMeansLast) {
    for (uint64_t range : {1ull, 2ull, 100ull, 32767ull, 32768ull, 327670ull, 327671ull, 500000ull, 2000000ull}) {
        SCOPED_TRACE(range);
        ThumbScale s(range);
        EXPECT_LE(s.barMax(), ThumbScale::kBarMax);
        EXPECT_GE(s.barMax(), 1);
        EXPECT_EQ(s.thumbOf(range), s.barMax());
        EXPECT_EQ(s.targetOf(s.barMax()), range);
        // With a range of 1 the first position is also the last, so it takes the maximum.
        EXPECT_EQ(s.thumbOf(1), range == 1 ? s.barMax() : 1);
        if (range > 2) {
            EXPECT_LT(s.thumbOf(range - 1), s.barMax()) << "a position before the end is not the last page";
            EXPECT_LT(s.targetOf(s.barMax() - 1), range);
            // Monotone and covering the range.
            int prev = 0;
            // Samples about a thousand positions in large ranges and every position in small ones,
            // where range / 997 is 0 and the step becomes 1.
            for (uint64_t p = 1; p < range; p += std::max<uint64_t>(1, range / 997)) {
                int t = s.thumbOf(p);
                EXPECT_GE(t, prev);
                prev = t;
                EXPECT_LE(s.targetOf(t), p) << "the thumb of a position leads at most to it";
                // Written as a sum because p is unsigned and p - 2 * scale would wrap around near
                // the start.
                EXPECT_GT(s.targetOf(t) + 2 * s.scale(), p);  // the maximum is kept for the end
            }
        }
    }
    // An empty list has no thumb travel, and any position maps to 0.
    ThumbScale empty(0);
    EXPECT_EQ(empty.barMax(), 0);
    EXPECT_EQ(empty.thumbOf(5), 0);
}

// Keys are compared only over the length of the limit, so "MUELLER" still lies within the limit
// "M", while "N" is past it.
TEST(BrowseScope, LeadingPartComparisons) {
    EXPECT_TRUE(beforeFirstKey("AAB", "B"));
    EXPECT_FALSE(beforeFirstKey("BAA", "B"));
    EXPECT_FALSE(afterLastKey("MUELLER", "M"));
    EXPECT_TRUE(afterLastKey("N", "M"));
    // Holds only if bytes compare unsigned: 0xE6 is 230 and above "Z", but negative as a signed
    // character.
    EXPECT_TRUE(afterLastKey("\xE6\xE6", "Z")) << "the deletion mark sorts after every letter";
    EXPECT_FALSE(afterLastKey("ZZ", "ZZ"));
    // The successor is the first key after all those with the prefix. A last byte of 0xFF cannot
    // be raised, so it is dropped and the byte before it goes up: "A\xFF" gives "B". If nothing is
    // left to raise, the result is empty and there is no upper limit.
    EXPECT_EQ(prefixSuccessor("AB"), "AC");
    EXPECT_EQ(prefixSuccessor(std::string("A\xFF")), "B");
    EXPECT_EQ(prefixSuccessor(std::string("\xFF")), "");
}

}  // namespace
