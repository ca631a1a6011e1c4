/*
 * Writes addresses and their contact persons as vCard 4.0 cards and reads vCard files back into
 * import addresses. VCardSink::entry appends one card per address and one per contact person to
 * out_, the latter pointing to the address card's UID through RELATED. Reading takes two passes:
 * the VCards constructor finds the cards, checks that they are complete and assigns contact cards
 * to address cards, then next() reads the cards again at their offsets and converts them. The
 * X-VARDENO properties carry address fields that have no vCard property of their own, and on
 * reading they replace what the general properties gave.
 */
#include "exchange/vcard.h"

#include <cstdio>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <map>
#include <stdexcept>

#include "exchange/personname.h"
#include "util/strutil.h"

namespace vd::xch {

namespace {

const char* kCRLF = "\r\n";

bool isPerson(const std::string& sex) { return sex == "M" || sex == "F" || sex == "W"; }

std::string upperAscii(std::string s) {
    // The cast to unsigned char is needed because toupper is undefined for the negative values
    // that UTF-8 bytes can have as plain char.
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string trimS(std::string_view s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos) return {};
    size_t e = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(b, e - b + 1));
}

// Pass escaped = true for values that are already escaped or built by comps; escaping those again
// would turn their separating semicolons into text. Folding covers name and value together, since
// the line limit counts both.
void prop(std::string& out, const std::string& nameAndParams, const std::string& value, bool escaped = false) {
    out += vcardFold(nameAndParams + ":" + (escaped ? value : vcardEscape(value)));
    out += kCRLF;
}
void propIf(std::string& out, const std::string& nameAndParams, const std::string& value) {
    if (!value.empty()) prop(out, nameAndParams, value);
}
// Escapes each part but not the semicolons between them, and keeps empty parts, because the
// position of a part gives its meaning.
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

// The same numbers give the same UID on every export, and RELATED relies on that. Contact 0 stands
// for the address card itself; address 42 with contact 1 ends in "-8001-000000000042".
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
        // A CR LF pair becomes a single "\n" escape; a lone CR is treated as a line break too.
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
        // The lead byte tells how many bytes the UTF-8 character has, so that a fold never falls
        // inside one.
        size_t len = 1;
        unsigned char c = static_cast<unsigned char>(line[i]);
        if (c >= 0xF0) len = 4;
        else if (c >= 0xE0) len = 3;
        else if (c >= 0xC0) len = 2;
        // Breaks before the character that would pass 75 bytes: at column 74 a two-byte "ü" would
        // reach 76 and moves to the next line. The blank that opens the continuation counts as its
        // first byte, hence col = 1.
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

// Entries of one address must arrive one after the other, because only a change of number starts
// an address card. If a number came back later, its address card would be written again with the
// same UID and the contact count would restart at 1.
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
        // A salutation with "Herr" or "Fr" makes the address a person, anything else an
        // organisation. "Herr" is tested first, so "Herr und Frau" counts as "M".
        const bool person = isPerson(sex);
        prop(o, "KIND", person ? "individual" : "org", true);
        prop(o, "FN", e.firma);
        if (person) {
            // Family name, given names and titles apart, as the name and the sort key hold them.
            const PersonName pn = splitPersonName(e.firma, e.sp1);
            // The titles go into the fourth part, where addressOf looks for them again.
            prop(o, "N", comps({pn.family, pn.given, "", pn.prefix, ""}), true);
            // An address keeps its birthday only as a line in its note, so BDAY is derived from
            // there. The note itself is also written in full below, and addressOf takes care not
            // to add the line twice.
            if (const vd::Date bday = birthdayFromNote(e.notiz); !bday.empty()) prop(o, "BDAY", DTOS(bday), true);
            prop(o, "GENDER", sex, true);
            propIf(o, "X-VARDENO-SP2", e.sp2);
        } else {
            prop(o, "ORG", e.sp2.empty() ? vcardEscape(e.firma) : comps({e.firma, e.sp2}), true);
        }
        if (!e.strasse.empty() || !e.plz.empty() || !e.ort.empty() || !e.land.empty())
            prop(o, "ADR;TYPE=work", comps({"", "", e.strasse, e.ort, "", e.plz, e.land}), true);
        // The extra parameter marks the post office box even when only its postcode is filled;
        // without it the reader would take such an ADR for a street address.
        if (!e.postfach.empty() || !e.plz2.empty())
            prop(o, "ADR;TYPE=work;X-VARDENO-POSTFACH=1", comps({e.postfach, "", "", e.ort, "", e.plz2, e.land}), true);
        propIf(o, "TEL;TYPE=\"work,voice\"", e.telefon);
        propIf(o, "TEL;TYPE=\"work,fax\"", e.telefax);
        // The fields telex and btx go out as mobile number and e-mail address; addressOf fills
        // them from the same properties.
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
    // An entry without a contact person ends with the address card. Further entries of the same
    // address skip the block above and add just their contact card.
    if (!e.hasContact) return;
    ++contactNo_;
    std::string& o = out_;
    o += "BEGIN:VCARD\r\nVERSION:4.0\r\n";
    prop(o, "UID", vcardUid(e.number, contactNo_), true);
    prop(o, "KIND", "individual", true);
    std::string fn = e.vorname.empty() ? e.name : e.vorname + " " + e.name;
    prop(o, "FN", fn);
    prop(o, "N", comps({e.name, e.vorname, "", "", ""}), true);
    // Codes are accepted in either case, and "W" and "F" both become "F". "R" is written as "N",
    // which contactOf turns back into "R"; any other code gives no GENDER.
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
    // The line break is written even when bemerk11 is empty, so that on reading the text after it
    // lands in bemerk12 again.
    if (!e.bemerk11.empty() || !e.bemerk12.empty())
        prop(o, "NOTE", e.bemerk12.empty() ? e.bemerk11 : e.bemerk11 + "\n" + e.bemerk12);
    if (!languageTag(e.language).empty()) prop(o, "LANG", languageTag(e.language), true);
    // The reader compares this value with the UID of the address card byte for byte, so both must
    // come from vcardUid.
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

// Splits and unescapes in one go, because after unescaping a literal semicolon could not be told
// from a separator: "a\;b;c" gives "a;b" and "c". The result has at least one part, even for empty
// input; a lone backslash at the end is kept.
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
        // Quoted parameter values may hold colons and semicolons. TEL;TYPE="work,voice":030 gives
        // the name TEL, TYPE work,voice and the raw value 030. A line without a colon is all name
        // and parameters, with an empty value.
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
    // Pushed even when empty, so parts[0] exists for every line.
    parts.push_back(cur);
    p.name = upperAscii(parts[0]);
    // Drops a group in front of the name: "ITEM1.TEL" becomes "TEL".
    if (auto dot = p.name.find('.'); dot != std::string::npos) p.name = p.name.substr(dot + 1);
    // Repeated parameters are gathered in one comma list: TYPE=work;TYPE=fax reads the same as
    // TYPE="work,fax".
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

// Commas are put around both the list and the wanted type so that only whole entries match, in any
// case of the letters.
bool hasType(const Prop& p, const char* t) {
    auto it = p.params.find("TYPE");
    if (it == p.params.end()) return false;
    std::string types = "," + upperAscii(it->second) + ",";
    return types.find("," + upperAscii(t) + ",") != std::string::npos;
}

// The first property of that name counts. A missing property and an empty one both give "".
std::string first(const Card& c, const char* name) {
    for (const auto& p : c)
        if (p.name == name) return unescape(p.raw);
    return {};
}

std::string cutTo(const std::string& s, size_t n) {
    // Cut at a character boundary of UTF-8 text.
    size_t chars = 0, i = 0;
    for (; i < s.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a character; only the others are counted, so n means
        // characters and not bytes.
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (chars == n) break;
            ++chars;
        }
    }
    return s.substr(0, i);
}

}  // namespace

