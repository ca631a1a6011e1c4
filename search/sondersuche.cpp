#include "search/sondersuche.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "data/catalog.h"
#include "data/dberror.h"
#include "data/table.h"
#include "util/codepage.h"
#include "util/strutil.h"

namespace vd::search {

using db::Table;
using db::Value;

namespace {

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
    return s;
}

// Byte-wise folding of a field: what FSORT makes of each byte (letters upper-cased, umlauts and
// sharp s spelled out, everything else dropped). FSORT works byte by byte after trimming, so
// folding byte by byte gives the same text.
struct FoldTable {
    std::array<std::array<char, 2>, 256> out{};
    std::array<uint8_t, 256> len{};
    std::array<char, 256> upper{};
    FoldTable() {
        for (int b = 0; b < 256; ++b) {
            const std::string one(1, char(b));
            // A blank folds to nothing without FSORT being asked, so a key also matches across
            // word gaps.
            const std::string f = b == ' ' ? std::string() : FSORT(one);
            // Clipped to two, the room that out has per byte, so the copy below stays inside its
            // slot.
            len[size_t(b)] = uint8_t(std::min<size_t>(f.size(), 2));
            for (size_t i = 0; i < len[size_t(b)]; ++i) out[size_t(b)][i] = f[i];
            const std::string u = UPPER850(one);
            upper[size_t(b)] = u.empty() ? char(b) : u[0];
        }
    }
};
const FoldTable& folds() {
    static const FoldTable t;
    return t;
}

// Prepares a field for the test into `buf` (at least 2 * size bytes); returns the length.
size_t prepare(int criterion, const char* f, size_t n, char* buf) {
    const FoldTable& ft = folds();
    size_t m = 0;
    if (criterion == kBemerkung) {
        for (size_t i = 0; i < n; ++i) buf[m++] = ft.upper[uint8_t(f[i])];
    } else if (criterion == kTelefon) {
        for (size_t i = 0; i < n; ++i)
            if (f[i] >= '0' && f[i] <= '9') buf[m++] = f[i];
    } else {
        // A byte may give two characters or none, so m can run ahead of i; this is why buf needs
        // twice the field size.
        for (size_t i = 0; i < n; ++i) {
            const uint8_t b = uint8_t(f[i]);
            for (size_t k = 0; k < ft.len[b]; ++k) buf[m++] = ft.out[b][k];
        }
    }
    return m;
}

bool contains(std::string_view hay, std::string_view key) {
    // Without the empty-key test std::search would report a match at the start of any non-empty
    // field.
    if (key.empty() || key.size() > hay.size()) return false;
    return std::search(hay.begin(), hay.end(), key.begin(), key.end()) != hay.end();
}

// A numeric field as the dBASE reader takes it: leading blanks, digits.
long parseNumber(const char* f, size_t n) {
    size_t i = 0;
    while (i < n && f[i] == ' ') ++i;
    bool neg = false;
    if (i < n && f[i] == '-') {
        neg = true;
        ++i;
    }
    long v = 0;
    for (; i < n && f[i] >= '0' && f[i] <= '9'; ++i) v = v * 10 + (f[i] - '0');
    return neg ? -v : v;
}

// The number as STR(n, 6) gives it: right-aligned in six places (wider when it does not fit).
std::string num6(long n) {
    if (n < 0 || n > 999999) {
        char b[24];
        std::snprintf(b, sizeof b, "%6ld", n);
        return b;
    }
    // Every candidate of a scan gets its key: no formatted print for the common case.
    std::string s(6, ' ');
    size_t i = 6;
    do {
        s[--i] = char('0' + n % 10);
        n /= 10;
    } while (n);
    return s;
}

using FieldAt = SpecialSearch::FieldAt;
FieldAt fieldAt(const Table& t, std::string_view name) {
    const int i = t.dbf().fieldIndex(name);
    if (i < 0) throw db::DbError(db::DbErrc::Corrupt, t.path(), "Feld " + std::string(name) + " fehlt");
    const auto& f = t.dbf().fields()[size_t(i)];
    return {f.offset, uint32_t(f.len)};
}

bool isContactPhase(Phase p) {
    return p == Phase::ContactScan || p == Phase::ContactPhoneIndex || p == Phase::ContactFaxScan;
}
bool isScanPhase(Phase p) { return p == Phase::AddressScan || p == Phase::ContactScan || p == Phase::FaxScan || p == Phase::ContactFaxScan; }

const char* scanField(int criterion, Phase p) {
    switch (criterion) {
    case kFirma: return "FIRMA";
    case kStrasse: return "STRASSE";
    case kOrt: return "ORT";
    // The criterion alone does not settle the field here: the fax number is TELEFAX in the address
    // table and TELEFAX1 in the contact table.
    case kTelefon: return p == Phase::FaxScan ? "TELEFAX" : "TELEFAX1";
    case kName: return "NAME1";
    case kVorname: return "VORNAME1";
    case kAbteilung: return "ABTEILUNG1";
    case kBemerkung: return "BEMERKUNG";
    default: return "";
    }
}

// The first eight bytes of a key as a number that sorts as they do (a shorter key padded with
// zeros, which still sorts before a longer one with the same start: the whole key decides then).
uint64_t headOf(std::string_view s) {
    uint64_t h = 0;
    for (size_t i = 0; i < 8; ++i) h = h << 8 | (i < s.size() ? uint8_t(s[i]) : 0u);
    return h;
}

// Sets the order unless it is set already: setOrder compares upper-cased copies of every
// tag's name, and a run with many hits sets the same orders after each.
void inOrder(Table& t, std::string_view tag) {
    if (t.orderName() != tag) t.setOrder(tag);
}

bool startsWith(std::string_view s, std::string_view p) { return !p.empty() && s.substr(0, p.size()) == p; }

// The phone index is sought with this many digits of the key.
constexpr size_t kSeekChars = 10;

}  // namespace

