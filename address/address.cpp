/*
 * Finds, checks, numbers, saves and deletes addresses in the indexed customer table and its
 * dependent tables. saveAddress() looks up the country, scans for duplicates, and then either
 * merges the input into the existing record or picks a number under a lock and fills a record.
 * Deleting marks an address with the number 999999 instead of removing it, and the next new
 * address reuses that record. Tables hold OEM text while callers pass UTF-8, so conversion happens
 * at this border. Cursor and index order are shared, so functions select both before reading.
 */
#include "address/address.h"

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <functional>

#include "app/appobject.h"
#include "app/globals.h"
#include "data/catalog.h"
#include "data/dberror.h"
#include "data/file.h"
#include "data/table.h"
#include "util/codepage.h"
#include "util/date.h"
#include "util/strutil.h"

namespace vd::addr {

using db::Table;
using db::Value;

namespace {

int gNumberingTries = 2000;  // 2000 x 5 ms: ten seconds before giving up
int gNumberingSleepMs = 5;

// The deletion number as text, for seeking in KUNDX and for the ADRNR field.
const std::string kDeletedKey = "999999";

// Throws when the table is not open. saveAddress() and deleteAddress() turn that into a message;
// the other functions here let it reach their caller.
Table& tableOf(db::NetTablePtr& p, const char* what) {
    if (!p) throw db::DbError(db::DbErrc::NotFound, what, "Tabelle ist nicht geöffnet");
    return p->table();
}
VD_DDE& app() {
    VD_DDE* a = OAPP();
    if (!a) throw db::DbError(db::DbErrc::NotFound, "OAPP", "Programm ist nicht gestartet");
    return *a;
}
Table& kundenst() { return tableOf(app().kundenst(), "KUNDENST.DBF"); }
Table& landTable() { return tableOf(app().land(), "LAND.DBF"); }

std::string oem(std::string_view utf8) { return utf8ToOem(utf8); }
std::string fieldText(const Table& t, std::string_view name) { return trim(t.getString(name)); }
std::string fieldUtf8(const Table& t, std::string_view name) { return oemToUtf8(fieldText(t, name)); }

int numberOf(const Table& t) { return static_cast<int>(t.getNumber("KUNDEN_NR")); }
// The end tests come first, so the number is read only from a record the cursor really stands on.
bool atRealRecord(const Table& t) { return !t.eof() && !t.bof() && numberOf(t) != db::kDeletedNumber; }

void sleepMs(int ms) { ::usleep(static_cast<useconds_t>(ms) * 1000); }

// Record locks during deletion are retried this often before giving up.
bool lockWithRetry(Table& t, uint32_t recno) {
    // 100 tries with 20 ms between them, about two seconds in total.
    for (int i = 0; i < 100; ++i) {
        if (t.lockRecord(recno)) return true;
        sleepMs(20);
    }
    return false;
}

// Run on appended and reused records alike, so that no phone number or remark of a deleted address
// survives in the new one.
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

// Reads the record under the cursor; the caller has already positioned the table.
CountryRule readCountry(const Table& t) {
    CountryRule c;
    c.found = true;
    c.record = t.recno();
    c.name = fieldUtf8(t, "LANDN");
    std::string m = t.getString("MUSTER");
    // An empty pattern becomes a blank, which patternGroup() treats as unknown.
    c.muster = m.empty() ? ' ' : m[0];
    std::string a = t.getString("P1A");
    c.p1a = a.empty() ? ' ' : a[0];
    c.p1z = static_cast<int>(t.getNumber("P1Z"));
    a = t.getString("P2A");
    c.p2a = a.empty() ? ' ' : a[0];
    c.p2z = static_cast<int>(t.getNumber("P2Z"));
    c.vorwahl = fieldUtf8(t, "VORWAHL");
    // Only trailing blanks go, unlike trim(): leading blanks remain part of these two captions.
    auto rtrim = [](std::string s) {
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    };
    c.vpo = oemToUtf8(rtrim(t.getString("VPO")));
    c.vp1p2 = oemToUtf8(rtrim(t.getString("VP1P2")));
    return c;
}

// The numbering lock: an OFD lock on a second open of KUNDENST.DBF.
class NumberingLock {
public:
    explicit NumberingLock(const std::string& path) : file_(db::File::open(path, db::File::Mode::ReadWrite)) {}
    bool acquire() {
        for (int i = 0; i < gNumberingTries; ++i) {
            // held_ is set only on success, so the destructor does not release a range that
            // another workstation holds.
            if (file_.tryLock(kNumbering, 1, true)) return held_ = true;
            sleepMs(gNumberingSleepMs);
        }
        return false;
    }
    // Releasing here covers the early returns and exceptions in saveAddress() while the lock is
    // held.
    ~NumberingLock() {
        if (held_) file_.unlock(kNumbering, 1);
    }

private:
    db::File file_;
    bool held_ = false;
};

}  // namespace

void setNumberingWait(int tries, int sleepMs) {
    // At least one try is made even for 0 or less. A negative pause would turn into a huge
    // unsigned value in usleep().
    gNumberingTries = tries < 1 ? 1 : tries;
    gNumberingSleepMs = sleepMs < 0 ? 0 : sleepMs;
}

// ---- helpers ------------------------------------------------------------------------------

std::string trim(std::string_view s) {
    // Only blanks are removed; tabs and other white space stay.
    size_t b = 0, e = s.size();
    while (b < e && s[b] == ' ') ++b;
    while (e > b && s[e - 1] == ' ') --e;
    return std::string(s.substr(b, e - b));
}

// "0664/12-34" becomes "06641234". An empty result means there was no digit at all, which callers
// use as their test for "no number".
std::string digitsOf(std::string_view s) {
    std::string r;
    for (char c : s)
        if (c >= '0' && c <= '9') r += c;
    return r;
}

std::vector<std::string> phoneTokens(std::string_view s) {
    // The explicit length keeps the leading NUL in the set; without it the literal would end right
    // there.
    static const std::string seps = std::string("\0\t\n\f\x1a \x8a\x8c", 8) + ",.;:!?/\\<>()#&%+-*";
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (seps.find(c) != std::string::npos) {
            // Neighbouring separators give no empty token, so "0664 / 12" yields two tokens.
            if (!cur.empty()) out.push_back(std::move(cur));
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) out.push_back(std::move(cur));
    return out;
}

// Brings spellings of a street to one form for comparison; expects OEM text. "Haupt-Strasse 5"
// becomes "hauptstraße5" and then "hauptstr5", the same as "Hauptstr. 5".
std::string normaliseStreet(std::string_view text) {
    constexpr char ae = '\x84', oe = '\x94', ue = '\x81', sz = '\xE1';
    std::string low = LOWER850(text);
    std::string step;
    for (size_t i = 0; i < low.size(); ++i) {
        // Both letters are consumed at once, so "sss" gives one ß followed by an s.
        if (low[i] == 's' && i + 1 < low.size() && low[i + 1] == 's') {
            step += sz;
            ++i;
        } else {
            step += low[i];
        }
    }
    // Blanks, punctuation and accented letters other than the three umlauts drop out here. This
    // has to precede the next step, which looks for the word without gaps.
    std::string kept;
    for (char c : step)
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == ae || c == oe || c == ue || c == sz) kept += c;
    static const std::string strasse = std::string("stra") + sz + "e";
    std::string out;
    for (size_t i = 0; i < kept.size();) {
        if (kept.compare(i, strasse.size(), strasse) == 0) {
            out += "str";
            i += strasse.size();
        } else {
            out += kept[i++];
        }
    }
    return out;
}

