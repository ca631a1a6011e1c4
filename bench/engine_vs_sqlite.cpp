// The table engine against SQLite on the same generated address rows, side by side, with the
// same durability on both sides: each load commit is forced to the disk (ours: flush, SQLite:
// synchronous=FULL); a second load goes into a table whose two indexes exist from the start
// (every append puts its keys in). Seeks and ranges are measured twice: ours exclusive against SQLite's
// locking_mode=EXCLUSIVE (the comparison of equals), and ours shared (another process holds the
// table open; our reads take no lock, they check the index's change counter) against SQLite's
// normal locking (a shared lock taken and released around every statement) - not the same
// work, shown for what it is. Also: an ordered walk shared against exclusive, the integrity
// check, and `vdadm dump` against `pgdbf -s CP850` on the same table (both convert code page
// 850 to UTF-8). Every measurement runs in rounds, SQLite and ours alternately, the order
// swapped each round; the best round counts. Load and tag builds show processor and wall time,
// the ratio is taken from processor time (the machine is shared). Both sides make the same rows
// in the timed loops from word lists converted once; texts go in without a copy of their own on
// either side (SQLite binds them static, ours puts them with putText).
// Usage: bench_engine_vs_sqlite [rows] [dir] [rounds]
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "data/table.h"
#include "util/codepage.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using vd::db::Table;
using vd::db::Value;

namespace {

struct Row {
    int nr;
    std::string name, strasse, plz, ort, telefon;
};

uint64_t mix(uint64_t x) {  // splitmix64: row i is the same in every process without a stored table
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// The word lists in code page 850, converted once: the rows are the same as converting each
// row's text, but the timed loops measure the engines, not the generator.
struct Words {
    std::vector<std::string> first, kind, str, ort;
    Words() {
        static const char* f[] = {"Müller", "Schmidt", "Schneider", "Fischer", "Weber", "Meyer", "Wagner", "Becker",
                                  "Schulz", "Hoffmann", "Schäfer", "Koch", "Bauer", "Richter", "Klein", "Wolf",
                                  "Schröder", "Neumann", "Schwarz", "Zimmermann", "Braun", "Krüger", "Hofmann",
                                  "Hartmann", "Lange", "Schmitt", "Werner", "Schmitz", "Krause", "Meier"};
        static const char* k[] = {"GmbH", "KG", "& Söhne", "AG", "e.K.", "OHG", "Bau", "Technik", "Service", ""};
        static const char* s[] = {"Hauptstraße", "Bahnhofstr.", "Gartenweg", "Schulstraße", "Lindenallee",
                                  "Am Markt", "Kirchplatz", "Dorfstraße", "Bergstraße", "Waldweg"};
        static const char* o[] = {"Berlin", "Hamburg", "München", "Köln", "Frankfurt", "Stuttgart", "Düsseldorf",
                                  "Leipzig", "Dortmund", "Essen", "Bremen", "Dresden", "Hannover", "Nürnberg"};
        for (const char* w : f) first.push_back(vd::utf8ToOem(w));
        for (const char* w : k) kind.push_back(vd::utf8ToOem(w));
        for (const char* w : s) str.push_back(vd::utf8ToOem(w));
        for (const char* w : o) ort.push_back(vd::utf8ToOem(w));
    }
};

// Appends the decimal digits of v (v >= 0).
void appendNumber(std::string& out, int v) {
    char d[12];
    int n = 0;
    do {
        d[n++] = char('0' + v % 10);
        v /= 10;
    } while (v > 0);
    while (n > 0) out.push_back(d[--n]);
}

// Row i into r, reusing its buffers. The picks come in the order the first version of this
// generator made them (its operands were evaluated right to left), so the rows stay the same.
void makeRow(int i, Row& r) {
    static const Words w;
    uint64_t h = mix(uint64_t(i));
    auto pick = [&](int n) { int v = int(h % uint64_t(n)); h = mix(h); return v; };
    r.nr = i;  // 0 .. 999999: fits the 6-digit key
    const int k = pick(10), b = pick(30), a = pick(30);
    r.name.assign(w.first[size_t(a)]).append(" ").append(w.first[size_t(b)]).append(" ").append(w.kind[size_t(k)]);
    const int hn = pick(200) + 1, s = pick(10);
    r.strasse.assign(w.str[size_t(s)]).append(" ");
    appendNumber(r.strasse, hn);
    const int p = pick(99999) + 1;
    r.plz.assign(5, '0');
    for (int j = 4, v = p; j >= 0; --j, v /= 10) r.plz[size_t(j)] = char('0' + v % 10);
    r.ort.assign(w.ort[size_t(pick(14))]);
    const int t2 = pick(900000) + 100000, t1 = pick(9000) + 1000;
    r.telefon.assign("0");
    appendNumber(r.telefon, t1);
    r.telefon.push_back('/');
    appendNumber(r.telefon, t2);
}

Row makeRow(int i) {
    Row r;
    makeRow(i, r);
    return r;
}

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

double cpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Operations per second of processor time (user and system) of the fastest of five equal
// blocks. Seeks and scans only compute and call the system (everything is in the page cache),
// so on a quiet machine this is the wall-clock rate; on a busy one (two cores, others
// building) waiting for the processor does not count, and a burst of cache-thrashing work
// spoils one block, not the figure. Both sides are measured the same way.
template <class Step>
double bestRate(int total, Step step) {
    constexpr int kBlocks = 5;
    const int per = total / kBlocks;
    double best = 0;
    for (int b = 0; b < kBlocks; ++b) {
        double t = cpuSeconds();
        for (int i = 0; i < per; ++i) step();
        best = std::max(best, per / std::max(cpuSeconds() - t, 1e-9));
    }
    return best;
}

void check(int rc, sqlite3* db, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "SQLite %s: %s\n", what, sqlite3_errmsg(db));
        std::exit(2);
    }
}

