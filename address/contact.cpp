/*
 * Holds the logic of the contact person window: which address and contact are shown, the texts of
 * the form, stepping, searching, saving and deleting. A ContactView carries the record numbers
 * between calls, while G().KUN2 and G().PART2 pass the same choice to the rest of the program. The
 * usual path is openContactView, fillContactForm, a stepping call or an edit, then saveContact.
 * The image read by fillContactForm must be in the view when saveContact runs, as it is the base
 * for telling this user's changes from those made elsewhere. Both tables are shared, so functions
 * set order and position themselves.
 */
#include "address/contact.h"

#include "app/appobject.h"
#include "app/globals.h"
#include "base/settings.h"
#include "data/catalog.h"
#include "data/nettable.h"
#include "print/address_block.h"
#include "util/codepage.h"
#include "util/strutil.h"

namespace vd {

namespace {

constexpr const char* kCrLf = "\r\n";

std::string trim(std::string_view s) {
    size_t b = s.find_first_not_of(' ');
    if (b == std::string_view::npos) return {};
    return std::string(s.substr(b, s.find_last_not_of(' ') - b + 1));
}

// Code page 850 text padded with blanks or cut to width.
std::string fit(const std::string& utf8, size_t width) {
    std::string s = utf8ToOem(utf8);
    // Cutting by bytes is right only because the text is already in code page 850, one byte per
    // character.
    s.resize(width, ' ');
    return s;
}

std::string text(const db::Table& t, std::string_view field) { return oemToUtf8(trim(t.getString(field))); }

std::string num6(double n) { return STR(n, 6); }
// Right-aligns a number text as the keys need it: "12" becomes "    12". Six or more characters
// are returned trimmed but uncut.
std::string num6(const std::string& s) {
    std::string t = trim(s);
    return t.size() >= 6 ? t : std::string(6 - t.size(), ' ') + t;
}

db::Table& addresses() { return OAPP()->kundenst()->table(); }
db::Table& contacts() { return OAPP()->kontakt()->table(); }

// An address counts as gone past the end, when flagged deleted, or when it carries the reserved
// number. The end is tested first because there is no record to read there.
bool addressGone(db::Table& t) {
    return t.eof() || t.deleted() || int(t.getNumber("KUNDEN_NR")) == db::kDeletedNumber;
}

// First contact record of the address (0 when it has none); leaves PARTX set.
uint32_t firstContact(const std::string& number) {
    db::Table& p = contacts();
    p.setOrder("PARTX");
    if (!p.seek(db::Value::str(number)) || p.eof()) return 0;
    // The number is compared again after the seek, so a record of another address is never taken
    // for the first contact.
    return num6(p.getNumber("KUNDNR1")) == number ? p.recno() : 0;
}

bool belongs(db::Table& p, const std::string& number) {
    return !p.eof() && !p.bof() && num6(p.getNumber("KUNDNR1")) == number;
}

// Takes the current address record as the shown one; its first contact when withFirst.
void showCurrentAddress(ContactView& view, bool withFirst) {
    db::Table& a = addresses();
    if (a.eof()) {
        view.addressRecno = 0;
        view.addressNumber = num6(std::string());
    } else {
        view.addressRecno = a.recno();
        view.addressNumber = num6(a.getNumber("KUNDEN_NR"));
        G().KUN2 = view.addressNumber;
    }
    if (withFirst) {
        view.contactRecno = view.addressRecno ? firstContact(view.addressNumber) : 0;
        G().PART2 = view.contactRecno;
    }
}

void writePartName(const std::string& name) {
    WRITEPVPROFSTRING("Optionen", "PartName", name, G().INIDATEI);
}

ContactResult refused(const char* message, int ticks, int control) {
    ContactResult r;
    r.kind = ContactResult::Refused;
    r.message = message;
    r.ticks = ticks;
    r.control = control;
    return r;
}

ContactResult lockFailed() {
    ContactResult r;
    r.kind = ContactResult::LockFailed;
    return r;
}

// The fields the contact form writes, with their captions for the conflict question.
const std::pair<const char*, const char*> kContactFields[] = {
    {"NAME1", "Name"},          {"VORNAME1", "Vorname"},      {"FUNKTION1", "Funktion"},
    {"ABTEILUNG1", "Abteilung"}, {"BEREICH1", "Bereich"},      {"TELEFON1", "Telefon privat"},
    {"HANDY", "Handy"},         {"TELGESCH", "Telefon geschäftlich"}, {"GEBTAG", "Geburtstag"},
    {"TELEFAX1", "Telefax"},    {"EMAIL", "E-Mail"},          {"SEX", "Geschlecht"},
    {"INFOKZ1", "Korrespondenzsprache"}, {"BEMERK11", "Bemerkung (1. Zeile)"}, {"BEMERK12", "Bemerkung (2. Zeile)"},
};
constexpr const char* kContactGoneText =
    "Der Ansprechpartner wurde inzwischen an einem anderen Arbeitsplatz gelöscht. Es wurde nichts gespeichert.";
// A reused record belongs to another address, or was made anew.
const std::vector<std::string> kContactIdentity = {"KUNDNR1", "ANLDAT1", "ANWEND11"};

std::vector<std::string> contactImageFields() {
    std::vector<std::string> n;
    for (const auto& f : kContactFields) n.push_back(f.first);
    for (const auto& f : kContactIdentity) n.push_back(f);
    return n;
}

std::string contactFieldLabel(const std::string& field) {
    for (const auto& f : kContactFields)
        if (field == f.first) return f.second;
    return field;
}

std::string rtrim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// The stored values (code page 850) that the form's input stands for.
db::FieldTexts contactFieldTexts(const ContactFields& in, const std::string& remark1, const std::string& remark2) {
    db::FieldTexts v;
    v["NAME1"] = rtrim(fit(in.name, 25));
    v["VORNAME1"] = rtrim(fit(in.vorname, 12));
    v["FUNKTION1"] = rtrim(fit(in.funktion, 30));
    v["ABTEILUNG1"] = rtrim(fit(in.abteilung, 30));
    v["BEREICH1"] = rtrim(fit(in.bereich, 20));
    v["TELEFON1"] = rtrim(fit(in.telPriv, 20));
    v["HANDY"] = rtrim(fit(in.handy, 20));
    v["TELGESCH"] = rtrim(fit(in.telGesch, 20));
    v["GEBTAG"] = rtrim(DTOS(in.gebtag));
    v["TELEFAX1"] = rtrim(fit(in.fax, 20));
    v["EMAIL"] = rtrim(fit(in.email, 120));
    // Only the first character is stored. Trimming comes first because the entry "     ?" begins
    // with blanks; it is stored as "?", which sexIndex maps back to the fourth entry.
    v["SEX"] = rtrim(utf8ToOem(trim(in.sexEntry).substr(0, 1)));
    v["INFOKZ1"] = rtrim(utf8ToOem(in.languageEntry.substr(0, 1)));
    v["BEMERK11"] = rtrim(utf8ToOem(remark1));
    v["BEMERK12"] = rtrim(utf8ToOem(remark2));
    return v;
}

// Index fields computed from the telephone numbers: written with their source.
void writeContactDerived(db::Table& p, const db::FieldTexts& v, const std::vector<std::string>& written) {
    auto has = [&written](const char* f) {
        for (const auto& w : written)
            if (w == f) return true;
        return false;
    };
    if (has("TELEFON1")) p.putString("INFOKZ2", CHARONLY("0123456789", v.at("TELEFON1")));
    if (has("HANDY")) p.putString("HANDY_IND", CHARONLY("0123456789", v.at("HANDY")));
    if (has("TELGESCH")) p.putString("GESCHTEL_I", CHARONLY("0123456789", v.at("TELGESCH")));
    p.putString("ANWEND12", utf8ToOem(G().KRZ));
    p.putDate("AENDDAT1", Date::today());
}

db::RecordImage contactImage(uint32_t recno) {
    if (!recno) return {};
    db::Table& p = contacts();
    p.goTo(recno);
    // A deleted contact gives an empty image, so contactState and saveContact do not take it for a
    // loaded base.
    if (p.eof() || p.deleted() || int(p.getNumber("KUNDNR1")) == db::kDeletedNumber) return {};
    return db::readImage(p, contactImageFields());
}

}  // namespace

const std::vector<std::string>& sexEntries() {
    static const std::vector<std::string> e{"männlich", "weiblich", "Ressource", "     ?"};
    return e;
}
const std::vector<std::string>& languageEntries() {
    static const std::vector<std::string> e{"Deutsch", "Englisch", "Französisch"};
    return e;
}

// Blank counts as the first entry, which is therefore the selection for a new contact. Any unknown
// letter falls to the last entry.
int sexIndex(const std::string& sex) {
    if (sex == "M" || sex == "m" || sex == " " || sex.empty()) return 0;
    if (sex == "f" || sex == "F" || sex == "w" || sex == "W") return 1;
    if (sex == "r" || sex == "R") return 2;
    return 3;
}

int languageIndex(const std::string& k) { return k == "E" ? 1 : k == "F" ? 2 : 0; }

// Splits the remark over the two stored lines: a line break starts the next line, long paragraphs
// wrap at a blank, and text beyond the second line is dropped.
std::pair<std::string, std::string> wrapRemark(const std::string& utf8, size_t width) {
    // Works on code page 850: one byte per character.
    const std::string s = utf8ToOem(utf8);
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos <= s.size() && lines.size() < 2) {
        size_t nl = s.find('\n', pos);
        std::string para = s.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        if (!para.empty() && para.back() == '\r') para.pop_back();
        // The body runs at least once so that an empty paragraph still takes a line: with "\nabc"
        // the first line stays empty and "abc" is the second.
        do {
            if (para.size() <= width) {
                lines.push_back(para);
                para.clear();
                break;
            }
            // Break at the last blank that lets the line fit, else hard at the width.
            size_t cut = para.rfind(' ', width);
            if (cut == std::string::npos || cut == 0) {
                lines.push_back(para.substr(0, width));
                para.erase(0, width);
            } else {
                lines.push_back(para.substr(0, cut));
                para.erase(0, cut + 1);
            }
        } while (!para.empty() && lines.size() < 2);
        if (nl == std::string::npos) break;
        pos = nl + 1;
    }
    // Short remarks are filled up with empty lines, so both indexes below exist.
    lines.resize(2);
    auto rt = [](std::string x) {
        size_t e = x.find_last_not_of(' ');
        return e == std::string::npos ? std::string() : x.substr(0, e + 1);
    };
    return {oemToUtf8(rt(lines[0])), oemToUtf8(rt(lines[1]))};
}

