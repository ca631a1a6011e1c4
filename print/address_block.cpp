/*
 * Builds the printed address block, the letter salutation and the single address values handed to
 * other programs. For a block, the current address and contact records are copied into a
 * BlockInput, the country table supplies the layout, and formatAddressBlock arranges the lines
 * without touching a table. The GET_ functions first ask addressBaseInUse and then use current(),
 * which moves the shared tables to the records named by KUN2 and PART2. Table text is OEM and
 * results are UTF-8, so text is converted when it is read.
 */
#include "print/address_block.h"

#include <algorithm>
#include <array>

#include "app/appobject.h"
#include "app/globals.h"
#include "base/settings.h"
#include "base/texts.h"
#include "data/catalog.h"
#include "data/nettable.h"
#include "util/codepage.h"
#include "util/strutil.h"

namespace vd {

namespace {

std::string rtrim(std::string_view s) {
    size_t e = s.find_last_not_of(' ');
    return e == std::string_view::npos ? std::string() : std::string(s.substr(0, e + 1));
}

std::string trim(std::string_view s) {
    size_t b = s.find_first_not_of(' ');
    if (b == std::string_view::npos) return {};
    size_t e = s.find_last_not_of(' ');
    return std::string(s.substr(b, e - b + 1));
}

// UPPER850 works on OEM text, so the UTF-8 text is converted before and after.
std::string upperUtf8(std::string_view s) { return oemToUtf8(UPPER850(utf8ToOem(s))); }

// Characters of a UTF-8 text (continuation bytes do not count).
size_t charCount(std::string_view s) {
    // "ü" is the bytes C3 BC; BC masked with C0 gives 80 and is skipped, so the letter counts
    // once.
    return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

bool isOneOf(std::string_view code, std::initializer_list<const char*> set) {
    for (const char* s : set)
        if (code == s) return true;
    return false;
}

// Address number as the KUNDX key: 6 characters right-aligned.
std::string numberKey(std::string_view text) {
    // "42" becomes four blanks and "42". Six or more characters are returned trimmed but never
    // cut, and an empty text gives six blanks.
    std::string t = trim(text);
    if (t.size() >= 6) return t;
    return std::string(6 - t.size(), ' ') + t;
}

std::string tableText(const db::Table& t, std::string_view field) {
    return oemToUtf8(rtrim(t.getString(field)));
}

}  // namespace

// A blank or empty sex counts as male here, and a code outside both lists, such as "R", gives an
// empty text. Languages other than "E" and "F" share the last text of each line.
std::string CANREDE(std::string_view sex, std::string_view language) {
    const bool english = language == "E";
    const bool french = language == "F";
    if (isOneOf(sex, {"M", "m", " ", ""})) return english ? T2(588) : french ? T2(593) : T2(587);
    if (isOneOf(sex, {"W", "w", "F", "f"})) return english ? T2(589) : french ? T2(594) : T2(585);
    return {};
}

// Unlike CANREDE, a blank or unknown sex gets a word of its own instead of the male one, and "R"
// gives the bare name. The sex is tested as passed, so " M" with a blank would count as unknown.
std::string contactLine(std::string_view sex, std::string_view language, std::string_view name) {
    const bool english = language == "E";
    const bool french = language == "F";
    const std::string n = trim(name);
    std::string word;
    if (isOneOf(sex, {"W", "w", "F", "f"}))
        word = english ? T2(589) : french ? T2(594) : T2(585);
    else if (isOneOf(sex, {"M", "m"}))
        word = english ? T2(588) : french ? T2(593) : T2(587);
    else if (isOneOf(sex, {"R", "r"}))
        return n;
    else
        word = english ? T2(801) : french ? T2(799) : T2(798);
    return word + " " + n;
}

std::string postfachLine(std::string_view postfach) {
    std::string digits;
    for (char c : postfach)
        if (c != ' ') digits += c;
    // "12345" has an odd length, so "1" stands alone and the result is "1 23 45"; "1234" gives "12
    // 34". Blanks in the input are already gone, so an existing grouping does not matter.
    std::string grouped;
    // Pairs counted from the right; an odd leading character stands alone.
    size_t first = digits.size() % 2;
    if (first) grouped = digits.substr(0, 1);
    for (size_t i = first; i < digits.size(); i += 2) {
        if (!grouped.empty()) grouped += ' ';
        grouped += digits.substr(i, 2);
    }
    return T2(481) + " " + grouped;
}

AddressBlock formatAddressBlock(const BlockInput& in, const CountryLayout& c, bool preferBox) {
    AddressBlock out{};
    const char m = c.muster;
    const std::string postfach = trim(in.postfach);
    const std::string strasse = trim(in.strasse);
    const std::string plz2 = trim(in.plz2);

    std::string p = trim(in.plz);
    // The second postcode follows the first behind its separator: "12345" and "678" with " / "
    // give "12345 / 678". Without a second postcode the separator is left out too.
    std::string s = (!plz2.empty() && m != 'A') ? c.vp1p2 + plz2 : std::string();
    // Pattern "A" keeps the P.O. box postcode in the second postcode.
    if (m == 'A' && !postfach.empty() && !plz2.empty()) p = plz2;

    const std::string t = upperUtf8(trim(in.ort));
    const std::string k = c.landkz;
    std::string town, country, extra;
    // The country's pattern decides where the postcode goes: before the town, behind it, beside
    // the country, or in `extra` on a line of its own. An unknown pattern leaves all three texts
    // empty, so the block has no place lines.
    switch (m) {
    case '0': town = t; country = k; break;
    case 'A': town = p + c.vpo + t; country = k; break;
    case '1':
    case '3': town = p + s + c.vpo + t; country = k; break;
    case '9': town = "E" + p + s + c.vpo + t; country = k; break;
    case '2': town = t; country = k + c.vlp + p + s; break;
    case '4':
    case '8': town = t + c.vpo + p + s; country = k; break;
    case '5': {
        // With postcode "1010" and a blank as separator the head is 5 characters long, so the
        // country is indented by 5. Characters are counted, not bytes, or a non-ASCII separator
        // would shift it.
        const std::string head = p + s + c.vpo;
        town = head + t;
        country = std::string(charCount(head), ' ') + k;  // the country text stands under the town
        break;
    }
    case '6': town = t; country = k; extra = p + s; break;
    case '7': town = t; country = p + s + c.vlp + k; break;
    default: break;
    }

    if (m == '8') {
        out[1] = town;
        town = country;
        country = extra;
        extra.clear();
        out[9].clear();
    } else {
        out[1] = trim(in.anrede);
        if (!in.number.empty()) {
            std::string digits;
            for (char ch : in.number)
                if (ch != ' ') digits += ch;
            // Six digits get five blanks in front. A shorter number is passed on as it came, which
            // from currentBlockInput means already padded to six places.
            out[9] = (digits.size() == 6 ? std::string(5, ' ') : std::string()) + in.number;
        }
    }
    out[2] = trim(in.firma);

    // A P.O. box replaces the street at first. If both are given, preferBox decides; if only one
    // is given, that one is used whatever the setting.
    std::string street = !postfach.empty() ? postfachLine(postfach) : strasse;
    if (!strasse.empty() && !preferBox) street = strasse;

    const std::string dept = trim(in.department);
    const std::string name = trim(in.contactName);
    const std::string contact = name.empty() ? std::string() : contactLine(in.sex, in.language, name);
    auto place3 = [&](int at) {  // town, country, extra from line `at` on
        out[size_t(at)] = town;
        out[size_t(at + 1)] = country;
        out[size_t(at + 2)] = extra;
    };
    if (!dept.empty() && !name.empty()) {
        out[3] = T2(795) + " " + dept;
        out[4] = contact;
        out[5] = street;
        if (street.empty() || m == '6') {
            place3(6);
        } else {
            out[7] = town;
            out[8] = country;
        }
    } else if (!dept.empty() || !name.empty()) {
        out[3] = !dept.empty() ? T2(795) + " " + dept : contact;
        out[4] = street;
        place3(street.empty() ? 5 : 6);
    } else {
        out[3] = street;
        place3(street.empty() ? 4 : 5);
    }

    const std::string sp2 = trim(in.sp2);
    if (!sp2.empty()) {
        if (out[8].empty()) {
            for (int i = 8; i > 3; --i) out[size_t(i)] = out[size_t(i - 1)];
            out[3] = sp2;
        } else {
            int gap = 0;
            for (int i = 3; i <= 7 && !gap; ++i)
                if (out[size_t(i)].empty()) gap = i;
            if (gap) {
                for (int i = gap; i > 3; --i) out[size_t(i)] = out[size_t(i - 1)];
                out[3] = sp2;
            }
        }
    }
    return out;
}

CountryLayout countryLayout(std::string_view land) {
    // The fallback when there is no application object, no country table, no record in it, or a
    // table call throws.
    CountryLayout home{'1', "", " / ", " ", " "};
    VD_DDE* app = OAPP();
    if (!app) return home;
    try {
        auto& lt = app->land();
        if (!lt) return home;
        db::Table& t = lt->table();
        const uint32_t keep = t.recno();
        const std::string keepOrder = t.orderName();
        t.setOrder("LANDX");
        const std::string key = UPPER850(utf8ToOem(trim(land)));
        // The name found is compared in full, so landing on a country that merely begins with the
        // key does not count. The key is OEM and upper case, like the name it is compared with.
        bool found = !key.empty() && t.seek(db::Value::str(key)) &&
                     rtrim(UPPER850(t.getString("LANDN"))) == key;
        // Record 1 serves as the home country for an empty or unknown name.
        if (!found) t.goTo(1);
        CountryLayout c;
        if (t.eof()) {
            c = home;
        } else {
            const std::string muster = t.getString("MUSTER");
            // An empty pattern becomes a blank, which matches no case in formatAddressBlock.
            c.muster = muster.empty() ? ' ' : muster[0];
            c.landkz = tableText(t, "LANDKZ");
            // The separators are read without trimming, because blanks in them are part of the
            // layout.
            c.vp1p2 = oemToUtf8(t.getString("VP1P2"));
            c.vpo = oemToUtf8(t.getString("VPO"));
            c.vlp = oemToUtf8(t.getString("VLP"));
        }
        // Other users of the shared country table keep their position.
        if (keepOrder.empty()) t.setOrder(0); else t.setOrder(keepOrder);
        if (keep) t.goTo(keep);
        return c;
    } catch (const std::exception&) {
        return home;
    }
}

// A given name is only trimmed, not looked up. An empty one gives the name in record 1, the same
// record countryLayout falls back on.
std::string countryName(std::string_view land) {
    const std::string given = trim(land);
    if (!given.empty()) return given;
    VD_DDE* app = OAPP();
    if (!app) return {};
    try {
        auto& lt = app->land();
        if (!lt) return {};
        db::Table& t = lt->table();
        const uint32_t keep = t.recno();
        if (t.recCount() < 1) return {};
        t.goTo(1);
        std::string name = t.eof() ? std::string() : trim(tableText(t, "LANDN"));
        if (keep) t.goTo(keep);
        return name;
    } catch (const std::exception&) {
        return {};
    }
}

bool postfachVorzug() {
    // A missing entry reads as 1, so the P.O. box is preferred by default; any other number
    // prefers the street.
    return GETPVPROFINT("Optionen", "PostfachVorzug", 1, G().INIDATEI) == 1;
}

AddressBlock LADRUCK(const BlockInput& in) {
    return formatAddressBlock(in, countryLayout(in.land), postfachVorzug());
}

// With a contact name, sex and language decide the form. Without one they are ignored: the firm's
// name is tested for signs of a company, and failing that the address's own salutation decides.
std::string BRIEFANRED(std::string_view firma, std::string_view anrede, std::string_view contactName,
                       std::string_view sex, std::string_view language) {
    const std::string contact = trim(contactName);
    const std::string n = contact.empty() ? trim(firma) : contact;
    std::string code(sex);
    std::string lang(language);
    if (contact.empty()) {
        // The words are searched anywhere in the upper-case name, so " AG" needs its leading
        // blank, or "WAGNER" would pass for a company. They are converted to OEM like the name,
        // which matters for "BÜRO".
        static const char* const words[] = {
            "GMBH", "OHG", " AG", "KG", "GESELLS", "TECHNIK", "SCHULE", "WERKE", "APOTHEKE", "AOK",
            "AGENTUR", "GEBR.", "PRAXIS", "SERVICE", "&", "+", "INSTITUT", "HOTEL", "GASTHOF",
            "GASTHAUS", "BÜRO", "KONZERN", "GERICHT", "LABOR", "BANK", "KASSE", "AUTO ", "AUTOHAUS",
            "KRANKENHAUS", "SALON", "ANLAGE", "VERSICHERUNG", "STUDIO", "HEIZUNG", "WERKZEUG",
            "VEREIN", "SCHREINEREI", "SCHLOSSEREI", "DRUCKEREI", "ELEKTRO", "WAREN", "NR.", "OPTIK",
            "PFARRAMT"};
        const std::string up = UPPER850(utf8ToOem(n));
        // Two points are enough to count as a company, as in "G.m.b.H.".
        bool company = std::count(n.begin(), n.end(), '.') >= 2;
        for (const char* w : words)
            if (!company && up.find(utf8ToOem(w)) != std::string::npos) company = true;
        if (company) return "Sehr geehrte Damen und Herren";
        const std::string a(anrede);
        // "Herr" is tested before "Fr", so a salutation with both counts as male. One with neither
        // gives a blank, which is also treated as male.
        code = a.find("Herr") != std::string::npos ? "M" : a.find("Fr") != std::string::npos ? "F" : " ";
        lang.clear();
    }
    const bool male = code == "M" || code == "m" || code == " " || code.empty();
    return std::string("Sehr geehrte") + (male ? "r " : " ") + CANREDE(code, lang) + " " + n;
}

// ---- Values for other programs ----------------------------------------------------------

bool addressBaseInUse() {
    // An entry missing from Vdx.ini reads as 1, so addresses count as in use unless it is set to 0
    // there. Only then does the program's own ini file decide, where a missing entry reads as 0.
    const std::string& dir = G().DEFPFAD;
    std::string vdx = db::findFileNoCase(dir, "Vdx.ini");
    if (vdx.empty()) vdx = dir + "Vdx.ini";
    if (GETPVPROFINT("Vardeno", "Adressen", 1, vdx) != 0) return true;
    return GETPVPROFINT("Vardeno", "Adressen", 0, G().INIDATEI) != 0;
}

namespace {

constexpr const char* kNoAddresses = "Keine Adressen vorhanden!";

// Both pointers are borrowed from the application's shared tables, so a later move of such a table
// changes the record they show.
struct Current {
    db::Table* address = nullptr;  // positioned on KUN2, or null when not found
    db::Table* contact = nullptr;  // on PART2 when that contact belongs to KUN2, else null
};

// Leaves the address table in order KUNDX and on the record it sought; unlike countryLayout it
// does not go back to the earlier position.
Current current() {
    Current cur;
    VD_DDE* app = OAPP();
    if (!app) return cur;
    auto& kt = app->kundenst();
    if (kt) {
        db::Table& t = kt->table();
        t.setOrder("KUNDX");
        if (t.seek(db::Value::str(numberKey(G().KUN2))) && !t.eof()) cur.address = &t;
    }
    if (G().PART2 > 0) {
        auto& pt = app->kontakt();
        if (pt) {
            db::Table& c = pt->table();
            // PART2 is a record number, so it is checked against the table's size before the jump.
            if (G().PART2 <= c.recCount()) {
                c.goTo(G().PART2);
                // The number is formatted to six places to compare with the key: 42 becomes four
                // blanks and "42". A contact of another address is dropped, so a stale PART2 does
                // not mix two addresses.
                if (!c.eof() && STR(c.getNumber("KUNDNR1"), 6) == numberKey(G().KUN2)) cur.contact = &c;
            }
        }
    }
    return cur;
}

}  // namespace

std::optional<BlockInput> currentBlockInput() {
    Current cur = current();
    if (!cur.address) return std::nullopt;
    db::Table& a = *cur.address;
    BlockInput in;
    in.number = numberKey(STR(a.getNumber("KUNDEN_NR"), 6));
    in.firma = tableText(a, "FIRMA");
    in.sp2 = tableText(a, "SP2");
    in.plz = tableText(a, "PLZ");
    in.plz2 = tableText(a, "PLZ2");
    in.ort = tableText(a, "ORT");
    in.strasse = tableText(a, "STRASSE");
    in.postfach = tableText(a, "POSTFACH");
    in.land = tableText(a, "LAND");
    in.anrede = tableText(a, "ANREDE");
    // Without a contact these four fields stay empty, and formatAddressBlock then prints no
    // contact or department line.
    if (cur.contact) {
        db::Table& c = *cur.contact;
        in.contactName = trim(tableText(c, "NAME1"));
        in.department = trim(tableText(c, "ABTEILUNG1"));
        in.sex = oemToUtf8(c.getString("SEX"));
        in.language = oemToUtf8(c.getString("INFOKZ1"));
    }
    return in;
}

std::string GET_AN(std::string_view separator) {
    if (!addressBaseInUse()) return kNoAddresses;
    const std::optional<BlockInput> current = currentBlockInput();
    if (!current) return {};
    const BlockInput& in = *current;
    AddressBlock b = LADRUCK(in);
    int n = 3;
    for (int i = 3; i <= 8; ++i)
        if (!b[size_t(i)].empty()) n = i;
    std::string out;
    for (int i = 1; i <= n; ++i) out += b[size_t(i)] + std::string(separator);
    return out;
}

std::string GET_FNAME() {
    if (!addressBaseInUse()) return kNoAddresses;
    Current cur = current();
    if (!cur.address) return {};
    std::string out = trim(tableText(*cur.address, "FIRMA"));
    const std::string sp2 = trim(tableText(*cur.address, "SP2"));
    if (!sp2.empty()) out += " " + sp2;
    return out;
}

std::string GET_ORT() {
    if (!addressBaseInUse()) return kNoAddresses;
    Current cur = current();
    return cur.address ? trim(tableText(*cur.address, "ORT")) : std::string();
}

std::string GET_PNAME() {
    if (!addressBaseInUse()) return kNoAddresses;
    Current cur = current();
    // There is no fallback to the firm: an address without a shown contact gives an empty text.
    if (!cur.contact) return {};
    // Salutation, first name and name of the contact person shown, one blank between the parts
    // that are there ("Herr Hans Bauer", "Hans Bauer" for sex "R").
    const std::string sex = oemToUtf8(cur.contact->getString("SEX"));
    std::string out = CANREDE(sex, oemToUtf8(cur.contact->getString("INFOKZ1")));
    for (const char* f : {"VORNAME1", "NAME1"}) {
        const std::string part = trim(tableText(*cur.contact, f));
        if (part.empty()) continue;
        if (!out.empty()) out += " ";
        out += part;
    }
    return out;
}

std::string GET_VNAME() {
    if (!addressBaseInUse()) return kNoAddresses;
    Current cur = current();
    return cur.contact ? trim(tableText(*cur.contact, "VORNAME1")) : std::string();
}

namespace {
// The first non-empty of the contact's fields (when a contact person of the address is shown),
// else the address's field.
std::string phone(std::initializer_list<const char*> contactFields, const char* addressField) {
    if (!addressBaseInUse()) return kNoAddresses;
    Current cur = current();
    if (cur.contact)
        for (const char* f : contactFields) {
            std::string v = trim(tableText(*cur.contact, f));
            if (!v.empty()) return v;
        }
    // Reached without a contact and also when all the contact's fields are empty, so the address's
    // own number then stands in.
    return cur.address ? trim(tableText(*cur.address, addressField)) : std::string();
}
}  // namespace

// The contact's business line (TELGESCH) is the number a letter to him gives; his private
// number only when he has no business line.
std::string GET_TEL() { return phone({"TELGESCH", "TELEFON1"}, "TELEFON"); }
std::string GET_FAX() { return phone({"TELEFAX1"}, "TELEFAX"); }

std::string GET_NOTIZ() {
    if (!addressBaseInUse()) return kNoAddresses;
    Current cur = current();
    if (!cur.address) return {};
    // The memo is converted but not trimmed, so its blanks and line breaks are kept.
    return oemToUtf8(cur.address->getMemo("NOTIZ"));
}

std::string GET_BRIEFANRED() {
    if (!addressBaseInUse()) return kNoAddresses;
    Current cur = current();
    if (!cur.address) return {};
    const std::string firma = trim(tableText(*cur.address, "FIRMA"));
    const std::string anrede = trim(tableText(*cur.address, "ANREDE"));
    // The empty contact name makes BRIEFANRED judge by the firm's name and salutation.
    if (!cur.contact) return BRIEFANRED(firma, anrede, "", "", "");
    return BRIEFANRED(firma, anrede, trim(tableText(*cur.contact, "NAME1")), oemToUtf8(cur.contact->getString("SEX")),
                      oemToUtf8(cur.contact->getString("INFOKZ1")));
}

}  // namespace vd
