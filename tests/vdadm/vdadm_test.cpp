// The admin command as a user runs it: the built vdadm started as a process.
#include <gtest/gtest.h>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "data/catalog.h"
#include "data/table.h"
#include "util/codepage.h"
#include "util/strutil.h"
#include "common/tempdir.h"

using namespace vd::db;
namespace fs = std::filesystem;

namespace {

// Starts the built vdadm through the shell, compares exit code, stdout and stderr, and then
// examines the files it left: through the table engine, as raw bytes and with independent readers.
// vdadm() quotes each argument and passes the line to runCommand(), which catches both streams.
// Tests build their own directories, so none depends on another's leftovers. A table opened in the
// test process is closed or out of scope before vdadm starts, except where the test plays another
// user on purpose.
const std::string kVdadm = VD_TEST_BINARY_DIR "/../vdadm";

using vd::test::TempDir;

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Single quotes switch off every special character of the shell except the quote itself. That one
// closes the quoting, adds an escaped quote and opens it again: it's becomes 'it'\''s'. An empty
// argument becomes '' and so is still passed on.
std::string quote(const std::string& s) {
    std::string r = "'";
    for (char c : s) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return r + "'";
}

struct Result {
    int code = -1;
    std::string out, err;
};

// Runs a command line with stdout and stderr caught in files of a scratch directory.
Result runCommand(const std::string& cmdline) {
    // The redirections bind to the last command of the line, so for "cd X && vdadm ..." it is
    // vdadm's output that is caught. With stdin at /dev/null a read finds the end of input at once
    // instead of waiting for a terminal.
    TempDir scratch;
    std::string cmd = cmdline + " >" + scratch.file("out") + " 2>" + scratch.file("err") + " </dev/null";
    int st = std::system(cmd.c_str());
    Result r;
    r.code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.out = readAll(scratch.file("out"));
    r.err = readAll(scratch.file("err"));
    return r;
}

Result vdadm(const std::vector<std::string>& args) {
    std::string cmd = quote(kVdadm);
    for (const auto& a : args) cmd += " " + quote(a);
    return runCommand(cmd);
}

class VdadmTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so a missing binary is
        // reported as such and not as a wrong exit code.
        ASSERT_TRUE(fs::exists(kVdadm)) << "build the target vdadm first: " << kVdadm;
    }
};

// Sorted because directory_iterator promises no order; two listings can then be compared directly.
// Only names of the top level are listed, not sizes or contents.
std::vector<std::string> filesOf(const std::string& dir) {
    std::vector<std::string> r;
    for (const auto& e : fs::directory_iterator(dir)) r.push_back(e.path().filename().string());
    std::sort(r.begin(), r.end());
    return r;
}

// Character fields come back padded with blanks to their full width, so values are trimmed before
// they are compared or extended.
std::string rtrim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Adds one address through the table engine, in the test's own process, bypassing vdadm. The
// engine keeps the index file in step, which the damage cases rely on: they need a sound state to
// spoil. The caller chooses the number; nothing here checks whether it is already in use.
void addAddress(const std::string& dir, int nr, const std::string& utf8Name, const std::string& plz) {
    auto t = Table::open(tablePath(dir, "KUNDENST"));
    t->appendBlank();
    t->putNumber("KUNDEN_NR", nr);
    std::string name = vd::utf8ToOem(utf8Name);
    t->putString("FIRMA", name);
    t->putString("SP1", name);
    // The sort key is built from the code page form of the name and cut to ten characters.
    t->putString("FSORT", vd::FSORT(name).substr(0, 10));
    t->putString("PLZ", plz);
    // Everything is written, unlocked and closed before the function returns, since the vdadm
    // process started next must see the record and may want the table for itself.
    t->commit();
    t->unlockAll();
    t->close();
}

}  // namespace

// ---- Calling ----------------------------------------------------------------------------------

TEST_F(VdadmTest, HelpAndWrongCalls) {
    // The two texts are fragments that must occur somewhere in stdout and stderr. Help that was
    // asked for goes to stdout with code 0; the usage text after a wrong call goes to stderr with
    // code 1.
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* inOut;
        const char* inErr;
    } cases[] = {
        {{"--help"}, 0, "Aufruf: vdadm", ""},
        {{"check", "--help"}, 0, "reindex", ""},
        {{}, 1, "", "Aufruf: vdadm"},
        {{"frobnicate"}, 1, "", "Unbekannter Befehl \"frobnicate\""},
        {{"check"}, 1, "", "Aufruf: vdadm check VERZ"},
        {{"dump", "/tmp"}, 1, "", "Aufruf: vdadm dump"},
        {{"dump", "/tmp", "X", "--order"}, 1, "", "Zur Option --order fehlt der Wert"},
        {{"init", "/tmp/x", "--force"}, 1, "", "Unbekannte Option --force"},
    };
    for (const auto& c : cases) {
        // Only labels the case in a failure message.
        std::string all;
        for (const auto& a : c.args) all += a + " ";
        SCOPED_TRACE(all);
        Result r = vdadm(c.args);
        EXPECT_EQ(r.code, c.code);
        EXPECT_NE(r.out.find(c.inOut), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(c.inErr), std::string::npos) << r.err;
    }
}

// ---- init and check ---------------------------------------------------------------------------

