// The word processor's mail-merge source: the CSV rows as a spreadsheet reader sees them, the
// database document as a zip reader sees it, the recorded selection, and the folder rules.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "exchange/exchange_fixture.h"
#include "exchange/export.h"
#include "exchange/writersource.h"

namespace xch = vd::xch;
namespace fs = std::filesystem;

namespace {

// Each test gets its own data directory with the filled stock and its own settings folder, so
// nothing carries over from one test to the next.
class WriterSource : public ::testing::Test {
protected:
    void SetUp() override {
        vd::G().DEFPFAD = dir.dir();
        xtest::fillStock();
        // The pointer for the extension goes to this test's settings folder.
        const char* old = std::getenv("XDG_CONFIG_HOME");
        // The value is copied because the pointer from getenv may become invalid with the setenv
        // below. The flag keeps a variable that was unset apart from one that was set but empty.
        oldConfig = old ? old : "";
        hadConfig = old != nullptr;
        setenv("XDG_CONFIG_HOME", (dir.dir() + "config").c_str(), 1);
    }
    // The environment belongs to the whole process, so later tests would otherwise go on using
    // this test's folder.
    void TearDown() override {
        if (hadConfig) setenv("XDG_CONFIG_HOME", oldConfig.c_str(), 1);
        else unsetenv("XDG_CONFIG_HOME");
    }
    // For the Writer target, r.file names a folder and not a file. Overwriting is off by default,
    // so a test has to ask for it.
    xch::ExportResult exportTo(const std::string& folder, vd::sel::Criteria c = {}, bool overwrite = false) {
        xch::ExportRequest r;
        r.target = xch::Target::Writer;
        r.file = folder;
        r.criteria = c;
        r.overwrite = overwrite;
        return xch::runExport(r);
    }
    // Cells of the CSV as Python's csv module reads them: one line per row, cells joined by |.
    std::string readCsv(const std::string& folder, const std::string& columns) {
        int st = -1;
        // The script stands in double quotes for the shell, so the Python strings inside use
        // single quotes. The column list is quoted too, as names like "Anschrift 1" hold a blank.
        // It is split at commas, so no column name may contain one.
        std::string out = xtest::run(std::string(xtest::python()) +
                                         " -c \"import csv,sys; r=csv.DictReader(open(sys.argv[1], encoding='utf-8', newline=''), delimiter=';');"
                                         " [print('|'.join(row[c] for c in sys.argv[2].split(','))) for row in r]\" '" +
                                         folder + "/Adressen.csv' '" + columns + "'",
                                     &st);
        EXPECT_EQ(st, 0) << out;
        return out;
    }
    addrtest::DataDir dir;
    std::string oldConfig;
    bool hadConfig = false;
};

TEST_F(WriterSource, RowsReadByASpreadsheetReader) {
    const std::string folder = dir.dir() + "Serienbrief";
    xch::ExportResult r = exportTo(folder);
    ASSERT_EQ(r.kind, xch::ExportResult::Kind::Done) << r.message;
    EXPECT_EQ(r.file, folder + "/Vardeno Adressen.odb");
    // Four addresses give five rows, since 691150 has two contacts.
    EXPECT_EQ(r.summary.written, 5u);
    // One row per contact person, an address without one once; postcode order.
    EXPECT_EQ(readCsv(folder, "Adressnr,Anrede,Vorname,Name,Briefanrede,Telefon,Postfach,PLZ"),
              "101150|Herr|||Sehr geehrter Herr Weiß, Hans||Postfach 12 34 56|10115\n"
              // The shared salutation rule: "Firma" names no sex, and a blank one counts as male.
              "800000|Firma|||Sehr geehrter Herr Euro~Handel #1 ^R|||12345\n"
              "123456|Frau|VVVVVVVVVVVV|NNNNNNNNNNNNNNNNNNNNNNNNN|Sehr geehrte Frau NNNNNNNNNNNNNNNNNNNNNNNNN|44444444444444444444|Postfach 99 99 99|1234567890\n"
              "691150|Frau|Anna|Schäfer|Sehr geehrte Frau Schäfer|||69115\n"
              "691150|Mr.|John|Vogel|Sehr geehrter Mr. Vogel|030/1||69115\n")
        << "a telephone that is only a dialling code (06221/) stays empty";
    // Quotes and separators inside values survive; the block lines are those of the labels.
    EXPECT_EQ(readCsv(folder, "Straße,Anschrift 1,Anschrift 2,Anschrift 3,Anschrift 4"),
              "|Herr|Weiß, Hans|Postfach 12 34 56|\n"
              "Weg \"7\"|Firma|Euro~Handel #1 ^R|Weg \"7\"|\n" +
                  std::string(35, 'T') + "|Frau|" + std::string(35, 'F') + "|" + std::string(35, 'Z') + "|Abt.: " +
                  std::string(30, 'a') + "\n"
              "Hauptstraße 1||Müller & Söhne GmbH|Büro; Verwaltung|Abt.: Einkauf\n"
              "Hauptstraße 1||Müller & Söhne GmbH|Büro; Verwaltung|Mr. Vogel\n");
    // Every value is quoted: the office's text driver reads a quoted "01067" as text.
    const std::string csv = xtest::readFile(folder + "/Adressen.csv");
    // The row must begin at a line start with the quoted number. A missing row fails as well: npos
    // + 1 wraps to 0, which is not equal to npos.
    EXPECT_EQ(csv.find("\"691150\";\"Müller & Söhne GmbH\""), csv.find("\n\"691150\"") + 1);
    // A UTF-8 byte-order mark takes three bytes, so it would fill exactly the part compared here.
    EXPECT_EQ(csv.substr(0, 3), "\"Ad") << "no byte-order mark: it would become part of the first name";
}

TEST_F(WriterSource, DatabaseDocumentIsAnOdfPackage) {
    const std::string folder = dir.dir() + "Serienbrief";
    ASSERT_EQ(exportTo(folder).kind, xch::ExportResult::Kind::Done);
    int st = -1;
    // testzip gives None when all checksums are right. ODF wants the mimetype entry first and
    // uncompressed (method 0), so that the type can be read without unpacking. The manifest is
    // only parsed, which proves that it is well-formed XML.
    std::string out = xtest::run(
        std::string(xtest::python()) +
            " -c \"import zipfile,sys,xml.etree.ElementTree as E; z=zipfile.ZipFile(sys.argv[1]); print(z.testzip());"
            " i=z.infolist(); print(i[0].filename, i[0].compress_type, z.read('mimetype').decode());"
            " ns={'db':'urn:oasis:names:tc:opendocument:xmlns:database:1.0','x':'http://www.w3.org/1999/xlink'};"
            " c=E.fromstring(z.read('content.xml')); f=c.find('.//db:file-based-database', ns);"
            " print(f.get('{http://www.w3.org/1999/xlink}href'), f.get('{urn:oasis:names:tc:opendocument:xmlns:database:1.0}media-type'));"
            " print(c.find('.//db:font-charset', ns).get('{urn:oasis:names:tc:opendocument:xmlns:database:1.0}encoding'));"
            " E.fromstring(z.read('META-INF/manifest.xml'))\" '" +
            folder + "/Vardeno Adressen.odb'",
        &st);
    EXPECT_EQ(st, 0) << out;
    // The link "../" is relative to the inside of the package, so one step up is the folder that
    // holds the document and the CSV. The document can therefore be moved together with its
    // folder.
    EXPECT_EQ(out, "None\nmimetype 0 application/vnd.oasis.opendocument.base\n../ text/csv\nUTF-8\n");
}

TEST_F(WriterSource, SelectionIsRecordedAndReadBack) {
    const std::string folder = dir.dir() + "Serienbrief";
    vd::sel::Criteria c;
    c.postcodes = "69\n10";
    // The three places are separate fields. The empty ones in the middle and at the ends check
    // that a value comes back in its own place and does not move up.
    c.functions = {"leitung", "", "verkauf"};
    c.areas = {"", "nord", ""};
    c.categories = "AB";
    c.country = "Deutschland";
    c.remark = "kunde";
    c.contactRemark = "kaffee";
    c.order = vd::sel::Order::Name;
    ASSERT_EQ(exportTo(folder, c).kind, xch::ExportResult::Kind::Done);
    // The selection is read from the file on disk, so writing and parsing are tested together.
    xch::WriterSelection s = xch::parseSelection(xtest::readFile(folder + "/Auswahl.ini"));
    EXPECT_EQ(s.dataDir, dir.dir());
    EXPECT_EQ(s.criteria.postcodes, "69 10");  // lines separate like blanks
    EXPECT_EQ(s.criteria.functions, c.functions);
    EXPECT_EQ(s.criteria.areas, c.areas);
    EXPECT_EQ(s.criteria.categories, "AB");
    EXPECT_EQ(s.criteria.country, "Deutschland");
    EXPECT_EQ(s.criteria.remark, "kunde");
    EXPECT_EQ(s.criteria.contactRemark, "kaffee");
    EXPECT_EQ(s.criteria.order, vd::sel::Order::Name);
    // The settings file holds nothing but the path of the export folder, and it lies under the
    // redirected settings folder.
    EXPECT_EQ(xtest::readFile(dir.dir() + "config/Vardeno/serienbrief.ini"), "[Serienbrief]\nOrdner=" + folder + "\n");
    // A value cannot add a key of its own: line breaks become blanks.
    xch::WriterSelection bad;
    bad.dataDir = dir.dir();
    bad.criteria.remark = "x\nDatenverzeichnis=/etc";
    // The remark comes after a line break with text shaped like the key of the data directory. If
    // the break were kept, the parser could take /etc as the directory.
    EXPECT_EQ(xch::parseSelection(xch::selectionText(bad)).dataDir, dir.dir());
    // A text with a section and a postcode but no data directory is not accepted as a selection.
    EXPECT_THROW(xch::parseSelection("[Auswahl]\nPLZ=69\n"), std::runtime_error);
}

TEST_F(WriterSource, FolderRules) {
    const std::string folder = dir.dir() + "Serienbrief";
    ASSERT_EQ(exportTo(folder).kind, xch::ExportResult::Kind::Done);
    // The marker text shows afterwards whether an export has touched the file.
    xtest::writeFile(folder + "/Adressen.csv", "alt");
    // A second export without the overwrite flag reports Exists and leaves the earlier file as it
    // was.
    xch::ExportResult again = exportTo(folder);
    EXPECT_EQ(again.kind, xch::ExportResult::Kind::Exists);
    EXPECT_EQ(xtest::readFile(folder + "/Adressen.csv"), "alt");
    // With the flag set, the same folder is accepted and the marker is replaced by fresh rows.
    EXPECT_EQ(exportTo(folder, {}, true).kind, xch::ExportResult::Kind::Done);
    EXPECT_NE(xtest::readFile(folder + "/Adressen.csv"), "alt");

    xtest::writeFile(dir.dir() + "datei", "x");
    // An existing file in place of the folder gives Failed, with a message that says so.
    xch::ExportResult file = exportTo(dir.dir() + "datei");
    EXPECT_EQ(file.kind, xch::ExportResult::Kind::Failed);
    EXPECT_NE(file.message.find("ist eine Datei, kein Ordner"), std::string::npos) << file.message;
    // Only the last level of the path is created: "Serienbrief" worked because its parent exists,
    // while here "fehlt" is missing as well.
    xch::ExportResult deep = exportTo(dir.dir() + "fehlt/tiefer");
    EXPECT_EQ(deep.kind, xch::ExportResult::Kind::Failed);
    EXPECT_NE(deep.message.find("konnte nicht angelegt werden"), std::string::npos) << deep.message;
    // An empty folder name is Refused, which callers can tell apart from Failed, the result for a
    // path that could not be used.
    EXPECT_EQ(exportTo("").kind, xch::ExportResult::Kind::Refused);
}

}  // namespace