const char* criterionLabel(int criterion) {
    static const char* const labels[] = {"Firmenname", "Sraße", "Ort", "Telefon oder Telefax",
                                         "Name", "Vorname", "Abteilung", "Bemerkung"};
    return validCriterion(criterion) ? labels[criterion - 1] : "";
}

// The key has to be reduced by the same rule that prepare() applies to the fields, or equal texts
// would miss each other; for the phone, "06222/55" becomes "0622255".
std::string searchKey(int criterion, std::string_view oem) {
    const std::string u = UPPER850(trimBlanks(oem));
    if (criterion == kBemerkung) return u;
    if (criterion == kTelefon) return CHARONLY("0123456789", oem);
    return FSORT(u);
}

bool fieldMatches(int criterion, std::string_view field, std::string_view key) {
    std::string buf(field.size() * 2 + 1, '\0');
    const size_t n = prepare(criterion, field.data(), field.size(), buf.data());
    return contains(std::string_view(buf.data(), n), key);
}

std::string notFoundText(int criterion, std::string_view utf8Text, bool continued) {
    const std::string u = oemToUtf8(UPPER850(trimBlanks(utf8ToOem(utf8Text))));
    return std::string(continued ? "Keine weitere  Adresse mit" : "Keine Adresse mit") + " " +
           criterionLabel(criterion) + "\n" + u + "  gefunden!";
}

std::vector<Phase> phasesOf(int criterion) {
    switch (criterion) {
    case kTelefon: return {Phase::PhoneIndex, Phase::FaxScan, Phase::ContactPhoneIndex, Phase::ContactFaxScan};
    case kName:
    case kVorname:
    case kAbteilung: return {Phase::ContactScan};
    default: return {Phase::AddressScan};
    }
}

SearchMemory& searchMemory() {
    static SearchMemory m;
    return m;
}

// ---- the run ------------------------------------------------------------------------------------

SpecialSearch::SpecialSearch(Table& addresses, Table& contacts, int criterion, std::string_view utf8Text,
                             std::optional<Position> after)
    : adr_(addresses), kon_(contacts), criterion_(validCriterion(criterion) ? criterion : kFirma) {
    key_ = searchKey(criterion_, utf8ToOem(utf8Text));
    phases_ = phasesOf(criterion_);
    // A position with record 0, or of a phase outside this criterion's list, starts at the first
    // phase and leaves continued_ false.
    if (after && after->record) {
        auto it = std::find(phases_.begin(), phases_.end(), after->phase);
        if (it != phases_.end()) {
            phaseNo_ = size_t(it - phases_.begin());
            after_ = after->record;
            continued_ = true;
        }
    }
    // A key that folds to nothing matches nothing: every phase still runs (the whole table is
    // read, as a search for a text nobody has), so the result does not depend on the key form.
    beginPhase();
}