// With more than two tokens the last one counts as an extension and is ignored. Typed
// "0664/1234-56" has ten digits less two, so the first eight must agree, and "0664/1234-78"
// matches. If only the stored number has an extension, its length decides instead. Two numbers
// without digits are equal too, so callers must rule that out beforehand.
bool phoneMatches(std::string_view typedText, std::string_view storedText) {
    std::string typed = trim(typedText);
    std::string td = digitsOf(typed), sd = digitsOf(storedText);
    if (td == sd) return true;
    auto firstAgree = [&](long n) {
        if (n <= 0) return true;
        size_t k = static_cast<size_t>(n);
        // A number shorter than the part to compare cannot agree.
        if (td.size() < k || sd.size() < k) return false;
        return td.compare(0, k, sd, 0, k) == 0;
    };
    auto tt = phoneTokens(typed);
    if (tt.size() > 2) return firstAgree(long(td.size()) - long(tt.back().size()));
    auto st = phoneTokens(storedText);
    if (st.size() > 2) return firstAgree(long(sd.size()) - long(st.back().size()));
    return false;
}

// Ten characters is the length also used when FSORT is written and when duplicates are compared.
std::string sortKey10(std::string_view utf8) { return FSORT(oem(utf8)).substr(0, 10); }

// A bare prefix such as "0043/" becomes empty, while "0043/1" is returned exactly as typed, outer
// blanks included.
std::string faxToStore(std::string_view typed) {
    const std::string t = trim(typed);
    // One "/" at the very end, before it only the prefix's digits, "+", blanks or brackets.
    const bool prefixOnly = t.size() > 1 && t.find('/') == t.size() - 1 &&
                            t.find_first_not_of("0123456789+() ") == t.size() - 1;
    return prefixOnly ? std::string() : std::string(typed);
}

std::string numberText(uint32_t record) {
    if (record == 0) return "0";
    // Moves the customer cursor, so a caller reading fields afterwards must position again.
    Table& t = kundenst();
    t.goTo(record);
    if (t.eof()) return "0";
    return STR(t.getNumber("KUNDEN_NR"), 6);
}

// ---- countries ----------------------------------------------------------------------------

CountryRule findCountry(std::string_view utf8Name) {
    Table& t = landTable();
    t.setOrder("LANDX");
    // The key is in upper case, so "austria" and "Austria" find the same country.
    std::string key = UPPER850(oem(trim(utf8Name)));
    CountryRule none;
    // An unknown country still carries its trimmed name; found stays the only sign that the rules
    // are usable.
    none.name = trim(utf8Name);
    if (key.empty()) return none;
    if (!t.seek(Value::str(key)) || t.eof()) return none;
    CountryRule c = readCountry(t);
    if (UPPER850(oem(c.name)) != key) return none;  // a prefix of a longer name is no match
    return c;
}

