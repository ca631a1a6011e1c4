/*
 * Chooses the address and contact person that an address window shows, and builds its text, print
 * values and map link. The target, step and search functions return a Shown (address record,
 * contact record, number), and windowText turns such a pair of records into the displayed text,
 * checking both again. Open windows are read from the HNOTIZ rows. The functions share the current
 * record and order of KUNDENST and KONTAKT, so each sets them before reading, and a call in
 * between can move them.
 */
#include "address/adrfenster.h"

#include <cstdio>

#include "address/overview.h"
#include "app/appobject.h"
#include "app/globals.h"
#include "app/notiztable.h"
#include "data/catalog.h"
#include "data/dberror.h"
#include "data/nettable.h"
#include "data/table.h"
#include "print/address_block.h"
#include "util/codepage.h"
#include "util/strutil.h"

namespace vd::addr {

using db::Table;
using db::Value;

namespace {

Table& tableOf(db::NetTablePtr& p, const char* what) {
    VD_DDE* a = OAPP();
    if (!a) throw db::DbError(db::DbErrc::NotFound, "OAPP", "Programm ist nicht gestartet");
    if (!p) throw db::DbError(db::DbErrc::NotFound, what, "Tabelle ist nicht geöffnet");
    return p->table();
}
Table& kundenst() {
    VD_DDE* a = OAPP();
    if (!a) throw db::DbError(db::DbErrc::NotFound, "OAPP", "Programm ist nicht gestartet");
    return tableOf(a->kundenst(), "KUNDENST.DBF");
}
Table& kontakt() {
    VD_DDE* a = OAPP();
    if (!a) throw db::DbError(db::DbErrc::NotFound, "OAPP", "Programm ist nicht gestartet");
    return tableOf(a->kontakt(), "KONTAKT.DBF");
}

// Trailing NULs go as well as blanks, but at the front only blanks are removed; tabs and line
// breaks stay.
std::string trim(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    return s.substr(i);
}
std::string text(const Table& t, std::string_view f) { return trim(t.getString(f)); }
std::string utf8(const Table& t, std::string_view f) { return oemToUtf8(text(t, f)); }
// Brings number texts to one form before they are compared or sought: "12" and "    12" give the
// same result. Text without a number counts as 0.
std::string num6(const std::string& number) { return STR(std::atof(number.c_str()), 6); }
std::string numberOf(const Table& t, const char* field) { return STR(t.getNumber(field), 6); }
// The position is tested before the field is read. A record holding kDeletedNumber is not live
// even if its deletion mark is absent.
bool liveAddress(const Table& t) {
    return !t.eof() && !t.bof() && !t.deleted() && int(t.getNumber("KUNDEN_NR")) != db::kDeletedNumber;
}
// The number must already be in the six-character form of num6, because the comparison is on text.
bool contactOf(const Table& k, const std::string& number) {
    return !k.eof() && !k.bof() && !k.deleted() && numberOf(k, "KUNDNR1") == number &&
           int(k.getNumber("KUNDNR1")) != db::kDeletedNumber;
}

// The live address of a number, else the first in name order; nullopt when there is none.
std::optional<Shown> addressOrFirst(const std::string& number) {
    Table& a = kundenst();
    a.setOrder("KUNDX");
    if (!(a.seek(Value::str(num6(number))) && liveAddress(a))) {
        a.setOrder("FIRMAX");
        a.goTop();
        // The record number is taken while FIRMAX is still active; after the switch to KUNDX the
        // table is positioned on it again, so both ways out leave KUNDX set.
        const bool any = liveAddress(a);
        const uint32_t rec = any ? a.recno() : 0;
        a.setOrder("KUNDX");
        if (!any) return std::nullopt;
        a.goTo(rec);
    }
    Shown s;
    s.addressRecno = a.recno();
    // Read from the record and not from the parameter, since the fallback may have landed on
    // another address.
    s.number = numberOf(a, "KUNDEN_NR");
    return s;
}

uint32_t firstOrLastContact(const std::string& number, bool first) {
    const auto lines = contactLinesOf(number);
    if (lines.empty()) return 0;
    return first ? lines.front().recno : lines.back().recno;
}

}  // namespace

bool isAddressWindowRow(int row) {
    // In such a row n4 holds the address record and n5 the contact record, with 0 for an address
    // shown without a contact; a negative n5 rules the row out.
    const NotizRow& r = HNOTIZ().row(row);
    return r.window != 0 && r.number == 0 && r.n5 >= 0;
}

// Contact 0 matches only a window without a contact, not just any window of that address. Rows
// count from 1, which leaves 0 free to mean "not shown".
int rowShowing(const std::string& number, uint32_t contact) {
    for (int row = 1; row <= NotizTable::kRows; ++row)
        if (isAddressWindowRow(row) && num6(HNOTIZ().row(row).text) == num6(number) &&
            HNOTIZ().row(row).n5 == static_cast<long long>(contact))
            return row;
    return 0;
}

int rowShowingRecord(uint32_t addressRecno, uint32_t contact) {
    for (int row = 1; row <= NotizTable::kRows; ++row)
        if (isAddressWindowRow(row) && HNOTIZ().row(row).n4 == static_cast<long long>(addressRecno) &&
            HNOTIZ().row(row).n5 == static_cast<long long>(contact))
            return row;
    return 0;
}

// Tries in turn the wanted record, the name (only with byName) and the number alone. Each hit must
// pass contactOf, so a record that now belongs to another address is not returned. The result is 0
// when the address has no contact.
uint32_t contactFor(const std::string& numberIn, uint32_t wanted, bool byName, const std::string& partName) {
    const std::string number = num6(numberIn);
    Table& k = kontakt();
    k.setOrder("PARTX");
    if (wanted) {
        k.goTo(wanted);
        if (contactOf(k, number)) return wanted;
    }
    const std::string name = utf8ToOem(trim(partName));
    // The key is the six-character number followed directly by the name in code page 850, as the
    // tables store it.
    if (byName && !name.empty() && k.seek(Value::str(number + name)) && contactOf(k, number)) return k.recno();
    if (k.seek(Value::str(number)) && contactOf(k, number)) return k.recno();
    return 0;
}

std::optional<Shown> nextWindowTarget(const std::string& kun2, uint32_t part2, const std::string& partName) {
    std::string number = num6(kun2);
    uint32_t contact = part2;
    // Only a pair already on screen is moved on: first to the next contact of the same address,
    // otherwise to the next address. A pair not yet shown is used as it is.
    if (int row = rowShowing(number, part2)) {
        bool moved = false;
        if (part2) {
            Table& k = kontakt();
            k.setOrder("PARTX");
            k.goTo(part2);
            k.skip(1);
            if (contactOf(k, number)) {
                contact = k.recno();
                moved = true;
            }
        }
        if (!moved) {
            const uint32_t next = neighbourAddress(uint32_t(HNOTIZ().row(row).n4), 2, true);
            Table& a = kundenst();
            a.goTo(next);
            number = liveAddress(a) ? numberOf(a, "KUNDEN_NR") : number;
            // The old contact belongs to the address just left; with 0, contactFor picks one by
            // name or by number.
            contact = 0;
        }
    }
    auto s = addressOrFirst(number);
    if (!s) return std::nullopt;
    s->contactRecno = contactFor(s->number, contact, true, partName);
    return s;
}

std::optional<Shown> hitWindowTarget(const std::string& kun2, uint32_t contact) {
    auto s = addressOrFirst(kun2);
    if (!s) return std::nullopt;
    // Contact 0 stays 0 here, so a hit on the address itself opens without a contact person. A
    // contact that no longer fits is replaced through the number.
    s->contactRecno = contact ? contactFor(s->number, contact, false, {}) : 0;
    return s;
}

// Walks the contacts of an address before leaving it. Going forward enters the next address at its
// first contact, going back enters the previous one at its last. With no contact shown, or an
// address no longer live, the contact step is skipped.
Shown stepWindow(const Shown& now, bool forward) {
    Table& a = kundenst();
    a.setOrder("KUNDX");
    a.goTo(now.addressRecno);
    const std::string number = liveAddress(a) ? numberOf(a, "KUNDEN_NR") : std::string();
    if (now.contactRecno && !number.empty()) {
        Table& k = kontakt();
        k.setOrder("PARTX");
        k.goTo(now.contactRecno);
        k.skip(forward ? 1 : -1);
        if (contactOf(k, number)) return {now.addressRecno, k.recno(), number};
    }
    Shown s;
    s.addressRecno = neighbourAddress(now.addressRecno, 2, forward);
    a.goTo(s.addressRecno);
    // Without a live neighbour the window keeps what it shows.
    if (!liveAddress(a)) return now;
    s.number = numberOf(a, "KUNDEN_NR");
    s.contactRecno = firstOrLastContact(s.number, forward);
    return s;
}

std::optional<Shown> searchWindow(std::string_view textIn) {
    const std::string key = listSearchKey(2, textIn);
    if (key.empty()) return std::nullopt;
    Table& a = kundenst();
    a.setOrder("FIRMAX");
    a.seek(Value::str(key), true);
    // The result of the seek is not used, only where it leaves the table; if that is no live
    // address, goLastLive decides, and nullopt follows only when it fails too.
    if (!liveAddress(a) && !goLastLive(a)) {
        a.setOrder("KUNDX");
        return std::nullopt;
    }
    Shown s;
    s.addressRecno = a.recno();
    s.number = numberOf(a, "KUNDEN_NR");
    a.setOrder("KUNDX");
    s.contactRecno = firstOrLastContact(s.number, true);
    return s;
}

WindowText windowText(uint32_t addressRecno, uint32_t contactRecno, bool showNote) {
    WindowText w;
    Table& a = kundenst();
    a.setOrder("KUNDX");
    a.goTo(addressRecno);
    // The caller gets ok still false and no text when the address is gone.
    if (!liveAddress(a)) return w;
    w.ok = true;
    w.shown.addressRecno = addressRecno;
    w.shown.number = numberOf(a, "KUNDEN_NR");
    const std::string note = trim(a.getMemo("NOTIZ"));
    w.hasNote = !note.empty();

    Table& k = kontakt();
    k.setOrder("PARTX");
    uint32_t cr = contactRecno;
    if (cr) {
        k.goTo(cr);
        // A contact of another address is dropped and the address is shown alone;
        // shown.contactRecno then reports 0.
        if (!contactOf(k, w.shown.number)) cr = 0;
    }
    w.shown.contactRecno = cr;
    std::string name, dept, sex, language, priv, fax, gesch, handy, mail;
    if (cr) {
        name = utf8(k, "NAME1");
        dept = utf8(k, "ABTEILUNG1");
        sex = text(k, "SEX");
        language = text(k, "INFOKZ1");
        if (auto v = utf8(k, "TELEFON1"); !v.empty()) priv = "Priv " + v;
        if (auto v = utf8(k, "TELEFAX1"); !v.empty()) fax = " FAX " + v;
        if (auto v = utf8(k, "HANDY"); !v.empty()) handy = "Handy " + v;
        // HANDY has to be read first, because the blank after the business number depends on it:
        // 123 and 456 give "Gesch 123 Handy 456".
        if (auto v = utf8(k, "TELGESCH"); !v.empty()) gesch = "Gesch " + v + (handy.empty() ? "" : " ");
        if (auto v = utf8(k, "EMAIL"); !v.empty()) mail = "eMail " + v;
    }

    BlockInput in;
    in.language = language;
    in.number = w.shown.number;
    in.firma = utf8(a, "FIRMA");
    in.sp2 = utf8(a, "SP2");
    in.plz = utf8(a, "PLZ");
    in.plz2 = utf8(a, "PLZ2");
    in.ort = utf8(a, "ORT");
    in.strasse = utf8(a, "STRASSE");
    in.postfach = utf8(a, "POSTFACH");
    in.land = utf8(a, "LAND");
    in.contactName = name;
    in.department = dept;
    in.sex = sex;
    in.anrede = utf8(a, "ANREDE");
    w.printArray = {w.shown.number, in.firma, in.sp2,     in.plz, in.plz2,  in.ort,    in.strasse,
                    in.postfach,    in.land,  in.contactName, in.department, in.sex, in.anrede, in.language};
    w.street = in.strasse;
    w.postcode = in.plz;
    w.town = in.ort;
    w.country = countryName(in.land);
    const AddressBlock block = LADRUCK(in);
    // The fields below are read from the current record, so the table is positioned again after
    // the calls above.
    a.goTo(addressRecno);

    // The address's own numbers where the contact person has none.
    std::string phones = gesch + handy;
    // A private number does not count here: a contact with only TELEFON1 gets the address's TEL as
    // well as its own Priv line.
    if (phones.empty())
        if (auto v = utf8(a, "TELEFON"); !v.empty()) phones = "TEL " + v;
    if (fax.empty())
        if (auto v = utf8(a, "TELEFAX"); !v.empty()) fax = " FAX " + v;
    std::string mobile;
    if (auto v = utf8(a, "TELEX"); !v.empty()) mobile = " " + G().TELEX_TEXT + " " + v;
    if (mail.empty())
        if (auto v = utf8(a, "BTX"); !v.empty()) mail = G().BTX_TEXT + " " + v;

    int last = 2;
    for (int i = 3; i <= 8; ++i)
        if (!trim(block[size_t(i)]).empty()) last = i;
    std::string out;
    for (int i = trim(block[1]).empty() ? 2 : 1; i <= last; ++i) out += block[size_t(i)] + "\r\n";
    // The trim removes the blank before "FAX" when no telephone precedes it. This line is written
    // even when empty, unlike the private and mail lines.
    out += trim(phones + fax + mobile) + "\r\n";
    if (!priv.empty()) out += priv + "\r\n";
    if (!mail.empty()) out += mail + "\r\n";
    out += utf8(a, "BEMERKUNG") + "\r\n";
    // The cut comes before the conversion, while a character is still one byte; cutting the UTF-8
    // text could split an umlaut.
    if (showNote && w.hasNote) out += oemToUtf8(trim(note.substr(0, 5000)));
    w.text = out;
    return w;
}

std::string percentEncode(std::string_view s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // Works on bytes, so "ß" becomes "%C3%9F" and a blank "%20". The unsigned type keeps the index
    // into hex between 0 and 15 for bytes above 127.
    for (unsigned char c : s) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~') {
            out.push_back(char(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

std::string mapsQuery(std::string_view street, std::string_view postcode, std::string_view town,
                      std::string_view country) {
    // Parts in the order of a postal address: "Am Markt 91, 12005 Berlin, Deutschland".
    auto clean = [](std::string_view v) {
        std::string out;
        for (char c : trim(std::string(v))) {
            // Line breaks and tabs become blanks and runs of blanks shrink to one. With the
            // trailing commas removed below, "Am Markt 91,\r\n" gives "Am Markt 91" and the
            // joining adds no second comma.
            if (c == '\r' || c == '\n' || c == '\t') c = ' ';
            if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
            out.push_back(c);
        }
        while (!out.empty() && (out.back() == ' ' || out.back() == ',')) out.pop_back();
        return out;
    };
    std::string place = clean(postcode);
    if (const std::string t = clean(town); !t.empty()) place += (place.empty() ? "" : " ") + t;
    std::string q;
    for (const std::string& part : {clean(street), place, clean(country)}) {
        // Empty parts leave no stray separator; if all are empty, so is the query.
        if (part.empty()) continue;
        if (!q.empty()) q += ", ";
        q += part;
    }
    return q;
}

std::string mapsUrl(std::string_view street, std::string_view postcode, std::string_view town,
                    std::string_view country) {
    // The query is encoded as a whole, so an "&" or "#" in a street name stays part of the value.
    return "https://www.google.com/maps?q=" + percentEncode(mapsQuery(street, postcode, town, country));
}

}  // namespace vd::addr