namespace {

// The number of a TEL property, without the "tel:" of a URI value.
std::string telNumber(const Prop& p) {
    std::string v = unescape(p.raw);
    return v.rfind("tel:", 0) == 0 ? v.substr(4) : v;
}

ImportAddress addressOf(const Card& c, int ln) {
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
    // Without KIND a card is an organisation only if it has ORG but no FN; everything else is read
    // as a person.
    if (kind == "ORG" || (kind.empty() && fn.empty() && !org.empty())) {
        a.firma = !org.empty() && !org[0].empty() ? org[0] : fn;
        if (org.size() > 1) a.sp2 = org[1];
    } else {
        // A short N is padded with empty parts, so that the access to n[3] stays in range.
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
        // The employer of a person goes into sp2, unless it merely repeats the name.
        if (!org.empty() && !org[0].empty() && org[0] != a.firma) a.sp2 = org[0];
        if (gender == "M") a.anrede = "Herr";
        if (gender == "F") a.anrede = "Frau";
    }
    bool streetSeen = false;
    for (const auto& p : c) {
        if (p.name == "ADR") {
            auto parts = splitEscaped(p.raw, ';');
            // Brings every ADR to seven parts, so that parts missing at the end read as empty.
            parts.resize(7);
            bool box = p.params.count("X-VARDENO-POSTFACH") || !parts[0].empty();
            if (box) {
                a.postfach = parts[0];
                a.plz2 = parts[5];
                // A box fills town and country only while they are empty, whereas the first street
                // address sets them outright. Later street addresses are ignored.
                if (a.ort.empty()) a.ort = parts[3];
                if (a.land.empty()) a.land = parts[6];
            } else if (!streetSeen) {
                streetSeen = true;
                // Falls back to the second part, the extended address, when the street itself is
                // empty. Line breaks in it become blanks because strasse is a single line.
                a.strasse = parts[2].empty() ? parts[1] : parts[2];
                for (auto& ch : a.strasse)
                    if (ch == '\n') ch = ' ';
                a.ort = parts[3];
                a.plz = parts[5];
                a.land = parts[6];
            }
        } else if (p.name == "TEL") {
            const std::string v = telNumber(p);
            // For each kind the first number wins. Fax is tested before cell, and a number with
            // neither type counts as the ordinary telephone.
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
            // The first one-line NOTE of up to 50 characters becomes bemerkung; longer, multi-line
            // or further ones are collected in notiz.
            if (a.bemerkung.empty() && v.find('\n') == std::string::npos && cutTo(v, 50) == v)
                a.bemerkung = v;
            else
                a.notiz += (a.notiz.empty() ? "" : "\r\n") + v;
        }
    }
    if (std::string v = first(c, "X-VARDENO-SP2"); !v.empty()) a.sp2 = v;
    // Replaces notes collected from NOTE. This has to come before BDAY is handled, because a note
    // written by the export may already hold the birthday line, and the check below looks for it
    // there.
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
        // Only a bare LF gets a CR put before it: "a\nb" becomes "a\r\nb", while existing CR LF
        // pairs stay single.
        if (a.notiz[i] == '\n' && (i == 0 || a.notiz[i - 1] != '\r')) note += '\r';
        note += a.notiz[i];
    }
    a.notiz = note;
    return a;
}