// Goes by physical record, whatever index order is active. Record 1 serves the edit window as the
// fallback country.
CountryRule countryByRecord(uint32_t recno) {
    Table& t = landTable();
    t.goTo(recno);
    if (t.eof()) return {};
    return readCountry(t);
}

std::vector<std::string> countryNames() {
    Table& t = landTable();
    t.setOrder("LANDX");
    std::vector<std::string> out;
    for (t.goTop(); !t.eof(); t.skip(1)) out.push_back(fieldUtf8(t, "LANDN"));
    return out;
}

// Patterns in one group share a window layout; -1 stands for an unknown pattern.
int patternGroup(char m) {
    switch (m) {
    case '1': case '3': case '5': case '9': return 1;
    case '2': case '4': case '6': case '7': case '8': return 2;
    case '0': return 0;
    case 'A': return 3;
    default: return -1;
    }
}

// The second-postcode length picks between the two templates of a group: pattern '1' gives 2 with
// length 0 and 3 with length 4. Pattern 'A' and unknown patterns both end at 1.
int templateFor(char muster, int p2z) {
    switch (patternGroup(muster)) {
    case 0: return 6;
    case 1: return p2z > 0 ? 3 : 2;
    case 2: return p2z > 0 ? 5 : 4;
    default: return 1;
    }
}

bool layoutChanges(char oldMuster, int oldP2z, char newMuster, int newP2z) {
    // A different length counts as a change even from 3 to 4, where templateFor() returns the same
    // number.
    if (oldP2z != newP2z) return true;
    int g = patternGroup(oldMuster);
    // From an unknown old pattern no change is reported as long as the lengths agree; from a known
    // one, an unknown new pattern is a change.
    return g >= 0 && g != patternGroup(newMuster);
}

// ---- numbering ----------------------------------------------------------------------------

std::string numberPrefix(const CountryRule& country, std::string_view plzIn, std::string_view plz2In) {
    // The first two digits of the number come from the postcode where possible: "8010" with a
    // numeric first postcode gives "80". Otherwise a missing postcode gives "12", a leading zero
    // "13" and other text "11". Pattern 'A' uses the second postcode when the first is empty.
    std::string plz = trim(plzIn), plz2 = trim(plz2In);
    std::string prefix;
    if (country.muster == 'A' && plz.empty() && !plz2.empty())
        prefix = plz2.substr(0, 2);
    else if (country.p1a == 'N' && !plz.empty() && plz[0] != '0')
        prefix = plz.substr(0, 2);
    else
        prefix = plz.empty() ? "12" : (plz[0] == '0' ? "13" : "11");
    // A prefix that is not two digits worth at least 10 cannot start a six-digit number.
    bool twoDigits = prefix.size() == 2 && prefix[0] >= '1' && prefix[0] <= '9' && prefix[1] >= '0' &&
                     prefix[1] <= '9';
    return twoDigits ? prefix : "13";
}

// Takes the number after the highest one in use and searches for gaps only when the prefix is used
// up to its top. The caller must hold the numbering lock until the record is written, since
// nothing is reserved here.
NumberChoice chooseNumber(Table& t, const std::string& prefix) {
    // Prefix "80" spans 800000 to 809999. The lowest value is not handed out; numbering starts at
    // 800001.
    const int base = std::stoi(prefix) * 10000;
    // Prefix "99" ends at 999998, because 999999 marks deleted records.
    const int top = prefix == "99" ? db::kDeletedNumber - 1 : base + 9999;
    t.setOrder("KUNDX");
    bool topTaken = t.seek(Value::str(prefix + "9999"), true) && !t.eof();
    if (topTaken && prefix == "99") {
        // 999999 is the deletion marker, not a number in use: step back past the markers.
        while (!t.bof() && !t.eof() && numberOf(t) == db::kDeletedNumber) t.skip(-1);
        topTaken = false;
        if (t.bof() || numberOf(t) < base) return {base + 1, {}};
    } else if (!topTaken) {
        // The seek stopped behind the highest possible place in the prefix, so one step back gives
        // the last number below it.
        t.skip(-1);
        if (t.bof() || t.eof()) return {base + 1, {}};
    }
    if (!topTaken) {
        int n = numberOf(t);
        // The number found belongs to a lower prefix, so this one is still unused.
        if (n < base) return {base + 1, {}};
        // If 803217 is the highest in use, the result is 803218.
        if (n < top) return {n + 1, {}};
    }
    // The top of the prefix is taken: the lowest free number, walking the prefix in KUNDX.
    int expected = base + 1;
    t.seek(Value::str(prefix), true);
    for (; !t.eof() && expected <= top; t.skip(1)) {
        int n = numberOf(t);
        if (n > top) break;
        // The first number above the expected one shows a gap: after 800001, 800002 and 800004 the
        // result is 800003. Numbers below the expected one are passed over.
        if (n > expected) break;
        if (n == expected) ++expected;
    }
    if (expected <= top) return {expected, {}};
    // Number 0 is the failure sign; saveAddress() shows the text and writes nothing.
    return {0, "Alle Adressnummern mit dem Präfix " + prefix + " sind vergeben."};
}

// ---- duplicate scan -----------------------------------------------------------------------

