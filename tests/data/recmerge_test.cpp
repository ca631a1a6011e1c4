// The save-time comparison of a loaded record image with the stored record.
#include "data/recmerge.h"

#include <gtest/gtest.h>

#include "data/table.h"
#include "table_testutil.h"

using namespace vd::db;

namespace {

// The record number 7 is arbitrary: the tests built on this helper only compare texts in memory
// and never open a table.
RecordImage image(FieldTexts f) {
    RecordImage im;
    im.recno = 7;
    im.fields = std::move(f);
    return im;
}

}  // namespace

// Each row runs one field F through base, mine and theirs. G is "x" on all three sides, so the
// exact list comparisons also show that an untouched field turns up nowhere.
TEST(RecMerge, ThreeWayComparisonPerField) {
    struct Case {
        const char* what;
        std::string base, mine, theirs;
        // Same covers two situations, nobody changed the field or both sides arrived at the same
        // text; in both, F must appear in none of the lists.
        enum { Write, Keep, Same, Ask } expect;
    } cases[] = {
        {"nobody changed", "a", "a", "a", Case::Same},
        {"only mine", "a", "b", "a", Case::Write},
        {"only theirs", "a", "a", "c", Case::Keep},
        {"both alike", "a", "b", "b", Case::Same},
        {"both differently", "a", "b", "c", Case::Ask},
        {"mine emptied, theirs changed", "a", "", "c", Case::Ask},
        {"theirs emptied, mine untouched", "a", "a", "", Case::Keep},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MergePlan p = planMerge(image({{"F", c.base}, {"G", "x"}}), {{"F", c.mine}, {"G", "x"}},
                                {{"F", c.theirs}, {"G", "x"}});
        const bool ask = c.expect == Case::Ask;
        // Kind::Write only means that nothing has to be asked. Keep and Same rows end there too,
        // with an empty write list.
        EXPECT_EQ(p.kind, ask ? MergePlan::Kind::Conflict : MergePlan::Kind::Write);
        EXPECT_EQ(p.write, c.expect == Case::Write ? std::vector<std::string>{"F"} : std::vector<std::string>{});
        EXPECT_EQ(p.keptTheirs, c.expect == Case::Keep ? std::vector<std::string>{"F"} : std::vector<std::string>{});
        // Has to be an ASSERT, because the checks below index conflicts[0].
        ASSERT_EQ(p.conflicts.size(), ask ? 1u : 0u);
        if (ask) {
            EXPECT_EQ(p.conflicts[0].field, "F");
            EXPECT_EQ(p.conflicts[0].base, c.base);
            EXPECT_EQ(p.conflicts[0].mine, c.mine);
            EXPECT_EQ(p.conflicts[0].theirs, c.theirs);
        }
    }
}

TEST(RecMerge, OneConflictHoldsBackEveryWriteAndAnIdentityChangeIsGone) {
    // A alone could be written (1 to 2, stored still 1), but B went from 1 to 2 here and to 3 in
    // the store. The write list must stay empty so that no half of the edit is saved.
    MergePlan p = planMerge(image({{"A", "1"}, {"B", "1"}}), {{"A", "2"}, {"B", "2"}}, {{"A", "1"}, {"B", "3"}});
    EXPECT_EQ(p.kind, MergePlan::Kind::Conflict);
    EXPECT_TRUE(p.write.empty());

    // NR is passed as an identity field. The stored 130004 differs from the loaded 100001, so the
    // record counts as another one and the otherwise harmless change of A is not offered for
    // writing.
    p = planMerge(image({{"NR", "100001"}, {"A", "1"}}), {{"A", "2"}}, {{"NR", "130004"}, {"A", "1"}}, {"NR"});
    EXPECT_EQ(p.kind, MergePlan::Kind::Gone);
    EXPECT_TRUE(p.write.empty());
}

