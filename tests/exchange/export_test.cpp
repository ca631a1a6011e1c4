// The export targets: byte-exact text files, the dBASE tables, the label list, the file-name
// rules and the refusals.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "data/table.h"
#include "exchange/csv.h"
#include "exchange/export.h"
#include "exchange/vcard.h"
#include "exchange/exchange_fixture.h"

namespace xch = vd::xch;
namespace fs = std::filesystem;

namespace {

// A fixed run date, so that anything an export derives from today's date is the same on every run
// and can be compared byte for byte.
const vd::Date kDay = vd::Date::fromYMD(2024, 5, 17);

// gtest builds a new fixture for each test, so every test starts with its own data directory and a
// freshly filled stock, and nothing written by one test is seen by the next. dir.dir() ends in a
// slash: paths are built by plain concatenation here.
class ExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // DEFPFAD is global and keeps its value after a test, so each SetUp has to point it at the
        // directory of its own fixture.
        vd::G().DEFPFAD = dir.dir();
        xtest::fillStock();
        out = dir.dir() + "out/";
        fs::create_directories(out);
    }
    // Runs one export with the settings most tests share. overwrite and withNote keep their
    // defaults, so a second run to the same file name answers Exists; a test that needs either one
    // fills an ExportRequest itself.
    xch::ExportResult exportTo(xch::Target t, const std::string& file, vd::sel::Criteria c = {}) {
        xch::ExportRequest r;
        r.target = t;
        r.file = file;
        r.criteria = c;
        r.today = kDay;
        r.krz = "ADR";
        return xch::runExport(r);
    }
    addrtest::DataDir dir;
    std::string out;
};

// Golden files lie in the source tree, not in the temporary data directory, so an update run
// changes the checkout.
std::string golden(const std::string& name) { return std::string(VD_TEST_SOURCE_DIR) + "/exchange/golden/" + name; }

// Walks the target table instead of a fixed list, so a newly added text target is tested at once
// and fails until its golden file exists.
TEST_F(ExportTest, TextTargetsMatchTheirGoldenFiles) {
    for (const auto& t : xch::targets()) {
        // What remains is compared as bytes: the text targets plus vCard and CSV. The table
        // targets are read back field by field in the tests further down.
        if (!xch::isTextTarget(t.target) && t.target != xch::Target::VCard && t.target != xch::Target::Csv) continue;
        const std::string file = out + t.format + "." + t.ext;
        auto r = exportTo(t.target, file);
        ASSERT_EQ(r.kind, xch::ExportResult::Kind::Done) << t.format << ": " << r.message;
        const std::string g = golden(std::string(t.format) + "." + t.ext);
        // Setting the variable to any value, even an empty one, rewrites the golden file just
        // before it is compared. Such a run passes whatever the export wrote, so the changed files
        // have to be read before they are kept.
        if (std::getenv("VD_UPDATE_GOLDEN")) xtest::writeFile(g, xtest::readFile(file));
        EXPECT_EQ(xtest::readFile(file), xtest::readFile(g)) << t.format;
    }
}

TEST_F(ExportTest, TextFileFrame) {
    auto r = exportTo(xch::Target::Word, out + "w.txt");
    ASSERT_EQ(r.kind, xch::ExportResult::Kind::Done);
    std::string f = xtest::readFile(out + "w.txt");
    ASSERT_FALSE(f.empty());
    // The text ends with the DOS end-of-file character, 0x1A, after the last line.
    EXPECT_EQ(f.back(), '\x1A');
    // Code page 850 and CR LF throughout; no bare LF.
    EXPECT_NE(f.find("Datens\x84tze:     4 /    Adressen:     5 /    Mit Ansprechpartner:     3\r\n"), std::string::npos);
    // The literal is split after \xE1 because a hex escape takes every hex digit that follows, and
    // the "e" of "Straße" is one.
    EXPECT_NE(f.find("Stra\xE1" "e;Ort;Endung;PLZ2\r\n"), std::string::npos);
    for (size_t i = 0; i < f.size(); ++i) {
        if (f[i] == '\n') {
            ASSERT_EQ(f[i - 1], '\r') << i;
        }
    }
    // A value with the separator is quoted, so the columns stay in place.
    EXPECT_NE(f.find("\"B\x81ro; Verwaltung\""), std::string::npos);
    // The message is UTF-8 with a bare CR between its lines, unlike the file. Four records give
    // five addresses because 691150 has two contact persons and yields one address for each.
    EXPECT_EQ(r.message, "Datensätze:     4\rAdressen:     5\rMit Ansprechpartner:     3");
}

