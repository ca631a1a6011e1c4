// Kill rounds of the reorganisation: `vdadm reorg` on a demo stock with flagged addresses,
// flagged contact persons and links without an address, killed with SIGKILL at a random moment
// of its run, then `vdadm check` (no reindex in between). Per round: did the check pass, how
// many live addresses and contact persons were lost or doubled, was each packed table wholly
// old or wholly new, and did the run leave anything behind.
//
//   bench_reorg_kill [--rounds N] [--demo N] [--vdadm PATH] [--seed N]
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "data/catalog.h"
#include "data/reorgjournal.h"
#include "data/table.h"
#include "util/strutil.h"
#include "tests/crash/packing_stock.h"

using namespace vd::db;
namespace fs = std::filesystem;

namespace {

// Set once at the start of main, before the first child is started: by default derived from the
// folder of argv[0], replaced by --vdadm. All later runs take the program from here.
std::string g_vdadm;

// mkdtemp writes the final name over the six X in place, so it needs a writable, null-terminated
// buffer instead of the string itself. The folder exists on return, and removing it is left to the
// caller.
std::string tempDir(const char* what) {
    std::string t = (fs::temp_directory_path() / (std::string(what) + "-XXXXXX")).string();
    std::vector<char> b(t.begin(), t.end());
    b.push_back('\0');
    if (!::mkdtemp(b.data())) std::abort();
    return b.data();
}

// Gets the exit code by fork, exec and wait. There is no shell and no PATH search, so args[0] must
// be a path. 127 also stands for a failed exec, and -1 for a child ended by a signal.
int runQuiet(const std::vector<std::string>& args) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        // The pointers refer to the strings in args, which must stay alive until execv; the null
        // entry ends the list.
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int st = 0;
    ::waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// Built once per program run; the probe runs and the rounds work on copies. The flagging comes
// second because it needs the tables that init creates.
void makeStock(const std::string& dir, int demo) {
    if (runQuiet({g_vdadm, "init", dir, "--demo", std::to_string(demo)}) != 0) {
        std::fprintf(stderr, "vdadm init ist fehlgeschlagen\n");
        std::exit(1);
    }
    if (!packtest::flagForPacking(dir)) std::abort();
}

// The live rows are held as whole record images in a multiset, so identical rows keep their
// number. `all` also counts the rows flagged as deleted.
struct Rows {
    std::multiset<std::string> live;
    uint32_t all = 0;
};

Rows rowsOf(const std::string& dir, const char* table) {
    Rows r;
    auto t = Table::open(tablePath(dir, table), OpenOptions(true, true));
    r.all = t->recCount();
    std::string img;
    // Record numbers run from 1 up to and including the record count.
    for (uint32_t n = 1; n <= r.all; ++n) {
        t->dbf().readRecord(n, img);
        // The first byte of a DBF record is its deletion flag; '*' marks a deleted row, which
        // counts in `all` but not in `live`.
        if (img[0] != '*') r.live.insert(img);
    }
    return r;
}

// Rows of `was` missing from `is`, and rows of `is` beyond `was`.
std::pair<size_t, size_t> lostAndDoubled(const Rows& was, const Rows& is) {
    // set_difference needs sorted input, which the multisets give, and respects multiplicity: a
    // row held once before and twice after yields one extra. A row whose bytes changed counts once
    // as lost and once as extra.
    std::vector<std::string> lost, extra;
    std::set_difference(was.live.begin(), was.live.end(), is.live.begin(), is.live.end(), std::back_inserter(lost));
    std::set_difference(is.live.begin(), is.live.end(), was.live.begin(), was.live.end(), std::back_inserter(extra));
    return {lost.size(), extra.size()};
}

// A finished .zip in the backup folder is an expected result; any other entry there, the staging
// folder or the journal counts as left behind.
bool leftovers(const std::string& dir) {
    if (fs::exists(dir + "/" + kReorgStaging) || fs::exists(dir + "/" + kReorgJournal)) return true;
    if (fs::exists(dir + "/Sicherungen"))
        for (const auto& e : fs::directory_iterator(dir + "/Sicherungen"))
            if (e.path().extension() != ".zip") return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 50, demo = 300;
    unsigned seed = 4242;
    g_vdadm = (fs::path(argv[0]).parent_path() / ".." / "vdadm").lexically_normal().string();
    // Options are read in pairs, so a last name without a value is ignored, as is a pair with an
    // unknown name.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--rounds") rounds = std::atoi(argv[i + 1]);
        else if (a == "--demo") demo = std::atoi(argv[i + 1]);
        else if (a == "--vdadm") g_vdadm = argv[i + 1];
        else if (a == "--seed") seed = unsigned(std::atoi(argv[i + 1]));
    }
    if (!fs::exists(g_vdadm)) {
        std::fprintf(stderr, "vdadm nicht gefunden: %s (--vdadm PFAD)\n", g_vdadm.c_str());
        return 1;
    }
    const std::string tmpl = tempDir("reorgkill-tmpl");
    makeStock(tmpl, demo);
    // The state before any reorganisation, against which each round is compared.
    const Rows k0 = rowsOf(tmpl, tables::KUNDENST), p0 = rowsOf(tmpl, tables::KONTAKT);
    std::printf("Bestand: %u Adressen (%zu lebend), %u Ansprechpartner (%zu lebend)\n", k0.all, k0.live.size(), p0.all,
                p0.live.size());

