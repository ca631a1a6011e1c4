// The table catalogue: layouts hold what the windows accept, the catalogued keys give the
// orderings and seeks the program relies on, and the installation data is complete.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "data/catalog.h"
#include "data/dberror.h"
#include "data/table.h"
#include "util/codepage.h"
#include "util/strutil.h"

using namespace vd::db;

namespace {

// Owns a fresh directory under the system's temp path and deletes it with all its contents when it
// goes out of scope. Tests declare it before their tables, so the tables are destroyed first and
// the directory last.
class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "vdcatalog-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, so it needs a writable, null-terminated buffer;
        // the vector supplies one and the finished name is copied back from it.
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        // The ASSERT macros of gtest return from the function and cannot be used in a constructor,
        // so a failure here ends the whole run.
        if (!::mkdtemp(buf.data())) std::abort();
        path_ = buf.data();
    }
    ~TempDir() {
        // With an error code remove_all reports failure without throwing; an exception leaving a
        // destructor would terminate the program.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Looks for exactly this spelling. On a case-sensitive file system "kundenst.cdx" does not
    // count as "KUNDENST.CDX", unlike the lookup with findFileNoCase.
    bool has(const std::string& name) const { return std::filesystem::exists(file(name)); }

private:
    std::string path_;
};

// Used where a test writes records or creates orders. The table has to be closed or destroyed
// before the same file is opened again or its indexes are built.
std::unique_ptr<Table> openExclusive(const std::string& path) {
    OpenOptions o;
    o.shared = false;
    return Table::open(path, o);
}

std::unique_ptr<Table> openShared(const std::string& path) { return Table::open(path); }

// Returns -1 for an unknown field, so a misspelled or dropped name fails a check against a fixed
// minimum instead of passing unnoticed.
int widthOf(const std::vector<FieldDef>& fields, const std::string& name) {
    for (const auto& f : fields)
        if (f.name == name) return f.len;
    return -1;
}

// Character fields come back filled with blanks to their width; this removes them before a
// comparison. An all-blank field becomes the empty string, and leading blanks stay.
std::string rtrim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Fills with blanks to exactly n characters, as a fixed-width field appears inside an index key. A
// longer string is cut to n.
std::string pad(std::string s, size_t n) {
    s.resize(n, ' ');
    return s;
}

// The mark as a one-character string, so that it can be stored with putString and compared with
// the first character of a field.
const std::string kMark(1, kDeletedMark);

// Leaves a filled data directory without indexes. Tests add records or change INDEXSYS after this
// and only then call buildCatalogIndexes, so that the indexes cover those changes.
void makeDirectory(const std::string& dir) {
    createPermanentTables(dir);
    writeIndexCatalog(dir);
    fillCountries(dir);
    fillCategories(dir);
    fillFieldDefinitions(dir);
}

}  // namespace

// ---- Layouts ---------------------------------------------------------------------------------

