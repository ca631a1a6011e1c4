// The import: adrim1/adrim2 through the program's save path, country prefixes, existing
// addresses and contact persons, a second run, damaged input; vCard and CSV readers.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "data/catalog.h"
#include "data/contactcount.h"
#include "data/journal.h"
#include "data/nettable.h"
#include "data/table.h"
#include "exchange/csv.h"
#include "exchange/exchange_fixture.h"
#include "exchange/import.h"
#include "exchange/vcard.h"

namespace xch = vd::xch;
using vd::db::Table;

namespace {

// Tests the import from its readers up to the stored tables. The table tests seed addresses, write
// adrim1/adrim2 through Adrim, close them and run ADR2IMPORT; they then compare the returned
// summary with what helpers such as addresses() and contactsOf() read back. These helpers and the
// tests work on the same tables, reached through OAPP(), so a helper call moves the record
// position and the order, and code that follows must set its own. The prefix, vCard and CSV
// readers are tested on plain strings without tables.
TEST(CountryPrefix, Table) {
    struct Case {
        const char *plz, *land, *wantPlz, *wantLand;
    } cases[] = {
        {"A-1010", "", "1010", "Österreich"},  // the prefix names the country when the input does not
        {"A-1010", "Deutschland", "1010", "Deutschland"},
        {"SF-00100", "Finnland", "00100", "Finnland"},
        {"CH-8001", "", "8001", "Schweiz"},
        {"D-69115", "", "69115", "Deutschland"},
        {"69115", "", "69115", ""},
        {"Berlin", "", "Berlin", ""},  // a word is no prefix
        {"", "", "", ""},
    };
    // A country given in the input wins over the prefix: "A-1010" with "Deutschland" loses its
    // "A-" but stays Deutschland. Without a country the prefix supplies it, and a bare "69115"
    // leaves it empty.
    for (const auto& c : cases) {
        auto [p, l] = xch::applyCountryPrefix(c.plz, c.land);
        EXPECT_EQ(p, c.wantPlz) << c.plz;
        EXPECT_EQ(l, c.wantLand) << c.plz;
    }
}

// Input tables in the program's own layout, written by our engine.
struct Adrim {
    // The code page chooses only how enc() writes texts: 0x03 gives ANSI bytes, other values OEM.
    // The mark in the file itself is not set here, so a test that wants ANSI input has to patch
    // the header as well.
    explicit Adrim(const std::string& dir, uint8_t codePage = 0x02) : dir(dir) {
        Table::create(dir + "adrim1.dbf", vd::db::adrim1Fields(), vd::db::Driver::CDX);
        Table::create(dir + "adrim2.dbf", vd::db::adrim2Fields(), vd::db::Driver::CDX);
        a = Table::open(dir + "adrim1.dbf", vd::db::OpenOptions(false));
        k = Table::open(dir + "adrim2.dbf", vd::db::OpenOptions(false));
        ansi = codePage == 0x03;
    }
    std::string enc(const std::string& utf8) const { return ansi ? vd::utf8ToAnsi(utf8) : vd::utf8ToOem(utf8); }
    // The number is the input's own, which ties contact() rows to their address and comes back as
    // "(Nr. 4)" in the import's notes. It is not the number the address gets in the program.
    void address(int nr, seltest::Fields f) {
        a->appendBlank();
        a->putNumber("KUNDEN_NR", nr);
        for (const auto& [n, v] : f) a->putString(n, enc(v));
        a->commit();
    }
    // The owner is not checked against adrim1; the caller passes the number it gave to address().
    void contact(int owner, seltest::Fields f) {
        k->appendBlank();
        k->putNumber("KUNDNR1", owner);
        for (const auto& [n, v] : f) k->putString(n, enc(v));
        k->commit();
    }
    // To be called before the import, which opens the same two files by their directory. The
    // object remains, but address() and contact() must not be used afterwards.
    void close() {
        a->close();
        k->close();
    }
    std::string dir;
    std::unique_ptr<Table> a, k;
    bool ansi = false;
};

// Gives each address as name|postcode|country|count of persons, for example "Suomi
// Oy|00100|Finnland|0", in the order of KUNDX. Comparing two such lists shows at once whether a
// run added an address or changed one of these four fields.
std::vector<std::string> addresses() {
    std::vector<std::string> out;
    Table& t = vd::OAPP()->kundenst()->table();
    t.setOrder("KUNDX");
    for (t.goTop(); !t.eof(); t.skip()) {
        // 999999 marks a free record, which is no address and may hold leftovers.
        if (int(t.getNumber("KUNDEN_NR")) == 999999) continue;
        std::string s = vd::oemToUtf8(t.getString("FIRMA"));
        while (!s.empty() && s.back() == ' ') s.pop_back();
        std::string plz = vd::oemToUtf8(t.getString("PLZ")), land = vd::oemToUtf8(t.getString("LAND"));
        while (!plz.empty() && plz.back() == ' ') plz.pop_back();
        while (!land.empty() && land.back() == ' ') land.pop_back();
        out.push_back(s + "|" + plz + "|" + land + "|" + std::to_string(int(t.getNumber("ANZANSPR"))));
    }
    return out;
}

// PARTX sorts by number and then name, so the persons of one address come out in name order
// whatever order they were written in. An unknown number gives an empty list.
std::vector<std::string> contactsOf(int number) {
    std::vector<std::string> out;
    Table& t = vd::OAPP()->kontakt()->table();
    t.setOrder("PARTX");
    for (t.goTop(); !t.eof(); t.skip()) {
        if (int(t.getNumber("KUNDNR1")) != number) continue;
        std::string s = vd::oemToUtf8(t.getString("NAME1"));
        while (!s.empty() && s.back() == ' ') s.pop_back();
        out.push_back(s);
    }
    return out;
}

// Goes through the records in their physical order and returns the number of the first whose name
// matches exactly, apart from trailing blanks; 0 means none. The name must be given as stored: a
// character replaced on import has to be replaced in the argument too.
int numberOf(const std::string& firma) {
    Table& t = vd::OAPP()->kundenst()->table();
    t.setOrder(0);
    for (t.goTop(); !t.eof(); t.skip()) {
        std::string s = vd::oemToUtf8(t.getString("FIRMA"));
        while (!s.empty() && s.back() == ' ') s.pop_back();
        if (s == firma) return int(t.getNumber("KUNDEN_NR"));
    }
    return 0;
}

class ImportTest : public ::testing::Test {
protected:
    // The import and the helpers find their tables through DEFPFAD, so it has to point to this
    // test's directory before either runs.
    void SetUp() override { vd::G().DEFPFAD = dir.dir(); }
    addrtest::DataDir dir;
};

// An import killed between a contact person and its address's count: the next open of the
// directory counts that address again, so ANZANSPR equals its live persons.
TEST_F(ImportTest, KilledBetweenAPersonAndItsCountTheNextOpenCountsAgain) {
    // The address exists beforehand, so both runs only add persons to it and the kill falls
    // between a person and the count.
    seltest::putAddress(691150, {{"FIRMA", "Alt GmbH"}, {"PLZ", "69115"}, {"ORT", "Heidelberg"}, {"STRASSE", "Weg 1"}});
    Adrim in(dir.dir());
    in.address(1, {{"FIRMA", "Alt GmbH"}, {"FSORT", "ALTGMBH"}, {"PLZ", "69115"}, {"ORT", "Heidelberg"}, {"STRASSE", "Weg 1"}});
    in.contact(1, {{"NAME1", "Erste"}, {"VORNAME1", "Erna"}});
    in.contact(1, {{"NAME1", "Zweite"}, {"VORNAME1", "Zora"}});
    in.close();
    // Closed before the fork: a child inherits open descriptors and shares their file offsets with
    // the parent. This way each process opens the tables for itself.
    vd::OAPP()->closeTables();
    vd::db::NETTABLECLOSEALLDBFS();
    // Each run dies right after its first new person: the first run after Erste, the second
    // (which adds only the missing Zweite) after Zweite.
    for (int round : {1, 2}) {
        SCOPED_TRACE(round);
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Set in the child alone, so the parent never kills itself. SIGKILL cannot be caught,
            // so no destructor or exit handler gets to tidy up, as in a real crash.
            vd::db::testhook::killPoint = [](const char* step) {
                if (std::string(step) == "import:contact") ::kill(::getpid(), SIGKILL);
            };
            xch::ADR2IMPORT(dir.dir(), {});
            ::_exit(0);
        }
        int st = 0;
        ::waitpid(pid, &st, 0);
        // A child that gets through the import leaves by _exit(0), which is no signal, so a kill
        // point that was never hit fails here instead of passing unnoticed.
        ASSERT_TRUE(WIFSIGNALED(st)) << "the kill point was not reached";
        // A table of the directory opened anywhere: the count is right again.
        auto k = Table::open(vd::db::tablePath(dir.dir(), "KUNDENST"), vd::db::OpenOptions(true, true));
        auto p = Table::open(vd::db::tablePath(dir.dir(), "KONTAKT"), vd::db::OpenOptions(true, true));
        EXPECT_TRUE(vd::db::contactCountMismatches(*k, *p).empty());
        // The expected count equals the round: Erste makes it 1, and the second run finds her and
        // adds Zweite, which makes it 2.
        k->setOrder("KUNDX");
        ASSERT_TRUE(k->seek(vd::db::Value::str("691150")));
        EXPECT_EQ(int(k->getNumber("ANZANSPR")), round);  // the persons written before the kill
    }
    // rfind with start 0 matches only at the beginning of the name, so this demands that no file
    // starting with ANSPR is left in the directory.
    for (const auto& e : std::filesystem::directory_iterator(dir.dir()))
        EXPECT_EQ(e.path().filename().string().rfind("ANSPR", 0), std::string::npos) << e.path();
}

