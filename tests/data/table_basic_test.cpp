// The Table class without indexes: navigation, delete flags, buffering, locks, sharing, pack, zap.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "data/dberror.h"
#include "data/table.h"
#include "data/table_testutil.h"

using namespace vd::db;
using vdtest::TableDir;

namespace {

// NR 1..n; the listed records are flagged deleted.
std::string makeTable(const TableDir& dir, Driver driver, int n, std::vector<int> deleted = {}, const char* name = "ADR.DBF") {
    std::string path = dir.file(name);
    Table::create(path, {{"NR", 'N', 6, 0}, {"NAME", 'C', 20, 0}, {"NOTIZ", 'M', 10, 0}}, driver);
    // Opened for exclusive use (first option false), so the appends, puts and delete flags below
    // need no record lock.
    auto t = Table::open(path, {false, false, driver});
    for (int i = 1; i <= n; ++i) {
        t->appendBlank();
        // NR equals the record number here, so tests can use the two interchangeably until a pack
        // renumbers the records: with 1, 4 and 6 removed, NR 5 sits in record 3.
        t->putNumber("NR", i);
        t->putString("NAME", "Name " + std::to_string(i));
        if (std::find(deleted.begin(), deleted.end(), i) != deleted.end()) t->deleteRecord();
    }
    // Closing writes the last record and ends the exclusive use; callers open the same path again
    // at once and would be refused otherwise.
    t->close();
    return path;
}

// Collects NR in file order. Which records appear depends on the setShowDeleted state the caller
// has set. With no visible record goTop already lands on EOF, so the result is empty.
std::vector<int> walkForward(Table& t) {
    std::vector<int> r;
    for (t.goTop(); !t.eof(); t.skip()) r.push_back(int(t.getNumber("NR")));
    return r;
}

std::vector<int> walkBackward(Table& t) {
    std::vector<int> r;
    // Both end tests are needed. Skipping back from the first visible record stays on that record
    // and only sets BOF, so without the bof test it would be collected again and again. With
    // nothing visible goBottom lands on EOF, and the eof test keeps the phantom record out.
    for (t.goBottom(); !t.bof() && !t.eof(); t.skip(-1)) r.push_back(int(t.getNumber("NR")));
    return r;
}

}  // namespace

TEST(TableNavigation, DeletedRecordsHiddenOrShownInEveryDirection) {
    struct Case {
        const char* what;
        int n;
        std::vector<int> deleted;
        bool show;
        std::vector<int> forward;
    };
    const Case cases[] = {
        {"nothing deleted", 4, {}, false, {1, 2, 3, 4}},
        {"deleted shown", 6, {1, 2, 5, 6}, true, {1, 2, 3, 4, 5, 6}},
        {"deleted at both ends hidden", 6, {1, 2, 5, 6}, false, {3, 4}},
        {"every record deleted", 3, {1, 2, 3}, false, {}},
        {"empty table", 0, {}, false, {}},
    };
    for (const auto& c : cases) {
        for (Driver d : {Driver::CDX, Driver::NTX}) {
            SCOPED_TRACE(c.what);
            TableDir dir;
            auto t = Table::open(makeTable(dir, d, c.n, c.deleted));
            t->setShowDeleted(c.show);
            EXPECT_EQ(walkForward(*t), c.forward);
            std::vector<int> back(c.forward.rbegin(), c.forward.rend());
            EXPECT_EQ(walkBackward(*t), back);
            t->goTop();
            // After goTop BOF is set only when no record is visible; on a table with visible
            // records it stays clear until a skip tries to go before the first one.
            EXPECT_EQ(t->bof(), c.forward.empty());
            if (c.forward.empty()) {
                EXPECT_TRUE(t->eof());
                // The checks below call front() and back() on the expected list, which is
                // undefined for an empty vector.
                continue;
            }
            // Past the end: EOF on the phantom record; one back: the last visible record.
            t->goBottom();
            t->skip();
            EXPECT_TRUE(t->eof());
            // The phantom record's number counts hidden records too: with 1, 2, 5 and 6 of six
            // records hidden, skipping on from record 4 gives recno 7, not 5.
            EXPECT_EQ(t->recno(), t->recCount() + 1);
            EXPECT_EQ(t->getString("NAME"), std::string(20, ' '));  // blank at EOF
            // From the phantom record the step back passes over hidden records as well, in the
            // example from 7 over 6 and 5 to 4.
            t->skip(-1);
            EXPECT_EQ(int(t->getNumber("NR")), c.forward.back());
            // Before the start: BOF on the first visible record.
            t->goTop();
            t->skip(-1);
            EXPECT_TRUE(t->bof());
            EXPECT_FALSE(t->eof());
            EXPECT_EQ(int(t->getNumber("NR")), c.forward.front());
            // Skips of several records at once.
            t->goTop();
            // The distance counts visible records only: with 3 and 4 visible it is 1, and with all
            // six shown it is 5, each time ending on the last visible one.
            t->skip(int64_t(c.forward.size()) - 1);
            EXPECT_EQ(int(t->getNumber("NR")), c.forward.back());
        }
    }
}