// Each field must hold what the address, contact and additional-field windows accept, and the
// derived search keys must hold what they are derived from.
TEST(CatalogLayout, FieldsHoldTheInputLimits) {
    // The postcode fields are shared by all countries, so the longest length in the country data
    // sets their minimum. "SW1A 1AA" for Großbritannien already needs 8 characters.
    int longestPostcode = 0, longestBoxPostcode = 0;
    for (const auto& c : countries()) {
        longestPostcode = std::max(longestPostcode, c.p1z);
        longestBoxPostcode = std::max(longestBoxPostcode, c.p2z);
    }
    // The layouts are kept in named variables because the cases below store pointers to them; the
    // address of a returned temporary could not be used there.
    const auto kunden = kundenstFields(), kontakt = kontaktFields(), land = landFields();
    // atLeast is a lower bound: a layout may be wider than the window's input, but not narrower.
    // Derived fields take the width of their source field as the bound.
    struct Case {
        const std::vector<FieldDef>* layout;
        const char* field;
        int atLeast;
    } cases[] = {
        {&kunden, "FIRMA", 35},      {&kunden, "SP1", 35},       {&kunden, "SP2", 35},
        {&kunden, "ANREDE", 8},      {&kunden, "STRASSE", 35},   {&kunden, "POSTFACH", 6},
        {&kunden, "PLZ", longestPostcode}, {&kunden, "PLZ2", longestBoxPostcode},
        {&kunden, "ORT", 25},        {&kunden, "TELEFON", 20},   {&kunden, "TELEFAX", 20},
        {&kunden, "TELEX", 20},      {&kunden, "BTX", 120},      {&kunden, "BEMERKUNG", 50},
        {&kunden, "SP3", widthOf(kunden, "TELEFON")},  {&kunden, "SP4", widthOf(kunden, "TELEX")},
        {&kunden, "LAND", widthOf(land, "LANDN")},     {&kunden, "BRANCHE", 1},
        {&kontakt, "FUNKTION1", 30}, {&kontakt, "BEREICH1", 20}, {&kontakt, "ABTEILUNG1", 30},
        {&kontakt, "TELEFON1", 20},  {&kontakt, "TELGESCH", 20}, {&kontakt, "HANDY", 20},
        {&kontakt, "TELEFAX1", 20},  {&kontakt, "EMAIL", 120},   {&kontakt, "BEMERK11", 50},
        {&kontakt, "BEMERK12", 50},
        {&kontakt, "INFOKZ2", widthOf(kontakt, "TELEFON1")},
        {&kontakt, "GESCHTEL_I", widthOf(kontakt, "TELGESCH")},
        {&kontakt, "HANDY_IND", widthOf(kontakt, "HANDY")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        EXPECT_GE(widthOf(*c.layout, c.field), c.atLeast);
    }
    auto zusatz = zusatzFields();
    for (int i = 1; i <= 9; ++i) EXPECT_GE(widthOf(zusatz, "FELD" + std::to_string(i)), 35) << i;
}

// Widths that keys, seeks and other programs depend on exactly.
TEST(CatalogLayout, FixedWidths) {
    // The widths must match exactly because keys are joined from fixed-width parts: the contact
    // key is 6 for the number + 25 + 12 = 43 characters, and the catalogue key is 20 + 2 = 22. One
    // character more or less would shift everything behind it.
    struct Case {
        std::vector<FieldDef> layout;
        const char* field;
        char type;
        int len;
    } cases[] = {
        {kundenstFields(), "KUNDEN_NR", 'N', 6}, {kundenstFields(), "FSORT", 'C', 10},
        {kundenstFields(), "NOTIZ", 'M', 10},    {kundenstFields(), "ANLDAT", 'D', 8},
        {kontaktFields(), "KUNDNR1", 'N', 6},    {kontaktFields(), "NAME1", 'C', 25},
        {kontaktFields(), "VORNAME1", 'C', 12},  {kontaktFields(), "GEBTAG", 'D', 8},
        {zusatzFields(), "ADRNR", 'C', 6},       {brancheFields(), "TEXT", 'C', 16},
        {zusatzdeFields(), "FELDNAME", 'C', 13}, {zusatzdeFields(), "FELDLEN", 'N', 2},
        {landFields(), "MUSTER", 'C', 1},        {landFields(), "VPO", 'C', 1},
        {indexsysFields(), "DATABASE", 'C', 20}, {indexsysFields(), "INDEXORDER", 'C', 2},
        {indexsysFields(), "INDEX", 'C', 200},   {indexsysFields(), "UNIQUE", 'L', 1},
        {labelFields(), "L2", 'C', 35},          {exportFields(), "BRIEFANRED", 'C', 65},
        {tempCatalogFields(), "RDD", 'C', 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        // The result is checked against end() with ASSERT, which leaves the test before a missing
        // field could be dereferenced.
        auto it = std::find_if(c.layout.begin(), c.layout.end(), [&](const FieldDef& f) { return f.name == c.field; });
        ASSERT_NE(it, c.layout.end());
        EXPECT_EQ(it->type, c.type);
        EXPECT_EQ(it->len, c.len);
    }
}

TEST(CatalogLayout, PermanentTablesAndLookup) {
    std::vector<std::string> names;
    for (const auto& t : permanentTables()) names.push_back(t.name);
    // Compares the whole list, so an added, missing or reordered table fails as well.
    EXPECT_EQ(names, (std::vector<std::string>{"KUNDENST", "KONTAKT", "BRANCHE", "ZUSATZ", "ZUSATZDE", "LAND",
                                               "VERDBF", "PASSWORT"}));
    // The lookup accepts lower case and a ".dbf" extension. ASSERT is used because the next line
    // dereferences the result of the same lookup.
    ASSERT_NE(findPermanentTable("kundenst.dbf"), nullptr);
    EXPECT_EQ(findPermanentTable("kundenst.dbf")->name, "KUNDENST");
    EXPECT_TRUE(findPermanentTable("KUNDENST")->hasMemo);
    EXPECT_FALSE(findPermanentTable("Kontakt")->hasMemo);
    // PASSWORT is listed without a layout. An empty field list means that the table is known but
    // not created, which the directory test below checks.
    EXPECT_TRUE(findPermanentTable("PASSWORT")->fields.empty());
    EXPECT_EQ(findPermanentTable("ADRESSE"), nullptr);
}

// The work tables can be made, and the keys their callers index them with fit them.
TEST(CatalogLayout, WorkTablesCreateAndTakeTheirKeys) {
    TempDir dir;
    // An empty tag means that no order is created for this table; memo says whether a .FPT file
    // must appear beside the .DBF.
    struct Case {
        const char* file;
        std::vector<FieldDef> fields;
        const char* tag;
        const char* key;
        bool memo;
    } cases[] = {
        {"LABELADR.DBF", labelFields(), "LABELADR", "L2", false},
        {"ADRESSE.DBF", adresseFields(), "ADRESSE", "SORTFELD", false},
        {"EXPORT.DBF", exportFields(), "", "", true},
        {"ADRIM1.DBF", adrim1Fields(), "ADRIM1", "STR(KUNDEN_NR,6)", true},
        {"ADRIM2.DBF", adrim2Fields(), "ADRIM2", "STR(KUNDNR1,6)+NAME1+VORNAME1", false},
        {"_AAAAAAA.DBF", tempCatalogFields(), "", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        Table::create(dir.file(c.file), c.fields, Driver::CDX);
        // The file is opened again so that the field count and names are compared with what was
        // stored, not with the list passed to create.
        auto t = openExclusive(dir.file(c.file));
        ASSERT_EQ(t->fieldCount(), static_cast<int>(c.fields.size()));
        for (int i = 0; i < t->fieldCount(); ++i) EXPECT_EQ(t->field(i).name, c.fields[size_t(i)].name);
        // The table has no records here, so this tests that the key expression is accepted for
        // these fields, not how it sorts.
        if (*c.tag) EXPECT_TRUE(t->createOrder(c.tag, c.key));
        t->close();
        // Cuts the four characters of ".DBF" and appends ".FPT": "ADRIM1.DBF" gives "ADRIM1.FPT".
        // The memo file must exist exactly when the layout has a memo field.
        std::string fpt = std::string(c.file).substr(0, std::string(c.file).size() - 4) + ".FPT";
        EXPECT_EQ(dir.has(fpt), c.memo);
    }
    // Export fields in their documented order.
    auto ex = exportFields();
    // ASSERT stops the test on a wrong size, so the fixed positions below are not read past the
    // end. They count from zero: ex[8] is the ninth field.
    ASSERT_EQ(ex.size(), 43u);
    EXPECT_EQ(ex.front().name, "POST_1");
    EXPECT_EQ(ex[8].name, "BRIEFANRED");
    EXPECT_EQ(ex[10].name, "REPLORT");
    EXPECT_EQ(ex.back().name, "NOTIZ");
    EXPECT_EQ(ex.back().type, 'M');
}

// ---- Catalogue -------------------------------------------------------------------------------

TEST(CatalogKeys, CatalogueGroupsTablesAndNumbersTheirOrders) {
    const auto& cat = catalogTags();
    std::set<std::string> seen;
    std::string last;
    int pos = 0;
    for (const auto& c : cat) {
        // A new table name starts a new group and restarts the numbering. If the name was seen in
        // an earlier group, the entries of that table are not adjacent.
        if (c.table != last) {
            EXPECT_FALSE(seen.count(c.table)) << c.table << " appears in two places";
            seen.insert(c.table);
            last = c.table;
            pos = 0;
        }
        ++pos;
        // The position is right-aligned in two characters, " 3" or "10". As text " 2" sorts before
        // "10"; without the blank, "10" would come before "2".
        EXPECT_EQ(c.order, (pos < 10 ? " " : "") + std::to_string(pos)) << c.tag;
        EXPECT_NE(findPermanentTable(c.table), nullptr) << c.table;
    }
    std::vector<std::string> kundenTags;
    // The file name is given in lower case with its extension on purpose, since this lookup has to
    // find the table in that form too.
    for (const auto& c : catalogTagsOf("kundenst.dbf")) kundenTags.push_back(c.tag);
    EXPECT_EQ(kundenTags, (std::vector<std::string>{"KUNDX", "FIRMAX", "POSTLZ", "TELKUND", "BRANAME"}));
}

// Two expressions are the same when they differ only in letter case or in blanks outside quotes.
// Inside a quoted text both count, so "x y" differs from "xy" and 'b c' from 'B C'.
TEST(CatalogKeys, SameKeyExpression) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"DATABASE + INDEXORDER", "database+indexorder", true},
        {"STR(KUNDEN_NR,6)", "str( kunden_nr, 6 )", true},
        {"UPPER(LANDN)", "LANDN", false},
        {"TRIM(A)+\"x y\"", "TRIM(A)+\"xy\"", false},
        {"A+'b c'", "a + 'b c'", true},
        {"A+'b c'", "a + 'B C'", false},
    };
    for (const auto& c : cases) EXPECT_EQ(sameKeyExpression(c.a, c.b), c.same) << c.a << " / " << c.b;
}

