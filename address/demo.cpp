// Generated sample addresses (companies and persons, mostly German, some with contact persons
// and notes), saved through the address core so that numbers, sort keys and indexes are exactly
// as the program makes them. The same count always gives the same addresses.
#include "address/demo.h"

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
#include "util/codepage.h"
#include "util/date.h"

namespace vd::addr {

namespace {

// Small deterministic generator (no dependence on the library's random engines).
class Rng {
public:
    // The seed passes through one generator step before the first draw, so small neighbouring
    // seeds do not start from small neighbouring states.
    explicit Rng(uint64_t seed) : s_(seed * 6364136223846793005ull + 1442695040888963407ull) {}
    uint32_t next() {
        // The unsigned product wraps modulo 2^64, which is well defined and is part of the
        // generator. Only the upper 31 bits are handed out, because the low bits of such a
        // generator repeat after short periods.
        s_ = s_ * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(s_ >> 33);
    }
    // Gives 0 to n - 1, so below(3) yields 0, 1 or 2. n must be at least 1, since 0 would be a
    // division by zero.
    int below(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }
    // Takes exactly one draw whatever the list's length. The list must not be empty, and the
    // returned reference points into it, so the list has to outlive the use of the result.
    template <class T>
    const T& pick(const std::vector<T>& v) { return v[static_cast<size_t>(below(static_cast<int>(v.size())))]; }

private:
    uint64_t s_;
};

// Zeros may stand in front here, unlike in digits(), because the result continues a postcode whose
// leading digits are already given.
std::string digitsAny(Rng& r, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>('0' + r.below(10));
    return s;
}

// The postcode is either a leading part that postcodeOf fills up, such as "80", or a complete one
// such as "1012 AB". The pointers refer to string literals, so nothing has to be freed.
struct Place {
    const char* country;
    const char* plz;
    const char* town;
    const char* area;  // dialling code as written in the phone field
};

// One town per German postcode region (the first two digits). A demo address gets a postcode of
// its region with three random digits, so a group of equal postcodes stays small however many
// addresses there are, and the duplicate check of each save reads a handful of records. Regions
// 11 and 13 are left out: numbers of addresses without a numeric postcode share them.
const std::vector<Place>& germanRegions() {
    // Built on the first call and kept until the program ends, which lets makeAddress hold a
    // reference to one of its entries.
    static const std::vector<Place> p = {
        {"Deutschland", "10", "Berlin", "030"},             {"Deutschland", "12", "Berlin", "030"},
        {"Deutschland", "14", "Potsdam", "0331"},           {"Deutschland", "15", "Frankfurt (Oder)", "0335"},
        {"Deutschland", "16", "Oranienburg", "03301"},      {"Deutschland", "17", "Neubrandenburg", "0395"},
        {"Deutschland", "18", "Rostock", "0381"},           {"Deutschland", "19", "Schwerin", "0385"},
        {"Deutschland", "20", "Hamburg", "040"},            {"Deutschland", "21", "Lüneburg", "04131"},
        {"Deutschland", "22", "Hamburg", "040"},            {"Deutschland", "23", "Lübeck", "0451"},
        {"Deutschland", "24", "Kiel", "0431"},              {"Deutschland", "25", "Itzehoe", "04821"},
        {"Deutschland", "26", "Oldenburg", "0441"},         {"Deutschland", "27", "Bremerhaven", "0471"},
        {"Deutschland", "28", "Bremen", "0421"},            {"Deutschland", "29", "Celle", "05141"},
        {"Deutschland", "30", "Hannover", "0511"},          {"Deutschland", "31", "Hildesheim", "05121"},
        {"Deutschland", "32", "Herford", "05221"},          {"Deutschland", "33", "Bielefeld", "0521"},
        {"Deutschland", "34", "Kassel", "0561"},            {"Deutschland", "35", "Gießen", "0641"},
        {"Deutschland", "36", "Fulda", "0661"},             {"Deutschland", "37", "Göttingen", "0551"},
        {"Deutschland", "38", "Braunschweig", "0531"},      {"Deutschland", "39", "Magdeburg", "0391"},
        {"Deutschland", "40", "Düsseldorf", "0211"},        {"Deutschland", "41", "Mönchengladbach", "02161"},
        {"Deutschland", "42", "Wuppertal", "0202"},         {"Deutschland", "44", "Dortmund", "0231"},
        {"Deutschland", "45", "Essen", "0201"},             {"Deutschland", "46", "Oberhausen", "0208"},
        {"Deutschland", "47", "Duisburg", "0203"},          {"Deutschland", "48", "Münster", "0251"},
        {"Deutschland", "49", "Osnabrück", "0541"},         {"Deutschland", "50", "Köln", "0221"},
        {"Deutschland", "51", "Bergisch Gladbach", "02202"}, {"Deutschland", "52", "Aachen", "0241"},
        {"Deutschland", "53", "Bonn", "0228"},              {"Deutschland", "54", "Trier", "0651"},
        {"Deutschland", "55", "Mainz", "06131"},            {"Deutschland", "56", "Koblenz", "0261"},
        {"Deutschland", "57", "Siegen", "0271"},            {"Deutschland", "58", "Hagen", "02331"},
        {"Deutschland", "59", "Hamm", "02381"},             {"Deutschland", "60", "Frankfurt am Main", "069"},
        {"Deutschland", "61", "Bad Homburg", "06172"},      {"Deutschland", "63", "Offenbach am Main", "069"},
        {"Deutschland", "64", "Darmstadt", "06151"},        {"Deutschland", "65", "Wiesbaden", "0611"},
        {"Deutschland", "66", "Saarbrücken", "0681"},       {"Deutschland", "67", "Ludwigshafen", "0621"},
        {"Deutschland", "68", "Mannheim", "0621"},          {"Deutschland", "69", "Heidelberg", "06221"},
        {"Deutschland", "70", "Stuttgart", "0711"},         {"Deutschland", "71", "Böblingen", "07031"},
        {"Deutschland", "72", "Tübingen", "07071"},         {"Deutschland", "73", "Esslingen", "0711"},
        {"Deutschland", "74", "Heilbronn", "07131"},        {"Deutschland", "75", "Pforzheim", "07231"},
        {"Deutschland", "76", "Karlsruhe", "0721"},         {"Deutschland", "77", "Offenburg", "0781"},
        {"Deutschland", "78", "Villingen-Schwenningen", "07721"}, {"Deutschland", "79", "Freiburg im Breisgau", "0761"},
        {"Deutschland", "80", "München", "089"},            {"Deutschland", "81", "München", "089"},
        {"Deutschland", "82", "Starnberg", "08151"},        {"Deutschland", "83", "Rosenheim", "08031"},
        {"Deutschland", "84", "Landshut", "0871"},          {"Deutschland", "85", "Ingolstadt", "0841"},
        {"Deutschland", "86", "Augsburg", "0821"},          {"Deutschland", "87", "Kempten", "0831"},
        {"Deutschland", "88", "Ravensburg", "0751"},        {"Deutschland", "89", "Ulm", "0731"},
        {"Deutschland", "90", "Nürnberg", "0911"},          {"Deutschland", "91", "Erlangen", "09131"},
        {"Deutschland", "92", "Amberg", "09621"},           {"Deutschland", "93", "Regensburg", "0941"},
        {"Deutschland", "94", "Passau", "0851"},            {"Deutschland", "95", "Bayreuth", "0921"},
        {"Deutschland", "96", "Bamberg", "0951"},           {"Deutschland", "97", "Würzburg", "0931"},
        {"Deutschland", "98", "Suhl", "03681"},             {"Deutschland", "99", "Erfurt", "0361"},
    };
    return p;
}

// Postcodes starting with 0 and addresses abroad: a small share, since their numbers all come
// from two shared regions.
const std::vector<Place>& otherPlaces() {
    // The postcode is just as long as the town needs to be recognised: "01" for Dresden, a single
    // digit for the Austrian and Swiss towns, the whole code where postcodeOf adds nothing.
    static const std::vector<Place> p = {
        {"Deutschland", "01", "Dresden", "0351"},          {"Deutschland", "04", "Leipzig", "0341"},
        {"Deutschland", "06", "Halle (Saale)", "0345"},    {"Deutschland", "07", "Jena", "03641"},
        {"Deutschland", "08", "Zwickau", "0375"},          {"Deutschland", "09", "Chemnitz", "0371"},
        {"Österreich", "1", "Wien", "0043/1"},             {"Österreich", "8", "Graz", "0043/316"},
        {"Schweiz", "8", "Zürich", "0041/44"},             {"Schweiz", "3", "Bern", "0041/31"},
        {"Niederlande", "1012 AB", "Amsterdam", "0031/20"}, {"Frankreich", "67", "Strasbourg", "0033/3"},
        {"Großbritannien", "SW1A 1AA", "London", "0044/20"},
    };
    return p;
}

// A postcode of the place: its given digits filled up with drawn ones to the country's length.
std::string postcodeOf(Rng& r, const Place& p) {
    const std::string given = p.plz;
    const std::string country = p.country;
    // Germany and France get five digits, Austria and Switzerland four; any other country keeps
    // the given text as it is. "80" in Germany takes three drawn digits, "1" in Austria also
    // three, and "1012 AB" takes none.
    const size_t length = country == "Deutschland" || country == "Frankreich" ? 5
                          : country == "Österreich" || country == "Schweiz"  ? 4
                                                                              : given.size();
    // The comparison comes first because both sizes are unsigned and the subtraction must not go
    // below zero.
    return given.size() >= length ? given : given + digitsAny(r, int(length - given.size()));
}

// The length and order of this list and of those below decide what a given draw selects. Adding,
// removing or moving an entry therefore changes the addresses that a given count produces.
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
// The empty entry stands for a company without a legal form; makeAddress then leaves out the blank
// in front of it as well.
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

// Makes a name fit for the mail addresses: "Günther" becomes "guenther" and "Weiß" becomes
// "weiss". Blanks, hyphens and other signs are dropped, not replaced.
std::string lowerAscii(const std::string& utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        // The German umlauts and ß are two bytes in UTF-8, the first being 0xC3. The second byte
        // is consumed here along with it, so neither reaches the isalnum test; upper and lower
        // case umlauts give the same lower case letters, and any other character with this lead
        // byte vanishes.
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

// The first digit is drawn from 1 to 9, so the number never starts with 0 and keeps its n
// significant digits. Each position costs one draw.
std::string digits(Rng& r, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>('0' + (i == 0 ? 1 + r.below(9) : r.below(10)));
    return s;
}

// What one pass of the main loop needs: the input for saveAddress, and the note and number of
// contact persons that are added once the address has a record. An empty note means none, and
// contacts stays 0 for a private person.
struct Demo {
    vd::addr::AddressInput in;
    bool person = false;
    std::string contactName, contactFirst;
    int contacts = 0;
    std::string note;
};

// Only draws and composes; nothing is saved here. Each draw advances the shared generator, so an
// additional or omitted draw shifts everything generated after it, including later addresses.
Demo makeAddress(Rng& r, const std::vector<std::string>& captions) {
    Demo d;
    // Three in a hundred go to a postcode starting with 0 or abroad; a region's postcodes are
    // its two digits and three drawn ones.
    const bool other = r.below(100) < 3;
    // Exactly one of the two lists is drawn from. Both are static, so the reference stays valid
    // for the rest of the function.
    const Place& p = other ? r.pick(otherPlaces()) : r.pick(germanRegions());
    auto& in = d.in;
    in.country = p.country;
    in.plz = postcodeOf(r, p);
    in.town = p.town;
    in.street = r.pick(kStreets) + " " + std::to_string(1 + r.below(120)) + (r.below(6) == 0 ? "a" : "");
    // The number without an extension, five to seven digits after the dialling code, for example
    // "0711/48213". Companies append "-0" or "-99" to it, while persons use it unchanged.
    std::string base = std::string(p.area) + "/" + digits(r, 5 + r.below(3));
    std::string surname = r.pick(kSurnames);
    d.person = r.below(3) == 0;
    if (d.person) {
        bool female = r.below(2) == 0;
        std::string first = female ? r.pick(kFemale) : r.pick(kMale);
        in.anrede = female ? "Frau" : "Herrn";
        in.name = first + " " + surname;
        // Surname first, so "Petra Koch" is sorted under "Koch Petra"; a company is sorted by its
        // full name instead.
        in.sortKey = surname + " " + first;
        in.phone = base;
        // 51 + 0..28 gives prefixes from "0151" to "0179", followed by a blank and seven digits.
        if (r.below(2) == 0) in.mobile = "01" + std::to_string(51 + r.below(29)) + " " + digits(r, 7);
        if (r.below(2) == 0) in.email = lowerAscii(first) + "." + lowerAscii(surname) + "@example.de";
    } else {
        std::string form = r.pick(kForms);
        in.anrede = "Firma";
        in.name = r.pick(kTrades) + " " + surname + (form.empty() ? "" : " " + form);
        in.sortKey = in.name;
        // addContacts cuts the last two characters off this number to get back to the base, so the
        // extension has to stay two characters long, or the cut there has to change with it.
        in.phone = base + "-0";
        if (r.below(3) != 0) in.fax = base + "-99";
        // The two digits from 10 to 99 make it less likely that companies with the same surname
        // share a mail domain.
        in.email = "info@" + lowerAscii(surname) + "-" + std::to_string(r.below(90) + 10) + ".example.de";
        if (r.below(5) == 0) in.poBox = std::to_string(100 + r.below(9800));
        // Companies get 0, 1 or 2 contact persons.
        d.contacts = r.below(3);
    }
    // The caller reads the captions once for the whole run; there must be at least one, as below()
    // cannot take 0.
    in.category = captions[static_cast<size_t>(r.below(static_cast<int>(captions.size())))];
    if (r.below(6) == 0) in.remark = "Kunde seit " + std::to_string(1995 + r.below(30));
    if (r.below(5) == 0) d.note = r.pick(kNotes);
    return d;
}

// The note is put straight into the record of an address that is already saved, so it can run only
// after saveAddress has returned the record number. The field holds the OEM code page, hence the
// conversion from UTF-8. A record that cannot be locked raises an exception, which ends the whole
// run. The commit comes before the unlock so that the change is written while the record is still
// held.
void writeNote(uint32_t record, const std::string& note) {
    auto& t = vd::OAPP()->kundenst()->table();
    t.goTo(record);
    if (!t.lockRecord(record)) throw std::runtime_error("Datensatz für die Notiz ist gesperrt");
    t.putString("NOTIZ", vd::utf8ToOem(note));
    t.commit();
    t.unlockRecord(record);
}

// Saves the contact persons through the same functions as the contact window, so the
// duplicate-name refusal applies here too. It is called with a company's phone number, which ends
// in "-0": "0711/48213-0" gives the base "0711/48213" and direct lines such as "0711/48213-42".
void addContacts(Rng& r, const vd::addr::SaveResult& saved, int count, const std::string& phone) {
    // Direct lines: the switchboard number with another extension.
    const std::string base = phone.size() > 2 ? phone.substr(0, phone.size() - 2) : phone;
    for (int i = 0; i < count; ++i) {
        bool female = r.below(2) == 0;
        vd::ContactFields f;
        f.name = r.pick(kSurnames);
        f.vorname = female ? r.pick(kFemale) : r.pick(kMale);
        f.funktion = r.pick(kFunctions);
        // The extensions run from 10 to 98, which keeps them clear of the "-0" of the switchboard
        // and the "-99" of the fax.
        f.telGesch = base + "-" + std::to_string(10 + r.below(89));
        if (r.below(2) == 0) f.handy = "01" + std::to_string(51 + r.below(29)) + " " + digits(r, 7);
        f.email = lowerAscii(f.vorname) + "." + lowerAscii(f.name) + "@example.de";
        // Index 0 is the male and index 1 the female entry; the first language entry is German.
        // The texts are taken from the lists themselves so that they match the entries the window
        // offers.
        f.sexEntry = vd::sexEntries()[female ? 1 : 0];
        f.languageEntry = vd::languageEntries()[0];
        // The view is opened from these globals, and opening it sets them again, so both are put
        // back for every contact person. PART2 at 0 keeps a contact shown earlier from being
        // picked up.
        vd::G().KUN2 = vd::addr::numberText(saved.record);
        vd::G().PART2 = 0;
        vd::ContactView view = vd::openContactView();
        // Opening may show an existing contact of the address, for instance the one saved in the
        // pass before. Switching to a new one makes the save add a record instead of changing that
        // one.
        vd::newContact(view);
        vd::ContactResult cr = vd::saveContact(view, f);
        // The address then ends up with fewer contact persons than were drawn; the draws already
        // spent on the refused one are not repeated.
        if (cr.kind == vd::ContactResult::Refused) continue;  // same name twice: leave it out
        // A failed lock, a conflict or a save that did nothing ends the run with the message,
        // which the caller stores in its result.
        if (cr.kind != vd::ContactResult::Saved)
            throw std::runtime_error("Ansprechpartner nicht gespeichert: " + cr.message);
    }
}

}  // namespace

// Sets up an application object for the data directory, then draws, saves and completes one
// address after the other. Failures inside the loop come back in the result's error text instead
// of as an exception, and addresses saved before a failure or a cancellation stay in the tables.
// With n at 0 or below the tables are only opened and closed.
DemoResult addDemoAddresses(const std::string& dir, long n, const std::function<bool(long done)>& progress) {
    DemoResult res;
    std::string d = dir;
    if (d.empty() || d.back() != '/') d += '/';
    auto app = std::make_unique<vd::VD_DDE>();
    app->INIT(d);
    // Must precede the first save, because writeNote, for one, reaches the tables through OAPP()
    // and not through a parameter.
    vd::setOAPP(std::move(app));
    vd::G().KUN2 = "0";
    try {
        const std::vector<std::string> captions = vd::db::categoryCaptions();
        // The count is the seed, so a run of 10 is not the beginning of a run of 20: each count
        // has its own sequence. Addresses and contact persons draw from this one generator.
        Rng rng(static_cast<uint64_t>(n));
        for (long i = 0; i < n; ++i) {
            Demo demo = makeAddress(rng, captions);
            vd::addr::SaveResult r = vd::addr::saveAddress(demo.in, 0);
            // A likely duplicate among random data: declared not a duplicate, as a user would.
            for (int guard = 0; r.kind == vd::addr::SaveResult::Kind::Duplicate && guard < 10000; ++guard)
                r = vd::addr::saveAddress(demo.in, 0, r.record);
            if (r.kind != vd::addr::SaveResult::Kind::Saved)
                throw std::runtime_error(demo.in.name + ": " + r.message.text);
            // Counted as soon as the address itself is stored, so it is included even if its note
            // or a contact person fails afterwards.
            ++res.saved;
            if (!demo.note.empty()) writeNote(r.record, demo.note);
            if (demo.contacts > 0) addContacts(rng, r, demo.contacts, demo.in.phone);
            // The callback receives the number of finished addresses, starting at 1, once note and
            // contact persons are written. Returning false stops before the next address; an empty
            // function means no reporting.
            if (progress && !progress(i + 1)) {
                res.cancelled = true;
                break;
            }
        }
    } catch (const std::exception& e) {
        res.error = e.what();
    }
    // Runs after success, cancellation and a caught failure alike. The application object is still
    // needed to close its tables, so it is dropped last.
    vd::OAPP()->closeTables();
    vd::db::NETTABLECLOSEALLDBFS();
    vd::setOAPP(nullptr);
    return res;
}

}  // namespace vd::addr