TEST(RecMerge, AnswersMakeTheNextComparisonPassUntilTheValueChangesAgain) {
    for (bool keepMine : {true, false}) {
        SCOPED_TRACE(keepMine ? "keep mine" : "take theirs");
        RecordImage base = image({{"F", "a"}});
        FieldTexts mine = {{"F", "b"}};
        MergePlan p = planMerge(base, mine, {{"F", "c"}});
        ASSERT_EQ(p.conflicts.size(), 1u);
        // The answer is worked into base and mine in place, and the comparisons below depend on
        // that. Keeping mine acts as if "c" had been loaded and "b" typed: against "c" it is a
        // plain write, against "d" a new conflict.
        resolveConflict(base, mine, p.conflicts[0], keepMine);
        p = planMerge(base, mine, {{"F", "c"}});
        EXPECT_EQ(p.kind, MergePlan::Kind::Write);
        EXPECT_EQ(p.write, keepMine ? std::vector<std::string>{"F"} : std::vector<std::string>{});
        // Changed once more elsewhere after the question: keeping mine asks again, taking
        // theirs leaves the newer value too.
        p = planMerge(base, mine, {{"F", "d"}});
        EXPECT_EQ(p.kind, keepMine ? MergePlan::Kind::Conflict : MergePlan::Kind::Write);
        EXPECT_TRUE(p.write.empty());
    }
}

namespace {

// Member order matters: path is initialised from dir, so dir must come first, and t comes last so
// that the table is destroyed before its directory object.
struct Tab {
    vdtest::TableDir dir;
    std::string path = dir.file("T.DBF");
    std::unique_ptr<Table> t;
    Tab() {
        Table::create(path,
                      {{"NAME", 'C', 10, 0}, {"NR", 'N', 6, 0}, {"BETRAG", 'N', 8, 2}, {"DATUM", 'D', 8, 0},
                       {"AKTIV", 'L', 1, 0}, {"TEXT", 'M', 10, 0}},
                      Driver::CDX);
        t = Table::open(path);
        t->appendBlank();
        t->putString("NAME", "Anna");
        t->putNumber("NR", 100001);
        t->putNumber("BETRAG", 12.5);
        t->putDate("DATUM", vd::Date::fromYMD(2026, 5, 1));
        t->putBool("AKTIV", true);
        t->putString("TEXT", "erste Zeile\r\nzweite");
        t->commit();
        // No lock of this handle may remain, since the tests lock record 1 through a second one.
        t->unlockAll();
    }
    std::vector<std::string> names() const { return {"NAME", "NR", "BETRAG", "DATUM", "AKTIV", "TEXT"}; }
};

}  // namespace

TEST(RecMerge, ImageTextsOfEveryFieldTypeRoundTrip) {
    Tab x;
    x.t->goTo(1);
    RecordImage im = readImage(*x.t, x.names());
    EXPECT_EQ(im.recno, 1u);
    EXPECT_EQ(im.fields.at("NAME"), "Anna");
    EXPECT_EQ(im.fields.at("NR"), "100001");
    // Image texts follow the field definition: two decimals turn 12.5 into "12.50", without the
    // padding of the eight-character field.
    EXPECT_EQ(im.fields.at("BETRAG"), "12.50");
    EXPECT_EQ(im.fields.at("DATUM"), "20260501");
    EXPECT_EQ(im.fields.at("AKTIV"), "T");
    EXPECT_EQ(im.fields.at("TEXT"), "erste Zeile\r\nzweite");
    // Written back unchanged, every text reads the same again.
    ASSERT_TRUE(x.t->lockRecord(1));
    for (const auto& [f, v] : im.fields) putImageText(*x.t, f, v);
    x.t->commit();
    x.t->unlockRecord(1);
    EXPECT_EQ(readImage(*x.t, x.names()).fields, im.fields);
}

TEST(RecMerge, GuardedSaveWritesOnlyWhatThisUserChanged) {
    Tab x;
    auto other = Table::open(x.path);  // another workstation
    x.t->goTo(1);
    // Taken before the other handle writes, so base is out of date for TEXT and BETRAG by the time
    // of the save.
    const RecordImage base = readImage(*x.t, x.names());

    other->goTo(1);
    ASSERT_TRUE(other->lockRecord(1));
    other->putString("TEXT", "von anderswo");
    other->putNumber("BETRAG", 99);
    other->commit();
    other->unlockRecord(1);

    FieldTexts mine = base.fields;
    mine["NAME"] = "Anna Maria Schmidt";  // longer than the field: compared as it will be stored
    mine["AKTIV"] = "F";
    bool alsoCalled = false;
    GuardedSave g = saveGuarded(*x.t, base, mine, {"NR"}, {}, [&](Table&, const MergePlan& p) {
        alsoCalled = true;
        // The lists come out in name order, not in the order of the assignments above.
        EXPECT_EQ(p.write, (std::vector<std::string>{"AKTIV", "NAME"}));
    });
    EXPECT_EQ(g.kind, GuardedSave::Kind::Saved);
    EXPECT_TRUE(alsoCalled);
    EXPECT_EQ(g.plan.keptTheirs, (std::vector<std::string>{"BETRAG", "TEXT"}));
    other->goTo(1);
    // Read through the other handle, which shows that the save reached the file. NAME holds ten
    // characters, so the typed name ends after "Anna Maria".
    EXPECT_EQ(imageText(*other, "NAME"), "Anna Maria");
    EXPECT_EQ(imageText(*other, "AKTIV"), "F");
    EXPECT_EQ(imageText(*other, "TEXT"), "von anderswo");
    EXPECT_EQ(imageText(*other, "BETRAG"), "99.00");
    EXPECT_FALSE(other->isLocked(1));
    // saveGuarded takes the record lock itself and must have released it on return.
    EXPECT_FALSE(x.t->isLocked(1));

    // The form filled again and saved with the same long name: nothing to write.
    x.t->goTo(1);
    RecordImage now = readImage(*x.t, x.names());
    mine = now.fields;
    // Cut to ten characters this equals the loaded "Anna Maria". Comparing the uncut text would
    // report a change on every save.
    mine["NAME"] = "Anna Maria Schmidt";
    g = saveGuarded(*x.t, now, mine, {"NR"}, {});
    EXPECT_EQ(g.kind, GuardedSave::Kind::Saved);
    EXPECT_TRUE(g.plan.write.empty());
}

