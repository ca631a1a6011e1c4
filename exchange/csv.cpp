/*
 * Writes exported records as semicolon-separated text and turns such text, also from other
 * programs, back into addresses with their contact persons. Both directions depend on one column
 * order: the Col values are indexes into csvColumns(), and the sink puts out its fields in that
 * sequence. Reading settles encoding and separator first and then takes row after row from a byte
 * offset, still in the file's encoding; the header row becomes a map from file column to Col. The
 * address source passes over the input twice: its constructor groups the row offsets by address,
 * and next() reads one group again and builds the address from it.
 */
#include "exchange/csv.h"

#include <array>
#include <charconv>
#include <map>
#include <stdexcept>
#include <unordered_map>

#include "exchange/personname.h"
#include "util/codepage.h"
#include "util/datefunc.h"

namespace vd::xch {

namespace {

// Must keep the order of csvColumns(), because columnOf() uses the position of a name there as its
// Col. cNotiz has to stay the last address column: entry() counts from it how many fields follow.
// kCount is the width of a mapped row, not a column.
enum Col {
    cNr, cFirma, cFirma2, cSort, cAnrede, cStrasse, cPostfach, cPlz, cPlz2, cOrt, cLand, cTel, cFax, cHandy, cMail,
    cBranche, cBemerkung, cNotiz, kName, kVorname, kSex, kLang, kFunktion, kAbteilung, kBereich, kTelPriv,
    kTelGesch, kHandy, kFax, kMail, kBemerkung, kGebtag, kCount
};

// Makes header names comparable: blanks, hyphens, underscores and dots go, letters become lower
// case, so "E-Mail" and "email" both give "email". Used for the known names and for the file's
// header alike.
std::string lowerKey(std::string s) {
    std::string r;
    for (unsigned char c : s) {
        if (c == ' ' || c == '-' || c == '_' || c == '.') continue;
        r += static_cast<char>(std::tolower(c));
    }
    // Umlauts spelled out, so "Straße" and "Strasse" meet.
    std::string out;
    // Works on UTF-8 byte pairs, and the extra ++i skips the second byte. The capital umlauts are
    // listed too, since lowering byte by byte does not turn them into the small ones.
    for (size_t i = 0; i < r.size(); ++i) {
        if (r.compare(i, 2, "\xC3\x9F") == 0) { out += "ss"; ++i; }
        else if (r.compare(i, 2, "\xC3\xA4") == 0 || r.compare(i, 2, "\xC3\x84") == 0) { out += "ae"; ++i; }
        else if (r.compare(i, 2, "\xC3\xB6") == 0 || r.compare(i, 2, "\xC3\x96") == 0) { out += "oe"; ++i; }
        else if (r.compare(i, 2, "\xC3\xBC") == 0 || r.compare(i, 2, "\xC3\x9C") == 0) { out += "ue"; ++i; }
        else out += r[i];
    }
    return out;
}

// Gives the Col of a header name, or -1 for an unknown one, which mapRow() then passes over. The
// table is built once, on the first call. The own column names go in first and emplace never
// replaces an entry, so an alias cannot take over a name of csvColumns().
int columnOf(const std::string& header) {
    static const std::map<std::string, int> names = [] {
        std::map<std::string, int> m;
        const auto& cols = csvColumns();
        for (size_t i = 0; i < cols.size(); ++i) m[lowerKey(cols[i])] = static_cast<int>(i);
        // Names other programs use.
        for (const char* a : {"name", "company", "organisation", "organization", "firmenname"}) m.emplace(lowerKey(a), cFirma);
        for (const char* a : {"name2", "zusatz", "namenszusatz"}) m.emplace(lowerKey(a), cFirma2);
        for (const char* a : {"strasse", "street", "adresse", "anschrift"}) m.emplace(lowerKey(a), cStrasse);
        for (const char* a : {"postleitzahl", "zip", "postalcode", "postal code"}) m.emplace(lowerKey(a), cPlz);
        for (const char* a : {"stadt", "city", "wohnort"}) m.emplace(lowerKey(a), cOrt);
        for (const char* a : {"country"}) m.emplace(lowerKey(a), cLand);
        for (const char* a : {"phone", "tel", "telefonnummer"}) m.emplace(lowerKey(a), cTel);
        for (const char* a : {"fax"}) m.emplace(lowerKey(a), cFax);
        for (const char* a : {"mobil", "mobile", "mobiltelefon"}) m.emplace(lowerKey(a), cHandy);
        for (const char* a : {"email", "e-mail-adresse", "mail"}) m.emplace(lowerKey(a), cMail);
        for (const char* a : {"notes", "notizen"}) m.emplace(lowerKey(a), cNotiz);
        for (const char* a : {"geburtstag", "geburtsdatum", "birthday"}) m.emplace(lowerKey(a), kGebtag);
        return m;
    }();
    auto it = names.find(lowerKey(header));
    return it == names.end() ? -1 : it->second;
}

// "19800517" becomes "17.05.1980"; text of any other length gives an empty field.
std::string dateText(const std::string& yyyymmdd) {
    if (yyyymmdd.size() != 8) return {};
    return yyyymmdd.substr(6, 2) + "." + yyyymmdd.substr(4, 2) + "." + yyyymmdd.substr(0, 4);
}

}  // namespace

const std::vector<std::string>& csvColumns() {
    static const std::vector<std::string> cols = {
        "Adressnr", "Firma", "Firma2", "Sortierfeld", "Anrede", "Straße", "Postfach", "PLZ", "PLZ Postfach", "Ort",
        "Land", "Telefon", "Telefax", "Handy", "E-Mail", "Branche", "Bemerkung", "Notiz",
        "Ansprechpartner Name", "Ansprechpartner Vorname", "Ansprechpartner Geschlecht",
        "Ansprechpartner Sprache", "Ansprechpartner Funktion", "Ansprechpartner Abteilung",
        "Ansprechpartner Bereich", "Ansprechpartner Telefon privat", "Ansprechpartner Telefon geschäftlich",
        "Ansprechpartner Handy", "Ansprechpartner Telefax", "Ansprechpartner E-Mail",
        "Ansprechpartner Bemerkung", "Ansprechpartner Geburtstag",
    };
    return cols;
}

namespace {

// The bytes that make a field quoted: the separator, a quote, a line break.
struct QuoteBytes {
    // The cast keeps the index within 0 to 255 where char is signed: the bytes of an umlaut would
    // otherwise be negative.
    constexpr explicit QuoteBytes(char sep) {
        for (char c : {sep, '"', '\r', '\n'}) at[static_cast<unsigned char>(c)] = true;
    }
    std::array<bool, 256> at{};
};
constexpr QuoteBytes kSemicolon(';');

// One field onto the row, quoted where it must be.
void appendField(std::string& out, std::string_view s, const QuoteBytes& special = kSemicolon) {
    // Looked through first, so a field without special bytes is appended in one piece.
    bool q = false;
    for (char c : s)
        if (special.at[static_cast<unsigned char>(c)]) {
            q = true;
            break;
        }
    if (!q) {
        out += s;
        return;
    }
    out += '"';
    // A quote inside gets a second one in front: a"b;c is written as "a""b;c".
    for (char c : s) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

}  // namespace

// The table for ";" exists already; another separator gets its own for the call.
std::string csvQuote(std::string_view s, char sep) {
    std::string r;
    appendField(r, s, sep == ';' ? kSemicolon : QuoteBytes(sep));
    return r;
}

// Byte-order mark and header row are put in here only, so they lead the first piece of text taken
// from the sink and do not come again after clearText().
CsvSink::CsvSink() {
    out_ = "\xEF\xBB\xBF";
    const auto& cols = csvColumns();
    for (size_t i = 0; i < cols.size(); ++i) {
        if (i) out_ += ';';
        appendField(out_, cols[i]);
    }
    out_ += "\r\n";
}

// Straight onto the text: a row is written for every exported record.
void CsvSink::entry(const sel::Entry& e) {
    // to_chars writes no terminating zero, so the length comes from the end pointer. A number that
    // did not fit would leave the field empty.
    char number[16];
    const auto [end, ec] = std::to_chars(number, number + sizeof number, e.number);
    appendField(out_, std::string_view(number, ec == std::errc() ? size_t(end - number) : 0));
    // The order is that of csvColumns() after "Adressnr", not that of the record: sp2 stands under
    // "Firma2" before sp1 under "Sortierfeld", telex under "Handy" and btx under "E-Mail".
    // newAddress() reads them back the same way.
    for (const std::string* s : {&e.firma, &e.sp2, &e.sp1, &e.anrede, &e.strasse, &e.postfach, &e.plz, &e.plz2, &e.ort,
                                 &e.land, &e.telefon, &e.telefax, &e.telex, &e.btx, &e.branche, &e.bemerkung, &e.notiz}) {
        out_ += ';';
        appendField(out_, *s);
    }
    if (e.hasContact) {
        for (const std::string* s : {&e.name, &e.vorname, &e.sex, &e.language, &e.funktion, &e.abteilung, &e.bereich,
                                     &e.telefon1, &e.telgesch, &e.handy, &e.telefax1, &e.email}) {
            out_ += ';';
            appendField(out_, *s);
        }
        out_ += ';';
        // Two remark lines share one column. The line break between them makes appendField() quote
        // the field, and addRow() splits it there again.
        if (e.bemerk12.empty())
            appendField(out_, e.bemerk11);
        else
            appendField(out_, e.bemerk11 + "\r\n" + e.bemerk12);
        out_ += ';';
        appendField(out_, dateText(e.gebtag));
    } else {
        // One separator for each contact column, so every row has the same number of fields: 32 -
        // 17 - 1 = 14.
        out_.append(size_t(kCount) - size_t(cNotiz) - 1, ';');
    }
    out_ += "\r\n";
}

namespace {

// How the input is written; decided before any row is read.
struct CsvFormat {
    uint64_t begin = 0;  // after a byte-order mark
    bool utf8 = true;
    char separator = ';';
};

// Goes over the input twice in windows, an empty window marking the end: once through everything
// for the encoding, once through the first row for the separator.
CsvFormat detectFormat(InputBytes& in) {
    CsvFormat f;
    if (in.bytes(0, 3) == "\xEF\xBB\xBF") f.begin = 3;
    // UTF-8 only when the whole input is: an ANSI byte may stand in the very last row.
    size_t need = 0;
    // need counts the continuation bytes still owed. It lives outside the window loop, so a
    // character cut by a window's edge is judged as a whole.
    bool valid = true;
    for (uint64_t off = f.begin; valid;) {
        std::string_view w = in.from(off);
        if (w.empty()) break;
        for (char ch : w) {
            const unsigned char c = static_cast<unsigned char>(ch);
            if (need) {
                if ((c & 0xC0) != 0x80) {
                    valid = false;
                    break;
                }
                --need;
                continue;
            }
            // Length of the character from its first byte: 0xE2 >> 4 is 14, so 3 bytes and two
            // more owed. 0xFC, the "ü" of Windows-1252, fits no pattern, gives 0 and settles that
            // the input is not UTF-8.
            const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
            if (n == 0) {
                valid = false;
                break;
            }
            need = n - 1;
        }
        off += w.size();
    }
    // An input that stops in the middle of a character is not UTF-8 either. Pure ASCII counts as
    // UTF-8 and needs no conversion.
    f.utf8 = valid && need == 0;
    // The separator: the most frequent candidate in the first row outside quotes.
    int semi = 0, comma = 0, tab = 0;
    // q flips at each quote; a doubled quote flips it twice and changes nothing. Separators and
    // line breaks inside a quoted header name are therefore not counted.
    bool q = false, done = false;
    for (uint64_t off = f.begin; !done;) {
        std::string_view w = in.from(off);
        if (w.empty()) break;
        for (char c : w) {
            if (c == '"') q = !q;
            if (q) continue;
            if (c == '\n') {
                done = true;
                break;
            }
            semi += c == ';';
            comma += c == ',';
            tab += c == '\t';
        }
        off += w.size();
    }
    // Tab must beat both others and comma must beat semicolon; a tie between comma and semicolon,
    // or a header of one column, gives ";".
    f.separator = tab > semi && tab > comma ? '\t' : comma > semi ? ',' : ';';
    return f;
}

// One row from pos on, empty lines before it passed over: its fields unquoted, still in the
// input's encoding. pos ends after the row, start is where it began and hash covers its bytes.
// false when no row is left.
bool readRow(InputBytes& in, uint64_t& pos, char sep, std::vector<std::string>& row, uint64_t& start, uint64_t& hash) {
    row.clear();
    std::string field;
    // any tells an empty line from a row of empty fields: a pair of quotes or a lone separator
    // makes a row, a bare line break does not.
    bool inQuotes = false, any = false;
    start = pos;
    hash = kBytesHashStart;
    const uint64_t end = in.size();
    std::string_view w;
    uint64_t wAt = 0;
    // A quote or line end may be the last byte of one window and its partner the first of the next.
    auto at = [&](uint64_t p) {
        // Fetches a new window only when p lies outside the current one. The callers compare p
        // with end first, as there is no byte to return beyond it.
        if (p < wAt || p - wAt >= w.size()) {
            w = in.from(p);
            wAt = p;
        }
        return w[p - wAt];
    };
    while (pos < end) {
        const char c = at(pos++);
        // Each byte taken goes into the hash, also the partner bytes consumed further down, so
        // reading the same bytes again from start gives the same value.
        hash = bytesHash(hash, c);
        if (inQuotes) {
            if (c == '"') {
                // A doubled quote stands for one, a single one closes the quoted part. Text may
                // follow it or come before: a"b;c"d is the one field ab;cd.
                if (pos < end && at(pos) == '"') {
                    field += '"';
                    hash = bytesHash(hash, '"');
                    ++pos;
                } else {
                    inQuotes = false;
                }
            } else {
                field += c;
            }
            continue;
        }
        if (c == '"') {
            inQuotes = true;
            any = true;
        } else if (c == sep) {
            row.push_back(std::move(field));
            // A moved-from string has no defined content, so it is emptied before the next field.
            field.clear();
            any = true;
        } else if (c == '\r' || c == '\n') {
            // CR, LF and CR LF each end a row; the LF of a pair is taken along here, or the next
            // read would start on it.
            if (c == '\r' && pos < end && at(pos) == '\n') {
                hash = bytesHash(hash, '\n');
                ++pos;
            }
            if (any || !field.empty()) {
                row.push_back(std::move(field));
                return true;
            }
            // An empty line was passed over. Start and hash begin anew, so they describe the row
            // itself and next() finds the same pair when it reads from that offset.
            start = pos;
            hash = kBytesHashStart;
        } else if (c == '\x1A' && pos == end) {
            // 0x1A as the very last byte is the DOS end-of-file mark and joins no field; elsewhere
            // it is kept as text.
            break;
        } else {
            field += c;
            any = true;
        }
    }
    if (any || !field.empty()) {
        // The last row may lack its line break. A quote still open at the end also lands here,
        // with what was collected so far.
        row.push_back(std::move(field));
        return true;
    }
    return false;
}

// Converting after the split works because quote, separators and line breaks are the same single
// bytes in both encodings. Offsets and hashes thus refer to the raw input.
void toUtf8(std::vector<std::string>& row, bool utf8) {
    if (utf8) return;
    for (auto& f : row) f = ansiToUtf8(f);
}

// The header is kept as the first row. start and hash are only filled because readRow() asks for
// them.
CsvTable readTable(InputBytes in) {
    CsvTable t;
    const CsvFormat f = detectFormat(in);
    t.separator = f.separator;
    t.wasUtf8 = f.utf8;
    std::vector<std::string> row;
    uint64_t start = 0, hash = 0;
    for (uint64_t pos = f.begin; readRow(in, pos, f.separator, row, start, hash);) {
        toUtf8(row, f.utf8);
        t.rows.push_back(row);
    }
    return t;
}

// The fields of a row by column; false when every one is empty.
bool mapRow(const std::vector<std::string>& row, const std::vector<int>& map, std::vector<std::string>& v) {
    // v gets all kCount fields, so the callers may index it by any Col even after a short row.
    // Fields beyond the header are dropped. When two file columns mean the same, such as "Telefon"
    // and "Phone", the first one with content wins.
    v.assign(kCount, std::string());
    for (size_t i = 0; i < row.size() && i < map.size(); ++i)
        if (map[i] >= 0 && v[static_cast<size_t>(map[i])].empty()) v[static_cast<size_t>(map[i])] = row[i];
    auto trim = [](std::string& s) {
        size_t b = s.find_first_not_of(" \t");
        size_t e = s.find_last_not_of(" \t");
        s = b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
    };
    // The two free-text columns keep their blanks, which may be deliberate layout.
    for (size_t i = 0; i < v.size(); ++i)
        if (i != cNotiz && i != kBemerkung) trim(v[i]);
    for (const auto& s : v)
        if (!s.empty()) return true;
    return false;
}

// Rows with the same key are one address.
std::string groupKey(const std::vector<std::string>& v, bool haveNr) {
    // The "#" marks a key made from a number. A row whose number is blank is grouped by its
    // address columns, even in a file that has the number column.
    if (haveNr && !v[cNr].empty()) return "#" + v[cNr];
    std::string key;
    // The end mark keeps "AB" + "C" apart from "A" + "BC". Phone, mail and contact columns are not
    // part of the key, so they may differ between the rows of one address.
    for (int c : {cFirma, cFirma2, cStrasse, cPostfach, cPlz, cPlz2, cOrt, cLand}) key += v[static_cast<size_t>(c)] + '\x01';
    return key;
}

// Counterpart of the address part of CsvSink::entry(). Called for the first row of a group only;
// address columns of later rows have no effect.
ImportAddress newAddress(const std::vector<std::string>& v, int line) {
    ImportAddress a;
    a.line = line;
    a.firma = v[cFirma];
    a.sp2 = v[cFirma2];
    a.sp1 = v[cSort];
    a.anrede = v[cAnrede];
    a.strasse = v[cStrasse];
    a.postfach = v[cPostfach];
    a.plz = v[cPlz];
    a.plz2 = v[cPlz2];
    a.ort = v[cOrt];
    a.land = v[cLand];
    a.telefon = v[cTel];
    a.telefax = v[cFax];
    a.telex = v[cHandy];
    a.btx = v[cMail];
    a.branche = v[cBranche];
    a.bemerkung = v[cBemerkung];
    std::string note;
    // Spreadsheets may write a bare LF inside a cell. It becomes CR LF, while an existing pair
    // stays as it is: "a\nb" and "a\r\nb" give the same note.
    for (size_t i = 0; i < v[cNotiz].size(); ++i) {
        if (v[cNotiz][i] == '\n' && (i == 0 || v[cNotiz][i - 1] != '\r')) note += '\r';
        note += v[cNotiz][i];
    }
    a.notiz = note;
    return a;
}

// What a row adds to its address: a contact person, or the person address's own birthday.
void addRow(ImportAddress& a, const std::vector<std::string>& v) {
    // A birthday without a contact name belongs to the address itself and is kept as a line of its
    // note. It is added only if the date can be read and birthdayFromNote() finds none there yet,
    // so further rows of the group do not pile up lines.
    if (v[kName].empty() && v[kVorname].empty() && !v[kGebtag].empty()) {
        if (const vd::Date d = parseExchangeDate(v[kGebtag]); !d.empty() && birthdayFromNote(a.notiz).empty())
            a.notiz += (a.notiz.empty() ? "" : "\r\n") + birthdayNoteLine(d);
    }
    // Without either name there is no contact person, so an address exported without one comes
    // back with none.
    if (v[kName].empty() && v[kVorname].empty()) return;
    ImportContact k;
    k.name = v[kName];
    k.vorname = v[kVorname];
    // Only the first letter counts, in upper case: "weiblich" gives "W", and "female" gives "F"
    // and then "W".
    k.sex = v[kSex].substr(0, 1);
    for (auto& ch : k.sex) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (k.sex == "F") k.sex = "W";
    k.language = v[kLang].substr(0, 1);
    k.funktion = v[kFunktion];
    k.abteilung = v[kAbteilung];
    k.bereich = v[kBereich];
    k.telefon1 = v[kTelPriv];
    k.telgesch = v[kTelGesch];
    k.handy = v[kHandy];
    k.telefax1 = v[kFax];
    k.email = v[kMail];
    std::string bem = v[kBemerkung];
    // The first line goes to bemerk11, everything after the break to bemerk12 with its own line
    // breaks turned into blanks: "A\r\nB\nC" gives "A" and "B C". Without a break nl is npos and
    // the whole text is the first part.
    size_t nl = bem.find_first_of("\r\n");
    k.bemerk11 = bem.substr(0, nl);
    if (nl != std::string::npos) {
        size_t s = bem.find_first_not_of("\r\n", nl);
        k.bemerk12 = s == std::string::npos ? std::string() : bem.substr(s);
        for (auto& ch : k.bemerk12)
            if (ch == '\r' || ch == '\n') ch = ' ';
    }
    k.gebtag = parseExchangeDate(v[kGebtag]);
    a.contacts.push_back(std::move(k));
}

// The rows of an address may stand anywhere in the file. The first pass keeps, per row, only
// where it stands and a hash of its bytes (a row read again that differs means the file was
// changed); the group keys go once it is done.
class CsvAddresses : public ImportSource {
public:
    // Does the whole first pass, so an empty file or a missing name column is reported here,
    // before any address is handed out.
    explicit CsvAddresses(InputBytes in) : in_(std::move(in)) {
        format_ = detectFormat(in_);
        std::vector<std::string> row, v;
        uint64_t pos = format_.begin, start = 0, hash = 0;
        if (!readRow(in_, pos, format_.separator, row, start, hash)) throw std::runtime_error("Die CSV-Datei ist leer.");
        toUtf8(row, format_.utf8);
        bool haveName = false;
        for (const auto& h : row) {
            int c = columnOf(h);
            map_.push_back(c);
            haveName = haveName || c == cFirma;
            haveNr_ = haveNr_ || c == cNr;
        }
        if (!haveName) throw std::runtime_error("Die CSV-Datei hat keine Spalte \"Firma\" (oder \"Name\") in der ersten Zeile.");
        // Keys of the raw bytes: the ANSI conversion maps every byte to a character of its own,
        // so raw keys agree exactly when the converted ones do.
        std::unordered_map<std::string, uint32_t> byKey;
        std::vector<std::pair<Row, uint32_t>> rows;  // in file order, with their address
        // line counts the rows read, the header being 1. Rows with only empty fields count
        // although they are skipped; blank lines do not, because readRow() never returns them.
        for (int line = 2; readRow(in_, pos, format_.separator, row, start, hash); ++line) {
            if (!mapRow(row, map_, v)) continue;
            // The index offered is that of the next new address; for a known key try_emplace
            // leaves the stored one, and lines_ grows only for a new key.
            auto [it, added] = byKey.try_emplace(groupKey(v, haveNr_), static_cast<uint32_t>(lines_.size()));
            if (added) lines_.push_back(line);
            rows.push_back({Row{start, hash}, it->second});
        }
        decltype(byKey)().swap(byKey);  // its memory, not only its entries
        // Grouped by address, file order kept within each.
        first_.assign(lines_.size() + 1, 0);
        // Counts one place further on, so the sums become start positions. Rows of addresses 0, 1,
        // 0 give the counts 0, 2, 1 and then 0, 2, 3: address 0 has entries 0 and 1, address 1 has
        // entry 2.
        for (const auto& r : rows) ++first_[r.second + 1];
        for (size_t i = 1; i < first_.size(); ++i) first_[i] += first_[i - 1];
        rows_.resize(rows.size());
        // The next free place of each address. A copy, because next() still needs the starts in
        // first_.
        std::vector<uint32_t> fill(first_.begin(), first_.end() - 1);
        for (const auto& r : rows) rows_[fill[r.second]++] = r.first;
        in_.rewind();
    }