TEST_F(VdadmTest, InitMakesADirectoryThatChecksClean) {
    TempDir dir;
    std::string data = dir.file("neu/daten");  // made with its parents
    Result init = vdadm({"init", data});
    ASSERT_EQ(init.code, 0) << init.err;
    // The list holds the eight tables that the check counts further down, with their index files
    // and the memo file of KUNDENST.
    for (const char* f : {"KUNDENST.DBF", "KUNDENST.FPT", "KUNDENST.CDX", "KONTAKT.DBF", "KONTAKT.CDX", "BRANCHE.DBF",
                          "ZUSATZ.DBF", "ZUSATZ.CDX", "ZUSATZDE.DBF", "LAND.DBF", "LAND.CDX", "VERDBF.DBF",
                          "VERDBF.CDX", "INDEXSYS.DBF", "INDEXSYS.CDX"})
        EXPECT_TRUE(fs::exists(data + "/" + f)) << f;
    EXPECT_FALSE(fs::exists(data + "/PASSWORT.DBF"));

    Result check = vdadm({"check", data});
    EXPECT_EQ(check.code, 0) << check.out << check.err;
    // A fresh address table is empty but has its five orders already, while BRANCHE comes with 26
    // installed records.
    EXPECT_NE(check.out.find("KUNDENST: in Ordnung (0 Datensätze, 5 Sortierungen)"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("BRANCHE: in Ordnung (26 Datensätze"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("alle 8 Tabellen in Ordnung"), std::string::npos) << check.out;
}

// A directory given relative to the working directory gets its indexes too.
TEST_F(VdadmTest, RelativeDirectory) {
    TempDir dir;
    // The cd happens in the child shell, so the working directory of the test process stays as it
    // is. The path of vdadm must be absolute, or it would not be found after the cd.
    std::string in = "cd " + quote(dir.path()) + " && " + quote(kVdadm);
    Result init = runCommand(in + " init daten");
    ASSERT_EQ(init.code, 0) << init.out << init.err;
    for (const char* f : {"daten/KUNDENST.CDX", "daten/LAND.CDX", "daten/INDEXSYS.CDX"}) EXPECT_TRUE(dir.has(f)) << f;
    // The three calls spell the directory differently on purpose: plain, with a slash at the end,
    // and with a leading "./".
    Result again = runCommand(in + " reindex daten/");
    EXPECT_EQ(again.code, 0) << again.out << again.err;
    Result check = runCommand(in + " check ./daten");
    EXPECT_EQ(check.code, 0) << check.out << check.err;
}

TEST_F(VdadmTest, InitRefusesAnExistingDataDirectory) {
    // One table is enough for the refusal, and the lower-case name shows that the spelling on disk
    // does not matter.
    for (const char* existing : {"KUNDENST.DBF", "indexsys.dbf"}) {
        SCOPED_TRACE(existing);
        TempDir dir;
        // The content is no valid table, so the refusal has to come from the file being there, and
        // the text shows afterwards whether it was touched.
        std::ofstream(dir.file(existing)) << "keep me";
        Result r = vdadm({"init", dir.path()});
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.err.find("schon einen Datenbestand"), std::string::npos) << r.err;
        // Equal to the single name: no other table was created beside it before the refusal.
        EXPECT_EQ(filesOf(dir.path()), std::vector<std::string>{existing});
        EXPECT_EQ(readAll(dir.file(existing)), "keep me");
    }
}

// The demo base goes through the normal save path: distinct numbers, sound indexes, and the
// same addresses for the same count.
TEST_F(VdadmTest, InitDemoMakesConsistentAddresses) {
    TempDir dir;
    Result r = vdadm({"init", dir.path(), "--demo", "40"});
    ASSERT_EQ(r.code, 0) << r.err;
    Result check = vdadm({"check", dir.path()});
    EXPECT_EQ(check.code, 0) << check.out << check.err;

    Result dump = vdadm({"dump", dir.path(), "KUNDENST", "--order", "KUNDX"});
    ASSERT_EQ(dump.code, 0) << dump.err;
    std::istringstream lines(dump.out);
    std::string line;
    std::getline(lines, line);  // header
    std::set<std::string> numbers;
    int rows = 0;
    while (std::getline(lines, line)) {
        if (line.empty()) continue;
        ++rows;
        // The address number is the first column and never needs quotes, so the text up to the
        // first comma is enough.
        numbers.insert(line.substr(0, line.find(',')));
    }
    EXPECT_EQ(rows, 40);
    // The set drops duplicates, so with 40 rows a size of 39 would mean one number used twice.
    EXPECT_EQ(numbers.size(), 40u) << "an address number was handed out twice";

    // A second directory must give the same dump byte for byte; a random or clock-based value in
    // any dumped field would break this.
    TempDir again;
    ASSERT_EQ(vdadm({"init", again.path(), "--demo", "40"}).code, 0);
    EXPECT_EQ(vdadm({"dump", again.path(), "KUNDENST", "--order", "KUNDX"}).out, dump.out);
}

// Demo postcodes are spread like real ones: equal postcodes stay few, so every save's duplicate
// check reads a small group and big demo bases take time in proportion to their size.
TEST_F(VdadmTest, InitDemoSpreadsPostcodes) {
    TempDir dir;
    ASSERT_EQ(vdadm({"init", dir.path(), "--demo", "3000"}).code, 0);
    Result dump = vdadm({"dump", dir.path(), "KUNDENST"});
    ASSERT_EQ(dump.code, 0) << dump.err;
    std::istringstream lines(dump.out);
    std::string line;
    std::getline(lines, line);
    // A small CSV splitter: a quote toggles the state and is dropped, and a comma separates only
    // outside quotes, so "Abel, Jan",12 gives the two cells Abel, Jan and 12. It sees one line at
    // a time and therefore needs records without line breaks; the row count below would show one
    // that has them.
    const auto columns = [](const std::string& l) {
        std::vector<std::string> out;
        std::string cell;
        bool quoted = false;
        for (char c : l) {
            if (c == '"') quoted = !quoted;
            else if (c == ',' && !quoted) out.push_back(std::exchange(cell, {}));
            else cell += c;
        }
        // No comma follows the last cell, so it is added after the loop. Lines of the dump end in
        // CR LF, so this cell keeps a CR.
        out.push_back(cell);
        return out;
    };
    const auto header = columns(line);
    // The column is found by its name, so the test does not depend on the field order of the
    // table.
    const auto plz = std::find(header.begin(), header.end(), "PLZ");
    ASSERT_NE(plz, header.end()) << line;
    std::map<std::string, int> groups;
    std::set<std::string> regions;
    int rows = 0;
    while (std::getline(lines, line)) {
        if (line.empty()) continue;
        ++rows;
        // at() throws for a row with too few cells, which fails the test instead of reading past
        // the end.
        const std::string code = columns(line).at(size_t(plz - header.begin()));
        ++groups[code];
        // The first two digits stand for the region; they allow 100 values, of which at least 80
        // must occur.
        regions.insert(code.substr(0, 2));
    }
    EXPECT_EQ(rows, 3000);
    int largest = 0;
    for (const auto& [code, n] : groups) largest = std::max(largest, n);
    // Even spread is not required, only a small worst case: the largest of all groups may hold 20
    // of the 3000 addresses.
    EXPECT_LE(largest, 20) << "too many addresses share one postcode";
    EXPECT_GE(regions.size(), 80u) << "postcodes come from few regions";
}

TEST_F(VdadmTest, InitFailureLeavesOnlyWhatWasThere) {
    TempDir dir;
    // A directory where a table file must go: the creation fails half-way.
    fs::create_directory(dir.file("LAND.DBF"));
    // A bystander that the cleanup after the failure must leave alone.
    std::ofstream(dir.file("notiz.txt")) << "x";
    Result r = vdadm({"init", dir.path()});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("Es wurde nichts angelegt"), std::string::npos) << r.err;
    // Tables made before the failure must be gone again, while the blocking directory and the text
    // file, which were there first, remain.
    EXPECT_EQ(filesOf(dir.path()), (std::vector<std::string>{"LAND.DBF", "notiz.txt"}));
}