void SpecialSearch::beginPhase() {
    scanning_ = false;
    candidates_.clear();
    sorted_ = false;
    candNo_ = 0;
    recheck_.ready = false;
    spanFrom_ = spanTo_ = 0;
    haveAfter_ = false;
    if (phaseNo_ >= phases_.size()) return;
    const Phase p = phases_[phaseNo_];
    if (!isScanPhase(p)) return;
    Table& t = isContactPhase(p) ? kon_ : adr_;
    scanning_ = true;
    next_ = 1;
    total_ = t.recCount();
    if (after_ && after_ <= total_) {
        // The order key of the record to continue after: matches must come after it.
        std::string rec;
        if (t.dbf().readRecords(after_, 1, rec) != 1)
            throw db::DbError(db::DbErrc::Corrupt, t.path(), "Datensatz " + std::to_string(after_) + " fehlt");
        if (isContactPhase(p)) {
            const FieldAt nr = fieldAt(t, "KUNDNR1"), n1 = fieldAt(t, "NAME1"), v1 = fieldAt(t, "VORNAME1");
            afterOrder_ = num6(parseNumber(rec.data() + nr.offset, nr.len)) + rec.substr(n1.offset, n1.len) +
                          rec.substr(v1.offset, v1.len);
        } else {
            const FieldAt nr = fieldAt(t, "KUNDEN_NR");
            afterOrder_ = num6(parseNumber(rec.data() + nr.offset, nr.len));
        }
        haveAfter_ = true;
    }
}

bool SpecialSearch::scanSlice(std::chrono::steady_clock::time_point until) {
    // A resumed run comes here after every hit, long after the last record was read.
    if (next_ > total_) return true;
    const Phase p = phases_[phaseNo_];
    const bool contact = isContactPhase(p);
    Table& t = contact ? kon_ : adr_;
    const db::Dbf& dbf = t.dbf();
    const FieldAt nr = fieldAt(t, contact ? "KUNDNR1" : "KUNDEN_NR");
    const FieldAt field = fieldAt(t, scanField(criterion_, p));
    FieldAt n1, v1;
    if (contact) {
        n1 = fieldAt(t, "NAME1");
        v1 = fieldAt(t, "VORNAME1");
    }
    const uint32_t recLen = dbf.recordLen();
    const uint32_t perBlock = std::max<uint32_t>(1, (1u << 20) / std::max<uint32_t>(1, recLen));
    std::vector<char> buf(size_t(field.len) * 2 + 1);
    const std::string_view key = key_;
    while (next_ <= total_) {
        const uint32_t n = std::min(perBlock, total_ - next_ + 1);
        const uint32_t got = dbf.readRecords(next_, n, block_);
        if (got != n)
            throw db::DbError(db::DbErrc::Corrupt, t.path(),
                              "Datei endet vor Datensatz " + std::to_string(next_ + got));
        read_ += got;
        for (uint32_t i = 0; i < got; ++i) {
            const char* r = block_.data() + size_t(i) * recLen;
            std::string order;
            if (!matchOrder(r, nr, field, n1, v1, contact, key, buf, order)) continue;
            const uint32_t recno = next_ + i;
            if (haveAfter_) {
                const int c = order.compare(afterOrder_);
                if (c < 0 || (c == 0 && recno <= after_)) continue;
            }
            const uint64_t head = headOf(order);
            candidates_.push_back({std::move(order), recno, head});
        }
        next_ += got;
        if (std::chrono::steady_clock::now() >= until) break;
    }
    return next_ > total_;
}

bool SpecialSearch::matchOrder(const char* r, FieldAt nr, FieldAt field, FieldAt n1, FieldAt v1, bool contact,
                               std::string_view key, std::vector<char>& buf, std::string& order) const {
    if (r[0] == '*') return false;
    const long number = parseNumber(r + nr.offset, nr.len);
    if (number == db::kDeletedNumber) return false;
    const size_t m = prepare(criterion_, r + field.offset, field.len, buf.data());
    if (!contains(std::string_view(buf.data(), m), key)) return false;
    order = num6(number);
    if (contact) {
        order.append(r + n1.offset, n1.len);
        order.append(r + v1.offset, v1.len);
    }
    return true;
}

bool SpecialSearch::stillMatches(size_t at) {
    const Candidate& c = candidates_[at];
    const Phase p = phases_[phaseNo_];
    const bool contact = isContactPhase(p);
    Table& t = contact ? kon_ : adr_;
    if (!recheck_.ready) {
        recheck_.nr = fieldAt(t, contact ? "KUNDNR1" : "KUNDEN_NR");
        recheck_.field = fieldAt(t, scanField(criterion_, p));
        if (contact) {
            recheck_.n1 = fieldAt(t, "NAME1");
            recheck_.v1 = fieldAt(t, "VORNAME1");
        }
        recheck_.buf.assign(size_t(recheck_.field.len) * 2 + 1, '\0');
        recheck_.ready = true;
    }
    const char* rec = nullptr;
    if (backToBack_) {
        rec = fromSpan(at, t);
    } else {
        t.goTo(c.recno);
        if (t.eof()) return false;
        ++read_;
        const std::string_view r = t.recordBytes();
        if (r.size() < t.dbf().recordLen())
            throw db::DbError(db::DbErrc::Corrupt, t.path(), "Datensatz " + std::to_string(c.recno) + " fehlt");
        rec = r.data();
    }
    return matchOrder(rec, recheck_.nr, recheck_.field, recheck_.n1, recheck_.v1, contact, key_, recheck_.buf,
                      recheck_.order) &&
           recheck_.order == c.order;
}

