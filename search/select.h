#pragma once
// search/: the special search and the selection of addresses for print and export.
// Uses address and below; the search window is in search/gui.
//
// The selection of addresses for printing and export (NBR_SELECT): it walks the address table
// in postcode or name order, filters each address and each of its contact persons and hands
// every selected entry to an output sink. Export writers, list printing and labels plug in as
// sinks; windows show the progress and cancel through the progress callback. Texts are UTF-8.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vd::sel {

enum class Order { Postcode, Name };

// How the run treats addresses and contact persons.
enum class Mode {
    Export,  // one entry per selected contact person, an address-only entry when none passed
    List,    // an address entry, then its contact persons (list print, mode "I")
    Single,  // one address by number with every contact person, no filter (mode "Y")
};

inline constexpr const char* kAllCountries = "Alle Länder";

struct Criteria {
    std::string country;    // "" or "Alle Länder": every country
    std::string postcodes;  // prefixes as typed (blanks, commas, semicolons, lines ... separate)
    std::string categories; // letters of the chosen categories ("" = all); e.g. "AC?"
    std::string remark;     // must occur in BEMERKUNG
    std::array<std::string, 3> functions;  // one non-empty must occur in FUNKTION1
    std::array<std::string, 3> areas;      // one non-empty must occur in BEREICH1
    std::string contactRemark;             // must occur in BEMERK11 or BEMERK12
    Order order = Order::Postcode;
    // List print: first and last initial of the sort key ("" = no limit).
    std::string firstInitial, lastInitial;
    // Single: the address number.
    int number = 0;
};

// Tokens of the postcode text, upper-cased, sorted, without repeats and without a prefix that
// a shorter one in the list already covers ("6 69" -> "6").
std::vector<std::string> postcodePrefixes(const std::string& typed);
// "A,C,?," as the header line and the filter write it; "" when the letters are empty.
std::string categoryText(const std::string& letters);

// One selected entry. Values are UTF-8, trimmed unless said otherwise.
struct Entry {
    bool addressLine = true;  // address entry (or address-only export entry)
    bool hasContact = false;  // a contact person's entry
    uint32_t addressRecno = 0;
    uint32_t contactRecno = 0;
    int number = 0;
    std::string numberText;  // 6 characters, right-aligned
    std::string firma, sp1, sp2, anrede, land, plz, plz2, ort, strasse, postfach;
    std::string postfachText;  // "Postfach 12 34 56" (empty without P.O. box)
    std::string telefon, telefax, telex, btx;
    std::string commLine;  // "Handy: ...     eMail: ..."
    std::string fsort, bemerkung, branche, notiz;
    std::string sex;       // address-only: from ANREDE ("M", "F" or ""); contact: SEX
    std::string language;  // contact's INFOKZ1
    // Contact person.
    std::string abteilung, name, vorname, funktion, bereich, telefon1, telefax1, email, telgesch,
        handy, bemerk11, bemerk12;
    std::string gebtag;    // yyyymmdd or ""
    std::string anlage;    // contact's creation date ANLDAT1, yyyymmdd or ""
    // Country record of LAND (empty when the country is not in the table).
    bool countryFound = false;
    std::string landkz, landkz2;

    bool operator==(const Entry&) const = default;
};

struct Summary {
    uint32_t recordCount = 0;  // addresses in the table
    uint32_t written = 0;      // records emitted (export) or address entries (list)
    uint32_t contacts = 0;     // contact entries
    bool cancelled = false;
};

// Receives the entries of a run.
class SelectionSink {
public:
    virtual ~SelectionSink();
    virtual void begin(const Criteria&) {}
    virtual void entry(const Entry& e) = 0;
    virtual void end(const Summary&) {}
};

// Progress: called for every address visited (text = its number) and every selected address
// (text = its company); false cancels the run after the current address. The caller decides how
// often it serves its event loop.
using SelectProgress = std::function<bool(const std::string& text)>;

struct Options {
    Mode mode = Mode::Export;
    bool withNote = false;  // fill Entry::notiz
};

// The run. Throws vd::db::DbError on a damaged table (a walk that cannot advance names the file).
Summary NBR_SELECT(const Criteria& c, const Options& o, SelectionSink& sink, const SelectProgress& progress = {});

// "Datensätze: nnnnn /    Adressen: nnnnn /    Mit Ansprechpartner: nnnnn" with separator sep
// between the three parts (" /    " in the text files, CR in the summary note); counts that do
// not fit five digits are shown whole.
std::string summaryText(const Summary& s, const std::string& sep);
// A count right-aligned in at least five places.
std::string count5(uint32_t n);

}  // namespace vd::sel
