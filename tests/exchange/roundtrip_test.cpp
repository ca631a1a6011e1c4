// Whole address stocks travel through vCard and CSV with vdadm: export, import into a new data
// directory, and the dumps of both agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "exchange/csv.h"
#include "exchange/exchange_fixture.h"

namespace fs = std::filesystem;

namespace {

// The macro has to be a string literal, as the compiler joins it with the text that follows.
const std::string kVdadm = VD_TEST_BINARY_DIR "/../vdadm";

// The named columns of a vdadm dump, one line per record, sorted.
std::vector<std::string> columns(const std::string& dump, const std::vector<std::string>& names) {
    // Row 0 holds the column names, so records start at row 1. An empty dump gives an empty list,
    // which is why the caller also checks the number of records.
    auto t = vd::xch::readCsv(dump);
    std::vector<std::string> out;
    if (t.rows.empty()) return out;
    std::vector<size_t> idx;
    for (const auto& n : names) {
        // EXPECT reports an unknown name but lets the loop go on. The index is then the header's
        // length, which the bound check below turns into an empty cell for rows no longer than the
        // header.
        auto it = std::find(t.rows[0].begin(), t.rows[0].end(), n);
        EXPECT_NE(it, t.rows[0].end()) << n;
        idx.push_back(static_cast<size_t>(it - t.rows[0].begin()));
    }
    for (size_t r = 1; r < t.rows.size(); ++r) {
        std::string line;
        // Each cell ends with a bar, so the cells A and B give "A|B|" and an empty cell still
        // keeps its place.
        for (size_t i : idx) line += (i < t.rows[r].size() ? t.rows[r][i] : "") + "|";
        out.push_back(line);
    }
    // Sorting makes the comparison independent of the order in which the records were stored.
    std::sort(out.begin(), out.end());
    return out;
}

// The address number and the contact count are not in this list; the count is compared on its own
// further down.
const std::vector<std::string> kAddressColumns = {"FIRMA", "SP1", "SP2", "FSORT", "ANREDE", "STRASSE", "POSTFACH",
                                                  "PLZ", "PLZ2", "ORT", "LAND", "TELEFON", "TELEFAX", "TELEX",
                                                  "BTX", "BRANCHE", "BEMERKUNG", "NOTIZ", "SP3", "SP4"};
const std::vector<std::string> kContactColumns = {"NAME1", "VORNAME1", "SEX", "INFOKZ1", "FUNKTION1", "BEREICH1",
                                                  "ABTEILUNG1", "TELEFON1", "TELGESCH", "HANDY", "TELEFAX1",
                                                  "EMAIL", "BEMERK11", "BEMERK12", "GEBTAG"};

// The parameter is the file extension. It also serves as the format name, except that vcf is
// called vcard on the command line.
class RoundTrip : public ::testing::TestWithParam<std::string> {};

TEST_P(RoundTrip, ExportImportDumpAgree) {
    ASSERT_TRUE(fs::exists(kVdadm)) << kVdadm;
    addrtest::DataDir src;
    vd::G().DEFPFAD = src.dir();
    xtest::fillStock();
    // The contact counts as the program keeps them.
    for (int nr : {691150, 123456}) {
        // The order must be set before the seek, which looks for the number as text of width 6.
        // The record is locked before the fields are put, and committed before it is unlocked.
        auto& t = vd::OAPP()->kundenst()->table();
        t.setOrder("KUNDX");
        ASSERT_TRUE(t.seek(vd::db::Value::str(vd::STR(nr, 6))));
        ASSERT_TRUE(t.lockRecord());
        t.putNumber("ANZANSPR", nr == 691150 ? 2 : 1);
        // SP3 and SP4 hold only the digits of TELEFON and TELEX, so "030/1" becomes "0301". Both
        // are among the compared columns, so the source needs them filled before the export.
        t.putString("SP3", vd::CHARONLY("0123456789", t.getString("TELEFON")));
        t.putString("SP4", vd::CHARONLY("0123456789", t.getString("TELEX")));
        t.commit();
        t.unlockRecord();
    }
    // From here on the tables are used only by separate vdadm processes, so the test's own session
    // ends first.
    src.stop();
    const std::string fmt = GetParam();
    const std::string file = src.dir() + "bestand." + fmt;
    // Starting at -1 makes the checks for 0 fail if no exit status is ever stored.
    int st = -1;
    std::string out = xtest::run(kVdadm + " export " + src.dir() + " --format " + (fmt == "vcf" ? "vcard" : fmt) +
                                     " --out " + file + " 2>&1",
                                 &st);
    ASSERT_EQ(st, 0) << out;
    // The export counts rows, not addresses: 691150 has two contacts and gives two, 123456 gives
    // one, and the two addresses without a contact give one each, 2 + 1 + 1 + 1 = 5.
    EXPECT_NE(out.find("Adressen:     5"), std::string::npos) << out;

    const std::string dst = src.dir() + "neu/";
    out = xtest::run(kVdadm + " init " + dst + " 2>&1", &st);
    ASSERT_EQ(st, 0) << out;
    out = xtest::run(kVdadm + " import " + dst + " " + file + " 2>&1", &st);
    ASSERT_EQ(st, 0) << out;
    // The import joins the five rows again into 4 addresses with 2 + 1 = 3 contacts.
    EXPECT_NE(out.find("4 Adressen  + 3 Ansprechpartner"), std::string::npos) << out;

    for (const char* table : {"KUNDENST", "KONTAKT"}) {
        const auto& cols = std::string(table) == "KUNDENST" ? kAddressColumns : kContactColumns;
        // Error output is not redirected here, so that messages cannot mix with the CSV that is
        // parsed.
        auto a = columns(xtest::run(kVdadm + " dump " + src.dir() + " " + table), cols);
        auto b = columns(xtest::run(kVdadm + " dump " + dst + " " + table), cols);
        EXPECT_EQ(a, b) << table;
        // The fixed sizes catch the case where both dumps are empty and would agree for that
        // reason.
        EXPECT_EQ(a.size(), std::string(table) == "KUNDENST" ? 4u : 3u);
    }
    auto counts = columns(xtest::run(kVdadm + " dump " + dst + " KUNDENST"), {"FIRMA", "ANZANSPR"});
    EXPECT_EQ(counts, columns(xtest::run(kVdadm + " dump " + src.dir() + " KUNDENST"), {"FIRMA", "ANZANSPR"}));

    // A second import adds nothing.
    out = xtest::run(kVdadm + " import " + dst + " " + file + " 2>&1", &st);
    EXPECT_EQ(st, 0);
    EXPECT_NE(out.find("0 Adressen  + 0 Ansprechpartner"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Formats, RoundTrip, ::testing::Values("vcf", "csv"));

TEST(VdadmExchange, HelpListsFormatsAndErrorsAreGerman) {
    ASSERT_TRUE(fs::exists(kVdadm));
    int st = -1;
    std::string out = xtest::run(kVdadm + " export --help", &st);
    EXPECT_EQ(st, 0);
    // The blanks around the name make it match as a whole word, so "wordperfect" does not pass for
    // "word".
    for (const char* f : {"word", "wordperfect", "amipro", "ascii", "dbase", "text4", "starwriter", "textmaker",
                          "labels", "vcard", "csv"})
        EXPECT_NE(out.find(std::string("    ") + f + " "), std::string::npos) << f;
    out = xtest::run(kVdadm + " export /tmp --format quatsch 2>&1", &st);
    EXPECT_EQ(st, 1);
    EXPECT_NE(out.find("Unbekanntes Format"), std::string::npos);
    // The expected message is about the directory, not about the CSV file.
    out = xtest::run(kVdadm + " import /tmp /tmp/x.csv 2>&1", &st);
    EXPECT_EQ(st, 1);
    EXPECT_NE(out.find("kein Datenverzeichnis"), std::string::npos);
    addrtest::DataDir d;
    d.stop();
    out = xtest::run(kVdadm + " export " + d.dir() + " --format dbase --out " + d.dir() + "Kundenst.dbf 2>&1", &st);
    EXPECT_EQ(st, 1);
    EXPECT_NE(out.find("gehört zum Datenbestand"), std::string::npos) << out;
    // Without --out: the current folder, not the shared data directory.
    const std::string here = d.dir() + "hier/";
    fs::create_directories(here);
    // The export names its file itself, so only the folder is in question; the && skips vdadm if
    // the change of folder fails.
    out = xtest::run("cd " + here + " && " + kVdadm + " export " + d.dir() + " --format word 2>&1", &st);
    EXPECT_EQ(st, 0) << out;
    EXPECT_TRUE(fs::exists(here + "ADRADR01.TXT"));
    EXPECT_FALSE(fs::exists(d.dir() + "ADRADR01.TXT"));
}

TEST(VdadmExchange, ImportNamesAddressesWhoseCharactersWereReplaced) {
    addrtest::DataDir d;
    d.stop();
    const std::string file = d.dir() + "karten.vcf";
    {
        // Binary mode writes the CRLF line ends just as they stand in the text.
        FILE* f = std::fopen(file.c_str(), "wb");
        ASSERT_TRUE(f);
        const std::string text =
            "BEGIN:VCARD\r\nVERSION:4.0\r\nKIND:individual\r\nN:Yılmaz;Ayşe;;;\r\nFN:Ayşe Yılmaz\r\nEND:VCARD\r\n"
            "BEGIN:VCARD\r\nVERSION:4.0\r\nKIND:individual\r\nN:Frank;Monika;;;\r\nFN:Monika Frank\r\nEND:VCARD\r\n";
        std::fwrite(text.data(), 1, text.size(), f);
        // Closing writes out the buffer, so the complete file is there before vdadm opens it.
        std::fclose(f);
    }
    int st = -1;
    const std::string out = xtest::run(kVdadm + " import " + d.dir() + " " + file + " 2>&1", &st);
    EXPECT_EQ(st, 0) << out;
    EXPECT_NE(out.find("2 Adressen  + 0 Ansprechpartner"), std::string::npos) << out;
    // Only the ş is replaced. The dotless i is in the code page and stays, so it is not named
    // among the losses.
    EXPECT_NE(out.find("\"Ayşe Yılmaz\" (Nr. 1): Zeichen außerhalb des Zeichensatzes der Tabellen ersetzt (ş): "
                       "\"Ayşe Yılmaz\" -> \"Ayse Yılmaz\""),
              std::string::npos)
        << out;
    // An address that lost nothing is not mentioned.
    EXPECT_EQ(out.find("Monika"), std::string::npos) << out;
    const std::string dump = xtest::run(kVdadm + " dump " + d.dir() + " KUNDENST");
    EXPECT_NE(dump.find("Yılmaz Ayse"), std::string::npos) << dump;  // the sort key text
    // The key is "Frank Monika" in capitals without the blank, cut from 11 to 10 characters.
    EXPECT_NE(dump.find("FRANKMONIK"), std::string::npos) << dump;
}

}  // namespace
