#include "exchange/vcard.h"

#include <cstdio>
#include <map>
#include <stdexcept>

#include "exchange/personname.h"
#include "util/strutil.h"

namespace vd::xch {

namespace {

const char* kCRLF = "\r\n";

bool isPerson(const std::string& sex) { return sex == "M" || sex == "F" || sex == "W"; }

std::string upperAscii(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string trimS(std::string_view s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos) return {};
    size_t e = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(b, e - b + 1));
}

void prop(std::string& out, const std::string& nameAndParams, const std::string& value, bool escaped = false) {
    out += vcardFold(nameAndParams + ":" + (escaped ? value : vcardEscape(value)));
    out += kCRLF;
}
void propIf(std::string& out, const std::string& nameAndParams, const std::string& value) {
    if (!value.empty()) prop(out, nameAndParams, value);
}
std::string comps(std::initializer_list<std::string> parts) {
    std::string r;
    bool first = true;
    for (const auto& p : parts) {
        if (!first) r += ';';
        first = false;
        r += vcardEscape(p);
    }
    return r;
}

std::string languageTag(const std::string& code) {
    if (code == "E") return "en";
    if (code == "F") return "fr";
    if (code == "D") return "de";
    return {};
}

}  // namespace

std::string vcardUid(int number, int contact) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "urn:uuid:56617264-656e-4f00-8%03d-%012d", contact % 1000, number);
    return buf;
}

std::string vcardEscape(std::string_view s) {
    std::string r;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        switch (c) {
        case '\\': r += "\\\\"; break;
        case ',': r += "\\,"; break;
        case ';': r += "\\;"; break;
        case '\r':
            if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
            r += "\\n";
            break;
        case '\n': r += "\\n"; break;
        default: r += c;
        }
    }
    return r;
}

std::string vcardFold(std::string_view line) {
    std::string out;
    size_t col = 0;
    for (size_t i = 0; i < line.size();) {
        size_t len = 1;
        unsigned char c = static_cast<unsigned char>(line[i]);
        if (c >= 0xF0) len = 4;
        else if (c >= 0xE0) len = 3;
        else if (c >= 0xC0) len = 2;
        if (col + len > 75) {
            out += "\r\n ";
            col = 1;
        }
        out.append(line.substr(i, len));
        col += len;
        i += len;
    }
    return out;
}

