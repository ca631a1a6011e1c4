// Category names and the captions built from them.
#include <gtest/gtest.h>

#include "address/branche.h"
#include "address/contact_fixture.h"

namespace {

using vdtest::DataDir;

// A missing record still yields a caption: with 3 records, D is expected as "D - ", the code with
// no name after it, and with 0 records all 26 captions look like that.
TEST(Categories, CaptionsAreAlwaysTwentySix) {
    for (int records : {26, 3, 0}) {
        SCOPED_TRACE(records);
        DataDir dir({{1, "Kern"}}, {}, records);
        vd::buildBranchA();
        const auto& a = vd::G().BRANCH_A;
        ASSERT_EQ(a.size(), 26u);
        const auto& names = vd::db::categoryNames();
        for (int n = 1; n <= 26; ++n) {
            // Codes run from A for 1 to Y for 25, and 26 takes ? where Z would come.
            const std::string code(1, n == 26 ? '?' : char('A' + n - 1));
            const std::string name = n <= records ? names[size_t(n - 1)] : "";
            EXPECT_EQ(a[size_t(n - 1)], code + " - " + name) << n;
        }
    }
}

TEST(Categories, RenamingChangesTheCaptionsAtOnce) {
    DataDir dir({{1, "Kern"}}, {});
    vd::buildBranchA();
    auto names = vd::readCategoryNames();
    ASSERT_EQ(names.size(), 26u);
    EXPECT_EQ(names[0], vd::db::categoryNames()[0]);
    names[2] = "Gärtnerei";
    names[3] = "";                                  // an empty name is allowed
    names[25] = "Sonstiges und noch viel mehr";     // cut to 16 characters
    EXPECT_EQ(vd::saveCategoryNames(names), "");
    EXPECT_EQ(vd::captionOf("C"), "C - Gärtnerei");
    EXPECT_EQ(vd::captionOf("D "), "D - ");
    // The cut name is 9 + 1 + 3 + 1 + 2 = 16 characters long: "Sonstiges", a blank, "und", a blank
    // and "no".
    EXPECT_EQ(vd::G().BRANCH_A[25], "? - Sonstiges und no");
    EXPECT_EQ(vd::readCategoryNames()[2], "Gärtnerei");
    // An empty code falls back to the first caption, while an unknown code such as 9 gives an
    // empty string.
    EXPECT_EQ(vd::captionOf(""), vd::G().BRANCH_A[0]);
    EXPECT_EQ(vd::captionOf("9"), "");
}

TEST(Categories, ALockedRecordKeepsItsName) {
    DataDir dir({{1, "Kern"}}, {});
    const auto before = vd::readCategoryNames();
    auto other = vd::db::Table::open(vd::db::tablePath(dir.data(), "BRANCHE"), vd::db::OpenOptions(true));
    other->goTo(3);
    ASSERT_TRUE(other->lockRecord());
    std::vector<std::string> names(26, "Neu");
    // The result lists the codes whose records could not be written, and is empty when all were
    // saved. A locked record does not end the run: records 4 to 26 are still written after C
    // fails.
    EXPECT_EQ(vd::saveCategoryNames(names), "C");
    other->unlockAll();
    other->close();
    const auto after = vd::readCategoryNames();
    EXPECT_EQ(after[2], before[2]);
    EXPECT_EQ(after[1], "Neu");
    EXPECT_EQ(after[25], "Neu");
    EXPECT_EQ(vd::G().BRANCH_A[2], "C - " + before[2]);
}

TEST(Categories, CodesOfRecords) {
    const std::vector<std::pair<int, char>> cases = {{1, 'A'}, {3, 'C'}, {25, 'Y'}, {26, '?'}};
    for (const auto& [record, code] : cases) EXPECT_EQ(vd::categoryCode(record), code);
}

}  // namespace