std::string contactWindowRefusal() {
    VD_DDE* app = OAPP();
    if (!app || !app->kundenst()) return "Keine Adressen gefunden!";
    db::Table& a = addresses();
    a.goTop();
    return addressGone(a) ? "Keine Adressen gefunden!" : std::string();
}

ContactView openContactView() {
    ContactView view;
    db::Table& a = addresses();
    a.setOrder("KUNDX");
    // The address last used elsewhere in the program is tried first; if it is missing or gone, the
    // first one in number order is shown.
    if (!a.seek(db::Value::str(num6(G().KUN2))) || addressGone(a)) a.goTop();
    showCurrentAddress(view, false);
    view.contactRecno = 0;
    if (view.addressRecno) {
        db::Table& p = contacts();
        p.setOrder("PARTX");
        if (G().PART2 > 0 && G().PART2 <= p.recCount()) p.goTo(G().PART2);
        if (G().PART2 > 0 && belongs(p, view.addressNumber)) {
            view.contactRecno = p.recno();
        } else {
            // Without a usable PART2 the name last shown is looked up under this address, with
            // number and name joined as the key. Someone moving between addresses so stays with
            // the same name where it exists; otherwise the first contact is taken.
            const std::string last = GETPVPROFSTRING("Optionen", "PartName", "", G().INIDATEI);
            if (!last.empty() && p.seek(db::Value::str(view.addressNumber + utf8ToOem(last))) &&
                belongs(p, view.addressNumber))
                view.contactRecno = p.recno();
            else
                view.contactRecno = firstContact(view.addressNumber);
        }
    }
    G().PART2 = view.contactRecno;
    return view;
}