std::optional<DuplicateHit> findDuplicate(const AddressInput& in, const CountryRule& country,
                                          uint32_t editRecord, uint32_t resumeAfter) {
    const std::string plz = oem(trim(in.plz));
    // Candidates are found through the postcode, so without one, or in a country that has none, no
    // duplicate is reported.
    if (country.p1z <= 0 || plz.empty()) return std::nullopt;
    Table& t = kundenst();
    t.setOrder("POSTLZ");
    // A fresh scan walks the postcode from its last record backwards and reports the match
    // met last, the first in the order: an import sorted by postcode adds to the last postcode
    // of the order, and a walk forward to the end would count the whole order each time.
    const bool backwards = resumeAfter == 0;
    if (backwards) {
        if (!t.seek(Value::str(plz), false, true)) return std::nullopt;
    } else {
        // The candidate the user has already dismissed is skipped and the scan goes forward, so
        // repeated calls report each later match once.
        t.goTo(resumeAfter);
        t.skip(1);
    }
    const std::string countryName = oem(trim(in.country));
    const std::string phone = oem(trim(in.phone)), fax = oem(trim(in.fax));
    const std::string phoneDigits = digitsOf(phone), faxDigits = digitsOf(fax);
    const std::string street = normaliseStreet(oem(in.street));
    const std::string poBox = digitsOf(oem(in.poBox));
    std::string nameKey = FSORT(oem(in.name)).substr(0, 10);
    // Padded with blanks to ten characters, as the stored key is below, so that a short name
    // compares equal whatever its trailing blanks.
    nameKey.resize(10, ' ');
    // Five digits or fewer are not compared, since a bare dialling prefix like "0043/" would match
    // many addresses. Empty streets and boxes are left out because two empty ones would count as
    // equal.
    const bool phoneOn = phoneDigits.size() > 5, faxOn = faxDigits.size() > 5, streetOn = !street.empty(),
               boxOn = !poBox.empty();

    std::optional<DuplicateHit> metLast;
    for (; !t.eof() && !t.bof(); t.skip(backwards ? -1 : 1)) {
        const std::string here = fieldText(t, "PLZ");
        if (here != plz) {
            // Backwards, longer postcodes that begin with this one come first.
            if (backwards && here.compare(0, plz.size(), plz) == 0) continue;
            break;
        }
        // The address being edited must not be reported as its own duplicate. For a new address
        // editRecord is 0 and excludes nothing.
        if (t.recno() == editRecord || numberOf(t) == db::kDeletedNumber) continue;
        DuplicateFlags f;
        // The same postcode in another country is no match, whatever else agrees.
        if (fieldText(t, "LAND") == countryName) {
            f.phone = phoneOn && phoneMatches(phone, t.getString("TELEFON"));
            // Fax numbers must agree in all digits; the tolerance for extensions applies to the
            // phone only.
            f.fax = faxOn && faxDigits == digitsOf(t.getString("TELEFAX"));
            f.street = streetOn && street == normaliseStreet(t.getString("STRASSE"));
            f.poBox = boxOn && poBox == digitsOf(t.getString("POSTFACH"));
            std::string fs = t.getString("FSORT");
            fs.resize(10, ' ');
            f.name = nameKey == fs;
        }
        if (!f.any()) continue;
        // Going forward the first match is the answer, while the backward walk has to go on to the
        // start of the postcode.
        if (!backwards) return DuplicateHit{t.recno(), f};
        metLast = DuplicateHit{t.recno(), f};
    }
    return metLast;
}

// ---- saving -------------------------------------------------------------------------------