TEST(TableNavigation, GoToOutOfRangeGivesEofAndGoToDeletedStaysThere) {
    TableDir dir;
    auto t = Table::open(makeTable(dir, Driver::CDX, 3, {2}));
    t->setShowDeleted(false);
    // With three records, 0 lies below the first number, 4 is the phantom record itself and 1000
    // is far beyond it; all of them end at EOF without an error.
    for (uint32_t r : {0u, 4u, 1000u}) {
        t->goTo(r);
        EXPECT_TRUE(t->eof()) << r;
    }
    t->goTo(2);  // going to a record by number shows it even when hidden
    EXPECT_EQ(t->recno(), 2u);
    EXPECT_TRUE(t->deleted());
    // Leaving a hidden record that was reached by number works like any other skip: it goes on to
    // the next visible record.
    t->skip();
    EXPECT_EQ(t->recno(), 3u);
}

TEST(TableWrite, ChangesAreWrittenAtMoveCommitAndClose) {
    TableDir dir;
    std::string path = makeTable(dir, Driver::CDX, 3);
    auto writer = Table::open(path);
    auto reader = Table::open(path);
    // Reads through a second handle, so it shows only what the writer has put in the file. The
    // goTo must fetch the record again even if the reader already stands on it, as in the two
    // calls for record 1 below. The field is padded to 20 characters, hence the cut to the six
    // that are compared.
    auto nameOn = [&](uint32_t r) {
        reader->goTo(r);
        return reader->getString("NAME").substr(0, 6);
    };
    // By moving.
    writer->goTo(1);
    ASSERT_TRUE(writer->lockRecord());
    writer->putString("NAME", "Erster");
    EXPECT_EQ(nameOn(1), "Name 1");  // still only in the buffer
    // The skip writes record 1 before moving, and leaves the writer on record 2, which is the one
    // the next lockRecord takes.
    writer->skip();
    EXPECT_EQ(nameOn(1), "Erster");
    // By commit.
    ASSERT_TRUE(writer->lockRecord());
    writer->putString("NAME", "Zweite");
    writer->commit();
    EXPECT_EQ(nameOn(2), "Zweite");
    // By unlocking (the change must reach the disk while it is still locked).
    writer->goTo(3);
    ASSERT_TRUE(writer->lockRecord());
    writer->putString("NAME", "Dritte");
    writer->unlockRecord();
    EXPECT_EQ(nameOn(3), "Dritte");
    // By closing.
    writer->goTo(1);
    ASSERT_TRUE(writer->lockRecord());
    writer->putString("NOTIZ", "Notiz am Ende");
    // Destroys the table with neither commit nor close called, so the destructor alone must bring
    // the pending record and its memo text to disk.
    writer.reset();
    reader->goTo(1);
    EXPECT_EQ(reader->getMemo("NOTIZ"), "Notiz am Ende");
}

