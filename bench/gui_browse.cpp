// The address list's browse on a data directory: open and show the first page, page down 100
// times, thumb to 50 % and to the end, a type-ahead seek of a name; the peak memory with the
// list open. Offscreen. Usage: bench_gui_browse DIR [repeats]
#include <sys/resource.h>

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "address/overview.h"
#include "data/catalog.h"
#include "data/table.h"
#include "ui/gui/browse.h"

using Clock = std::chrono::steady_clock;
using namespace vd;

namespace {

// Returns the span as a double, so fractions of a millisecond survive; the steady clock does not
// jump when the system time is set.
double ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

// The times of one run in milliseconds. main takes the minimum of each field on its own, so the
// printed figures can come from different runs.
struct Figures {
    double open = 0, page100 = 0, thumbHalf = 0, thumbEnd = 0, seek = 0;
};

int pageRows = 0;

// Opens the table and builds a new list on each call, so the opening cost is measured anew in
// every repeat. Writes the result of REFRESHALL to range.
Figures runOnce(const std::string& dir, uint64_t* range) {
    Figures f;
    auto t0 = Clock::now();
    auto table = db::Table::open(db::tablePath(dir, "KUNDENST"), db::OpenOptions(true, true));
    // Fetched before the order is switched to FIRMAX. It can come back empty; setScope is then
    // skipped.
    auto range2 = addr::listKeyRange(*table, 2);
    table->setOrder("FIRMAX");
    QWidget parent;
    parent.resize(1000, 600);
    std::vector<ui::BrowseColumn> cols;
    // c is captured by value because the callbacks run after this loop has ended; column 15 alone
    // gets type 'N'.
    for (int c = 1; c <= 15; ++c)
        cols.push_back({QString::number(c), c == 15 ? 'N' : 'C', 60,
                        [c](db::Table& t) { return QString::fromStdString(addr::listCell(t, c)); }, {}});
    auto* b = new ui::Browse(&parent, 101, *table, std::move(cols), "");
    b->setGeometry(0, 0, 1000, 600);
    parent.show();
    // Delivers the pending show events before the clock is read, so that work counts towards the
    // open time.
    QApplication::processEvents();
    if (range2) b->setScope(range2->first, range2->last);
    *range = b->REFRESHALL(0, -1, false);
    pageRows = b->rowCount();
    auto t1 = Clock::now();
    f.open = ms(t0, t1);

    // Every step moves a page: a list that reached its end starts again at the top, so a small
    // table pages as much as a large one.
    t0 = Clock::now();
    for (int i = 0; i < 100; ++i) {
        // An unchanged last record after PageDown means the list did not move. The jump back to
        // the top is then part of the measured time.
        const uint32_t last = b->rowRecord(b->rowCount() - 1);
        b->PageDown();
        if (b->rowRecord(b->rowCount() - 1) == last) b->GoToTop();
    }
    t1 = Clock::now();
    f.page100 = ms(t0, t1);

    const int max = b->verticalBar()->maximum();
    t0 = Clock::now();
    b->thumbTo(max / 2);
    t1 = Clock::now();
    f.thumbHalf = ms(t0, t1);
    t0 = Clock::now();
    b->thumbTo(max);
    t1 = Clock::now();
    f.thumbEnd = ms(t0, t1);

    t0 = Clock::now();
    // typeAhead gets one call per character, as from a keyboard, so the figure covers four calls
    // and not one.
    b->clearTypeAhead();
    for (char32_t c : {U'S', U'c', U'h', U'm'}) b->typeAhead(c);
    t1 = Clock::now();
    f.seek = ms(t0, t1);
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "Aufruf: bench_gui_browse VERZ [Wiederholungen]\n");
        return 2;
    }
    // Must be set before QApplication is constructed, because the platform plugin is chosen there.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::string dir = argv[1];
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 5;
    Figures best;
    bool first = true;
    uint64_t range = 0;
    for (int i = 0; i < repeats; ++i) {
        Figures f = runOnce(dir, &range);
        // The first run is taken whole: Figures starts at 0, and the minimum of 0 and 12.5 would
        // stay 0.
        if (first) {
            best = f;
            first = false;
            continue;
        }
        best.open = std::min(best.open, f.open);
        best.page100 = std::min(best.page100, f.page100);
        best.thumbHalf = std::min(best.thumbHalf, f.thumbHalf);
        best.thumbEnd = std::min(best.thumbEnd, f.thumbEnd);
        best.seek = std::min(best.seek, f.seek);
    }
    // On Linux ru_maxrss is in kilobytes and is the peak of the whole process, so it spans all
    // repeats.
    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    std::printf("range %llu, %d rows a page (best of %d, ms)\n", (unsigned long long)range, pageRows, repeats);
    std::printf("open + first page   %8.2f\n", best.open);
    std::printf("page down x100      %8.2f\n", best.page100);
    std::printf("thumb to 50 %%       %8.2f\n", best.thumbHalf);
    std::printf("thumb to the end    %8.2f\n", best.thumbEnd);
    std::printf("type-ahead \"Schm\"   %8.2f\n", best.seek);
    std::printf("peak memory         %8.1f MB\n", ru.ru_maxrss / 1024.0);
    return 0;
}
