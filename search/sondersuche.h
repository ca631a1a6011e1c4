#pragma once
// The special search: one address (or contact person) at a time whose chosen field contains a
// search text, with "continue after the last hit". A run is resumable: step() does a slice of
// work and returns; run() alternates slices with a callback that serves the caller's event loop
// and can cancel. The scans read the tables block by block in file order and report the first
// match in the order of the table's number order (addresses: KUNDX, contact persons: PARTX), so
// the whole table is read once per run however early the match lies in that order.
// Texts in are UTF-8; keys and fields are compared in code page 850 as the tables hold them.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vd::db {
class Table;
}

namespace vd::search {

// The eight criteria (radio buttons 101-108 of the dialog).
enum Criterion : int {
    kFirma = 1,      // FIRMA, folding key
    kStrasse = 2,    // STRASSE, folding key
    kOrt = 3,        // ORT, folding key
    kTelefon = 4,    // phone digits through the indexes, fax digits by scanning
    kName = 5,       // contact NAME1, folding key
    kVorname = 6,    // contact VORNAME1, folding key
    kAbteilung = 7,  // contact ABTEILUNG1, folding key
    kBemerkung = 8,  // BEMERKUNG, upper-cased text
};
inline bool validCriterion(int c) { return c >= 1 && c <= 8; }

// The label a not-found note names the criterion with (as the program has always written it).
const char* criterionLabel(int criterion);

// The search key from the typed text (code page 850): the text trimmed and upper-cased for the
// remark, the digits of the text for the phone, the folding key otherwise. "" never matches.
std::string searchKey(int criterion, std::string_view oemText);
// Whether a field value (code page 850, as stored) contains the key under the criterion's rule.
bool fieldMatches(int criterion, std::string_view oemField, std::string_view key);

// "Keine Adresse mit <label>" (or "Keine weitere  Adresse mit" for a continued run), a line
// break, the typed text trimmed and upper-cased, two blanks and "gefunden!". UTF-8 in and out.
std::string notFoundText(int criterion, std::string_view utf8Text, bool continued);

// Where a run is: the phase and the last record handled in the phase's table. The phone search
// goes through four phases; every other criterion has one.
enum class Phase : int {
    AddressScan = 1,        // criteria 1-3 and 8
    ContactScan = 2,        // criteria 5-7
    PhoneIndex = 3,         // TELKUND: phone digits begin with the key
    FaxScan = 4,            // TELEFAX digits contain the key
    ContactPhoneIndex = 5,  // TELPART: a contact's phone digits begin with the key
    ContactFaxScan = 6,     // TELEFAX1 digits contain the key
};
struct Position {
    Phase phase = Phase::AddressScan;
    uint32_t record = 0;  // record of the phase's table; 0 = from the start of the phase
    bool operator==(const Position&) const = default;
};
// The phases of a criterion in the order they run.
std::vector<Phase> phasesOf(int criterion);

struct Hit {
    uint32_t addressRecno = 0;
    uint32_t contactRecno = 0;  // 0 when the hit is the address itself
    std::string number;         // KUNDEN_NR as 6 characters, right-aligned
    Position at;                // continue after this
};

enum class Status { Running, Found, NotFound, Cancelled };

class SpecialSearch {
public:
    // `after`: continue after that position (a position of a phase the criterion does not run
    // starts from the beginning). The tables are the program's shared tables; their order and
    // record may be moved by others between slices, the run does not depend on them.
    SpecialSearch(db::Table& addresses, db::Table& contacts, int criterion, std::string_view utf8Text,
                  std::optional<Position> after = std::nullopt);