// A contact card as a contact person; org is its ORG.
ImportContact contactOf(const Card& c, std::vector<std::string>& org) {
    ImportContact k;
    std::vector<std::string> n;
    org.clear();
    for (const auto& p : c) {
        if (p.name == "N" && n.empty()) n = splitEscaped(p.raw, ';');
        if (p.name == "ORG" && org.empty()) org = splitEscaped(p.raw, ';');
    }
    // Without N the whole FN goes into name, since nothing tells family and given names apart.
    if (!n.empty()) {
        k.name = n[0];
        if (n.size() > 1) k.vorname = n[1];
    } else {
        k.name = first(c, "FN");
    }
    if (org.size() > 1) k.abteilung = org[1];
    std::string gender = upperAscii(first(c, "GENDER")).substr(0, 1);
    // The reverse of the codes that VCardSink::entry writes: "F" becomes "W" and "N" becomes "R".
    k.sex = gender == "M" ? "M" : gender == "F" ? "W" : gender == "N" ? "R" : "";
    std::string lang = first(c, "LANG");
    // Only the beginning is compared, so "en-GB" gives "E". Any tag that is neither English nor
    // French is taken as "D"; a missing one stays empty.
    k.language = lang.rfind("en", 0) == 0 ? "E" : lang.rfind("fr", 0) == 0 ? "F" : lang.empty() ? "" : "D";
    k.funktion = first(c, "TITLE");
    k.bereich = first(c, "ROLE");
    for (const auto& p : c) {
        if (p.name == "TEL") {
            const std::string v = telNumber(p);
            // Tested in the order fax, cell, home; whatever is left is the business number. The
            // first of each kind is kept.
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
            // The first line goes to bemerk11 and everything after it to bemerk12, whose own line
            // breaks become blanks. Without a line break nl is npos and substr takes the whole
            // text.
            k.bemerk11 = v.substr(0, nl);
            if (nl != std::string::npos) k.bemerk12 = v.substr(nl + 1);
            for (auto& ch : k.bemerk12)
                if (ch == '\n' || ch == '\r') ch = ' ';
        } else if (p.name == "BDAY") {
            k.gebtag = parseExchangeDate(unescape(p.raw));
        }
    }
    return k;
}

