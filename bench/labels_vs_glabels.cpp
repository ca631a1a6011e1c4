// Address labels into a PDF file: `vdadm print labels` against the desktop's label designer
// (glabels-3-batch) printing the same addresses, merged from a CSV file, onto the same A4 sheet
// of 3 x 8 labels of 70 x 37 mm in one run. Both run as their own processes; the figures are the
// wall time and the peak memory (maximum resident set) of each, best of the runs, and the ratio
// ours / theirs. The label designer takes minutes for 10,000 merged labels: one run by default.
// Usage: bench_labels_vs_glabels [addresses=10000] [work folder=/tmp/vd-bench-labels] [runs=1]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/appobject.h"
#include "app/globals.h"
#include "data/nettable.h"
#include "print/labellist.h"
#include "search/select.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct RunFigures {
    bool ok = false;
    double seconds = 0;
    long maxRssKb = 0;
};

// Runs a program (no shell) and measures it; stdout and stderr go to the log file.
RunFigures measure(const std::vector<std::string>& argv, const std::string& log) {
    RunFigures f;
    const auto t0 = Clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        std::FILE* l = std::fopen(log.c_str(), "a");
        if (l) {
            ::dup2(fileno(l), 1);
            ::dup2(fileno(l), 2);
        }
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        std::_Exit(127);
    }
    int status = 0;
    struct rusage ru {};
    if (pid < 0 || ::wait4(pid, &status, 0, &ru) < 0) return f;
    f.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    f.maxRssKb = ru.ru_maxrss;
    f.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return f;
}

RunFigures best(const std::vector<std::string>& argv, const std::string& log, int runs) {
    RunFigures b;
    for (int i = 0; i < runs; ++i) {
        RunFigures f = measure(argv, log);
        if (!f.ok) return f;
        if (!b.ok || f.seconds < b.seconds) b.seconds = f.seconds;
        b.maxRssKb = std::max(b.maxRssKb, f.maxRssKb);
        b.ok = true;
    }
    return b;
}

std::string csvField(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// The label lines of every address (one label per address), as the label print makes them.
class CsvSink : public vd::sel::SelectionSink {
public:
    explicit CsvSink(std::ofstream& f) : f_(f) {}
    void entry(const vd::sel::Entry& e) override {
        if (!seen_.insert(e.numberText).second) return;
        const vd::lbl::SingleAddress a = {e.numberText, e.firma, e.sp2,  e.plz,       e.plz2, e.ort, e.strasse,
                                          e.postfach,   e.land,  e.name, e.abteilung, e.sex,  e.anrede, e.language};
        const auto lines = vd::lbl::labelLines(vd::lbl::blockInput(a, true));
        for (size_t i = 0; i < lines.size(); ++i) f_ << (i ? "," : "") << csvField(lines[i]);
        f_ << "\n";
        ++count;
    }
    int count = 0;

private:
    std::ofstream& f_;
    std::set<std::string> seen_;
};

const char* kDocument = R"(<?xml version="1.0"?>
<Glabels-document xmlns="http://glabels.org/xmlns/3.0/">
  <Template brand="Igepa" part="EA-700x370" size="A4" description="Rectangular labels">
    <Label-rectangle id="0" width="70mm" height="37mm" round="0mm" x_waste="0mm" y_waste="0mm">
      <Layout nx="3" ny="8" x0="0mm" y0="0.5mm" dx="70mm" dy="37mm"/>
    </Label-rectangle>
  </Template>
  <Objects id="0" rotate="False">
    <Object-text x="3.5mm" y="3.7mm" w="66.5mm" h="33.3mm" justify="Left" valign="Top" auto_shrink="False" a0="1" a1="0" a2="0" a3="1" a4="0" a5="0">
      <Span color="0x000000ff" font_family="Liberation Sans" font_size="10" font_weight="Regular" font_italic="False" line_spacing="1">${1}
${2}
${3}
${4}
${5}
${6}
${7}
${8}</Span>
    </Object-text>
  </Objects>
  <Merge type="Text/Comma" src="@CSV@"/>
</Glabels-document>
)";

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    const fs::path work = argc > 2 ? fs::path(argv[2]) : fs::path("/tmp/vd-bench-labels");
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;
    const fs::path vdadm = fs::weakly_canonical(fs::path(argv[0]).parent_path() / ".." / "vdadm");
    const std::string log = (work / "runs.log").string();
    fs::create_directories(work);
    const fs::path data = work / "daten";
    if (!fs::exists(data / "KUNDENST.DBF")) {
        fs::remove_all(data);
        RunFigures init = measure({vdadm.string(), "init", data.string(), "--demo", std::to_string(count)}, log);
        if (!init.ok) {
            std::fprintf(stderr, "vdadm init fehlgeschlagen (%s)\n", log.c_str());
            return 1;
        }
    }

    // The same addresses for the label designer: a CSV file of the label lines.
    const fs::path csv = work / "adressen.csv";
    int labels = 0;
    {
        vd::G().DEFPFAD = data.string() + "/";
        auto app = std::make_unique<vd::VD_DDE>();
        app->INIT(vd::G().DEFPFAD);
        vd::setOAPP(std::move(app));
        std::ofstream f(csv);
        CsvSink sink(f);
        vd::sel::Options opt;
        opt.mode = vd::sel::Mode::Export;
        vd::sel::NBR_SELECT(vd::sel::Criteria{}, opt, sink);
        labels = sink.count;
        vd::OAPP()->closeTables();
        vd::db::NETTABLECLOSEALLDBFS();
        vd::setOAPP(nullptr);
    }
    std::string doc = kDocument;
    doc.replace(doc.find("@CSV@"), 5, csv.string());
    const fs::path docPath = work / "etiketten.glabels";
    std::ofstream(docPath) << doc;

    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const RunFigures ours = best({vdadm.string(), "print", "labels", data.string(), "--format", "39", "--nur-hauptadresse",
                                  "--out", (work / "vardeno.pdf").string()},
                                 log, runs);
    const RunFigures theirs = best({"glabels-3-batch", "-o", (work / "glabels.pdf").string(), docPath.string()}, log, runs);
    std::printf("%d Etiketten, 3 x 8 auf A4 (70 x 37 mm), bestes von %d Läufen\n", labels, runs);
    std::printf("vdadm print labels : %s %8.3f s  %8ld kB Spitze\n", ours.ok ? "   " : "(!)", ours.seconds, ours.maxRssKb);
    std::printf("glabels-3-batch    : %s %8.3f s  %8ld kB Spitze\n", theirs.ok ? "   " : "(!)", theirs.seconds, theirs.maxRssKb);
    if (ours.ok && theirs.ok && theirs.seconds > 0)
        std::printf("Verhältnis unseres / glabels: Zeit %.3f, Speicher %.3f\n", ours.seconds / theirs.seconds,
                    double(ours.maxRssKb) / double(theirs.maxRssKb));
    return ours.ok && theirs.ok ? 0 : 1;
}