TEST_F(ImportTest, AdrimTakesNewAddressesAndMissingContactsOnce) {
    // Present already, with one of its two contact persons.
    const uint32_t alt =
        seltest::putAddress(691150, {{"FIRMA", "Alt GmbH"}, {"PLZ", "69115"}, {"ORT", "Heidelberg"}, {"STRASSE", "Weg 1"}});
    seltest::putContact(691150, {{"NAME1", "Bekannt"}, {"VORNAME1", "Berta"}});
    {  // its count says so
        Table& t = vd::OAPP()->kundenst()->table();
        t.goTo(alt);
        // The count is written under a record lock, and the commit comes before the unlock, so
        // another user who gets the lock sees the new value.
        ASSERT_TRUE(t.lockRecord());
        t.putNumber("ANZANSPR", 1);
        t.commit();
        t.unlockRecord(alt);
    }
    // A free contact record with leftovers of the person before.
    seltest::putContact(999999, {{"NAME1", "\xE6"}, {"HANDY", "0171 alt"}, {"BEMERK11", "alter Text"}, {"EMAIL", "alt@x"}});

    Adrim in(dir.dir());
    in.address(1, {{"FIRMA", "Alt GmbH"}, {"FSORT", "ALTGMBH"}, {"PLZ", "69115"}, {"ORT", "Heidelberg"}, {"STRASSE", "Weg 1"}});
    in.contact(1, {{"NAME1", "Bekannt"}, {"VORNAME1", "Berta"}});
    in.contact(1, {{"NAME1", "Neu"}, {"VORNAME1", "Nora"}, {"SEX", "W"}});
    // No country is given, so "Österreich" in the stored address can only come from the prefix
    // "A-".
    in.address(2, {{"FIRMA", "Wien Handel"}, {"PLZ", "A-1010"}, {"ORT", "Wien"}, {"NOTIZ", "Notiz aus Wien"}});
    in.contact(2, {{"NAME1", "Bekannt"}, {"VORNAME1", "Berta"}});  // same name, but a new address
    in.address(3, {{"FIRMA", "Suomi Oy"}, {"PLZ", "SF-00100"}, {"LAND", "Finnland"}, {"ORT", "Helsinki"}});
    // Same folded name and postcode as the first, another street: the save path's duplicate
    // check holds it back until asked to import it all the same.
    in.address(4, {{"FIRMA", "Alt GmbH"}, {"FSORT", "ALTGMBH"}, {"PLZ", "69115"}, {"ORT", "Heidelberg"}, {"STRASSE", "Weg 2"}});
    // The marker of a free record counts in the input too: this row must not become an address, or
    // the count below would be 3.
    in.address(999999, {{"FIRMA", "frei"}});
    in.close();

    auto s = xch::ADR2IMPORT(dir.dir(), {});
    ASSERT_FALSE(s.failed) << s.message;
    // Inputs 2 and 3 are new. Input 1 is the existing address and brings Neu, input 2 brings its
    // own Bekannt, which makes two persons. Input 4 is held back.
    EXPECT_EQ(s.addresses, 2);
    EXPECT_EQ(s.contacts, 2);
    EXPECT_EQ(s.existing, 1);
    ASSERT_EQ(s.skipped.size(), 1u);
    // "Nr. 4" is the number in the input, 691150 the one in the program's table.
    EXPECT_NE(s.skipped[0].find("\"Alt GmbH\" (Nr. 4) ist wahrscheinlich schon als Nr. 691150"), std::string::npos)
        << s.skipped[0];
    // The first line is exactly 32 characters with its carriage return; the note on the skipped
    // address follows and is left out of the comparison.
    EXPECT_EQ(s.message.substr(0, 32), "2 Adressen  + 2 Ansprechpartner\r");
    EXPECT_EQ(contactsOf(691150), (std::vector<std::string>{"Bekannt", "Neu"}));
    const int wien = numberOf("Wien Handel");
    EXPECT_EQ(contactsOf(wien), (std::vector<std::string>{"Bekannt"}));
    // New numbers from the numbering: never region 00, never the marker, never one in use.
    const int suomi = numberOf("Suomi Oy");
    // The postcode 00100 starts with zeros, yet the number must have six digits without a leading
    // zero.
    EXPECT_GE(suomi, 100000);
    EXPECT_NE(suomi, 999999);
    EXPECT_NE(numberOf("Wien Handel"), 691150);

    auto before = addresses();
    EXPECT_NE(std::find(before.begin(), before.end(), "Wien Handel|1010|Österreich|1"), before.end());
    EXPECT_NE(std::find(before.begin(), before.end(), "Suomi Oy|00100|Finnland|0"), before.end());
    EXPECT_NE(std::find(before.begin(), before.end(), "Alt GmbH|69115|Deutschland|2"), before.end());  // its two persons

    // The reused contact record kept nothing of the person before.
    Table& k = vd::OAPP()->kontakt()->table();
    k.setOrder(0);
    // Bekannt was written first and the free record second, so record 2 is the one taken over by
    // Neu. Order 0 leaves the records in their physical order.
    k.goTo(2);
    EXPECT_EQ(int(k.getNumber("KUNDNR1")), 691150);
    // Character fields come back padded to their full width, so an emptied field is 20, 120 or 50
    // blanks and not an empty string.
    EXPECT_EQ(k.getString("HANDY"), std::string(20, ' '));
    EXPECT_EQ(k.getString("EMAIL"), std::string(120, ' '));
    EXPECT_EQ(k.getString("BEMERK11"), std::string(50, ' '));
    // The note came along.
    Table& a = vd::OAPP()->kundenst()->table();
    a.setOrder("KUNDX");
    ASSERT_TRUE(a.seek(vd::db::Value::str(vd::STR(wien, 6))));
    EXPECT_EQ(a.getMemo("NOTIZ"), "Notiz aus Wien");

    // A second run adds nothing.
    auto again = xch::ADR2IMPORT(dir.dir(), {});
    // This requires that the input's "A-1010" is recognised in the stored "1010": a comparison
    // with the raw postcode would see a new address on each run.
    EXPECT_EQ(again.addresses, 0);
    EXPECT_EQ(again.contacts, 0);
    EXPECT_EQ(addresses(), before);
    // Asked to: the held-back address comes in, and only it; after that nothing more.
    xch::ImportOptions anyway;
    anyway.importDuplicates = true;
    again = xch::ADR2IMPORT(dir.dir(), anyway);
    EXPECT_EQ(again.addresses, 1);
    EXPECT_EQ(again.contacts, 0);
    EXPECT_EQ(addresses().size(), before.size() + 1);
    again = xch::ADR2IMPORT(dir.dir(), anyway);
    // The option lifts the duplicate check, so nothing but the exact match can stop input 4 now.
    // Its own record with "Weg 2" is there since the run before and is found.
    EXPECT_EQ(again.addresses, 0);
}

