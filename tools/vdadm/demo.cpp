// vdadm init DIR --demo N: a new data directory with N generated sample addresses (companies and
// persons, mostly German, some with contact persons and notes), saved through the address core
// so that numbers, sort keys and indexes are exactly as the program makes them. The same N always
// gives the same addresses.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "address/address.h"
#include "address/contact.h"
#include "app/appobject.h"
#include "app/globals.h"
#include "data/catalog.h"
#include "data/nettable.h"
#include "data/table.h"
#include "tools/codepage.h"
#include "tools/date.h"
#include "tools/vdadm/vdadm.h"

namespace vdadm {

namespace {

constexpr int kMaxDemo = 20000;

// Small deterministic generator (no dependence on the library's random engines).
class Rng {
public:
    explicit Rng(uint64_t seed) : s_(seed * 6364136223846793005ull + 1442695040888963407ull) {}
    // One linear congruential step modulo 2^64, with well-defined unsigned wrap-around. Each call
    // advances the state, so the order of calls decides all later values.
    uint32_t next() {
        s_ = s_ * 6364136223846793005ull + 1442695040888963407ull;
        // The low bits of such a generator repeat with short periods, so the upper 31 bits are
        // returned.
        return static_cast<uint32_t>(s_ >> 33);
    }
    // Gives 0 to n - 1; n must be above zero because it is the divisor.
    int below(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }
    template <class T>
    const T& pick(const std::vector<T>& v) { return v[static_cast<size_t>(below(static_cast<int>(v.size())))]; }

private:
    uint64_t s_;
};

struct Place {
    const char* country;
    const char* plz;
    const char* town;
    const char* area;  // dialling code as written in the phone field
};

// The 26 German rows must stay in front, because makeAddress uses that number as its bound for
// home addresses; the last 7 rows are abroad.
const std::vector<Place>& places() {
    static const std::vector<Place> p = {
        {"Deutschland", "10115", "Berlin", "030"},         {"Deutschland", "20095", "Hamburg", "040"},
        {"Deutschland", "80331", "München", "089"},        {"Deutschland", "50667", "Köln", "0221"},
        {"Deutschland", "60311", "Frankfurt am Main", "069"}, {"Deutschland", "70173", "Stuttgart", "0711"},
        {"Deutschland", "40210", "Düsseldorf", "0211"},    {"Deutschland", "04109", "Leipzig", "0341"},
        {"Deutschland", "01067", "Dresden", "0351"},       {"Deutschland", "30159", "Hannover", "0511"},
        {"Deutschland", "90402", "Nürnberg", "0911"},      {"Deutschland", "28195", "Bremen", "0421"},
        {"Deutschland", "69117", "Heidelberg", "06221"},   {"Deutschland", "69234", "Wiesloch", "06222"},
        {"Deutschland", "68159", "Mannheim", "0621"},      {"Deutschland", "76133", "Karlsruhe", "0721"},
        {"Deutschland", "79098", "Freiburg im Breisgau", "0761"}, {"Deutschland", "93047", "Regensburg", "0941"},
        {"Deutschland", "99084", "Erfurt", "0361"},        {"Deutschland", "24103", "Kiel", "0431"},
        {"Deutschland", "18055", "Rostock", "0381"},       {"Deutschland", "48143", "Münster", "0251"},
        {"Deutschland", "33602", "Bielefeld", "0521"},     {"Deutschland", "55116", "Mainz", "06131"},
        {"Deutschland", "66111", "Saarbrücken", "0681"},   {"Deutschland", "86150", "Augsburg", "0821"},
        {"Österreich", "1010", "Wien", "0043/1"},          {"Österreich", "8010", "Graz", "0043/316"},
        {"Schweiz", "8001", "Zürich", "0041/44"},          {"Schweiz", "3011", "Bern", "0041/31"},
        {"Niederlande", "1012 AB", "Amsterdam", "0031/20"}, {"Frankreich", "67000", "Strasbourg", "0033/3"},
        {"Großbritannien", "SW1A 1AA", "London", "0044/20"},
    };
    return p;
}

// Order and length matter in this and the following lists: pick() indexes by remainder of the
// size, so an added or moved entry changes the addresses a given N produces.
const std::vector<std::string> kSurnames = {
    "Müller", "Schmidt", "Schneider", "Fischer", "Weber", "Meyer", "Wagner", "Becker", "Schulz",
    "Hoffmann", "Schäfer", "Koch", "Bauer", "Richter", "Klein", "Wolf", "Schröder", "Neumann",
    "Schwarz", "Zimmermann", "Braun", "Krüger", "Hofmann", "Hartmann", "Lange", "Schmitt", "Werner",
    "Krause", "Meier", "Lehmann", "Köhler", "Huber", "Kaiser", "Fuchs", "Peters", "Scholz", "Möller",
    "Weiß", "Jung", "Hahn", "Vogel", "Friedrich", "Günther", "Keller", "Roth", "Frank", "Berger",
};
const std::vector<std::string> kMale = {"Thomas", "Michael", "Andreas", "Stefan", "Klaus", "Jürgen",
                                        "Peter", "Wolfgang", "Markus", "Jörg", "Uwe", "Frank", "Tobias"};
const std::vector<std::string> kFemale = {"Sabine", "Petra", "Andrea", "Claudia", "Monika", "Susanne",
                                          "Birgit", "Katrin", "Jutta", "Anja", "Ulrike", "Jana", "Bärbel"};
const std::vector<std::string> kTrades = {
    "Bäckerei", "Autohaus", "Elektro", "Sanitär", "Malerbetrieb", "Steuerberatung", "Druckerei",
    "Getränkehandel", "Schreinerei", "Reisebüro", "Buchhandlung", "Gärtnerei", "Ingenieurbüro",
    "Blumenhaus", "Metallbau", "Fahrschule", "Optik", "Spedition", "Brauerei", "Praxis Dr.",
};
const std::vector<std::string> kForms = {"GmbH", "GmbH & Co. KG", "KG", "AG", "e.K.", "OHG", ""};
const std::vector<std::string> kStreets = {
    "Hauptstraße", "Bahnhofstraße", "Schulstraße", "Gartenstraße", "Dorfstraße", "Bergstraße",
    "Lindenstraße", "Kirchweg", "Am Markt", "Industriestraße", "Goethestraße", "Schillerplatz",
    "Mühlenweg", "Ringstraße", "Friedrich-Ebert-Allee", "Rosenweg", "Waldstraße", "Königsallee",
};
const std::vector<std::string> kFunctions = {"Geschäftsführer", "Einkauf", "Buchhaltung", "Vertrieb",
                                             "Sekretariat", "Technik", "Inhaber", "Projektleitung"};
const std::vector<std::string> kNotes = {
    "Rückruf erbeten wegen Angebot.",
    "Zahlt zuverlässig, Skonto vereinbart.",
    "Katalog 2027 zuschicken.",
    "Ansprechpartner wechselt zum Jahresende.",
    "Termin für Besuch im Frühjahr vereinbaren.",
};

// Makes a name fit for a mail address: "Müller" becomes "mueller", "Weiß" becomes "weiss"; blanks
// and hyphens are dropped.
std::string lowerAscii(const std::string& utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        // In UTF-8 the umlauts and ß are two bytes starting with 0xC3. The ++i below consumes the
        // second byte; other letters of this group are dropped.
        if (c == 0xC3 && i + 1 < utf8.size()) {
            switch (static_cast<unsigned char>(utf8[++i])) {
            case 0xA4: case 0x84: out += "ae"; break;
            case 0xB6: case 0x96: out += "oe"; break;
            case 0xBC: case 0x9C: out += "ue"; break;
            case 0x9F: out += "ss"; break;
            default: break;
            }
        } else if (std::isalnum(c)) {
            out += static_cast<char>(std::tolower(c));
        }
    }
    return out;
}

// The first digit comes from 1 to 9 and the rest from 0 to 9, so the number has no leading zero.
std::string digits(Rng& r, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>('0' + (i == 0 ? 1 + r.below(9) : r.below(10)));
    return s;
}

// Split by the way it is stored: in goes to saveAddress, while note and contacts are written
// afterwards because they need the saved record.
struct Demo {
    vd::addr::AddressInput in;
    bool person = false;
    std::string contactName, contactFirst;
    int contacts = 0;
    std::string note;
};

// Draws one address from r and saves nothing. captions must not be empty. A draw added or removed
// here shifts the values of all following addresses too.
Demo makeAddress(Rng& r, const std::vector<std::string>& captions) {
    Demo d;
    // Mostly German: every fourth draw may go abroad.
    const auto& all = places();
    const size_t germanCount = 26;
    // One draw in four covers the whole table, where 7 of 33 rows are abroad, so only about one
    // address in 19 is foreign.
    const Place& p = r.below(4) == 0 ? all[static_cast<size_t>(r.below(static_cast<int>(all.size())))]
                                     : all[static_cast<size_t>(r.below(static_cast<int>(germanCount)))];
    auto& in = d.in;
    in.country = p.country;
    in.plz = p.plz;
    in.town = p.town;
    in.street = r.pick(kStreets) + " " + std::to_string(1 + r.below(120)) + (r.below(6) == 0 ? "a" : "");
    std::string base = std::string(p.area) + "/" + digits(r, 5 + r.below(3));
    std::string surname = r.pick(kSurnames);
    d.person = r.below(3) == 0;
    if (d.person) {
        bool female = r.below(2) == 0;
        std::string first = female ? r.pick(kFemale) : r.pick(kMale);
        in.anrede = female ? "Frau" : "Herrn";
        in.name = first + " " + surname;
        in.sortKey = surname + " " + first;
        in.phone = base;
        // 51 plus 0 to 28 gives the prefixes 0151 to 0179.
        if (r.below(2) == 0) in.mobile = "01" + std::to_string(51 + r.below(29)) + " " + digits(r, 7);
        if (r.below(2) == 0) in.email = lowerAscii(first) + "." + lowerAscii(surname) + "@example.de";
    } else {
        std::string form = r.pick(kForms);
        in.anrede = "Firma";
        in.name = r.pick(kTrades) + " " + surname + (form.empty() ? "" : " " + form);
        in.sortKey = in.name;
        // addContacts cuts the last two characters to get back to base, so this ending must keep
        // that length.
        in.phone = base + "-0";
        if (r.below(3) != 0) in.fax = base + "-99";
        in.email = "info@" + lowerAscii(surname) + "-" + std::to_string(r.below(90) + 10) + ".example.de";
        if (r.below(5) == 0) in.poBox = std::to_string(100 + r.below(9800));
        // Zero to two contacts. Persons keep the default 0, so addContacts only ever sees a
        // company's number with its "-0" ending.
        d.contacts = r.below(3);
    }
    in.category = captions[static_cast<size_t>(r.below(static_cast<int>(captions.size())))];
    if (r.below(6) == 0) in.remark = "Kunde seit " + std::to_string(1995 + r.below(30));
    if (r.below(5) == 0) d.note = r.pick(kNotes);
    return d;
}

// Writes into an address that is already saved. The application object must be installed, and a
// refused lock throws, which ends the whole demo run.
void writeNote(uint32_t record, const std::string& note) {
    auto& t = vd::OAPP()->kundenst()->table();
    // putString takes no record number, so the table must stand on the record first. The commit
    // precedes the unlock so that the change is written while the lock is held.
    t.goTo(record);
    if (!t.lockRecord(record)) throw std::runtime_error("Datensatz für die Notiz ist gesperrt");
    t.putString("NOTIZ", vd::utf8ToOem(note));
    t.commit();
    t.unlockRecord(record);
}

void addContacts(Rng& r, const vd::addr::SaveResult& saved, int count, const std::string& phone) {
    // Direct lines: the switchboard number with another extension.
    const std::string base = phone.size() > 2 ? phone.substr(0, phone.size() - 2) : phone;
    for (int i = 0; i < count; ++i) {
        bool female = r.below(2) == 0;
        vd::ContactFields f;
        f.name = r.pick(kSurnames);
        f.vorname = female ? r.pick(kFemale) : r.pick(kMale);
        f.funktion = r.pick(kFunctions);
        // The phone "06222/48213-0" gives the base "06222/48213" and extensions from 10 to 98,
        // which never meet the switchboard's 0 or the fax's 99.
        f.telGesch = base + "-" + std::to_string(10 + r.below(89));
        if (r.below(2) == 0) f.handy = "01" + std::to_string(51 + r.below(29)) + " " + digits(r, 7);
        f.email = lowerAscii(f.vorname) + "." + lowerAscii(f.name) + "@example.de";
        f.sexEntry = vd::sexEntries()[female ? 1 : 0];
        f.languageEntry = vd::languageEntries()[0];
        // openContactView() takes no arguments, so the address is handed over through these
        // globals, set again for each contact.
        vd::G().KUN2 = vd::addr::numberText(saved.record);
        vd::G().PART2 = 0;
        vd::ContactView view = vd::openContactView();
        vd::newContact(view);
        vd::ContactResult cr = vd::saveContact(view, f);
        // No replacement is drawn, so an address can end up with fewer contacts than count.
        if (cr.kind == vd::ContactResult::Refused) continue;  // same name twice: leave it out
        if (cr.kind != vd::ContactResult::Saved)
            throw std::runtime_error("Ansprechpartner nicht gespeichert: " + cr.message);
    }
}

}  // namespace

