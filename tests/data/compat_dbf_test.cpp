// Our tables and memos read by independent readers (dbfread, pgdbf); tables written by
// python3-dbf read, indexed and checked by us.
#include <gtest/gtest.h>

#include "data/dberror.h"
#include "data/table.h"
#include "data/table_testutil.h"
#include "util/codepage.h"

using namespace vd::db;
using vdtest::TableDir;

namespace {

// A python3 elsewhere on the PATH is used only when /usr/bin/python3 does not exist. havePython
// and the script runs share this choice, so the module probed is the one the script later imports.
const char* python() { return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

// The probe is the import itself: a missing module or a missing interpreter both end in a nonzero
// status, and the calling test is skipped.
bool havePython(const char* module) {
    int st = 0;
    vdtest::run(std::string(python()) + " -c 'import " + module + "' 2>/dev/null", &st);
    return st == 0;
}

// One expected row, shared by the writing and reading tests. Records are appended in list order,
// so nr must equal the record number; the python3-dbf test moves with goTo(nr).
struct Rec {
    int nr;
    const char* name;  // code page 850
    double betrag;
    int y, m, d;  // 0 = empty date
    bool aktiv;
    std::string notiz;
    bool deleted;
};

// Record 2 is the only deleted one and has the empty date and empty memo. Each live record needs a
// memo of at least four bytes, because the pgdbf test compares the last four. 1234567.89 takes all
// ten places of BETRAG. In a new text, split the literal if a hex digit follows an \x escape,
// since the escape would swallow it.
std::vector<Rec> sampleRecords() {
    return {
        {1, "M\x81ller", 12.5, 2024, 2, 29, true, "Notiz mit \x84 und \xE1\r\nZweite Zeile", false},
        {2, "Gro\xE1", -3.25, 0, 0, 0, false, "", true},
        {3, "\x8Erger", 0, 1999, 12, 31, false, std::string(2000, 'x') + "Ende", false},
        {4, "\x99lmann", 1234567.89, 2000, 1, 1, true, "kurz", false},
    };
}

void writeSample(const std::string& path, Driver d) {
    Table::create(path,
                  {{"NR", 'N', 6, 0}, {"NAME", 'C', 20, 0}, {"BETRAG", 'N', 10, 2}, {"DATUM", 'D', 8, 0}, {"AKTIV", 'L', 1, 0},
                   {"NOTIZ", 'M', 10, 0}},
                  d);
    auto t = Table::open(path, {false, false, d});
    for (const Rec& r : sampleRecords()) {
        t->appendBlank();
        t->putNumber("NR", r.nr);
        t->putString("NAME", r.name);
        t->putNumber("BETRAG", r.betrag);
        // An empty date or memo is not written at all, so the reader meets the field as
        // appendBlank left it.
        if (r.y) t->putDate("DATUM", vd::Date::fromYMD(r.y, r.m, r.d));
        t->putBool("AKTIV", r.aktiv);
        if (!r.notiz.empty()) t->putString("NOTIZ", r.notiz);
        if (r.deleted) t->deleteRecord();
    }
}

// One line per record as the reader prints it (UTF-8).
std::string expectedLine(const Rec& r) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "%d|%s|%.2f|", r.nr, vd::oemToUtf8(r.name).c_str(), r.betrag);
    std::string s = buf;
    if (r.y) {
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", r.y, r.m, r.d);
        s += buf;
    } else {
        s += "None";
    }
    // The length is counted in code page 850 bytes, one per character, so it equals Python's len()
    // of the decoded text: 31 for record 1, where UTF-8 would give 33. The cut at 40 comes before
    // the conversion for the same reason and cannot split a UTF-8 sequence.
    s += std::string("|") + (r.aktiv ? "True" : "False") + "|" + std::to_string(r.notiz.size()) + "|" +
         vd::oemToUtf8(r.notiz.substr(0, 40));
    return s;
}

// The parameter is the driver, which also decides whether the memo file is an FPT or a DBT.
class CompatDbf : public ::testing::TestWithParam<Driver> {};

}  // namespace

