#include "exchange/csv.h"

#include <array>
#include <charconv>
#include <map>
#include <stdexcept>

#include "exchange/personname.h"
#include "util/codepage.h"
#include "util/datefunc.h"

namespace vd::xch {

namespace {

enum Col {
    cNr, cFirma, cFirma2, cSort, cAnrede, cStrasse, cPostfach, cPlz, cPlz2, cOrt, cLand, cTel, cFax, cHandy, cMail,
    cBranche, cBemerkung, cNotiz, kName, kVorname, kSex, kLang, kFunktion, kAbteilung, kBereich, kTelPriv,
    kTelGesch, kHandy, kFax, kMail, kBemerkung, kGebtag, kCount
};

bool validUtf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

std::string lowerKey(std::string s) {
    std::string r;
    for (unsigned char c : s) {
        if (c == ' ' || c == '-' || c == '_' || c == '.') continue;
        r += static_cast<char>(std::tolower(c));
    }
    // Umlauts spelled out, so "Straße" and "Strasse" meet.
    std::string out;
    for (size_t i = 0; i < r.size(); ++i) {
        if (r.compare(i, 2, "\xC3\x9F") == 0) { out += "ss"; ++i; }
        else if (r.compare(i, 2, "\xC3\xA4") == 0 || r.compare(i, 2, "\xC3\x84") == 0) { out += "ae"; ++i; }
        else if (r.compare(i, 2, "\xC3\xB6") == 0 || r.compare(i, 2, "\xC3\x96") == 0) { out += "oe"; ++i; }
        else if (r.compare(i, 2, "\xC3\xBC") == 0 || r.compare(i, 2, "\xC3\x9C") == 0) { out += "ue"; ++i; }
        else out += r[i];
    }
    return out;
}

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
    constexpr explicit QuoteBytes(char sep) {
        for (char c : {sep, '"', '\r', '\n'}) at[static_cast<unsigned char>(c)] = true;
    }
    std::array<bool, 256> at{};
};
constexpr QuoteBytes kSemicolon(';');

// One field onto the row, quoted where it must be.
void appendField(std::string& out, std::string_view s, const QuoteBytes& special = kSemicolon) {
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
    for (char c : s) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

}  // namespace

std::string csvQuote(std::string_view s, char sep) {
    std::string r;
    appendField(r, s, sep == ';' ? kSemicolon : QuoteBytes(sep));
    return r;
}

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
    char number[16];
    const auto [end, ec] = std::to_chars(number, number + sizeof number, e.number);
    appendField(out_, std::string_view(number, ec == std::errc() ? size_t(end - number) : 0));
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
        if (e.bemerk12.empty())
            appendField(out_, e.bemerk11);
        else
            appendField(out_, e.bemerk11 + "\r\n" + e.bemerk12);
        out_ += ';';
        appendField(out_, dateText(e.gebtag));
    } else {
        out_.append(size_t(kCount) - size_t(cNotiz) - 1, ';');
    }
    out_ += "\r\n";
}

CsvTable readCsv(std::string_view bytes) {
    CsvTable t;
    std::string text;
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    if (validUtf8(bytes)) {
        text = std::string(bytes);
    } else {
        t.wasUtf8 = false;
        text = ansiToUtf8(bytes);
    }
    // The separator: the most frequent candidate in the first row outside quotes.
    int semi = 0, comma = 0, tab = 0;
    bool q = false;
    for (char c : text) {
        if (c == '"') q = !q;
        if (q) continue;
        if (c == '\n') break;
        semi += c == ';';
        comma += c == ',';
        tab += c == '\t';
    }
    t.separator = tab > semi && tab > comma ? '\t' : comma > semi ? ',' : ';';
    std::vector<std::string> row;
    std::string field;
    bool inQuotes = false, any = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inQuotes) {
            if (c == '"') {
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    field += '"';
                    ++i;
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
        } else if (c == t.separator) {
            row.push_back(std::move(field));
            field.clear();
            any = true;
        } else if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            if (any || !field.empty()) {
                row.push_back(std::move(field));
                t.rows.push_back(std::move(row));
            }
            row.clear();
            field.clear();
            any = false;
        } else if (c == '\x1A' && i + 1 == text.size()) {
            break;
        } else {
            field += c;
            any = true;
        }
    }
    if (any || !field.empty()) {
        row.push_back(std::move(field));
        t.rows.push_back(std::move(row));
    }
    return t;
}