TEST(RecMerge, GuardedSaveRefusesWhileLockedAndWhenGone) {
    Tab x;
    auto other = Table::open(x.path);
    x.t->goTo(1);
    const RecordImage base = readImage(*x.t, x.names());
    FieldTexts mine = {{"NAME", "Berta"}};

    other->goTo(1);
    ASSERT_TRUE(other->lockRecord(1));
    // The lock belongs to the other handle, so the save gives up with its own result kind and
    // writes nothing.
    EXPECT_EQ(saveGuarded(*x.t, base, mine, {"NR"}, {}).kind, GuardedSave::Kind::LockFailed);
    other->unlockRecord(1);

    // Reused: another number in the same record.
    ASSERT_TRUE(other->lockRecord(1));
    other->putNumber("NR", 130004);
    other->commit();
    other->unlockRecord(1);
    EXPECT_EQ(saveGuarded(*x.t, base, mine, {"NR"}, {}).kind, GuardedSave::Kind::Gone);

    // Deleted by the caller's rule, and deleted by the flag.
    x.t->goTo(1);
    // A fresh image carries NR 130004, so the identity check passes and the next two refusals can
    // only come from the caller's rule and the deleted flag.
    RecordImage now = readImage(*x.t, x.names());
    EXPECT_EQ(saveGuarded(*x.t, now, mine, {"NR"}, [](const Table& t) { return t.getNumber("NR") == 130004; }).kind,
              GuardedSave::Kind::Gone);
    ASSERT_TRUE(other->lockRecord(1));
    other->deleteRecord();
    other->commit();
    other->unlockRecord(1);
    EXPECT_EQ(saveGuarded(*x.t, now, mine, {"NR"}, {}).kind, GuardedSave::Kind::Gone);
    other->goTo(1);
    // None of the four refused saves let "Berta" through.
    EXPECT_EQ(imageText(*other, "NAME"), "Anna");
    // The field texts still match the image here; the deletion alone counts as a change.
    EXPECT_TRUE(changedElsewhere(*x.t, now));
}

TEST(RecMerge, ChangedElsewhereSeesAnotherWritersChangeAndKeepsThePosition) {
    Tab x;
    // A second record gives the reader somewhere to stand other than record 1, so a position that
    // was not restored would show.
    x.t->appendBlank();
    x.t->putString("NAME", "Zweiter");
    x.t->commit();
    x.t->unlockAll();
    auto other = Table::open(x.path);
    x.t->goTo(1);
    const RecordImage base = readImage(*x.t, x.names());
    x.t->goTo(2);
    // The record compared is the one named in the image, not the current one.
    EXPECT_FALSE(changedElsewhere(*x.t, base));
    EXPECT_EQ(x.t->recno(), 2u);
    other->goTo(1);
    ASSERT_TRUE(other->lockRecord(1));
    other->putString("TEXT", "neu");
    other->commit();
    other->unlockRecord(1);
    EXPECT_TRUE(changedElsewhere(*x.t, base));
    EXPECT_EQ(x.t->recno(), 2u);
    // A default-constructed image has no field texts to compare, and the answer is then no change.
    EXPECT_FALSE(changedElsewhere(*x.t, RecordImage{}));
}