// Fills the summary of the address and, with withContact, the input fields. Record number 0 puts
// the table past its end, so the same reading code yields blank fields. It moves both tables and
// stores the shown name in the ini file.
ContactForm fillContactForm(const ContactView& view, bool withContact) {
    ContactForm f;
    db::Table& a = addresses();
    if (view.addressRecno) a.goTo(view.addressRecno);
    else a.goTo(a.recCount() + 1);  // past the end: blank fields

    BlockInput in;
    in.number = num6(a.getNumber("KUNDEN_NR"));
    in.firma = text(a, "FIRMA");
    in.sp2 = text(a, "SP2");
    in.plz = text(a, "PLZ");
    in.plz2 = text(a, "PLZ2");
    in.ort = text(a, "ORT");
    in.strasse = text(a, "STRASSE");
    in.postfach = text(a, "POSTFACH");
    in.land = text(a, "LAND");
    in.anrede = oemToUtf8(a.getString("ANREDE"));
    f.count = int(a.getNumber("ANZANSPR"));
    const AddressBlock b = LADRUCK(in);
    int last = 2;
    for (int i = 3; i <= 8; ++i)
        if (!b[size_t(i)].empty()) last = i;
    for (int i = 1; i <= last; ++i) f.summary += b[size_t(i)] + kCrLf;
    std::string phones;
    // An empty field is left out together with its label, and a blank is set only between two
    // entries.
    auto part = [&](const std::string& label, const char* field) {
        const std::string v = text(a, field);
        if (v.empty()) return;
        if (!phones.empty()) phones += ' ';
        phones += label + " " + v;
    };
    part("TEL", "TELEFON");
    part("FAX", "TELEFAX");
    part(G().TELEX_TEXT, "TELEX");
    part(G().BTX_TEXT, "BTX");
    f.summary += phones + kCrLf;
    const std::string remark = text(a, "BEMERKUNG");
    if (!remark.empty()) f.summary += remark + kCrLf;
    if (G().KUND_NOT && view.addressRecno) {
        // The note is cut while still in code page 850, so the cut cannot fall inside a UTF-8
        // character.
        std::string note = a.getMemo("NOTIZ");
        if (!note.empty()) f.summary += trim(oemToUtf8(note.substr(0, 5000)));
    }

    f.withContact = withContact;
    if (!withContact) return f;
    f.title = "Ansprechpartner zu " + view.addressNumber;

    db::Table& p = contacts();
    if (view.contactRecno) p.goTo(view.contactRecno);
    else p.goTo(p.recCount() + 1);
    const std::string sex = p.eof() ? std::string() : p.getString("SEX");
    f.sexSelection = sexIndex(sex);
    f.languageSelection = languageIndex(p.eof() ? std::string() : p.getString("INFOKZ1"));
    ContactFields& c = f.fields;
    c.name = text(p, "NAME1");
    // openContactView looks for this name next time. A new contact clears it, which makes the
    // first contact the fallback.
    writePartName(view.contactRecno ? c.name : std::string());
    c.vorname = text(p, "VORNAME1");
    c.funktion = text(p, "FUNKTION1");
    c.abteilung = text(p, "ABTEILUNG1");
    c.bereich = text(p, "BEREICH1");
    c.gebtag = p.getDate("GEBTAG");
    if (view.contactRecno) {
        c.telPriv = text(p, "TELEFON1");
        c.telGesch = text(p, "TELGESCH");
        c.handy = text(p, "HANDY");
        c.fax = text(p, "TELEFAX1");
        c.email = text(p, "EMAIL");
        c.remark = text(p, "BEMERK11");
        const std::string r2 = text(p, "BEMERK12");
        if (!r2.empty()) c.remark += kCrLf + r2;
    } else {
        // A new contact person starts with the address's numbers and e-mail.
        c.telGesch = text(a, "TELEFON");
        c.handy = text(a, "TELEX");
        c.fax = text(a, "TELEFAX");
        c.email = text(a, "BTX");
    }
    c.sexEntry = sexEntries()[size_t(f.sexSelection)];
    c.languageEntry = languageEntries()[size_t(f.languageSelection)];
    // Read last, as the base for a later save; for a new contact it stays empty.
    f.image = contactImage(view.contactRecno);
    return f;
}