TEST(CatalogFiles, DataDirectoryIsRecognisedInAnyCase) {
    // Either KUNDENST or INDEXSYS marks a data directory; LAND alone does not.
    struct Case {
        const char* file;
        bool isData;
    } cases[] = {
        {"", false}, {"LAND.DBF", false}, {"kundenst.dbf", true}, {"IndexSys.Dbf", true}, {"KUNDENST.DBF", true},
    };
    for (const auto& c : cases) {
        // Each case gets its own directory, so a file from an earlier case cannot affect the
        // result.
        TempDir dir;
        // The file holds a single "x" and is no valid table, so the directory must be recognised
        // by file name alone. The temporary stream closes the file at the end of the statement,
        // before the check.
        if (*c.file) std::ofstream(dir.file(c.file)) << "x";
        EXPECT_EQ(isDataDirectory(dir.path()), c.isData) << c.file;
    }
}

// A new data directory with indexes, shared by the tests that only read it.
class CatalogDir : public ::testing::Test {
protected:
    // Runs once before the first test of this suite. All its tests share the directory, so a test
    // that changes a file here would affect those that run after it.
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        makeDirectory(dir_->path());
        ASSERT_TRUE(buildCatalogIndexes(dir_->path()));
    }
    static void TearDownTestSuite() {
        // Deleting the object runs its destructor, which removes the directory from disk. Tables
        // opened by the tests are local to them and are gone by then.
        delete dir_;
        dir_ = nullptr;
    }
    static std::string path(const std::string& name) { return dir_->file(name); }
    static TempDir* dir_;
};
TempDir* CatalogDir::dir_ = nullptr;

TEST_F(CatalogDir, EveryCataloguedTagExistsWithItsKey) {
    auto stored = readIndexCatalog(dir_->path());
    // Equal sizes are asserted first because the loop uses one index for both lists. The stored
    // catalogue must also keep the order of the built-in one.
    ASSERT_EQ(stored.size(), catalogTags().size());
    for (size_t i = 0; i < stored.size(); ++i) {
        const auto& want = catalogTags()[i];
        SCOPED_TRACE(want.tag);
        EXPECT_EQ(stored[i].table, want.table);
        EXPECT_EQ(stored[i].order, want.order);
        EXPECT_EQ(stored[i].tag, want.tag);
        EXPECT_EQ(stored[i].key, want.key);
        auto t = openShared(tablePath(dir_->path(), want.table));
        ASSERT_TRUE(t->setOrder(want.tag));
        // The key is read from the index itself and compared without regard to case and spacing,
        // so the index may spell the expression differently from the catalogue.
        EXPECT_TRUE(sameKeyExpression(t->currentTag()->info().keyExpr, want.key));
    }
    // The catalogue's own key evaluates and orders by table, then order position.
    auto cat = openShared(path("INDEXSYS.DBF"));
    ASSERT_TRUE(cat->setOrder(kCatalogIndexTag));
    // The empty string sorts before every key, so the first record passes the comparison without a
    // special case.
    std::string prev;
    int n = 0;
    for (cat->goTop(); !cat->eof(); cat->skip(), ++n) {
        std::string k = cat->getString("DATABASE") + cat->getString("INDEXORDER");
        EXPECT_LE(prev, k);
        prev = k;
    }
    // The count shows that the order reaches every entry; a sorted but incomplete index would pass
    // the loop alone.
    EXPECT_EQ(n, static_cast<int>(catalogTags().size()));
    // This is a complete key: the table name filled to 20 characters, then the position in 2.
    // POSTLZ is the third tag of KUNDENST after KUNDX and FIRMAX.
    EXPECT_TRUE(cat->seek(Value::str(pad("KUNDENST", 20) + " 3")));
    EXPECT_EQ(rtrim(cat->getString("INDEXFILE")), "POSTLZ");
}

TEST_F(CatalogDir, EveryPermanentTableIsMadeWithItsLayout) {
    for (const auto& layout : permanentTables()) {
        SCOPED_TRACE(layout.name);
        // A table without a layout must not be created, and the name is searched in any letter
        // case before the rest of the checks is skipped.
        if (layout.fields.empty()) {
            EXPECT_TRUE(findFileNoCase(dir_->path(), layout.name + ".DBF").empty());
            continue;
        }
        auto t = openShared(path(layout.name + ".DBF"));
        ASSERT_EQ(t->fieldCount(), static_cast<int>(layout.fields.size()));
        for (int i = 0; i < t->fieldCount(); ++i) {
            EXPECT_EQ(t->field(i).name, layout.fields[size_t(i)].name);
            EXPECT_EQ(t->field(i).len, layout.fields[size_t(i)].len);
        }
        EXPECT_EQ(dir_->has(layout.name + ".FPT"), layout.hasMemo);
        EXPECT_TRUE(t->checkIntegrity().empty());
    }
}

