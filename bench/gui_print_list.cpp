// The address list printed into a PDF file in the DIN A4 format: pages per second and the
// peak memory, with the memory at every tenth of the run so that growth with the number of
// pages shows. Offscreen. Usage: bench_gui_print_list DIR [OUT.pdf]
#include <sys/resource.h>

#include <QGuiApplication>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/appobject.h"
#include "app/globals.h"
#include "data/catalog.h"
#include "data/nettable.h"
#include "print/gui/listjob.h"
#include "print/gui/printjob.h"

using Clock = std::chrono::steady_clock;

namespace {

// Resident memory now (VmRSS) in MiB.
double rssMiB() {
    // For a line such as "VmRSS:   51200 kB", substr(6) drops the label, stod skips the blanks and
    // stops at the unit, and 51200 / 1024 gives 50.0. Without the file or the line the result is
    // 0.
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// The high-water mark since the process started: it never falls and includes the set-up before
// printing.
double peakMiB() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_maxrss) / 1024.0;
}

// Counts pages and notes the memory now and then.
class Counting : public vd::print::PageSink {
public:
    // Passes every call on to the sink it wraps and keeps only a reference, so that sink must
    // outlive it.
    explicit Counting(vd::print::PageSink& in) : in_(in) {}
    bool begin(const std::string& n) override { return in_.begin(n); }
    bool page(const vd::print::Page& p) override {
        ++pages;
        // One sample in 500 pages keeps the reading of /proc from weighing on the measured time.
        if (pages % 500 == 0) samples.push_back({pages, rssMiB()});
        return in_.page(p);
    }
    void end() override { in_.end(); }
    int pages = 0;
    std::vector<std::pair<int, double>> samples;

private:
    vd::print::PageSink& in_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "Aufruf: bench_gui_print_list VERZ [AUSGABE.pdf]\n");
        return 1;
    }
    // Keeps a platform set by the caller, and must come before the QGuiApplication constructor,
    // which reads the variable.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    std::string dir = argv[1];
    if (dir.back() != '/') dir += '/';
    const QString out = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("/tmp/bench_print_list.pdf");
    if (!vd::db::isDataDirectory(dir)) {
        std::fprintf(stderr, "%s ist kein Datenverzeichnis\n", dir.c_str());
        return 1;
    }
    vd::G().DEFPFAD = dir;
    auto a = std::make_unique<vd::VD_DDE>();
    a->INIT(dir);
    vd::setOAPP(std::move(a));

    vd::print::ListJobSettings s;
    s.df = 0;
    s.registerIndex = 16;
    s.criteria.firstInitial = "A";
    s.criteria.lastInitial = "Z";
    vd::sel::Summary sum;
    // The producer is given the address of sum, so sum must live until produce has run; its counts
    // are read only after printing.
    auto produce = vd::print::listProducer(s, &sum);
    std::vector<std::pair<int, double>> samples;
    const double before = rssMiB();
    const auto t0 = Clock::now();
    int pages = 0;
    QString err;
    const bool ok = vd::print::printToPdf(
        out, "", [&](vd::print::PageSink& sink, vd::print::TextMeasurer& m) {
            // The counter lives only as long as this callback, so its samples are copied out
            // before it ends.
            Counting c(sink);
            produce(c, m);
            samples = c.samples;
        }, &err, &pages);
    const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    if (!ok) {
        std::fprintf(stderr, "%s\n", err.toLocal8Bit().constData());
        return 1;
    }
    std::printf("Adressen: %u, Ansprechpartner: %u\n", sum.written, sum.contacts);
    std::printf("Seiten: %d in %.1f s = %.1f Seiten/s (%.0f Adressen/s)\n", pages, secs, pages / secs,
                sum.written / secs);
    std::printf("Speicher: vor dem Druck %.1f MiB, Spitze %.1f MiB\n", before, peakMiB());
    // Samples fall at 500, 1000, 1500 and so on; printed are the first and the multiples of 5000,
    // thus 500, 5000, 10000. Below 500 pages samples is empty and front() is never reached.
    for (const auto& [p, mib] : samples)
        if (p % 5000 == 0 || p == samples.front().first) std::printf("  nach %6d Seiten: %.1f MiB\n", p, mib);
    // The tables are closed through the application object, so this must come before
    // setOAPP(nullptr).
    vd::OAPP()->closeTables();
    vd::db::NETTABLECLOSEALLDBFS();
    vd::setOAPP(nullptr);
    return 0;
}
