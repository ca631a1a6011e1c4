/*
 * Brings addresses and their contact persons from another stock's tables, a vCard file or a CSV
 * file into the open KUNDENST and KONTAKT tables. An ImportSource hands over one address at a time
 * with its contacts; the main loop settles country, postcode and sort key and looks for an
 * identical stored address. A new address goes through addr::saveAddress and is then overlaid with
 * the values as they came, while for a known one only the missing contacts are collected. Contacts
 * are written afterwards, one by one, under the lock of their address. A refused or locked record
 * becomes a line of the summary and the run goes on; an exception ends the run and keeps the
 * counts reached so far.
 */
#include "exchange/import.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <stdexcept>

#include "address/address.h"
#include "app/appobject.h"
#include "app/globals.h"
#include "data/catalog.h"
#include "data/contactcount.h"
#include "data/dberror.h"
#include "data/recmerge.h"
#include "data/journal.h"
#include "data/table.h"
#include "exchange/csv.h"
#include "exchange/fileread.h"
#include "exchange/filewrite.h"
#include "exchange/vcard.h"
#include "exchange/personname.h"
#include "util/codepage.h"
#include "util/strutil.h"

namespace vd::xch {

using db::DbError;
using db::Table;
using db::Value;

namespace {

// Set by importAddresses for the length of a run. It catches a second start within this program,
// for instance from an event loop served by the progress callback; it says nothing about imports
// at other workstations.
bool gRunning = false;

// Drops trailing blanks and NUL bytes but keeps leading blanks, so that a padded table field
// compares equal to an unpadded input text.
std::string rtrim(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}
// A text of nothing but blanks gives an empty string. Tabs and line breaks count as content and
// stay.
std::string trim(std::string_view s) {
    size_t b = s.find_first_not_of(' ');
    if (b == std::string_view::npos) return {};
    return rtrim(std::string(s.substr(b)));
}
std::string oem(std::string_view utf8) { return utf8ToOem(utf8); }
// Also cuts: with n = 10 a five-letter name gets five blanks, a longer one loses its end. Give it
// OEM text, where a character is one byte; in UTF-8 an umlaut would count as two and shift the
// index key.
std::string pad(std::string s, size_t n) {
    s.resize(n, ' ');
    return s;
}

// Turns a table that is not open into an exception, which importAddresses reports as a run ended
// by an error.
Table& tableOf(db::NetTablePtr& p, const char* name) {
    if (!p) throw DbError(db::DbErrc::NotFound, name, "Tabelle ist nicht geöffnet");
    return p->table();
}
VD_DDE& app() {
    VD_DDE* a = OAPP();
    if (!a) throw DbError(db::DbErrc::NotFound, "OAPP", "Programm ist nicht gestartet");
    return *a;
}

// Up to 50 attempts with 20 ms after each failed one, so about a second of pauses before it gives
// up. The calling thread sleeps meanwhile. On false the record is not locked and must not be
// written.
bool lockRetry(Table& t, uint32_t rec) {
    for (int i = 0; i < 50; ++i) {
        if (t.lockRecord(rec)) return true;
        ::usleep(20000);
    }
    return false;
}

// Works on the current record, which the caller must already hold for writing. Types without a
// case of their own, memo among them, are emptied as text.
void blankRecord(Table& t) {
    for (int i = 0; i < t.fieldCount(); ++i) {
        const auto& f = t.field(i);
        switch (t.fieldType(i)) {
        case Value::Type::Num: t.putNumber(f.name, 0); break;
        case Value::Type::Date: t.putDate(f.name, vd::Date{}); break;
        case Value::Type::Logical: t.putBool(f.name, false); break;
        default: t.putString(f.name, ""); break;
        }
    }
}

struct Prefix {
    const char* code;
    const char* country;
};
// Upper-case codes with the country name in UTF-8. A one-letter code cannot swallow a two-letter
// one: in "SF-00100" the "S" is followed by a letter, and applyCountryPrefix then rejects the
// match.
const Prefix kPrefixes[] = {
    {"CH", "Schweiz"}, {"CZ", "Tschechische Republik"}, {"DK", "Dänemark"}, {"GB", "Großbritannien"},
    {"NL", "Niederlande"}, {"PL", "Polen"}, {"SF", "Finnland"}, {"YU", "Jugoslawien"},
    {"A", "Österreich"}, {"B", "Belgien"}, {"D", "Deutschland"}, {"E", "Spanien"}, {"F", "Frankreich"},
    {"H", "Ungarn"}, {"I", "Italien"}, {"L", "Luxemburg"}, {"N", "Norwegen"}, {"S", "Schweden"},
};

// Where a code page mark says the text is Windows ANSI.
bool ansiCodePage(uint8_t cp) { return cp == 0x03 || cp == 0x57 || cp == 0x58 || cp == 0x59; }

// Gives the fields of the table's current record as UTF-8, whatever code page the table is in, so
// the caller has to position the table first. A field the table lacks reads as empty, 0 or an
// empty date, which lets tables with fewer columns be imported; require() names the ones that may
// not be absent. It keeps only a reference, so the table must outlive it.
class Reader {
public:
    // The code page mark is looked at once, here. A table without one of the four ANSI marks is
    // read as OEM text.
    Reader(Table& t, const std::string& file) : t_(t), file_(file), ansi_(ansiCodePage(t.dbf().codePage())) {}
    void require(std::initializer_list<const char*> names) {
        for (const char* n : names)
            if (t_.fieldIndex(n) < 0)
                throw std::runtime_error("In der Importdatenbank " + file_ + " fehlt das Feld " + n + ".");
    }
    // Memo text keeps its trailing blanks, other fields lose their padding. ANSI text is first
    // brought to OEM, so both kinds take the same last step to UTF-8.
    std::string s(const char* name) const {
        int i = t_.fieldIndex(name);
        if (i < 0) return {};
        std::string raw = t_.fieldType(i) == Value::Type::Memo ? t_.getMemo(name) : rtrim(t_.getString(name));
        return oemToUtf8(ansi_ ? ANSIEUROOEM(raw) : raw);
    }
    double n(const char* name) const { return t_.fieldIndex(name) < 0 ? 0 : t_.getNumber(name); }
    // A field of the right name but another type counts as absent too, so getDate is called on
    // date fields only.
    vd::Date d(const char* name) const {
        int i = t_.fieldIndex(name);
        return i < 0 || t_.fieldType(i) != Value::Type::Date ? vd::Date{} : t_.getDate(name);
    }

private:
    Table& t_;
    std::string file_;
    bool ansi_;
};

// A failure to open is rethrown as a runtime_error with a German lead-in, because the text ends up
// in the summary the user reads.
std::unique_ptr<Table> openInput(const std::string& dir, const char* name) {
    std::string path = db::findFileNoCase(dir, name);
    if (path.empty()) throw std::runtime_error(std::string("Importdatenbank ") + name + " fehlt.");
    try {
        return Table::open(path, db::OpenOptions(true, true));
    } catch (const DbError& e) {
        throw std::runtime_error(std::string("Die Importdatenbank kann nicht gelesen werden: ") + e.what());
    }
}

// The address that is the same as the input: the sort key, company, postcode, phone, town and
// street agree. 0 when there is none.
struct SameFields {
    // All in OEM, the form the tables store. key and plz are trimmed at both ends, the others at
    // the end only; matches() trims the stored side in the same way, and the two have to stay in
    // step.
    std::string key, firma, tel, ort, str, plz;
    bool matches(Table& a) const {
        // A record numbered kDeletedNumber is a deleted address and never matches. The comparison
        // is byte for byte, so a name that differs only in upper and lower case is not the same
        // address here; such a case may still come back from saveAddress as a duplicate.
        return static_cast<int>(a.getNumber("KUNDEN_NR")) != db::kDeletedNumber && trim(a.getString("FSORT")) == key &&
               rtrim(a.getString("FIRMA")) == firma && trim(a.getString("PLZ")) == plz &&
               rtrim(a.getString("TELEFON")) == tel && rtrim(a.getString("ORT")) == ort &&
               rtrim(a.getString("STRASSE")) == str;
    }
};

// The first match in the sort order, walking every address of that sort key.
uint32_t findSameBySortKey(Table& a, const SameFields& f) {
    a.setOrder("FIRMAX");
    // The key is padded to the ten characters a sort key has, so the seek does not stop at a
    // longer key that merely begins with it.
    if (!a.seek(Value::str(pad(f.key, 10))) || a.eof()) return 0;
    // The guard ends the walk after recCount() + 1 steps, even if the order never reaches its end
    // or another key.
    for (uint32_t guard = a.recCount() + 1; guard && !a.eof() && trim(a.getString("FSORT")) == f.key; --guard) {
        if (f.matches(a)) return a.recno();
        a.skip(1);
    }
    return 0;
}

// Returns a record number, 0 for none, and may leave the table on another record than the one
// returned. The input is converted to OEM before comparing, so a character the code page lacks is
// compared in its replaced form, just as an earlier import would have stored it.
uint32_t findSame(Table& a, const std::string& key, const ImportAddress& in, const std::string& plz) {
    // Without a sort key there is no group to search, and the address is treated as new.
    if (key.empty()) return 0;
    const SameFields f{key, rtrim(oem(in.firma)), rtrim(oem(in.telefon)), rtrim(oem(in.ort)), rtrim(oem(in.strasse)),
                       trim(oem(plz))};
    // Without a postcode, the sort key's group is all there is to walk.
    if (f.plz.empty()) return findSameBySortKey(a, f);
    // The candidates are the addresses of the exact postcode, a small group where the sort
    // key's ten characters are shared by thousands. Walked from its last record backwards: an
    // import sorted by postcode adds to the last postcode of the order, and a walk forward to
    // the end would count the whole order each time.
    a.setOrder("POSTLZ");
    if (!a.seek(Value::str(f.plz), false, true) || a.eof()) return 0;
    uint32_t first = 0;
    int found = 0;
    for (; !a.eof() && !a.bof(); a.skip(-1)) {
        const std::string here = trim(a.getString("PLZ"));
        // The postcode is sought unpadded, so the seek can land on a longer one that starts with
        // it. Looking for "123" from the back, records with "12345" are stepped over, since "123"
        // sorts before them; any other postcode means the group is finished.
        if (here != f.plz) {
            if (here.compare(0, f.plz.size(), f.plz) == 0) continue;  // a longer postcode
            break;
        }
        if (!f.matches(a)) continue;
        // Two matches are enough to know that the sort order has to decide, so the rest of the
        // group is not walked.
        if (++found > 1) break;
        first = a.recno();
    }
    // The stock already holds this address twice: the one first in the sort order is meant.
    if (found > 1) return findSameBySortKey(a, f);
    return first;
}

// With Locked and AddressGone no contact record has been written, and the caller only notes the
// contact as skipped.
enum class ContactAdd { Added, Locked, AddressGone };

// The address stays locked while its contact person is written and counted, so that a
// deletion at another workstation cannot come in between (a person of a deleted address would
// be an orphan, and the count would be lost).
ContactAdd addContact(Table& a, Table& p, int number, const ImportContact& c) {
    a.setOrder("KUNDX");
    // Looked up by number for each contact, because another workstation may have deleted the
    // address since the previous one.
    if (!a.seek(Value::str(STR(number, 6))) || a.eof()) return ContactAdd::AddressGone;
    const uint32_t ar = a.recno();
    if (!lockRetry(a, ar)) return ContactAdd::Locked;
    // Releases the address on every way out, including the Locked return further down and an
    // exception from a write.
    struct UnlockAddress {
        Table& a;
        uint32_t rec;
        ~UnlockAddress() { a.unlockRecord(rec); }
    } unlockAddress{a, ar};
    // Checked again under the lock: between the seek and the lock the record may have been deleted
    // or given to another address.
    if (static_cast<int>(a.getNumber("KUNDEN_NR")) != number) return ContactAdd::AddressGone;
    // The person and the address's count are two tables: a kill between them is made good by
    // the next open of the directory.
    const std::string path = a.path();
    // Takes the table's directory with its closing slash: "/data/KUNDENST.DBF" gives "/data/". It
    // must exist before the first write below and, being a local, lives until the count is
    // committed; it is destroyed before the address is unlocked.
    db::ContactCountIntent intent(path.substr(0, path.find_last_of('/') + 1), number);
    p.setOrder("PARTX");
    bool reused = false;
    // Deleted contacts stand in this order under kDeletedNumber, so one of them is taken over
    // before the table is made longer.
    if (p.seek(Value::str(STR(db::kDeletedNumber, 6))) && !p.eof()) {
        if (!p.lockRecord()) return ContactAdd::Locked;
        // The lock re-read the record: another workstation may have taken it meanwhile.
        reused = static_cast<int>(p.getNumber("KUNDNR1")) == db::kDeletedNumber;
        if (!reused) p.unlockRecord(p.recno());
    }
    if (!reused) p.appendBlank();
    const uint32_t rec = p.recno();
    blankRecord(p);  // a reused record keeps nothing of the person before
    auto put = [&](const char* f, const std::string& v) { p.putString(f, oem(v)); };
    p.putNumber("KUNDNR1", number);
    // Dates missing in the input become today, and missing user marks become the current G().KRZ,
    // so a contact from a vCard or CSV file looks like one entered now.
    p.putDate("ANLDAT1", c.anldat.empty() ? vd::Date::today() : c.anldat);
    p.putDate("AENDDAT1", c.aenddat.empty() ? vd::Date::today() : c.aenddat);
    put("ANWEND11", c.anwend1.empty() ? G().KRZ : c.anwend1);
    put("ANWEND12", c.anwend2.empty() ? G().KRZ : c.anwend2);
    put("NAME1", c.name);
    put("VORNAME1", c.vorname);
    put("FUNKTION1", c.funktion);
    put("ABTEILUNG1", c.abteilung);
    put("BEREICH1", c.bereich);
    put("TELEFON1", c.telefon1);
    put("TELGESCH", c.telgesch);
    put("HANDY", c.handy);
    put("TELEFAX1", c.telefax1);
    put("EMAIL", c.email);
    put("SEX", c.sex);
    put("INFOKZ1", c.language);
    p.putDate("GEBTAG", c.gebtag);
    put("BEMERK11", c.bemerk11);
    put("BEMERK12", c.bemerk12);
    // These three fields repeat the phone numbers above as digits only: "089/12 34-5" becomes
    // "08912345". They have to be written together with TELEFON1, TELGESCH and HANDY or the two
    // forms drift apart.
    p.putString("INFOKZ2", CHARONLY("0123456789", oem(c.telefon1)));
    p.putString("GESCHTEL_I", CHARONLY("0123456789", oem(c.telgesch)));
    p.putString("HANDY_IND", CHARONLY("0123456789", oem(c.handy)));
    p.commit();
    // Only the contact is released here. The address stays locked until its count is written, so
    // no other import can count in between.
    p.unlockRecord(rec);
    db::testhook::at("import:contact");
    // The address counts the person once the record is written. Counted, not raised by one:
    // a count left wrong by an import that died here is right again after the next one.
    const int live = liveContacts(p, number);
    a.goTo(ar);
    a.putNumber("ANZANSPR", live);
    a.commit();
    return ContactAdd::Added;
}

// Gives for example "Meier GmbH" (Nr. 17), the name in quotation marks. A line of 0 means the
// source has no number, and the bracket is left out.
std::string label(const ImportAddress& a) {
    std::string s = "\"" + a.firma + "\"";
    if (a.line) s += " (Nr. " + std::to_string(a.line) + ")";
    return s;
}

}  // namespace

// Splits a postcode such as "CH-8000" into "8000" and "Schweiz". A country given in the input wins
// over the one of the prefix. Without a known prefix both values come back as they were, blanks
// included, so the caller trims again.
std::pair<std::string, std::string> applyCountryPrefix(const std::string& plzIn, const std::string& land) {
    std::string plz = trim(plzIn);
    // An empty postcode, or one that begins with a digit or has a numeric value, carries no
    // prefix.
    if (VAL2(plz) != 0 || plz.empty() || (plz[0] >= '0' && plz[0] <= '9')) return {plzIn, land};
    for (const auto& p : kPrefixes) {
        std::string code = p.code;
        if (plz.compare(0, code.size(), code) != 0) continue;
        size_t keep = code.size() + 1;  // the character after the prefix, normally "-", is dropped
        // A code standing alone, such as "CH", is not split.
        if (plz.size() <= code.size()) continue;
        char sep = plz[code.size()];
        // Bytes from 0x80 up belong to UTF-8 letters outside ASCII and count as letters, so
        // "Düsseldorf" in the postcode field is not read as "D" plus a rest.
        if (std::isalpha(static_cast<unsigned char>(sep)) || static_cast<unsigned char>(sep) >= 0x80)
            continue;  // a word, not a prefix
        // For "CH-8000" the code has 2 characters, keep is 3 and the rest is "8000". "D-" leaves
        // an empty postcode but still sets the country.
        return {plz.size() > keep ? plz.substr(keep) : std::string(), trim(land).empty() ? p.country : land};
    }
    return {plzIn, land};
}

// Names the first missing file, or returns an empty text when both are there. The text ends in
// "\r"; the constructor of Adrim cuts exactly that one character off before adding " fehlt.".
std::string adrimMissing(const std::string& dir) {
    if (db::findFileNoCase(dir, "adrim1.dbf").empty()) return "Importdatenbank ADRIM1.DBF\r";
    if (db::findFileNoCase(dir, "adrim2.dbf").empty()) return "Importdatenbank ADRIM2.DBF\r";
    return {};
}

namespace {

// The other stock's tables are read in the number order of its addresses, each address with
// its contact persons in name order. A first pass keeps only record numbers: the addresses by
// number, the contact persons by the number of their address.
class Adrim : public ImportSource {
public:
    // Both tables are opened, checked for their required fields and passed through once here. A
    // missing file or field therefore shows before the first address is imported, and importFrom
    // can report it as a failed run.
    explicit Adrim(const std::string& dirIn) {
        std::string dir = dirIn.empty() || dirIn.back() == '/' ? dirIn : dirIn + "/";
        if (std::string m = adrimMissing(dir); !m.empty()) throw std::runtime_error(rtrim(m.substr(0, m.size() - 1)) + " fehlt.");
        t1_ = openInput(dir, "adrim1.dbf");
        t2_ = openInput(dir, "adrim2.dbf");
        r1_ = std::make_unique<Reader>(*t1_, "ADRIM1.DBF");
        r2_ = std::make_unique<Reader>(*t2_, "ADRIM2.DBF");
        r1_->require({"KUNDEN_NR", "FIRMA"});
        r2_->require({"KUNDNR1", "NAME1"});
        t2_->setShowDeleted(false);
        for (t2_->goTop(); !t2_->eof(); t2_->skip()) {
            // Deleted records are left out in two ways: the table hides those with the deletion
            // mark, and those numbered kDeletedNumber are passed over here.
            const int owner = static_cast<int>(r2_->n("KUNDNR1"));
            if (owner != db::kDeletedNumber) contacts_.push_back({owner, t2_->recno()});
        }
        t1_->setShowDeleted(false);
        for (t1_->goTop(); !t1_->eof(); t1_->skip()) {
            const int number = static_cast<int>(r1_->n("KUNDEN_NR"));
            if (number != db::kDeletedNumber) addresses_.push_back({number, t1_->recno()});
        }
        auto byNumber = [](const At& x, const At& y) { return x.number < y.number; };
        // next() finds the contacts by binary search and needs this order. The stable sort keeps
        // records with the same number in the order in which the table gave them.
        std::stable_sort(contacts_.begin(), contacts_.end(), byNumber);
        std::stable_sort(addresses_.begin(), addresses_.end(), byNumber);
    }

