// Several processes append to and update one shared table with two orders at the same time;
// afterwards no update is lost and every order holds exactly the right keys.
#include <gtest/gtest.h>

#include <random>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include "data/dberror.h"
#include "data/dbf.h"
#include "data/file.h"
#include "data/table.h"
#include "data/table_testutil.h"

using namespace vd::db;
using vdtest::TableDir;

namespace {

constexpr int kProcs = 4;
constexpr int kAppends = 250;

std::unique_ptr<Table> openShared(const TableDir& dir, Driver d) {
    auto t = Table::open(dir.file("GEMEIN.DBF"), {true, false, d});
    if (d == Driver::NTX) {
        t->openIndex(dir.file("HERKUNFT.NTX"));
        t->openIndex(dir.file("ZAEHLER.NTX"));
    }
    return t;
}

// One workstation: appends its records and, after each, counts up a random existing record.
int work(const TableDir& dir, Driver d, int proc) {
    try {
        auto t = openShared(dir, d);
        std::mt19937 rng(static_cast<unsigned>(proc * 7919 + 1));
        for (int i = 0; i < kAppends; ++i) {
            t->appendBlank();
            t->putNumber("PROC", proc);
            t->putNumber("SEQ", i);
            t->putString("NAME", "P" + std::to_string(proc) + "-" + std::to_string(i));
            t->unlockRecord();

            t->setOrder(i % 2 ? "ZAEHLER" : "");  // positioning through an order as well
            uint32_t target = 1 + rng() % t->recCount();
            t->goTo(target);
            while (!t->lockRecord(target)) sched_yield();  // never waits inside the lock call
            t->putNumber("ZAEHLER", t->getNumber("ZAEHLER") + 1);
            t->unlockRecord(target);
        }
        t->close();
        return 0;
    } catch (const std::exception& e) {
        fprintf(stderr, "process %d: %s\n", proc, e.what());
        return 1;
    }
}

class Concurrency : public ::testing::TestWithParam<Driver> {};

}  // namespace

TEST_P(Concurrency, FourProcessesAppendAndUpdateWithoutLosingAnything) {
    const Driver d = GetParam();
    TableDir dir;
    {
        Table::create(dir.file("GEMEIN.DBF"),
                      {{"PROC", 'N', 2, 0}, {"SEQ", 'N', 6, 0}, {"ZAEHLER", 'N', 8, 0}, {"NAME", 'C', 20, 0}}, d);
        auto t = Table::open(dir.file("GEMEIN.DBF"), {false, false, d});
        ASSERT_TRUE(t->createOrder("HERKUNFT", "STR(PROC,2)+STR(SEQ,6)"));
        ASSERT_TRUE(t->createOrder("ZAEHLER", "STR(ZAEHLER,8)+UPPER(NAME)"));
    }
    std::vector<pid_t> pids;
    for (int p = 0; p < kProcs; ++p) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) _exit(work(dir, d, p));
        pids.push_back(pid);
    }
    for (pid_t pid : pids) {
        int st = 0;
        waitpid(pid, &st, 0);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "a process failed";
    }

    auto t = openShared(dir, d);
    ASSERT_EQ(t->recCount(), uint32_t(kProcs * kAppends));
    // Every update counted once: the sum is exactly the number of updates.
    double sum = 0;
    for (t->goTop(); !t->eof(); t->skip()) sum += t->getNumber("ZAEHLER");
    EXPECT_EQ(sum, kProcs * kAppends);
    // Every appended record is there exactly once with its own values.
    ASSERT_TRUE(t->setOrder("HERKUNFT"));
    for (int p = 0; p < kProcs; ++p) {
        for (int i = 0; i < kAppends; ++i) {
            char key[16];
            std::snprintf(key, sizeof key, "%2d%6d", p, i);
            const std::string name = ("P" + std::to_string(p) + "-" + std::to_string(i) + "        ").substr(0, 8);
            ASSERT_TRUE(t->seek(Value::str(key))) << key;
            EXPECT_EQ(t->getString("NAME").substr(0, 8), name);
            t->skip();  // no second record with the same origin
            if (!t->eof()) {
                EXPECT_NE(t->getString("NAME").substr(0, 8), name);
            }
        }
    }
    auto problems = t->checkIntegrity();
    EXPECT_TRUE(problems.empty()) << problems.size() << " problems, first: " << (problems.empty() ? "" : problems.front());
}

