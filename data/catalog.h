#pragma once
// The system's tables in one place: the record layouts of the permanent tables and of the work
// tables the program makes, the index catalogue INDEXSYS.DBF with the key of every tag, and the
// installation data a new data directory starts with (countries with their postal rules, the 26
// industry categories, the nine additional-field definitions).
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "data/dbf.h"

namespace vd::db {

// Marker values of a deleted address or contact person: the number and the single character
// that sorts after every real key in every order.
constexpr int kDeletedNumber = 999999;
constexpr char kDeletedMark = '\xE6';
// The address order "Branche + Name". A deleted address keeps its category letter, so its key
// starts with the deletion mark instead: it stays behind every live address.
inline constexpr const char* kBrancheOrder = "BRANAME";

// Base names of the tables (file name = name + ".DBF" in the data directory).
namespace tables {
inline constexpr const char* KUNDENST = "KUNDENST";
inline constexpr const char* KONTAKT = "KONTAKT";
inline constexpr const char* BRANCHE = "BRANCHE";
inline constexpr const char* ZUSATZ = "ZUSATZ";
inline constexpr const char* ZUSATZDE = "ZUSATZDE";
inline constexpr const char* LAND = "LAND";
inline constexpr const char* VERDBF = "VERDBF";
inline constexpr const char* PASSWORT = "PASSWORT";
inline constexpr const char* INDEXSYS = "INDEXSYS";
}  // namespace tables

// Record layouts of the permanent tables.
std::vector<FieldDef> kundenstFields();
std::vector<FieldDef> kontaktFields();
std::vector<FieldDef> brancheFields();
std::vector<FieldDef> zusatzFields();
std::vector<FieldDef> zusatzdeFields();
std::vector<FieldDef> landFields();
std::vector<FieldDef> verdbfFields();
std::vector<FieldDef> indexsysFields();

// Record layouts of the work tables.
std::vector<FieldDef> labelFields();          // LABEL + KRZ + ".DBF"
std::vector<FieldDef> adresseFields();        // ADRESSE.DBF (list printing)
std::vector<FieldDef> exportFields();         // dBASE export table
std::vector<FieldDef> adrim1Fields();         // import source for addresses (KUNDENST layout)
std::vector<FieldDef> adrim2Fields();         // import source for contact persons (KONTAKT layout)
std::vector<FieldDef> tempCatalogFields();    // temporary index catalogue

struct TableLayout {
    std::string name;              // base name, upper case
    std::vector<FieldDef> fields;  // empty: named only, never created (PASSWORT)
    bool hasMemo = false;          // gets an .FPT memo file
};

// The permanent tables in creation order, PASSWORT last (named only).
const std::vector<TableLayout>& permanentTables();
// Case-insensitive; a trailing ".DBF" is ignored. nullptr when it is not a permanent table.
const TableLayout* findPermanentTable(std::string_view name);

// One record of the index catalogue.
struct CatalogTag {
    std::string table;  // DATABASE (base name)
    std::string order;  // INDEXORDER: position of the tag in the table, right-aligned in 2
    std::string tag;    // INDEXFILE: tag name in the table's structural .CDX
    std::string key;    // INDEX: key expression
    bool unique = false;      // " UNIQUE" after the key or a true UNIQUE field
    bool descending = false;  // a true DESC field
};

// A table or index name without a directory part (no '/', '\\', ':', not "." or ".."):
// catalogue entries and command arguments never reach outside the data directory.
bool plainFileName(std::string_view name);

// The key of the name order: the 10 letters of FSORT, then the rest of the whole folded sort key
// SP1, so names that share their first ten letters still come in order. Prefix seeks with a
// folded name (of any length) find their place; deleted records (FSORT = the mark) stay last.
inline constexpr const char* kNameKey = "FSORT+PADR(SUBSTR(FSORT(SP1),11),60)";

// The catalogue the program ships, in the order the tags are built (a table's tags together).
const std::vector<CatalogTag>& catalogTags();
// Keys the program shipped earlier for its own tags (table, tag and the old key).
const std::vector<CatalogTag>& supersededCatalogKeys();
// Brings the catalogue dir/INDEXSYS.DBF up to the shipped keys where it still holds a key the
// program shipped earlier (other entries stay as they are); the index check then rebuilds those
// tags. Returns the number of entries changed. Throws DbError when the catalogue cannot be
// written (another workstation has it open).
int updateIndexCatalog(const std::string& dir);
// The tags of one table in catalogue order (case-insensitive name, ".DBF" ignored).
std::vector<CatalogTag> catalogTagsOf(std::string_view table);

// The catalogue's own order.
inline constexpr const char* kCatalogIndexTag = "INDEX1";
inline constexpr const char* kCatalogIndexKey = "DATABASE + INDEXORDER";

// Installation data (texts in UTF-8; the tables receive code page 850).
struct Country {
    std::string name;     // LANDN
    std::string landkz;   // LANDKZ: the country line; empty for the home country
    std::string landkz2;  // LANDKZ2: short code for list lines and exports
    char muster;          // MUSTER: layout pattern "0"-"9" or "A"
    char p1a;             // P1A: kind of the street postcode ('N' digits, 'A' letters and digits)
    int p1z;              // P1Z: its length (0 = the country has no postcodes)
    char p2a;             // P2A: kind of the P.O.-box postcode (' ' = none)
    int p2z;              // P2Z: its length (0 = none)
    std::string vorwahl;  // VORWAHL: international dialling prefix; empty for the home country
    std::string vpo;      // VPO: between postcode and town (exactly as stored)
    std::string vp1p2;    // VP1P2: between the two postcodes
    std::string vlp;      // VLP: between country text and postcode
};
// Germany first (record 1 = home country and default).
const std::vector<Country>& countries();
// The 26 category names; entry n (1..25) belongs to letter 64 + n, entry 26 to "?".
const std::vector<std::string>& categoryNames();
// The captions "A - name" ... "? - name" of the 26 shipped names (BRANCH_A before the table is read).
std::vector<std::string> categoryCaptions();

// Directory helpers: dir with or without a trailing '/'.
std::string tablePath(const std::string& dir, std::string_view baseName);  // dir/NAME.DBF
// The existing file of that name in dir, compared without case ("" when there is none).
std::string findFileNoCase(const std::string& dir, std::string_view fileName);
// A data directory already lives there: KUNDENST.DBF or INDEXSYS.DBF (any case) exists.
bool isDataDirectory(const std::string& dir);

// Creation. Every function throws DbError (German text naming the file) on failure.
// Every permanent table except PASSWORT, empty (CDX driver; .FPT where there are memo fields).
void createPermanentTables(const std::string& dir);
// INDEXSYS.DBF with the shipped catalogue (replaces an existing one).
void writeIndexCatalog(const std::string& dir);
// Appends the installation records to the (empty) tables made above.
void fillCountries(const std::string& dir);
void fillCategories(const std::string& dir);
void fillFieldDefinitions(const std::string& dir);
// ZUSATZDE.DBF when it is missing: created and filled with "Feld1" ... "Feld9". True when made.
bool ensureFieldDefinitions(const std::string& dir);

// Builds every catalogued tag of the tables in dir from INDEXSYS.DBF, plus the catalogue's own
// order, without asking QW_INDEX (the admin command's fallback and the tests' shortcut).
// progress is called when a tag starts (done 0), while its keys are read and when it is done
// (done = total); false cancels, and the table being built loses its partial .CDX.
// Returns false when cancelled.
struct BuildStep {
    std::string table;  // base name
    std::string tag;
    int tagIndex = 0;   // 0-based position among the table's tags
    int tagCount = 0;
    uint32_t done = 0;  // records read for this tag
    uint32_t total = 0;
};
using BuildProgress = std::function<bool(const BuildStep& step)>;
bool buildCatalogIndexes(const std::string& dir, const BuildProgress& progress = {});

// The catalogue as stored in dir/INDEXSYS.DBF (records in catalogue order; texts trimmed).
std::vector<CatalogTag> readIndexCatalog(const std::string& dir);

// Compares two key expressions the way the catalogue means them: case and blanks outside
// string literals do not matter.
bool sameKeyExpression(std::string_view a, std::string_view b);

}  // namespace vd::db