namespace {

// Field 0 is used for refusals that no single input caused.
SaveResult refused(int fieldId, std::string text, int ticks = 3) {
    SaveResult r;
    r.kind = SaveResult::Kind::Refused;
    r.fieldId = fieldId;
    r.message = {std::move(text), ticks, fieldId};
    return r;
}

const char* const kGoneText = "Die Adresse wurde inzwischen gelöscht. Es wurde nichts gespeichert.";
const char* const kReusedText =
    "Die Adresse wurde inzwischen gelöscht und ihr Satz für eine andere Adresse verwendet. "
    "Es wurde nichts gespeichert.";

// The fields the form writes, with their captions for the conflict question.
struct FormField {
    const char* field;
    const char* label;
};
// What tells the record is still the address that was loaded: a reused record gets a new
// number, creation date and creator.
const std::vector<std::string> kAddressIdentity = {"KUNDEN_NR", "ANLDAT", "ANWEND1"};
// Also decides what addressImageFields() loads. A field added to addressFieldTexts() belongs here
// too, otherwise saveMerged() has no loaded value to compare it with.
const FormField kFormFields[] = {
    {"FIRMA", "Name"},         {"SP1", "Sortierfeld"},   {"SP2", "Name 2"},      {"STRASSE", "Straße"},
    {"POSTFACH", "Postfach"},  {"PLZ", "PLZ"},           {"PLZ2", "PLZ 2"},      {"ORT", "Ort"},
    {"TELEFON", "Telefon"},    {"TELEFAX", "Telefax"},   {"TELEX", "Mobil"},     {"BTX", "E-Mail"},
    {"BRANCHE", "Branche"},    {"BEMERKUNG", "Bemerkung"}, {"LAND", "Land"},     {"ANREDE", "Anrede"},
};

std::string rtrimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Fields computed from others: written when their source is.
void writeDerived(Table& t, const db::FieldTexts& v, const std::vector<std::string>& written) {
    auto has = [&written](const char* f) {
        for (const auto& w : written)
            if (w == f) return true;
        return false;
    };
    // Derived from the sort field, not from the name. v must contain each field listed in written,
    // because at() throws otherwise.
    if (has("SP1")) t.putString("FSORT", FSORT(v.at("SP1")).substr(0, 10));
    if (has("TELEFON")) t.putString("SP3", digitsOf(v.at("TELEFON")));
    if (has("TELEX")) t.putString("SP4", digitsOf(v.at("TELEX")));
    t.putDate("AENDDAT", vd::Date::today());
}

// Stores the whole input without comparing, so it replaces what others changed. The caller holds
// the record and commits.
void writeFields(Table& t, const AddressInput& in, const CountryRule& country) {
    const db::FieldTexts v = addressFieldTexts(in, country);
    std::vector<std::string> all;
    for (const auto& [f, text] : v) {
        t.putString(f, text);
        all.push_back(f);
    }
    writeDerived(t, v, all);
}

// Writes what this user changed since the image was loaded, under the record lock.
SaveResult saveMerged(Table& t, const AddressInput& in, const CountryRule& country, const db::RecordImage& loaded,
                      const Resolutions* answers, const db::FieldTexts* shown) {
    db::FieldTexts mine = addressFieldTexts(in, country);
    // A field still equal to what the form showed was not touched, so its raw stored value goes
    // back in. A stored box "Nr. 12" is shown as "12" after shaping; without this step the merge
    // would take that for a change by the user.
    if (shown)
        for (auto& [f, v] : mine) {
            auto s = shown->find(f);
            auto b = loaded.fields.find(f);
            if (s != shown->end() && b != loaded.fields.end() && s->second == v) v = b->second;
        }
    db::RecordImage answered;  // a copy only when answers change the base
    if (answers && !answers->empty()) {
        answered = loaded;
        db::applyResolutions(answered, mine, answers);
    }
    const db::GuardedSave g = db::saveGuarded(
        t, answered.loaded() ? answered : loaded, mine, kAddressIdentity, [](const Table& x) { return numberOf(x) == db::kDeletedNumber; },
        [&mine](Table& x, const db::MergePlan& plan) {
            x.putString("ANWEND2", G().KRZ);
            writeDerived(x, mine, plan.write);
        },
        5);
    SaveResult r;
    switch (g.kind) {
    case db::GuardedSave::Kind::Saved:
        r.kind = SaveResult::Kind::Saved;
        // Tells the window that its texts may differ from the record, either through values kept
        // from others or through answered questions.
        r.othersKept = !g.plan.keptTheirs.empty() || (answers && !answers->answers.empty());
        r.image = g.after;
        return r;
    case db::GuardedSave::Kind::LockFailed: r.kind = SaveResult::Kind::LockFailed; return r;
    case db::GuardedSave::Kind::Gone:
        // A live number in the record means that another address has moved in; otherwise it is
        // simply deleted.
        return refused(0, !t.eof() && !t.deleted() && numberOf(t) != db::kDeletedNumber ? kReusedText : kGoneText, 20);
    case db::GuardedSave::Kind::Conflict: break;
    }
    r.kind = SaveResult::Kind::Conflict;
    r.questions = db::questionsOf(g.plan, addressFieldLabel, [](const std::string& s) { return oemToUtf8(s); });
    return r;
}

}  // namespace

const std::vector<std::string>& addressImageFields() {
    // Built on the first call and then shared, so the returned reference stays valid.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (const auto& f : kFormFields) n.push_back(f.field);
        for (const auto& f : kAddressIdentity) n.push_back(f);
        return n;
    }();
    return names;
}

db::RecordImage loadAddressImage(uint32_t record) {
    if (record == 0) return {};
    Table& t = kundenst();
    t.goTo(record);
    // Missing and deleted records both give an empty image, which callers recognise by loaded().
    if (t.eof() || numberOf(t) == db::kDeletedNumber) return {};
    return db::readImage(t, addressImageFields());
}

// Gives the texts exactly as the table would store them. The edit window uses the same function to
// note what it showed, so a rule changed here applies to both sides of that comparison.
db::FieldTexts addressFieldTexts(const AddressInput& in, const CountryRule& country) {
    std::string category = trim(in.category);
    std::string town = oem(trim(in.town));
    db::FieldTexts v;
    v["FIRMA"] = oem(trim(in.name));
    // Postcodes left over from a previously chosen country are dropped when the present one has no
    // such field.
    v["PLZ"] = country.p1z > 0 ? oem(trim(in.plz)) : std::string();
    v["PLZ2"] = country.p2z > 0 ? oem(trim(in.plz2)) : "";
    v["ORT"] = town.empty() ? "unbekannt" : town;
    // Leading blanks of the street are kept, unlike in the other texts.
    v["STRASSE"] = rtrimmed(oem(in.street));
    v["TELEFON"] = oem(trim(in.phone));
    v["TELEX"] = oem(trim(in.mobile));
    v["TELEFAX"] = oem(trim(in.fax));
    v["BTX"] = oem(trim(in.email));
    v["POSTFACH"] = digitsOf(oem(in.poBox));
    // Only the first character of the caption is stored, so a caption beginning with "C" gives
    // "C"; no category gives "?".
    v["BRANCHE"] = category.empty() ? "?" : oem(category).substr(0, 1);
    v["BEMERKUNG"] = oem(trim(in.remark));
    v["SP1"] = oem(trim(in.sortKey));
    v["SP2"] = oem(trim(in.name2));
    v["LAND"] = oem(trim(in.country));
    v["ANREDE"] = oem(trim(in.anrede));
    return v;
}