// The twins are written against their number order, 691152 before 691151. A search that took the
// lowest number would pick the wrong one, as would one that stopped at the first hit walking
// backwards.
TEST_F(ImportTest, TheSameAddressIsTheFirstInTheSortOrderWhateverThePostcodeOrderSays) {
    // Twins: equal in every compared field; the one written first sorts first by its sort field,
    // and is the last met walking the postcode backwards.
    seltest::putAddress(691152, {{"FIRMA", "Zwilling AG"}, {"SP1", "Zwilling AG Alt"},
                                                       {"PLZ", "69115"}, {"ORT", "Heidelberg"}, {"STRASSE", "Weg 1"},
                                                       {"TELEFON", "06221 123456"}, {"FSORT", "ZWILLINGAG"}});
    seltest::putAddress(691151, {{"FIRMA", "Zwilling AG"}, {"SP1", "Zwilling AG Nord"}, {"PLZ", "69115"},
                                 {"ORT", "Heidelberg"}, {"STRASSE", "Weg 1"}, {"TELEFON", "06221 123456"},
                                 {"FSORT", "ZWILLINGAG"}});
    seltest::putAddress(691153, {{"FIRMA", "Einzel GmbH"}, {"PLZ", "69115"}, {"ORT", "Heidelberg"}, {"STRASSE", "Weg 3"}});
    // A longer postcode beginning with the same digits, last of the postcode order.
    seltest::putAddress(691154, {{"FIRMA", "Einzel GmbH"}, {"PLZ", "691150"}, {"ORT", "Heidelberg"}, {"STRASSE", "Weg 3"}});
    // Without a postcode there is no postcode group to search, so input 4 must find this address
    // by other fields.
    seltest::putAddress(691155, {{"FIRMA", "Ohne Postleitzahl KG"}, {"ORT", "Irgendwo"}});

    Adrim in(dir.dir());
    const struct {
        int line;
        seltest::Fields address;
        const char* person;
    } inputs[] = {
        {1, {{"FIRMA", "Zwilling AG"}, {"FSORT", "ZWILLINGAG"}, {"PLZ", "69115"}, {"ORT", "Heidelberg"},
             {"STRASSE", "Weg 1"}, {"TELEFON", "06221 123456"}},
         "Zweier"},
        {2, {{"FIRMA", "Einzel GmbH"}, {"FSORT", "EINZELGMBH"}, {"PLZ", "69115"}, {"ORT", "Heidelberg"}, {"STRASSE", "Weg 3"}},
         "Einer"},
        {3, {{"FIRMA", "Einzel GmbH"}, {"FSORT", "EINZELGMBH"}, {"PLZ", "691150"}, {"ORT", "Heidelberg"}, {"STRASSE", "Weg 3"}},
         "Langer"},
        {4, {{"FIRMA", "Ohne Postleitzahl KG"}, {"FSORT", "OHNEPOSTLE"}, {"ORT", "Irgendwo"}}, "Ohne"},
        // Another name with the twins' phone: a probable duplicate of the first of the postcode.
        {5, {{"FIRMA", "Anders Geschrieben"}, {"PLZ", "69115"}, {"TELEFON", "06221/123456"}}, "Fremd"},
    };
    for (const auto& i : inputs) {
        in.address(i.line, i.address);
        in.contact(i.line, {{"NAME1", i.person}});
    }
    in.close();

    auto s = xch::ADR2IMPORT(dir.dir(), {});
    ASSERT_FALSE(s.failed) << s.message;
    // Inputs 1 to 4 each find their address and bring one person. Input 5 is held back, and its
    // person Fremd with it.
    EXPECT_EQ(s.addresses, 0);
    EXPECT_EQ(s.existing, 4);
    EXPECT_EQ(s.contacts, 4);
    ASSERT_EQ(s.skipped.size(), 1u);
    // The phone numbers agree although one is written with a slash and the other with a blank. Of
    // the two twins that have it, the first in the sort order is named.
    EXPECT_NE(s.skipped[0].find("(Nr. 5) ist wahrscheinlich schon als Nr. 691152"), std::string::npos) << s.skipped[0];
    const struct {
        int number;
        std::vector<std::string> persons;
    } want[] = {
        {691151, {}}, {691152, {"Zweier"}}, {691153, {"Einer"}}, {691154, {"Langer"}}, {691155, {"Ohne"}},
    };
    // Einer and Langer would end up at the same address if 69115 were compared only as the
    // beginning of 691150.
    for (const auto& w : want) EXPECT_EQ(contactsOf(w.number), w.persons) << w.number;
    const std::vector<std::string> counts = addresses();
    EXPECT_EQ(counts, (std::vector<std::string>{"Zwilling AG|69115|Deutschland|0", "Zwilling AG|69115|Deutschland|1",
                                                "Einzel GmbH|69115|Deutschland|1", "Einzel GmbH|691150|Deutschland|1",
                                                "Ohne Postleitzahl KG||Deutschland|1"}));

    // Imported anyway, the held-back address passes every candidate of its postcode once.
    xch::ImportOptions anyway;
    anyway.importDuplicates = true;
    // The first four inputs are run again as well, but their persons are present by now, so the
    // one address and the one person are input 5's.
    s = xch::ADR2IMPORT(dir.dir(), anyway);
    EXPECT_EQ(s.addresses, 1);
    EXPECT_EQ(s.contacts, 1);
    EXPECT_EQ(contactsOf(numberOf("Anders Geschrieben")), (std::vector<std::string>{"Fremd"}));
}

