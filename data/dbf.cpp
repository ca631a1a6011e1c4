/*
 * Reads and writes the DBF table file: open turns the header into a checked field list, create
 * writes an empty table, and the codecs convert between a record image in memory and typed values.
 * Record numbers start at 1, and a record's place follows from header length and record length
 * alone. With write-behind on, appended records wait in tail_ and the header count in
 * pendingCount_. Calls that read the count, the file size or a range flush both first, while
 * single-record calls look into the tail. Callers fetch an image, change fields with encode or
 * setMemoBlock, then write it back.
 */
#include "data/dbf.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "data/dberror.h"
#include "util/date.h"

namespace vd::db {

namespace {

char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// Only ASCII letters are folded, so bytes above 127 must match exactly. Lengths are compared
// first, so trailing blanks count; open and fieldIndex strip them before names get here.
bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (upperAscii(a[i]) != upperAscii(b[i])) return false;
    return true;
}

// The usual number field ("  -12.50", blanks around, no exponent) read without strtod, which
// costs more than the rest of a key build per record. Digits up to 2^53 and their power of ten
// are exact doubles, so the quotient is the correctly rounded value, as strtod gives it.
// Anything else (commas, asterisks, long digit strings) is left to strtod.
bool plainDecimal(const char* p, size_t n, double& v) {
    static const double kPow[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11,
                                  1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    size_t i = 0;
    while (i < n && p[i] == ' ') ++i;
    // An all-blank field counts as plain and reads as zero, so empty number fields do not reach
    // strtod.
    if (i == n) {
        v = 0;
        return true;
    }
    bool neg = false;
    if (p[i] == '-' || p[i] == '+') neg = p[i++] == '-';
    uint64_t m = 0;
    int digits = 0, frac = 0;
    bool point = false;
    for (; i < n; ++i) {
        char c = p[i];
        if (c >= '0' && c <= '9') {
            // Leading zeros count as digits too. The limit of 15 keeps m below 10^15, well under
            // 2^53, and also keeps frac inside kPow.
            if (++digits > 15) return false;
            m = m * 10 + uint64_t(c - '0');
            if (point) ++frac;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    // After the number only blanks may follow. "12 5" or "1.2.3" is refused here instead of being
    // read as its first part.
    for (size_t k = i; k < n; ++k)
        if (p[k] != ' ') return false;
    if (digits == 0) return false;  // "-", "." and the like: strtod's reading stands
    double d = double(m);
    if (frac) d /= kPow[frac];
    v = neg ? -d : d;
    return true;
}

// Numbers are put together byte by byte, so neither the host's byte order nor the alignment of p
// matters: 0x34 0x12 reads as 0x1234. The top byte is widened to unsigned first because shifting
// it as int could run into the sign bit.
uint32_t le32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t le16(const unsigned char* p) { return uint16_t(p[0] | (p[1] << 8)); }
void put32(unsigned char* p, uint32_t v) {
    p[0] = v & 0xFF;
    p[1] = (v >> 8) & 0xFF;
    p[2] = (v >> 16) & 0xFF;
    p[3] = (v >> 24) & 0xFF;
}
void put16(unsigned char* p, uint16_t v) {
    p[0] = v & 0xFF;
    p[1] = (v >> 8) & 0xFF;
}

// Writes three bytes: year, month, day, in local time. For 2024 the year byte is 124; tm_mon
// counts from 0, hence the + 1.
void stampDate(unsigned char* p) {
    std::time_t t = std::time(nullptr);
    std::tm tm {};
    localtime_r(&t, &tm);
    p[0] = static_cast<unsigned char>(tm.tm_year);  // years since 1900, as dBASE writes it
    p[1] = static_cast<unsigned char>(tm.tm_mon + 1);
    p[2] = static_cast<unsigned char>(tm.tm_mday);
}

bool knownVersion(uint8_t v) {
    return v == dbfver::kDbase3 || v == dbfver::kDbase3Memo || v == dbfver::kVfp || v == dbfver::kVfpAuto ||
           v == dbfver::kFoxMemo;
}

std::string fieldText(const std::string& name) { return "Feld " + name; }

}  // namespace

// An empty result means "cannot be stored": not finite, too wide, or len and dec out of range. Any
// other result is exactly len characters long, and encode relies on that when it copies len bytes.
std::string formatNumber(double v, int len, int dec) {
    if (!std::isfinite(v) || len <= 0 || len > 40 || dec < 0 || dec > 30) return {};
    // Halves round away from zero, as dBASE does (printf would round 0.125 to even).
    static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const double scale = dec <= 22 ? kPow10[dec] : std::pow(10.0, dec);  // the literals are exact
    if (std::fabs(v) * scale < 1e15) {
        // Below 2^50 the rounded value's text is just the digits of round(v * 10^dec), the
        // same text printf gives for it, without printf's cost (a million appends call this).
        const double r = std::round(v * scale);
        uint64_t m = static_cast<uint64_t>(std::fabs(r));
        const bool neg = r < 0 && m != 0;  // no "-0.00"
        char digits[64];
        char* e = digits + sizeof digits;
        char* p = e;
        // The text is built from its last character backwards. For 12.5 with len 8 and dec 2, m is
        // 1250: "0" and "5" come first, then the point, then "2" and "1", giving "12.50", padded
        // to "   12.50". The do loop runs at least once, so 0.5 becomes "0.50" and not ".50".
        for (int k = 0; k < dec; ++k) {
            *--p = char('0' + m % 10);
            m /= 10;
        }
        if (dec > 0) *--p = '.';
        do {
            *--p = char('0' + m % 10);
            m /= 10;
        } while (m != 0);
        if (neg) *--p = '-';
        const size_t n = static_cast<size_t>(e - p);
        if (n > static_cast<size_t>(len)) return {};
        std::string s(static_cast<size_t>(len) - n, ' ');
        s.append(p, n);
        return s;
    }
    char buf[128];
    int n = std::snprintf(buf, sizeof buf, "%*.*f", len, dec, v);
    // snprintf returns the length the full text needs, even when buf was too small for it. As len
    // is at most 40, comparing n with len also rejects each text that was cut off in buf.
    if (n < 0 || n > len) return {};
    std::string s(buf, static_cast<size_t>(n));
    // No "-0.00": a value that rounds to zero is stored as zero.
    auto minus = s.find('-');
    if (minus != std::string::npos && s.find_first_of("123456789") == std::string::npos) {
        n = std::snprintf(buf, sizeof buf, "%*.*f", len, dec, 0.0);
        s.assign(buf, static_cast<size_t>(n));
    }
    return s;
}

void Dbf::create(const std::string& path, const std::vector<FieldDef>& defs, uint8_t version) {
    if (defs.empty()) throw DbError(DbErrc::Invalid, path, "Tabelle ohne Felder");
    if (defs.size() > 254) throw DbError(DbErrc::Invalid, path, "Zu viele Felder (höchstens 254)");
    uint32_t recLen = 1;
    // 32 bytes of header, 32 per field, then one byte for the 0x0D that ends the list and one for
    // the end byte 0x1A. The last one lies behind the header and is not part of headerLen.
    std::vector<unsigned char> hdr(32 + 32 * defs.size() + 1 + 1, 0);
    bool hasMemo = false;
    for (size_t i = 0; i < defs.size(); ++i) {
        FieldDef f = defs[i];
        for (auto& c : f.name) c = upperAscii(c);
        bool okName = !f.name.empty() && f.name.size() <= 10 && f.name[0] >= 'A' && f.name[0] <= 'Z';
        for (char c : f.name)
            if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) okName = false;
        if (!okName) throw DbError(DbErrc::Invalid, path, "Ungültiger Feldname \"" + defs[i].name + "\"");
        for (size_t j = 0; j < i; ++j)
            if (sameName(defs[j].name, f.name))
                throw DbError(DbErrc::Invalid, path, "Feldname doppelt: " + f.name);
        switch (f.type = upperAscii(f.type)) {
        case 'C':
            if (f.len < 1 || f.len > 254) throw DbError(DbErrc::Invalid, path, fieldText(f.name) + ": Breite 1 bis 254");
            f.dec = 0;
            break;
        case 'N':
        case 'F':
            // With decimals, two places must remain for a leading digit and the point: width 4
            // allows 2 decimals ("9.99") but not 3.
            if (f.len < 1 || f.len > 20 || f.dec < 0 || f.dec > 15 || (f.dec > 0 && f.dec > f.len - 2))
                throw DbError(DbErrc::Invalid, path, fieldText(f.name) + ": unmögliche Breite oder Dezimalstellen");
            break;
        case 'D': f.len = 8; f.dec = 0; break;
        case 'L': f.len = 1; f.dec = 0; break;
        case 'M': f.len = 10; f.dec = 0; hasMemo = true; break;
        case 'I': f.len = 4; f.dec = 0; break;
        default:
            throw DbError(DbErrc::Invalid, path, fieldText(f.name) + ": unbekannter Feldtyp '" + std::string(1, f.type) + "'");
        }
        unsigned char* d = hdr.data() + 32 + 32 * i;
        std::memcpy(d, f.name.data(), f.name.size());
        d[11] = static_cast<unsigned char>(f.type);
        // recLen starts at 1 for the delete flag, so at this point it is the offset of the field.
        // C 10 followed by N 8 get offsets 1 and 11, and the record length ends at 19.
        put32(d + 12, recLen);
        d[16] = static_cast<unsigned char>(f.len);
        d[17] = static_cast<unsigned char>(f.dec);
        recLen += static_cast<uint32_t>(f.len);
    }
    if (recLen > 65535) throw DbError(DbErrc::Invalid, path, "Satzlänge über 65535 Bytes");
    // The version byte must agree with the fields, because it decides which memo format memoKind
    // reports. A plain dBASE III table with a memo field becomes 0x83, and a memo version without
    // a memo field falls back to 0x03.
    if (hasMemo && version == dbfver::kDbase3) version = dbfver::kDbase3Memo;
    if (!hasMemo && (version == dbfver::kDbase3Memo || version == dbfver::kFoxMemo)) version = dbfver::kDbase3;
    const uint32_t headerLen = static_cast<uint32_t>(32 + 32 * defs.size() + 1);
    hdr[0] = version;
    stampDate(hdr.data() + 1);
    put32(hdr.data() + 4, 0);
    put16(hdr.data() + 8, static_cast<uint16_t>(headerLen));
    put16(hdr.data() + 10, static_cast<uint16_t>(recLen));
    hdr[29] = kCodePage850;
    hdr[headerLen - 1] = 0x0D;
    hdr[headerLen] = 0x1A;
    File f = File::create(path);
    f.writeAt(0, hdr.data(), hdr.size());
    f.sync();
}

Dbf Dbf::open(const std::string& path, bool readOnly) {
    Dbf d;
    d.file_ = File::open(path, readOnly ? File::Mode::ReadOnly : File::Mode::ReadWrite);
    unsigned char h[32];
    if (d.file_.readAt(0, h, 32) != 32) throw DbError(DbErrc::Corrupt, path, "Dateikopf zu kurz");
    d.version_ = h[0];
    if (!knownVersion(d.version_)) {
        char b[8];
        std::snprintf(b, sizeof b, "%02X", d.version_);
        throw DbError(DbErrc::Unsupported, path, std::string("Keine dBASE-Tabelle oder unbekannte Version (Kennung ") + b + ")");
    }
    d.headerLen_ = le16(h + 8);
    d.recordLen_ = le16(h + 10);
    d.codePage_ = h[29];
    const bool vfp = d.version_ == dbfver::kVfp || d.version_ == dbfver::kVfpAuto;
    // The smallest possible table has one descriptor and the 0x0D after the 32 header bytes, and a
    // record of the delete flag plus one byte. Later divisions by recordLen_ depend on this check.
    if (d.headerLen_ < 32 + 32 + 1 || d.recordLen_ < 2)
        throw DbError(DbErrc::Corrupt, path, "Unmögliche Kopf- oder Satzlänge im Dateikopf");
    const uint64_t size = d.file_.size();
    if (size < d.headerLen_) throw DbError(DbErrc::Corrupt, path, "Datei kürzer als der Dateikopf");
    std::vector<unsigned char> area(d.headerLen_ - 32);
    d.file_.readExact(32, area.data(), area.size());
    uint32_t offset = 1;
    size_t pos = 0;
    bool terminated = false;
    // The second condition lets the loop see a 0x0D with fewer than 32 bytes left behind it. With
    // one field and headerLen 65, area has 33 bytes: position 0 holds the descriptor and position
    // 32 the end mark.
    while (pos + 32 <= area.size() || (pos < area.size() && area[pos] == 0x0D)) {
        if (area[pos] == 0x0D) {
            terminated = true;
            break;
        }
        const unsigned char* p = area.data() + pos;
        DbfField f;
        size_t n = 0;
        while (n < 11 && p[n] != 0) ++n;
        f.name.assign(reinterpret_cast<const char*>(p), n);
        while (!f.name.empty() && f.name.back() == ' ') f.name.pop_back();
        for (auto& c : f.name) c = upperAscii(c);
        f.type = upperAscii(static_cast<char>(p[11]));
        f.len = p[16];
        f.dec = p[17];
        // Example: width byte 44 and decimals byte 1 mean 44 + 256 = 300 characters.
        if (f.type == 'C' && f.dec != 0) {  // long text fields keep the high byte in "decimals"
            f.len += 256 * f.dec;
            f.dec = 0;
        }
        if (f.name.empty() || f.len == 0)
            throw DbError(DbErrc::Corrupt, path, "Unmögliche Feldbeschreibung Nr. " + std::to_string(d.fields_.size() + 1));
        // The codecs depend on these widths without checking again: decodeInto reads 8 bytes for a
        // date and 4 for an integer, and copies a number field into a buffer of 48 bytes.
        if ((f.type == 'D' && f.len != 8) || (f.type == 'L' && f.len != 1) || (f.type == 'I' && f.len != 4) ||
            (f.type == 'M' && f.len != 10 && f.len != 4) || ((f.type == 'N' || f.type == 'F') && f.len > 40))
            throw DbError(DbErrc::Corrupt, path, fieldText(f.name) + ": unmögliche Breite für den Feldtyp");
        // Offsets are added up from the widths; the offset stored in the descriptor is not used.
        f.offset = offset;
        offset += static_cast<uint32_t>(f.len);
        d.fields_.push_back(std::move(f));
        pos += 32;
    }
    if (d.fields_.empty()) throw DbError(DbErrc::Corrupt, path, "Keine Feldbeschreibungen im Dateikopf");
    // The field list ends with 0x0D inside the header. A header length too short to hold it
    // would make the records start early and every field read shifted.
    if (!terminated)
        throw DbError(DbErrc::Corrupt, path,
                      "Dateikopf zu kurz: die Feldliste endet nicht im Dateikopf (Kopflänge " +
                          std::to_string(d.headerLen_) + ")");
    d.hashNames();
    if (vfp && terminated && pos + 1 + 263 > area.size())
        throw DbError(DbErrc::Corrupt, path, "Dateikopf zu kurz für die Rückverweise");
    // Every reader places the fields from these widths: a record length that differs would
    // shift every record after the first.
    if (offset != d.recordLen_)
        throw DbError(DbErrc::Corrupt, path,
                      "Satzlänge im Dateikopf (" + std::to_string(d.recordLen_) + ") paßt nicht zur Summe der Feldbreiten (" +
                          std::to_string(offset) + ")");
    // Must come last, since blankRecord needs the record length and the finished field offsets.
    d.blank_ = d.blankRecord();
    return d;
}

namespace {
// FNV-1a over the upper-cased name. The folding must match sameName, otherwise names that compare
// equal could start at different slots and not be found.
uint32_t nameHash(std::string_view s) {
    uint32_t h = 2166136261u;
    for (char c : s) h = (h ^ static_cast<unsigned char>(upperAscii(c))) * 16777619u;
    return h;
}
}  // namespace

// The slot count is a power of two, so masking replaces a modulo, and at least twice the number of
// fields: 40 fields get 128 slots. At least half the slots thus stay at -1, which is what ends the
// probing here and in fieldIndex.
void Dbf::hashNames() {
    size_t n = 64;
    while (n < 2 * fields_.size()) n *= 2;
    nameSlots_.assign(n, -1);
    for (size_t i = 0; i < fields_.size(); ++i) {
        size_t at = nameHash(fields_[i].name) & (n - 1);
        bool twin = false;  // the first of two equal names wins
        while (nameSlots_[at] >= 0 && !(twin = sameName(fields_[size_t(nameSlots_[at])].name, fields_[i].name)))
            at = (at + 1) & (n - 1);
        if (!twin) nameSlots_[at] = static_cast<int32_t>(i);
    }
}

int Dbf::fieldIndex(std::string_view name) const {
    // Looked up by name for every value read: a hash of the names instead of a walk over them.
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    // A Dbf that was not opened has no slots; without this return the mask would wrap around and
    // the loop would index an empty vector.
    if (nameSlots_.empty()) return -1;
    const size_t mask = nameSlots_.size() - 1;
    for (size_t at = nameHash(name) & mask;; at = (at + 1) & mask) {
        const int32_t i = nameSlots_[at];
        if (i < 0) return -1;
        if (sameName(fields_[size_t(i)].name, name)) return i;
    }
}

bool Dbf::hasMemoFields() const {
    for (auto& f : fields_)
        if (f.type == 'M') return true;
    return false;
}

MemoKind Dbf::memoKind() const {
    if (!hasMemoFields()) return MemoKind::None;
    return version_ == dbfver::kDbase3Memo || version_ == dbfver::kDbase3 ? MemoKind::Dbt : MemoKind::Fpt;
}

Dbf::~Dbf() {
    try {
        flushTail();
    } catch (...) {
        // A destructor cannot report; Table::close flushes first and reports there.
    }
}

void Dbf::setWriteBehind(bool on) {
    // Waiting records go out before the mode changes, as direct appends would otherwise run
    // alongside a tail still in memory.
    if (!on) flushTail();
    writeBehind_ = on;
}

// Records are written first and the count second, so the header does not announce records the file
// does not hold yet. The write starts where the previous end byte stood and puts a new one behind
// the last record.
void Dbf::flushTail() {
    if (!tail_.empty()) {
        tail_.push_back('\x1A');
        file_.writeAt(headerLen_ + uint64_t(tailFirst_ - 1) * recordLen_, tail_.data(), tail_.size());
        tail_.clear();
    }
    if (pendingCount_) {
        uint32_t n = pendingCount_;
        pendingCount_ = 0;
        // tail_ is empty by now, so writeHeaderCount writes to the file instead of deferring the
        // count again.
        writeHeaderCount(n);
    }
}

uint32_t Dbf::headerCount() const {
    const_cast<Dbf*>(this)->flushTail();
    unsigned char b[4];
    file_.readExact(4, b, 4);
    return le32(b);
}

// The division drops the end byte and any partial record. With headerLen 65, recordLen 10 and a
// size of 96, 31 / 10 gives 3 records.
uint32_t Dbf::countFromSize() const {
    const_cast<Dbf*>(this)->flushTail();
    uint64_t size = file_.size();
    if (size <= headerLen_) return 0;
    uint64_t n = (size - headerLen_) / recordLen_;
    return n > 0xFFFFFFF0ull ? 0xFFFFFFF0u : static_cast<uint32_t>(n);
}

void Dbf::writeHeaderCount(uint32_t count) {
    // While records wait in the tail the count waits with them, and a later count replaces an
    // earlier one. Otherwise date and count go out as one write of 7 bytes from offset 1.
    if (writeBehind_ && !tail_.empty()) {
        pendingCount_ = count;
        return;
    }
    unsigned char b[7];
    stampDate(b);
    put32(b + 3, count);
    file_.writeAt(1, b, 7);
}

void Dbf::readRecord(uint32_t recno, std::string& buf) const {
    buf.resize(recordLen_);
    if (recno == 0) throw DbError(DbErrc::Invalid, path(), "Satznummer 0");
    // The tail is asked first because its records are not in the file yet.
    if (inTail(recno)) {
        std::memcpy(buf.data(), tail_.data() + uint64_t(recno - tailFirst_) * recordLen_, recordLen_);
        return;
    }
    uint64_t off = headerLen_ + uint64_t(recno - 1) * recordLen_;
    if (file_.readAt(off, buf.data(), recordLen_) != recordLen_)
        throw DbError(DbErrc::Corrupt, path(), "Satz " + std::to_string(recno) + " liegt hinter dem Dateiende");
}

// The tail is flushed since the read goes straight to the file; first must be at least 1. buf
// keeps its full size after a short read, so only the returned number of records is valid. With 3
// records of 10 bytes plus the end byte, first = 2 and n = 5 read 21 bytes and return 2.
uint32_t Dbf::readRecords(uint32_t first, uint32_t n, std::string& buf) const {
    const_cast<Dbf*>(this)->flushTail();
    buf.resize(size_t(n) * recordLen_);
    size_t got = file_.readAt(headerLen_ + uint64_t(first - 1) * recordLen_, buf.data(), buf.size());
    return static_cast<uint32_t>(got / recordLen_);
}

// buf must hold at least recordLen_ bytes, as its length is not checked. A record still in the
// tail is changed there and reaches the file with the next flush.
void Dbf::writeRecord(uint32_t recno, const std::string& buf) {
    if (inTail(recno)) {
        std::memcpy(tail_.data() + uint64_t(recno - tailFirst_) * recordLen_, buf.data(), recordLen_);
        return;
    }
    file_.writeAt(headerLen_ + uint64_t(recno - 1) * recordLen_, buf.data(), recordLen_);
}

void Dbf::writeRecordAtEnd(uint32_t recno, const std::string& buf) {
    if (writeBehind_) {
        // The tail is one gapless run of records. If it starts at 101 and holds 3, only 104 may
        // follow; another number flushes it and starts a new run.
        if (!tail_.empty() && recno != tailFirst_ + tail_.size() / recordLen_) flushTail();
        if (tail_.empty()) tailFirst_ = recno;
        size_t at = tail_.size();
        tail_.append(buf, 0, std::min<size_t>(buf.size(), recordLen_));
        tail_.resize(at + recordLen_, ' ');
        if (tail_.size() >= (1u << 20)) flushTail();
        return;
    }
    // Record and end byte go out in one write, which overwrites the end byte of the previous
    // append.
    std::string b = buf;
    b.resize(recordLen_, ' ');
    b.push_back('\x1A');
    file_.writeAt(headerLen_ + uint64_t(recno - 1) * recordLen_, b.data(), b.size());
}

// Binary fields need zero bytes: four blanks would read as 0x20202020, that is 538976288, instead
// of 0 or "no memo".
std::string Dbf::blankRecord() const {
    std::string r(recordLen_, ' ');
    for (auto& f : fields_)
        if (f.type == 'I' || (f.type == 'M' && f.len == 4)) std::memset(r.data() + f.offset, 0, 4);
    return r;
}

void Dbf::decodeInto(int i, const char* rec, Value& out) const {
    const DbfField& f = fields_[static_cast<size_t>(i)];
    const char* p = rec + f.offset;
    // Everything as a fresh Value would have it, only the text buffer is kept.
    out.s.clear();
    out.n = 0;
    out.d = vd::Date{};
    out.b = false;
    out.dec = 0;
    switch (f.type) {
    case 'N':
    case 'F': {
        out.type = Value::Type::Num;
        out.len = f.len;
        out.dec = f.dec;
        // The slow path below takes what plainDecimal refused. It turns a decimal comma into a
        // point, so "12,50" reads as 12.5, and strtod ignores whatever follows the number.
        if (plainDecimal(p, size_t(f.len), out.n)) return;
        char buf[48];
        size_t n = static_cast<size_t>(f.len);
        std::memcpy(buf, p, n);
        buf[n] = 0;
        for (size_t k = 0; k < n; ++k)
            if (buf[k] == ',') buf[k] = '.';
        char* end = nullptr;
        double v = std::strtod(buf, &end);
        if (end == buf || !std::isfinite(v)) v = 0;  // blanks or asterisks read as zero
        out.n = v;
        return;
    }
    case 'I': {
        auto* u = reinterpret_cast<const unsigned char*>(p);
        out.type = Value::Type::Num;
        out.n = static_cast<double>(static_cast<int32_t>(le32(u)));
        out.len = 11;
        return;
    }
    case 'D':
        out.type = Value::Type::Date;
        out.d = vd::STOD(std::string_view(p, 8));
        out.len = 8;
        return;
    case 'L':
        out.type = Value::Type::Logical;
        out.b = *p == 'T' || *p == 't' || *p == 'Y' || *p == 'y';
        out.len = 1;
        return;
    // Only the type is set. The text lives outside this file, and memoBlock gives the block to
    // fetch it from.
    case 'M':
        out.type = Value::Type::Memo;
        out.len = 10;
        return;
    default:
        out.type = Value::Type::Char;
        out.s.assign(p, static_cast<size_t>(f.len));
        out.len = f.len;
        return;
    }
}

Value Dbf::decode(int i, const char* rec) const {
    Value v;
    decodeInto(i, rec, v);
    return v;
}

// Two storage forms: 4 binary bytes, or decimal text where blanks and zero bytes before the digits
// are skipped and one after them ends the number. An all-blank field gives 0. Ten digits can
// exceed 32 bits, hence the 64-bit sum and the range check at the end.
uint32_t Dbf::memoBlock(int i, const char* rec) const {
    const DbfField& f = fields_[static_cast<size_t>(i)];
    const char* p = rec + f.offset;
    if (f.len == 4) return le32(reinterpret_cast<const unsigned char*>(p));
    uint64_t v = 0;
    bool digits = false;
    for (int k = 0; k < f.len; ++k) {
        char c = p[k];
        if (c == ' ' || c == 0) {
            if (digits) break;
            continue;
        }
        if (c < '0' || c > '9')
            throw DbError(DbErrc::Corrupt, path(), fieldText(f.name) + ": ungültiger Memo-Verweis");
        v = v * 10 + static_cast<uint64_t>(c - '0');
        digits = true;
    }
    if (v > 0xFFFFFFFFull) throw DbError(DbErrc::Corrupt, path(), fieldText(f.name) + ": ungültiger Memo-Verweis");
    return static_cast<uint32_t>(v);
}

void Dbf::setMemoBlock(int i, std::string& rec, uint32_t block) const {
    const DbfField& f = fields_[static_cast<size_t>(i)];
    char* p = rec.data() + f.offset;
    if (f.len == 4) {
        put32(reinterpret_cast<unsigned char*>(p), block);
        return;
    }
    // No memo is stored as blanks, which memoBlock reads back as 0.
    if (block == 0) {
        std::memset(p, ' ', static_cast<size_t>(f.len));
        return;
    }
    char buf[32];
    int n = std::snprintf(buf, sizeof buf, "%*u", f.len, block);
    std::memcpy(p, buf, static_cast<size_t>(std::min(n, f.len)));
}

// Each error is thrown before the record image is touched, so a failed call leaves rec as it was.
// Text that is too long is cut by encodeText, whereas a number that does not fit is an error: N
// 5,2 takes -9.99 but refuses 999.99.
void Dbf::encode(int i, std::string& rec, const Value& v) const {
    const DbfField& f = fields_[static_cast<size_t>(i)];
    char* p = rec.data() + f.offset;
    const size_t len = static_cast<size_t>(f.len);
    auto wrongType = [&] {
        return DbError(DbErrc::Invalid, path(), fieldText(f.name) + ": falscher Datentyp");
    };
    if (v.isNil()) {  // clears the field
        // A memo reference is changed through setMemoBlock, so even clearing it is refused here.
        if (f.type == 'M') throw wrongType();
        if (f.type == 'I') std::memset(p, 0, 4);
        else std::memset(p, ' ', len);
        return;
    }
    switch (f.type) {
    case 'C':
        if (v.type != Value::Type::Char && v.type != Value::Type::Memo) throw wrongType();
        encodeText(i, rec, v.s);
        return;
    case 'N':
    case 'F': {
        if (v.type != Value::Type::Num) throw wrongType();
        std::string s = formatNumber(v.n, f.len, f.dec);
        if (s.empty()) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%.*f", f.dec, v.n);
            throw DbError(DbErrc::Invalid, path(),
                          fieldText(f.name) + ": Zahl " + buf + " paßt nicht in " + std::to_string(f.len) + " Stellen mit " +
                              std::to_string(f.dec) + " Dezimalstellen");
        }
        std::memcpy(p, s.data(), len);
        return;
    }
    case 'I': {
        if (v.type != Value::Type::Num) throw wrongType();
        // Rounding comes before the range check: 2147483647.4 is still accepted, while
        // 2147483647.5 rounds up to 2147483648 and is refused.
        double r = std::round(v.n);
        if (!std::isfinite(r) || r < -2147483648.0 || r > 2147483647.0)
            throw DbError(DbErrc::Invalid, path(), fieldText(f.name) + ": Zahl außerhalb des Bereichs einer Ganzzahl");
        put32(reinterpret_cast<unsigned char*>(p), static_cast<uint32_t>(static_cast<int32_t>(r)));
        return;
    }
    case 'D': {
        if (v.type != Value::Type::Date) throw wrongType();
        std::string s = vd::DTOS(v.d);
        // A date whose text is not 8 characters long is stored as a blank field.
        if (s.size() != 8) s = "        ";
        std::memcpy(p, s.data(), 8);
        return;
    }
    case 'L':
        if (v.type != Value::Type::Logical) throw wrongType();
        *p = v.b ? 'T' : 'F';
        return;
    default:
        throw DbError(DbErrc::Invalid, path(), fieldText(f.name) + ": Feldtyp '" + std::string(1, f.type) + "' ist nicht beschreibbar");
    }
}

}  // namespace vd::db