// Feeds hand-made entries to dataLine without any table. The same entry is extended step by step,
// so each expectation depends on the assignments above it.
TEST_F(ExportTest, DataLineValues) {
    vd::sel::Entry company;
    company.numberText = "800000";
    company.firma = "Euro~Handel";
    company.plz = "12345";
    company.ort = "Nirgendwo";
    // Not in the country table: no leading "-"; no contact person: no "Herr".
    EXPECT_EQ(xch::dataLine(company, xch::Target::Word), "800000;Euro~Handel;;;;;12345 Nirgendwo;;");
    // Only the target's own separator is replaced inside a value: "Euro~Handel" becomes
    // "Euro-Handel" where "~" parts the columns, while the Word line above keeps it.
    EXPECT_EQ(xch::dataLine(company, xch::Target::AmiPro), "800000~Euro-Handel~~~~~12345 Nirgendwo~~#");
    company.countryFound = true;
    company.landkz2 = "A";
    company.sex = "M";
    // countryFound together with landkz2 puts "A-" before the postcode. Sex "M" fills two columns,
    // "Herr" and the ending "r" that completes "geehrte" to "geehrter".
    EXPECT_EQ(xch::dataLine(company, xch::Target::Word), "800000;Euro~Handel;;;Herr;;A-12345 Nirgendwo;r;");
    vd::sel::Entry contact = company;
    contact.hasContact = true;
    contact.addressLine = false;
    contact.name = "Vogel";
    contact.sex = "W";
    contact.abteilung = "Einkauf";
    contact.language = "E";
    // Language "E" turns the salutation into "Mrs.". Empty fields stay as blank lines, so the town
    // is still the seventh line, and the department carries a leading blank.
    EXPECT_EQ(xch::dataLine(contact, xch::Target::Ascii),
              "800000\r\nEuro~Handel\r\n\r\n Einkauf\r\nMrs. Vogel\r\n\r\nA-12345 Nirgendwo\r\n\r\n");
    // With "R" the name stands alone, without a salutation, although the language is still "E".
    contact.sex = "R";
    EXPECT_EQ(xch::salutationValue(contact), "Vogel");
    // Every field ends in ^R and a line break, empty ones too, and the address closes with ^E, CR
    // and a form feed.
    EXPECT_EQ(xch::dataLine(contact, xch::Target::WordPerfect),
              "800000^R\r\nEuro~Handel^R\r\n^R\r\n Einkauf^R\r\nVogel^R\r\n^R\r\nA-12345 Nirgendwo^R\r\n^R\r\n^R\r\n^E\r\f");
}

// The expected order is 800000, 691150, 123456, 101150. Sorting by number would put 101150 first,
// so the positions show that the sort key decides.
TEST_F(ExportTest, AlphabeticOrderSortsBySortKey) {
    vd::sel::Criteria c;
    c.order = vd::sel::Order::Name;
    ASSERT_EQ(exportTo(xch::Target::Ascii, out + "a.txt", c).kind, xch::ExportResult::Kind::Done);
    std::string f = xtest::readFile(out + "a.txt");
    // The line breaks on both sides let a number match only as a line of its own, not as part of a
    // longer value.
    size_t ff = f.find("\r\n123456\r\n"), eu = f.find("\r\n800000\r\n"), mu = f.find("\r\n691150\r\n"),
           we = f.find("\r\n101150\r\n");
    ASSERT_NE(ff, std::string::npos);
    EXPECT_LT(eu, mu);  // EUROHANDEL, MUELLER, SSSSSSSSSS, WEISSHANS
    EXPECT_LT(mu, ff);
    EXPECT_LT(ff, we);
}