TEST_F(ImportTest, ProbableDuplicateIsReportedAndSkippedUnlessWanted) {
    seltest::putAddress(691150, {{"FIRMA", "Original"}, {"PLZ", "69115"}, {"TELEFON", "06221 123456"}});
    Adrim in(dir.dir());
    in.address(7, {{"FIRMA", "Anders Geschrieben"}, {"PLZ", "69115"}, {"TELEFON", "06221/123456"}});
    in.contact(7, {{"NAME1", "Kontakt"}});
    in.close();
    auto s = xch::ADR2IMPORT(dir.dir(), {});
    EXPECT_EQ(s.addresses, 0);
    // A person never comes in without the address: when that is held back, Kontakt waits too and
    // arrives with it in the second run.
    EXPECT_EQ(s.contacts, 0);
    ASSERT_EQ(s.skipped.size(), 1u);
    EXPECT_NE(s.skipped[0].find("wahrscheinlich schon als Nr. 691150"), std::string::npos) << s.skipped[0];
    xch::ImportOptions anyway;
    anyway.importDuplicates = true;
    s = xch::ADR2IMPORT(dir.dir(), anyway);
    EXPECT_EQ(s.addresses, 1);
    EXPECT_EQ(s.contacts, 1);
}

TEST_F(ImportTest, DamagedOrMissingInputIsAGermanMessage) {
    auto s = xch::ADR2IMPORT(dir.dir(), {});
    EXPECT_TRUE(s.failed);
    EXPECT_EQ(s.message, "Importdatenbank ADRIM1.DBF fehlt.");
    // adrimMissing() names just the missing file and ends in a carriage return, while the import's
    // message is a whole sentence. It reports one file at a time: ADRIM2.DBF shows up only once
    // ADRIM1.DBF exists.
    EXPECT_EQ(xch::adrimMissing(dir.dir()), "Importdatenbank ADRIM1.DBF\r");

    // The table has NAME where the import needs FIRMA. The file names are in other cases than
    // Adrim's, and must be found all the same on a file system that tells them apart.
    Table::create(dir.dir() + "ADRIM1.DBF", {{"KUNDEN_NR", 'N', 6, 0}, {"NAME", 'C', 30, 0}}, vd::db::Driver::CDX);
    EXPECT_EQ(xch::adrimMissing(dir.dir()), "Importdatenbank ADRIM2.DBF\r");
    Table::create(dir.dir() + "Adrim2.dbf", vd::db::adrim2Fields(), vd::db::Driver::CDX);
    s = xch::ADR2IMPORT(dir.dir(), {});
    EXPECT_TRUE(s.failed);
    EXPECT_EQ(s.message, "In der Importdatenbank ADRIM1.DBF fehlt das Feld FIRMA.");
    // The missing field is noticed before anything is written.
    EXPECT_EQ(addresses().size(), 0u);
}