// Each damage is found, named with its table, and fails the check.
TEST_F(VdadmTest, CheckFindsDamage) {
    // damage changes a fresh directory given by its path; table is the one the check must blame,
    // which need not be the file that was changed, and problem is part of the message.
    struct Case {
        const char* what;
        std::function<void(const std::string&)> damage;
        const char* table;
        const char* problem;
    } cases[] = {
        {"index file deleted", [](const std::string& d) { fs::remove(d + "/KONTAKT.CDX"); }, "KONTAKT",
         "Sortierung PARTX fehlt"},
        {"table deleted", [](const std::string& d) { fs::remove(d + "/BRANCHE.DBF"); }, "BRANCHE", "Tabelle fehlt"},
        {"index older than the table",
         [](const std::string& d) {
             // The old index is set aside, the address is added to table and index together, and
             // then the old index is put back. The table now has record 1 and the index knows
             // nothing of it.
             fs::copy_file(d + "/KUNDENST.CDX", d + "/old.cdx");
             addAddress(d, 690001, "Müller", "69234");
             fs::copy_file(d + "/old.cdx", d + "/KUNDENST.CDX", fs::copy_options::overwrite_existing);
             fs::remove(d + "/old.cdx");
         },
         "KUNDENST", "Index FIRMAX: Schlüssel für Satz 1 fehlt"},
        {"catalogue key changed",
         [](const std::string& d) {
             // Here the catalogue is changed and LAND itself stays sound. The check compares the
             // key in the index file with the catalogue's and reports the difference under LAND.
             // The table is opened for exclusive use to write to it.
             OpenOptions o;
             o.shared = false;
             auto t = Table::open(d + "/INDEXSYS.DBF", o);
             for (t->goTop(); !t->eof(); t->skip())
                 if (rtrim(t->getString("INDEXFILE")) == "LANDX") t->putString("INDEX", "LANDN");
             t->close();
         },
         "LAND", "Sortierung LANDX hat den Schlüssel \"UPPER(LANDN)\" statt \"LANDN\""},
        {"record length beyond the field widths",
         [](const std::string& d) {
             std::string p = d + "/BRANCHE.DBF";
             std::string data = readAll(p);
             // Bytes 10 and 11 of a DBF header hold the record length, low byte first. The casts
             // to uint8_t matter because char may be signed and a value from 0x80 up would turn
             // negative.
             unsigned len = uint8_t(data[10]) | unsigned(uint8_t(data[11])) << 8;
             // One more than the fields add up to. Splitting the sum again handles the carry: 255
             // becomes 256, stored as 0x00 and 0x01.
             ++len;
             data[10] = char(len & 0xFF);
             data[11] = char(len >> 8);
             std::ofstream(p, std::ios::binary | std::ios::trunc) << data;
         },
         "BRANCHE", "paßt nicht zur Summe der Feldbreiten"},
        {"unique flag differs from the catalogue",
         [](const std::string& d) {
             OpenOptions o;
             o.shared = false;
             auto t = Table::open(d + "/INDEXSYS.DBF", o);
             // The stored expression is trimmed before " UNIQUE" is added; behind the padding
             // blanks the word would not fit into the field any more. The index itself stays as it
             // was, so catalogue and index disagree.
             for (t->goTop(); !t->eof(); t->skip())
                 if (rtrim(t->getString("INDEXFILE")) == "LANDX") t->putString("INDEX", rtrim(t->getString("INDEX")) + " UNIQUE");
             t->close();
         },
         "LAND", "Sortierung LANDX ist nicht eindeutig, laut Katalog UNIQUE"},
        {"table cut short",
         [](const std::string& d) {
             std::string p = d + "/LAND.DBF";
             std::string data = readAll(p);
             unsigned len = uint8_t(data[10]) | unsigned(uint8_t(data[11])) << 8;
             // Cuts off the one-byte end mark and two whole records, for a length of 40 that is 81
             // bytes. The header still counts the lost records, so the table claims to be larger
             // than the file.
             std::ofstream(p, std::ios::binary | std::ios::trunc) << data.substr(0, data.size() - 1 - 2 * len);
         },
         "LAND", "größer als die Datei"},
        {"key changed in the table alone",
         [](const std::string& d) {
             // Starts from a record whose key and index agree, then changes only the bytes in the
             // table.
             addAddress(d, 690001, "Zeller", "69234");
             auto t = Table::open(tablePath(d, "KUNDENST"));
             int i = t->fieldIndex("FSORT");
             // The first record follows the header directly, so header length plus field offset is
             // the position of its FSORT value.
             uint32_t off = t->dbf().headerLen() + t->dbf().fields()[size_t(i)].offset;
             // Closed before the bytes are changed, so that the engine holds no open view of the
             // file while it is edited from outside.
             t->close();
             // Opening for both reading and writing keeps the contents; for writing alone, the
             // file would be emptied.
             std::fstream f(d + "/KUNDENST.DBF", std::ios::binary | std::ios::in | std::ios::out);
             f.seekp(off);
             f << "ANDERS";
         },
         "KUNDENST", "Index FIRMAX: Schlüssel für Satz 1 fehlt oder ist falsch"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new directory for each case keeps the damages apart, which is why the result can
        // demand exactly one faulty table out of eight.
        TempDir dir;
        ASSERT_EQ(vdadm({"init", dir.path()}).code, 0);
        c.damage(dir.path());
        Result r = vdadm({"check", dir.path()});
        EXPECT_EQ(r.code, 1) << r.out;
        // Finds the report on the blamed table; the text up to the line end must not call it
        // sound. The problem itself is searched from there on, so it may stand on this line or a
        // later one.
        auto at = r.out.find(std::string(c.table) + ": ");
        ASSERT_NE(at, std::string::npos) << r.out;
        std::string line = r.out.substr(at, r.out.find('\n', at) - at);
        EXPECT_EQ(line.find("in Ordnung"), std::string::npos) << line;
        EXPECT_NE(r.out.find(c.problem, at), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Ergebnis: 1 von 8 Tabellen fehlerhaft"), std::string::npos) << r.out;
    }
}

TEST_F(VdadmTest, CheckWithoutCatalogueFails) {
    TempDir dir;
    // An empty directory: without the catalogue there is nothing to compare with, so the check
    // ends with an error on stderr that names the file.
    Result r = vdadm({"check", dir.path()});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("INDEXSYS.DBF"), std::string::npos) << r.err;
}

// ---- reindex ----------------------------------------------------------------------------------

TEST_F(VdadmTest, ReindexRebuildsEveryIndexWithProgress) {
    TempDir dir;
    ASSERT_EQ(vdadm({"init", dir.path()}).code, 0);
    // Zeller is entered before Abel, so record order and name order differ and only a working
    // FIRMAX can put Abel first at the end. Both addresses go in while the indexes are still
    // sound, since the engine updates them.
    addAddress(dir.path(), 690001, "Zeller", "69234");
    addAddress(dir.path(), 10001, "Abel", "01067");
    // A broken index and a missing one.
    fs::remove(dir.file("LAND.CDX"));
    std::ofstream(dir.file("KUNDENST.CDX"), std::ios::trunc) << "kaputt";
    // Confirms that the damage is noticed at all; only then does the clean check after the rebuild
    // mean something.
    ASSERT_EQ(vdadm({"check", dir.path()}).code, 1);

    Result r = vdadm({"reindex", dir.path()});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("KUNDENST.CDX TAG: FIRMAX"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("100 % (gesamt 100 %)"), std::string::npos) << r.out;
    EXPECT_EQ(vdadm({"check", dir.path()}).code, 0);

    auto t = Table::open(tablePath(dir.path(), "KUNDENST"));
    // Without this order the first record would be Zeller, the one entered first.
    ASSERT_TRUE(t->setOrder("FIRMAX"));
    t->goTop();
    EXPECT_EQ(rtrim(t->getString("FIRMA")), "Abel");
}

TEST_F(VdadmTest, ReindexRefusesTablesInUseAndDeletesNothing) {
    TempDir dir;
    ASSERT_EQ(vdadm({"init", dir.path()}).code, 0);
    auto before = filesOf(dir.path());
    // The handle lives until the end of the test. Even a shared open by someone else must stop the
    // rebuild, which needs the tables to itself.
    auto inUse = Table::open(tablePath(dir.path(), "KONTAKT"));  // another user, shared
    Result r = vdadm({"reindex", dir.path()});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("KONTAKT.DBF"), std::string::npos) << r.err;
    // The names must match the listing from before the call: a run that deleted indexes first and
    // met the table in use later would leave gaps here.
    EXPECT_EQ(filesOf(dir.path()), before);
}