const char* SpecialSearch::fromSpan(size_t at, Table& t) {
    // A span holds the next candidates in the order they are handed out while each lies a few
    // records after the one before (copying a short gap costs less than another read), at most
    // 64 records or 64 KiB: read, checked and handed out within microseconds. The clock keeps a
    // caller that stalls between hits from getting old bytes.
    constexpr uint32_t kMaxRecords = 64, kMaxBytes = 64 * 1024, kMaxGap = 8;
    const uint32_t recLen = t.dbf().recordLen();
    const uint32_t r = candidates_[at].recno;
    if (at > spanFrom_ && at <= spanTo_ && std::chrono::steady_clock::now() - spanAt_ <= kFreshFor) {
        ++read_;
        return span_.data() + size_t(r - spanFirst_) * recLen;
    }
    const uint32_t reach = std::clamp<uint32_t>(kMaxBytes / std::max<uint32_t>(1, recLen), 1, kMaxRecords);
    size_t to = at;
    for (uint32_t prev = r; to + 1 < candidates_.size(); ++to) {
        const uint32_t q = candidates_[to + 1].recno;
        if (q <= prev || q - prev > kMaxGap || q - r >= reach) break;
        prev = q;
    }
    const uint32_t n = candidates_[to].recno - r + 1;
    const uint32_t got = t.dbf().readRecords(r, n, span_);
    if (got != n)
        throw db::DbError(db::DbErrc::Corrupt, t.path(), "Datei endet vor Datensatz " + std::to_string(r + got));
    spanFirst_ = r;
    spanFrom_ = at;
    spanTo_ = to;
    // Only a span that serves more than its first candidate needs the time of its read.
    if (to > at) spanAt_ = std::chrono::steady_clock::now();
    ++read_;
    return span_.data();
}

std::string_view SpecialSearch::hitRecord() const {
    if (!hitRec_.empty()) return hitRec_;
    return (hit_.contactRecno ? kon_ : adr_).recordBytes();
}

bool SpecialSearch::addressOf(uint32_t number, uint32_t& recno) {
    if (number == uint32_t(db::kDeletedNumber)) return false;
    inOrder(adr_, "KUNDX");
    if (!adr_.seek(Value::str(num6(long(number)))) || adr_.eof() || adr_.deleted()) return false;
    if (long(adr_.getNumber("KUNDEN_NR")) != long(number)) return false;
    recno = adr_.recno();
    return true;
}

bool SpecialSearch::finishScan() {
    const Phase p = phases_[phaseNo_];
    if (!sorted_) {
        // Small places are sorted instead of the candidates with their keys; the whole key is
        // looked at only where the first eight bytes agree.
        struct Place {
            uint64_t head;
            uint32_t recno, at;
        };
        const auto before = [this](const Place& a, const Place& b) {
            if (a.head != b.head) return a.head < b.head;
            const int c = candidates_[a.at].order.compare(candidates_[b.at].order);
            return c != 0 ? c < 0 : a.recno < b.recno;
        };
        std::vector<Place> places(candidates_.size());
        for (size_t i = 0; i < candidates_.size(); ++i)
            places[i] = {candidates_[i].head, candidates_[i].recno, uint32_t(i)};
        // Where numbers were given in record order the scan found them in order already.
        if (!std::is_sorted(places.begin(), places.end(), before)) {
            std::sort(places.begin(), places.end(), before);
            std::vector<Candidate> sorted;
            sorted.reserve(candidates_.size());
            for (const Place& p : places) sorted.push_back(std::move(candidates_[p.at]));
            candidates_.swap(sorted);
        }
        sorted_ = true;
    }
    while (candNo_ < candidates_.size()) {
        const Candidate& c = candidates_[candNo_++];
        // Read again when handed out after an earlier hit: a record deleted or changed at
        // another workstation since the scan is no hit.
        if (resumed_ && !stillMatches(candNo_ - 1)) continue;
        const uint32_t number = uint32_t(parseNumber(c.order.data(), std::min<size_t>(6, c.order.size())));
        uint32_t addr = 0;
        if (isContactPhase(p)) {
            // A contact person whose address is gone (or deleted) is no hit.
            if (!addressOf(number, addr)) continue;
            hit_.contactRecno = c.recno;
        } else {
            addr = c.recno;
            hit_.contactRecno = 0;
        }
        hit_.addressRecno = addr;
        hit_.number = num6(long(number));
        hit_.at = {p, c.recno};
        // Read again just now: the tables stand on the hit already, or the span holds it.
        onHit_ = resumed_;
        if (resumed_ && backToBack_) {
            const uint32_t len = (isContactPhase(p) ? kon_ : adr_).dbf().recordLen();
            hitRec_ = std::string_view(span_).substr(size_t(c.recno - spanFirst_) * len, len);
        }
        return true;
    }
    return false;
}

