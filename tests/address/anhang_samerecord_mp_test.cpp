// Two workstations on the file links of one address: links made on both sides are both kept,
// and removing a link that the other workstation removed meanwhile changes nothing else.
#include <gtest/gtest.h>

#include <fstream>

#include "address/anhang.h"
#include "two_workstations.h"

using namespace vd::addr;

namespace {

// Each test starts with one saved address, whose number in `key` is what the attachment functions
// take. The data directory is a member, so it stands before SetUp saves through it. A failed
// ASSERT in SetUp skips the test body, so no test runs with an empty key.
struct LinkTwoWorkstations : ::testing::Test {
    addrtest::DataDir d;
    std::string key;
    void SetUp() override {
        SaveResult a = saveAddress(addrtest::input("Müller Bau"), 0);
        ASSERT_EQ(a.kind, SaveResult::Kind::Saved);
        // Right-aligned to six characters: 1001 would become "  1001" with two leading blanks.
        key = vd::STR(a.number, 6);
    }
    std::string file(const std::string& name) {
        std::ofstream(d.dir() + name) << "x";
        return d.dir() + name;
    }
    std::vector<std::string> files() {
        std::vector<std::string> out;
        for (const auto& a : attachmentsOf(key)) out.push_back(a.fileName());
        return out;
    }
};

}  // namespace

TEST_F(LinkTwoWorkstations, LinksMadeOnBothSidesAreBothKept) {
    const std::string mine = file("hier.txt"), theirs = file("dort.txt");
    // The last lambda runs before the middle one, so hier.txt is linked when dort.txt is already
    // there.
    addrtest::twoWorkstations(
        d, [] { return 0; }, [&] { return linkFile(key, mine).kind == LinkOutcome::Kind::Linked ? 0 : 40; },
        [&] { return linkFile(key, theirs).kind == LinkOutcome::Kind::Linked ? 0 : 41; });
    EXPECT_EQ(files(), (std::vector<std::string>{"dort.txt", "hier.txt"}));
}

TEST_F(LinkTwoWorkstations, RemovingALinkRemovedMeanwhileChangesNothing) {
    const std::string a = file("a.txt"), b = file("b.txt");
    ASSERT_EQ(linkFile(key, a).kind, LinkOutcome::Kind::Linked);
    ASSERT_EQ(linkFile(key, b).kind, LinkOutcome::Kind::Linked);
    std::vector<Attachment> shown;
    addrtest::twoWorkstations(
        d,
        [&] {
            // Taken before the other side removes its link, so shown[0] is out of date when it is
            // used below.
            shown = attachmentsOf(key);
            return shown.size() == 2 ? 0 : 50;
        },
        [&] {
            // The first of the list as it was shown.
            return unlinkAttachment(shown[0].record, key, shown[0].file) == UnlinkResult::Gone ? 0 : 51;
        },
        [&] {
            auto now = attachmentsOf(key);
            return now.size() == 2 && unlinkAttachment(now[0].record, key, now[0].file) == UnlinkResult::Removed
                       ? 0
                       : 52;
        });
    // Two links less one; 0 would mean the outdated removal took the other link too.
    EXPECT_EQ(files().size(), 1u);
}