TEST_P(CompatDbf, DbfreadReadsOurTablesAndMemos) {
    if (!havePython("dbfread")) GTEST_SKIP() << "python3-dbfread not installed";
    TableDir dir;
    std::string path = dir.file("KUNDEN.DBF");
    writeSample(path, GetParam());
    const std::string script = dir.file("lies.py");
    // Strict decoding turns an undecodable byte into a failed run. Line breaks are printed as <CR>
    // and <LF> so that each record stays on one output line.
    vdtest::writeAll(script,
                     "import sys, dbfread\n"
                     "t = dbfread.DBF(sys.argv[1], encoding='cp850', char_decode_errors='strict')\n"
                     "def line(r):\n"
                     "    n = r['NOTIZ'] or ''\n"
                     "    d = r['DATUM'].isoformat() if r['DATUM'] else 'None'\n"
                     "    return '%d|%s|%.2f|%s|%s|%d|%s' % (r['NR'], r['NAME'], r['BETRAG'], d, r['AKTIV'], len(n), n[:40])\n"
                     "for r in t: print('R ' + line(r).replace('\\r', '<CR>').replace('\\n', '<LF>'))\n"
                     "for r in t.deleted: print('D ' + line(r).replace('\\r', '<CR>').replace('\\n', '<LF>'))\n");
    int st = 0;
    std::string out = vdtest::run(std::string(python()) + " " + script + " " + path + " 2>&1", &st);
    ASSERT_EQ(st, 0) << out;
    std::string expected;
    // The script prints the live records first and the deleted ones after them, so the expected
    // order is 1, 3, 4, then 2.
    for (bool del : {false, true})
        for (const Rec& r : sampleRecords())
            if (r.deleted == del) {
                std::string l = expectedLine(r);
                // Same replacement as in the script. The inner loop ends because neither
                // substitute contains the character it replaces.
                for (auto [from, to] : {std::pair<std::string, std::string>{"\r", "<CR>"}, {"\n", "<LF>"}})
                    for (size_t p; (p = l.find(from)) != std::string::npos;) l.replace(p, 1, to);
                expected += (del ? "D " : "R ") + l + "\n";
            }
    EXPECT_EQ(out, expected);
}

TEST_P(CompatDbf, PgdbfConvertsOurTables) {
    if (std::system("command -v pgdbf >/dev/null 2>&1") != 0) GTEST_SKIP() << "pgdbf not installed";
    TableDir dir;
    std::string path = dir.file("KUNDEN.DBF");
    writeSample(path, GetParam());
    const std::string memo = dir.file(GetParam() == Driver::CDX ? "KUNDEN.FPT" : "KUNDEN.DBT");
    int st = 0;
    std::string out = vdtest::run("pgdbf -s cp850 -m " + memo + " " + path + " 2>&1", &st);
    ASSERT_EQ(st, 0) << out;
    // The COPY block holds the live records, tab separated, in file order.
    auto copy = out.find("COPY");
    ASSERT_NE(copy, std::string::npos) << out;
    // Skip the rest of the COPY line itself, then cut at the backslash and dot that end the block.
    std::string data = out.substr(out.find('\n', copy) + 1);
    data = data.substr(0, data.find("\\."));
    std::vector<std::string> lines;
    for (size_t p = 0, e; (e = data.find('\n', p)) != std::string::npos; p = e + 1) lines.push_back(data.substr(p, e - p));
    // Only the first three columns and the end of the memo, which is the last column, are
    // compared; date and logical are left out.
    std::vector<std::string> expect, memoEnds;
    for (const Rec& r : sampleRecords()) {
        if (r.deleted) continue;
        char buf[64];
        std::snprintf(buf, sizeof buf, "%d\t%s\t%.2f\t", r.nr, vd::oemToUtf8(r.name).c_str(), r.betrag);
        expect.push_back(buf);
        // A memo shorter than four bytes would make the subtraction wrap and substr throw.
        memoEnds.push_back(r.notiz.substr(r.notiz.size() - 4) + "\n");
    }
    // Three live records must give three lines; a raw line feed from the memo of record 1 would
    // add a fourth.
    ASSERT_EQ(lines.size(), expect.size()) << out;
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].substr(0, expect[i].size()), expect[i]);
        // The added newline ties the match to the end of the line: for record 4 the last five
        // characters must be "kurz" and the newline.
        EXPECT_EQ((lines[i] + "\n").substr(lines[i].size() + 1 - memoEnds[i].size()), memoEnds[i]) << lines[i];
    }
}

INSTANTIATE_TEST_SUITE_P(Compat, CompatDbf, ::testing::Values(Driver::CDX, Driver::NTX),
                         [](const ::testing::TestParamInfo<Driver>& i) { return i.param == Driver::CDX ? "CDX" : "NTX"; });

namespace {

// dbfType is passed to the script and also names the test case, so it may hold only characters
// allowed in a test name.
struct Flavour {
    const char* dbfType;  // python3-dbf table type
    const char* file;
    Driver driver;
};

class CompatPythonDbf : public ::testing::TestWithParam<Flavour> {};

}  // namespace