// A person card pointing elsewhere: an address of its own.
ImportAddress ownAddressOf(const ImportContact& k, const std::vector<std::string>& org, int ln) {
    ImportAddress a;
    a.line = ln;
    a.firma = trimS(k.vorname + " " + k.name);
    // Family name first, as in other sort texts; trimming removes the blank left over when one of
    // the two names is missing.
    a.sp1 = trimS(k.name + " " + k.vorname);
    a.anrede = k.sex == "M" ? "Herr" : k.sex == "W" ? "Frau" : "";
    a.notiz = birthdayNoteLine(k.gebtag);
    a.sp2 = org.empty() ? std::string() : org[0];
    // The business number is preferred, the private one stands in when it is empty.
    a.telefon = k.telgesch.empty() ? k.telefon1 : k.telgesch;
    a.telefax = k.telefax1;
    a.telex = k.handy;
    a.btx = k.email;
    return a;
}

// The unfolded line from pos on: a line that begins with a blank continues the one before it.
// pos ends after it; hash takes in its bytes. false when no line is left.
bool readLine(InputBytes& in, uint64_t& pos, std::string& line, uint64_t& hash) {
    const uint64_t end = in.size();
    if (pos >= end) return false;
    line.clear();
    bool firstPart = true;
    do {
        std::string part;
        // A view from the input may end before the line does, so pieces are added until a line
        // feed or the end of the input is found.
        for (bool nl = false; !nl && pos < end;) {
            std::string_view w = in.from(pos);
            size_t k = w.find('\n');
            nl = k != std::string_view::npos;
            std::string_view piece = w.substr(0, nl ? k + 1 : w.size());
            // The raw bytes are hashed, including line ends and the blanks of folds, so that
            // changes which unfolding would hide still show.
            for (char c : piece) hash = bytesHash(hash, c);
            pos += piece.size();
            part.append(piece.data(), nl ? k : piece.size());
        }
        if (!part.empty() && part.back() == '\r') part.pop_back();
        if (firstPart)
            line = std::move(part);
        else
            line.append(part, 1);
        // A continuation is appended without its leading blank. Joining plain bytes also mends a
        // UTF-8 character that a fold has cut in two.
        firstPart = false;
    } while (pos < end && (in.from(pos)[0] == ' ' || in.from(pos)[0] == '\t'));
    return true;
}

// Texts kept side by side in blocks that never move, so that views into them stay valid.
class TextArena {
public:
    std::string_view add(std::string_view s) {
        // A text is added only where the reserved space suffices, so append never moves the buffer
        // and earlier views stay valid. A text longer than kBlock gets a block of its own size.
        if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < s.size()) {
            blocks_.emplace_back();
            blocks_.back().reserve(std::max<size_t>(kBlock, s.size()));
        }
        std::string& b = blocks_.back();
        const size_t at = b.size();
        b.append(s);
        return std::string_view(b.data() + at, s.size());
    }