bool searchAddress(ContactView& view, const std::string& typed) {
    // The typed text is folded like a sort key. If nothing is left, the function returns false and
    // the view stays unchanged.
    const std::string key = FSORT(utf8ToOem(typed) + " ");
    if (key.empty()) return false;
    db::Table& a = addresses();
    a.setOrder("FIRMAX");
    // The soft seek stops at the next greater key when there is no exact one. Past the end the
    // last address is taken, on a deleted record the one before it. The result is still true then,
    // but FIRMAI is not set.
    a.seek(db::Value::str(key), true);
    if (a.eof() || addressGone(a)) {
        if (a.eof()) a.goBottom();
        else a.skip(-1);
    } else {
        // The text as typed, so that it comes back whole in the reopened window.
        G().FIRMAI = typed;
    }
    showCurrentAddress(view, true);
    return true;
}

void previousAddress(ContactView& view) {
    db::Table& a = addresses();
    a.setOrder("FIRMAX");
    // No address shown (the one followed was not found): as from past the end.
    if (view.addressRecno) {
        a.goTo(view.addressRecno);
        a.skip(-1);
    }
    if (!view.addressRecno || a.bof()) {
        a.goBottom();
        // After wrapping, deleted records at the end are passed over backwards. The counter allows
        // at most one step per record, so the loop ends even when no valid address is left.
        for (uint32_t guard = a.recCount(); guard && !a.bof() && addressGone(a); --guard) a.skip(-1);
    }
    showCurrentAddress(view, true);
}