TEST_F(ExportTest, FileNames) {
    // Only a dot in the last path component counts, and of several only the last one. A leading
    // dot belongs to the name, so ".versteckt" gets a suffix added instead of being replaced.
    EXPECT_EQ(xch::replaceSuffix("/Home/My.Dir/adressen.txt", "DBF"), "/Home/My.Dir/adressen.DBF");
    EXPECT_EQ(xch::replaceSuffix("/Home/My.Dir/Adressen", "DBF"), "/Home/My.Dir/Adressen.DBF");
    EXPECT_EQ(xch::replaceSuffix("/a/b.c.d.txt", "TXT"), "/a/b.c.d.TXT");
    EXPECT_EQ(xch::replaceSuffix("/a/.versteckt", "TXT"), "/a/.versteckt.TXT");

    const std::string d = out + "names/";
    fs::create_directories(d);
    EXPECT_EQ(xch::suggestFileName(d, "ADR"), d + "ADRADR01.TXT");
    xtest::writeFile(d + "adradr01.txt", "x");  // another case counts as taken
    EXPECT_EQ(xch::suggestFileName(d, "ADR"), d + "ADRADR02.TXT");
    // Fills 01 to 99 with the zero padding that suggestFileName uses. The next number simply grows
    // to three digits.
    for (int i = 1; i <= 99; ++i) xtest::writeFile(d + "ADRADR" + (i < 10 ? "0" : "") + std::to_string(i) + ".TXT", "x");
    // Never ADRADR01 again when all 99 exist.
    EXPECT_EQ(xch::suggestFileName(d, "ADR"), d + "ADRADR100.TXT");
}

TEST_F(ExportTest, RefusesLiveFilesOfTheDataDirectory) {
    const std::string d = dir.dir();
    // Upper, lower and mixed case are all refused, and so are index and memo files, not just the
    // tables.
    for (const char* name : {"KUNDENST.DBF", "kundenst.dbf", "Kontakt.Cdx", "INDEXSYS.DBF", "land.fpt",
                             "LABELADR.DBF", "ADRESSE.DBF", "zusatz.dbt"}) {
        auto r = exportTo(xch::Target::Dbase, d + name);
        EXPECT_EQ(r.kind, xch::ExportResult::Kind::Refused) << name;
        EXPECT_NE(r.message.find("gehört zum Datenbestand"), std::string::npos) << name;
    }
    // A link to a live table counts as the table.
    fs::create_symlink(d + "KUNDENST.DBF", out + "link.dbf");
    // Writing through the link would overwrite the live table, so the check has to look at what
    // the link points to and not at its name.
    EXPECT_EQ(exportTo(xch::Target::Dbase, out + "link.dbf").kind, xch::ExportResult::Kind::Refused);
    // An empty string means the target is allowed, otherwise it holds the reason. The data
    // directory itself is no obstacle: a name that belongs to no live table may be written there,
    // but a directory that does not exist is refused.
    EXPECT_TRUE(xch::refuseTarget(d + "ADRADR01.TXT", d).empty());
    EXPECT_TRUE(xch::refuseTarget(d + "EXPORT.DBF", d).empty());
    EXPECT_FALSE(xch::refuseTarget(d + "gibtsnicht/x.txt", d).empty());
    // The tables are untouched.
    EXPECT_GT(fs::file_size(d + "KUNDENST.DBF"), 1000u);
}

// Exists is a result of its own, apart from Refused and Failed, and it leaves the old content as
// it was.
TEST_F(ExportTest, ExistingFileReplacedOnlyWhenAsked) {
    xtest::writeFile(out + "da.txt", "alt");
    auto r = exportTo(xch::Target::Ascii, out + "da.txt");
    EXPECT_EQ(r.kind, xch::ExportResult::Kind::Exists);
    EXPECT_EQ(xtest::readFile(out + "da.txt"), "alt");
    xch::ExportRequest q;
    q.target = xch::Target::Ascii;
    q.file = out + "da.txt";
    q.overwrite = true;
    EXPECT_EQ(xch::runExport(q).kind, xch::ExportResult::Kind::Done);
    EXPECT_NE(xtest::readFile(out + "da.txt"), "alt");
}