// A record another user appends is locked from the moment it is in the file: whoever grabs
// the newest record as soon as it shows finds it filled, and the appender never fails.
TEST_P(Concurrency, AppendedRecordIsLockedBeforeOthersCanSeeIt) {
    const Driver d = GetParam();
    TableDir dir;
    Table::create(dir.file("GEMEIN.DBF"), {{"NAME", 'C', 10, 0}}, d);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int rc = 0;
        try {
            auto t = Table::open(dir.file("GEMEIN.DBF"), {true, false, d});
            for (int i = 0; i < 400; ++i) {
                t->appendBlank();
                t->putString("NAME", "N" + std::to_string(i));
                t->unlockRecord();
            }
        } catch (const std::exception& e) {
            fprintf(stderr, "appender: %s\n", e.what());
            rc = 1;
        }
        _exit(rc);
    }
    auto t = Table::open(dir.file("GEMEIN.DBF"), {true, false, d});
    int grabbed = 0, early = 0, st = 0;
    while (waitpid(pid, &st, WNOHANG) == 0) {
        uint32_t n = t->recCount();
        if (n == 0) continue;
        t->goTo(n);
        if (!t->lockRecord(n)) continue;
        ++grabbed;
        if (t->getString("NAME") == std::string(10, ' ')) ++early;
        t->unlockRecord(n);
    }
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "the appender failed";
    EXPECT_EQ(early, 0) << "of " << grabbed << " records grabbed";
    EXPECT_EQ(t->recCount(), 400u);
}

// A shared reader that finds the header counting a record the file does not hold yet meets an
// appender in the middle of its append: it waits for the appender's header lock once and reads
// again. Without a writer the same header is a table cut short.
TEST(SharedOpen, CountBeyondTheFileWaitsForTheAppenderOnceElseIsDamage) {
    TableDir dir;
    const std::string path = dir.file("ZAEHL.DBF");
    Table::create(path, {{"NAME", 'C', 10, 0}}, Driver::CDX);
    {
        auto t = Table::open(path, OpenOptions(false));
        for (int i = 0; i < 5; ++i) {
            t->appendBlank();
            t->putString("NAME", "N" + std::to_string(i));
        }
    }
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The appender seen from the reader's side: the count is there, the record not yet.
        Dbf d = Dbf::open(path, false);
        d.file().lock(lockofs::kFoxHeader, 1, true);
        d.writeHeaderCount(6);
        (void)!::write(ready[1], "x", 1);
        ::usleep(300 * 1000);
        std::string rec = d.blankRecord();
        d.writeRecordAtEnd(6, rec);
        d.file().unlock(lockofs::kFoxHeader, 1);
        ::_exit(0);
    }
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    std::unique_ptr<Table> t;
    ASSERT_NO_THROW(t = Table::open(path));
    EXPECT_EQ(t->recCount(), 6u);
    int st = 0;
    ::waitpid(pid, &st, 0);

    // The check of a table already open meets the next appender the same way.
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t second = ::fork();
    if (second == 0) {
        Dbf d = Dbf::open(path, false);
        d.file().lock(lockofs::kFoxHeader, 1, true);
        d.writeHeaderCount(7);
        (void)!::write(ready[1], "x", 1);
        ::usleep(300 * 1000);
        std::string rec = d.blankRecord();
        d.writeRecordAtEnd(7, rec);
        d.file().unlock(lockofs::kFoxHeader, 1);
        ::_exit(0);
    }
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    EXPECT_EQ(t->checkIntegrity(), std::vector<std::string>{});
    ::waitpid(second, &st, 0);
    t.reset();

    // Nobody appends: the count beyond the file is reported at once.
    {
        Dbf d = Dbf::open(path, false);
        d.writeHeaderCount(9);
    }
    try {
        Table::open(path);
        ADD_FAILURE() << "a table cut short opened";
    } catch (const DbError& e) {
        EXPECT_EQ(e.code(), DbErrc::Corrupt);
        EXPECT_NE(std::string(e.what()).find("Satzanzahl im Dateikopf (9) größer als die Datei (7 Sätze)"),
                  std::string::npos)
            << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Drivers, Concurrency, ::testing::Values(Driver::CDX, Driver::NTX),
                         [](const ::testing::TestParamInfo<Driver>& i) { return i.param == Driver::CDX ? "CDX" : "NTX"; });
