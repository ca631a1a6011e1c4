// vdadm print labels as a user runs it: a selection onto a label format into a PDF file, the
// label list, and the calls it refuses without writing anything.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Starts vdadm through popen on a demo directory of 40 addresses shared by the suite, and checks
// the exit status, the merged output and whether the PDF is there. The tests share one PDF path,
// so TearDown removes the file after each of them; otherwise a refused call could not be
// recognised by its absence. Arguments reach the shell as written, so a test must quote values
// with blanks itself, as the sender line does.
const std::string kVdadm = VD_TEST_BINARY_DIR "/../vdadm";

struct Outcome {
    int status = -1;
    std::string out;  // stdout and stderr
};

// popen delivers stdout only, so stderr is merged into it. The pipe is read to its end before
// pclose, because a child still writing would otherwise lose its reader. The status stays -1 if
// the process could not be started.
Outcome run(const std::string& args) {
    Outcome r;
    FILE* p = ::popen((kVdadm + " " + args + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    // pclose waits for the child and returns a wait status, which has to be unpacked like that of
    // waitpid.
    const int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

class PrintLabels : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The process id keeps test runs going on at the same time apart.
        dir_ = (fs::temp_directory_path() / ("vdadm-labels-" + std::to_string(::getpid()))).string();
        // An earlier process with the same id may have left its directory behind, and init refuses
        // one that already holds data.
        fs::remove_all(dir_);
        ASSERT_EQ(run("init " + dir_ + " --demo 40").status, 0);
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }
    static std::string dir_;
    // Not static on purpose: it is set anew for each test object, and by then SetUpTestSuite has
    // filled dir_.
    std::string pdf = dir_ + "/etiketten.pdf";
    void TearDown() override { fs::remove(pdf); }
};
std::string PrintLabels::dir_;

TEST_F(PrintLabels, ASelectionOntoASheetFromTheFirstFreePosition) {
    const Outcome r = run("print labels " + dir_ + " --format 39 --start 3,2 --absender 'Vardeno GmbH, 53111 Bonn' --out " + pdf);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(pdf), std::string::npos);
    EXPECT_NE(r.out.find(" Etiketten auf "), std::string::npos) << r.out;
    ASSERT_TRUE(fs::exists(pdf));
    // The "-" sends the text to stdout, so no second file needs removing.
    FILE* p = ::popen(("pdftotext -layout '" + pdf + "' - 2>&1").c_str(), "r");
    std::string text;
    char buf[4096];
    size_t n;
    while (p && (n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    if (p) ::pclose(p);
    EXPECT_NE(text.find("Vardeno GmbH, 53111 Bonn"), std::string::npos);
    // "nur Hauptadresse": one label per address, fewer than with the contact persons.
    auto count = [](const std::string& out) {
        // Reads the number in front of the phrase by walking back over its digits: in "40
        // Etiketten auf 3 Seiten" the phrase starts at 2, b goes back to 0, and the result is 40.
        const size_t at = out.find(" Etiketten auf ");
        size_t b = at;
        while (b > 0 && std::isdigit(static_cast<unsigned char>(out[b - 1]))) --b;
        return at == std::string::npos || b == at ? -1 : std::stoi(out.substr(b, at - b));
    };
    // The sheet of the first call is still at this path, so --ueberschreiben is needed.
    const Outcome main = run("print labels " + dir_ + " --format 39 --nur-hauptadresse --ueberschreiben --out " + pdf);
    ASSERT_EQ(main.status, 0) << main.out;
    EXPECT_EQ(count(main.out), 40);
    // Without --nur-hauptadresse the contact persons get labels too, so the first run must exceed
    // one label per address.
    EXPECT_GT(count(r.out), 40);
}

TEST_F(PrintLabels, RefusedCallsWriteNothing) {
    struct Case {
        std::string args;
        std::string message;
    };
    // Most entries are faulty options; 72 lies just above the last format, 71, and rows of --start
    // count from 1. The postcode case is a well-formed call whose selection is empty, and it too
    // must end with status 1 and no file.
    const std::vector<Case> cases = {
        {"--format 72", "--format erwartet eine Zahl von 0 bis 71"},
        {"--format x", "--format erwartet eine Zahl von 0 bis 71"},
        {"--format 39 --start 3", "--start erwartet REIHE,SPALTE"},
        {"--format 39 --start 0,1", "--start erwartet REIHE,SPALTE"},
        {"--format 39 --vorschub 120", "--vorschub erwartet Millimeter"},
        {"--format 39 --plz 99999", "Keine Adresse entspricht der Auswahl"},
        {"--format 39 --liste", "Etikettendatei nicht gefunden!"},
        {"--format 39 --sortierung quer", "--sortierung erwartet plz oder alphabetisch"},
        {"--format 39 --wunsch", "Unbekannte Option --wunsch"},
        {"--vorlage Niemand:0000", "Die Vorlage \"Niemand:0000\" gibt es nicht"},
        {"--format 39 --vorlage Zweckform:3477", "Aufruf: vdadm print labels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const Outcome r = run("print labels " + dir_ + " " + c.args + " --out " + pdf);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        EXPECT_FALSE(fs::exists(pdf));
    }
    // Not a data directory; an output that is a table of the data stock.
    EXPECT_NE(run("print labels /tmp --format 39 --out " + pdf).out.find("ist kein Datenverzeichnis"), std::string::npos);
    const Outcome live = run("print labels " + dir_ + " --format 39 --out " + dir_ + "/KUNDENST.DBF");
    EXPECT_EQ(live.status, 1);
    EXPECT_NE(live.out.find("gehört zum Datenbestand"), std::string::npos) << live.out;
    // A loose lower limit: a table emptied by being opened for output would fall below it.
    EXPECT_GT(fs::file_size(dir_ + "/KUNDENST.DBF"), 1000u);
}

TEST_F(PrintLabels, ASheetOfTheLabelDesigner) {
    if (!fs::exists("/usr/share/libglabels-3.0/templates/zweckform-iso-templates.xml"))
        GTEST_SKIP() << "label designer templates not installed";
    // One label for each of the 40 addresses makes the sheet count exact: 14 + 14 + 12.
    const Outcome r = run("print labels " + dir_ + " --vorlage Zweckform:3477 --nur-hauptadresse --out " + pdf);
    ASSERT_EQ(r.status, 0) << r.out;
    // 2 x 7 labels a sheet: 40 addresses on 3 sheets.
    EXPECT_NE(r.out.find("40 Etiketten auf 3 Seiten"), std::string::npos) << r.out;
}

TEST_F(PrintLabels, FormatListAndHelp) {
    // The list needs neither a data directory nor an output file. The searched lines include the
    // tab and the line end, so the format number and the whole description are pinned.
    const Outcome list = run("print labels --formate");
    ASSERT_EQ(list.status, 0);
    EXPECT_NE(list.out.find("39\t3-bahnig   70   x  37  Laser\n"), std::string::npos);
    EXPECT_NE(list.out.find("71\t1-bahnig   89 x 41 LabelWriter\n"), std::string::npos);
    EXPECT_NE(run("print labels --help").out.find("--start REIHE,SPALTE"), std::string::npos);
}

}  // namespace
