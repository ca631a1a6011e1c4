// A writer killed at each step of a change (a table of kill points, driven by the engine's test
// hook): the next open repairs the table, the integrity check finds nothing, every record
// committed before is there, and a new record killed before its first write is no address.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

#include "data/dberror.h"
#include "data/journal.h"
#include "data/table.h"
#include "data/table_testutil.h"

using namespace vd::db;
using vdtest::TableDir;

namespace {

constexpr int kRows = 30;

std::string nameOf(int i) { return "N" + std::to_string(1000 + i); }

struct KillCase {
    const char* name;
    const char* op;  // update, delete, append, appendThenDie, order, exclusive
    const char* step;
    int nth;  // kill at the nth time the step is reached
    Driver driver;
};

const char* g_step = nullptr;
int g_nth = 0;
int g_seen = 0;

void killHere(const char* step) {
    if (std::strcmp(step, g_step) == 0 && ++g_seen == g_nth) ::kill(::getpid(), SIGKILL);
}

std::unique_ptr<Table> openTable(const TableDir& dir, Driver d, bool shared) {
    auto t = Table::open(dir.file("ADR.DBF"), {shared, false, d});
    if (d == Driver::NTX) {
        t->openIndex(dir.file("NAME.NTX"));
        t->openIndex(dir.file("ORT.NTX"));
    }
    return t;
}

void makeTable(const TableDir& dir, Driver d) {
    Table::create(dir.file("ADR.DBF"), {{"NAME", 'C', 12, 0}, {"ORT", 'C', 12, 0}, {"NOTIZ", 'M', 10, 0}}, d);
    auto t = Table::open(dir.file("ADR.DBF"), {false, false, d});
    for (int i = 1; i <= kRows; ++i) {
        t->appendBlank();
        t->putString("NAME", nameOf(i));
        t->putString("ORT", "ORT" + std::to_string(i % 7));
        if (i % 3 == 0) t->putString("NOTIZ", "Notiz " + std::to_string(i));
    }
    t->createOrder("NAME", "NAME");
    t->createOrder("ORT", "ORT+NAME");
    t->close();
}

// The writer's work; returns normally only when the kill point was never reached.
void writerWork(const TableDir& dir, const KillCase& c) {
    const std::string op = c.op;
    auto t = openTable(dir, c.driver, op != "exclusive");
    t->setOrder("NAME");
    if (op == "update") {
        t->goTo(5);
        t->lockRecord();
        t->putString("NAME", "A-NEU");
        t->putString("NOTIZ", "eine neue, längere Notiz für den Satz");
        t->unlockRecord();
    } else if (op == "delete") {
        t->goTo(7);
        t->lockRecord();
        t->deleteRecord();
        t->unlockRecord();
    } else if (op == "append" || op == "appendThenDie") {
        t->appendBlank();
        if (op == "appendThenDie") ::kill(::getpid(), SIGKILL);  // killed while the user types
        t->putString("NAME", "NEU");
        t->putString("ORT", "ORT9");
        t->unlockRecord();
    } else if (op == "order") {
        t->createOrder("ORTNEU", "ORT");
    } else if (op == "exclusive") {
        t->appendBlank();
        t->putString("NAME", "EXKL1");
        t->commit();
        t->goTo(3);
        t->putString("NAME", "A-EXKL");
        t->appendBlank();
        t->putString("NAME", "EXKL2");
        t->commit();
    }
    t->close();
}

class KillPoint : public ::testing::TestWithParam<KillCase> {};

TEST_P(KillPoint, NextOpenRepairsAndKeepsCommittedRecords) {
    const KillCase& c = GetParam();
    TableDir dir;
    makeTable(dir, c.driver);

    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        g_step = c.step;
        g_nth = c.nth;
        testhook::killPoint = killHere;
        try {
            writerWork(dir, c);
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(3);  // the kill point was never reached
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "writer was not killed (exit " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1) << ")";

    auto t = openTable(dir, c.driver, true);
    EXPECT_EQ(t->checkIntegrity(), std::vector<std::string>{});
    EXPECT_EQ(Journal::read(journalPathFor(dir.file("ADR.DBF"))).kind, Intent::None);
    // Every record committed before the kill is there with its values (record 5, 7 and 3 are
    // the ones being changed: old or new state).
    ASSERT_GE(t->recCount(), uint32_t(kRows));
    for (int i = 1; i <= kRows; ++i) {
        t->goTo(uint32_t(i));
        std::string n = t->getString("NAME");
        if (i == 5 || i == 3) {
            EXPECT_TRUE(n.rfind(nameOf(i), 0) == 0 || n.rfind("A-", 0) == 0) << i << ": " << n;
        } else {
            EXPECT_EQ(n.substr(0, nameOf(i).size()), nameOf(i)) << i;
        }
        if (i != 7) EXPECT_FALSE(t->deleted()) << i;
        if (i % 3 == 0 && i != 5) EXPECT_EQ(t->getString("NOTIZ"), "Notiz " + std::to_string(i));
    }
    // A record added at the kill is either complete or marked deleted: never a blank address.
    for (uint32_t r = kRows + 1; r <= t->recCount(); ++r) {
        t->goTo(r);
        if (!t->deleted()) EXPECT_NE(t->getString("NAME").find_first_not_of(' '), std::string::npos) << r;
    }
    // Ordered walks see every live record once.
    t->setShowDeleted(false);
    for (const char* order : {"NAME", "ORT"}) {
        ASSERT_TRUE(t->setOrder(order));
        uint32_t seen = 0;
        for (t->goTop(); !t->eof(); t->skip()) ++seen;
        uint32_t live = 0;
        t->setOrder(0);
        for (t->goTop(); !t->eof(); t->skip()) ++live;
        EXPECT_EQ(seen, live) << order;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, KillPoint,
    ::testing::Values(KillCase{"UpdateAfterIntent", "update", "intent", 1, Driver::CDX},
                      KillCase{"UpdateAfterRecord", "update", "record", 1, Driver::CDX},
                      KillCase{"UpdateAfterOldKeyRemoved", "update", "key", 1, Driver::CDX},
                      KillCase{"UpdateBetweenOrders", "update", "key", 2, Driver::CDX},
                      KillCase{"UpdateBeforeIntentCleared", "update", "done", 1, Driver::CDX},
                      KillCase{"DeleteAfterRecord", "delete", "record", 1, Driver::CDX},
                      KillCase{"AppendAfterIntent", "append", "intent", 1, Driver::CDX},
                      KillCase{"AppendAfterRecord", "append", "record", 1, Driver::CDX},
                      KillCase{"AppendAfterCount", "append", "count", 1, Driver::CDX},
                      KillCase{"AppendBetweenOrders", "append", "key", 1, Driver::CDX},
                      KillCase{"AppendFirstWriteAfterRecord", "append", "record", 2, Driver::CDX},
                      KillCase{"AppendedButNeverWritten", "appendThenDie", "never", 1, Driver::CDX},
                      KillCase{"OrderBuilt", "order", "key", 1, Driver::CDX},
                      KillCase{"ExclusiveSession", "exclusive", "record", 3, Driver::CDX},
                      KillCase{"NtxUpdateAfterRecord", "update", "record", 1, Driver::NTX},
                      KillCase{"NtxUpdateBetweenOrders", "update", "key", 3, Driver::NTX},
                      KillCase{"NtxAppendAfterCount", "append", "count", 1, Driver::NTX},
                      KillCase{"NtxOrderBuilt", "order", "key", 1, Driver::NTX}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