TEST_F(VdadmTest, TwoReindexRunsAtOnceLeaveACompleteDirectory) {
    TempDir dir;
    // The larger demo base gives each rebuild some work, so that the two runs have a chance to
    // overlap.
    ASSERT_EQ(vdadm({"init", dir.path(), "--demo", "1500"}).code, 0);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        std::string a = quote(kVdadm) + " reindex " + quote(dir.path());
        TempDir scratch;
        // Both runs go to the background, each writing its own exit code to a file. The final wait
        // returns 0 whatever they did, so the status of the whole line says nothing about them.
        std::string cmd = "(" + a + " >" + scratch.file("o1") + " 2>" + scratch.file("e1") + "; echo $? >" +
                          scratch.file("c1") + ") & (" + a + " >" + scratch.file("o2") + " 2>" + scratch.file("e2") +
                          "; echo $? >" + scratch.file("c2") + ") & wait";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        int ok = 0;
        for (int k : {1, 2}) {
            // stoi stops at the line end that echo wrote after the number.
            int code = std::stoi(readAll(scratch.file("c" + std::to_string(k))));
            std::string err = readAll(scratch.file("e" + std::to_string(k)));
            if (code == 0) {
                ++ok;
            } else {
                EXPECT_EQ(code, 1);
                // A run that loses the race must say that another user has the tables; any other
                // error fails the test.
                EXPECT_NE(err.find("anderen Benutzer"), std::string::npos) << err;
            }
        }
        // Both may succeed if one finishes before the other starts, but they must never block each
        // other out completely.
        EXPECT_GE(ok, 1);
        // Checked after every round, because the next one starts from what this one left.
        Result c = vdadm({"check", dir.path()});
        EXPECT_EQ(c.code, 0) << c.out;
    }
}