struct Figures {
    double load = 0, tagNr = 0, tagName = 0;           // wall seconds
    double loadCpu = 0, tagNrCpu = 0, tagNameCpu = 0;  // processor seconds
    double loadIdx = 0, loadIdxCpu = 0;                // the load into a table with both orders open
    double seeksShared = 0, rangesShared = 0;  // ours shared / SQLite normal locking
    double seeksExcl = 0, rangesExcl = 0;      // ours exclusive / SQLite locking_mode=EXCLUSIVE
    double walkRatio = 0;                      // ours: shared walk time / exclusive walk time
    double check = 0;                          // ours: integrity check of the table (s)
};

std::string seekName(const Row& r) { return vd::UPPER850(r.name.substr(0, 8)); }

Figures runSqlite(int n, const fs::path& dir, int seeks, int ranges) {
    Figures f;
    fs::path p = dir / "bench.sqlite";
    fs::remove(p);
    sqlite3* db = nullptr;
    check(sqlite3_open(p.c_str(), &db), db, "open");
    // The commit is forced to the disk, as our flush() does it.
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", nullptr, nullptr, nullptr);
    sqlite3_exec(db,
                 "CREATE TABLE kundenst(kunden_nr INTEGER, name TEXT, strasse TEXT, plz TEXT, ort TEXT, telefon TEXT)",
                 nullptr, nullptr, nullptr);
    auto t = Clock::now();
    double c = cpuSeconds();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* ins = nullptr;
    check(sqlite3_prepare_v2(db, "INSERT INTO kundenst VALUES(?,?,?,?,?,?)", -1, &ins, nullptr), db, "prepare");
    Row r;
    for (int i = 0; i < n; ++i) {
        makeRow(i, r);
        sqlite3_bind_int(ins, 1, r.nr);
        sqlite3_bind_text(ins, 2, r.name.data(), (int)r.name.size(), SQLITE_STATIC);
        sqlite3_bind_text(ins, 3, r.strasse.data(), (int)r.strasse.size(), SQLITE_STATIC);
        sqlite3_bind_text(ins, 4, r.plz.data(), (int)r.plz.size(), SQLITE_STATIC);
        sqlite3_bind_text(ins, 5, r.ort.data(), (int)r.ort.size(), SQLITE_STATIC);
        sqlite3_bind_text(ins, 6, r.telefon.data(), (int)r.telefon.size(), SQLITE_STATIC);
        check(sqlite3_step(ins), db, "insert");
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    f.load = secondsSince(t);
    f.loadCpu = cpuSeconds() - c;

    t = Clock::now();
    c = cpuSeconds();
    check(sqlite3_exec(db, "CREATE INDEX kundx ON kundenst(kunden_nr)", nullptr, nullptr, nullptr), db, "index");
    f.tagNr = secondsSince(t);
    f.tagNrCpu = cpuSeconds() - c;
    t = Clock::now();
    c = cpuSeconds();
    check(sqlite3_exec(db, "CREATE INDEX namex ON kundenst(upper(name))", nullptr, nullptr, nullptr), db, "index");
    f.tagName = secondsSince(t);
    f.tagNameCpu = cpuSeconds() - c;

    // The same rows into a second table whose two indexes exist from the start.
    check(sqlite3_exec(db,
                       "CREATE TABLE kunden2(kunden_nr INTEGER, name TEXT, strasse TEXT, plz TEXT, ort TEXT, telefon TEXT);"
                       "CREATE INDEX kundx2 ON kunden2(kunden_nr); CREATE INDEX namex2 ON kunden2(upper(name));",
                       nullptr, nullptr, nullptr),
          db, "create");
    t = Clock::now();
    c = cpuSeconds();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    check(sqlite3_prepare_v2(db, "INSERT INTO kunden2 VALUES(?,?,?,?,?,?)", -1, &ins, nullptr), db, "prepare");
    for (int i = 0; i < n; ++i) {
        makeRow(i, r);
        sqlite3_bind_int(ins, 1, r.nr);
        sqlite3_bind_text(ins, 2, r.name.data(), (int)r.name.size(), SQLITE_STATIC);
        sqlite3_bind_text(ins, 3, r.strasse.data(), (int)r.strasse.size(), SQLITE_STATIC);
        sqlite3_bind_text(ins, 4, r.plz.data(), (int)r.plz.size(), SQLITE_STATIC);
        sqlite3_bind_text(ins, 5, r.ort.data(), (int)r.ort.size(), SQLITE_STATIC);
        sqlite3_bind_text(ins, 6, r.telefon.data(), (int)r.telefon.size(), SQLITE_STATIC);
        check(sqlite3_step(ins), db, "insert");
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    f.loadIdx = secondsSince(t);
    f.loadIdxCpu = cpuSeconds() - c;
    sqlite3_exec(db, "DROP TABLE kunden2", nullptr, nullptr, nullptr);

    size_t sink = 0;
    auto measure = [&](double& seeksPerSec, double& rangesPerSec) {
        std::mt19937 rng(99);
        sqlite3_stmt* q = nullptr;
        check(sqlite3_prepare_v2(db, "SELECT name, ort FROM kundenst WHERE kunden_nr=?", -1, &q, nullptr), db, "prep");
        seeksPerSec = bestRate(seeks, [&] {
            sqlite3_bind_int(q, 1, int(rng() % size_t(n)));
            if (sqlite3_step(q) == SQLITE_ROW) sink += (size_t)sqlite3_column_bytes(q, 0);
            sqlite3_reset(q);
        });
        sqlite3_finalize(q);
        check(sqlite3_prepare_v2(db,
                                 "SELECT name, ort FROM kundenst WHERE upper(name) >= ? ORDER BY upper(name) LIMIT 100",
                                 -1, &q, nullptr),
              db, "prep");
        rangesPerSec = bestRate(ranges, [&] {
            std::string k = seekName(makeRow(int(rng() % size_t(n))));
            sqlite3_bind_text(q, 1, k.data(), (int)k.size(), SQLITE_TRANSIENT);
            while (sqlite3_step(q) == SQLITE_ROW) sink += (size_t)sqlite3_column_bytes(q, 0);
            sqlite3_reset(q);
        });
        sqlite3_finalize(q);
    };
    // Normal locking: a shared lock around every statement.
    measure(f.seeksShared, f.rangesShared);
    // Exclusive locking: taken once, kept.
    sqlite3_exec(db, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; COMMIT;", nullptr, nullptr, nullptr);
    measure(f.seeksExcl, f.rangesExcl);
    sqlite3_close(db);
    if (sink == 42) std::puts("");
    return f;
}

void ourMeasure(Table& t, size_t n, int seeks, int ranges, size_t& sink, double& seeksPerSec, double& rangesPerSec) {
    std::mt19937 rng(99);
    t.setOrder("KUNDX");
    char key[16];
    seeksPerSec = bestRate(seeks, [&] {
        std::snprintf(key, sizeof key, "%6d", int(rng() % n));
        if (t.seek(Value::str(key))) sink += t.getString("NAME").size() + t.getString("ORT").size();
    });
    t.setOrder("NAMEX");
    rangesPerSec = bestRate(ranges, [&] {
        std::string k = seekName(makeRow(int(rng() % n)));
        t.seek(Value::str(k), true);
        for (int j = 0; j < 100 && !t.eof(); ++j) {
            sink += t.getString("NAME").size() + t.getString("ORT").size();
            t.skip(1);
        }
    });
}

// Processor seconds of one ordered walk over the whole table.
double walkSeconds(Table& t, size_t& sink) {
    t.setOrder("NAMEX");
    double c = cpuSeconds();
    for (t.goTop(); !t.eof(); t.skip(1)) sink += t.recno();
    return cpuSeconds() - c;
}

Figures runOurs(int n, const fs::path& dir, int seeks, int ranges) {
    Figures f;
    std::string path = (dir / "KUNDENST.DBF").string();
    Table::create(path,
                  {{"KUNDEN_NR", 'N', 6, 0}, {"NAME", 'C', 40, 0}, {"STRASSE", 'C', 35, 0}, {"PLZ", 'C', 7, 0},
                   {"ORT", 'C', 25, 0}, {"TELEFON", 'C', 20, 0}},
                  vd::db::Driver::CDX);
    auto t = Clock::now();
    double c = cpuSeconds();
    {
        auto tab = Table::open(path, vd::db::OpenOptions(false));
        int iNr = tab->fieldIndex("KUNDEN_NR"), iName = tab->fieldIndex("NAME"), iStr = tab->fieldIndex("STRASSE"),
            iPlz = tab->fieldIndex("PLZ"), iOrt = tab->fieldIndex("ORT"), iTel = tab->fieldIndex("TELEFON");
        Row r;
        for (int i = 0; i < n; ++i) {
            makeRow(i, r);
            tab->appendBlank();
            tab->put(iNr, Value::num(r.nr));
            tab->putText(iName, r.name);
            tab->putText(iStr, r.strasse);
            tab->putText(iPlz, r.plz);
            tab->putText(iOrt, r.ort);
            tab->putText(iTel, r.telefon);
        }
        tab->flush();  // forced to the disk, as SQLite's commit with synchronous=FULL
    }
    f.load = secondsSince(t);
    f.loadCpu = cpuSeconds() - c;

    auto tab = Table::open(path, vd::db::OpenOptions(false));
    t = Clock::now();
    c = cpuSeconds();
    tab->createOrder("KUNDX", "STR(KUNDEN_NR,6)");
    f.tagNr = secondsSince(t);
    f.tagNrCpu = cpuSeconds() - c;
    t = Clock::now();
    c = cpuSeconds();
    tab->createOrder("NAMEX", "UPPER(NAME)");
    f.tagName = secondsSince(t);
    f.tagNameCpu = cpuSeconds() - c;

    // The same rows into a second table whose two orders exist from the start: each append
    // puts its keys into both.
    {
        const std::string path2 = (dir / "KUNDEN2.DBF").string();
        Table::create(path2,
                      {{"KUNDEN_NR", 'N', 6, 0}, {"NAME", 'C', 40, 0}, {"STRASSE", 'C', 35, 0}, {"PLZ", 'C', 7, 0},
                       {"ORT", 'C', 25, 0}, {"TELEFON", 'C', 20, 0}},
                      vd::db::Driver::CDX);
        auto t2 = Table::open(path2, vd::db::OpenOptions(false));
        t2->createOrder("KUNDX", "STR(KUNDEN_NR,6)");
        t2->createOrder("NAMEX", "UPPER(NAME)");
        t2->setOrder(0);
        int iNr = t2->fieldIndex("KUNDEN_NR"), iName = t2->fieldIndex("NAME"), iStr = t2->fieldIndex("STRASSE"),
            iPlz = t2->fieldIndex("PLZ"), iOrt = t2->fieldIndex("ORT"), iTel = t2->fieldIndex("TELEFON");
        t = Clock::now();
        c = cpuSeconds();
        Row r;
        for (int i = 0; i < n; ++i) {
            makeRow(i, r);
            t2->appendBlank();
            t2->put(iNr, Value::num(r.nr));
            t2->putText(iName, r.name);
            t2->putText(iStr, r.strasse);
            t2->putText(iPlz, r.plz);
            t2->putText(iOrt, r.ort);
            t2->putText(iTel, r.telefon);
        }
        t2->flush();
        f.loadIdx = secondsSince(t);
        f.loadIdxCpu = cpuSeconds() - c;
        t2->close();
        for (const char* ext : {".DBF", ".CDX"}) fs::remove(dir / (std::string("KUNDEN2") + ext));
    }

    size_t sink = 0;
    ourMeasure(*tab, size_t(n), seeks, ranges, sink, f.seeksExcl, f.rangesExcl);
    double walkExcl = walkSeconds(*tab, sink);
    t = Clock::now();
    if (!tab->checkIntegrity().empty()) std::fprintf(stderr, "Prüfung meldet Fehler\n");
    f.check = secondsSince(t);
    tab.reset();

    // Shared mode while a second process holds the table open.
    int pipefd[2];
    if (::pipe(pipefd) != 0) std::exit(2);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipefd[1]);
        auto other = Table::open(path, vd::db::OpenOptions(true));
        char c;
        (void)!::read(pipefd[0], &c, 1);
        ::_exit(0);
    }
    ::close(pipefd[0]);
    ::usleep(200000);
    {
        auto shared = Table::open(path, vd::db::OpenOptions(true));
        ourMeasure(*shared, size_t(n), seeks, ranges, sink, f.seeksShared, f.rangesShared);
        double walkShared = walkSeconds(*shared, sink);
        f.walkRatio = walkShared / std::max(walkExcl, 1e-9);
    }
    (void)!::write(pipefd[1], "x", 1);
    ::close(pipefd[1]);
    ::waitpid(pid, nullptr, 0);
    if (sink == 42) std::puts("");
    return f;
}

// Runs fn in a child process so each side's peak memory is its own; returns its figures.
template <class Fn>
Figures inChild(Fn fn, long& peakKiB) {
    int fd[2];
    if (::pipe(fd) != 0) std::exit(2);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fd[0]);
        Figures f = fn();
        struct rusage ru {};
        getrusage(RUSAGE_SELF, &ru);
        long peak = ru.ru_maxrss;
        (void)!::write(fd[1], &f, sizeof f);
        (void)!::write(fd[1], &peak, sizeof peak);
        ::_exit(0);
    }
    ::close(fd[1]);
    Figures f;
    if (::read(fd[0], &f, sizeof f) != sizeof f || ::read(fd[0], &peakKiB, sizeof peakKiB) != sizeof peakKiB) {
        std::fprintf(stderr, "Messlauf abgebrochen\n");
        std::exit(2);
    }
    ::close(fd[0]);
    ::waitpid(pid, nullptr, 0);
    return f;
}

}  // namespace

