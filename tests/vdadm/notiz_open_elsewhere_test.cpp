// vdadm notiz-import over a note that a window elsewhere has open: a window in edit mode holds
// the address, so the import is refused and changes nothing; a window that only shows the note
// learns of the import and never overwrites it unasked.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "../address/addr_test_fixture.h"
#include "notes/notiz.h"

using namespace vd;
using namespace vd::notes;

namespace {

const std::string kVdadm = VD_TEST_BINARY_DIR "/../vdadm";

int importNote(const std::string& dir, int number, const std::string& file) {
    const std::string cmd = "'" + kVdadm + "' notiz-import '" + dir + "' " + std::to_string(number) + " '" + file +
                            "' >/dev/null 2>&1";
    const int st = std::system(cmd.c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

struct NoteImportElsewhere : ::testing::Test {
    addrtest::DataDir d;
    addr::SaveResult address;
    std::string file;
    void SetUp() override {
        address = addr::saveAddress(addrtest::input("Notizfirma GmbH"), 0);
        ASSERT_EQ(address.kind, addr::SaveResult::Kind::Saved);
        NoteSession s(address.record);
        s.load();
        ASSERT_TRUE(s.save("alt", {}, 620, 420).ok());
        file = d.dir() + "import.txt";
        std::ofstream(file) << "importiert\n";
    }
    std::string storedNote() {
        NoteSession s(address.record);
        return s.load().text;
    }
};

}  // namespace

TEST_F(NoteImportElsewhere, RefusedWhileAWindowEditsTheNote) {
    NoteSession window(address.record);
    window.load();
    ASSERT_TRUE(window.enterEdit());
    EXPECT_EQ(importNote(d.dir(), address.number, file), 1);
    EXPECT_EQ(storedNote(), "alt");
    EXPECT_TRUE(window.save("hier", {}, 620, 420).ok());
    window.release();
    EXPECT_EQ(storedNote(), "hier");
}

TEST_F(NoteImportElsewhere, AShowingWindowSeesTheImportAndAsksBeforeOverwriting) {
    NoteSession window(address.record);
    window.load();
    ASSERT_EQ(importNote(d.dir(), address.number, file), 0);
    EXPECT_TRUE(window.changedElsewhere());
    // Typed after the import: the question, nothing written.
    SaveOutcome r = window.save("hier", {}, 620, 420);
    ASSERT_EQ(r.status, SaveStatus::Conflict);
    ASSERT_EQ(r.questions.size(), 1u);
    EXPECT_EQ(r.questions[0].theirs, "importiert");
    EXPECT_EQ(storedNote(), "importiert");
    // Left as loaded: the imported note stays.
    r = window.save("alt", {}, 620, 420);
    EXPECT_TRUE(r.ok());
    EXPECT_TRUE(r.othersKept);
    EXPECT_EQ(storedNote(), "importiert");
    EXPECT_FALSE(window.changedElsewhere());
}