TEST_P(CompatPythonDbf, TablesWrittenElsewhereOpenReadAndIndex) {
    if (!havePython("dbf")) GTEST_SKIP() << "python3-dbf not installed";
    const Flavour f = GetParam();
    TableDir dir;
    const std::string path = dir.file(f.file);
    const std::string script = dir.file("schreib.py");
    // The rows repeat sampleRecords() as UTF-8 text, which the module stores in code page 850;
    // change both together. t[1] counts from zero and is record 2.
    vdtest::writeAll(script,
                     "# -*- coding: utf-8 -*-\n"
                     "import sys, dbf\n"
                     "t = dbf.Table(sys.argv[1], 'NR N(6,0); NAME C(20); BETRAG N(10,2); DATUM D; AKTIV L; NOTIZ M',"
                     " dbf_type=sys.argv[2], codepage='cp850')\n"
                     "t.open(dbf.READ_WRITE)\n"
                     "t.append((1, 'Müller', 12.5, dbf.Date(2024, 2, 29), True, 'Notiz mit ä und ß\\r\\nZweite Zeile'))\n"
                     "t.append((2, 'Groß', -3.25, None, False, ''))\n"
                     "t.append((3, 'Ärger', 0, dbf.Date(1999, 12, 31), False, 'x' * 2000 + 'Ende'))\n"
                     "t.append((4, 'Ölmann', 1234567.89, dbf.Date(2000, 1, 1), True, 'kurz'))\n"
                     "dbf.delete(t[1])\n"
                     "t.close()\n");
    int st = 0;
    std::string out = vdtest::run(std::string(python()) + " " + script + " " + path + " " + f.dbfType + " 2>&1", &st);
    ASSERT_EQ(st, 0) << out;

    auto t = Table::open(path, {false});
    EXPECT_EQ(t->driver(), f.driver);  // chosen from the memo file beside it
    const auto recs = sampleRecords();
    // The deleted record still counts, so this is 4.
    ASSERT_EQ(t->recCount(), recs.size());
    for (const Rec& r : recs) {
        t->goTo(uint32_t(r.nr));
        SCOPED_TRACE(r.nr);
        EXPECT_EQ(t->deleted(), r.deleted);
        EXPECT_EQ(t->getNumber("NR"), r.nr);
        // Character fields come back padded to their full width: "Müller" is followed by 14
        // blanks. The memo below is compared without padding.
        EXPECT_EQ(t->getString("NAME"), (std::string(r.name) + std::string(20, ' ')).substr(0, 20));
        EXPECT_DOUBLE_EQ(t->getNumber("BETRAG"), r.betrag);
        EXPECT_EQ(t->getDate("DATUM"), r.y ? vd::Date::fromYMD(r.y, r.m, r.d) : vd::Date{});
        EXPECT_EQ(t->getBool("AKTIV"), r.aktiv);
        EXPECT_EQ(t->getMemo("NOTIZ"), r.notiz);
    }
    // Index it, change it, and keep it sound.
    ASSERT_TRUE(t->createOrder("NAMEU", "UPPER(NAME)"));
    ASSERT_TRUE(t->createOrder("NRX", "STR(NR,6)"));
    // Hides record 2 from the walk, which leaves three entries.
    t->setShowDeleted(false);
    t->setOrder("NAMEU");
    std::vector<int> order;
    for (t->goTop(); !t->eof(); t->skip()) order.push_back(int(t->getNumber("NR")));
    // By plain byte value M (0x4D) sorts before 0x8E and 0x99, which gives 1, 3, 4; with Ä next to
    // A, record 3 moves to the front.
    const bool ntx = f.driver == Driver::NTX;
    // UPPER: Ä = 0x8E, Ö = 0x99, Ü = 0x9A; NTX orders umlauts beside their base letters.
    EXPECT_EQ(order, ntx ? (std::vector<int>{3, 1, 4}) : (std::vector<int>{1, 3, 4}));
    // A partial key: it matches the first two bytes of the upper-cased name and leaves the table
    // on record 1, whose memo is replaced next.
    ASSERT_TRUE(t->seek(Value::str("M\x9A")));
    EXPECT_EQ(t->recno(), 1u);
    t->putString("NOTIZ", "ersetzt");
    // Becomes record 5, which the check script reads as t[4]. Both orders have to take up its keys
    // before checkIntegrity runs.
    t->appendBlank();
    t->putNumber("NR", 5);
    t->putString("NAME", "Neu");
    t->putString("NOTIZ", std::string(3000, 'n'));
    t->commit();
    EXPECT_TRUE(t->checkIntegrity().empty());
    // Let go of the table before the other program opens the file.
    t.reset();
    // The other side still reads what we changed.
    const std::string check = dir.file("lies.py");
    vdtest::writeAll(check,
                     "import sys, dbf\n"
                     "t = dbf.Table(sys.argv[1]); t.open(dbf.READ_ONLY)\n"
                     "print(t[0].notiz.strip(), len(t[4].notiz), t[4].name.strip())\n");
    out = vdtest::run(std::string(python()) + " " + check + " " + path + " 2>&1", &st);
    EXPECT_EQ(st, 0) << out;
    EXPECT_EQ(out, "ersetzt 3000 Neu\n");
}

// The driver is what Table::open must find out by itself, so each flavour needs its own file name
// and matching memo type.
INSTANTIATE_TEST_SUITE_P(Compat, CompatPythonDbf,
                         ::testing::Values(Flavour{"fp", "FOX.DBF", Driver::CDX}, Flavour{"db3", "DB3.DBF", Driver::NTX}),
                         [](const ::testing::TestParamInfo<Flavour>& i) { return std::string(i.param.dbfType); });
