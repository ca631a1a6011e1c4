// Two workstations edit the category names at once.
#include <gtest/gtest.h>

#include "address/branche.h"
#include "two_workstations.h"

namespace {

// Holds what the first workstation loaded and what it typed, so that its save can tell its own
// changes from those made meanwhile. `run` takes the first user's edit before the second's, but
// the second's is carried out and saved first.
struct CategoryTwoWorkstations : ::testing::Test {
    addrtest::DataDir d;
    std::vector<std::string> loaded, typed;

    // The first loads, the second changes and saves its names, then the first saves.
    void run(const std::function<void(std::vector<std::string>&)>& mine,
             const std::function<void(std::vector<std::string>&)>& theirs,
             const std::function<int(const vd::CategorySave&)>& check) {
        addrtest::twoWorkstations(
            d,
            [&] {
                loaded = vd::readCategoryNames();
                return loaded.size() == size_t(vd::kCategoryCount) ? 0 : 12;
            },
            [&] {
                // Starting from the loaded names leaves a difference just where `mine` edits.
                typed = loaded;
                mine(typed);
                return check(vd::saveCategoryNames(loaded, typed));
            },
            [&] {
                // The second user reads its own base, so its save differs from the stored names
                // only where `theirs` edits.
                std::vector<std::string> base = vd::readCategoryNames(), names = base;
                theirs(names);
                return vd::saveCategoryNames(base, names).kept.empty() ? 0 : 30;
            });
    }
};

}  // namespace

TEST_F(CategoryTwoWorkstations, DifferentNamesAreBothKeptAndTheSameNameAsks) {
    run([](auto& n) { n[0] = "Anlagenbau"; }, [](auto& n) { n[1] = "Bäckerei"; },
        [](const vd::CategorySave& r) { return r.questions.empty() && r.kept.empty() ? 0 : 40; });
    auto names = vd::readCategoryNames();
    EXPECT_EQ(names[0], "Anlagenbau");
    EXPECT_EQ(names[1], "Bäckerei");

    const std::vector<std::string> before = vd::readCategoryNames();
    run([](auto& n) {
            n[2] = "Chemie hier";
            n[3] = "Druck hier";
        },
        [](auto& n) { n[2] = "Chemie dort"; },
        [](const vd::CategorySave& r) {
            // Index 2 was changed on both sides and gives the question labelled C; index 3 was
            // changed by the first user alone and must not add a second one.
            if (r.questions.size() != 1) return 50;
            const auto& q = r.questions[0];
            return q.label == "Branche C" && q.mine == "Chemie hier" && q.theirs == "Chemie dort" ? 0 : 51;
        });
    names = vd::readCategoryNames();
    // A question leaves every name unwritten, also the one only this user changed.
    EXPECT_EQ(names[2], "Chemie dort");
    EXPECT_EQ(names[3], before[3]);

    // The answer: keep mine writes both of this user's names.
    auto base = before;
    // Built on the names from before both edits, so index 2 again differs from the stored "Chemie
    // dort" and the question comes back.
    std::vector<std::string> typedNow = before;
    typedNow[2] = "Chemie hier";
    typedNow[3] = "Druck hier";
    vd::CategorySave r = vd::saveCategoryNames(base, typedNow);
    ASSERT_EQ(r.questions.size(), 1u);
    vd::db::Resolutions answers;
    // The answer is tied to the conflict object of the question, so it has to be taken from `r`
    // before the next save overwrites `r`; true keeps the typed name.
    answers.answers.emplace_back(r.questions[0].conflict, true);
    r = vd::saveCategoryNames(base, typedNow, &answers);
    EXPECT_TRUE(r.questions.empty());
    names = vd::readCategoryNames();
    EXPECT_EQ(names[2], "Chemie hier");
    EXPECT_EQ(names[3], "Druck hier");
    // The save hands back the names as now stored, matching a fresh read.
    EXPECT_EQ(r.loaded, names);
}