void nextAddress(ContactView& view) {
    db::Table& a = addresses();
    a.setOrder("FIRMAX");
    if (view.addressRecno) {
        a.goTo(view.addressRecno);
        a.skip(1);
    }
    // addressGone is also true past the end, so this one test covers both the wrap to the first
    // address and running into a deleted one.
    if (!view.addressRecno || addressGone(a)) a.goTop();
    showCurrentAddress(view, true);
}

void previousContact(ContactView& view) {
    db::Table& p = contacts();
    p.setOrder("PARTX");
    if (!view.contactRecno) {
        // From an empty form the step goes to the first contact of the address, not to the last.
        p.seek(db::Value::str(view.addressNumber));
    } else {
        p.goTo(view.contactRecno);
        p.skip(-1);
        if (!belongs(p, view.addressNumber)) {
            // The last one: just before the next address number.
            p.seek(db::Value::str(num6(std::stod("0" + trim(view.addressNumber)) + 1)), true);
            if (p.eof()) p.goBottom();
            else p.skip(-1);
        }
    }
    // An address without contacts ends here on a foreign record or none, and the view then shows
    // 0.
    view.contactRecno = belongs(p, view.addressNumber) ? p.recno() : 0;
    G().PART2 = view.contactRecno;
}

void nextContact(ContactView& view) {
    db::Table& p = contacts();
    p.setOrder("PARTX");
    if (!view.contactRecno) {
        view.contactRecno = firstContact(view.addressNumber);
    } else {
        p.goTo(view.contactRecno);
        p.skip(1);
        // Leaving the address's range, at its last contact or at the end of the table, wraps to
        // its first contact.
        view.contactRecno = belongs(p, view.addressNumber) ? p.recno() : firstContact(view.addressNumber);
    }
    G().PART2 = view.contactRecno;
}

void newContact(ContactView& view) {
    // Record 0 stands for a new contact: fillContactForm then offers the address's numbers and
    // saveContact creates a record. An image still in the view does no harm, as saveContact asks
    // for 0 first.
    view.contactRecno = 0;
    G().PART2 = 0;
}

void followAddress(ContactView& view) {
    db::Table& a = addresses();
    a.setOrder("KUNDX");
    // Unlike openContactView there is no fallback to another address: an unknown number leaves the
    // view empty, and KUN2 keeps the number that was asked for.
    if (!a.seek(db::Value::str(num6(G().KUN2)))) a.goTo(a.recCount() + 1);
    showCurrentAddress(view, true);
}

bool shownAddressDeleted(const ContactView& view) {
    if (!view.addressRecno) return false;
    db::Table& a = addresses();
    a.goTo(view.addressRecno);
    return !a.eof() && int(a.getNumber("KUNDEN_NR")) == db::kDeletedNumber;
}

std::vector<uint32_t> contactsOf(const std::string& number) {
    std::vector<uint32_t> out;
    db::Table& p = contacts();
    p.setOrder("PARTX");
    const std::string key = num6(number);
    if (!p.seek(db::Value::str(key))) return out;
    // Collects record numbers in key order, so the first element is also the first contact. The
    // counter bounds the walk by the size of the table.
    for (uint32_t guard = p.recCount(); guard && belongs(p, key); --guard) {
        out.push_back(p.recno());
        p.skip(1);
    }
    return out;
}

