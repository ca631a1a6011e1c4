// Writers killed with SIGKILL at random moments while they append, change, delete and build
// orders; another writer goes on meanwhile. After each kill the table is opened (which repairs
// what the dead writer left), the integrity check must be clean and every change a writer had
// committed before must be there. VD_CRASH_ROUNDS sets the number of rounds (a longer run).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "data/dberror.h"
#include "data/table.h"
#include "data/table_testutil.h"

using namespace vd::db;
using vdtest::TableDir;

namespace {

int rounds(int fallback) {
    const char* e = std::getenv("VD_CRASH_ROUNDS");
    return e && std::atoi(e) > 0 ? std::atoi(e) : fallback;
}

std::unique_ptr<Table> openTable(const TableDir& dir, Driver d) {
    auto t = Table::open(dir.file("ADR.DBF"), {true, false, d});
    if (d == Driver::NTX) {
        t->openIndex(dir.file("NAME.NTX"));
        t->openIndex(dir.file("ORT.NTX"));
    }
    return t;
}

void makeTable(const TableDir& dir, Driver d) {
    Table::create(dir.file("ADR.DBF"), {{"NAME", 'C', 16, 0}, {"ORT", 'C', 12, 0}, {"NOTIZ", 'M', 10, 0}}, d);
    auto t = Table::open(dir.file("ADR.DBF"), {false, false, d});
    for (int i = 1; i <= 50; ++i) {
        t->appendBlank();
        t->putString("NAME", "START" + std::to_string(i));
        t->putString("ORT", "ORT" + std::to_string(i % 5));
    }
    t->createOrder("NAME", "NAME");
    t->createOrder("ORT", "ORT+NAME");
    t->close();
}

// One writer: random appends, changes, deletes and (writer 0) order builds. Before each change
// it logs what it is about to do ("B"), after the commit what is now true ("C").
void writer(const TableDir& dir, Driver d, int id, unsigned seed, int ops, bool builds) {
    std::FILE* log = std::fopen(dir.file("log" + std::to_string(id)).c_str(), "w");
    std::setvbuf(log, nullptr, _IONBF, 0);
    auto t = openTable(dir, d);
    std::mt19937 rng(seed);
    // Each writer changes only its own records, so every record has one history.
    std::vector<uint32_t> mine;
    for (uint32_t r = 1; r <= 50; ++r)
        if (int(r % 2) == id) mine.push_back(r);
    for (int i = 0; i < ops; ++i) {
        const std::string name = "W" + std::to_string(id) + "-" + std::to_string(i);
        const std::string ort = "ORT" + std::to_string(rng() % 9);
        int what = int(rng() % 10);
        if (what < 4) {
            std::fprintf(log, "B A 0 %s\n", name.c_str());
            t->appendBlank();
            t->putString("NAME", name);
            t->putString("ORT", ort);
            if (rng() % 3 == 0) t->putString("NOTIZ", "Notiz von " + name);
            uint32_t r = t->recno();
            t->unlockRecord();
            mine.push_back(r);
            std::fprintf(log, "C A %u %s\n", r, name.c_str());
        } else if ((what < 8 || what == 9) && !mine.empty()) {
            size_t k = rng() % mine.size();
            uint32_t r = mine[k];
            t->goTo(r);
            if (!t->lockRecord(r)) continue;
            if (what == 9) {
                std::fprintf(log, "B D %u -\n", r);
                t->deleteRecord();
                t->unlockRecord(r);
                mine.erase(mine.begin() + long(k));
                std::fprintf(log, "C D %u -\n", r);
            } else {
                std::fprintf(log, "B U %u %s\n", r, name.c_str());
                t->putString("NAME", name);
                t->putString("ORT", ort);
                t->unlockRecord(r);
                std::fprintf(log, "C U %u %s\n", r, name.c_str());
            }
        } else if (builds) {
            t->createOrder("ORTNEU", "ORT");
            t->setOrder(0);
        }
    }
    t->close();
    std::fclose(log);
}

struct Expect {
    std::string committed;  // NAME last committed ("" = none known), "-" for deleted
    std::string inFlight;   // what an unfinished change would have made it
};

void replay(const std::string& path, std::map<uint32_t, Expect>& recs, std::vector<std::string>& pendingAppends) {
    std::ifstream in(path);
    std::string line;
    std::string lastBegin;
    uint32_t lastRec = 0;
    char lastKind = 0;
    bool open = false;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        char phase, kind;
        uint32_t r;
        std::string name;
        if (!(ls >> phase >> kind >> r >> name)) continue;  // a line cut by the kill
        if (phase == 'B') {
            open = true;
            lastBegin = name;
            lastRec = r;
            lastKind = kind;
        } else {
            open = false;
            recs[r].committed = kind == 'D' ? "-" : name;
            recs[r].inFlight.clear();
        }
    }
    if (open) {
        if (lastKind == 'A') pendingAppends.push_back(lastBegin);
        else recs[lastRec].inFlight = lastKind == 'D' ? "-" : lastBegin;
    }
}