// Wall and processor seconds (its own and its children's) of a shell command, output to
// /dev/null; wall < 0 when it failed.
struct CommandTime {
    double wall = -1, cpu = -1;
};
CommandTime timeCommand(const std::string& cmd) {
    rusage before{}, after{};
    getrusage(RUSAGE_CHILDREN, &before);
    auto t = Clock::now();
    int rc = std::system((cmd + " >/dev/null 2>&1").c_str());
    CommandTime r;
    if (rc != 0) return r;
    r.wall = secondsSince(t);
    getrusage(RUSAGE_CHILDREN, &after);
    auto sec = [](const timeval& v) { return double(v.tv_sec) + double(v.tv_usec) / 1e6; };
    r.cpu = sec(after.ru_utime) + sec(after.ru_stime) - sec(before.ru_utime) - sec(before.ru_stime);
    return r;
}

// The best of two rounds, figure by figure: the least time, the highest rate.
Figures best(const Figures& a, const Figures& b) {
    Figures r;
    r.load = std::min(a.load, b.load);
    r.tagNr = std::min(a.tagNr, b.tagNr);
    r.tagName = std::min(a.tagName, b.tagName);
    r.loadCpu = std::min(a.loadCpu, b.loadCpu);
    r.tagNrCpu = std::min(a.tagNrCpu, b.tagNrCpu);
    r.tagNameCpu = std::min(a.tagNameCpu, b.tagNameCpu);
    r.loadIdx = std::min(a.loadIdx, b.loadIdx);
    r.loadIdxCpu = std::min(a.loadIdxCpu, b.loadIdxCpu);
    r.seeksShared = std::max(a.seeksShared, b.seeksShared);
    r.rangesShared = std::max(a.rangesShared, b.rangesShared);
    r.seeksExcl = std::max(a.seeksExcl, b.seeksExcl);
    r.rangesExcl = std::max(a.rangesExcl, b.rangesExcl);
    r.walkRatio = std::min(a.walkRatio, b.walkRatio);
    r.check = std::min(a.check, b.check);
    return r;
}