TEST_F(ImportTest, InputCodePageIsHonoured) {
    {
        Adrim in(dir.dir(), 0x03);
        in.address(5, {{"FIRMA", "Bäckerei Öztürk"}, {"PLZ", "10115"}, {"ORT", "Berlin"}});
        in.close();
    }
    // Mark the table as Windows ANSI.
    FILE* f = std::fopen((dir.dir() + "adrim1.dbf").c_str(), "r+b");
    ASSERT_TRUE(f);
    // Byte 29 of a DBF header holds the code page mark. The file was opened with "r+b", which
    // changes this byte in place; "wb" would have emptied the table.
    std::fseek(f, 29, SEEK_SET);
    std::fputc(0x03, f);
    std::fclose(f);
    auto s = xch::ADR2IMPORT(dir.dir(), {});
    EXPECT_EQ(s.addresses, 1) << s.message;
    // Reading the ANSI bytes as OEM would store other letters for the umlauts, and the search by
    // name would return 0.
    EXPECT_NE(numberOf("Bäckerei Öztürk"), 0);
}

TEST(VCardRead, FoldedEscapedAndRelated) {
    std::string text =
        "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:urn:uuid:1\r\nKIND:org\r\nFN:Firma\\, mit Komma\r\nORG:Firma\\, mit Komma;Abt\r\n"
        "ADR;TYPE=work:;;Lange Stra\xC3\x9F\r\n e 5;K\xC3\xB6ln;;50667;Deutschland\r\nTEL;TYPE=\"work,voice\":0221 1\r\n"
        "TEL;TYPE=cell:0171 2\r\nitem1.EMAIL:a@b.example\r\nNOTE:Zeile1\\nZeile2\r\nEND:VCARD\r\n"
        "BEGIN:VCARD\r\nVERSION:4.0\r\nN:Meier;Eva;;;\r\nFN:Eva Meier\r\nGENDER:F\r\nRELATED:urn:uuid:1\r\n"
        "TEL;TYPE=home:030\r\nBDAY:1980-02-29\r\nEND:VCARD\r\n";
    // The second card's RELATED names the first card's UID, so two cards give one address with one
    // contact person. Unfolding removes the line end and one blank, which joins "Lange Straß" and
    // "e 5".
    auto a = xch::parseVCards(text);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].firma, "Firma, mit Komma");
    EXPECT_EQ(a[0].sp2, "Abt");
    EXPECT_EQ(a[0].strasse, "Lange Straße 5");
    EXPECT_EQ(a[0].ort, "Köln");
    EXPECT_EQ(a[0].plz, "50667");
    EXPECT_EQ(a[0].telefon, "0221 1");
    // The address has no fields of its own for these: the mobile number goes to telex, the e-mail
    // address to btx.
    EXPECT_EQ(a[0].telex, "0171 2");
    EXPECT_EQ(a[0].btx, "a@b.example");
    EXPECT_EQ(a[0].notiz, "Zeile1\r\nZeile2");
    ASSERT_EQ(a[0].contacts.size(), 1u);
    EXPECT_EQ(a[0].contacts[0].name, "Meier");
    EXPECT_EQ(a[0].contacts[0].vorname, "Eva");
    // GENDER:F is turned into the program's own letter, W.
    EXPECT_EQ(a[0].contacts[0].sex, "W");
    EXPECT_EQ(a[0].contacts[0].telefon1, "030");
    EXPECT_EQ(vd::DTOS(a[0].contacts[0].gebtag), "19800229");

    // A card without its END is an error and not a half-read address.
    EXPECT_THROW(xch::parseVCards("BEGIN:VCARD\r\nFN:x\r\n"), std::runtime_error);
    EXPECT_THROW(xch::parseVCards("kein vCard"), std::runtime_error);
    // A line holds 75 bytes at most. After 74 letters the two bytes of "ä" would reach 76, so the
    // break comes before the character and never inside it.
    EXPECT_EQ(xch::vcardFold(std::string(74, 'a') + "äb"), std::string(74, 'a') + "\r\n äb");
}