void crashRounds(Driver d, int n) {
    std::mt19937 rng(4711u + unsigned(d));
    for (int round = 0; round < n; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TableDir dir;
        makeTable(dir, d);
        // Odd rounds: one writer that also builds an order (an order made while another
        // process has the table open is not known to it, so those rounds have no second writer).
        // Even rounds: a second writer goes on after the kill and repairs what the first left.
        const bool builds = round % 2 == 1;
        const int writers = builds ? 1 : 2;
        pid_t pids[2];
        for (int w = 0; w < writers; ++w) {
            pids[w] = ::fork();
            ASSERT_GE(pids[w], 0);
            if (pids[w] == 0) {
                try {
                    writer(dir, d, w, unsigned(rng() + w), w == 0 ? 100000 : 150, builds);
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "writer %d: %s\n", w, e.what());
                    ::_exit(1);
                }
                ::_exit(0);
            }
        }
        // Writer 0 dies at a random moment; writer 1 goes on and ends normally.
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + rng() % 150));
        ::kill(pids[0], SIGKILL);
        int st = 0;
        ASSERT_EQ(::waitpid(pids[0], &st, 0), pids[0]);
        EXPECT_TRUE(WIFSIGNALED(st)) << "writer 0 ended before its kill";
        if (writers == 2) {
            ASSERT_EQ(::waitpid(pids[1], &st, 0), pids[1]);
            EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "the live writer failed";
        }

        auto t = openTable(dir, d);
        ASSERT_EQ(t->checkIntegrity(), std::vector<std::string>{});
        std::map<uint32_t, Expect> recs;
        std::vector<std::string> pendingAppends;
        for (uint32_t r = 1; r <= 50; ++r) recs[r].committed = "START" + std::to_string(r);
        replay(dir.file("log0"), recs, pendingAppends);
        if (writers == 2) replay(dir.file("log1"), recs, pendingAppends);
        for (const auto& [r, x] : recs) {
            ASSERT_LE(r, t->recCount());
            t->goTo(r);
            std::string now = t->deleted() ? "-" : t->getString("NAME");
            while (!now.empty() && now.back() == ' ') now.pop_back();
            EXPECT_TRUE(now == x.committed || (!x.inFlight.empty() && now == x.inFlight))
                << "record " << r << ": committed \"" << x.committed << "\", found \"" << now << "\"";
        }
        // No blank address: every live record has a name.
        for (uint32_t r = 1; r <= t->recCount(); ++r) {
            t->goTo(r);
            if (!t->deleted()) EXPECT_NE(t->getString("NAME").find_first_not_of(' '), std::string::npos) << r;
        }
        // Each order walks every live record once.
        t->setShowDeleted(true);
        uint32_t all = t->recCount();
        for (const auto& o : t->orders()) {
            ASSERT_TRUE(t->setOrder(o));
            uint32_t seen = 0;
            for (t->goTop(); !t->eof(); t->skip()) ++seen;
            EXPECT_EQ(seen, all) << o;
        }
    }
}

TEST(RandomKill, CdxWritersKilledAtRandomLeaveASoundTable) { crashRounds(Driver::CDX, rounds(10)); }
TEST(RandomKill, NtxWritersKilledAtRandomLeaveASoundTable) { crashRounds(Driver::NTX, rounds(4)); }

}  // namespace