std::string addressFieldLabel(const std::string& field) {
    for (const auto& f : kFormFields)
        if (field == f.field) return f.label;
    return field;
}

// Checks run before any lock is taken: required texts first, then duplicates. After a duplicate
// the caller repeats the call with that record in resumeAfter, until no further candidate turns
// up.
SaveResult saveAddress(const AddressInput& in, uint32_t currentRecord, uint32_t resumeAfter,
                       const db::RecordImage* image, const Resolutions* answers, const db::FieldTexts* shown) {
    if (trim(in.name).empty()) return refused(115, "Name darf nicht leer sein");
    if (trim(in.sortKey).empty()) return refused(116, "Sortierfeld darf nicht leer sein");
    try {
        CountryRule country = findCountry(in.country);

        if (auto hit = findDuplicate(in, country, currentRecord, resumeAfter)) {
            SaveResult r;
            r.kind = SaveResult::Kind::Duplicate;
            r.record = hit->record;
            r.flags = hit->flags;
            return r;
        }

        Table& t = kundenst();
        SaveResult r;
        r.isNew = currentRecord == 0;
        // With a loaded image the save is a comparison field by field; without one, the branch
        // below overwrites the record.
        if (!r.isNew && image && image->loaded()) {
            // Lock, compare, write and unlock in one step; deleted or reused meanwhile is refused.
            if (image->recno != currentRecord) return refused(0, kReusedText, 20);
            SaveResult g = saveMerged(t, in, country, *image, answers, shown);
            // Conflicts, lock failures and refusals go back unchanged, before KUN2 or the title is
            // touched.
            if (g.kind != SaveResult::Kind::Saved) return g;
            r.othersKept = g.othersKept;
            r.image = std::move(g.image);
            r.record = currentRecord;
        } else if (!r.isNew) {
            t.goTo(currentRecord);
            if (t.eof() || !t.lockRecord(currentRecord)) {
                r.kind = SaveResult::Kind::LockFailed;
                return r;
            }
            // Deleted meanwhile at another workstation: writing would hide the input in a
            // record that every view skips.
            if (numberOf(t) == db::kDeletedNumber) {
                t.unlockRecord(currentRecord);
                return refused(0, kGoneText, 20);
            }
            t.putString("ANWEND2", G().KRZ);
            writeFields(t, in, country);
            // Committed while the lock is still held, so the next workstation to get it reads the
            // finished record.
            t.commit();
            t.unlockRecord(currentRecord);
            r.record = currentRecord;
        } else {
            // Held to the end of this block, past the commit. Released earlier, a second
            // workstation could read the same highest number and hand it out again.
            NumberingLock lock(t.path());
            if (!lock.acquire()) {
                return refused(0, "Die Adressnummer kann gerade nicht vergeben werden, "
                                  "weil ein anderer Arbeitsplatz nummeriert. Bitte noch einmal speichern.");
            }
            // A postcode the country does not use is passed as empty, so it cannot influence the
            // prefix.
            std::string prefix =
                numberPrefix(country, country.p1z > 0 ? in.plz : std::string_view{}, country.p2z > 0 ? in.plz2 : "");
            NumberChoice choice = chooseNumber(t, prefix);
            if (choice.number == 0) return refused(0, choice.message, 20);
            t.setOrder("KUNDX");
            // A deleted address is reused before the table grows. If that record is locked the
            // save gives up instead of appending.
            if (t.seek(Value::str(kDeletedKey)) && !t.eof()) {
                uint32_t rec = t.recno();
                if (!t.lockRecord(rec)) {
                    r.kind = SaveResult::Kind::LockFailed;
                    return r;
                }
            } else {
                t.appendBlank();
            }
            r.record = t.recno();
            blankRecord(t);
            t.putString("ANWEND1", G().KRZ);
            t.putDate("ANLDAT", vd::Date::today());
            t.putNumber("KUNDEN_NR", choice.number);
            writeFields(t, in, country);
            t.commit();
            t.unlockRecord(r.record);
        }
        // The branches meet here, and the number is read back from the record because the edit
        // branches have not determined it.
        t.goTo(r.record);
        r.kind = SaveResult::Kind::Saved;
        r.number = numberOf(t);
        G().KUN2 = STR(r.number, 6);
        r.title = G().KUN2 + " " + trim(in.name);
        r.message = {"Adresse wurde gespeichert!", 5, 113};
        return r;
    } catch (const std::exception& e) {
        return refused(0, std::string("Die Adresse wurde nicht gespeichert: ") + e.what(), 20);
    }
}

// ---- deleting -----------------------------------------------------------------------------