void VCardSink::entry(const sel::Entry& e) {
    if (e.number != lastNumber_) {
        lastNumber_ = e.number;
        contactNo_ = 0;
        std::string& o = out_;
        o += "BEGIN:VCARD\r\nVERSION:4.0\r\n";
        prop(o, "UID", vcardUid(e.number, 0), true);
        // The address's own salutation, not the contact person's.
        const std::string sex = e.anrede.find("Herr") != std::string::npos ? "M"
                                : e.anrede.find("Fr") != std::string::npos  ? "F"
                                                                            : "";
        const bool person = isPerson(sex);
        prop(o, "KIND", person ? "individual" : "org", true);
        prop(o, "FN", e.firma);
        if (person) {
            // Family name, given names and titles apart, as the name and the sort key hold them.
            const PersonName pn = splitPersonName(e.firma, e.sp1);
            prop(o, "N", comps({pn.family, pn.given, "", pn.prefix, ""}), true);
            if (const vd::Date bday = birthdayFromNote(e.notiz); !bday.empty()) prop(o, "BDAY", DTOS(bday), true);
            prop(o, "GENDER", sex, true);
            propIf(o, "X-VARDENO-SP2", e.sp2);
        } else {
            prop(o, "ORG", e.sp2.empty() ? vcardEscape(e.firma) : comps({e.firma, e.sp2}), true);
        }
        if (!e.strasse.empty() || !e.plz.empty() || !e.ort.empty() || !e.land.empty())
            prop(o, "ADR;TYPE=work", comps({"", "", e.strasse, e.ort, "", e.plz, e.land}), true);
        if (!e.postfach.empty() || !e.plz2.empty())
            prop(o, "ADR;TYPE=work;X-VARDENO-POSTFACH=1", comps({e.postfach, "", "", e.ort, "", e.plz2, e.land}), true);
        propIf(o, "TEL;TYPE=\"work,voice\"", e.telefon);
        propIf(o, "TEL;TYPE=\"work,fax\"", e.telefax);
        propIf(o, "TEL;TYPE=cell", e.telex);
        propIf(o, "EMAIL;TYPE=work", e.btx);
        propIf(o, "NOTE", e.bemerkung);
        propIf(o, "X-VARDENO-NOTIZ", e.notiz);
        propIf(o, "X-VARDENO-ANREDE", e.anrede);
        propIf(o, "X-VARDENO-SORT", e.sp1);
        propIf(o, "X-VARDENO-FSORT", e.fsort);
        propIf(o, "X-VARDENO-BRANCHE", e.branche);
        prop(o, "X-VARDENO-ADRESSNR", std::to_string(e.number));
        o += "END:VCARD\r\n";
    }
    if (!e.hasContact) return;
    ++contactNo_;
    std::string& o = out_;
    o += "BEGIN:VCARD\r\nVERSION:4.0\r\n";
    prop(o, "UID", vcardUid(e.number, contactNo_), true);
    prop(o, "KIND", "individual", true);
    std::string fn = e.vorname.empty() ? e.name : e.vorname + " " + e.name;
    prop(o, "FN", fn);
    prop(o, "N", comps({e.name, e.vorname, "", "", ""}), true);
    if (e.sex == "M" || e.sex == "m")
        prop(o, "GENDER", "M", true);
    else if (e.sex == "W" || e.sex == "w" || e.sex == "F" || e.sex == "f")
        prop(o, "GENDER", "F", true);
    else if (e.sex == "R" || e.sex == "r")
        prop(o, "GENDER", "N", true);
    prop(o, "ORG", e.abteilung.empty() ? vcardEscape(e.firma) : comps({e.firma, e.abteilung}), true);
    propIf(o, "TITLE", e.funktion);
    propIf(o, "ROLE", e.bereich);
    propIf(o, "TEL;TYPE=\"work,voice\"", e.telgesch);
    propIf(o, "TEL;TYPE=\"home,voice\"", e.telefon1);
    propIf(o, "TEL;TYPE=cell", e.handy);
    propIf(o, "TEL;TYPE=fax", e.telefax1);
    propIf(o, "EMAIL", e.email);
    if (!e.gebtag.empty()) prop(o, "BDAY", e.gebtag, true);
    if (!e.bemerk11.empty() || !e.bemerk12.empty())
        prop(o, "NOTE", e.bemerk12.empty() ? e.bemerk11 : e.bemerk11 + "\n" + e.bemerk12);
    if (!languageTag(e.language).empty()) prop(o, "LANG", languageTag(e.language), true);
    prop(o, "RELATED;TYPE=co-worker", vcardUid(e.number, 0), true);
    o += "END:VCARD\r\n";
}

// ---- Reading ------------------------------------------------------------------------------

namespace {

struct Prop {
    std::string name;                           // upper case, group removed
    std::map<std::string, std::string> params;  // upper-case names; values as written, unquoted
    std::string raw;                            // value still escaped
};
using Card = std::vector<Prop>;

std::vector<std::string> splitEscaped(std::string_view v, char sep) {
    std::vector<std::string> out(1);
    for (size_t i = 0; i < v.size(); ++i) {
        char c = v[i];
        if (c == '\\' && i + 1 < v.size()) {
            char n = v[++i];
            if (n == 'n' || n == 'N')
                out.back() += '\n';
            else
                out.back() += n;
        } else if (c == sep) {
            out.emplace_back();
        } else {
            out.back() += c;
        }
    }
    return out;
}
std::string unescape(std::string_view v) {
    std::string r;
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '\\' && i + 1 < v.size()) {
            char n = v[++i];
            r += (n == 'n' || n == 'N') ? '\n' : n;
        } else {
            r += v[i];
        }
    }
    return r;
}

