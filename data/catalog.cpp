/*
 * Defines the record layouts and index keys of a data directory and turns them into files: it
 * creates the tables, fills them with starting records and writes the index catalogue.
 * buildCatalogIndexes later reads that catalogue back and makes the tags one table after another,
 * so the catalogue on disk, not the list in memory, decides what is built. Existing files are
 * looked up through findFileNoCase, which accepts any spelling of the name. The order of calls
 * matters: a table has to exist before its fill function opens it, and INDEXSYS.DBF before
 * readIndexCatalog or buildCatalogIndexes can work.
 */
#include "data/catalog.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>

#include "data/dberror.h"
#include "data/table.h"
#include "util/codepage.h"

namespace vd::db {

namespace {

FieldDef C(const char* name, int len) { return {name, 'C', len, 0}; }
FieldDef N(const char* name, int len, int dec = 0) { return {name, 'N', len, dec}; }
FieldDef D(const char* name) { return {name, 'D', 8, 0}; }
FieldDef L(const char* name) { return {name, 'L', 1, 0}; }
FieldDef M(const char* name) { return {name, 'M', 10, 0}; }

// The cast to unsigned char is needed because std::toupper takes a value of that range; a negative
// char, such as an umlaut in an OEM code page, would be undefined behaviour.
std::string upperAscii(std::string_view s) {
    std::string r(s);
    for (auto& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

// "kundenst.dbf" has 12 characters and ends in ".DBF" once folded, so it is cut to the 8 of
// "KUNDENST". A bare ".dbf" stays as it is, since cutting it would leave an empty name.
std::string baseName(std::string_view name) {
    std::string up = upperAscii(name);
    if (up.size() > 4 && up.compare(up.size() - 4, 4, ".DBF") == 0) up.resize(up.size() - 4);
    return up;
}

// NUL bytes count as padding like blanks, because a fixed-width field may be filled with either.
std::string rtrim(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

std::string trim(std::string s) {
    s = rtrim(std::move(s));
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    return s.substr(i);
}

// An empty directory means the current one. Without this case the added slash would turn it into
// the root of the file system.
std::string withSlash(const std::string& dir) {
    if (dir.empty()) return "./";
    return dir.back() == '/' ? dir : dir + "/";
}

// stat follows symbolic links, so a link to a regular file counts. A directory of that name does
// not, and a failing stat is taken as "not there".
bool fileExists(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Opens a table of dir for filling (exclusive, CDX).
std::unique_ptr<Table> openForFill(const std::string& dir, const char* name) {
    OpenOptions o;
    o.shared = false;
    o.driver = Driver::CDX;
    return Table::open(tablePath(dir, name), o);
}

// Pads or cuts to the width of the field so that spacing texts keep their trailing blanks.
std::string fit(std::string_view oem, int width) {
    // An empty text with width 1 becomes one blank, and "abcd" with width 3 becomes "abc". The
    // width must not be negative, as the conversion to size_t would make it huge.
    std::string r(oem.substr(0, static_cast<size_t>(width)));
    r.resize(static_cast<size_t>(width), ' ');
    return r;
}

// The CDX of a table in dir in any case ("" when none).
std::string cdxOf(const std::string& dir, const std::string& base) { return findFileNoCase(dir, base + ".CDX"); }

}  // namespace

// ---- Layouts ---------------------------------------------------------------------------------

std::vector<FieldDef> kundenstFields() {
    // KUNDEN_NR is 6 wide, which just holds the deletion number 999999 and matches
    // STR(KUNDEN_NR,6) in the catalogue. FSORT is 10 wide because kNameKey goes on with the 11th
    // letter of the folded SP1; changing one width means changing the key too.
    return {
        N("KUNDEN_NR", 6),
        C("FIRMA", 35),
        C("SP1", 35),
        C("SP2", 35),
        C("FSORT", 10),
        C("ANREDE", 8),
        C("STRASSE", 35),
        C("POSTFACH", 6),
        C("PLZ", 10),   // the longest postcode of the country table is 8
        C("PLZ2", 10),
        C("ORT", 25),
        C("LAND", 20),  // as LANDN
        C("TELEFON", 20),
        C("TELEFAX", 20),
        C("TELEX", 20),
        C("BTX", 120),  // e-mail, the masked edit takes 120
        C("SP3", 20),   // digits of TELEFON
        C("SP4", 20),   // digits of TELEX
        C("BRANCHE", 1),
        C("BEMERKUNG", 50),
        M("NOTIZ"),
        M("NOTIZTAB"),
        N("ANZANSPR", 5),
        D("ANLDAT"),
        D("AENDDAT"),
        C("ANWEND1", 3),
        C("ANWEND2", 3),
        N("ANZAUFTR", 6),
        N("ANZAUFTRA", 6),
        N("ANZPROD", 6),
        N("ANZVORG", 6),
        N("ANZVORGA", 6),
        N("KBRIEF", 6),
        N("KNZIEL", 3),
        N("KNZIEL2", 3),
        N("KSKONT", 5, 2),
        N("KSKONT2", 5, 2),
        N("KSZIEL", 3),
        N("KSZIEL2", 3),
        C("KFRACHT", 10),
        C("KFRACHT2", 10),
    };
}

std::vector<FieldDef> kontaktFields() {
    // KUNDNR1 has the width of KUNDEN_NR, so that both numbers give the same text in a key. The
    // key PARTX takes 6 + 25 + 12 = 43 bytes from the first three fields.
    return {
        N("KUNDNR1", 6),
        C("NAME1", 25),
        C("VORNAME1", 12),
        C("SEX", 1),
        C("INFOKZ1", 1),
        C("FUNKTION1", 30),
        C("BEREICH1", 20),
        C("ABTEILUNG1", 30),
        C("TELEFON1", 20),
        C("TELGESCH", 20),
        C("HANDY", 20),
        C("TELEFAX1", 20),
        C("EMAIL", 120),
        C("BEMERK11", 50),
        C("BEMERK12", 50),
        D("GEBTAG"),
        C("INFOKZ2", 20),     // digits of TELEFON1
        C("GESCHTEL_I", 20),  // digits of TELGESCH
        C("HANDY_IND", 20),   // digits of HANDY
        D("ANLDAT1"),
        D("AENDDAT1"),
        C("ANWEND11", 3),
        C("ANWEND12", 3),
    };
}

std::vector<FieldDef> brancheFields() { return {C("TEXT", 16)}; }

std::vector<FieldDef> zusatzFields() {
    // ADRNR is text while KUNDEN_NR is numeric, so a lookup in this table needs the number as a
    // text of 6 characters.
    std::vector<FieldDef> f{C("ADRNR", 6)};
    static const char* names[] = {"FELD1", "FELD2", "FELD3", "FELD4", "FELD5", "FELD6", "FELD7", "FELD8", "FELD9"};
    for (const char* n : names) f.push_back(C(n, 35));  // a definition allows at most 35
    return f;
}

std::vector<FieldDef> zusatzdeFields() {
    return {C("FELDNAME", 13), C("FELDTYP", 1), N("FELDLEN", 2), N("FELDDEC", 2)};
}

std::vector<FieldDef> landFields() {
    return {
        C("LANDN", 20),   C("LANDKZ", 20), C("LANDKZ2", 4), C("MUSTER", 1), C("P1A", 1),
        N("P1Z", 2),      C("P2A", 1),     N("P2Z", 2),     C("VORWAHL", 6),
        C("VPO", 1),      C("VP1P2", 3),   C("VLP", 1),
    };
}

std::vector<FieldDef> verdbfFields() {
    return {C("TERMKEY", 6), C("DATEI", 254), C("EXENAME", 40), D("DATUM")};
}

std::vector<FieldDef> indexsysFields() {
    // INDEX limits a catalogued key expression to 200 characters, and the names of tables and tags
    // to 20.
    return {C("DATABASE", 20), C("INDEXORDER", 2), C("INDEXFILE", 20), C("INDEX", 200),
            C("RDD", 8),       L("UNIQUE"),        L("DESC")};
}

// Each field as wide as the address field it receives (street 35, postcodes 10, country 20), so
// no label loses the end of a street or a country name ("Tschechische Republik").
std::vector<FieldDef> labelFields() {
    return {C("L1", 6),  C("L2", 35), C("L3", 10), C("L13", 10), C("L4", 25), C("L5", 35), C("L6", 6),
            C("L7", 20), C("L8", 25), C("L9", 30), C("L10", 4),  C("L11", 1), C("L12", 8), C("L14", 35)};
}

// One printed line; a character field holds at most 254 bytes in these files.
std::vector<FieldDef> adresseFields() { return {C("TEXT1", 254), C("SORTFELD", 10)}; }

std::vector<FieldDef> exportFields() {
    return {
        C("POST_1", 30),    C("POST_2", 30),    C("POST_3", 30),   C("POST_4", 30),  C("POST_5", 30),
        C("POST_6", 30),    C("POST_7", 30),    C("POST_8", 30),   C("BRIEFANRED", 65), C("MATCHCODE", 10),
        C("REPLORT", 30),   C("ADRESSNR", 6),   C("NAME", 35),     C("NAME2", 35),   C("STRASSE", 35),
        C("POSTFACH", 20),  C("ORT", 25),       C("PLZ", 7),       C("PLZ2", 7),     C("TEL1", 20),
        C("FAX1", 20),      C("TELEFAX", 20),   C("BTX1", 40),     C("EMAIL1", 120), C("BEMERK", 50),
        C("BRANCHE", 2),    C("LAND", 22),      C("LANDKZ", 22),   C("ANSPRECH", 25), C("ANREDE", 10),
        C("VORNAME", 12),   C("GESCHLECHT", 1), C("TEL2", 30),     C("FAX2", 30),    C("TELGESCH2", 30),
        C("HANDY2", 30),    C("EMAIL2", 120),   C("FUNKTION", 30), C("BEREICH", 20), C("ABTEILUNG", 30),
        C("BEMERK11", 50),  C("BEMERK12", 50),  M("NOTIZ"),
    };
}

// The import tables share the layouts of the permanent tables, so a field added to either of those
// changes what an import source must look like as well.
std::vector<FieldDef> adrim1Fields() { return kundenstFields(); }
std::vector<FieldDef> adrim2Fields() { return kontaktFields(); }

std::vector<FieldDef> tempCatalogFields() {
    // A subset of the INDEXSYS layout, without INDEXORDER, UNIQUE and DESC.
    return {C("DATABASE", 20), C("INDEXFILE", 20), C("INDEX", 200), C("RDD", 8)};
}

const std::vector<TableLayout>& permanentTables() {
    // Built once on first use and kept until the program ends, so the reference and the pointers
    // findPermanentTable takes from the list stay valid.
    static const std::vector<TableLayout> list = [] {
        std::vector<TableLayout> v = {
            {tables::KUNDENST, kundenstFields(), false},
            {tables::KONTAKT, kontaktFields(), false},
            {tables::BRANCHE, brancheFields(), false},
            {tables::ZUSATZ, zusatzFields(), false},
            {tables::ZUSATZDE, zusatzdeFields(), false},
            {tables::LAND, landFields(), false},
            {tables::VERDBF, verdbfFields(), false},
            {tables::PASSWORT, {}, false},
        };
        // hasMemo is worked out from the fields, so it cannot disagree with them: KUNDENST gets
        // true through NOTIZ, and PASSWORT, which has no fields, gets false.
        for (auto& t : v)
            t.hasMemo = std::any_of(t.fields.begin(), t.fields.end(), [](const FieldDef& f) { return f.type == 'M'; });
        return v;
    }();
    return list;
}

const TableLayout* findPermanentTable(std::string_view name) {
    std::string b = baseName(name);
    for (const auto& t : permanentTables())
        if (t.name == b) return &t;
    return nullptr;
}

// ---- Catalogue -------------------------------------------------------------------------------

const std::vector<CatalogTag>& catalogTags() {
    // The order numbers are right-aligned because the catalogue's own index sorts them as text: "
    // 2" comes before "10", while "2" would come after it. The first VERDBF key takes 6 + 230 =
    // 236 bytes.
    static const std::vector<CatalogTag> list = {
        {tables::KUNDENST, " 1", "KUNDX", "STR(KUNDEN_NR,6)"},
        {tables::KUNDENST, " 2", "FIRMAX", kNameKey},
        {tables::KUNDENST, " 3", "POSTLZ", "PLZ"},
        {tables::KUNDENST, " 4", "TELKUND", "SP3"},
        {tables::KUNDENST, " 5", kBrancheOrder, std::string("IIF(KUNDEN_NR=999999,LEFT(FSORT,1),BRANCHE)+") + kNameKey},
        {tables::KONTAKT, " 1", "PARTX", "STR(KUNDNR1,6)+NAME1+VORNAME1"},
        {tables::KONTAKT, " 2", "TELPART", "INFOKZ2"},
        {tables::LAND, " 1", "LANDX", "UPPER(LANDN)"},
        {tables::ZUSATZ, " 1", "ZUSATZ", "ADRNR"},
        // Address + file: the duplicate check of attachments seeks it (the key stays within
        // the 240 bytes of a compact index; longer paths are compared in full after the seek).
        {tables::VERDBF, " 1", "VERDBF1", "TERMKEY+LEFT(DATEI,230)"},
        {tables::VERDBF, " 2", "VERDBF2", "EXENAME"},
    };
    return list;
}

// Returns copies, and an empty list for a table without tags or an unknown name.
std::vector<CatalogTag> catalogTagsOf(std::string_view table) {
    std::string b = baseName(table);
    std::vector<CatalogTag> r;
    for (const auto& t : catalogTags())
        if (t.table == b) r.push_back(t);
    return r;
}

const std::vector<CatalogTag>& supersededCatalogKeys() {
    // The name orders once sorted by the 10 letters of FSORT alone.
    static const std::vector<CatalogTag> list = {
        {tables::KUNDENST, "", "FIRMAX", "FSORT"},
        {tables::KUNDENST, "", kBrancheOrder, "IIF(KUNDEN_NR=999999,LEFT(FSORT,1),BRANCHE)+FSORT"},
    };
    return list;
}

// Works in two passes: a read-only look for superseded keys, and an exclusive opening only if one
// was found. A directory without a catalogue gives 0. Since the first pass uses readIndexCatalog,
// an entry that function rejects stops the update before anything is written.
int updateIndexCatalog(const std::string& dir) {
    const std::string path = findFileNoCase(dir, "INDEXSYS.DBF");
    if (path.empty()) return 0;
    // Returns the shipped entry that replaces the given one, or nullptr when the record holds no
    // superseded key. For KUNDENST / FIRMAX with the key "fsort" it finds the entry with kNameKey.
    // A key the user changed, or one with " UNIQUE" behind it, does not match and stays.
    auto stale = [](const std::string& table, const std::string& tag, const std::string& key) -> const CatalogTag* {
        for (const auto& old : supersededCatalogKeys())
            if (old.table == table && upperAscii(old.tag) == upperAscii(tag) && sameKeyExpression(old.key, key))
                for (const auto& now : catalogTags())
                    if (now.table == table && now.tag == old.tag) return &now;
        return nullptr;
    };
    // A look first: an up-to-date catalogue is not touched (its file date keeps its own index).
    bool any = false;
    for (const auto& c : readIndexCatalog(dir))
        if (stale(c.table, c.tag, c.key)) any = true;
    if (!any) return 0;
    OpenOptions o;
    o.shared = false;
    auto t = Table::open(path, o);
    t->setOrder(0);
    int changed = 0;
    for (t->goTop(); !t->eof(); t->skip()) {
        if (t->deleted()) continue;
        // The values are folded and trimmed just as readIndexCatalog does it, so this pass
        // recognises the same records as the look before.
        const CatalogTag* now =
            stale(baseName(trim(t->getString("DATABASE"))), trim(t->getString("INDEXFILE")), trim(t->getString("INDEX")));
        if (!now) continue;
        t->putString("INDEX", now->key);
        t->commit();
        ++changed;
    }
    t->close();
    return changed;
}

// ---- Files -----------------------------------------------------------------------------------

std::string tablePath(const std::string& dir, std::string_view baseNameText) {
    // A file already there keeps its own spelling, so "kundenst.dbf" is opened as found. Only when
    // there is none is the upper-case name put together for a new file.
    std::string b = baseName(baseNameText);
    std::string existing = findFileNoCase(dir, b + ".DBF");
    return existing.empty() ? withSlash(dir) + b + ".DBF" : existing;
}

std::string findFileNoCase(const std::string& dir, std::string_view fileName) {
    std::string d = withSlash(dir);
    std::string exact = d + std::string(fileName);
    // The exact spelling is tried first: that saves reading the directory in the usual case, and
    // it settles which file is meant when two differ only in case.
    if (fileExists(exact)) return exact;
    std::string want = upperAscii(fileName);
    DIR* h = ::opendir(d.c_str());
    // A directory that cannot be opened gives the same answer as a missing file, an empty string.
    if (!h) return {};
    std::string found;
    while (dirent* e = ::readdir(h)) {
        // The test for a regular file keeps a directory with a matching name from ending the
        // search. The path is copied at once, because the entry belongs to the directory handle
        // closed below.
        if (upperAscii(e->d_name) == want && fileExists(d + e->d_name)) {
            found = d + e->d_name;
            break;
        }
    }
    ::closedir(h);
    return found;
}

bool isDataDirectory(const std::string& dir) {
    return !findFileNoCase(dir, "KUNDENST.DBF").empty() || !findFileNoCase(dir, "INDEXSYS.DBF").empty();
}

// ---- Creation --------------------------------------------------------------------------------

void createPermanentTables(const std::string& dir) {
    for (const auto& t : permanentTables()) {
        if (t.fields.empty()) continue;  // named only
        Table::create(withSlash(dir) + t.name + ".DBF", t.fields, Driver::CDX);
    }
}

void writeIndexCatalog(const std::string& dir) {
    std::string path = withSlash(dir) + tables::INDEXSYS + ".DBF";
    Table::create(path, indexsysFields(), Driver::CDX);
    OpenOptions o;
    o.shared = false;
    o.driver = Driver::CDX;
    auto t = Table::open(path, o);
    for (const auto& c : catalogTags()) {
        t->appendBlank();
        t->putString("DATABASE", c.table);
        t->putString("INDEXORDER", c.order);
        t->putString("INDEXFILE", c.tag);
        t->putString("INDEX", c.key);
        t->putString("RDD", "DBFCDX");
        // The shipped tags are all neither unique nor descending, so both fields are constants
        // here. A shipped tag that sets one of those members would need its value taken from c.
        t->putBool("UNIQUE", false);
        t->putBool("DESC", false);
    }
    t->commit();
    t->close();
}

void fillCountries(const std::string& dir) {
    auto t = openForFill(dir, tables::LAND);
    // Records are appended in the order of countries(), so the home country becomes record 1 only
    // if the table was empty before.
    for (const auto& c : countries()) {
        t->appendBlank();
        t->putString("LANDN", utf8ToOem(c.name));
        t->putString("LANDKZ", utf8ToOem(c.landkz));
        t->putString("LANDKZ2", utf8ToOem(c.landkz2));
        // A single char has to become a string of length 1 first, since putString takes text.
        t->putString("MUSTER", std::string(1, c.muster));
        t->putString("P1A", std::string(1, c.p1a));
        t->putNumber("P1Z", c.p1z);
        t->putString("P2A", std::string(1, c.p2a));
        t->putNumber("P2Z", c.p2z);
        t->putString("VORWAHL", c.vorwahl);
        t->putString("VPO", fit(c.vpo, 1));
        t->putString("VP1P2", fit(c.vp1p2, 3));
        t->putString("VLP", fit(c.vlp, 1));
    }
    t->commit();
    t->close();
}

void fillCategories(const std::string& dir) {
    auto t = openForFill(dir, tables::BRANCHE);
    // The position of a record stands for its letter, for instance record 3 for 64 + 3 = 67, which
    // is "C". The names must therefore go into an empty table and in this order.
    for (const auto& name : categoryNames()) {
        t->appendBlank();
        t->putString("TEXT", utf8ToOem(name));
    }
    t->commit();
    t->close();
}

void fillFieldDefinitions(const std::string& dir) {
    auto t = openForFill(dir, tables::ZUSATZDE);
    // Nine definitions, one for each of FELD1 to FELD9 in ZUSATZ. The length 35 is the width those
    // fields have in zusatzFields.
    for (int i = 1; i <= 9; ++i) {
        t->appendBlank();
        t->putString("FELDNAME", "Feld" + std::to_string(i));
        t->putString("FELDTYP", "Z");
        t->putNumber("FELDLEN", 35);
        t->putNumber("FELDDEC", 0);
    }
    t->commit();
    t->close();
}

bool ensureFieldDefinitions(const std::string& dir) {
    // Only a missing file is made. A table that exists is left alone even if it has no records, so
    // definitions changed by the user survive.
    if (!findFileNoCase(dir, "ZUSATZDE.DBF").empty()) return false;
    Table::create(withSlash(dir) + tables::ZUSATZDE + ".DBF", zusatzdeFields(), Driver::CDX);
    fillFieldDefinitions(dir);
    return true;
}

bool plainFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    // The length 4 is given explicitly so that the NUL belongs to the searched characters; without
    // it the text would end after the colon.
    return name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

// Copes with catalogues that lack INDEXORDER, UNIQUE or DESC by leaving the member at its default.
// One bad entry makes the whole call throw, so buildCatalogIndexes has not yet deleted an index at
// that point.
std::vector<CatalogTag> readIndexCatalog(const std::string& dir) {
    std::string path = findFileNoCase(dir, "INDEXSYS.DBF");
    if (path.empty())
        throw DbError(DbErrc::NotFound, withSlash(dir) + "INDEXSYS.DBF", "Der Indexkatalog fehlt");
    OpenOptions o;
    o.readOnly = true;
    auto t = Table::open(path, o);
    t->setOrder(0);
    bool hasOrder = t->fieldIndex("INDEXORDER") >= 0;
    std::vector<CatalogTag> r;
    for (t->goTop(); !t->eof(); t->skip()) {
        if (t->deleted()) continue;
        CatalogTag c;
        c.table = baseName(trim(t->getString("DATABASE")));
        // Not trimmed, because the leading blank of " 1" is part of the value.
        c.order = hasOrder ? t->getString("INDEXORDER") : std::string();
        c.tag = trim(t->getString("INDEXFILE"));
        c.key = trim(t->getString("INDEX"));
        // A tag name may be empty, a table name may not, so a blank record that is not marked as
        // deleted is refused too.
        if (!plainFileName(c.table) || (!c.tag.empty() && !plainFileName(c.tag)))
            throw DbError(DbErrc::Invalid, path,
                          "Eintrag \"" + c.table + "\" / \"" + c.tag +
                              "\" mit Verzeichnisangabe abgelehnt: Tabellen und Indexdateien liegen im Datenverzeichnis");
        std::string up = upperAscii(c.key);
        // The suffix sets the flag but stays in the key text; buildCatalogIndexes cuts it off
        // before the expression is used.
        if (up.size() > 7 && up.compare(up.size() - 7, 7, " UNIQUE") == 0) c.unique = true;
        int u = t->fieldIndex("UNIQUE"), d = t->fieldIndex("DESC");
        // The type is checked first, so a field that has this name but another type is not read as
        // a logical value.
        if (u >= 0 && t->field(u).type == 'L' && t->getBool("UNIQUE")) c.unique = true;
        if (d >= 0 && t->field(d).type == 'L' && t->getBool("DESC")) c.descending = true;
        r.push_back(std::move(c));
    }
    return r;
}

bool sameKeyExpression(std::string_view a, std::string_view b) {
    // Outside literals, blanks and tabs go and letters are folded: "str( kunden_nr, 6 )" equals
    // "STR(KUNDEN_NR,6)". Inside a literal each byte counts, so 'a b' and 'A B' differ. A literal
    // that is not closed runs to the end of the text.
    auto norm = [](std::string_view s) {
        std::string r;
        char quote = 0;
        for (char c : s) {
            if (quote) {
                r += c;
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
                r += c;
            } else if (c == '[') {
                // Square brackets also enclose a string in this language; the closing character
                // differs from the opening one, so that is what has to be remembered.
                quote = ']';
                r += c;
            } else if (c != ' ' && c != '\t') {
                r += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }
        }
        return r;
    };
    return norm(a) == norm(b);
}

bool buildCatalogIndexes(const std::string& dir, const BuildProgress& progress) {
    // The catalogue is read completely before the loop, which in the end opens INDEXSYS itself
    // exclusively and replaces its index.
    std::vector<CatalogTag> cat = readIndexCatalog(dir);

    // Tables in catalogue order, each with its tags.
    std::vector<std::string> order;
    std::map<std::string, std::vector<CatalogTag>> byTable;
    for (auto& c : cat) {
        if (c.tag.empty()) continue;
        // The list keeps the order of first appearance; the map alone would go through the tables
        // alphabetically.
        if (!byTable.count(c.table)) order.push_back(c.table);
        byTable[c.table].push_back(c);
    }
    // The catalogue's own order last, so that a cancelled run leaves it as it was.
    order.push_back(tables::INDEXSYS);
    byTable[tables::INDEXSYS] = {{tables::INDEXSYS, "", kCatalogIndexTag, kCatalogIndexKey}};

    for (const auto& name : order) {
        std::string dbf = findFileNoCase(dir, name + ".DBF");
        if (dbf.empty()) continue;  // a table that is not there is not indexed
        // The old file goes as a whole, so tags that the catalogue no longer names disappear with
        // it.
        std::string oldCdx = cdxOf(dir, name);
        if (!oldCdx.empty() && ::unlink(oldCdx.c_str()) != 0)
            throw DbError(DbErrc::Io, oldCdx, "Die Indexdatei kann nicht gelöscht werden");
        OpenOptions o;
        o.shared = false;
        o.driver = Driver::CDX;
        auto t = Table::open(dbf, o);
        const auto& tags = byTable[name];
        // The path is looked up while the table is open, but the file is deleted only after
        // closing. Tables finished earlier keep their new indexes. The result false lets the
        // callers return it directly.
        auto cancel = [&] {
            std::string cdx = cdxOf(dir, name);
            t->close();
            if (!cdx.empty()) ::unlink(cdx.c_str());
            return false;
        };
        for (size_t k = 0; k < tags.size(); ++k) {
            const CatalogTag& c = tags[k];
            std::string key = c.key;
            bool unique = false;
            static const std::string kUnique = " UNIQUE";
            std::string upKey = upperAscii(key);
            if (upKey.size() > kUnique.size() &&
                upKey.compare(upKey.size() - kUnique.size(), kUnique.size(), kUnique) == 0) {
                unique = true;
                // "ADRNR UNIQUE" has 12 characters; without the 7 of the suffix "ADRNR" is left.
                // rtrim removes further blanks that stood before the suffix.
                key = rtrim(key.substr(0, key.size() - kUnique.size()));
            }
            BuildStep step{name, c.tag, static_cast<int>(k), static_cast<int>(tags.size()), 0, t->recCount()};
            if (progress && !progress(step)) return cancel();
            Progress p;
            if (progress)
                p = [&](uint32_t done, uint32_t total) {
                    step.done = done;
                    step.total = total;
                    return progress(step);
                };
            if (!t->createOrder(c.tag, key, {}, unique, false, p)) return cancel();
            step.done = step.total = t->recCount();
            if (progress && !progress(step)) return cancel();
        }
        t->close();
    }
    return true;
}

}  // namespace vd::db