TEST(CsvRead, AsSpreadsheetsWriteIt) {
    // Windows-1252, ";" and a quoted line break, as LibreOffice Calc saves it.
    std::string calc = vd::utf8ToAnsi("Firma;PLZ;Ort;Notiz;Ansprechpartner Name\r\n"
                                      "\"Bäcker; Söhne\";01067;Dresden;\"Zeile 1\nZeile 2\";Groß\r\n"
                                      "\"Bäcker; Söhne\";01067;Dresden;\"Zeile 1\nZeile 2\";Klein\r\n"
                                      "Preis €;80331;München;;\r\n");
    auto t = xch::readCsv(calc);
    // The ANSI byte of "ä" followed by a plain "c" is no valid UTF-8, which settles the encoding.
    EXPECT_FALSE(t.wasUtf8);
    EXPECT_EQ(t.separator, ';');
    auto a = xch::parseCsvAddresses(calc);
    // Three rows, two addresses: the first two agree in all address fields and differ only in the
    // person, so they are joined.
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0].firma, "Bäcker; Söhne");
    // The postcode stays text; read as a number it would lose its leading zero.
    EXPECT_EQ(a[0].plz, "01067");
    EXPECT_EQ(a[0].notiz, "Zeile 1\r\nZeile 2");
    ASSERT_EQ(a[0].contacts.size(), 2u);
    EXPECT_EQ(a[0].contacts[1].name, "Klein");
    EXPECT_EQ(a[1].firma, "Preis €");

    // UTF-8 with "," and other programs' column names.
    auto b = xch::parseCsvAddresses("\xEF\xBB\xBFName,Straße,Postleitzahl,Stadt,E-Mail\n\"A, B\",Weg 1,12345,Ort,x@y\n");
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].firma, "A, B");
    EXPECT_EQ(b[0].strasse, "Weg 1");
    EXPECT_EQ(b[0].btx, "x@y");
    // No column of this header is known, so the file is refused instead of giving empty addresses.
    EXPECT_THROW(xch::parseCsvAddresses("Foo;Bar\n1;2\n"), std::runtime_error);

    // Exactly what LibreOffice Calc saves with ";", Windows-1252 and quoted texts (LF line ends).
    const std::string saved =
        "\"Firma\";\"PLZ\";\"Ort\";\"Stra\xDF" "e\";\"Notiz\";\"Ansprechpartner Name\"\n"
        "\"B\xE4" "ckerei M\xFCller; Filiale\";69117;\"Heidelberg\";\"Hauptstr. 3\";\"Zeile 1\nZeile 2\";\"Klein\"\n"
        "\"Caf\xE9 \x80uro\";70173;\"Stuttgart\";\"K\xF6nigstr. 1\";;\n";
    auto c = xch::parseCsvAddresses(saved);
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0].firma, "Bäckerei Müller; Filiale");
    EXPECT_EQ(c[0].strasse, "Hauptstr. 3");
    EXPECT_EQ(c[0].notiz, "Zeile 1\r\nZeile 2");
    ASSERT_EQ(c[0].contacts.size(), 1u);
    EXPECT_EQ(c[1].firma, "Café €uro");
    EXPECT_EQ(c[1].strasse, "Königstr. 1");
    // The last column is empty in this row, and an empty name makes no contact person.
    EXPECT_TRUE(c[1].contacts.empty());
}

}  // namespace