Prop parseLine(const std::string& line) {
    Prop p;
    // Name and parameters end at the first ':' outside quotes.
    size_t i = 0;
    bool quoted = false;
    for (; i < line.size(); ++i) {
        if (line[i] == '"') quoted = !quoted;
        if (line[i] == ':' && !quoted) break;
    }
    std::string head = line.substr(0, i);
    p.raw = i < line.size() ? line.substr(i + 1) : std::string();
    std::vector<std::string> parts;
    std::string cur;
    quoted = false;
    for (char c : head) {
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        if (c == ';' && !quoted) {
            parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    parts.push_back(cur);
    p.name = upperAscii(parts[0]);
    if (auto dot = p.name.find('.'); dot != std::string::npos) p.name = p.name.substr(dot + 1);
    for (size_t k = 1; k < parts.size(); ++k) {
        auto eq = parts[k].find('=');
        if (eq == std::string::npos)
            p.params["TYPE"] += (p.params["TYPE"].empty() ? "" : ",") + parts[k];  // vCard 2.1 style
        else {
            std::string key = upperAscii(parts[k].substr(0, eq));
            std::string val = parts[k].substr(eq + 1);
            p.params[key] += (p.params[key].empty() ? "" : ",") + val;
        }
    }
    return p;
}

bool hasType(const Prop& p, const char* t) {
    auto it = p.params.find("TYPE");
    if (it == p.params.end()) return false;
    std::string types = "," + upperAscii(it->second) + ",";
    return types.find("," + upperAscii(t) + ",") != std::string::npos;
}

std::string first(const Card& c, const char* name) {
    for (const auto& p : c)
        if (p.name == name) return unescape(p.raw);
    return {};
}

std::string cutTo(const std::string& s, size_t n) {
    // Cut at a character boundary of UTF-8 text.
    size_t chars = 0, i = 0;
    for (; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (chars == n) break;
            ++chars;
        }
    }
    return s.substr(0, i);
}

}  // namespace