TEST_F(ExportTest, StreamedFilesHoldTheBytesOfTheWholeOutput) {
    // Enough addresses for several pieces of 64 KiB: the file is the sink's whole text.
    for (int i = 0; i < 1500; ++i) {
        const std::string n = std::to_string(i);
        // Numbers run from 200000 to 201499 and so miss those of the stock. Umlauts and the line
        // break in the note put multi-byte characters and quoted line ends into the stream.
        seltest::putAddress(200000 + i, {{"FIRMA", "Bäckerei Nr. " + n + " GmbH"}, {"SP1", "Bäckerei " + n},
                                         {"STRASSE", "Lange Straße " + n}, {"PLZ", std::to_string(10000 + i)},
                                         {"ORT", "Görlitz"}, {"NOTIZ", "Notiz " + n + "\r\nmit zwei Zeilen"}});
        if (i % 3 == 0) seltest::putContact(200000 + i, {{"NAME1", "Kühn " + n}, {"VORNAME1", "Jörg"}, {"SEX", "M"}});
    }
    // These options have to select the same content as runExport does for the two targets, or the
    // texts differ even though the streaming works.
    vd::sel::Options opt;
    opt.mode = vd::sel::Mode::Export;
    opt.withNote = true;
    xch::CsvSink csv;
    xch::VCardSink vcard;
    vd::sel::NBR_SELECT(vd::sel::Criteria{}, opt, csv);
    vd::sel::NBR_SELECT(vd::sel::Criteria{}, opt, vcard);
    const std::pair<xch::Target, std::string> cases[] = {{xch::Target::Csv, csv.text()}, {xch::Target::VCard, vcard.text()}};
    for (const auto& [target, expected] : cases) {
        ASSERT_GT(expected.size(), 3u * 65536u);  // several pieces
        const std::string file = out + "gross." + xch::targetInfo(target).ext;
        auto r = exportTo(target, file);
        ASSERT_EQ(r.kind, xch::ExportResult::Kind::Done) << r.message;
        // EXPECT_TRUE on the comparison keeps a failure short; EXPECT_EQ would print both texts,
        // each over 196608 bytes.
        EXPECT_TRUE(xtest::readFile(file) == expected) << xch::targetInfo(target).format;
    }
}

TEST_F(ExportTest, FailedWriteIsNoSuccess) {
    for (auto t : {xch::Target::Ascii, xch::Target::Dbase, xch::Target::Csv}) {
        // The directory exists, so the target passes the check for a missing one, but Linux lets
        // nobody create a file there. The error therefore comes from the writing itself and must
        // be reported as Failed, without the summary of counts.
        auto r = exportTo(t, "/proc/self/vd-export-test.txt");
        EXPECT_EQ(r.kind, xch::ExportResult::Kind::Failed) << r.message;
        EXPECT_EQ(r.message.find("Datensätze"), std::string::npos);
    }
}

TEST_F(ExportTest, DbaseTableFields) {
    ASSERT_EQ(exportTo(xch::Target::Dbase, out + "d.dbf").kind, xch::ExportResult::Kind::Done);
    auto t = vd::db::Table::open(out + "d.dbf", vd::db::OpenOptions(false, true));
    EXPECT_EQ(t->fieldCount(), 43);
    // One record per address, not per customer: 691150 takes records 2 and 3.
    EXPECT_EQ(t->recCount(), 5u);
    EXPECT_EQ(t->dbf().version(), 0xF5);
    EXPECT_EQ(t->dbf().codePage(), 0x02);
    // Name order: EUROHANDEL, MUELLER (Schäfer, Vogel), SSSSSSSSSS, WEISSHANS.
    t->goTo(2);
    EXPECT_EQ(t->getString("ADRESSNR"), "691150");
    EXPECT_EQ(t->getString("TEL1"), std::string(20, ' '));  // dialling code only
    EXPECT_EQ(vd::oemToUtf8(t->getString("TELEFAX")).substr(0, 11), "06221/12345");
    // getString pads to the field width, so only the start is compared. The lengths count UTF-8
    // bytes: "Schäfer" has 7 letters but 8 bytes.
    EXPECT_EQ(vd::oemToUtf8(t->getString("ANSPRECH")).substr(0, 8), "Schäfer");
    EXPECT_EQ(t->getString("ANREDE").substr(0, 4), "Frau");
    EXPECT_EQ(vd::oemToUtf8(t->getString("BRIEFANRED")).substr(0, 26), "Sehr geehrte Frau Schäfer");
    t->goTo(1);
    EXPECT_EQ(t->getString("LANDKZ"), std::string(22, ' '));
    EXPECT_EQ(t->getString("ANREDE"), std::string(10, ' '));
    // Without a contact person ANSPRECH holds the company name.
    EXPECT_EQ(t->getString("ANSPRECH").substr(0, 10), "Euro~Hande");
    t->goTo(5);
    EXPECT_EQ(vd::oemToUtf8(t->getString("POSTFACH")).substr(0, 17), "Postfach 12 34 56");
    EXPECT_EQ(t->getString("REPLORT").substr(0, 12), "10115 Berlin");
}

