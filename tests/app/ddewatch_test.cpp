// The heartbeat's watch on KUN2 / PART2 for the live-link server.
#include <gtest/gtest.h>

#include "app/ddewatch.h"

using namespace vd;

namespace {

TEST(CurrentWatch, ReportsEachChangeOnceWithTheKey) {
    EXPECT_EQ(ddeKey("   101", 0), "   101         0");
    EXPECT_EQ(ddeKey("   101", 4294967295u), "   1014294967295");

    CurrentWatch w;
    struct Step {
        const char* kun2;
        uint32_t part2;
        std::optional<std::string> key;
    };
    const std::vector<Step> steps = {
        {"   101", 0, "   101         0"},  // the first look counts as a change
        {"   101", 0, std::nullopt},
        {"   101", 7, "   101         7"},
        {"   101", 7, std::nullopt},
        {"   205", 7, "   205         7"},
        {"   205", 0, "   205         0"},
    };
    for (const auto& s : steps) EXPECT_EQ(w.changed(s.kun2, s.part2), s.key) << s.kun2 << "/" << s.part2;
}

}  // namespace