int main(int argc, char** argv) {
    int n = argc > 1 ? std::atoi(argv[1]) : 1000000;
    fs::path dir = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / ("vdbench_" + std::to_string(::getpid()));
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    fs::create_directories(dir);
    const int seeks = 200000, ranges = 20000;
    std::printf("Zeilen: %d, Verzeichnis: %s, Runden: %d (abwechselnd, Reihenfolge jede Runde getauscht)\n", n,
                dir.c_str(), rounds);
    long peakLite = 0, peakOurs = 0;
    Figures s, o;
    for (int r = 0; r < rounds; ++r) {
        long pl = 0, po = 0;
        Figures fs_, fo;
        if (r % 2 == 0) {
            fs_ = inChild([&] { return runSqlite(n, dir, seeks, ranges); }, pl);
            fo = inChild([&] { return runOurs(n, dir, seeks, ranges); }, po);
        } else {
            fo = inChild([&] { return runOurs(n, dir, seeks, ranges); }, po);
            fs_ = inChild([&] { return runSqlite(n, dir, seeks, ranges); }, pl);
        }
        s = r == 0 ? fs_ : best(s, fs_);
        o = r == 0 ? fo : best(o, fo);
        peakLite = std::max(peakLite, pl);
        peakOurs = std::max(peakOurs, po);
    }

    std::printf("%-52s %12s %12s %10s %s\n", "Messung (beste Runde)", "eigene", "SQLite", "Verhältnis", "Ziel");
    auto line = [](const char* what, double ours, double lite, const char* goal) {
        std::printf("%-52s %12.3f %12.3f %10.2f %s\n", what, ours, lite, ours / lite, goal);
    };
    auto pair = [](const char* what, double oursCpu, double oursWall, double liteCpu, double liteWall, const char* goal) {
        std::printf("%-52s %5.2f/%6.2f %5.2f/%6.2f %10.2f %s\n", what, oursCpu, oursWall, liteCpu, liteWall,
                    oursCpu / liteCpu, goal);
    };
    std::printf("%-52s %12s %12s\n", "", "CPU/Wand", "CPU/Wand");
    pair("Laden mit Sync am Ende (s)", o.loadCpu, o.load, s.loadCpu, s.load, "<= 0.25");
    pair("Tag STR(KUNDEN_NR,6) (s)", o.tagNrCpu, o.tagNr, s.tagNrCpu, s.tagNr, "<= 0.33");
    pair("Tag UPPER(NAME) (s)", o.tagNameCpu, o.tagName, s.tagNameCpu, s.tagName, "<= 0.33");
    pair("Laden mit beiden Indizes offen (s)", o.loadIdxCpu, o.loadIdx, s.loadIdxCpu, s.loadIdx, "");
    std::printf("Je s Prozessorzeit:\n");
    line("Punktsuchen, exklusiv / locking_mode=EXCLUSIVE", o.seeksExcl, s.seeksExcl, ">= 2.0");
    line("Bereiche, exklusiv / locking_mode=EXCLUSIVE", o.rangesExcl, s.rangesExcl, ">= 2.0");
    line("Punktsuchen, geteilt ohne Sperre / 2 Sperren je Anw.", o.seeksShared, s.seeksShared, "(ungleich)");
    line("Bereiche, geteilt ohne Sperre / 2 Sperren je Anw.", o.rangesShared, s.rangesShared, "(ungleich)");
    std::printf("%-52s %36.2f %s\n", "Sortierter Durchlauf geteilt/exklusiv", o.walkRatio, "<= 1.2");
    std::printf("%-52s %12.3f\n", "Prüfung der Tabelle (s)", o.check);

    // The dump against pgdbf on the same table (both to /dev/null, both converting 850 to
    // UTF-8), alternately, the order swapped each round.
    fs::path self = fs::canonical("/proc/self/exe");
    fs::path vdadm = self.parent_path().parent_path() / "vdadm";
    const std::string table = (dir / "KUNDENST.DBF").string();
    if (fs::exists(vdadm)) {
        CommandTime dump, pg;
        auto keep = [](CommandTime& b, CommandTime t) {
            if (t.wall < 0) return;
            if (b.cpu < 0 || t.cpu < b.cpu) b.cpu = t.cpu;
            if (b.wall < 0 || t.wall < b.wall) b.wall = t.wall;
        };
        const std::string dumpCmd = vdadm.string() + " dump " + dir.string() + " KUNDENST";
        const std::string pgCmd = "pgdbf -s CP850 " + table;
        for (int r = 0; r < 2 * rounds; ++r) {
            if (r % 2 == 0) {
                keep(dump, timeCommand(dumpCmd));
                keep(pg, timeCommand(pgCmd));
            } else {
                keep(pg, timeCommand(pgCmd));
                keep(dump, timeCommand(dumpCmd));
            }
        }
        if (dump.wall > 0 && pg.wall > 0) pair("vdadm dump / pgdbf -s CP850 (s)", dump.cpu, dump.wall, pg.cpu, pg.wall, "<= 1.0");
        else std::printf("vdadm dump %.3f s, pgdbf %.3f s (fehlt eines, -1)\n", dump.wall, pg.wall);
    }
    std::printf("Spitzenspeicher (RSS): eigene %ld MiB, SQLite %ld MiB\n", peakOurs / 1024, peakLite / 1024);
    fs::remove_all(dir);
    return 0;
}
