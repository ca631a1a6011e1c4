// Two workstations on the note of one address: a note left as loaded never overwrites one
// written elsewhere, a note and an address field changed on different sides are both kept,
// the same note changed on both sides is a question, and an address deleted meanwhile gets
// nothing.
#include <gtest/gtest.h>

#include "../address/two_workstations.h"
#include "address/addredit.h"
#include "notes/notiz.h"

using namespace vd;
using namespace vd::notes;

namespace {

// GoogleTest builds a new fixture for each test, so each starts with its own data directory and
// one address whose note is "alt".
struct NoteTwoWorkstations : ::testing::Test {
    addrtest::DataDir d;
    uint32_t record = 0;

    void SetUp() override {
        auto r = addr::saveAddress(addrtest::input("Notizfirma GmbH"), 0);
        ASSERT_EQ(r.kind, addr::SaveResult::Kind::Saved);
        record = r.record;
        // Both sides later start from this note, so "alt" is the common state against which a
        // change on either side shows.
        NoteSession s(record);
        s.load();
        ASSERT_TRUE(s.save("alt", {}, 620, 420).ok());
    }

    // The first loads the note, the second acts, then the first saves.
    void run(const std::function<int(NoteSession&, const NoteContent&)>& firstSaves,
             const std::function<int()>& second) {
        // The session lives outside the two steps because the one that loaded must also be the one
        // that saves; a session opened afterwards would already see the other side's change.
        std::unique_ptr<NoteSession> s;
        NoteContent loaded;
        addrtest::twoWorkstations(
            d,
            [&] {
                s = std::make_unique<NoteSession>(record);
                loaded = s->load();
                // A step returns 0 when all went as expected; each other number names the check
                // that failed.
                return loaded.text == "alt" ? 0 : 12;
            },
            [&] {
                int rc = firstSaves(*s, loaded);
                s.reset();
                return rc;
            },
            second);
    }

    // Reads through a fresh session, so it shows what is stored and not what an earlier session
    // remembers.
    std::string storedNote() {
        NoteSession s(record);
        return s.load().text;
    }
};

int otherSavesNote(uint32_t record, const std::string& text) {
    NoteSession o(record);
    // Loading first makes this save start from the current note, so it goes through without a
    // question.
    o.load();
    return o.save(text, {}, 620, 420).ok() ? 0 : 30;
}

}  // namespace

TEST_F(NoteTwoWorkstations, ANoteLeftAsLoadedKeepsTheOneWrittenElsewhere) {
    run(
        [](NoteSession& s, const NoteContent& c) {
            // The text goes back exactly as loaded and only tab stops and window size differ. The
            // save succeeds, keeps the other side's text and hands it back in the outcome.
            SaveOutcome r = s.save(c.text, {100, 200}, 700, 500);
            return r.ok() && r.othersKept && r.text == "dort" ? 0 : 40;
        },
        [this] { return otherSavesNote(record, "dort"); });
    EXPECT_EQ(storedNote(), "dort");
}

TEST_F(NoteTwoWorkstations, NoteHereAndAddressFieldThereAreBothKept) {
    run(
        [](NoteSession& s, const NoteContent&) {
            // othersKept stays false: the other side changed the fax number, not the note, so no
            // foreign text took the place of this one.
            SaveOutcome r = s.save("hier", {}, 620, 420);
            return r.ok() && !r.othersKept ? 0 : 41;
        },
        [this] {
            addr::AddressEditState e;
            e.current = record;
            e.open();
            addr::FormData f = e.fill(false);
            addr::AddressInput in = addrtest::input(f.texts[115]);
            // Built from the text the form was filled with, so that the fax number is the intended
            // change.
            in.fax = "06222/77";
            return e.save(in).kind == addr::SaveResult::Kind::Saved ? 0 : 42;
        });
    EXPECT_EQ(storedNote(), "hier");
    auto& t = d.kundenst();
    t.goTo(record);
    EXPECT_EQ(addr::trim(t.getString("TELEFAX")), "06222/77");
}

TEST_F(NoteTwoWorkstations, SameNoteChangedOnBothSidesAsks) {
    struct Case {
        bool keepMine;
        const char *mine, *theirs;
    } cases[] = {{true, "hier 1", "dort 1"}, {false, "hier 2", "dort 2"}};
    // Both rounds use the same record, so each must leave it as it found it.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.keepMine ? "keep mine" : "take theirs");
        run(
            [&k](NoteSession& s, const NoteContent&) {
                SaveOutcome r = s.save(k.mine, {}, 620, 420);
                // The first save only asks. It must return exactly one question holding both
                // texts; the same save is then repeated with the answer attached to that
                // question's conflict.
                if (r.status != SaveStatus::Conflict || r.questions.size() != 1) return 50;
                if (r.questions[0].mine != k.mine || r.questions[0].theirs != k.theirs) return 51;
                db::Resolutions answers;
                answers.answers.emplace_back(r.questions[0].conflict, k.keepMine);
                r = s.save(k.mine, {}, 620, 420, &answers);
                // Both answers count as success, also the one that gives up the own text: the
                // first round stores "hier 1", the second "dort 2".
                return r.ok() ? 0 : 52;
            },
            [&] { return otherSavesNote(record, k.theirs); });
        EXPECT_EQ(storedNote(), k.keepMine ? k.mine : k.theirs);
        // Puts "alt" back, because the first step of run() returns 12 when it loads anything else.
        NoteSession reset(record);
        reset.load();
        ASSERT_TRUE(reset.save("alt", {}, 620, 420).ok());
    }
}

TEST_F(NoteTwoWorkstations, AddressDeletedMeanwhileGetsNothing) {
    run(
        [](NoteSession& s, const NoteContent&) {
            return s.save("hier", {}, 620, 420).status == SaveStatus::Gone ? 0 : 60;
        },
        [this] { return addr::deleteAddress(record, {}).kind == addr::DeleteResult::Kind::Deleted ? 0 : 61; });
    auto& t = d.kundenst();
    t.goTo(record);
    // The note held "alt" before, so an empty memo shows two things: the deletion cleared it and
    // the refused save did not write "hier".
    EXPECT_EQ(t.getMemo("NOTIZ"), "");
}