    // Gives the addresses in the order of their first rows.
    bool next(ImportAddress& out) override {
        if (cur_ >= lines_.size()) {
            in_.checkUnchanged();  // a row added at the end since the first pass
            return false;
        }
        std::vector<std::string> row, v;
        for (uint32_t k = first_[cur_]; k < first_[cur_ + 1]; ++k) {
            uint64_t pos = rows_[k].offset, start = 0, hash = 0;
            // The row must begin at the noted offset, with no empty lines before it now, and have
            // the same bytes.
            if (!readRow(in_, pos, format_.separator, row, start, hash) || start != rows_[k].offset ||
                hash != rows_[k].hash) {
                in_.changed();
            }
            toUtf8(row, format_.utf8);
            // The result needs no test: only rows with content were noted, and the hash has just
            // shown that the bytes are the same.
            mapRow(row, map_, v);
            // Replaces out completely, so nothing of the caller's previous address, contact
            // persons included, remains.
            if (k == first_[cur_]) out = newAddress(v, lines_[cur_]);
            addRow(out, v);
        }
        ++cur_;
        return true;
    }

private:
    struct Row {
        uint64_t offset;
        uint64_t hash;
    };
    InputBytes in_;
    CsvFormat format_;
    // Per header field its Col, or -1.
    std::vector<int> map_;
    bool haveNr_ = false;
    std::vector<int> lines_;       // per address: the row number of its first row
    // One entry more than there are addresses: the last is the end of rows_, so first_[cur_ + 1]
    // exists for the last address too.
    std::vector<uint32_t> first_;  // per address: its first entry in rows_
    std::vector<Row> rows_;
    size_t cur_ = 0;
};

}  // namespace

CsvTable readCsv(std::string_view bytes) { return readTable(InputBytes(bytes)); }

// The first pass runs inside this call, so its exceptions come from here and not from next().
std::unique_ptr<ImportSource> csvAddressSource(InputBytes in) { return std::make_unique<CsvAddresses>(std::move(in)); }

std::vector<ImportAddress> parseCsvAddresses(std::string_view bytes) {
    CsvAddresses src{InputBytes(bytes)};
    std::vector<ImportAddress> out;
    for (ImportAddress a; src.next(a);) out.push_back(std::move(a));
    return out;
}

}  // namespace vd::xch