TEST_F(CatalogDir, CountriesAreCompleteAndGermanyIsFirst) {
    auto t = openShared(path("LAND.DBF"));
    // The fixed minimum guards against a shortened country list, since the comparison with
    // countries() would pass if both had shrunk alike.
    ASSERT_GE(t->recCount(), 25u);
    ASSERT_EQ(t->recCount(), countries().size());

    // No order is set yet, so goTo addresses the physical record, counted from 1. Record 1 is the
    // home country and has neither a country line nor a dialling prefix.
    t->goTo(1);
    EXPECT_EQ(rtrim(t->getString("LANDN")), "Deutschland");
    EXPECT_EQ(rtrim(t->getString("LANDKZ")), "");
    EXPECT_EQ(rtrim(t->getString("VORWAHL")), "");
    EXPECT_EQ(t->getString("MUSTER"), "1");
    EXPECT_EQ(t->getNumber("P1Z"), 5);
    EXPECT_EQ(t->getNumber("P2Z"), 5);

    const std::string patterns = "0123456789A";
    std::set<std::string> names;
    for (uint32_t r = 1; r <= t->recCount(); ++r) {
        t->goTo(r);
        std::string name = rtrim(t->getString("LANDN"));
        // The table holds text in the OEM code page; it is converted so that failure messages show
        // umlauts correctly.
        SCOPED_TRACE(vd::oemToUtf8(name));
        EXPECT_FALSE(name.empty());
        // insert reports false in second when the name is already there. Names are folded to upper
        // case because the LANDX seeks below use that form, where two spellings of one name would
        // collide.
        EXPECT_TRUE(names.insert(vd::UPPER850(name)).second) << "twice";
        std::string muster = t->getString("MUSTER");
        EXPECT_NE(patterns.find(muster), std::string::npos);
        EXPECT_FALSE(rtrim(t->getString("LANDKZ2")).empty());
        int p1z = static_cast<int>(t->getNumber("P1Z")), p2z = static_cast<int>(t->getNumber("P2Z"));
        // Pattern 0 goes with a postcode length of 0, as for Hongkong in the town line test. Every
        // other pattern needs a length and a kind, N or A.
        if (muster == "0") {
            EXPECT_EQ(p1z, 0) << "a pattern without postcode";
        } else {
            EXPECT_GT(p1z, 0);
            EXPECT_TRUE(t->getString("P1A") == "N" || t->getString("P1A") == "A");
        }
        if (p2z > 0) EXPECT_TRUE(t->getString("P2A") == "N" || t->getString("P2A") == "A");
        EXPECT_LE(p1z, widthOf(kundenstFields(), "PLZ"));
        // Record 1 is left out because its country line and dialling prefix were checked to be
        // empty above.
        if (r > 1) {
            EXPECT_FALSE(rtrim(t->getString("LANDKZ")).empty()) << "a foreign country needs its country line";
            EXPECT_EQ(t->getString("VORWAHL").substr(0, 2), "00");
        }
    }
    // The countries the program is expected to know, each found by its LANDX seek.
    ASSERT_TRUE(t->setOrder("LANDX"));
    for (const char* want : {"Deutschland", "Österreich", "Schweiz", "Frankreich", "Niederlande", "Belgien", "Luxemburg",
                             "Dänemark", "Polen", "Tschechien", "Italien", "Spanien", "Portugal", "Großbritannien",
                             "Irland", "Schweden", "Norwegen", "Finnland", "Ungarn", "Griechenland", "Liechtenstein",
                             "USA", "Kanada", "Australien", "Japan"}) {
        // The literals here are UTF-8 while the table and its index hold OEM text, so the name is
        // converted before it is folded and sought.
        std::string oem = vd::utf8ToOem(want);
        EXPECT_TRUE(t->seek(Value::str(vd::UPPER850(oem)))) << want;
        // Compares the complete name, so a seek that stopped at a longer name with the same
        // beginning would fail.
        EXPECT_EQ(rtrim(t->getString("LANDN")), oem);
    }
}

// The town line as the address block builds it from the stored pattern and spacing texts
// (used exactly as stored): the data must give the postal form of each country.
TEST_F(CatalogDir, CountryPatternsGiveThePostalTownLine) {
    struct Case {
        const char* country;
        const char* postcode;
        const char* town;
        const char* townLine;
        const char* nextLine;  // the line after it
    } cases[] = {
        {"Deutschland", "69234", "Wiesloch", "69234 WIESLOCH", ""},
        {"Österreich", "1010", "Wien", "1010 WIEN", "ÖSTERREICH"},
        {"Niederlande", "1012 AB", "Amsterdam", "1012 AB AMSTERDAM", "NIEDERLANDE"},
        {"USA", "10001", "New York NY", "NEW YORK NY 10001", "USA"},
        {"Kanada", "K1A 0B1", "Ottawa ON", "OTTAWA ON K1A 0B1", "KANADA"},
        {"Großbritannien", "SW1A 1AA", "London", "LONDON", "SW1A 1AA GROSSBRITANNIEN"},
        {"Hongkong", "", "Kowloon", "KOWLOON", "HONGKONG"},
    };
    auto t = openShared(path("LAND.DBF"));
    ASSERT_TRUE(t->setOrder("LANDX"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.country);
        ASSERT_TRUE(t->seek(Value::str(vd::UPPER850(vd::utf8ToOem(c.country)))));
        // VPO and VLP are not trimmed because a blank there is the separator itself: "69234" + " "
        // + "WIESLOCH". Trimming would give "69234WIESLOCH". Only LANDKZ loses its filler blanks.
        std::string m = t->getString("MUSTER"), vpo = t->getString("VPO"), vlp = t->getString("VLP");
        std::string k = rtrim(t->getString("LANDKZ"));
        std::string p = c.postcode, town = vd::UPPER850(vd::utf8ToOem(c.town));
        std::string line1, line2;
        // Patterns 1 and 3 put the postcode before the town, 4 and 8 after it, 7 moves it to the
        // next line before the country, and 0 omits it. For pattern 7, London stands alone and
        // "SW1A 1AA GROSSBRITANNIEN" follows. Any other pattern fails the case instead of
        // comparing empty lines.
        if (m == "1" || m == "3") line1 = p + vpo + town, line2 = k;
        else if (m == "4" || m == "8") line1 = town + vpo + p, line2 = k;
        else if (m == "7") line1 = town, line2 = p + vlp + k;
        else if (m == "0") line1 = town, line2 = k;
        else FAIL() << "pattern " << m << " not expected here";
        EXPECT_EQ(vd::oemToUtf8(line1), c.townLine);
        EXPECT_EQ(vd::oemToUtf8(line2), c.nextLine);
        // The sample postcode must fit the length stored for its country: "1012 AB" needs a P1Z of
        // at least 7. Hongkong has no postcode and is skipped.
        if (*c.postcode) EXPECT_LE(std::string(c.postcode).size(), static_cast<size_t>(t->getNumber("P1Z")));
    }
}