namespace {

// A contact person the form loaded: what this user changed is written under the record lock.
ContactResult saveShownContact(ContactView& view, const ContactFields& in, const db::Resolutions* answers) {
    const auto [remark1, remark2] = wrapRemark(in.remark);
    db::RecordImage base = view.image;
    db::FieldTexts mine = contactFieldTexts(in, remark1, remark2);
    // Answers to earlier questions change base and input before the comparison, so the second call
    // can go through where the first ended in a conflict.
    db::applyResolutions(base, mine, answers);
    db::Table& p = contacts();
    const db::GuardedSave g = db::saveGuarded(
        p, base, mine, kContactIdentity,
        [](const db::Table& t) { return int(t.getNumber("KUNDNR1")) == db::kDeletedNumber; },
        [&mine](db::Table& t, const db::MergePlan& plan) { writeContactDerived(t, mine, plan.write); });
    ContactResult r;
    switch (g.kind) {
    case db::GuardedSave::Kind::LockFailed: return lockFailed();
    case db::GuardedSave::Kind::Gone:
        return refused(kContactGoneText, 20, contactctl::Name);
    case db::GuardedSave::Kind::Conflict:
        // Handed back with the questions; the caller repeats the save with the answers.
        r.kind = ContactResult::Conflict;
        r.questions = db::questionsOf(g.plan, contactFieldLabel, [](const std::string& t) { return oemToUtf8(t); });
        return r;
    case db::GuardedSave::Kind::Saved: break;
    }
    r.recno = view.contactRecno;
    G().PART2 = r.recno;
    // The stored state becomes the new base, so a second save from the same form does not see its
    // own changes as foreign ones.
    view.image = contactImage(r.recno);
    r.othersKept = !g.plan.keptTheirs.empty() || (answers && !answers->empty());
    r.kind = ContactResult::Saved;
    r.message = "Daten wurden gespeichert !";
    r.ticks = 5;
    return r;
}

}  // namespace

ContactResult saveContact(ContactView& view, const ContactFields& in, const db::Resolutions* answers) {
    // Padded to full field width because both go into the key of the duplicate test: 6 characters
    // number, 25 name and 12 first name.
    const std::string name = fit(in.name, 25);
    const std::string vorname = fit(in.vorname, 12);
    if (trim(name).empty()) return refused("Name darf nicht leer sein!", 3, contactctl::Name);

    db::Table& a = addresses();
    if (!view.addressRecno) return refused("Keine Adressen gefunden!", 3, contactctl::Name);
    a.goTo(view.addressRecno);
    if (a.eof()) return refused("Keine Adressen gefunden!", 3, contactctl::Name);
    const double number = a.getNumber("KUNDEN_NR");
    G().KUN2 = num6(number);

    db::Table& p = contacts();
    p.setOrder("PARTX");
    const bool isNew = view.contactRecno == 0;
    // Only a new contact is tested; an existing one would find itself.
    if (isNew && p.seek(db::Value::str(num6(number) + name + vorname)))
        return refused("Name ist bereits vorhanden!", 3, contactctl::Name);

    const auto [remark1, remark2] = wrapRemark(in.remark);

    ContactResult r;
    if (isNew) {
        if (!a.lockRecord()) return lockFailed();
        // The count is raised before the contact record exists. If locking a reused record then
        // fails, the raised count goes back with the failure so the caller can show it.
        r.count = int(a.getNumber("ANZANSPR")) + 1;
        a.putNumber("ANZANSPR", r.count);
        a.commit();
        a.unlockRecord();
        // Reuse the record of a deleted contact person when there is one.
        if (p.seek(db::Value::str(num6(db::kDeletedNumber)))) {
            if (!p.lockRecord()) {
                ContactResult f = lockFailed();
                f.count = r.count;
                return f;
            }
        } else {
            p.appendBlank();
        }
        p.putNumber("KUNDNR1", number);
        p.putDate("ANLDAT1", Date::today());
        p.putString("ANWEND11", utf8ToOem(G().KRZ));
    } else if (view.image.loaded() && view.image.recno == view.contactRecno) {
        return saveShownContact(view, in, answers);
    } else {
        p.goTo(view.contactRecno);
        if (p.eof() || !p.lockRecord()) return lockFailed();
        // Deleted meanwhile, or now a contact person of another address: never overwritten.
        if (p.deleted() || p.getNumber("KUNDNR1") != number) {
            p.unlockRecord(view.contactRecno);
            return refused(kContactGoneText, 20, contactctl::Name);
        }
    }
    const db::FieldTexts v = contactFieldTexts(in, remark1, remark2);
    std::vector<std::string> all;
    for (const auto& [f, text] : v) {
        db::putImageText(p, f, text);
        all.push_back(f);
    }
    // All fields are named as written, so a reused record loses the deletion marks that
    // deleteContact left in the three index fields.
    writeContactDerived(p, v, all);
    r.recno = p.recno();
    view.contactRecno = r.recno;
    G().PART2 = r.recno;
    // Committed before unlocking, so the next workstation to get the lock reads the finished
    // record.
    p.commit();
    p.unlockRecord(r.recno);
    view.image = contactImage(r.recno);
    r.kind = ContactResult::Saved;
    r.message = "Daten wurden gespeichert !";
    r.ticks = 5;
    return r;
}