private:
    static constexpr size_t kBlock = 1 << 20;
    std::vector<std::string> blocks_;  // moving a block keeps its buffer
};

bool isMark(const Prop& p, const char* name) { return p.name == name && upperAscii(trimS(p.raw)) == "VCARD"; }

// Where a card stands, its line number (of the unfolded text) and a hash of its bytes.
struct CardAt {
    uint64_t offset = 0, hash = 0;
    int line = 0;
};

// Cards are found and related in a first pass that keeps only where they stand, their UID and
// RELATED; the texts are read card by card afterwards, in the order the whole-file reading
// gives: the address cards with their contact cards, then the contact cards related to no
// address card of the file, each as an address of its own.
class VCards : public ImportSource {
public:
    explicit VCards(InputBytes in) : in_(std::move(in)) {
        uint64_t pos = 0;
        // Skips a UTF-8 byte order mark, which would otherwise stick to the first BEGIN and hide
        // it.
        if (in_.bytes(0, 3) == "\xEF\xBB\xBF") pos = 3;
        // UIDs and RELATEDs side by side in blocks, no string of its own each: the first pass
        // keeps one per card.
        TextArena texts;
        std::vector<std::pair<std::string_view, uint32_t>> uids;  // of address cards, with their index
        std::vector<std::pair<CardAt, std::string_view>> contacts;  // with their RELATED
        std::string l, uid, related;
        bool inCard = false, haveUid = false, haveRelated = false;
        CardAt card;
        // Counts unfolded lines, so a folded property counts as one; this number ends up in
        // ImportAddress::line.
        for (int lineNo = 1;; ++lineNo) {
            const uint64_t at = pos;
            uint64_t hash = kBytesHashStart;
            if (!readLine(in_, pos, l, hash)) break;
            if (trimS(l).empty()) {
                // Blank lines inside a card enter its hash too, because read() counts them in the
                // same way. The two calculations must stay alike, or every card would appear
                // changed.
                card.hash = inCard ? card.hash * 31 + hash : card.hash;
                continue;
            }
            Prop p = parseLine(l);
            if (isMark(p, "BEGIN")) {
                if (inCard) throw std::runtime_error("Die vCard ab Zeile " + std::to_string(card.line) + " ist nicht abgeschlossen.");
                inCard = true;
                card = CardAt{at, hash, lineNo};
                haveUid = haveRelated = false;
                uid.clear();
                related.clear();
                continue;
            }
            if (!inCard) continue;
            card.hash = card.hash * 31 + hash;
            if (isMark(p, "END")) {
                inCard = false;
                // A card with a non-empty RELATED is a contact card, any other an address card.
                // Only the first UID and the first RELATED of a card are looked at.
                if (!related.empty()) {
                    contacts.push_back({card, texts.add(related)});
                } else {
                    // An address card without a UID is still imported, but no contact card can
                    // refer to it.
                    if (!uid.empty()) uids.push_back({texts.add(uid), static_cast<uint32_t>(addresses_.size())});
                    addresses_.push_back(card);
                }
            } else if (p.name == "UID" && !haveUid) {
                haveUid = true;
                uid = unescape(p.raw);
            } else if (p.name == "RELATED" && !haveRelated) {
                haveRelated = true;
                related = unescape(p.raw);
            }
        }
        if (inCard) throw std::runtime_error("Die vCard ab Zeile " + std::to_string(card.line) + " ist nicht abgeschlossen.");
        if (addresses_.empty() && contacts.empty()) throw std::runtime_error("Die Datei enthält keine vCard.");
        // Contact cards grouped by their address, the file's order kept within each.
        std::vector<uint32_t> owner(contacts.size());
        // first_ starts as counts, shifted by one, and the running sum below turns them into
        // ranges. With three addresses and contacts belonging to 0, 2 and 2, the counts 0,1,0,2
        // become 0,1,1,3: address 1 has none, address 2 has related_[1] and related_[2].
        first_.assign(addresses_.size() + 1, 0);
        std::sort(uids.begin(), uids.end());
        for (size_t i = 0; i < contacts.size(); ++i) {
            // Of two address cards with the same UID the later one gets the contacts: the last
            // of its run in the sorted list.
            auto it = std::upper_bound(uids.begin(), uids.end(), contacts[i].second,
                                       [](std::string_view v, const auto& u) { return v < u.first; });
            // upper_bound gives the place after the last equal UID, so the candidate stands just
            // before it. The test for begin() must come first, as nothing precedes the first
            // element.
            owner[i] = it == uids.begin() || std::prev(it)->first != contacts[i].second ? kNone : std::prev(it)->second;
            if (owner[i] != kNone) ++first_[owner[i] + 1];
        }
        // Swapping with an empty vector releases the memory, which clear() would keep.
        decltype(uids)().swap(uids);
        for (size_t i = 1; i < first_.size(); ++i) first_[i] += first_[i - 1];
        // A separate copy serves as write positions, because next() still needs the starts in
        // first_ unchanged.
        std::vector<uint32_t> fill(first_.begin(), first_.end() - 1);
        related_.resize(first_.back());
        for (size_t i = 0; i < contacts.size(); ++i) {
            if (owner[i] == kNone)
                own_.push_back(contacts[i].first);
            else
                related_[fill[owner[i]]++] = contacts[i].first;
        }
        in_.rewind();
    }