TEST_F(CatalogDir, CategoriesAndFieldDefinitions) {
    auto b = openShared(path("BRANCHE.DBF"));
    // The exact count is asserted before the records are addressed by number up to 26.
    ASSERT_EQ(b->recCount(), 26u);
    std::set<std::string> seen;
    for (uint32_t r = 1; r <= 26; ++r) {
        b->goTo(r);
        std::string text = rtrim(b->getString("TEXT"));
        EXPECT_FALSE(text.empty()) << r;
        EXPECT_TRUE(seen.insert(text).second) << vd::oemToUtf8(text);
    }
    // The position of an entry matters as well as its text: record 26 is "Sonstige" and record 10
    // is "Behörden".
    b->goTo(26);
    EXPECT_EQ(rtrim(b->getString("TEXT")), "Sonstige");
    b->goTo(10);
    EXPECT_EQ(vd::oemToUtf8(rtrim(b->getString("TEXT"))), "Behörden");

    auto z = openShared(path("ZUSATZDE.DBF"));
    ASSERT_EQ(z->recCount(), 9u);
    for (uint32_t r = 1; r <= 9; ++r) {
        z->goTo(r);
        // The number in the default name equals the record number, so record 3 must hold "Feld3".
        EXPECT_EQ(rtrim(z->getString("FELDNAME")), "Feld" + std::to_string(r));
        EXPECT_EQ(z->getString("FELDTYP"), "Z");
        // The default length of 35 matches the minimum width that the layout test requires of
        // FELD1 to FELD9.
        EXPECT_EQ(z->getNumber("FELDLEN"), 35);
        EXPECT_EQ(z->getNumber("FELDDEC"), 0);
    }
}

// ---- Orderings with real records -------------------------------------------------------------

namespace {

struct Address {
    int nr;
    const char* name;
    const char* plz;
    const char* tel;
};

// Appends one address and fills its derived fields along with the visible ones, since the indexes
// sort by the derived values. The new record stays current, so a caller can add further fields and
// commit again.
void addAddress(Table& t, const Address& a) {
    t.appendBlank();
    t.putNumber("KUNDEN_NR", a.nr);
    std::string name = vd::utf8ToOem(a.name);
    t.putString("FIRMA", name);
    t.putString("SP1", name);
    // FSORT folds the name and the field keeps ten characters of it: "Zylinder Zeller" is stored
    // as "ZYLINDERZE".
    t.putString("FSORT", vd::FSORT(name).substr(0, 10));
    t.putString("PLZ", a.plz);
    t.putString("TELEFON", a.tel);
    // Keeps only the digits, so "06222/12345" becomes "0622212345" and can be sought without its
    // separators.
    t.putString("SP3", vd::CHARONLY("0123456789", a.tel));
    t.commit();
}

// A deleted address is an ordinary record that carries the number 999999 and the mark in its
// sorting fields. It stays in the table and in every index.
void addDeletedAddress(Table& t) {
    t.appendBlank();
    t.putNumber("KUNDEN_NR", kDeletedNumber);
    // The mark is what puts the record last in orders that do not start with the number. BRANCHE
    // is left out: the key of that order takes the first character of FSORT for number 999999.
    for (const char* f : {"FIRMA", "SP1", "PLZ", "FSORT", "SP3", "SP4"}) t.putString(f, kMark);
    t.commit();
}

}  // namespace

TEST(CatalogOrder, DeletedAddressesSortLastInEveryOrder) {
    TempDir dir;
    makeDirectory(dir.path());
    {
        auto t = openExclusive(tablePath(dir.path(), "KUNDENST"));
        // Deleted records between real ones in record order; real keys reach high up.
        addAddress(*t, {690001, "Müller & Söhne", "69234", "06222/12345"});
        addDeletedAddress(*t);
        // 999998 is the number directly below that of deleted records, so it tests the boundary of
        // the number order.
        addAddress(*t, {999998, "Zylinder Zeller", "99999", "09999 999999"});
        addAddress(*t, {10001, "Ölhandel Süd", "01067", ""});
        addDeletedAddress(*t);
        addAddress(*t, {440002, "Übersee-Import", "SW1A 1AA", "+44 20 7946 0000"});
        // An address with no name and no postcode gives nearly empty keys, and it too must come
        // before the deleted records.
        addAddress(*t, {5, "", "", "0"});
        t->close();
    }
    // The table was closed at the end of the block above, so the build can open it and covers all
    // seven records.
    ASSERT_TRUE(buildCatalogIndexes(dir.path()));

    auto t = openShared(tablePath(dir.path(), "KUNDENST"));
    for (const char* tag : {"KUNDX", "FIRMAX", "POSTLZ", "TELKUND", "BRANAME"}) {
        SCOPED_TRACE(tag);
        ASSERT_TRUE(t->setOrder(tag));
        std::vector<int> numbers;
        for (t->goTop(); !t->eof(); t->skip()) numbers.push_back(static_cast<int>(t->getNumber("KUNDEN_NR")));
        // Five real and two deleted records make seven, so the deleted ones must fill positions 5
        // and 6. The count of exactly two also rules out a deleted record further forward.
        ASSERT_EQ(numbers.size(), 7u);
        EXPECT_EQ(numbers[5], kDeletedNumber);
        EXPECT_EQ(numbers[6], kDeletedNumber);
        EXPECT_EQ(std::count(numbers.begin(), numbers.end(), kDeletedNumber), 2);
    }
    // The seeks the program makes: an address number, a reusable deleted record, a folded
    // name prefix, a postcode prefix.
    ASSERT_TRUE(t->setOrder("KUNDX"));
    // STR right-aligns the number in six characters, " 10001", which is the form of the key. A
    // seek for "10001" without the blank would not match.
    EXPECT_TRUE(t->seek(Value::str(vd::STR(10001, 6))));
    EXPECT_EQ(t->getNumber("KUNDEN_NR"), 10001);
    EXPECT_TRUE(t->seek(Value::str("999999")));
    // The deleted record is recognised by the mark at the start of FIRMA.
    EXPECT_EQ(t->getString("FIRMA").substr(0, 1), kMark);
    EXPECT_TRUE(t->seek(Value::str("999998")));
    EXPECT_EQ(rtrim(t->getString("FSORT")), "ZYLINDERZE");
    ASSERT_TRUE(t->setOrder("FIRMAX"));
    // Folding turns Ö into OE, so "Ölhandel Süd" is found by "OELH".
    EXPECT_TRUE(t->seek(Value::str("OELH")));
    EXPECT_EQ(t->getNumber("KUNDEN_NR"), 10001);
    ASSERT_TRUE(t->setOrder("POSTLZ"));
    EXPECT_TRUE(t->seek(Value::str("692")));
    EXPECT_EQ(t->getNumber("KUNDEN_NR"), 690001);
    ASSERT_TRUE(t->setOrder("TELKUND"));
    // The telephone number is sought by its digits only, as stored in SP3.
    EXPECT_TRUE(t->seek(Value::str("0622212345")));
    EXPECT_EQ(t->getNumber("KUNDEN_NR"), 690001);
}