namespace {

// Dependents of an address: each record the order finds for the key is locked, changed so that
// it leaves the key's range, committed and unlocked, until none is left. False when a record
// stays locked.
bool changeEachOf(Table& tb, const char* order, const std::string& key,
                  const std::function<void(Table&)>& change) {
    tb.setOrder(order);
    // The search starts again from the key after each change. A change that left the record under
    // the key would make this loop endless.
    while (tb.seek(Value::str(key)) && !tb.eof()) {
        const uint32_t rec = tb.recno();
        // Records handled before the failure stay changed.
        if (!lockWithRetry(tb, rec)) return false;
        change(tb);
        tb.commit();
        tb.unlockRecord(rec);
    }
    return true;
}

}  // namespace

// Works in a fixed order: entries keyed by TERMKEY are detached, the address is marked, then
// additional data and contacts follow. A lock failure in the last two is therefore reported when
// the address itself is already marked.
DeleteResult deleteAddress(uint32_t record, const NoteWindowQuery& noteOpen) {
    DeleteResult r;
    if (record == 0) {
        r.message = {"Adresse muß zuerst vorhanden sein!", 3, 0};
        return r;
    }
    try {
        Table& t = kundenst();
        t.setOrder("FIRMAX");
        t.goTo(record);
        if (t.eof() || numberOf(t) == db::kDeletedNumber) {
            r.message = {"Adresse muß zuerst vorhanden sein!", 3, 0};
            return r;
        }
        if (noteOpen) {
            // The query is optional; a non-zero window stops the deletion before anything is
            // changed.
            if (uintptr_t w = noteOpen(record)) {
                r.kind = DeleteResult::Kind::NoteOpen;
                r.noteWindow = w;
                r.message = {"Notiz zu Adresse ist aktiv!\nLöschen ist nicht möglich.", 20, 112};
                return r;
            }
        }
        t.skip(-1);
        // Determined now, because marking changes the fields of the record and with them its place
        // in the order. The first address has no predecessor and stands in for itself.
        uint32_t predecessor = t.bof() ? record : t.recno();
        t.goTo(record);
        r.hadContacts = t.getNumber("ANZANSPR") > 0;
        // Taken before the number is overwritten, as the dependent records are found only through
        // it.
        const std::string key = STR(t.getNumber("KUNDEN_NR"), 6);
        const std::string lockText = "Ein Datensatz zur Adresse ist gesperrt; die Adresse wurde nicht vollständig gelöscht.";

        auto lockFailed = [&r, &lockText] {
            r.kind = DeleteResult::Kind::LockFailed;
            r.message = {lockText, 20, 0};
            return r;
        };
        if (auto& vp = app().verdbf()) {
            if (!changeEachOf(vp->table(), "VERDBF1", key, [](Table& v) { v.putString("TERMKEY", ""); }))
                return lockFailed();
        }

        t.goTo(record);
        if (!t.lockRecord(record)) {
            r.kind = DeleteResult::Kind::LockFailed;
            return r;
        }
        const std::string mark(1, db::kDeletedMark);
        // This number makes other functions skip the record and lets saveAddress() find it for
        // reuse. Fields not overwritten here keep their contents until blankRecord() runs.
        t.putNumber("KUNDEN_NR", db::kDeletedNumber);
        for (const char* f : {"FIRMA", "SP1", "PLZ", "FSORT", "SP3", "SP4"}) t.putString(f, mark);
        t.putString("NOTIZ", "");
        t.putString("NOTIZTAB", "");
        t.commit();
        t.unlockRecord(record);

        if (auto& zp = app().zusatz()) {
            if (!changeEachOf(zp->table(), "ZUSATZ", key, [](Table& z) {
                    // The new key takes the record out of the range being searched, so the loop
                    // can end.
                    z.putString("ADRNR", kDeletedKey);
                    z.deleteRecord();
                }))
                return lockFailed();
        }
        // The contact table is searched only when the address's own counter was above zero.
        if (r.hadContacts) {
            if (auto& kp = app().kontakt()) {
                if (!changeEachOf(kp->table(), "PARTX", key, [&mark](Table& k) {
                        k.putNumber("KUNDNR1", db::kDeletedNumber);
                        for (const char* f : {"NAME1", "VORNAME1", "INFOKZ2", "HANDY_IND", "GESCHTEL_I"})
                            k.putString(f, mark);
                    }))
                    return lockFailed();
            }
        }

        t.setOrder("FIRMAX");
        t.goTo(predecessor);
        // If the deleted address was the first, the predecessor is the marked record itself, and
        // the top of the order is taken instead.
        if (t.eof() || numberOf(t) == db::kDeletedNumber) t.goTop();
        // 0 tells the window that no address is left to show.
        r.current = atRealRecord(t) ? t.recno() : 0;
        r.kind = DeleteResult::Kind::Deleted;
        return r;
    } catch (const std::exception& e) {
        r.kind = DeleteResult::Kind::LockFailed;
        r.message = {std::string("Die Adresse wurde nicht gelöscht: ") + e.what(), 20, 0};
        return r;
    }
}

// ---- navigation ---------------------------------------------------------------------------

