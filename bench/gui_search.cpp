// The special search over a data directory, for a text that matches nothing (the whole table is
// read): the core scan alone, the same search from the dialog with the event loop served, and
// for comparison `grep -c` over the same DBF files (as it runs here and with LC_ALL=C -F) and
// plainly reading them (`cat`). Offscreen. Usage: bench_gui_search DIR [repeats]
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/appobject.h"
#include "app/globals.h"
#include "data/catalog.h"
#include "data/nettable.h"
#include "data/table.h"
#include "search/gui/sondersuche.h"
#include "search/sondersuche.h"
#include "ui/gui/windows.h"

using Clock = std::chrono::steady_clock;
using namespace vd;

namespace {

double ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

// f returns the time itself instead of being timed here, so a caller can do its set-up and
// clean-up inside f without counting them. The start value 1e300 lets the first real time win.
double best(int repeats, const std::function<double()>& f) {
    double b = 1e300;
    for (int i = 0; i < repeats; ++i) b = std::min(b, f());
    return b;
}

// The time includes starting the shell. The exit code is ignored because grep ends with 1 when
// nothing matches, which is the expected outcome here.
double shell(const std::string& cmd) {
    const auto t0 = Clock::now();
    const int rc = std::system((cmd + " >/dev/null 2>&1").c_str());
    (void)rc;
    return ms(t0, Clock::now());
}

// One search to measure. The tables are used only to build the file list of the shell commands;
// the search itself gets both tables and the criterion.
struct Case {
    const char* what;
    int criterion;
    const char* text;
    std::vector<const char*> tables;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "Aufruf: %s VERZEICHNIS [Wiederholungen]\n", argv[0]);
        return 2;
    }
    const std::string dir = std::string(argv[1]) + "/";
    // At least one run, so best returns a measured time and serves / repeats does not divide by
    // zero.
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);

    // The application object must be initialised and installed before OAPP() is used below.
    auto app = std::make_unique<VD_DDE>();
    app->INIT(dir);
    setOAPP(std::move(app));
    db::Table& adr = OAPP()->kundenst()->table();
    db::Table& kon = OAPP()->kontakt()->table();
    std::printf("Adressen: %u, Ansprechpartner: %u, Wiederholungen: %d (beste Zeit)\n", adr.recCount(), kon.recCount(),
                repeats);

    const Case cases[] = {
        {"Name (Adressen)", search::kFirma, "XQZWVJ", {"KUNDENST"}},
        {"Name (Ansprechpartner)", search::kName, "XQZWVJ", {"KONTAKT"}},
        {"Telefon oder Fax (beide)", search::kTelefon, "98989898", {"KUNDENST", "KONTAKT"}},
    };
    // An opener that does nothing keeps address windows out of the measurement.
    ui::addressWindowOpener() = [](const QString&, uint32_t, uint32_t) {};
    search::searchMemory().warningTone = false;
    for (const Case& c : cases) {
        std::string files;
        // Each path is quoted and led by a blank, so the list can be appended directly to a
        // command.
        for (const char* t : c.tables) files += " '" + db::tablePath(dir, t) + "'";
        const std::string needle = c.criterion == search::kTelefon ? c.text : "XQZWVJ";
        const double grepLocale = best(repeats, [&] { return shell("grep -c '" + needle + "'" + files); });
        const double grepC = best(repeats, [&] { return shell("LC_ALL=C grep -c -F '" + needle + "'" + files); });
        const double cat = best(repeats, [&] { return shell("cat" + files); });
        uint64_t read = 0;
        const double core = best(repeats, [&] {
            // A new search object per run, so no run continues from the state of the one before;
            // its construction is part of the time.
            const auto t0 = Clock::now();
            search::SpecialSearch s(adr, kon, c.criterion, c.text);
            if (s.run({}) != search::Status::NotFound) std::fprintf(stderr, "unerwarteter Treffer\n");
            // Overwritten by each run, not added up, so the printed count is that of a single
            // search.
            read = s.recordsRead();
            return ms(t0, Clock::now());
        });
        // Counts over all repeats together and is therefore divided by repeats when printed.
        int serves = 0;
        const double served = best(repeats, [&] {
            const auto t0 = Clock::now();
            search::SpecialSearch s(adr, kon, c.criterion, c.text);
            s.run([&] {
                ++serves;
                QCoreApplication::processEvents();
                return true;
            });
            return ms(t0, Clock::now());
        });
        // One dialog serves all repeats of a case. Criterion and text are set again each time
        // before the clock starts, so only the search from the click on is measured.
        QWidget* dlg = ui::ADRSONDERSUCHE();
        const double window = best(repeats, [&] {
            ui::controlAs<QRadioButton>(dlg, 100 + c.criterion)->setChecked(true);
            ui::controlAs<QLineEdit>(dlg, 110)->setText(QString::fromUtf8(c.text));
            const auto t0 = Clock::now();
            // click() runs the connected slots at once; the loop below then serves events until
            // the search is over, waiting at most 5 ms at a time.
            ui::controlAs<QPushButton>(dlg, 112)->click();
            while (ui::searchRunning()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            const double t = ms(t0, Clock::now());
            // The note window is removed after the time is taken, so it neither counts nor is left
            // over for the next run.
            if (QWidget* note = ui::WindowRegistry::get("trivwnd")) ui::destroyWindow(note);
            return t;
        });
        // Destroyed before the next case calls ADRSONDERSUCHE again.
        ui::destroyWindow(dlg);
        QCoreApplication::processEvents();
        std::printf("\n%s: %llu Datensätze gelesen\n", c.what, static_cast<unsigned long long>(read));
        std::printf("  grep -c (Gebietsschema hier)   %9.1f ms\n", grepLocale);
        std::printf("  LC_ALL=C grep -c -F            %9.1f ms\n", grepC);
        std::printf("  cat (nur lesen)                %9.1f ms\n", cat);
        std::printf("  Kern-Suche                     %9.1f ms   = %.2f x grep -c, %.2f x LC_ALL=C grep, %.2f x cat\n", core,
                    core / grepLocale, core / grepC, core / cat);
        std::printf("  Kern-Suche mit Ereignisschleife %8.1f ms   = %.2f x Kern (%d Bedienungen je Lauf)\n", served,
                    served / core, serves / repeats);
        std::printf("  Suchfenster (OK bis Ende)      %9.1f ms   = %.2f x Kern\n", window, window / core);
    }
    OAPP()->closeTables();
    db::NETTABLECLOSEALLDBFS();
    return 0;
}
