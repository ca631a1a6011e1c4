// vdadm print: the address list, one address and one note as PDF files, read back with
// pdftotext; wrong calls end with a German message and no file.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Runs the built vdadm as a child process on one demo data directory of 40 addresses that the
// whole suite shares, and judges the PDFs by the text pdftotext gets out of them. A call goes
// through run(), which catches the exit code and both streams; pdfText() and count() then tally
// markers in the printed file. Each test has its own PDF names under root_, because a second print
// onto an existing file is refused. AddressAndNote imports a note into the shared data, so no
// other test may rely on the notes being as init left them.
const std::string kVdadm = VD_TEST_BINARY_DIR "/../vdadm";

struct Result {
    // Stays -1 unless the wait status shows a normal exit; real exit codes lie in 0 to 255, so the
    // two cannot be confused.
    int code = -1;
    std::string out, err;
};

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class PrintCommand : public ::testing::Test {
protected:
    // The demo data is built once for the suite. root_ has to be set before the first run(), which
    // puts its capture files and the config directory below it.
    static void SetUpTestSuite() {
        std::string tmpl = (fs::temp_directory_path() / "vdprint-XXXXXX").string();
        // mkdtemp replaces the X's in place, hence the writable buffer. Going on after a failure
        // would leave root_ empty and turn "/daten" into a path at the file system root, so the
        // process ends here.
        if (!::mkdtemp(tmpl.data())) std::abort();
        root_ = tmpl;
        data_ = root_ + "/daten";
        Result r = run("init " + data_ + " --demo 40");
        ASSERT_EQ(r.code, 0) << r.err;
    }
    static void TearDownTestSuite() {
        // The error_code form keeps a failed cleanup from throwing.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    // The arguments are pasted unquoted, so the shell splits them at blanks and no path may hold
    // one. XDG_CONFIG_HOME keeps the user's own settings out, and the offscreen platform lets Qt
    // start without a display. Each call overwrites the capture files; the Result holds copies.
    static Result run(const std::string& args) {
        const std::string out = root_ + "/stdout", err = root_ + "/stderr";
        std::string cmd = "XDG_CONFIG_HOME=" + root_ + "/cfg QT_QPA_PLATFORM=offscreen " + kVdadm + " " + args + " >" +
                          out + " 2>" + err + " </dev/null";
        int st = std::system(cmd.c_str());
        Result r;
        r.code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        r.out = readAll(out);
        r.err = readAll(err);
        return r;
    }
    // Gives an empty text when pdftotext fails, so a missing tool shows up as failed counts and
    // searches, not as a skipped test.
    static std::string pdfText(const std::string& pdf) {
        const std::string txt = root_ + "/text.txt";
        std::string cmd = "pdftotext -layout " + pdf + " " + txt;
        if (std::system(cmd.c_str()) != 0) return {};
        return readAll(txt);
    }
    static int count(const std::string& hay, const std::string& needle) {
        int n = 0;
        for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) ++n;
        return n;
    }
    static int firstNumber() {
        // The demo's first address number, from the dump (first column of the second line).
        Result r = run("dump " + data_ + " KUNDENST --order KUNDX");
        std::istringstream in(r.out);
        std::string line;
        std::getline(in, line);
        std::getline(in, line);
        // atoi gives 0 when no digits lead the line, which the lower bound in AddressAndNote then
        // catches.
        return std::atoi(line.substr(0, line.find(',')).c_str());
    }
    static std::string root_, data_;
};
std::string PrintCommand::root_, PrintCommand::data_;

TEST_F(PrintCommand, ListPrintsEveryAddressOnce) {
    const std::string pdf = root_ + "/liste.pdf";
    Result r = run("print list " + data_ + " --out " + pdf + " --adressnr --register 16");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("40 Adressen"), std::string::npos) << r.out;
    const std::string text = pdfText(pdf);
    // With --adressnr each entry carries one "(#", so 40 rules out both a missing address and one
    // printed twice.
    EXPECT_EQ(count(text, "(#"), 40);
    EXPECT_GE(count(text, "Adressen"), 1);
}