    // Works for about `budget`, then returns the status (Running: call again).
    // Throws vd::db::DbError when a table is damaged.
    Status step(std::chrono::microseconds budget);
    // Steps until the end, calling `serve` between slices about every `interval`; serve returns
    // false to cancel. The tables are left in KUNDX / PARTX order, the address table on the hit.
    Status run(const std::function<bool()>& serve,
               std::chrono::milliseconds interval = std::chrono::milliseconds(30));
    // After a hit: the next hit of the same run, as a new search continuing after this hit would
    // find it on unchanged tables. A scan's matches already read are taken in order instead of
    // reading the table again, so all hits together cost one scan per phase.
    Status resume(const std::function<bool()>& serve,
                  std::chrono::milliseconds interval = std::chrono::milliseconds(30));
    // Cancels; the next step returns Cancelled.
    void cancel() { cancelled_ = true; }
    // For a caller that reports each hit at once and resumes right away (all hits in one go,
    // never a run that waits for the user between hits): a scan's next candidates are read again
    // in one read of their span of records just before they are handed out instead of one read
    // each. A span serves only for kFreshFor after its read, else it is read anew. The table of a
    // scan's hit then does not stand on it (the address table stands on a contact person's
    // address): hitRecord() holds it.
    void handOutBackToBack() { backToBack_ = true; }
    static constexpr std::chrono::microseconds kFreshFor{1000};
    // The bytes of the hit's record (the contact person's for a contact hit) as last read; valid
    // until the run goes on.
    std::string_view hitRecord() const;

    Status status() const { return status_; }
    const Hit& hit() const { return hit_; }
    const std::string& key() const { return key_; }
    // Whether the run continues after an earlier hit (the not-found note says "weitere").
    bool continued() const { return continued_; }
    // Records read so far (both tables, for the progress and the benchmarks).
    uint64_t recordsRead() const { return read_; }

    // Where a field lies in the record.
    struct FieldAt {
        uint32_t offset = 0, len = 0;
    };

private:
    struct Candidate {
        std::string order;  // key in the table's number order
        uint32_t recno;
        uint64_t head;  // its first eight bytes, big-endian: most comparisons end there
    };
    // Whether a raw record is a live match; its key in the number order into `order`.
    bool matchOrder(const char* r, FieldAt nr, FieldAt field, FieldAt n1, FieldAt v1, bool contact,
                    std::string_view key, std::vector<char>& buf, std::string& order) const;
    bool stillMatches(size_t at);
    const char* fromSpan(size_t at, db::Table& t);
    void beginPhase();
    bool scanSlice(std::chrono::steady_clock::time_point until);  // true when the phase is done
    bool finishScan();                                            // true on a hit
    bool indexPhase();                                            // true on a hit
    bool addressOf(uint32_t number, uint32_t& recno);
    void finish();

    db::Table& adr_;
    db::Table& kon_;
    int criterion_;
    std::string key_;
    std::vector<Phase> phases_;
    size_t phaseNo_ = 0;
    uint32_t after_ = 0;  // record to continue after in the current phase
    bool continued_ = false;
    bool cancelled_ = false;
    Status status_ = Status::Running;
    Hit hit_;
    uint64_t read_ = 0;

    // Scan state of the current phase.
    bool scanning_ = false;
    uint32_t next_ = 1, total_ = 0;
    std::string afterOrder_;
    bool haveAfter_ = false;
    std::vector<Candidate> candidates_;
    bool sorted_ = false;
    size_t candNo_ = 0;  // first candidate not yet handed out
    bool resumed_ = false;
    bool onHit_ = false;  // the tables were left on the hit by reading it again
    struct Recheck {  // the phase's fields, looked up once
        bool ready = false;
        FieldAt nr, field, n1, v1;
        std::vector<char> buf;
        std::string order;
    } recheck_;
    std::string block_;
    bool backToBack_ = false;
    std::string span_;  // from record spanFirst_: candidates spanFrom_ .. spanTo_, read at spanAt_
    uint32_t spanFirst_ = 0;
    size_t spanFrom_ = 0, spanTo_ = 0;
    std::chrono::steady_clock::time_point spanAt_;
    std::string_view hitRec_;  // the hit's record when taken from the span
};

// The state the dialog keeps for the program run.
struct SearchMemory {
    std::optional<Position> last;  // position of the last hit (nothing: no hit yet)
    Hit lastHit;
    bool warningTone = true;
};
SearchMemory& searchMemory();

}  // namespace vd::search