    // cur_ runs through the address cards first and then on through own_. The end is reported only
    // after checkUnchanged has been called.
    bool next(ImportAddress& out) override {
        std::vector<std::string> org;
        if (cur_ < addresses_.size()) {
            out = addressOf(read(addresses_[cur_]), addresses_[cur_].line);
            for (uint32_t k = first_[cur_]; k < first_[cur_ + 1]; ++k) out.contacts.push_back(contactOf(read(related_[k]), org));
            ++cur_;
            return true;
        }
        if (cur_ < addresses_.size() + own_.size()) {
            const CardAt& at = own_[cur_ - addresses_.size()];
            const ImportContact k = contactOf(read(at), org);
            out = ownAddressOf(k, org, at.line);
            ++cur_;
            return true;
        }
        in_.checkUnchanged();
        return false;
    }

private:
    static constexpr uint32_t kNone = UINT32_MAX;

    // Parses one card again from its offset and returns its properties without BEGIN and END. The
    // hash over its lines must equal the one from the first pass; a difference, or input that ends
    // before END, leads to changed().
    Card read(const CardAt& at) {
        Card c;
        uint64_t pos = at.offset, hash = kBytesHashStart, cardHash = 0;
        std::string l;
        bool begun = false;
        while (readLine(in_, pos, l, hash)) {
            cardHash = begun ? cardHash * 31 + hash : hash;
            // Each line is hashed from the start value, as in the constructor, and only then mixed
            // into the card's hash.
            hash = kBytesHashStart;
            if (!begun) {
                begun = true;
                continue;  // BEGIN
            }
            if (trimS(l).empty()) continue;
            Prop p = parseLine(l);
            if (isMark(p, "END")) {
                if (cardHash == at.hash) return c;
                break;
            }
            c.push_back(std::move(p));
        }
        in_.changed();
    }

    InputBytes in_;
    std::vector<CardAt> addresses_, related_, own_;
    std::vector<uint32_t> first_;  // per address card: its first contact card in related_
    size_t cur_ = 0;
};

}  // namespace

std::unique_ptr<ImportSource> vcardSource(InputBytes in) { return std::make_unique<VCards>(std::move(in)); }

std::vector<ImportAddress> parseVCards(std::string_view text) {
    VCards src{InputBytes(text)};
    std::vector<ImportAddress> out;
    // next() assigns the whole address anew, so moving out of a leaves nothing behind for the
    // following one.
    for (ImportAddress a; src.next(a);) out.push_back(std::move(a));
    return out;
}

}  // namespace vd::xch