    // Contacts are reached only through their address, so one whose number no address has is never
    // delivered. Throws when a record has changed since the first pass.
    bool next(ImportAddress& a) override {
        if (cur_ >= addresses_.size()) return false;
        const At at = addresses_[cur_++];
        const Reader& r1 = *r1_;
        // The table has to stand on the record before the reads below, as the Reader takes
        // whatever record is current.
        goTo(*t1_, r1, "KUNDEN_NR", at, "ADRIM1.DBF");
        a = ImportAddress{};
        a.oldNumber = at.number;
        a.line = at.number;
        a.firma = r1.s("FIRMA");
        a.fsort = r1.s("FSORT");
        a.sp1 = r1.s("SP1");
        a.sp2 = r1.s("SP2");
        a.plz = r1.s("PLZ");
        a.plz2 = r1.s("PLZ2");
        a.ort = r1.s("ORT");
        a.strasse = r1.s("STRASSE");
        a.telefon = r1.s("TELEFON");
        a.telex = r1.s("TELEX");
        a.telefax = r1.s("TELEFAX");
        a.btx = r1.s("BTX");
        a.postfach = r1.s("POSTFACH");
        a.branche = r1.s("BRANCHE");
        a.bemerkung = r1.s("BEMERKUNG");
        a.land = r1.s("LAND");
        a.anrede = r1.s("ANREDE");
        a.anwend1 = r1.s("ANWEND1");
        a.anldat = r1.d("ANLDAT");
        a.anwend2 = r1.s("ANWEND2");
        a.notiz = r1.s("NOTIZ");
        // Only the number is compared, so the record number 0 in the search value plays no part.
        // An address without contacts gives an empty range.
        auto [from, to] = std::equal_range(contacts_.begin(), contacts_.end(), At{at.number, 0},
                                           [](const At& x, const At& y) { return x.number < y.number; });
        std::vector<std::pair<std::string, ImportContact>> list;
        const Reader& r2 = *r2_;
        for (auto it = from; it != to; ++it) {
            goTo(*t2_, r2, "KUNDNR1", *it, "ADRIM2.DBF");
            ImportContact c;
            c.name = r2.s("NAME1");
            c.vorname = r2.s("VORNAME1");
            c.anldat = r2.d("ANLDAT1");
            c.aenddat = r2.d("AENDDAT1");
            c.anwend1 = r2.s("ANWEND11");
            c.anwend2 = r2.s("ANWEND12");
            c.funktion = r2.s("FUNKTION1");
            c.abteilung = r2.s("ABTEILUNG1");
            c.bereich = r2.s("BEREICH1");
            c.telefon1 = r2.s("TELEFON1");
            c.telefax1 = r2.s("TELEFAX1");
            c.sex = r2.s("SEX");
            c.gebtag = r2.d("GEBTAG");
            c.bemerk11 = r2.s("BEMERK11");
            c.bemerk12 = r2.s("BEMERK12");
            c.telgesch = r2.s("TELGESCH");
            c.handy = r2.s("HANDY");
            c.email = r2.s("EMAIL");
            c.language = r2.s("INFOKZ1");
            // The same widths as the PARTX key that importAddresses seeks with: 25 characters of
            // name, 12 of first name. In OEM bytes an umlaut sorts after the plain letters. The
            // key is built before c is moved away in the next statement.
            std::string key = pad(oem(c.name), 25) + pad(oem(c.vorname), 12);
            list.push_back({std::move(key), std::move(c)});
        }
        std::stable_sort(list.begin(), list.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
        for (auto& kc : list) a.contacts.push_back(std::move(kc.second));
        return true;
    }

private:
    struct At {
        int number;
        uint32_t rec;
    };
    // The record of the first pass, still as it was.
    static void goTo(Table& t, const Reader& r, const char* numberField, const At& at, const char* file) {
        t.goTo(at.rec);
        // Others may work on the source tables during a long run. A record that is gone, marked
        // deleted or now carries another number ends the import, as its data could belong to
        // someone else.
        if (t.eof() || t.deleted() || static_cast<int>(r.n(numberField)) != at.number)
            throw std::runtime_error(changedDuringImport(std::string("Die Importdatenbank ") + file));
    }

    // The tables are declared before the readers, so the readers, which refer to them, are
    // destroyed first.
    std::unique_ptr<Table> t1_, t2_;
    std::unique_ptr<Reader> r1_, r2_;
    std::vector<At> addresses_, contacts_;
    size_t cur_ = 0;
};

}  // namespace

std::vector<ImportAddress> readAdrim(const std::string& dir) {
    Adrim src(dir);
    std::vector<ImportAddress> out;
    // The object is moved from and then filled again; this works because next() starts by
    // assigning a fresh ImportAddress.
    for (ImportAddress a; src.next(a);) out.push_back(std::move(a));
    return out;
}

std::unique_ptr<ImportSource> adrimSource(const std::string& dir) { return std::make_unique<Adrim>(dir); }

// For Adrim only the directory of the path counts: "/x/ADRIM1.DBF" gives "/x/", and a bare file
// name gives "./". A format that is neither Adrim nor VCard is read as CSV. Errors in opening are
// thrown to the caller.
std::unique_ptr<ImportSource> openImportSource(const std::string& path, ImportFormat format) {
    if (format == ImportFormat::Adrim) {
        auto slash = path.find_last_of('/');
        return adrimSource(slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1));
    }
    InputBytes in = InputBytes::file(path);
    return format == ImportFormat::VCard ? vcardSource(std::move(in)) : csvAddressSource(std::move(in));
}

std::vector<ImportAddress> readImportFile(const std::string& path, ImportFormat format) {
    auto src = openImportSource(path, format);
    std::vector<ImportAddress> out;
    for (ImportAddress a; src->next(a);) out.push_back(std::move(a));
    return out;
}

namespace {

// Refers to the caller's vector without owning it, so the vector must outlive the source. Each
// address is copied out and the list stays unchanged.
class VectorSource : public ImportSource {
public:
    explicit VectorSource(const std::vector<ImportAddress>& v) : v_(v) {}
    bool next(ImportAddress& out) override {
        if (i_ >= v_.size()) return false;
        out = v_[i_++];
        return true;
    }

private:
    const std::vector<ImportAddress>& v_;
    size_t i_ = 0;
};

}  // namespace

ImportSummary importAddresses(const std::vector<ImportAddress>& in, const ImportOptions& opt,
                              const ImportProgress& progress) {
    VectorSource src(in);
    return importAddresses(src, opt, progress);
}

// Failures inside the run are reported through the summary instead of being thrown. Cancelling or
// an error does not take back what has been written; the counts tell how far the run came.
ImportSummary importAddresses(ImportSource& in, const ImportOptions& opt, const ImportProgress& progress) {
    ImportSummary s;
    // This return comes before the Reset object exists, so a refused second start does not clear
    // the flag of the run in progress.
    if (gRunning) {
        s.failed = true;
        s.message = "Es läuft bereits ein Import.";
        return s;
    }
    gRunning = true;
    struct Reset {
        ~Reset() { gRunning = false; }
    } reset;
    try {
        // Inside the try, so that a program not started or a table not open also ends in a
        // summary.
        Table& a = tableOf(app().kundenst(), "KUNDENST.DBF");
        Table& p = tableOf(app().kontakt(), "KONTAKT.DBF");
        for (ImportAddress src; in.next(src);) {
            // Asked before anything of this address is written, so a cancel here leaves no
            // half-imported address.
            if (progress && !progress(src.firma)) {
                s.cancelled = true;
                break;
            }
            auto [plz, land] = applyCountryPrefix(src.plz, src.land);
            plz = trim(plz);
            if (trim(land).empty()) land = "Deutschland";
            // Without a sort key of its own a person sorts by family name; titles never count.
            const std::string sortText =
                src.sp1.empty() ? personSortText(src.firma, salutationIsPerson(src.anrede)) : src.sp1;
            // A sort key from the input wins; otherwise it is made from the first ten characters
            // of FSORT. Conversion to OEM comes first, so the cut counts characters and cannot
            // split an umlaut.
            std::string key = trim(oem(src.fsort));
            if (key.empty()) key = trim(FSORT(oem(sortText)).substr(0, 10));
            if (trim(src.firma).empty()) {
                s.skipped.push_back("Eine Adresse ohne Namen (Nr. " + std::to_string(src.line) + ") wurde nicht übernommen.");
                continue;
            }
            uint32_t same = findSame(a, key, src, plz);
            int number = 0;
            std::vector<const ImportContact*> todo;
            if (same) {
                ++s.existing;
                // The search may have walked on past its match, so the table is set on it again
                // before the number is read.
                a.goTo(same);
                number = static_cast<int>(a.getNumber("KUNDEN_NR"));
                p.setOrder("PARTX");
                // The stored address stays untouched, and so does a contact already there under
                // the same name and first name, even if the input has other phone numbers. The key
                // is 6 + 25 + 12 = 43 characters long.
                for (const auto& c : src.contacts)
                    if (!p.seek(Value::str(STR(number, 6) + pad(oem(c.name), 25) + pad(oem(c.vorname), 12))))
                        todo.push_back(&c);
            } else {
                addr::AddressInput ai;
                ai.country = land;
                ai.anrede = src.anrede;
                ai.name = src.firma;
                ai.sortKey = sortText;
                ai.name2 = src.sp2;
                ai.street = src.strasse;
                ai.poBox = src.postfach;
                ai.plz = plz;
                ai.plz2 = src.plz2;
                ai.town = src.ort;
                ai.phone = src.telefon;
                ai.fax = src.telefax;
                // The source fields telex and btx carry the mobile number and the e-mail address.
                ai.mobile = src.telex;
                ai.email = src.btx;
                ai.category = src.branche;
                ai.remark = src.bemerkung;
                addr::SaveResult r = addr::saveAddress(ai, 0);
                // With importDuplicates set, the record named as the duplicate is handed back and
                // the save tried again, until the answer is something other than Duplicate.
                // Without the option the first such answer skips the address.
                while (r.kind == addr::SaveResult::Kind::Duplicate && opt.importDuplicates)
                    r = addr::saveAddress(ai, 0, r.record);
                if (r.kind == addr::SaveResult::Kind::Duplicate) {
                    a.goTo(r.record);
                    s.skipped.push_back("Adresse " + label(src) + " ist wahrscheinlich schon als Nr. " +
                                        trim(STR(a.getNumber("KUNDEN_NR"), 6)) + " vorhanden und wurde nicht übernommen.");
                    continue;
                }
                // An empty message is taken to mean that the record was locked.
                if (r.kind != addr::SaveResult::Kind::Saved) {
                    s.skipped.push_back("Adresse " + label(src) + " wurde nicht gespeichert" +
                                        (r.message.text.empty() ? std::string(" (Satz gesperrt).") : ": " + r.message.text));
                    continue;
                }
                number = r.number;
                // The save path shapes the input for the edit window; the imported values are
                // kept as they came. Compared with the record as just saved, so that a change
                // another workstation made in between is never overwritten.
                db::FieldTexts kept;
                kept["FSORT"] = key;
                kept["SP1"] = oem(sortText);
                kept["PLZ"] = oem(plz);
                kept["PLZ2"] = oem(src.plz2);
                kept["ORT"] = oem(src.ort);
                kept["STRASSE"] = oem(src.strasse);
                kept["POSTFACH"] = oem(src.postfach);
                kept["LAND"] = oem(land);
                // An empty category is stored as "?", not as an empty field.
                kept["BRANCHE"] = src.branche.empty() ? std::string("?") : oem(src.branche);
                // These four are overlaid only when the input has them; otherwise the values from
                // the save stay.
                if (!src.anwend1.empty()) kept["ANWEND1"] = oem(src.anwend1);
                if (!src.anldat.empty()) kept["ANLDAT"] = vd::DTOS(src.anldat);
                if (!src.anwend2.empty()) kept["ANWEND2"] = oem(src.anwend2);
                if (!src.notiz.empty()) kept["NOTIZ"] = oem(src.notiz);
                // The image has to cover the number and each field about to be written, since the
                // guarded save compares against it.
                std::vector<std::string> names = {"KUNDEN_NR"};
                for (const auto& [f, v] : kept) names.push_back(f);
                a.goTo(r.record);
                const db::RecordImage saved = db::readImage(a, names);
                const db::GuardedSave g = db::saveGuarded(
                    a, saved, kept, {"KUNDEN_NR"},
                    [](const Table& t) { return static_cast<int>(t.getNumber("KUNDEN_NR")) == db::kDeletedNumber; },
                    {}, 50);
                // The address is already in the table at this point, so a failed overlay is only
                // noted; the address still counts and its contacts still follow.
                if (g.kind != db::GuardedSave::Kind::Saved) {
                    s.skipped.push_back("Adresse " + label(src) + " wurde als Nr. " + std::to_string(number) +
                                        " gespeichert, aber nicht vollständig (" +
                                        (g.kind == db::GuardedSave::Kind::LockFailed
                                             ? "Satz gesperrt"
                                             : "inzwischen an einem anderen Arbeitsplatz geändert") +
                                        ").");
                }
                ++s.addresses;
                for (const auto& c : src.contacts) todo.push_back(&c);
                // Covers the new address together with its contacts, which is why the check after
                // the contact loop is for existing addresses only.
                if (std::string lost = importLosses(src); !lost.empty())
                    s.replaced.push_back("Adresse Nr. " + std::to_string(number) + " " + label(src) + ": " + lost);
            }
            for (const ImportContact* c : todo) {
                if (progress && !progress(STR(number, 6) + "\r" + c->name)) {
                    s.cancelled = true;
                    // Leaves only the contact loop; the check at the end of the address loop then
                    // stops the run. Contacts written before stay and are counted.
                    break;
                }
                switch (addContact(a, p, number, *c)) {
                case ContactAdd::Added: ++s.contacts; break;
                case ContactAdd::Locked:
                    s.skipped.push_back("Ansprechpartner \"" + c->name + "\" zu Nr. " + std::to_string(number) +
                                        " wurde nicht übernommen (Satz gesperrt).");
                    break;
                case ContactAdd::AddressGone:
                    s.skipped.push_back("Ansprechpartner \"" + c->name + "\" zu Nr. " + std::to_string(number) +
                                        " wurde nicht übernommen: die Adresse wurde inzwischen gelöscht.");
                    break;
                }
            }
            if (same && !todo.empty()) {
                // Contact persons added to an address already there.
                ImportAddress added;
                // Only name, number and the new contacts are copied, so street, town and the like,
                // which were not written for this address, raise no note.
                added.firma = src.firma;
                added.line = src.line;
                for (const ImportContact* c : todo) added.contacts.push_back(*c);
                if (std::string lost = importLosses(added); !lost.empty())
                    s.replaced.push_back("Ansprechpartner zu Nr. " + std::to_string(number) + " " + label(src) + ": " + lost);
            }
            if (s.cancelled) break;
        }
    } catch (const std::exception& e) {
        // First after the counts: behind thousands of duplicate notes nobody would see it.
        s.skipped.insert(s.skipped.begin(), std::string("Der Import wurde wegen eines Fehlers beendet: ") + e.what());
        // The run counts as failed only when nothing was added; otherwise it is incomplete and the
        // counts stand.
        s.failed = s.addresses == 0 && s.contacts == 0;
        s.incomplete = true;
    }
    s.message = importSummaryText(s);
    return s;
}

namespace {

// A reading failure before the first address is a failed summary.
template <class Open>
ImportSummary importFrom(Open open, const ImportOptions& opt, const ImportProgress& progress) {
    // Opening is passed in as a callable so that it happens inside this try. An error in reading
    // later addresses is caught by importAddresses, which keeps the counts.
    std::unique_ptr<ImportSource> src;
    try {
        src = open();
    } catch (const std::exception& e) {
        ImportSummary s;
        s.failed = true;
        s.message = e.what();
        return s;
    }
    return importAddresses(*src, opt, progress);
}

}  // namespace

ImportSummary ADR2IMPORT(const std::string& dir, const ImportOptions& opt, const ImportProgress& progress) {
    return importFrom([&] { return adrimSource(dir); }, opt, progress);
}

ImportSummary importFile(const std::string& path, ImportFormat format, const ImportOptions& opt,
                         const ImportProgress& progress) {
    return importFrom([&] { return openImportSource(path, format); }, opt, progress);
}

// Returns an empty text when the checked texts can be stored without loss. It only looks at the
// input and writes nothing, so it can be called before the contacts are saved.
std::string importLosses(const ImportAddress& a) {
    // Every text with characters the tables lack, as it came and as it is stored.
    std::vector<std::string> texts = {a.firma, a.sp1, a.sp2, a.anrede, a.strasse, a.postfach, a.plz, a.plz2, a.ort,
                                      a.land, a.telefon, a.telefax, a.telex, a.btx, a.branche, a.bemerkung, a.notiz};
    for (const auto& c : a.contacts)
        for (const std::string* t : {&c.name, &c.vorname, &c.funktion, &c.abteilung, &c.bereich, &c.telefon1, &c.telgesch,
                                     &c.handy, &c.telefax1, &c.email, &c.bemerk11, &c.bemerk12})
            texts.push_back(*t);
    std::string all, changed;
    int shown = 0;
    for (const std::string& t : texts) {
        if (missingIn850(t).empty()) continue;
        all += t;
        // Long or multi-line texts are shortened for the note only: up to the first line break,
        // then to 60 bytes with "..." added.
        std::string shortText = t.substr(0, t.find_first_of("\r\n"));
        if (shortText.size() > 60) shortText = shortText.substr(0, 60) + "...";
        // Each affected text is counted but only the first three are quoted: five give three pairs
        // and a closing ", ...". The right side goes to OEM and back, which shows the text as it
        // will read from the table.
        if (++shown <= 3) changed += (changed.empty() ? "" : ", ") + ("\"" + shortText + "\" -> \"" + oemToUtf8(utf8ToOem(shortText)) + "\"");
    }
    if (all.empty()) return {};
    if (shown > 3) changed += ", ...";
    // The affected texts are joined in all, so the bracket names the missing characters of the
    // whole address, including those in texts not quoted.
    return "Zeichen außerhalb des Zeichensatzes der Tabellen ersetzt (" + missingIn850(all) + "): " + changed;
}

// The counts end in "\r" and each note starts with "\n". Skipped records come before replaced
// characters, so the error that the import puts first in skipped stands directly below the counts.
std::string importSummaryText(const ImportSummary& s) {
    std::string t = std::to_string(s.addresses) + " Adressen  + " + std::to_string(s.contacts) + " Ansprechpartner\r";
    for (const auto& l : s.skipped) t += "\n" + l;
    for (const auto& l : s.replaced) t += "\n" + l;
    return t;
}

}  // namespace vd::xch