db::StoredState contactState(const ContactView& view) {
    // A new contact, or an image of a different record, gives nothing to compare and counts as
    // unchanged.
    if (!view.contactRecno || view.image.recno != view.contactRecno) return db::StoredState::AsLoaded;
    return db::storedState(contacts(), view.image,
                           [](const db::Table& t) { return int(t.getNumber("KUNDNR1")) == db::kDeletedNumber; });
}

bool contactChangedElsewhere(const ContactView& view) { return contactState(view) != db::StoredState::AsLoaded; }

std::string deleteConfirmTitle(const ContactView& view) {
    db::Table& p = contacts();
    p.goTo(view.contactRecno);
    if (p.eof()) return {};
    return num6(p.getNumber("KUNDNR1")) + " " + text(p, "NAME1") + " " + text(p, "VORNAME1");
}

ContactResult deleteContact(ContactView& view) {
    ContactResult r;
    db::Table& a = addresses();
    db::Table& p = contacts();
    if (!view.addressRecno) return r;
    if (!view.contactRecno) {
        // Repairs a count left raised by a save that failed half-way.
        a.goTo(view.addressRecno);
        // The count is set to 0 only when it is raised and the address really has no contacts;
        // otherwise an empty result is returned.
        if (a.eof() || a.getNumber("ANZANSPR") == 0 || !contactsOf(view.addressNumber).empty()) return r;
        a.goTo(view.addressRecno);
        if (!a.lockRecord()) return lockFailed();
        a.putNumber("ANZANSPR", 0);
        a.commit();
        a.unlockRecord();
        r.kind = ContactResult::Saved;
        r.count = 0;
        return r;
    }
    p.goTo(view.contactRecno);
    if (p.eof() || !p.lockRecord()) return lockFailed();
    const std::string mark(1, db::kDeletedMark);
    // The record is not flagged deleted but moved to the reserved number, which takes it out of
    // the address's range and offers it to saveContact for reuse.
    p.putNumber("KUNDNR1", db::kDeletedNumber);
    p.putString("INFOKZ2", mark);
    p.putString("HANDY_IND", mark);
    p.putString("GESCHTEL_I", mark);
    p.commit();
    p.unlockRecord(view.contactRecno);

    // Counted anew from the table instead of subtracting one, so an earlier wrong count is put
    // right as well.
    const std::vector<uint32_t> rest = contactsOf(view.addressNumber);
    a.goTo(view.addressRecno);
    r.kind = ContactResult::Saved;
    // The contact is already deleted here, so the result is Saved with or without this lock; the
    // count is written and reported only with it.
    if (a.lockRecord()) {
        a.putNumber("ANZANSPR", double(rest.size()));
        a.commit();
        a.unlockRecord();
        r.count = int(rest.size());
    }
    // The view moves to the first remaining contact, or to 0 when that was the last one.
    view.contactRecno = rest.empty() ? 0 : rest.front();
    G().PART2 = view.contactRecno;
    r.control = contactctl::Close;
    return r;
}

}  // namespace vd
