// Reorganisations killed at each of their steps (a table of kill points driven by the engine's
// test hook), `vdadm reorg` and `vdadm import` killed with SIGKILL at random moments. After each kill the next
// `vdadm check` must pass without a reindex, no live address or contact person may be lost or
// doubled, every packed table must be wholly old or wholly new with an index that fits it, and
// nothing of the run (staging folder, journal, half an archive) may be left.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "data/catalog.h"
#include "data/contactcount.h"
#include "data/journal.h"
#include "data/reorg.h"
#include "data/reorgjournal.h"
#include "data/table.h"
#include "data/table_testutil.h"
#include "util/strutil.h"
#include "crash/packing_stock.h"

using namespace vd::db;
namespace fs = std::filesystem;
using vdtest::TableDir;

namespace {

const std::string kVdadm = VD_TEST_BINARY_DIR "/../vdadm";

int rounds(int fallback) {
    const char* e = std::getenv("VD_CRASH_ROUNDS");
    return e && std::atoi(e) > 0 ? std::atoi(e) : fallback;
}

int run(const std::string& cmd) {
    const int st = std::system((cmd + " >/dev/null 2>&1 </dev/null").c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::string checkOutput(const std::string& dir, int& code) {
    TableDir tmp;
    const int st = std::system(("'" + kVdadm + "' check '" + dir + "' >" + tmp.file("o") + " 2>&1").c_str());
    code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return vdtest::readAll(tmp.file("o"));
}

void makeStock(const std::string& dir) {
    ASSERT_EQ(run("'" + kVdadm + "' init '" + dir + "' --demo 120"), 0);
    ASSERT_TRUE(packtest::flagForPacking(dir));
}

struct Rows {
    std::multiset<std::string> live;  // images of the records that are not flagged
    uint32_t all = 0;                 // records in the file
};

Rows rowsOf(const std::string& dir, const char* table, bool linkedOnly = false) {
    Rows r;
    auto t = Table::open(tablePath(dir, table), OpenOptions(true, true));
    r.all = t->recCount();
    std::string img;
    for (uint32_t n = 1; n <= r.all; ++n) {
        t->dbf().readRecord(n, img);
        if (img[0] == '*') continue;
        t->goTo(n);
        if (linkedOnly && t->getString("TERMKEY").find_first_not_of(' ') == std::string::npos) continue;
        r.live.insert(img);
    }
    return r;
}

struct Stock {
    Rows kunden, kontakt, links;
};

Stock stockOf(const std::string& dir) {
    return {rowsOf(dir, tables::KUNDENST), rowsOf(dir, tables::KONTAKT), rowsOf(dir, tables::VERDBF, true)};
}

// The template stock, made once: each case works on a copy.
const std::string& templateDir() {
    static TableDir dir;
    static bool made = false;
    if (!made) {
        makeStock(dir.path());
        made = true;
    }
    return dir.path();
}

void copyStock(const std::string& to) {
    fs::copy(templateDir(), to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

enum class State { Old, New, Either };

// What every round must find after the kill.
void expectSound(const std::string& dir, const Stock& before, State want) {
    int code = -1;
    const std::string out = checkOutput(dir, code);
    EXPECT_EQ(code, 0) << out;
    EXPECT_FALSE(fs::exists(dir + "/" + kReorgStaging));
    EXPECT_FALSE(fs::exists(dir + "/" + kReorgJournal));
    if (fs::exists(dir + "/Sicherungen")) {
        for (const auto& e : fs::directory_iterator(dir + "/Sicherungen")) {
            EXPECT_EQ(e.path().extension(), ".zip") << e.path();
        }
    }

    const Stock now = stockOf(dir);
    EXPECT_TRUE(now.kunden.live == before.kunden.live) << "addresses lost or doubled";
    EXPECT_TRUE(now.kontakt.live == before.kontakt.live) << "contact persons lost or doubled";
    EXPECT_TRUE(now.links.live == before.links.live) << "links lost or doubled";
    struct T {
        const char* name;
        const Rows& was;
        const Rows& is;
    };
    for (const T& t : {T{"KUNDENST", before.kunden, now.kunden}, T{"KONTAKT", before.kontakt, now.kontakt}}) {
        const bool isOld = t.is.all == t.was.all, isNew = t.is.all == t.was.live.size();
        const bool fits = want == State::Old ? isOld : want == State::New ? isNew : isOld || isNew;
        EXPECT_TRUE(fits) << t.name << ": " << t.is.all << " records";
        // Every order walks every record once: the index is the table's own.
        auto tab = Table::open(tablePath(dir, t.name), OpenOptions(true, true));
        for (const auto& o : tab->orders()) {
            ASSERT_TRUE(tab->setOrder(o));
            uint32_t seen = 0;
            for (tab->goTop(); !tab->eof(); tab->skip()) ++seen;
            EXPECT_EQ(seen, t.is.all) << t.name << " " << o;
        }
    }
}

const char* g_step = nullptr;
int g_nth = 0, g_seen = 0;
void killHere(const char* step) {
    if (g_step && std::strcmp(step, g_step) == 0 && ++g_seen == g_nth) ::kill(::getpid(), SIGKILL);
}

// Runs fn in a child that dies at the nth time `step` is reached; true when it died there.
template <class Fn>
bool killedAt(const char* step, int nth, Fn fn) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        g_step = step;
        g_nth = nth;
        g_seen = 0;
        testhook::killPoint = killHere;
        try {
            fn();
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(0);
    }
    int st = 0;
    ::waitpid(pid, &st, 0);
    return WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL;
}

struct KillCase {
    const char* name;
    const char* step;
    int nth;
    State after;
};

TEST(ReorgKillPoint, EveryStepLeavesTheOldOrTheNewStock) {
    const Stock before = stockOf(templateDir());
    ASSERT_LT(before.kunden.live.size(), before.kunden.all);
    ASSERT_LT(before.kontakt.live.size(), before.kontakt.all);
    const std::vector<KillCase> cases = {
        {"mitten in der Sicherung", "reorg:archive", 3, State::Old},
        {"nach der Sicherung", "reorg:backup", 1, State::Old},
        {"mitten im Packen von VERDBF", "reorg:pack", 1, State::Old},
        {"mitten im Packen von KUNDENST", "reorg:pack", 2, State::Old},
        {"mitten im Packen von KONTAKT", "reorg:pack", 3, State::Old},
        {"nach dem Index des Katalogs", "reorg:index", 1, State::Old},
        {"mitten im Indexbau (4. Sortierung)", "key", 4, State::Old},
        {"mitten im Indexbau (9. Sortierung)", "key", 9, State::Old},
        {"nach dem Festschreiben", "reorg:commit", 1, State::New},
        {"mitten im Umbenennen", "reorg:rename", 1, State::New},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TableDir d;
        copyStock(d.path());
        ASSERT_TRUE(killedAt(c.step, c.nth, [&] { reorganise(d.path()); })) << "the kill point was not reached";
        if (std::string(c.step) == "reorg:archive") {
            EXPECT_FALSE(fs::exists(d.file("Sicherungen/Sich001.zip")));  // only its partial file
            EXPECT_TRUE(fs::exists(d.file("Sicherungen/Sich001.zip.neu")));
        }
        expectSound(d.path(), before, c.after);
    }
}

TEST(ReorgKillPoint, AFinishKilledInTheMiddleIsFinishedByTheNextOpen) {
    const Stock before = stockOf(templateDir());
    TableDir d;
    copyStock(d.path());
    ASSERT_TRUE(killedAt("reorg:rename", 1, [&] { reorganise(d.path()); }));
    // The open that finishes it dies after its own first rename.
    ASSERT_TRUE(killedAt("reorg:rename", 1, [&] { recoverReorg(d.path()); }));
    EXPECT_TRUE(fs::exists(d.file(kReorgJournal)));
    expectSound(d.path(), before, State::New);
}

TEST(ReorgKillPoint, ARunThatEndsCleanlyPacksAndKeepsNoLeftovers) {
    const Stock before = stockOf(templateDir());
    TableDir d;
    copyStock(d.path());
    const ReorgResult r = reorganise(d.path());
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(fs::exists(d.file("Sicherungen/Sich001.zip")));
    expectSound(d.path(), before, State::New);
}

// `vdadm reorg` killed with SIGKILL at a random moment of its run.
TEST(RandomKill, ReorganisationKilledAtRandomLeavesTheOldOrTheNewStock) {
    const Stock before = stockOf(templateDir());
    // How long a whole run takes here: the kills spread over it.
    TableDir probe;
    copyStock(probe.path());
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(run("'" + kVdadm + "' reorg '" + probe.path() + "'"), 0);
    const auto span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);
    std::mt19937 rng(2311u);
    const int n = rounds(12);
    for (int round = 0; round < n; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TableDir d;
        copyStock(d.path());
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execl(kVdadm.c_str(), "vdadm", "reorg", d.path().c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const auto wait = std::chrono::microseconds(rng() % uint64_t(span.count() + 1));
        std::this_thread::sleep_for(wait);
        ::kill(pid, SIGKILL);
        int st = 0;
        ::waitpid(pid, &st, 0);
        expectSound(d.path(), before, State::Either);
    }
}

// The input of the import: addresses of another stock with two contact persons each.
void makeAdrim(const std::string& dir, int n) {
    Table::create(dir + "/adrim1.dbf", adrim1Fields(), Driver::CDX);
    Table::create(dir + "/adrim2.dbf", adrim2Fields(), Driver::CDX);
    auto a = Table::open(dir + "/adrim1.dbf", OpenOptions(false));
    auto k = Table::open(dir + "/adrim2.dbf", OpenOptions(false));
    for (int i = 1; i <= n; ++i) {
        a->appendBlank();
        a->putNumber("KUNDEN_NR", i);
        a->putString("FIRMA", "Importfirma " + std::to_string(i));
        a->putString("PLZ", std::to_string(10000 + i * 37 % 89999));
        a->putString("ORT", "Ort " + std::to_string(i));
        a->putString("STRASSE", "Weg " + std::to_string(i));
        for (const char* who : {"Erste", "Zweite"}) {
            k->appendBlank();
            k->putNumber("KUNDNR1", i);
            k->putString("NAME1", std::string(who) + std::to_string(i));
            k->putString("VORNAME1", "Vorname");
        }
    }
    a->close();
    k->close();
}

int mismatches(const std::string& dir) {
    auto k = Table::open(tablePath(dir, tables::KUNDENST), OpenOptions(true, true));
    auto p = Table::open(tablePath(dir, tables::KONTAKT), OpenOptions(true, true));
    return int(contactCountMismatches(*k, *p).size());
}

// `vdadm import` killed at a random moment: the tables are sound and, once anything has opened
// a table of the directory, every address's count equals its live contact persons (the next
// open counts the address again that the import was giving a person).
TEST(RandomKill, ImportKilledAtRandomLeavesSoundTablesAndRightCounts) {
    TableDir src;
    makeAdrim(src.path(), 150);
    const std::string importCmd = "'" + kVdadm + "' import '%s' '" + src.path() + "' --format adrim --doppelte";
    auto cmdFor = [&](const std::string& d) {
        std::string c = importCmd;
        c.replace(c.find("%s"), 2, d);
        return c;
    };
    TableDir probe;
    copyStock(probe.path());
    ASSERT_EQ(mismatches(probe.path()), 0);
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(run(cmdFor(probe.path())), 0);
    const auto span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);
    EXPECT_EQ(mismatches(probe.path()), 0);
    std::mt19937 rng(1723u);
    const int n = rounds(10);
    for (int round = 0; round < n; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TableDir d;
        copyStock(d.path());
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execl(kVdadm.c_str(), "vdadm", "import", d.path().c_str(), src.path().c_str(), "--format", "adrim",
                    "--doppelte", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % uint64_t(span.count() + 1)));
        ::kill(pid, SIGKILL);
        int st = 0;
        ::waitpid(pid, &st, 0);
        int code = -1;
        const std::string out = checkOutput(d.path(), code);
        EXPECT_EQ(code, 0) << out;
        EXPECT_EQ(mismatches(d.path()), 0);
        // No intent is left with a name (one killed before it had its name is removed later).
        for (const auto& e : fs::directory_iterator(d.path())) {
            const std::string n = e.path().filename().string();
            EXPECT_FALSE(n.rfind("ANSPR", 0) == 0 && e.path().extension() == ".VDJ") << n;
        }
    }
}

}  // namespace
