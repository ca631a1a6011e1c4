/*
 * Reads the address and contact tables for the list and the overviews and hands records back as
 * UTF-8 text. The tables belong to the application object, so their order and record pointer are
 * shared state that these functions change; listStart and neighbourAddress put the address table
 * back to KUNDX before they return. Deleted addresses carry a marker number and sort behind the
 * live ones, which is why live() guards the results and goLastLive() finds the end of the usable
 * part. overviewOf joins an address, its contact and the address block into one text, while
 * neighbourContact builds on neighbourAddress and contactLinesOf.
 */
#include "address/overview.h"

#include <algorithm>
#include <cctype>
#include <regex>

#include "address/anhang.h"
#include "address/branche.h"
#include "app/appobject.h"
#include "app/globals.h"
#include "data/catalog.h"
#include "data/dberror.h"
#include "data/nettable.h"
#include "data/table.h"
#include "print/address_block.h"
#include "util/codepage.h"
#include "util/date.h"
#include "util/datefunc.h"
#include "util/strutil.h"

namespace vd::addr {

using db::Table;
using db::Value;

namespace {

// Throws when the program object is missing, so callers can use the reference without a check.
VD_DDE& app() {
    VD_DDE* a = OAPP();
    if (!a) throw db::DbError(db::DbErrc::NotFound, "OAPP", "Programm ist nicht gestartet");
    return *a;
}
// An empty pointer means the table is not open; the name passed in "what" goes into the error.
Table& tableOf(db::NetTablePtr& p, const char* what) {
    if (!p) throw db::DbError(db::DbErrc::NotFound, what, "Tabelle ist nicht geöffnet");
    return p->table();
}
Table& kundenst() { return tableOf(app().kundenst(), "KUNDENST.DBF"); }
Table& kontakt() { return tableOf(app().kontakt(), "KONTAKT.DBF"); }

std::string trim(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    // A text of blanks is already empty here, and substr(0) on an empty string is valid.
    return s.substr(i);
}
std::string text(const Table& t, std::string_view f) { return trim(t.getString(f)); }
std::string utf8(const Table& t, std::string_view f) { return oemToUtf8(text(t, f)); }
// Brings a number text to the width of the index key: "42" with or without leading blanks becomes
// four blanks and 42, so seeks and comparisons match.
std::string num6(const std::string& number) { return STR(std::atof(number.c_str()), 6); }
// Tests the marker number, not the deletion flag of the record; EOF counts as not live.
bool live(const Table& t) { return !t.eof() && int(t.getNumber("KUNDEN_NR")) != db::kDeletedNumber; }

// The stored key of the current order on the current record.
std::string currentKey(Table& t) {
    // In natural order there is no key expression, so the key is empty.
    db::Tag* tag = t.currentTag();
    if (!tag) return {};
    db::Expr e = db::Expr::compile(tag->info().keyExpr, t);
    return tag->encodeKey(e.eval(t));
}

}  // namespace

// ---- list ------------------------------------------------------------------------------------

const std::array<ListOrder, 5>& listOrders() {
    // Row n must carry number n, because listOrder() indexes the array with number - 1.
    static const std::array<ListOrder, 5> orders = {{
        {1, "KUNDX", "Adressnummer"},
        {2, "FIRMAX", "Name"},
        {3, "POSTLZ", "Postleitzahl"},
        {4, "TELKUND", "Telefon"},
        {5, db::kBrancheOrder, "Branche + Name"},
    }};
    return orders;
}

const ListOrder* listOrder(int number) {
    return number >= 1 && number <= 5 ? &listOrders()[size_t(number - 1)] : nullptr;
}

// The name order runs on the whole folded sort key (not only the 10 letters of FSORT): a longer
// search text finds its place among names that share their first ten letters.
constexpr size_t kNameKeyChars = 70;

std::string listSearchKey(int order, std::string_view in) {
    if (order == 2) return FSORT(utf8ToOem(std::string(in) + " ")).substr(0, kNameKeyChars);
    const std::string oem = utf8ToOem(in);
    return order == 1 ? oem : UPPER850(oem);
}

std::string typeAheadKey(int order, const std::string& buffer) {
    if (order == 2) return FSORT(buffer).substr(0, kNameKeyChars);
    // In the order Branche + Name the first character is the category letter and stays as typed;
    // only the rest is folded like a name. "BMEIER" gives "B" plus the sort key of "MEIER". A
    // single letter is passed on unchanged by the last return.
    if (order == 5 && buffer.size() > 1) return buffer.substr(0, 1) + FSORT(buffer.substr(1));
    return buffer;
}

// Seeks softly to the first key of the deleted block and steps back one record. KUNDX is keyed by
// number and needs the marker number as text, the other orders begin their deleted keys with the
// deletion mark.
bool goLastLive(Table& t) {
    const bool numeric = t.orderName() == "KUNDX";
    t.seekRaw(numeric ? std::to_string(db::kDeletedNumber) : std::string(1, db::kDeletedMark), true);
    // EOF after the soft seek means that no deleted block exists, so the bottom record is the
    // candidate.
    if (t.eof()) t.goBottom();
    else t.skip(-1);
    // Stepping back from the first record sets bof; that record is accepted only if it is live
    // itself.
    if (t.bof() || t.eof()) {
        // nothing before the deleted block
        if (!t.eof() && live(t)) return true;
        // Going to the bottom and one further puts the table at EOF on purpose, so a caller that
        // ignores the result does not read a deleted address.
        t.goBottom();
        t.skip(1);
        return false;
    }
    return live(t);
}

// Leaves the table in the requested order and, on success, at its first record.
std::optional<KeyRange> listKeyRange(Table& t, int order) {
    const ListOrder* o = listOrder(order);
    if (!o || !t.setOrder(o->tag)) return std::nullopt;
    t.goTop();
    // Deleted addresses sort last, so a top record that is not live means there is no live one at
    // all.
    if (!live(t)) return std::nullopt;
    KeyRange r;
    r.first = currentKey(t).substr(0, 1);
    if (!goLastLive(t)) return std::nullopt;
    r.last = currentKey(t);
    t.goTop();
    return r;
}

// Finds the start by a soft seek, so a number, name or postcode that does not exist leads to the
// next higher key. If that is EOF or a deleted address, the last live address in KUNDX is taken
// instead.
uint32_t listStart(int order, bool atCurrent, const std::string& kun2, const std::string& firmai,
                   const std::string& postcode) {
    Table& t = kundenst();
    t.setOrder("KUNDX");
    auto soft = [&t](const std::string& key) {
        // A blank key would carry no position, so the list then starts at the top. An empty kun2
        // does not get here as blank: num6 turns it into the number 0, and the soft seek finds the
        // lowest number.
        if (!trim(key).empty()) t.seek(Value::str(key), true);
        else t.goTop();
    };
    if (atCurrent || order == 1) {
        soft(num6(kun2));
    } else if (order == 2) {
        t.setOrder("FIRMAX");
        soft(FSORT(utf8ToOem(firmai)).substr(0, 10));
    } else if (order == 3) {
        t.setOrder("POSTLZ");
        soft(utf8ToOem(postcode));
    } else {
        // The remaining orders have no start text and begin at the lowest address number.
        t.goTop();
    }
    uint32_t rec = 0;
    if (live(t)) {
        rec = t.recno();
    } else {
        t.setOrder("KUNDX");
        if (goLastLive(t)) rec = t.recno();
    }
    t.setOrder("KUNDX");
    return rec;
}

std::string brancheCaption(std::string_view letter) { return captionOf(std::string(letter)); }

std::string listCell(const Table& t, int column) {
    switch (column) {
        case 1: {
            std::string a = utf8(t, "FIRMA"), b = utf8(t, "SP2");
            return b.empty() ? a : a + " " + b;
        }
        case 2: return utf8(t, "PLZ");
        case 3: return utf8(t, "ORT");
        case 4: return utf8(t, "PLZ2");
        case 5: return utf8(t, "POSTFACH");
        case 6: return utf8(t, "STRASSE");
        case 7: return brancheCaption(text(t, "BRANCHE"));
        case 8: return trim(t.getMemo("NOTIZ")).empty() ? std::string() : "1";
        // The column only flags that a note exists; a note of blanks counts as none.
        case 9: return utf8(t, "TELEFON");
        case 10: return utf8(t, "TELEFAX");
        case 11: return utf8(t, "TELEX");
        case 12: return utf8(t, "BTX");
        case 13: return utf8(t, "LAND");
        case 14: return utf8(t, "BEMERKUNG");
        // Printed without padding, unlike the six-character numbers used as keys.
        case 15: return std::to_string(long(t.getNumber("KUNDEN_NR")));
        default: return {};
    }
}

std::optional<std::string> usableAddress(uint32_t record) {
    if (record == 0) return std::nullopt;
    Table& t = kundenst();
    t.goTo(record);
    if (!live(t)) return std::nullopt;
    // The number comes back in key width, ready for a seek in KUNDX.
    return STR(t.getNumber("KUNDEN_NR"), 6);
}

// ---- overviews -----------------------------------------------------------------------------------

OverviewData overviewOf(uint32_t record, bool withContact, uint32_t contactRecno, bool showNote) {
    OverviewData d;
    Table& a = kundenst();
    a.setOrder("KUNDX");
    if (record) a.goTo(record);
    if (!record || !live(a)) {
        // A missing or deleted record falls back to the address number in KUN2. When that gives no
        // live address either, d is returned with ok still false.
        if (!a.seek(Value::str(num6(G().KUN2))) || !live(a)) {
            a.goTo(record);
            if (!live(a)) return d;
        }
    }
    d.ok = true;
    d.addressRecno = a.recno();
    d.number = STR(a.getNumber("KUNDEN_NR"), 6);
    d.contactCount = int(a.getNumber("ANZANSPR"));
    const std::string note = trim(a.getMemo("NOTIZ"));
    d.hasNote = !note.empty();

    // Contact person.
    Table& k = kontakt();
    uint32_t cr = contactRecno;
    // Only the overview without a contact looks up the first contact itself; with withContact a 0
    // stays "none".
    if (!withContact && cr == 0) {
        k.setOrder("PARTX");
        if (k.seek(Value::str(d.number)) && !k.eof()) cr = k.recno();
    }
    if (cr) {
        k.goTo(cr);
        // A contact of another address is dropped here, so a stale contact record number cannot
        // mix two addresses.
        if (k.eof() || STR(k.getNumber("KUNDNR1"), 6) != d.number) cr = 0;
    }
    ContactDetails c;
    if (cr) {
        c.recno = cr;
        c.name = utf8(k, "NAME1");
        c.vorname = utf8(k, "VORNAME1");
        c.funktion = utf8(k, "FUNKTION1");
        c.bereich = utf8(k, "BEREICH1");
        c.abteilung = utf8(k, "ABTEILUNG1");
        c.telefon = utf8(k, "TELEFON1");
        c.telgesch = utf8(k, "TELGESCH");
        c.handy = utf8(k, "HANDY");
        c.telefax = utf8(k, "TELEFAX1");
        c.email = utf8(k, "EMAIL");
        c.remark = utf8(k, "BEMERK11") + "\r\n" + utf8(k, "BEMERK12");
    }
    d.contact = c;
    a.goTo(d.addressRecno);

    // The contact parts are filled only if a contact was accepted above, as the contact table
    // otherwise stands on a record that does not belong here.
    BlockInput in;
    in.language = cr ? text(k, "INFOKZ1") : std::string();
    in.number = d.number;
    in.firma = utf8(a, "FIRMA");
    in.sp2 = utf8(a, "SP2");
    in.plz = utf8(a, "PLZ");
    in.plz2 = utf8(a, "PLZ2");
    in.ort = utf8(a, "ORT");
    in.strasse = utf8(a, "STRASSE");
    in.postfach = utf8(a, "POSTFACH");
    in.land = utf8(a, "LAND");
    in.contactName = cr ? c.name : std::string();
    in.department = cr ? c.abteilung : std::string();
    in.sex = cr ? text(k, "SEX") : std::string();
    in.anrede = utf8(a, "ANREDE");
    d.printArray = {d.number, in.firma, in.sp2, in.plz, in.plz2, in.ort, in.strasse, in.postfach, in.land,
                    in.contactName, in.department, in.sex, in.anrede, in.language};
    AddressBlock block = LADRUCK(in);
    a.goTo(d.addressRecno);

    // Category text behind line 1.
    std::string letter = text(a, "BRANCHE");
    // Maps A to Z to 1 to 26, in either case: "c" gives 3. "?" gives 26, and an empty letter or
    // other character falls outside the range and is set to 26 below.
    int cat = letter == "?" ? 26 : (letter.empty() ? 0 : (std::toupper(static_cast<unsigned char>(letter[0])) - 'A' + 1));
    if (cat < 1 || cat > 26) cat = 26;
    std::string catText;
    const auto& captions = G().BRANCH_A;
    if (size_t(cat) <= captions.size()) {
        const std::string& cap = captions[size_t(cat - 1)];
        // The first four characters of a caption are left out of the overview; a caption no longer
        // than that adds nothing.
        catText = cap.size() > 4 ? cap.substr(4) : std::string();
    }
    std::string line1 = block[1];
    // pad to 60 characters (counted in characters, not bytes)
    size_t chars = 0;
    // UTF-8 continuation bytes (10xxxxxx) are not counted. "Müller" has 7 bytes but 6 characters
    // and gets 54 blanks, so the category text starts in the same column for each address.
    for (unsigned char ch : line1)
        if ((ch & 0xC0) != 0x80) ++chars;
    if (chars < 60) line1.append(60 - chars, ' ');
    block[1] = line1 + catText;

    int lastLine = 2;
    for (int i = 3; i <= 8; ++i)
        if (!trim(block[size_t(i)]).empty()) lastLine = i;
    std::string out;
    const int firstLine = trim(block[1].substr(0, line1.size())).empty() ? 2 : 1;
    for (int i = firstLine; i <= lastLine; ++i) out += block[size_t(i)] + "\r\n";
    auto addLine = [&out](const std::string& label, const std::string& v) {
        if (!v.empty()) out += label + " " + v + "\r\n";
    };
    addLine("TEL", utf8(a, "TELEFON"));
    addLine("FAX", utf8(a, "TELEFAX"));
    addLine(G().TELEX_TEXT, utf8(a, "TELEX"));
    addLine(G().BTX_TEXT, utf8(a, "BTX"));
    out += utf8(a, "BEMERKUNG") + "\r\n";
    // The note is cut while still in code page 850, where a character is one byte; cutting after
    // the conversion could split a UTF-8 character.
    if (showNote && d.hasNote) out += oemToUtf8(trim(note.substr(0, 5000)));
    d.text = out;
    d.title = "Adressüberblick " + d.number;
    if (withContact && cr) d.title += " " + c.name;
    return d;
}

std::vector<ContactLine> contactLinesOf(const std::string& number) {
    std::vector<ContactLine> out;
    Table& k = kontakt();
    k.setOrder("PARTX");
    const std::string key = num6(number);
    if (!k.seek(Value::str(key))) return out;
    // Equal numbers lie together in PARTX, so the walk ends at the first other number. The guard
    // limits it to the record count, so it ends even if skip() should not advance.
    for (uint32_t guard = k.recCount(); guard && !k.eof() && STR(k.getNumber("KUNDNR1"), 6) == key; --guard) {
        std::string name = utf8(k, "NAME1");
        const std::string vor = utf8(k, "VORNAME1");
        if (!vor.empty()) name += ", " + vor;
        out.push_back({name + "\t" + utf8(k, "FUNKTION1") + "\t" + utf8(k, "ABTEILUNG1") + "\t" + utf8(k, "TELEFON1"),
                       k.recno()});
        k.skip(1);
    }
    return out;
}

// Steps one record and wraps at both ends of the live part. With live A, B, C and a deleted D,
// forward from C meets D and goes to A, and back from A goes to C.
uint32_t neighbourAddress(uint32_t record, int order, bool forward) {
    Table& t = kundenst();
    const char* tag = order == 1 ? "KUNDX" : order == 2 ? "FIRMAX" : order == 3 ? "POSTLZ" : nullptr;
    if (tag) t.setOrder(tag);
    t.goTo(record);
    t.skip(forward ? 1 : -1);
    if (!forward && (t.bof() || !live(t))) {
        // back past the first: the last live address (the boundary of the deleted block)
        if (!goLastLive(t)) t.goTop();
    } else if (forward && (t.eof() || !live(t))) {
        t.goTop();
    }
    // Without a live address the caller gets its own record back.
    uint32_t r = live(t) ? t.recno() : record;
    t.setOrder("KUNDX");
    return r;
}

std::pair<uint32_t, uint32_t> neighbourContact(uint32_t addressRecord, uint32_t contactRecord, int order,
                                               bool forward) {
    Table& a = kundenst();
    a.goTo(addressRecord);
    const std::string number = live(a) ? STR(a.getNumber("KUNDEN_NR"), 6) : std::string();
    Table& k = kontakt();
    k.setOrder("PARTX");
    if (contactRecord && !number.empty()) {
        k.goTo(contactRecord);
        k.skip(forward ? 1 : -1);
        // The next contact in PARTX counts only while it has the same address number; otherwise
        // the search moves on to another address.
        if (!k.eof() && !k.bof() && STR(k.getNumber("KUNDNR1"), 6) == number) return {addressRecord, k.recno()};
    }
    // On to the neighbouring address with its first contact person; addresses without one
    // are passed (at most once round).
    uint32_t rec = addressRecord;
    for (uint32_t guard = kundenst().recCount() + 1; guard; --guard) {
        rec = neighbourAddress(rec, order, forward);
        a.goTo(rec);
        const std::string n = STR(a.getNumber("KUNDEN_NR"), 6);
        auto lines = contactLinesOf(n);
        // Going forward enters an address at its first contact, going back at its last, so the
        // contacts are passed in one continuous sequence.
        if (!lines.empty()) return {rec, forward ? lines.front().recno : lines.back().recno};
        // The start address is tested for contacts before this stop, so if it alone has contacts
        // the walk wraps round within it.
        if (rec == addressRecord) break;
    }
    return {rec, 0};
}

// ---- additional fields ---------------------------------------------------------------------------

std::array<std::string, 9> additionalCaptions() {
    std::array<std::string, 9> r{};
    auto& p = app().zusatzDe();
    // A table that is not open gives nine empty captions instead of an error.
    if (!p) return r;
    Table& t = p->table();
    // The record number is the field number, so the rows must be read in natural order.
    t.setOrder(0);
    for (uint32_t i = 1; i <= 9; ++i) {
        t.goTo(i);
        if (t.eof()) break;
        r[i - 1] = utf8(t, "FELDNAME");
    }
    return r;
}

std::array<std::string, 9> additionalValues(const std::string& number) {
    std::array<std::string, 9> r{};
    auto& p = app().zusatz();
    if (!p) return r;
    Table& t = p->table();
    if (!t.setOrder("ZUSATZ")) return r;
    // An address without a value record is normal and gives nine empty texts.
    if (!t.seek(Value::str(num6(number))) || t.eof()) return r;
    for (int i = 1; i <= 9; ++i) r[size_t(i - 1)] = utf8(t, "FELD" + std::to_string(i));
    return r;
}

// ---- attachments --------------------------------------------------------------------------------

std::string attachmentKey(const std::string& number) { return num6(number); }

// Accepts both kinds of separator: "C:\Briefe\a.txt" and "/briefe/a.txt" both give "a.txt".
std::string attachmentName(std::string_view datei) {
    std::string s = trim(std::string(datei));
    size_t cut = s.find_last_of("/\\");
    return cut == std::string::npos ? s : s.substr(cut + 1);
}

std::string attachFile(const std::string& number, const std::string& path) {
    if (path.empty()) return "Keine Datei gewählt.";
    Table& a = kundenst();
    a.setOrder("KUNDX");
    // The address is checked before linking, so no attachment is created for a deleted or unsaved
    // one.
    if (!a.seek(Value::str(num6(number))) || !live(a)) return "Adresse muß zuerst vorhanden sein!";
    const LinkOutcome o = linkFile(num6(number), path);
    switch (o.kind) {
    case LinkOutcome::Kind::Linked: return {};
    case LinkOutcome::Kind::Duplicate: return "Die Datei ist dieser Adresse schon angehängt.";
    default: return o.message;
    }
}

// ---- link action --------------------------------------------------------------------------------

std::optional<std::string> linkTarget(std::string_view wordIn) {
    std::string w = trim(std::string(wordIn));
    if (w.size() <= 5) return std::nullopt;
    auto lower = [](std::string s) {
        for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    const std::string lw = lower(w);
    // A date such as "12.3.2024" has a dot near its end and would otherwise pass as a host name.
    static const std::regex date(R"(^\d{1,2}\.\d{1,2}\.\d{2,4}$)");
    if (std::regex_match(w, date)) return std::nullopt;
    if (w.back() == '.') return std::nullopt;
    // A word needs a dot in its last five characters or "=" in its last seven. "firma.de" passes
    // through "ma.de", and "seite?id=12" passes through "e?id=12".
    const std::string tail5 = w.substr(w.size() - std::min<size_t>(5, w.size()));
    const std::string tail7 = w.substr(w.size() - std::min<size_t>(7, w.size()));
    if (tail5.find('.') == std::string::npos && tail7.find('=') == std::string::npos) return std::nullopt;
    if (w.find_first_of(" \t\r\n\"<>") != std::string::npos) return std::nullopt;
    std::string url;
    if (w.find('@') != std::string::npos) {
        if (lw.rfind("mailto:", 0) == 0) url = w;
        else if (lw.find("://") != std::string::npos) return std::nullopt;
        else url = "mailto:" + w;
    } else if (lw.rfind("www.", 0) == 0) {
        url = "http://" + w;
    } else if (lw.rfind("http://", 0) == 0 || lw.rfind("https://", 0) == 0) {
        url = w;
    } else if (lw.rfind("http", 0) == 0 || lw.find(':') != std::string::npos) {
        return std::nullopt;  // "HTTP..." without a scheme, or another scheme
    } else {
        url = "http://www." + w;
    }
    return url;
}

}  // namespace vd::addr