// Names that share their first ten letters: the name orders go on with the whole folded sort
// key, and folded prefixes of any length still find their place.
TEST(CatalogOrder, NamesSharingTenLettersComeInOrder) {
    TempDir dir;
    makeDirectory(dir.path());
    struct Name {
        int nr;
        const char* name;
    };
    // Record order is not name order.
    const Name names[] = {
        {101, "Druckerei Krause"}, {102, "Druckerei Köhler"}, {103, "Druckerei Keller"},
        {104, "Druckerei Kaiser"}, {105, "Druckerei K."},     {106, "Druckerei Kähler & Söhne"},
        {107, "Druckereibedarf"},  {108, "Druckerei Kaiserslautern Süd"},
    };
    {
        auto t = openExclusive(tablePath(dir.path(), "KUNDENST"));
        for (const auto& n : names) {
            addAddress(*t, {n.nr, n.name, "12345", ""});
            // All names get the same category, so the category order has to fall back on the names
            // and must give the same sequence as FIRMAX.
            t->putString("BRANCHE", "D");
            t->commit();
        }
        addDeletedAddress(*t);
        t->close();
    }
    ASSERT_TRUE(buildCatalogIndexes(dir.path()));
    auto t = openShared(tablePath(dir.path(), "KUNDENST"));
    // The folded names decide: DRUCKEREIB comes before DRUCKEREIK, the bare "Druckerei K." before
    // its longer neighbours, then KAEHLER, KAISER, KAISERSLAUTERN, KELLER, KOEHLER and KRAUSE.
    // With ten letters alone, all but the first would be equal.
    const std::vector<int> want = {107, 105, 106, 104, 108, 103, 102, 101, kDeletedNumber};
    for (const char* tag : {"FIRMAX", kBrancheOrder}) {
        SCOPED_TRACE(tag);
        ASSERT_TRUE(t->setOrder(tag));
        std::vector<int> got;
        for (t->goTop(); !t->eof(); t->skip()) got.push_back(static_cast<int>(t->getNumber("KUNDEN_NR")));
        EXPECT_EQ(got, want);
    }
    struct Seek {
        const char* prefix;  // folded, as the windows build it
        int nr;
    } seeks[] = {
        {"DRUCK", 107},        {"DRUCKEREIB", 107},  {"DRUCKEREIK", 105},          {"DRUCKEREIKAI", 104},
        {"DRUCKEREIKAISERS", 108}, {"DRUCKEREIKOE", 102}, {"DRUCKEREIKR", 101},
        {"DRUCKEREIKS", kDeletedNumber},  // behind every live name: the deleted records
    };
    ASSERT_TRUE(t->setOrder("FIRMAX"));
    for (const auto& s : seeks) {
        SCOPED_TRACE(s.prefix);
        // With true the seek stops at the next higher key when nothing matches. Its result is
        // ignored because "DRUCKEREIKS" matches no name and has to land on the deleted record
        // behind KRAUSE.
        t->seek(Value::str(s.prefix), true);
        ASSERT_FALSE(t->eof());
        EXPECT_EQ(static_cast<int>(t->getNumber("KUNDEN_NR")), s.nr);
    }
    // The 10 letters stored in FSORT, padded, still find the first of them exactly.
    EXPECT_TRUE(t->seek(Value::str("DRUCKEREIK")));
    EXPECT_EQ(static_cast<int>(t->getNumber("KUNDEN_NR")), 105);
    EXPECT_EQ(rtrim(t->getString("FSORT")), "DRUCKEREIK") << "the stored field stays 10 wide";
}