// Exclusive use writes records and index pages behind until the next flush. A writer killed at
// any moment leaves its session's intent: the next open rebuilds the orders from the records,
// and everything flushed before the kill is there.
namespace {

void exclusiveWriter(const TableDir& dir, Driver d, unsigned seed) {
    std::FILE* log = std::fopen(dir.file("xlog").c_str(), "w");
    std::setvbuf(log, nullptr, _IONBF, 0);
    auto t = Table::open(dir.file("ADR.DBF"), {false, false, d});
    if (d == Driver::NTX) {
        t->openIndex(dir.file("NAME.NTX"));
        t->openIndex(dir.file("ORT.NTX"));
    }
    std::mt19937 rng(seed);
    for (int i = 0;; ++i) {
        const std::string name = "X" + std::to_string(i);
        if (i % 5 == 4) {  // a change of an older record moves its keys
            uint32_t r = 1 + uint32_t(rng() % t->recCount());
            std::fprintf(log, "U %u %s\n", r, name.c_str());
            t->goTo(r);
            t->putString("NAME", name);
        } else {
            std::fprintf(log, "A %u %s\n", t->recCount() + 1, name.c_str());
            t->appendBlank();
            t->putString("NAME", name);
            t->putString("ORT", "ORT" + std::to_string(rng() % 7));
        }
        if (i % 40 == 39) {
            t->flush();
            std::fprintf(log, "F 0 -\n");
        }
    }
}

void exclusiveKillRounds(Driver d, int n) {
    std::mt19937 rng(815u + unsigned(d));
    for (int round = 0; round < n; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TableDir dir;
        makeTable(dir, d);
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            try {
                exclusiveWriter(dir, d, unsigned(rng()));
            } catch (const std::exception& e) {
                std::fprintf(stderr, "writer: %s\n", e.what());
                ::_exit(1);
            }
            ::_exit(0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(30 + rng() % 200));
        ::kill(pid, SIGKILL);
        int st = 0;
        ASSERT_EQ(::waitpid(pid, &st, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(st)) << "the writer ended before its kill";

        // Replay: what was flushed last is certain; a later change may or may not be there.
        std::map<uint32_t, std::vector<std::string>> values;  // every name a record was given
        std::map<uint32_t, std::string> flushed;              // its name at the last flush
        for (uint32_t r = 1; r <= 50; ++r) flushed[r] = "START" + std::to_string(r);
        std::map<uint32_t, std::string> now = flushed;
        uint32_t flushedCount = 50;
        uint32_t count = 50;
        {
            std::ifstream in(dir.file("xlog"));
            std::string line;
            while (std::getline(in, line)) {
                std::istringstream ls(line);
                char kind;
                uint32_t r;
                std::string name;
                if (!(ls >> kind >> r >> name)) continue;  // a line cut by the kill
                if (kind == 'F') {
                    flushed = now;
                    flushedCount = count;
                    continue;
                }
                if (kind == 'A') count = std::max(count, r);
                now[r] = name;
                values[r].push_back(name);
            }
        }
        ASSERT_GT(flushedCount, 50u) << "no flush before the kill: the round proves nothing";

        auto t = openTable(dir, d);
        ASSERT_EQ(t->checkIntegrity(), std::vector<std::string>{});
        ASSERT_GE(t->recCount(), flushedCount);
        for (const auto& [r, name] : flushed) {
            t->goTo(r);
            std::string got = t->getString("NAME");
            while (!got.empty() && got.back() == ' ') got.pop_back();
            bool later = false;
            const auto& v = values[r];
            auto at = std::find(v.begin(), v.end(), name);
            for (auto it = at == v.end() ? v.begin() : at; it != v.end(); ++it) later = later || *it == got;
            EXPECT_TRUE(got == name || later) << "record " << r << ": flushed \"" << name << "\", found \"" << got << "\"";
        }
        // Each order holds every record once, and finds each flushed name.
        for (const auto& o : t->orders()) {
            ASSERT_TRUE(t->setOrder(o));
            uint32_t seen = 0;
            for (t->goTop(); !t->eof(); t->skip()) ++seen;
            EXPECT_EQ(seen, t->recCount()) << o;
        }
        ASSERT_TRUE(t->setOrder("NAME"));
        for (uint32_t r = 51; r <= flushedCount; r += 7) {
            t->goTo(r);
            std::string got = t->getString("NAME");
            ASSERT_TRUE(t->seek(Value::str(got)));
            bool same = false;
            for (; !t->eof() && t->getString("NAME") == got; t->skip()) same = same || t->recno() == r;
            EXPECT_TRUE(same) << "record " << r << " not found by its name";
        }
    }
}

}  // namespace

TEST(RandomKill, ExclusiveWritersKilledAtRandomLeaveWhatTheyFlushed) {
    exclusiveKillRounds(Driver::CDX, rounds(8));
    exclusiveKillRounds(Driver::NTX, rounds(3));
}