// putText writes what put of the same text writes, and refuses what put refuses with the same
// message (another field type, no current record, an unlocked record while shared).
TEST(TableWrite, PutTextWritesAndRefusesAsPutDoes) {
    struct Case {
        const char* what;
        const char* field;
        std::string text;
        bool atEof;
        bool sharedUnlocked;
    };
    const Case cases[] = {
        {"shorter than the field", "NAME", "Meier", false, false},
        {"exactly the width", "NAME", std::string(20, 'x'), false, false},
        {"longer: cut at the width", "NAME", std::string(25, 'y') + "z", false, false},
        {"empty: blanks", "NAME", "", false, false},
        {"code page 850 bytes kept", "NAME", "M\x81ller \xE1", false, false},
        {"memo field: the memo text", "NOTIZ", "eine Notiz", false, false},
        {"number field: refused", "NR", "12", false, false},
        {"no current record: refused", "NAME", "x", true, false},
        {"shared without the lock: refused", "NAME", "x", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TableDir dir;
        std::string path = makeTable(dir, Driver::CDX, 3);
        // Runs one write on a freshly opened table and turns the outcome into a string: the
        // refusal message, or the record's bytes plus its memo text. Comparing two such strings
        // covers success and failure alike.
        auto run = [&](bool viaText) -> std::string {
            auto t = Table::open(path, OpenOptions(c.sharedUnlocked));
            // The table has three records, so 4 is the EOF position, where there is no record to
            // write to.
            t->goTo(c.atEof ? 4 : 2);
            const int i = t->fieldIndex(c.field);
            try {
                if (viaText) t->putText(i, c.text);
                else t->put(i, Value::str(c.text));
            } catch (const DbError& e) {
                return std::string("refused: ") + e.what();
            }
            t->close();
            // Reopened so that the result comes from the file and not from the buffer of the
            // handle that wrote it.
            auto r = Table::open(path, OpenOptions(false));
            r->goTo(2);
            return std::string(r->recordBytes()) + "|" + r->getString("NOTIZ");
        };
        const std::string byPut = run(false);
        EXPECT_EQ(run(true), byPut);
        // rfind with start position 0 can match only at the very beginning, which makes it a
        // prefix test.
        const bool refused = byPut.rfind("refused: ", 0) == 0;
        // Equal results alone would also hold if both calls refused a valid write, so the outcome
        // is checked against the cases that must be refused. The std::string makes this a
        // comparison of text rather than of pointers.
        EXPECT_EQ(refused, c.field == std::string("NR") || c.atEof || c.sharedUnlocked) << byPut;
    }
}

TEST(TableLocks, SharedChangesNeedTheRecordOrFileLock) {
    TableDir dir;
    std::string path = makeTable(dir, Driver::CDX, 3);
    auto a = Table::open(path);
    auto b = Table::open(path);  // a second descriptor: OFD locks conflict like another process
    a->goTo(2);
    b->goTo(2);
    try {
        a->putString("NAME", "ohne Sperre");
        ADD_FAILURE() << "changed without a lock";
    } catch (const DbError& e) {
        EXPECT_EQ(e.code(), DbErrc::Locked);
    }
    // Setting the delete flag counts as a change to the record and needs the lock just as a field
    // does.
    EXPECT_THROW(a->deleteRecord(), DbError);
    ASSERT_TRUE(a->lockRecord());
    EXPECT_FALSE(b->lockRecord());   // never waits
    EXPECT_TRUE(b->lockRecord(3));   // other records stay free
    EXPECT_FALSE(a->lockFile());     // b holds record 3
    EXPECT_FALSE(b->lockFile());     // a holds record 2
    b->unlockRecord(3);
    a->putString("NAME", "mit Sperre");
    a->unlockRecord();
    // b locks now and sees a's change: a successful lock re-reads the record.
    ASSERT_TRUE(b->lockRecord());
    EXPECT_EQ(b->getString("NAME").substr(0, 10), "mit Sperre");
    // A file lock fails while another handle holds any record lock, as seen above, so b has to let
    // go of record 2 before a can lock the file.
    b->unlockAll();

    ASSERT_TRUE(a->lockFile());
    EXPECT_FALSE(b->lockRecord(1));
    a->goTo(3);
    a->putString("NAME", "unter Dateisperre");  // the file lock covers every record
    // With a wait of 0 the append reports the lock right away instead of holding up the test.
    b->setAppendWait(0);
    try {
        b->appendBlank();
        ADD_FAILURE() << "appended under another user's file lock";
    } catch (const DbError& e) {
        EXPECT_EQ(e.code(), DbErrc::Locked);
    }
    a->appendBlank();  // the holder of the file lock may append
    EXPECT_EQ(a->recno(), 4u);
    a->unlockFile();
    EXPECT_TRUE(b->lockRecord(1));
    b->goTo(3);
    EXPECT_EQ(b->getString("NAME").substr(0, 17), "unter Dateisperre");
    // b was opened when there were three records; its count includes the one a has appended since.
    EXPECT_EQ(b->recCount(), 4u);
}

TEST(TableLocks, LockOffsetsFollowTheDriverScheme) {
    // A lock taken by the table must block exactly the byte its scheme names.
    struct Case {
        Driver driver;
        uint64_t recordTwo;
    };
    const Case cases[] = {{Driver::CDX, lockofs::foxRecord(2)}, {Driver::NTX, lockofs::clipperRecord(2)}};
    for (const auto& c : cases) {
        TableDir dir;
        std::string path = makeTable(dir, c.driver, 3);
        auto t = Table::open(path, {true, false, c.driver});
        ASSERT_TRUE(t->lockRecord(2));
        // The probe has its own descriptor, so its locks conflict with those of the table although
        // both belong to one process.
        File probe = File::open(path, File::Mode::ReadWrite);
        EXPECT_FALSE(probe.tryLock(c.recordTwo, 1, true));
        // The neighbouring byte is free, so the table's lock does not reach past the one byte
        // named by the scheme.
        EXPECT_TRUE(probe.tryLock(c.recordTwo + 1, 1, true));
        probe.unlock(c.recordTwo + 1, 1);
        t->unlockRecord(2);
        // Once the table unlocks, the same request succeeds, which shows that the earlier refusal
        // came from the record lock.
        EXPECT_TRUE(probe.tryLock(c.recordTwo, 1, true));
    }
}

TEST(TableSharing, ExclusiveAndSharedOpensRefuseEachOther) {
    TableDir dir;
    std::string path = makeTable(dir, Driver::CDX, 1);
    {
        // The block limits the life of both shared handles; they must be closed before the
        // exclusive open that follows it can succeed.
        auto shared = Table::open(path);
        try {
            Table::open(path, {false});
            ADD_FAILURE() << "exclusive open beside a shared one";
        } catch (const DbError& e) {
            EXPECT_EQ(e.code(), DbErrc::Locked);
            EXPECT_EQ(e.file(), path);
        }
        auto second = Table::open(path);  // shared twice is fine
        EXPECT_EQ(second->recCount(), 1u);
    }
    auto excl = Table::open(path, {false});
    EXPECT_THROW(Table::open(path), DbError);
    EXPECT_THROW(Table::open(path, {false}), DbError);
    // Another process is refused the same way.
    pid_t pid = fork();
    if (pid == 0) {
        // The exit code carries the child's result: 0 for the expected Locked error, 1 if the open
        // succeeded, 2 for a DbError with another code, and 3 for any other exception.
        int rc = 3;
        try {
            Table::open(path);
            rc = 1;
        } catch (const DbError& e) {
            rc = e.code() == DbErrc::Locked ? 0 : 2;
        } catch (...) {
        }
        // _exit ends the child without running destructors or exit handlers, so it neither tears
        // down its inherited copy of excl nor goes on running the remaining tests.
        _exit(rc);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    // The exit code is meaningful only if the child ended normally and was not killed by a signal.
    EXPECT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 0);
}

TEST(TableSharing, ClosingASecondHandleKeepsTheFirstHandlesLocks) {
    TableDir dir;
    std::string path = makeTable(dir, Driver::NTX, 2);
    auto a = Table::open(path);
    ASSERT_TRUE(a->lockRecord(1));
    {
        // Classic POSIX record locks of a process are all dropped when it closes any descriptor of
        // the file. Opening and closing a second handle here would then lose the lock that a holds
        // on record 1.
        auto again = Table::open(path);
        again->goTop();
    }
    auto other = Table::open(path);
    EXPECT_FALSE(other->lockRecord(1));
}

TEST(TableSharing, OtherHandlesAppendsAreSeenAtTheEnd) {
    TableDir dir;
    std::string path = makeTable(dir, Driver::CDX, 2);
    auto a = Table::open(path);
    auto b = Table::open(path);
    // No lockRecord call is needed before the putNumber: on a shared table appendBlank leaves the
    // new record locked for the handle that appended it.
    b->appendBlank();
    b->putNumber("NR", 3);
    b->commit();
    EXPECT_EQ(a->recCount(), 3u);
    a->goBottom();
    EXPECT_EQ(a->getNumber("NR"), 3);
    a->goTo(2);
    b->appendBlank();
    b->putNumber("NR", 4);
    b->commit();
    // The first skip goes from 2 to 3, the last record a has seen so far; the second has to notice
    // that the file has grown and reach 4 rather than EOF.
    a->skip();
    a->skip();  // skipping past the old end finds the new record
    EXPECT_FALSE(a->eof());
    EXPECT_EQ(a->getNumber("NR"), 4);
}

TEST(TableMaintenance, PackRemovesDeletedRecordsAndKeepsTheRest) {
    for (Driver d : {Driver::CDX, Driver::NTX}) {
        TableDir dir;
        // The deleted records are the first, one in the middle and the last, so the survivors 2, 3
        // and 5 all have to move forward.
        std::string path = makeTable(dir, d, 6, {1, 4, 6});
        {
            auto t = Table::open(path, {false, false, d});
            t->goTo(5);
            t->putString("NOTIZ", "Memo von 5");
            t->commit();
        }
        {
            auto shared = Table::open(path);
            // Packing needs exclusive use. The refusal must come before anything is moved, so all
            // six records are still counted afterwards.
            EXPECT_THROW(shared->pack(), DbError);
            EXPECT_EQ(shared->recCount(), 6u);
        }
        auto t = Table::open(path, {false, false, d});
        t->pack();
        EXPECT_EQ(t->recCount(), 3u);
        EXPECT_EQ(walkForward(*t), (std::vector<int>{2, 3, 5}));
        // The record with NR 5 is now number 3 and must still lead to its own memo text.
        t->goTo(3);
        EXPECT_EQ(t->getMemo("NOTIZ"), "Memo von 5");
        EXPECT_TRUE(t->checkIntegrity().empty());
        t->close();
        std::string raw = vdtest::readAll(path);
        // The file is cut to its new length: the header, three records and one closing 0x1A byte,
        // with nothing left of the removed records.
        EXPECT_EQ(raw.size(), t->dbf().headerLen() + 3u * t->dbf().recordLen() + 1);
        EXPECT_EQ(raw.back(), '\x1A');
    }
}

TEST(TableMaintenance, ZapEmptiesTableAndMemo) {
    TableDir dir;
    std::string path = makeTable(dir, Driver::CDX, 4);
    {
        auto t = Table::open(path, {false});
        t->goTo(1);
        // Long enough to make the memo file grow well past its header, so that the size check
        // after the zap means something. Leaving the block writes it.
        t->putString("NOTIZ", std::string(5000, 'x'));
    }
    auto t = Table::open(path, {false});
    t->zap();
    EXPECT_EQ(t->recCount(), 0u);
    EXPECT_TRUE(t->eof());
    // 512 bytes is the header of an .FPT file alone, so no memo block remains.
    EXPECT_EQ(std::filesystem::file_size(dir.file("ADR.FPT")), 512u);
    t->appendBlank();
    t->putString("NOTIZ", "neu");
    t->commit();
    EXPECT_EQ(t->recCount(), 1u);
    EXPECT_EQ(t->getMemo("NOTIZ"), "neu");
}

TEST(TableReadOnly, RefusesEveryChange) {
    TableDir dir;
    std::string path = makeTable(dir, Driver::CDX, 2);
    auto t = Table::open(path, {true, true});
    t->goTop();
    // A lock on a read-only table is reported as not obtained, while the changes below throw.
    EXPECT_FALSE(t->lockRecord());
    EXPECT_THROW(t->putString("NAME", "x"), DbError);
    EXPECT_THROW(t->appendBlank(), DbError);
    EXPECT_THROW(t->deleteRecord(), DbError);
    // The refused put must leave the record buffer as it was, not just the file.
    EXPECT_EQ(t->getString("NAME").substr(0, 6), "Name 1");
}

TEST(TableOpen, DriverIsChosenFromTheFilesBesideTheTable) {
    TableDir dir;
    Table::create(dir.file("A.DBF"), {{"NOTIZ", 'M', 10, 0}}, Driver::NTX);  // .DBT
    Table::create(dir.file("B.DBF"), {{"NOTIZ", 'M', 10, 0}}, Driver::CDX);  // .FPT
    Table::create(dir.file("C.DBF"), {{"NR", 'N', 3, 0}}, Driver::NTX);      // plain
    EXPECT_EQ(Table::open(dir.file("A.DBF"))->driver(), Driver::NTX);
    EXPECT_EQ(Table::open(dir.file("B.DBF"))->driver(), Driver::CDX);
    // C has no memo file beside it that could tell the drivers apart, so CDX is taken as the
    // default even though the table was created with NTX. Naming a driver in the options, as in
    // the next check, overrides this choice.
    EXPECT_EQ(Table::open(dir.file("C.DBF"))->driver(), Driver::CDX);
    EXPECT_EQ(Table::open(dir.file("C.DBF"), {true, false, Driver::NTX})->driver(), Driver::NTX);
    EXPECT_EQ(Table::open(dir.file("C.DBF"))->alias(), "C");
}