std::vector<ImportAddress> parseVCards(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    // Unfold.
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t nl = text.find('\n', pos);
        std::string l(text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos));
        if (!l.empty() && l.back() == '\r') l.pop_back();
        if (!l.empty() && (l[0] == ' ' || l[0] == '\t') && !lines.empty())
            lines.back() += l.substr(1);
        else
            lines.push_back(l);
        if (nl == std::string_view::npos) break;
        pos = nl + 1;
    }
    std::vector<std::pair<int, Card>> cards;
    bool inCard = false;
    int lineNo = 0, start = 0;
    for (const auto& l : lines) {
        ++lineNo;
        if (trimS(l).empty()) continue;
        Prop p = parseLine(l);
        if (p.name == "BEGIN" && upperAscii(trimS(p.raw)) == "VCARD") {
            if (inCard) throw std::runtime_error("Die vCard ab Zeile " + std::to_string(start) + " ist nicht abgeschlossen.");
            inCard = true;
            start = lineNo;
            cards.push_back({lineNo, {}});
        } else if (p.name == "END" && upperAscii(trimS(p.raw)) == "VCARD") {
            inCard = false;
        } else if (inCard) {
            cards.back().second.push_back(p);
        }
    }
    if (inCard) throw std::runtime_error("Die vCard ab Zeile " + std::to_string(start) + " ist nicht abgeschlossen.");
    if (cards.empty()) throw std::runtime_error("Die Datei enthält keine vCard.");

    // Address cards first, contact cards are attached by RELATED.
    std::vector<ImportAddress> out;
    std::map<std::string, size_t> byUid;
    std::vector<std::pair<int, const Card*>> contactCards;
    for (const auto& [ln, c] : cards) {
        std::string related = first(c, "RELATED");
        if (!related.empty()) {
            contactCards.push_back({ln, &c});
            continue;
        }
        ImportAddress a;
        a.line = ln;
        std::string fn = first(c, "FN");
        std::vector<std::string> n, org;
        for (const auto& p : c) {
            if (p.name == "N" && n.empty()) n = splitEscaped(p.raw, ';');
            if (p.name == "ORG" && org.empty()) org = splitEscaped(p.raw, ';');
        }
        std::string kind = upperAscii(first(c, "KIND"));
        std::string gender = upperAscii(first(c, "GENDER")).substr(0, 1);
        if (kind == "ORG" || (kind.empty() && fn.empty() && !org.empty())) {
            a.firma = !org.empty() && !org[0].empty() ? org[0] : fn;
            if (org.size() > 1) a.sp2 = org[1];
        } else {
            n.resize(std::max<size_t>(n.size(), 4));
            const std::string family = trimS(n[0]), given = trimS(n[1]), titles = trimS(n[3]);
            if (!fn.empty())
                a.firma = fn;
            else
                a.firma = trimS(titles + " " + given + " " + family);
            // The sort key begins with the family name and holds no titles. A card whose N is
            // the whole name in the family slot tells nothing apart: the name is split instead.
            if (!family.empty() && !(given.empty() && family.find(' ') != std::string::npos))
                a.sp1 = given.empty() ? family : family + " " + given;
            else
                a.sp1 = personSortText(a.firma, true);
            if (!org.empty() && !org[0].empty() && org[0] != a.firma) a.sp2 = org[0];
            if (gender == "M") a.anrede = "Herr";
            if (gender == "F") a.anrede = "Frau";
        }
        bool streetSeen = false;
        for (const auto& p : c) {
            if (p.name == "ADR") {
                auto parts = splitEscaped(p.raw, ';');
                parts.resize(7);
                bool box = p.params.count("X-VARDENO-POSTFACH") || !parts[0].empty();
                if (box) {
                    a.postfach = parts[0];
                    a.plz2 = parts[5];
                    if (a.ort.empty()) a.ort = parts[3];
                    if (a.land.empty()) a.land = parts[6];
                } else if (!streetSeen) {
                    streetSeen = true;
                    a.strasse = parts[2].empty() ? parts[1] : parts[2];
                    for (auto& ch : a.strasse)
                        if (ch == '\n') ch = ' ';
                    a.ort = parts[3];
                    a.plz = parts[5];
                    a.land = parts[6];
                }
            } else if (p.name == "TEL") {
                std::string v = unescape(p.raw);
                if (v.rfind("tel:", 0) == 0) v = v.substr(4);
                if (hasType(p, "fax")) {
                    if (a.telefax.empty()) a.telefax = v;
                } else if (hasType(p, "cell")) {
                    if (a.telex.empty()) a.telex = v;
                } else if (a.telefon.empty()) {
                    a.telefon = v;
                }
            } else if (p.name == "EMAIL") {
                if (a.btx.empty()) a.btx = unescape(p.raw);
            } else if (p.name == "NOTE") {
                std::string v = unescape(p.raw);
                if (a.bemerkung.empty() && v.find('\n') == std::string::npos && cutTo(v, 50) == v)
                    a.bemerkung = v;
                else
                    a.notiz += (a.notiz.empty() ? "" : "\r\n") + v;
            }
        }
        if (std::string v = first(c, "X-VARDENO-SP2"); !v.empty()) a.sp2 = v;
        if (std::string v = first(c, "X-VARDENO-NOTIZ"); !v.empty()) a.notiz = v;
        if (std::string v = first(c, "X-VARDENO-ANREDE"); !v.empty()) a.anrede = v;
        if (std::string v = first(c, "X-VARDENO-SORT"); !v.empty()) a.sp1 = v;
        if (std::string v = first(c, "BDAY"); !v.empty())
            if (const vd::Date d = parseExchangeDate(v); !d.empty() && birthdayFromNote(a.notiz).empty())
                a.notiz += (a.notiz.empty() ? "" : "\n") + birthdayNoteLine(d);
        a.fsort = first(c, "X-VARDENO-FSORT");
        a.branche = first(c, "X-VARDENO-BRANCHE");
        // Line breaks of the note as the program keeps them.
        std::string note;
        for (size_t i = 0; i < a.notiz.size(); ++i) {
            if (a.notiz[i] == '\n' && (i == 0 || a.notiz[i - 1] != '\r')) note += '\r';
            note += a.notiz[i];
        }
        a.notiz = note;
        std::string uid = first(c, "UID");
        if (!uid.empty()) byUid[uid] = out.size();
        out.push_back(std::move(a));
    }
    for (const auto& [ln, cp] : contactCards) {
        const Card& c = *cp;
        auto it = byUid.find(first(c, "RELATED"));
        ImportContact k;
        std::vector<std::string> n, org;
        for (const auto& p : c) {
            if (p.name == "N" && n.empty()) n = splitEscaped(p.raw, ';');
            if (p.name == "ORG" && org.empty()) org = splitEscaped(p.raw, ';');
        }
        if (!n.empty()) {
            k.name = n[0];
            if (n.size() > 1) k.vorname = n[1];
        } else {
            k.name = first(c, "FN");
        }
        if (org.size() > 1) k.abteilung = org[1];
        std::string gender = upperAscii(first(c, "GENDER")).substr(0, 1);
        k.sex = gender == "M" ? "M" : gender == "F" ? "W" : gender == "N" ? "R" : "";
        std::string lang = first(c, "LANG");
        k.language = lang.rfind("en", 0) == 0 ? "E" : lang.rfind("fr", 0) == 0 ? "F" : lang.empty() ? "" : "D";
        k.funktion = first(c, "TITLE");
        k.bereich = first(c, "ROLE");
        for (const auto& p : c) {
            if (p.name == "TEL") {
                std::string v = unescape(p.raw);
                if (v.rfind("tel:", 0) == 0) v = v.substr(4);
                if (hasType(p, "fax")) {
                    if (k.telefax1.empty()) k.telefax1 = v;
                } else if (hasType(p, "cell")) {
                    if (k.handy.empty()) k.handy = v;
                } else if (hasType(p, "home")) {
                    if (k.telefon1.empty()) k.telefon1 = v;
                } else if (k.telgesch.empty()) {
                    k.telgesch = v;
                }
            } else if (p.name == "EMAIL" && k.email.empty()) {
                k.email = unescape(p.raw);
            } else if (p.name == "NOTE" && k.bemerk11.empty()) {
                std::string v = unescape(p.raw);
                auto nl = v.find('\n');
                k.bemerk11 = v.substr(0, nl);
                if (nl != std::string::npos) k.bemerk12 = v.substr(nl + 1);
                for (auto& ch : k.bemerk12)
                    if (ch == '\n' || ch == '\r') ch = ' ';
            } else if (p.name == "BDAY") {
                k.gebtag = parseExchangeDate(unescape(p.raw));
            }
        }
        if (it == byUid.end()) {
            // A person card pointing elsewhere: an address of its own.
            ImportAddress a;
            a.line = ln;
            a.firma = trimS(k.vorname + " " + k.name);
            a.sp1 = trimS(k.name + " " + k.vorname);
            a.anrede = k.sex == "M" ? "Herr" : k.sex == "W" ? "Frau" : "";
            a.notiz = birthdayNoteLine(k.gebtag);
            a.sp2 = org.empty() ? std::string() : org[0];
            a.telefon = k.telgesch.empty() ? k.telefon1 : k.telgesch;
            a.telefax = k.telefax1;
            a.telex = k.handy;
            a.btx = k.email;
            out.push_back(std::move(a));
        } else {
            out[it->second].contacts.push_back(std::move(k));
        }
    }
    return out;
}

}  // namespace vd::xch
