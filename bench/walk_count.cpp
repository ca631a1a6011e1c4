// What the count of a walk through a whole order costs. A walk from goTop to the end checks
// its count once at the end; a walk that began at a seek also steps through the entries before
// its start (index only, no record read). Measured on one table of N records with an order
// on a 10-character name:
//   full walk          goTop, skip to the end (every record read)
//   tail walk          a seek to the last 20 keys, skip to the end: the price of counting the
//                      entries in front is paid here
//   tail lookup        the same seek, then 20 skips without reaching the end: no count
// Usage: bench_walk_count [records] [dir]; prints milliseconds per run (median of 7).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "data/table.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using vd::db::Driver;
using vd::db::Table;
using vd::db::Value;

namespace {

std::string nameOf(int i) {
    char b[16];
    std::snprintf(b, sizeof b, "N%08d", i);
    return b;
}

double median(const std::function<void()>& run) {
    std::vector<double> ms;
    for (int i = 0; i < 7; ++i) {
        const auto t0 = Clock::now();
        run();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[3];
}

}  // namespace

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 100000;
    const fs::path dir = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "vd_bench_walk_count";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string path = (dir / "WALK.DBF").string();
    Table::create(path, {{"NAME", 'C', 10, 0}, {"ORT", 'C', 20, 0}}, Driver::CDX);
    {
        auto t = Table::open(path, {false, false, Driver::CDX});
        for (int i = 1; i <= n; ++i) {
            t->appendBlank();
            t->putString("NAME", nameOf(i));
            t->putString("ORT", "Musterstadt");
        }
        t->createOrder("NAME", "NAME");
        t->close();
    }
    for (bool shared : {false, true}) {
        auto t = Table::open(path, {shared, true, Driver::CDX});
        t->setOrder("NAME");
        int rows = 0, tailRows = 0;
        const double full = median([&] {
            rows = 0;
            for (t->goTop(); !t->eof(); t->skip()) ++rows;
        });
        const double tail = median([&] {
            tailRows = 0;
            t->seek(Value::str(nameOf(n - 19)));
            for (; !t->eof(); t->skip()) ++tailRows;
        });
        const double lookup = median([&] {
            t->seek(Value::str(nameOf(n - 19)));
            for (int i = 0; i < 19; ++i) t->skip();
        });
        std::printf("%s, %d Sätze: ganzer Lauf %.2f ms (%d Zeilen), Lauf vom Suchen bis zum Ende %.3f ms, "
                    "20 Schritte ohne Ende %.3f ms\n",
                    shared ? "geteilt" : "exklusiv", n, full, rows, tail, lookup);
        if (tailRows != 20) std::printf("  (der Lauf vom Suchen gab %d Zeilen statt 20)\n", tailRows);
    }
    fs::remove_all(dir);
    return 0;
}