// A catalogue of an earlier version (name order by the 10 letters alone) gets the shipped keys;
// entries that are not ours, or that an administrator changed, stay as they are.
TEST(CatalogUpdate, EarlierKeysAreReplacedOthersKept) {
    TempDir dir;
    makeDirectory(dir.path());
    {
        auto cat = openExclusive(tablePath(dir.path(), "INDEXSYS"));
        // No index has been built yet, so the entries are visited in record order, and changing a
        // key cannot move the current record.
        for (cat->goTop(); !cat->eof(); cat->skip()) {
            const std::string tag = rtrim(cat->getString("INDEXFILE"));
            // Written in lower case to show that an earlier key is recognised whatever its letter
            // case.
            if (tag == "FIRMAX") cat->putString("INDEX", "fsort");
            if (tag == kBrancheOrder) cat->putString("INDEX", "IIF(KUNDEN_NR=999999,LEFT(FSORT,1),BRANCHE)+FSORT");
            if (tag == "POSTLZ") cat->putString("INDEX", "PLZ+ORT");  // the administrator's own
            cat->commit();
        }
        cat->close();
    }
    // The result counts the replaced entries: FIRMAX and the category order. The changed POSTLZ is
    // not among them.
    EXPECT_EQ(updateIndexCatalog(dir.path()), 2);
    std::map<std::string, std::string> keys;
    for (const auto& c : readIndexCatalog(dir.path())) keys[c.tag] = c.key;
    EXPECT_EQ(keys["FIRMAX"], kNameKey);
    // Only the name part at the end is replaced; the leading part that handles deleted records and
    // the category stays.
    EXPECT_EQ(keys[kBrancheOrder], std::string("IIF(KUNDEN_NR=999999,LEFT(FSORT,1),BRANCHE)+") + kNameKey);
    EXPECT_EQ(keys["POSTLZ"], "PLZ+ORT");
    // The file time is taken after the first update, so the second call must not only report 0 but
    // also leave the file unwritten.
    const auto stamp = std::filesystem::last_write_time(dir.file("INDEXSYS.DBF"));
    EXPECT_EQ(updateIndexCatalog(dir.path()), 0) << "an up-to-date catalogue is left alone";
    EXPECT_EQ(std::filesystem::last_write_time(dir.file("INDEXSYS.DBF")), stamp);
}

TEST(CatalogOrder, ContactPersonsByAddressThenNameThenFirstName) {
    TempDir dir;
    makeDirectory(dir.path());
    struct Contact {
        int nr;
        const char* name;
        const char* first;
        const char* tel;
    };
    // The records are entered out of order. Numbers 7, 12 and 120 show whether they sort as
    // numbers, and "Anna" beside "Annabell" tests a first name that begins another one.
    const Contact contacts[] = {
        {12, "Schmidt", "Anna", "0301"}, {12, "Meier", "Otto", "0302"},  {7, "Zander", "Zora", "0303"},
        {12, "Meier", "Anna", "0304"},   {kDeletedNumber, kMark.c_str(), kMark.c_str(), ""},
        {120, "Abel", "Adam", "0305"},   {12, "Meier", "Annabell", "0306"},
    };
    {
        auto t = openExclusive(tablePath(dir.path(), "KONTAKT"));
        for (const auto& c : contacts) {
            t->appendBlank();
            t->putNumber("KUNDNR1", c.nr);
            t->putString("NAME1", c.name);
            t->putString("VORNAME1", c.first);
            t->putString("TELEFON1", c.tel);
            // A deleted contact carries the mark in all three telephone search fields; a live one
            // has the digits of its number here.
            t->putString("INFOKZ2", c.nr == kDeletedNumber ? kMark : vd::CHARONLY("0123456789", c.tel));
            t->putString("GESCHTEL_I", c.nr == kDeletedNumber ? kMark : "");
            t->putString("HANDY_IND", c.nr == kDeletedNumber ? kMark : "");
        }
        t->close();
    }
    ASSERT_TRUE(buildCatalogIndexes(dir.path()));
    auto t = openShared(tablePath(dir.path(), "KONTAKT"));

    ASSERT_TRUE(t->setOrder("PARTX"));
    std::vector<std::string> seq;
    for (t->goTop(); !t->eof(); t->skip())
        seq.push_back(std::to_string(static_cast<int>(t->getNumber("KUNDNR1"))) + " " + rtrim(t->getString("NAME1")) +
                      " " + rtrim(t->getString("VORNAME1")));
    // In six right-aligned characters "     7" comes before "    12" and "   120". "Anna" comes
    // before "Annabell" because the blank after it sorts before the letter b.
    EXPECT_EQ(seq, (std::vector<std::string>{"7 Zander Zora", "12 Meier Anna", "12 Meier Annabell", "12 Meier Otto",
                                             "12 Schmidt Anna", "120 Abel Adam",
                                             "999999 " + kMark + " " + kMark}));

    // The 6-character number + name (25) + first name (12) finds exactly one person.
    struct Seek {
        int nr;
        const char* name;
        const char* first;
        bool found;
    } seeks[] = {
        {12, "Meier", "Anna", true}, {12, "Meier", "Otto", true}, {12, "Meier", "Ann", false},
        {7, "Meier", "Anna", false}, {120, "Abel", "Adam", true},
    };
    for (const auto& s : seeks) {
        SCOPED_TRACE(std::string(s.name) + " " + s.first);
        // Filling each part makes a complete key of 6 + 25 + 12 = 43 characters. "Ann" is then
        // followed by blanks and does not match "Anna"; unfilled, it would match as a prefix.
        std::string key = vd::STR(s.nr, 6) + pad(s.name, 25) + pad(s.first, 12);
        EXPECT_EQ(t->seek(Value::str(key)), s.found);
        if (s.found) {
            EXPECT_EQ(rtrim(t->getString("VORNAME1")), s.first);
            EXPECT_EQ(static_cast<int>(t->getNumber("KUNDNR1")), s.nr);
        }
    }
    // The address's contact persons lie together from a seek of its number.
    EXPECT_TRUE(t->seek(Value::str(vd::STR(12, 6))));
    EXPECT_EQ(rtrim(t->getString("NAME1")) + " " + rtrim(t->getString("VORNAME1")), "Meier Anna");

    ASSERT_TRUE(t->setOrder("TELPART"));
    // The mark must put the deleted contact last in the telephone order too.
    t->goBottom();
    EXPECT_EQ(static_cast<int>(t->getNumber("KUNDNR1")), kDeletedNumber);
    EXPECT_TRUE(t->seek(Value::str("0302")));
    EXPECT_EQ(rtrim(t->getString("VORNAME1")), "Otto");
}

// ---- Building ---------------------------------------------------------------------------------