    // The length of a whole run: the kills spread over 1.2 times the median of three.
    std::vector<long> spans;
    for (int i = 0; i < 3; ++i) {
        const std::string d = tempDir("reorgkill-probe");
        fs::copy(tmpl, d, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        const auto t0 = std::chrono::steady_clock::now();
        if (runQuiet({g_vdadm, "reorg", d}) != 0) std::fprintf(stderr, "Probelauf fehlgeschlagen\n");
        spans.push_back(long(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count()));
        fs::remove_all(d);
    }
    std::sort(spans.begin(), spans.end());
    // Sorted, the middle of the three is the median: 40000, 50000 and 70000 µs give a span of
    // 60000. The part above the median lets some kills fall after the run's end.
    const long span = spans[1] * 6 / 5;
    std::printf("Laufzeit einer ganzen Reorganisation: %.1f ms; Abbruch zufällig in 0 … %.1f ms\n", spans[1] / 1000.0,
                span / 1000.0);

    std::mt19937 rng(seed);
    int clean = 0, checkOk = 0, killedMidway = 0, oldState = 0, newState = 0, mixed = 0, left = 0, unreadable = 0;
    size_t lost = 0, doubled = 0;
    for (int round = 0; round < rounds; ++round) {
        const std::string d = tempDir("reorgkill");
        fs::copy(tmpl, d, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        // Not runQuiet, which would wait for the end: the parent needs the pid while the child is
        // running.
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execl(g_vdadm.c_str(), "vdadm", "reorg", d.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // The + 1 makes the span itself a possible draw.
        const long at = long(rng() % uint64_t(span + 1));
        // The clock starts at the fork, so short draws can hit the program while it is still
        // starting. A child that has already finished stays unreaped until waitpid, so its pid
        // cannot have passed to another process.
        std::this_thread::sleep_for(std::chrono::microseconds(at));
        ::kill(pid, SIGKILL);
        int st = 0;
        ::waitpid(pid, &st, 0);
        // False when the run ended by itself before the kill arrived.
        const bool killed = WIFSIGNALED(st);
        killedMidway += killed;

        const int check = runQuiet({g_vdadm, "check", d});
        const bool leftBehind = leftovers(d);
        Rows k, p;
        // A table that cannot be opened or read ends the round here: it enters none of the state
        // counts and can't be clean, so the program returns 1.
        try {
            k = rowsOf(d, tables::KUNDENST);
            p = rowsOf(d, tables::KONTAKT);
        } catch (const std::exception& e) {
            ++unreadable;
            std::printf("Runde %2d: Abbruch nach %6.1f ms%s, check %s, Tabelle nicht lesbar: %s\n", round + 1,
                        at / 1000.0, killed ? "" : " (war schon fertig)", check == 0 ? "ok" : "FEHLER", e.what());
            checkOk += check == 0;
            fs::remove_all(d);
            continue;
        }
        const auto [kl, kd] = lostAndDoubled(k0, k);
        const auto [pl, pd] = lostAndDoubled(p0, p);
        // The state is told from record counts. With 300 addresses, 20 of them flagged, 300 is old
        // and 280 is packed; 280 addresses beside a still unpacked contact table is mixed.
        const bool isOld = k.all == k0.all && p.all == p0.all;
        const bool isNew = k.all == k0.live.size() && p.all == p0.live.size();
        oldState += isOld;
        // With nothing flagged both tests hold; such a round counts as old only, so that the three
        // states add up.
        newState += isNew && !isOld;
        mixed += !isOld && !isNew;
        left += leftBehind;
        lost += kl + pl;
        doubled += kd + pd;
        checkOk += check == 0;
        // Old and new are equally good outcomes here; a mixed state fails even if no row was lost.
        const bool ok = check == 0 && kl + pl + kd + pd == 0 && !leftBehind && (isOld || isNew);
        clean += ok;
        std::printf("Runde %2d: Abbruch nach %6.1f ms%s, check %s, Zustand %s, verloren %zu, doppelt %zu%s\n", round + 1,
                    at / 1000.0, killed ? "" : " (war schon fertig)", check == 0 ? "ok" : "FEHLER",
                    isOld ? "alt" : isNew ? "neu" : "GEMISCHT", kl + pl, kd + pd, leftBehind ? ", Reste übrig" : "");
        fs::remove_all(d);
    }
    fs::remove_all(tmpl);
    std::printf("\nRunden: %d, davon mitten im Lauf abgebrochen: %d\n", rounds, killedMidway);
    std::printf("check ohne Reindex bestanden: %d von %d\n", checkOk, rounds);
    std::printf("Zustand alt: %d, neu: %d, gemischt: %d, nicht lesbar: %d; Reste übrig: %d\n", oldState, newState, mixed,
                unreadable, left);
    std::printf("Zeilen verloren: %zu, doppelt: %zu\n", lost, doubled);
    std::printf("saubere Runden: %d von %d\n", clean, rounds);
    return clean == rounds ? 0 : 1;
}
