// Publishing to a real CardDAV server on this machine (Radicale on 127.0.0.1): a first push of
// N demo addresses with their contact persons, a second push with nothing changed, and a push
// after 50 changed addresses. Usage: bench_carddav_push [N] (default 5000).
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <spawn.h>
#include <string>

#include "app/appobject.h"
#include "app/globals.h"
#include "data/nettable.h"
#include "data/table.h"
#include "exchange/carddav.h"
#include "tests/carddav/radicale.h"

// Measures how long building address cards and pushing them to a CardDAV server takes, in wall
// time and in this process's own processor time. A separate vdadm process first fills a scratch
// directory with demo data. Each build opens the stock, turns it into cards and closes it again;
// the push that follows works on those cards with the stock closed. One State object runs through
// all builds and pushes, so they must stay in this order for the unchanged and changed runs to
// mean anything.
extern char** environ;

namespace {

// User plus system time of this process; RUSAGE_SELF leaves out the server and vdadm, which run as
// processes of their own.
double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Starts at construction through its member initialisers, so where the object is declared decides
// what gets measured.
struct Clock {
    std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
    double cpu = cpuSeconds();
    void report(const char* what, size_t items) const {
        double w = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
        double c = cpuSeconds() - cpu;
        std::printf("%-34s %8.3f s wall %7.3f s CPU (ours)", what, w, c);
        // Zero items drops the rate; 5000 cards in 2.5 s of wall time print 2000 Karten/s.
        if (items) std::printf("  %8.0f Karten/s", items / w);
        std::printf("\n");
    }
};

void openStock(const std::string& dir) {
    vd::G().DEFPFAD = dir;
    auto a = std::make_unique<vd::VD_DDE>();
    a->INIT(dir);
    vd::setOAPP(std::move(a));
    vd::G().KUN2 = "0";
}
void closeStock() {
    if (vd::OAPP()) vd::OAPP()->closeTables();
    vd::db::NETTABLECLOSEALLDBFS();
    vd::setOAPP(nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 5000;
    const std::string work = davtest::scratch("vd-bench-dav");
    const std::string dir = work + "/daten/";
    const std::string vdadm = (std::filesystem::path(argv[0]).parent_path() / "../vdadm").string();
    {
        // Named strings, because posix_spawn wants writable char pointers that stay valid during
        // the call.
        std::string a0 = vdadm, a1 = "init", a2 = dir, a3 = "--demo", a4 = std::to_string(n);
        char* args[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), nullptr};
        pid_t pid = 0;
        // Starts at 1 so that a failed spawn ends in the same error branch as a failed vdadm.
        int st = 1;
        if (posix_spawn(&pid, args[0], nullptr, nullptr, args, environ) == 0) waitpid(pid, &st, 0);
        if (st != 0) {
            std::fprintf(stderr, "vdadm init schlug fehl\n");
            return 1;
        }
    }
    davtest::Radicale server;
    if (!server.up()) {
        std::fprintf(stderr, "radicale antwortet nicht\n");
        return 1;
    }
    const std::string book = server.makeBook("bench");
    auto http = vd::dav::makeCurlTransport("anna", "geheim");
    vd::dav::State state;

    std::printf("%d Adressen\n", n);
    Clock c0;
    openStock(dir);
    auto cards = vd::dav::buildCards(state);
    closeStock();
    c0.report("Karten bauen", cards.size());

    Clock c1;
    auto r1 = vd::dav::push(*http, book, state, cards);
    c1.report("erste Veröffentlichung", cards.size());
    std::printf("  %s\n", r1.message.c_str());

    Clock c2;
    openStock(dir);
    auto again = vd::dav::buildCards(state);
    closeStock();
    auto r2 = vd::dav::push(*http, book, state, again);
    c2.report("zweite, nichts geändert (mit Bau)", 0);
    std::printf("  %s\n", r2.message.c_str());

    // Pushes the cards already built for c2, which leaves opening and building out of this figure.
    Clock c2b;
    auto r2b = vd::dav::push(*http, book, state, again);
    c2b.report("zweite, nur Abgleich", 0);

    openStock(dir);
    vd::db::Table& k = vd::OAPP()->kundenst()->table();
    int changed = 0;
    // Takes records 1, 8, 15 and so on; if each lock succeeds, the fiftieth change falls on record
    // 344, so a smaller stock yields fewer changes. A record that can't be locked is skipped
    // without counting.
    for (uint32_t r = 1; r <= k.recCount() && changed < 50; r += 7) {
        k.goTo(r);
        if (!k.lockRecord()) continue;
        // The counter makes the numbers distinct, from 040/5000 to 040/5049.
        k.putString("TELEFON", "040/" + std::to_string(5000 + changed));
        k.commit();
        k.unlockRecord(r);
        ++changed;
    }
    // Closed before c3 starts, which keeps the editing out of the measured time.
    closeStock();
    Clock c3;
    openStock(dir);
    auto delta = vd::dav::buildCards(state);
    closeStock();
    auto r3 = vd::dav::push(*http, book, state, delta);
    c3.report("nach 50 geänderten Adressen", 0);
    std::printf("  %s\n", r3.message.c_str());
    std::filesystem::remove_all(work);
    return r1.ok && r2.ok && r3.ok ? 0 : 1;
}