TEST(CatalogBuild, CancelRemovesThePartialIndexAndKeepsFinishedOnes) {
    // present and absent name the index files expected after the build was cancelled at the given
    // table and tag.
    struct Case {
        const char* cancelTable;
        const char* cancelTag;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    } cases[] = {
        // Second tag of the first table: its .CDX (with the first tag) goes.
        {"KUNDENST", "FIRMAX", {}, {"KUNDENST.CDX", "KONTAKT.CDX", "INDEXSYS.CDX"}},
        // First tag of the second table: the first table's index stays.
        {"KONTAKT", "PARTX", {"KUNDENST.CDX"}, {"KONTAKT.CDX", "LAND.CDX", "INDEXSYS.CDX"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cancelTag);
        TempDir dir;
        makeDirectory(dir.path());
        {
            // Leaving this block destroys the table object, so the file is no longer held when the
            // build starts.
            auto t = openExclusive(tablePath(dir.path(), "KUNDENST"));
            for (int i = 1; i <= 30; ++i) addAddress(*t, {i, "Firma", "12345", "1"});
        }
        std::vector<std::string> seen;
        // The callback can be called several times for one tag, so repeats are collapsed into one
        // entry. Returning false asks the build to stop, which it reports as false and not as an
        // exception.
        bool ok = buildCatalogIndexes(dir.path(), [&](const BuildStep& s) {
            if (seen.empty() || seen.back() != s.tag) seen.push_back(s.tag);
            return !(s.table == c.cancelTable && s.tag == c.cancelTag);
        });
        EXPECT_FALSE(ok);
        EXPECT_EQ(seen.back(), c.cancelTag) << "nothing after the cancel";
        for (const auto& f : c.present) EXPECT_TRUE(dir.has(f)) << f;
        for (const auto& f : c.absent) EXPECT_FALSE(dir.has(f)) << f;
    }
}

TEST(CatalogBuild, ProgressCoversEveryTagAndEndsAtTheTotal) {
    TempDir dir;
    makeDirectory(dir.path());
    std::map<std::string, std::pair<uint32_t, uint32_t>> last;  // tag -> (done, total)
    // Each call overwrites the entry of its tag, so the map ends up with the last report for each
    // one. That last report must show done equal to total.
    ASSERT_TRUE(buildCatalogIndexes(dir.path(), [&](const BuildStep& s) {
        EXPECT_LE(s.done, s.total);
        // tagIndex counts from zero and therefore stays below tagCount.
        EXPECT_LT(s.tagIndex, s.tagCount);
        last[s.tag] = {s.done, s.total};
        return true;
    }));
    for (const auto& c : catalogTags()) {
        ASSERT_TRUE(last.count(c.tag)) << c.tag;
        EXPECT_EQ(last[c.tag].first, last[c.tag].second) << c.tag;
    }
    // The total is the number of records in the table: LAND has one record per country.
    EXPECT_EQ(last["LANDX"].second, countries().size());
    // The catalogue's own index is checked separately because catalogTags() lists only tags of
    // permanent tables, and INDEXSYS is not one of them.
    EXPECT_TRUE(last.count(kCatalogIndexTag));
}

// A catalogue key ending in " UNIQUE" builds a unique order with the suffix removed; a stale
// tag of an older index does not survive a rebuild.
TEST(CatalogBuild, UniqueSuffixAndFreshIndex) {
    TempDir dir;
    makeDirectory(dir.path());
    {
        auto t = openExclusive(tablePath(dir.path(), "ZUSATZ"));
        // Three records with two different numbers: a unique order takes in only one of the two
        // with "    12".
        for (const char* nr : {"    12", "     7", "    12"}) {
            t->appendBlank();
            t->putString("ADRNR", nr);
        }
        // This leaves an index with a tag that the catalogue does not know, which the build has to
        // discard.
        t->createOrder("OLDTAG", "FELD1");
        t->close();
        auto cat = openExclusive(tablePath(dir.path(), "INDEXSYS"));
        // The key is changed in the stored catalogue only, so the checks below also show that the
        // build takes its keys from INDEXSYS.DBF and not from the built-in list.
        for (cat->goTop(); !cat->eof(); cat->skip())
            if (rtrim(cat->getString("INDEXFILE")) == "ZUSATZ") cat->putString("INDEX", "ADRNR UNIQUE");
        cat->close();
    }
    ASSERT_TRUE(buildCatalogIndexes(dir.path()));
    auto t = openShared(tablePath(dir.path(), "ZUSATZ"));
    // Exactly one order may remain; OLDTAG would appear here if the build had added to the old
    // index file.
    EXPECT_EQ(t->orders(), (std::vector<std::string>{"ZUSATZ"}));
    ASSERT_TRUE(t->setOrder("ZUSATZ"));
    EXPECT_TRUE(t->currentTag()->info().unique);
    EXPECT_EQ(t->currentTag()->info().keyExpr, "ADRNR");
    int n = 0;
    for (t->goTop(); !t->eof(); t->skip()) ++n;
    // The table still has three records; the order shows two because the repeated number is left
    // out.
    EXPECT_EQ(n, 2);
}

TEST(CatalogBuild, MissingCatalogueIsReported) {
    TempDir dir;
    // Only the permanent tables are made. Without writeIndexCatalog there is no INDEXSYS.DBF,
    // which is the case under test.
    createPermanentTables(dir.path());
    try {
        buildCatalogIndexes(dir.path());
        // Reached only when the build returns normally. An exception of another type is not caught
        // below and fails the test through gtest.
        FAIL() << "no error";
    } catch (const DbError& e) {
        EXPECT_EQ(e.code(), DbErrc::NotFound);
        // The message has to name the file, so that the user can tell which one is absent.
        EXPECT_NE(std::string(e.what()).find("INDEXSYS.DBF"), std::string::npos);
    }
}

TEST(CatalogFiles, FieldDefinitionsAreMadeOnlyWhenMissing) {
    TempDir dir;
    // In an empty directory the table is created with its nine default entries, and the result
    // true says so.
    EXPECT_TRUE(ensureFieldDefinitions(dir.path()));
    {
        auto t = openExclusive(dir.file("ZUSATZDE.DBF"));
        EXPECT_EQ(t->recCount(), 9u);
        t->goTo(3);
        // This edit is what tells a kept file from one written again: a second creation would put
        // "Feld3" back.
        t->putString("FELDNAME", "Geburtsort");
        t->close();
    }
    // The file exists now, so the call must return false and leave the changed name in place.
    EXPECT_FALSE(ensureFieldDefinitions(dir.path()));
    auto t = openShared(dir.file("ZUSATZDE.DBF"));
    EXPECT_EQ(t->recCount(), 9u);
    t->goTo(3);
    EXPECT_EQ(rtrim(t->getString("FELDNAME")), "Geburtsort");
}