// The --demo branch of init: the empty data directory first, then the sample addresses.
int initWithDemo(const std::string& dir, const std::string& countText, Io io) {
    // end stops at the first character that is not part of the number, so "12x" is refused. An
    // empty text would pass that test and is checked separately. A value too large for long comes
    // back as the largest long and fails the upper limit.
    char* end = nullptr;
    long n = std::strtol(countText.c_str(), &end, 10);
    if (countText.empty() || *end != '\0' || n < 1 || n > kMaxDemo) {
        io.err << "vdadm init: --demo erwartet eine Anzahl von 1 bis " << kMaxDemo << ", nicht \"" << countText
               << "\".\n";
        return kFailed;
    }
    int rc = cmdInit({dir}, io);
    if (rc != kOk) return rc;

    std::string d = dir;
    if (d.back() != '/') d += '/';
    auto app = std::make_unique<vd::VD_DDE>();
    app->INIT(d);
    // Must precede the first note, since writeNote and the closing steps below go through OAPP().
    vd::setOAPP(std::move(app));
    vd::G().KUN2 = "0";
    int saved = 0;
    try {
        std::vector<std::string> captions;
        const auto& names = vd::db::categoryNames();
        // The first 25 categories get the letters A to Y, any later one a question mark.
        for (size_t i = 0; i < names.size(); ++i)
            captions.push_back(std::string(1, i < 25 ? char('A' + i) : '?') + " - " + names[i]);
        // The count is the seed, so a run with 20 addresses is not the run with 10 plus ten more.
        Rng rng(static_cast<uint64_t>(n));
        for (long i = 0; i < n; ++i) {
            // Asked only between addresses, so one already begun still gets its note and contacts.
            if (interrupted()) break;
            Demo demo = makeAddress(rng, captions);
            // A Duplicate result carries a record, which the next call passes back as the one to
            // accept. Another clash takes another round, up to 10000 of them.
            vd::addr::SaveResult r = vd::addr::saveAddress(demo.in, 0);
            // A likely duplicate among random data: declared not a duplicate, as a user would.
            for (int guard = 0; r.kind == vd::addr::SaveResult::Kind::Duplicate && guard < 10000; ++guard)
                r = vd::addr::saveAddress(demo.in, 0, r.record);
            // Also reached when the rounds run out and the result is still Duplicate; the whole
            // run then ends.
            if (r.kind != vd::addr::SaveResult::Kind::Saved)
                throw std::runtime_error(demo.in.name + ": " + r.message.text);
            ++saved;
            if (!demo.note.empty()) writeNote(r.record, demo.note);
            if (demo.contacts > 0) addContacts(rng, r, demo.contacts, demo.in.phone);
            if ((i + 1) % 100 == 0) io.out << "Beispieladressen: " << (i + 1) << " von " << n << '\n';
        }
    } catch (const std::exception& e) {
        io.err << "vdadm init: Fehler bei den Beispieladressen nach " << saved << " Adressen: " << e.what() << '\n';
        // The tables are closed while the application object still exists, because the call goes
        // through it. Addresses saved so far are not rolled back.
        vd::OAPP()->closeTables();
        vd::db::NETTABLECLOSEALLDBFS();
        vd::setOAPP(nullptr);
        return kFailed;
    }
    vd::OAPP()->closeTables();
    vd::db::NETTABLECLOSEALLDBFS();
    vd::setOAPP(nullptr);
    // The loop ends here both when finished and when interrupted, so the flag is asked again to
    // choose the result.
    if (interrupted()) {
        io.err << "vdadm init: Abgebrochen nach " << saved << " Beispieladressen.\n";
        return kCancelled;
    }
    io.out << saved << " Beispieladressen angelegt.\n";
    return kOk;
}

}  // namespace vdadm