namespace {

std::string fieldOf(int number, const char* field) {
    Table& t = vd::OAPP()->kundenst()->table();
    t.setOrder("KUNDX");
    if (!t.seek(vd::db::Value::str(vd::STR(number, 6)))) return "<none>";
    std::string s = vd::oemToUtf8(t.getString(field));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

TEST_F(ImportTest, SortKeysWithoutTitlesBirthdaysAndReplacedCharactersReported) {
    const std::string csv = dir.dir() + "personen.csv";
    {
        FILE* f = std::fopen(csv.c_str(), "wb");
        ASSERT_TRUE(f);
        const std::string text =
            "Firma;Anrede;PLZ;Ort;Ansprechpartner Name;Ansprechpartner Vorname;Geburtstag\r\n"
            "Dr. Hans-Jürgen Krämer;Herr;20095;Hamburg;;;03.07.1961\r\n"
            "Ayşe Yılmaz;Frau;50667;Köln;;;\r\n"
            "Dr. Oetker Versand;Firma;33602;Bielefeld;Öztürk;Şule;1980-02-29\r\n";
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    const auto s = xch::importFile(csv, xch::ImportFormat::Csv, {});
    ASSERT_EQ(s.addresses, 3) << s.message;
    const int kraemer = numberOf("Dr. Hans-Jürgen Krämer"), ayse = numberOf("Ayse Yılmaz"),
              oetker = numberOf("Dr. Oetker Versand");
    ASSERT_NE(kraemer, 0);
    ASSERT_NE(ayse, 0) << s.message;
    // A person is sorted by surname: the title goes, "Krämer Hans-Jürgen" becomes KRAEMERHANS...
    // with ä as AE, and the first ten characters are kept.
    EXPECT_EQ(fieldOf(kraemer, "FSORT"), "KRAEMERHAN");
    EXPECT_EQ(fieldOf(kraemer, "SP1"), "Krämer Hans-Jürgen");
    // This row names no contact person whose field could take the birthday, so it goes into the
    // address's note.
    EXPECT_EQ(fieldOf(kraemer, "NOTIZ"), "Geburtstag: 03.07.1961");
    EXPECT_EQ(fieldOf(oetker, "FSORT"), "OETKERVERS");  // a firm: only the title goes
    // The contact person's birthday in its own field.
    Table& k = vd::OAPP()->kontakt()->table();
    k.setOrder("PARTX");
    // The key starts with the six-digit number, so a seek with the number alone lands on the first
    // person of the address.
    ASSERT_TRUE(k.seek(vd::db::Value::str(vd::STR(oetker, 6))));
    EXPECT_EQ(vd::DTOS(k.getDate("GEBTAG")), "19800229");
    // Every address with a replaced character is named with its number, the characters and
    // what was stored; the others are not.
    ASSERT_EQ(s.replaced.size(), 2u) << s.message;
    // "Nr. 3" is the row in the file, counted with the header as row 1. Only ş is listed: the ı in
    // "Yılmaz" exists in the tables' character set and stays.
    EXPECT_EQ(s.replaced[0], "Adresse Nr. " + std::to_string(ayse) +
                                 " \"Ayşe Yılmaz\" (Nr. 3): Zeichen außerhalb des Zeichensatzes der Tabellen "
                                 "ersetzt (ş): \"Ayşe Yılmaz\" -> \"Ayse Yılmaz\"");
    // A contact person's name is named as the text that changed.
    EXPECT_NE(s.replaced[1].find("Nr. " + std::to_string(oetker)), std::string::npos);
    EXPECT_NE(s.replaced[1].find("(Ş): \"Şule\" -> \"Sule\""), std::string::npos) << s.replaced[1];
    EXPECT_NE(s.message.find(s.replaced[0]), std::string::npos);
}

}  // namespace