bool SpecialSearch::indexPhase() {
    const Phase p = phases_[phaseNo_];
    const bool contact = p == Phase::ContactPhoneIndex;
    Table& t = contact ? kon_ : adr_;
    const char* tag = contact ? "TELPART" : "TELKUND";
    const char* keyField = contact ? "INFOKZ2" : "SP3";
    if (key_.empty() || !t.setOrder(tag)) return false;
    if (after_) {
        t.goTo(after_);
        if (t.eof()) return false;
        t.skip(1);
    } else {
        t.seek(Value::str(key_.substr(0, kSeekChars)), true);
    }
    // The seek takes the first 10 digits; a hit has to begin with all of them.
    const std::string_view seekKey = std::string_view(key_).substr(0, kSeekChars);
    for (uint32_t guard = t.recCount() + 1; !t.eof(); t.skip(1)) {
        if (guard-- == 0) throw db::DbError(db::DbErrc::Corrupt, t.path(), std::string("Ordnung ") + tag + " endet nicht");
        ++read_;
        const std::string value = t.getString(keyField);
        if (!startsWith(value, seekKey)) break;
        if (!startsWith(value, key_) || t.deleted()) continue;
        const long number = long(t.getNumber(contact ? "KUNDNR1" : "KUNDEN_NR"));
        if (number == db::kDeletedNumber) continue;
        const uint32_t recno = t.recno();
        uint32_t addr = recno;
        if (contact) {
            if (!addressOf(uint32_t(number), addr)) continue;
            hit_.contactRecno = recno;
        } else {
            hit_.contactRecno = 0;
        }
        hit_.addressRecno = addr;
        hit_.number = num6(number);
        hit_.at = {p, recno};
        return true;
    }
    return false;
}

Status SpecialSearch::step(std::chrono::microseconds budget) {
    if (status_ != Status::Running) return status_;
    hitRec_ = {};
    if (cancelled_) {
        status_ = Status::Cancelled;
        finish();
        return status_;
    }
    // A resumed run whose scan is read hands out its next candidate without a look at the clock.
    if (scanning_ && phaseNo_ < phases_.size() && next_ > total_ && finishScan()) {
        status_ = Status::Found;
        finish();
        return status_;
    }
    const auto until = std::chrono::steady_clock::now() + budget;
    while (phaseNo_ < phases_.size()) {
        bool found = false;
        if (scanning_) {
            if (!scanSlice(until)) return status_;  // more to read
            found = finishScan();
        } else {
            found = indexPhase();
        }
        if (found) {
            status_ = Status::Found;
            finish();
            return status_;
        }
        ++phaseNo_;
        after_ = 0;
        beginPhase();
        if (std::chrono::steady_clock::now() >= until) return status_;
    }
    status_ = Status::NotFound;
    finish();
    return status_;
}

Status SpecialSearch::run(const std::function<bool()>& serve, std::chrono::milliseconds interval) {
    while (step(interval) == Status::Running)
        if (serve && !serve()) cancel();
    return status_;
}

Status SpecialSearch::resume(const std::function<bool()>& serve, std::chrono::milliseconds interval) {
    if (status_ != Status::Found) return status_;
    status_ = Status::Running;
    continued_ = true;
    resumed_ = true;
    // An index phase goes on from the hit's entry; a scan from its next candidate.
    if (!scanning_) after_ = hit_.at.record;
    return run(serve, interval);
}

void SpecialSearch::finish() {
    inOrder(kon_, "PARTX");
    inOrder(adr_, "KUNDX");
    if (status_ == Status::Found && !onHit_) {
        adr_.goTo(hit_.addressRecno);
        if (hit_.contactRecno) kon_.goTo(hit_.contactRecno);
    }
    onHit_ = false;
}

}  // namespace vd::search