TEST_F(PrintCommand, InitialsLimitTheList) {
    const std::string pdf = root_ + "/teil.pdf";
    Result all = run("print list " + data_ + " --out " + pdf + " --adressnr");
    // The same file again: refused unless it may be replaced.
    Result refused = run("print list " + data_ + " --out " + pdf + " --adressnr --von A --bis F");
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(refused.err.find("gibt es schon; --ueberschreiben ersetzt sie"), std::string::npos) << refused.err;
    // Counted after the refused call, so a count above zero also shows that the refusal left the
    // first PDF readable.
    const int before = count(pdfText(pdf), "(#");
    EXPECT_GT(before, 0);
    Result part = run("print list " + data_ + " --out " + pdf + " --adressnr --von A --bis F --ueberschreiben");
    ASSERT_EQ(part.code, 0) << part.err;
    // Strictly fewer entries prove that the file was really replaced and that the range A to F
    // dropped some addresses.
    EXPECT_LT(count(pdfText(pdf), "(#"), before);
    const int printed = count(pdfText(pdf), "(#");
    EXPECT_GT(printed, 0);
    EXPECT_LT(printed, 40);
}

TEST_F(PrintCommand, AddressAndNote) {
    const int number = firstNumber();
    ASSERT_GT(number, 10000);
    const std::string note = root_ + "/notiz.txt";
    {
        // The block ends the stream's life, so all 100 lines are on disk before the import reads
        // them.
        std::ofstream f(note);
        for (int i = 1; i <= 100; ++i) f << "Notizzeile " << i << "\n";
    }
    ASSERT_EQ(run("notiz-import " + data_ + " " + std::to_string(number) + " " + note).code, 0);
    const std::string pdf = root_ + "/notiz.pdf";
    Result r = run("print note " + data_ + " " + std::to_string(number) + " --out " + pdf + " --format 9");
    ASSERT_EQ(r.code, 0) << r.err;
    // 100 lines are 42 + 42 + 16, hence three sheets. At 14 lines a page, seven pages take 98
    // lines and the eighth the last two.
    EXPECT_NE(r.out.find("3 Seiten"), std::string::npos) << r.out;  // 42 lines a sheet
    const std::string text = pdfText(pdf);
    EXPECT_NE(text.find("Notizzeile 100"), std::string::npos);
    // Pages number on across sheets: 100 lines of 14 a page make eight pages on three sheets.
    std::string flat;
    // Squeezes runs of blanks and turns line ends into blanks, so a page number that -layout has
    // set apart from its word is still found as "Seite 8".
    for (char ch : text)
        if (!(ch == ' ' && !flat.empty() && flat.back() == ' ')) flat += ch == '\n' ? ' ' : ch;
    EXPECT_NE(flat.find("Seite 8"), std::string::npos);
    EXPECT_EQ(flat.find("Seite 9"), std::string::npos);

    const std::string one = root_ + "/adresse.pdf";
    Result a = run("print address " + data_ + " " + std::to_string(number) + " --out " + one);
    ASSERT_EQ(a.code, 0) << a.err;
    EXPECT_NE(a.out.find("1 Adressen"), std::string::npos) << a.out;
    // The address print brings the note along; its opening lines are enough to show that.
    EXPECT_NE(pdfText(one).find("Notizzeile 1"), std::string::npos);
}

TEST_F(PrintCommand, WrongCallsFailWithAMessage) {
    struct C {
        std::string args, message;
    };
    const std::string pdf = root_ + "/falsch.pdf";
    // C is spelled out in each entry so that the range-for can deduce an initializer_list; bare
    // braces would not compile. The message is a fragment looked for in stderr.
    for (const C& c : {C{"print list " + data_ + " --out " + pdf + " --format 12", "--format"},
                       C{"print address " + data_ + " 999998 --out " + pdf, "gibt es nicht"},
                       C{"print list " + root_ + "/nichtda --out " + pdf, "kein Datenverzeichnis"},
                       C{"print list " + data_ + " --out " + root_ + "/fehlt/x.pdf", "fehlt gibt es nicht"},
                       // A table of the data stock is never a print file, not even when asked.
                       C{"print list " + data_ + " --out " + data_ + "/kundenst.dbf --ueberschreiben",
                         "gehört zum Datenbestand"},
                       C{"print liste " + data_ + " --out " + pdf, "Aufruf"}}) {
        // Clears the target first, so a file left by one case is not charged to the next.
        std::error_code ec;
        fs::remove(pdf, ec);
        Result r = run(c.args);
        EXPECT_EQ(r.code, 1) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
        EXPECT_FALSE(fs::exists(pdf)) << c.args;
    }
}

}  // namespace