TEST_F(ExportTest, LabelListAndItsLock) {
    const std::string label = xch::labelTablePath(dir.dir(), "ADR");
    vd::sel::Criteria c;
    c.order = vd::sel::Order::Name;
    // No file name is given: the list goes to the path that labelTablePath builds from the data
    // directory and the short name.
    auto r = exportTo(xch::Target::Labels, "", c);
    ASSERT_EQ(r.kind, xch::ExportResult::Kind::Done) << r.message;
    {
        // Held open for the whole block, because this handle is what makes the second run fail. It
        // closes at the end of the block, and only then can the next export replace the list.
        auto t = vd::db::Table::open(label, vd::db::OpenOptions(true, true));
        EXPECT_EQ(t->recCount(), 5u);
        EXPECT_TRUE(t->setOrder("L2"));
        t->goTop();
        EXPECT_EQ(t->getString("L2").substr(0, 10), "Euro~Hande");
        // Another workstation uses the list: the run is refused and the list keeps its records.
        auto again = exportTo(xch::Target::Labels, "", c);
        EXPECT_EQ(again.kind, xch::ExportResult::Kind::Refused);
        EXPECT_NE(again.message.find("anderen Arbeitsplatz"), std::string::npos);
        EXPECT_EQ(t->recCount(), 5u);
    }
    vd::sel::Criteria one;
    one.postcodes = "101";
    ASSERT_EQ(exportTo(xch::Target::Labels, "", one).kind, xch::ExportResult::Kind::Done);
    auto t = vd::db::Table::open(label, vd::db::OpenOptions(true, true));
    // The count drops from five to one, so a run replaces the old list instead of adding to it,
    // and does so without asking.
    EXPECT_EQ(t->recCount(), 1u);
    t->goTop();
    EXPECT_EQ(t->getString("L6"), "123456");
    EXPECT_EQ(t->getString("L12").substr(0, 4), "Herr");
}

// dbfread and pgdbf read the dBASE targets.
class CompatExport : public ExportTest {};

TEST_F(CompatExport, DbaseTargetsReadByIndependentReaders) {
    for (auto target : {xch::Target::Text4, xch::Target::StarWriter, xch::Target::Dbase}) {
        // The target's enumerator is a character and goes into the name, so the three tables do
        // not collide.
        const std::string f = out + "compat" + std::string(1, static_cast<char>(target)) + ".dbf";
        xch::ExportRequest r;
        r.target = target;
        r.file = f;
        r.withNote = true;
        r.criteria.order = vd::sel::Order::Name;
        ASSERT_EQ(xch::runExport(r).kind, xch::ExportResult::Kind::Done);
        int st = -1;
        // With strict decoding dbfread raises an error on a byte that does not fit the table's
        // code page, which shows up as a non-zero exit status.
        std::string py = xtest::run(std::string(xtest::python()) + " -c \"import dbfread,sys; t=dbfread.DBF(sys.argv[1], char_decode_errors='strict');"
                                    " print(len(t.fields)); [print(r['ADRESSNR'], r['NAME'], r['ANSPRECH'], r['ORT'], sep='|') for r in t]\" " +
                                        f,
                                    &st);
        EXPECT_EQ(st, 0) << py;
        // First the field count, then the five records in name order. "~", "#" and "^R" stay as
        // they are, since a table needs no separators, and long values are cut to the field width:
        // 35 for NAME, 25 for ANSPRECH and ORT.
        EXPECT_EQ(py,
                  "43\n800000|Euro~Handel #1 ^R|Euro~Handel #1 ^R|Nirgendwo\n"
                  "691150|Müller & Söhne GmbH|Schäfer|Heidelberg\n691150|Müller & Söhne GmbH|Vogel|Heidelberg\n"
                  "123456|" + std::string(35, 'F') + "|" + std::string(25, 'N') + "|" + std::string(25, 'O') +
                      "\n101150|Weiß, Hans|Weiß, Hans|Berlin\n");
        // The memo file is passed by its exact name, with FPT in capitals, which matters on a
        // case-sensitive file system. Error output is merged in, so a failure message shows what
        // pgdbf complained about.
        std::string pg = xtest::run("pgdbf -s cp850 -m " + xch::replaceSuffix(f, "FPT") + " " + f + " 2>&1", &st);
        EXPECT_EQ(st, 0) << pg;
        EXPECT_NE(pg.find("Müller & Söhne GmbH"), std::string::npos) << pg;
        EXPECT_NE(pg.find("CREATE TABLE"), std::string::npos);
    }
}

}  // namespace