uint32_t stepAddress(uint32_t current, bool forward, const std::string& kun2) {
    Table& t = kundenst();
    // Without a current record the direction plays no part: the address with the KUN2 number is
    // shown, or the first one if that is missing.
    if (current == 0) {
        t.setOrder("KUNDX");
        if (!t.seek(Value::str(STR(std::atof(kun2.c_str()), 6))) || t.eof()) t.goTop();
        return atRealRecord(t) ? t.recno() : 0;
    }
    t.setOrder("FIRMAX");
    t.goTo(current);
    t.skip(forward ? 1 : -1);
    // Stepping back from the first address wraps to the last, passing over marked records at the
    // end of the order.
    if (!forward && t.bof()) {
        t.goBottom();
        while (!t.bof() && !t.eof() && numberOf(t) == db::kDeletedNumber) t.skip(-1);
    } else if (forward && t.eof()) {
        t.goTop();
    }
    return atRealRecord(t) ? t.recno() : 0;
}

std::optional<uint32_t> searchAddress(std::string_view utf8Text) {
    std::string key = FSORT(oem(std::string(utf8Text) + " "));
    // No key means that no search took place, which differs from a search that found no address
    // and returns 0.
    if (key.empty()) return std::nullopt;
    Table& t = kundenst();
    t.setOrder("FIRMAX");
    t.seek(Value::str(key), true);
    // The seek stops at the first key not below the text. Behind the last address, or on a marked
    // one, the address before it is the closest.
    if (t.eof() || numberOf(t) == db::kDeletedNumber) t.skip(-1);
    return atRealRecord(t) ? t.recno() : 0;
}

// ---- what the windows show of a record ----------------------------------------------------

namespace {
// The record, or null when it does not exist (the table stays positioned on it).
Table* addressAt(uint32_t record) {
    // Callers read through the returned pointer at once, since any later positioning moves the
    // same cursor.
    if (record == 0) return nullptr;
    Table& t = kundenst();
    t.goTo(record);
    return t.eof() ? nullptr : &t;
}
}  // namespace

bool addressHasNote(uint32_t record) {
    Table* t = addressAt(record);
    return t && !trim(t->getMemo("NOTIZ")).empty();
}

std::string deleteConfirmTitle(uint32_t record) {
    Table* t = addressAt(record);
    if (!t) return {};
    return STR(t->getNumber("KUNDEN_NR"), 6) + " " + fieldUtf8(*t, "FIRMA");
}

std::map<int, std::string> candidateTexts(uint32_t record) {
    std::map<int, std::string> out;
    Table* t = addressAt(record);
    if (!t) return out;
    // These are the control ids fill() uses for the same fields, so a candidate can be laid over
    // the form.
    const std::pair<int, const char*> fields[] = {{115, "FIRMA"},   {117, "SP2"},     {119, "STRASSE"},
                                                  {118, "POSTFACH"}, {108, "ORT"},    {120, "TELEFON"},
                                                  {121, "TELEFAX"},  {122, "BEMERKUNG"}, {123, "PLZ"}};
    for (const auto& [id, f] : fields) out[id] = fieldUtf8(*t, f);
    return out;
}

// ---- postcode autofill --------------------------------------------------------------------

AutofillResult postcodeAutofill(std::string_view countryIn, std::string_view plzIn, std::string_view townIn,
                                std::string_view phoneIn, std::string_view faxIn) {
    // The result starts as a copy of the input, so an early return leaves the form as it was.
    AutofillResult r;
    r.town = std::string(townIn);
    r.phone = std::string(phoneIn);
    r.fax = std::string(faxIn);
    const std::string plz = oem(trim(plzIn));
    const bool townEmpty = trim(townIn).empty();
    // A phone text without digits, such as "/", counts as empty.
    const bool phoneEmpty = digitsOf(phoneIn).empty();
    if (plz.empty() || !(townEmpty || phoneEmpty)) return r;
    const std::string country = oem(trim(countryIn));
    Table& t = kundenst();
    t.setOrder("POSTLZ");
    if (!t.seek(Value::str(plz))) return r;
    while (!t.eof() && fieldText(t, "LAND") != country) t.skip(1);
    // The loop above skips other countries and may run past the postcode, so the postcode is
    // compared again.
    if (t.eof() || fieldText(t, "PLZ") != plz) return r;
    if (townEmpty) {
        r.town = fieldUtf8(t, "ORT");
        r.changed = true;
    }
    if (phoneEmpty) {
        // Goes on to the first address of this country that has a phone number or lies outside the
        // postcode; the next test tells the two apart.
        while (!t.eof() && ((fieldText(t, "PLZ") == plz && fieldText(t, "TELEFON").empty()) ||
                            fieldText(t, "LAND") != country))
            t.skip(1);
        if (!t.eof() && fieldText(t, "PLZ") == plz) {
            auto tokens = phoneTokens(fieldText(t, "TELEFON"));
            if (!tokens.empty()) {
                // The first token is taken as the area code: "0316/8010" gives "0316/".
                std::string area = oemToUtf8(tokens.front()) + "/";
                r.phone = area;
                // A fax number already typed is kept, even when the phone gets the area code.
                if (digitsOf(faxIn).empty()) r.fax = area;
                r.changed = true;
            }
        }
    }
    return r;
}

}  // namespace vd::addr