TEST_F(VdadmTest, NamesWithADirectoryPartAreRefused) {
    TempDir root;
    fs::create_directories(root.file("daten"));
    fs::create_directories(root.file("draussen"));
    const std::string dir = root.file("daten");
    ASSERT_EQ(vdadm({"init", dir}).code, 0);
    // A real table is placed outside, so that a refusal cannot be put down to a missing file.
    fs::copy_file(dir + "/LAND.DBF", root.file("draussen/LAND.DBF"));

    // The names cover a way up with and without extension, an absolute path, the bare parent and a
    // plain subdirectory. Each must be turned down with nothing on stdout.
    for (const char* name : {"../draussen/LAND", "../draussen/LAND.DBF", "/etc/passwd", "..", "a/b"}) {
        Result r = vdadm({"dump", dir, name});
        EXPECT_EQ(r.code, 1) << name;
        EXPECT_EQ(r.out, "") << name;
        EXPECT_NE(r.err.find("ohne Verzeichnisangabe"), std::string::npos) << r.err;
    }

    // A catalogue entry that points outside: refused by check and reindex, nothing written there.
    {
        OpenOptions o;
        o.shared = false;
        auto t = Table::open(dir + "/INDEXSYS.DBF", o);
        // The table name in the catalogue is pointed at the copy outside, as a relative path from
        // the data directory.
        for (t->goTop(); !t->eof(); t->skip())
            if (rtrim(t->getString("DATABASE")) == "LAND") t->putString("DATABASE", "../draussen/LAND");
        t->close();
    }
    // Taken after the catalogue was changed and before the two commands run, for the comparison
    // below.
    auto outside = filesOf(root.file("draussen"));
    Result c = vdadm({"check", dir});
    EXPECT_EQ(c.code, 1);
    // Both streams are joined because it does not matter here where the message appears.
    EXPECT_NE((c.out + c.err).find("Verzeichnisangabe"), std::string::npos) << c.out << c.err;
    Result r = vdadm({"reindex", dir});
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE((r.out + r.err).find("Verzeichnisangabe"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(filesOf(root.file("draussen")), outside);

    Result e = vdadm({"init", ""});
    EXPECT_EQ(e.code, 1);
    EXPECT_NE(e.err.find("Kein Verzeichnis angegeben"), std::string::npos) << e.err;
    EXPECT_EQ(vdadm({"init", "", "--demo", "5"}).code, 1);
}

TEST_F(VdadmTest, PermissionProblemsSayWhatHappened) {
    // Root reads every file: then the command runs as the user "nobody".
    std::string prefix;
    if (::geteuid() == 0) {
        // Without this tool a test run by root could not give up its rights, so it is skipped.
        if (std::system("command -v setpriv >/dev/null 2>&1") != 0) GTEST_SKIP() << "setpriv fehlt";
        // With another user, another group and no further groups, only the "others" bits decide
        // about files that belong to root.
        prefix = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    }
    TempDir dir;
    ASSERT_EQ(vdadm({"init", dir.path()}).code, 0);
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(dir.file("LAND.DBF"), fs::perms::none);
    // The table is there but cannot be read; the message must name the missing right.
    Result r = runCommand(prefix + quote(kVdadm) + " dump " + quote(dir.path()) + " LAND");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("Keine Berechtigung"), std::string::npos) << r.err;
    // A rebuild without the right to write in the directory says so and changes nothing.
    fs::permissions(dir.file("LAND.DBF"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    auto before = filesOf(dir.path());
    Result x = runCommand(prefix + quote(kVdadm) + " reindex " + quote(dir.path()));
    EXPECT_EQ(x.code, 1);
    EXPECT_NE(x.err.find("Keine Berechtigung"), std::string::npos) << x.err;
    // The file names must be the same as before, so no index was removed and no temporary file
    // stayed behind.
    EXPECT_EQ(filesOf(dir.path()), before);
}

// ---- dump -------------------------------------------------------------------------------------

class VdadmDump : public VdadmTest {
protected:
    // Builds the table PROBE with one field of each kind: text, number, date, logical value and
    // memo. Its rows hold the awkward values: commas, quotes, a line break in a memo, empty dates,
    // a negative number, leading blanks and a deleted record.
    void SetUp() override {
        VdadmTest::SetUp();
        std::vector<FieldDef> fields = {{"NAME", 'C', 20, 0}, {"BETRAG", 'N', 8, 2}, {"DATUM", 'D', 8, 0},
                                        {"AKTIV", 'L', 1, 0}, {"NOTIZ", 'M', 10, 0}};
        Table::create(dir.file("PROBE.DBF"), fields, Driver::CDX);
        OpenOptions o;
        o.shared = false;
        auto t = Table::open(dir.file("PROBE.DBF"), o);
        struct Row {
            const char* name;
            double betrag;
            vd::Date datum;
            bool aktiv;
            const char* notiz;
            bool deleted;
        } rows[] = {
            {"Müller, Jörg", 1234.5, vd::Date::fromYMD(2024, 2, 29), true, "Zeile 1\r\nZeile \"2\"", false},
            {"Zander", -3, vd::Date{}, false, "", true},
            {"Ärzte \"Süd\"", 0, vd::Date::fromYMD(1999, 12, 31), false, "€ 5", false},
            {"  Abel", 7.25, vd::Date{}, true, "", false},
        };
        for (const auto& r : rows) {
            t->appendBlank();
            // Tables hold code page text while the source is UTF-8, so names and memos are
            // converted on the way in.
            t->putString("NAME", vd::utf8ToOem(r.name));
            t->putNumber("BETRAG", r.betrag);
            t->putDate("DATUM", r.datum);
            t->putBool("AKTIV", r.aktiv);
            t->putString("NOTIZ", vd::utf8ToOem(r.notiz));
            // Marks the record just filled; it stays in the file and can still be dumped on
            // request.
            if (r.deleted) t->deleteRecord();
        }
        // Created after the rows are in, so the index is built from all four, the deleted one
        // included.
        t->createOrder("NAME", "UPPER(NAME)");
        t->close();
    }
    TempDir dir;
};

TEST_F(VdadmDump, CsvWithQuotingMemosAndDates) {
    // The lower-case name without extension must find PROBE.DBF.
    Result r = vdadm({"dump", dir.path(), "probe"});
    ASSERT_EQ(r.code, 0) << r.err;
    // A field is quoted only if it holds a comma, a quote or a line break, and inner quotes are
    // doubled. Numbers show their two decimals, an empty date gives an empty field, leading blanks
    // stay, and the deleted Zander is left out.
    EXPECT_EQ(r.out,
              "NAME,BETRAG,DATUM,AKTIV,NOTIZ\r\n"
              "\"Müller, Jörg\",1234.50,2024-02-29,T,\"Zeile 1\r\nZeile \"\"2\"\"\"\r\n"
              "\"Ärzte \"\"Süd\"\"\",0.00,1999-12-31,F,€ 5\r\n"
              "  Abel,7.25,,T,\r\n");
}

TEST_F(VdadmDump, NumbersAsStoredBySomeoneElseComeOutAsTheEngineWritesThem) {
    // Bytes another program may leave in a number field, and the text of their value: only a
    // field already written that way is copied as it stands.
    struct Case {
        // Each text must fill its field exactly, nine and five characters here; a shorter one
        // would shift the bytes after it.
        const char* betrag;  // N(9,2)
        const char* menge;   // N(5,0)
        const char* line;
    } cases[] = {
        {"  1234.50", "   42", "1234.50,42"},
        {"      1.5", "  007", "1.50,7"},
        {"    -0.00", "   -0", "0.00,0"},
        {"         ", "     ", "0.00,0"},
        {"   -12.30", "  -17", "-12.30,-17"},
        {"  0012.00", "    0", "12.00,0"},
        {"1,5      ", "12   ", "1.50,12"},
        {"   10.000", "  1.0", "10.00,1"},
    };
    Table::create(dir.file("ZAHLEN.DBF"), {{"BETRAG", 'N', 9, 2}, {"MENGE", 'N', 5, 0}}, Driver::CDX);
    {
        OpenOptions o;
        o.shared = false;
        auto t = Table::open(dir.file("ZAHLEN.DBF"), o);
        // The engine appends blank records so that header and record count are right; only the
        // field bytes are then overwritten from outside.
        for (size_t i = 0; i < std::size(cases); ++i) t->appendBlank();
        t->close();
    }
    uint32_t header = 0, len = 0;
    {
        auto t = Table::open(dir.file("ZAHLEN.DBF"));
        // Taken from a reopened table instead of being computed, so the raw writes fit the layout
        // the engine really made.
        header = t->dbf().headerLen();
        len = t->dbf().recordLen();
    }
    {
        std::fstream f(dir.file("ZAHLEN.DBF"), std::ios::binary | std::ios::in | std::ios::out);
        for (size_t i = 0; i < std::size(cases); ++i) {
            // Record i starts at header + i * len. The length is 1 + 9 + 5 = 15, so the third
            // record, i = 2, lies 30 bytes behind the header.
            f.seekp(std::streamoff(header + i * len));
            // The leading blank is the deletion mark of a live record; an asterisk there would
            // hide the row from the dump.
            f << ' ' << cases[i].betrag << cases[i].menge;
        }
    }
    Result r = vdadm({"dump", dir.path(), "ZAHLEN"});
    ASSERT_EQ(r.code, 0) << r.err;
    std::string expected = "BETRAG,MENGE\r\n";
    for (const auto& c : cases) expected += std::string(c.line) + "\r\n";
    EXPECT_EQ(r.out, expected);
}

TEST_F(VdadmDump, OrderAndDeletedRecords) {
    struct Case {
        std::vector<std::string> opts;
        // Beginnings of lines, not whole cells: a name that holds a comma or quotes starts with
        // the opening quote of its field.
        std::vector<std::string> firstColumn;  // after the header
        bool deletedColumn;
    } cases[] = {
        {{}, {"\"Müller", "\"Ärzte", "  Abel"}, false},
        {{"--deleted"}, {"\"Müller", "Zander", "\"Ärzte", "  Abel"}, true},
        // UPPER order: blanks first, then letters; Ä (code page 850 0x8E) after Z.
        {{"--order", "name"}, {"  Abel", "\"Müller", "\"Ärzte"}, false},
        {{"--order", "NAME", "--deleted"}, {"  Abel", "\"Müller", "Zander", "\"Ärzte"}, true},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"dump", dir.path(), "PROBE.DBF"};
        args.insert(args.end(), c.opts.begin(), c.opts.end());
        SCOPED_TRACE(c.opts.empty() ? "-" : c.opts.front());
        Result r = vdadm(args);
        ASSERT_EQ(r.code, 0) << r.err;
        std::vector<std::string> lines;
        // Records start with a name; the memo's own CR LF continues a quoted field.
        std::string cur;
        // Splits at CR LF only outside quotes. A doubled quote toggles twice and changes nothing,
        // so the line break in Müller's memo stays inside his record.
        bool inQuote = false;
        for (size_t i = 0; i < r.out.size(); ++i) {
            char ch = r.out[i];
            if (ch == '"') inQuote = !inQuote;
            if (!inQuote && ch == '\r' && i + 1 < r.out.size() && r.out[i + 1] == '\n') {
                lines.push_back(cur);
                cur.clear();
                // Steps over the LF of the pair; the loop then moves on to the next record.
                ++i;
                continue;
            }
            cur += ch;
        }
        // One line more than the records, for the header. A last record without CR LF would stay
        // in cur and make the count too small.
        ASSERT_EQ(lines.size(), c.firstColumn.size() + 1);
        EXPECT_EQ(lines[0], c.deletedColumn ? "NAME,BETRAG,DATUM,AKTIV,NOTIZ,_geloescht" : "NAME,BETRAG,DATUM,AKTIV,NOTIZ");
        for (size_t i = 0; i < c.firstColumn.size(); ++i) {
            // rfind with start 0 can match only at the very beginning, so this tests for a prefix.
            EXPECT_EQ(lines[i + 1].rfind(c.firstColumn[i], 0), 0u) << lines[i + 1];
            if (c.deletedColumn) {
                bool isZander = lines[i + 1].rfind("Zander", 0) == 0;
                // The deletion column comes last, so the final character of the line is its value:
                // 1 for Zander and 0 for the rest.
                EXPECT_EQ(lines[i + 1].back(), isZander ? '1' : '0') << lines[i + 1];
            }
        }
    }
}

TEST_F(VdadmDump, StaleKeyEndsTheDumpWithAnErrorInsteadOfALoop) {
    // The first record's name changed in the table alone: its entry in NAME no longer fits.
    {
        auto t = Table::open(dir.file("PROBE.DBF"));
        // Header length plus offset of the first field is where the name in the first record
        // begins.
        uint32_t off = t->dbf().headerLen() + t->dbf().fields()[0].offset;
        t->close();
        std::fstream f(dir.file("PROBE.DBF"), std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(off);
        // Four bytes over "Müll", which takes one byte per letter in the code page. The name now
        // starts with ZZZZ while the index still has the key of Müller.
        f << "ZZZZ";
    }
    // A dump that went round in circles would be stopped after 30 seconds; timeout then returns
    // 124 and not the 1 expected here.
    Result r = runCommand("timeout 30 " + quote(kVdadm) + " dump " + quote(dir.path()) + " PROBE --order NAME");
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.err.find("NAME"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("unvollständig"), std::string::npos) << r.err;
    // The dump must have stopped soon: a few short rows fit into 1000 bytes, repeated ones would
    // not.
    EXPECT_LT(r.out.size(), 1000u);
}

TEST_F(VdadmDump, InterruptEndsTheDumpWithCode130) {
    // A reader that stops reading keeps the dump waiting in a write; Ctrl-C must end it.
    Table::create(dir.file("GROSS.DBF"), {{"NAME", 'C', 200, 0}}, Driver::CDX);
    {
        OpenOptions o;
        o.shared = false;
        auto t = Table::open(dir.file("GROSS.DBF"), o);
        // 5000 names of 150 letters make 750,000 bytes, far more than a pipe usually buffers, so
        // the writer is bound to block when nobody reads.
        for (int i = 0; i < 5000; ++i) {
            t->appendBlank();
            t->putString("NAME", std::string(150, char('A' + i % 26)));
        }
        t->close();
    }
    int pipefd[2];
    ASSERT_EQ(::pipe(pipefd), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child makes the pipe its stdout and turns into vdadm. If that fails it leaves with
    // _exit, so that it does not run on as a second copy of the test program.
    if (pid == 0) {
        ::dup2(pipefd[1], 1);
        ::close(pipefd[0]);
        ::close(pipefd[1]);
        ::execl(kVdadm.c_str(), "vdadm", "dump", dir.path().c_str(), "GROSS", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipefd[1]);
    char buf[4096];
    // The first bytes prove that the dump has started, so the signal does not hit a process still
    // being loaded. The parent has closed its own write end by now; otherwise the reading loop
    // below would never see the end.
    ASSERT_GT(::read(pipefd[0], buf, sizeof buf), 0);  // the dump is running
    ::usleep(200 * 1000);
    ::kill(pid, SIGINT);
    // Empties the pipe until the child's end closes, which happens when it is gone.
    while (::read(pipefd[0], buf, sizeof buf) > 0) {
    }
    ::close(pipefd[0]);
    int st = 0;
    ASSERT_EQ(::waitpid(pid, &st, 0), pid);
    // It must leave through a normal exit; a process simply killed by SIGINT would fail here.
    ASSERT_TRUE(WIFEXITED(st));
    // 128 plus the signal number 2, the code by which shells report an interrupt.
    EXPECT_EQ(WEXITSTATUS(st), 130);
}

TEST_F(VdadmDump, UnknownTableOrOrder) {
    Result noTable = vdadm({"dump", dir.path(), "FEHLT"});
    EXPECT_EQ(noTable.code, 1);
    EXPECT_NE(noTable.err.find("FEHLT.DBF gibt es nicht"), std::string::npos) << noTable.err;
    Result noOrder = vdadm({"dump", dir.path(), "PROBE", "--order", "PLZ"});
    EXPECT_EQ(noOrder.code, 1);
    EXPECT_NE(noOrder.err.find("keine Sortierung PLZ (vorhanden: NAME)"), std::string::npos) << noOrder.err;
    // The order is looked up before anything is printed, so not even the header line may appear.
    EXPECT_TRUE(noOrder.out.empty());
}

// ---- Independent readers ----------------------------------------------------------------------

namespace {

// The name goes into the shell line unquoted, so it has to be a plain word.
bool haveTool(const char* name) { return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0; }

// Asks the same interpreter by full path that the test uses later; another python3 in the search
// path might have other modules.
bool havePythonDbfread() {
    return std::system("/usr/bin/python3 -c 'import dbfread' >/dev/null 2>&1") == 0;
}

}  // namespace

// Compatibility with independent readers (the "compat" checks).
class CompatVdadm : public VdadmTest {};

// What a third-party reader sees of every table that init makes: field names, types, widths and
// the record counts of the installation data.
TEST_F(CompatVdadm, TablesReadByDbfread) {
    if (!havePythonDbfread()) GTEST_SKIP() << "python3-dbfread not installed";
    TempDir dir;
    ASSERT_EQ(vdadm({"init", dir.path()}).code, 0);
    // Prints the record count, then one line per field with name, type, width and decimals, then
    // the first record. The strict setting turns a byte that cannot be decoded into an error, so
    // bad text ends in a failing exit code.
    const char* script =
        "import dbfread, sys\n"
        "t = dbfread.DBF(sys.argv[1], encoding='cp850', char_decode_errors='strict', load=True)\n"
        "print(len(t.records))\n"
        "for f in t.fields: print('%s %s %d %d' % (f.name, f.type, f.length, f.decimal_count))\n"
        "for r in t.records[:1]: print('|'.join(str(v) for v in r.values()))\n";
    std::ofstream(dir.file("read.py")) << script;

    std::vector<std::pair<std::string, std::vector<FieldDef>>> tablesToRead;
    for (const auto& t : permanentTables())
        if (!t.fields.empty()) tablesToRead.push_back({t.name, t.fields});
    // The catalogue table is added by hand, with its own field list.
    tablesToRead.push_back({"INDEXSYS", indexsysFields()});
    // Only tables with installation data are listed; one that is not in the map must be empty.
    const std::map<std::string, size_t> counts = {{"LAND", countries().size()}, {"BRANCHE", 26}, {"ZUSATZDE", 9},
                                                  {"INDEXSYS", catalogTags().size()}};
    for (const auto& [name, fields] : tablesToRead) {
        SCOPED_TRACE(name);
        Result r = runCommand("/usr/bin/python3 " + quote(dir.file("read.py")) + " " + quote(dir.file(name + ".DBF")));
        ASSERT_EQ(r.code, 0) << r.err;
        std::istringstream in(r.out);
        size_t n = 0;
        in >> n;
        auto c = counts.find(name);
        EXPECT_EQ(n, c == counts.end() ? 0u : c->second);
        // The fields are read in table order, so this also pins the order: a missing or extra
        // field shifts all later comparisons.
        for (const auto& f : fields) {
            std::string fname, ftype;
            int len = 0, dec = 0;
            in >> fname >> ftype >> len >> dec;
            EXPECT_EQ(fname, f.name);
            EXPECT_EQ(ftype, std::string(1, f.type)) << f.name;
            EXPECT_EQ(len, f.len) << f.name;
            EXPECT_EQ(dec, f.dec) << f.name;
        }
        if (name == "LAND") {
            // Reading with >> stops before the line end. The first getline therefore takes only
            // that remainder, and the second one gets the record. BRANCHE below needs the same
            // step.
            std::string rest, first;
            std::getline(in, rest);
            std::getline(in, first);
            EXPECT_EQ(first.rfind("Deutschland||D|1|N|5|N|5|", 0), 0u) << first;
        }
        if (name == "BRANCHE") {
            std::string rest, first;
            std::getline(in, rest);
            std::getline(in, first);
            EXPECT_EQ(first, "Handel");
        }
    }
}

// The tag lists of the structural indexes as libdbd-xbase-perl reads them, and the keys of one tag.
TEST_F(CompatVdadm, IndexTagsReadByIndexDump) {
    if (!haveTool("index_dump")) GTEST_SKIP() << "index_dump not installed";
    TempDir dir;
    ASSERT_EQ(vdadm({"init", dir.path()}).code, 0);
    std::map<std::string, std::set<std::string>> want;
    for (const auto& c : catalogTags()) want[c.table].insert(c.tag);
    // The catalogue's own index is not among the tags that it lists, so it is added here.
    want["INDEXSYS"].insert(kCatalogIndexTag);
    for (const auto& [table, tags] : want) {
        SCOPED_TRACE(table);
        Result r = runCommand("index_dump -type=char " + quote(dir.file(table + ".CDX")));
        ASSERT_EQ(r.code, 0) << r.err;
        std::istringstream in(r.out);
        // As a set, because the order in which the tool lists the tags does not matter.
        std::set<std::string> got;
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) got.insert(line);
        EXPECT_EQ(got, tags) << r.out;
    }
    // LANDX: one key per country, upper case, each with its record number.
    Result r = runCommand("index_dump -type=char " + quote(dir.file("LAND.CDX")) + " LANDX");
    ASSERT_EQ(r.code, 0) << r.err;
    std::istringstream in(r.out);
    std::set<int> recnos;
    std::vector<std::string> keys;
    for (std::string line; std::getline(in, line);) {
        // A key may contain blanks itself, so the line is split at the last one: "DEUTSCHLAND   1"
        // gives the key DEUTSCHLAND, once trimmed, and record number 1.
        auto sp = line.find_last_of(' ');
        ASSERT_NE(sp, std::string::npos) << line;
        keys.push_back(rtrim(line.substr(0, sp)));
        recnos.insert(std::stoi(line.substr(sp + 1)));
    }
    EXPECT_EQ(keys.size(), countries().size());
    // The set counts different record numbers; equal to the number of countries, it means that no
    // record is listed twice.
    EXPECT_EQ(recnos.size(), countries().size());
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    EXPECT_NE(std::find(keys.begin(), keys.end(), "DEUTSCHLAND"), keys.end());
}

// The note of an address through the admin command: import from UTF-8, export in UTF-8 and in
// code page 850 with CR LF, appending, and the refusals.
TEST_F(VdadmTest, NoteImportAndExport) {
    TempDir dir;
    ASSERT_EQ(vdadm({"init", dir.path(), "--demo", "5"}).code, 0);
    std::string number;
    {
        auto t = Table::open(findFileNoCase(dir.path(), "KUNDENST.DBF"), OpenOptions(true, true));
        t->goTop();
        // Goes through long so that the number has no decimals when it becomes a command argument.
        number = std::to_string(long(t->getNumber("KUNDEN_NR")));
    }
    // The literal is split before the "e" because e is a hex digit and would otherwise be taken
    // into the escape \x9F. The same split occurs in the expected texts below.
    std::ofstream(dir.file("in.txt"), std::ios::binary) << "Gr\xC3\xBC\xC3\x9F" "e\nzweite Zeile \xE2\x82\xAC\n";
    Result r = vdadm({"notiz-import", dir.path(), number, dir.file("in.txt")});
    ASSERT_EQ(r.code, 0) << r.err;
    // UTF-8 with LF by default, as text files here are.
    r = vdadm({"notiz-export", dir.path(), number, dir.file("out.txt")});
    ASSERT_EQ(r.code, 0) << r.err;
    // The line end that closed the imported file is not part of the stored note.
    EXPECT_EQ(readAll(dir.file("out.txt")), "Gr\xC3\xBC\xC3\x9F" "e\nzweite Zeile \xE2\x82\xAC");
    // Characters are counted, not UTF-8 bytes: 5 for the first word, 1 line break and 14 for the
    // second line.
    EXPECT_NE(r.out.find("Es wurden 20 Zeichen exportiert"), std::string::npos) << r.out;
    // The code page 850 form with CR LF for older programs.
    r = vdadm({"notiz-export", dir.path(), number, dir.file("out.txt"), "--codepage850"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(readAll(dir.file("out.txt")), "Gr\x81\xE1" "e\r\nzweite Zeile \x80");
    // One more than before, since the line break now counts as CR and LF.
    EXPECT_NE(r.out.find("Es wurden 21 Zeichen exportiert"), std::string::npos) << r.out;
    ASSERT_EQ(vdadm({"notiz-import", dir.path(), number, dir.file("in.txt"), "--anhaengen"}).code, 0);
    ASSERT_EQ(vdadm({"notiz-export", dir.path(), number, dir.file("out.txt"), "--codepage850"}).code, 0);
    // Exactly one line break separates the old note from the appended text.
    EXPECT_EQ(readAll(dir.file("out.txt")), "Gr\x81\xE1" "e\r\nzweite Zeile \x80\r\nGr\x81\xE1" "e\r\nzweite Zeile \x80");
    // An address that does not exist, an input file that does not exist, and a number that is
    // none: each ends with code 1.
    EXPECT_EQ(vdadm({"notiz-export", dir.path(), "999998", dir.file("x.txt")}).code, 1);
    EXPECT_EQ(vdadm({"notiz-import", dir.path(), number, dir.file("fehlt.txt")}).code, 1);
    EXPECT_EQ(vdadm({"notiz-import", dir.path(), "abc", dir.file("in.txt")}).code, 1);
}

// The special search through the admin command: every hit of a town in number order, the
// not-found note and a wrong call.
TEST_F(VdadmTest, SearchFindsEveryAddressOfATown) {
    TempDir dir;
    ASSERT_EQ(vdadm({"init", dir.path(), "--demo", "40"}).code, 0);
    std::string town;
    // The table is read directly and serves as the reference against which the hits of the search
    // are judged.
    std::map<long, std::string> towns;  // number -> ORT of every live address
    {
        auto t = Table::open(findFileNoCase(dir.path(), "KUNDENST.DBF"), OpenOptions(true, true));
        for (t->goTop(); !t->eof(); t->skip(1))
            if (long(t->getNumber("KUNDEN_NR")) != 999999) towns[long(t->getNumber("KUNDEN_NR"))] = rtrim(t->getString("ORT"));
        t->goTop();
        // Taking the town from the first record guarantees at least one hit. It stays in the code
        // page form, like the towns in the map.
        town = rtrim(t->getString("ORT"));
    }
    ASSERT_FALSE(town.empty());
    // The command line is UTF-8, so the town is converted before it is passed on.
    Result r = vdadm({"suche", dir.path(), "ort", vd::oemToUtf8(town), "--alle"});
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<long> numbers;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) numbers.push_back(std::stol(line.substr(0, line.find(';'))));
    size_t want = 0;
    // Counts towns that contain the text, not only equal ones, because the search is expected to
    // find a town also as part of a longer name.
    for (const auto& [n, ort] : towns) want += ort.find(town) != std::string::npos ? 1 : 0;
    EXPECT_EQ(numbers.size(), want) << r.out;
    EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
    // A number not in the map would add an empty town here, in which the non-empty search text
    // cannot be found, so a false hit is reported.
    for (long n : numbers) EXPECT_NE(towns[n].find(town), std::string::npos) << n;

    r = vdadm({"suche", dir.path(), "firma", "xqzwv"});
    EXPECT_EQ(r.code, 1);
    // A search without a hit is an error for the caller: code 1, and the message names the field
    // that was searched.
    EXPECT_NE(r.err.find("Keine Adresse mit Firmenname"), std::string::npos) << r.err;
    EXPECT_EQ(vdadm({"suche", dir.path(), "plz", "1"}).code, 1);
}

// A hit's line is split at its semicolons: a semicolon inside a company name is quoted.
TEST_F(VdadmTest, SearchLinesKeepTheirColumnsWhateverTheCompanyHolds) {
    TempDir dir;
    ASSERT_EQ(vdadm({"init", dir.path()}).code, 0);
    {
        std::ofstream f(dir.file("neu.csv"), std::ios::binary);
        // One company holds the separator, the other a comma and doubled quotes, so both ways of
        // damaging a column are covered.
        f << "Firma;Straße;PLZ;Ort\n\"Wabe; Söhne KG\";Lindenweg 3;21335;Lüneburg\n"
             "\"Wabe, Schmidt \"\"Eins\"\"\";Am Hafen 1;20457;Hamburg\n";
    }
    Result r = vdadm({"import", dir.path(), dir.file("neu.csv"), "--format", "csv"});
    ASSERT_EQ(r.code, 0) << r.err << r.out;
    r = vdadm({"suche", dir.path(), "firma", "Wabe", "--alle"});
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<std::string> companies;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        // Fields as a CSV reader with ';' takes them: quotes hold separators and double themselves.
        std::vector<std::string> fields(1);
        bool quoted = false;
        for (size_t i = 0; i < line.size(); ++i) {
            const char c = line[i];
            // Inside quotes two quotes stand for one, and the second is skipped: "a""b" gives a"b.
            // This must be tested before the plain quote, which would end the quoted part.
            if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') fields.back() += '"', ++i;
            else if (c == '"') quoted = !quoted;
            else if (c == ';' && !quoted) fields.emplace_back();
            else fields.back() += c;
        }
        // A separator taken from within a company name would give four fields here.
        ASSERT_EQ(fields.size(), 3u) << line;
        companies.push_back(fields[1]);
    }
    // The order of the hits is not under test. Sorted by bytes, "Wabe," comes before "Wabe;"
    // because the comma has the lower code.
    std::sort(companies.begin(), companies.end());
    EXPECT_EQ(companies, (std::vector<std::string>{"Wabe, Schmidt \"Eins\"", "Wabe; Söhne KG"})) << r.out;
}

TEST_F(VdadmTest, WriterExportAndItsRepeat) {
    TempDir dir;
    const std::string data = dir.path() + "/daten", out = dir.path() + "/Briefe";
    ASSERT_EQ(vdadm({"init", data, "--demo", "40"}).code, 0);
    // Gives the command its own settings directory, so the settings of whoever runs the test are
    // neither read nor changed. As a prefix it applies to this one command.
    const std::string env = "XDG_CONFIG_HOME=" + quote(dir.path() + "/cfg") + " ";
    auto run = [&](const std::vector<std::string>& args) {
        std::string cmd = env + quote(kVdadm);
        for (const auto& a : args) cmd += " " + quote(a);
        return runCommand(cmd);
    };
    auto rows = [&] {
        std::string csv = readAll(out + "/Adressen.csv");
        // Line ends minus the header line; this counts rows correctly as long as no field holds a
        // line break.
        return std::count(csv.begin(), csv.end(), '\n') - 1;
    };
    Result r = run({"export", data, "--format", "writer", "--out", out});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), out + "/Vardeno Adressen.odb");
    const long all = rows();
    // More rows than the 40 addresses, so an address can take up more than one row.
    EXPECT_GT(all, 40);
    EXPECT_EQ(run({"export", data, "--format", "writer", "--out", out}).code, 1) << "replaced only when asked";

    // The repeat takes the folder's recorded selection, here narrowed by hand.
    std::string ini = readAll(out + "/Auswahl.ini");
    // The five characters are "PLZ=" and its line end, so only an empty entry matches. If it is
    // missing, replace throws and the test fails.
    ini.replace(ini.find("PLZ=\n"), 5, "PLZ=1\n");
    {
        std::ofstream f(out + "/Auswahl.ini", std::ios::binary);
        f << ini;
    }
    // Only the folder is named; data directory and selection must come from the recorded file.
    r = run({"export", "--aktualisieren", out});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_GT(rows(), 0);
    // Fewer rows, but not none: the narrowed postcode was applied, and the existing files were
    // replaced without being asked for by an option.
    EXPECT_LT(rows(), all);

    const std::vector<std::pair<std::vector<std::string>, std::string>> wrong = {
        {{"export", "--aktualisieren", dir.path() + "/fehlt"}, "gibt es keine Serienbrief-Daten (Auswahl.ini fehlt)"},
        {{"export", data, "--aktualisieren", out}, "--aktualisieren nimmt nur den Ordner"},
    };
    for (const auto& [args, text] : wrong) {
        r = run(args);
        EXPECT_EQ(r.code, 1) << args.back();
        EXPECT_NE(r.err.find(text), std::string::npos) << r.err;
    }
    // Puts a prefix in front of the recorded path: /tmp/x would become /nirgends//tmp/x, which
    // does not exist. The repeat must then say that the data directory is gone.
    ini.replace(ini.find("Datenverzeichnis="), std::string("Datenverzeichnis=").size(), "Datenverzeichnis=/nirgends/");
    {
        std::ofstream f(out + "/Auswahl.ini", std::ios::binary);
        f << ini;
    }
    r = run({"export", "--aktualisieren", out});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("ist kein Datenverzeichnis"), std::string::npos) << r.err;
}