std::vector<ImportAddress> parseCsvAddresses(std::string_view bytes) {
    CsvTable t = readCsv(bytes);
    if (t.rows.empty()) throw std::runtime_error("Die CSV-Datei ist leer.");
    std::vector<int> map;
    bool haveName = false, haveNr = false;
    for (const auto& h : t.rows[0]) {
        int c = columnOf(h);
        map.push_back(c);
        haveName = haveName || c == cFirma;
        haveNr = haveNr || c == cNr;
    }
    if (!haveName) throw std::runtime_error("Die CSV-Datei hat keine Spalte \"Firma\" (oder \"Name\") in der ersten Zeile.");
    std::vector<ImportAddress> out;
    std::map<std::string, size_t> byKey;
    for (size_t r = 1; r < t.rows.size(); ++r) {
        std::vector<std::string> v(kCount);
        for (size_t i = 0; i < t.rows[r].size() && i < map.size(); ++i)
            if (map[i] >= 0 && v[static_cast<size_t>(map[i])].empty()) v[static_cast<size_t>(map[i])] = t.rows[r][i];
        auto trim = [](std::string& s) {
            size_t b = s.find_first_not_of(" \t");
            size_t e = s.find_last_not_of(" \t");
            s = b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
        };
        for (size_t i = 0; i < v.size(); ++i)
            if (i != cNotiz && i != kBemerkung) trim(v[i]);
        bool empty = true;
        for (const auto& s : v) empty = empty && s.empty();
        if (empty) continue;
        std::string key = haveNr && !v[cNr].empty() ? "#" + v[cNr] : std::string();
        if (key.empty())
            for (int c : {cFirma, cFirma2, cStrasse, cPostfach, cPlz, cPlz2, cOrt, cLand}) key += v[static_cast<size_t>(c)] + '\x01';
        auto it = byKey.find(key);
        size_t idx;
        if (it == byKey.end()) {
            ImportAddress a;
            a.line = static_cast<int>(r + 1);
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
            for (size_t i = 0; i < v[cNotiz].size(); ++i) {
                if (v[cNotiz][i] == '\n' && (i == 0 || v[cNotiz][i - 1] != '\r')) note += '\r';
                note += v[cNotiz][i];
            }
            a.notiz = note;
            idx = out.size();
            byKey[key] = idx;
            out.push_back(std::move(a));
        } else {
            idx = it->second;
        }
        if (v[kName].empty() && v[kVorname].empty() && !v[kGebtag].empty()) {
            // A birthday without a contact person is the person address's own.
            ImportAddress& a = out[idx];
            if (const vd::Date d = parseExchangeDate(v[kGebtag]); !d.empty() && birthdayFromNote(a.notiz).empty())
                a.notiz += (a.notiz.empty() ? "" : "\r\n") + birthdayNoteLine(d);
        }
        if (!v[kName].empty() || !v[kVorname].empty()) {
            ImportContact k;
            k.name = v[kName];
            k.vorname = v[kVorname];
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
            size_t nl = bem.find_first_of("\r\n");
            k.bemerk11 = bem.substr(0, nl);
            if (nl != std::string::npos) {
                size_t s = bem.find_first_not_of("\r\n", nl);
                k.bemerk12 = s == std::string::npos ? std::string() : bem.substr(s);
                for (auto& ch : k.bemerk12)
                    if (ch == '\r' || ch == '\n') ch = ' ';
            }
            k.gebtag = parseExchangeDate(v[kGebtag]);
            out[idx].contacts.push_back(std::move(k));
        }
    }
    return out;
}

}  // namespace vd::xch
