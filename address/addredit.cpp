/*
 * Holds what the address window knows between calls and turns it into form data and saves. open()
 * settles record and country and returns the template; fill() then reads the record and keeps its
 * image and shown texts, which save() hands to saveAddress() for comparison. step(), search() and
 * remove() go through follow(), which asks for a rebuild when the new country has another layout.
 * Customer table cursor and G().KUN2 are shared by these steps, so code that reads fields has to
 * position the table itself.
 */
#include "address/addredit.h"

#include "app/appobject.h"
#include "app/globals.h"
#include "data/catalog.h"
#include "data/table.h"
#include "util/codepage.h"
#include "util/strutil.h"

namespace vd::addr {

namespace {

db::Table& kundenst() { return OAPP()->kundenst()->table(); }

std::string text(const db::Table& t, const char* f) { return oemToUtf8(trim(t.getString(f))); }

// Country of a record (UTF-8, trimmed); "" for record 0.
std::string countryOf(uint32_t record) {
    if (record == 0) return {};
    auto& t = kundenst();
    t.goTo(record);
    return t.eof() ? std::string() : text(t, "LAND");
}

}  // namespace

// Image, shown texts, country list and window position are left alone; the next fill() replaces
// the first two.
void AddressEditState::reset() {
    current = 0;
    number.clear();
    country.clear();
    muster = ' ';
    p2z = 0;
    newMode = false;
    changed = false;
    searchText.clear();
    comboLeft = false;
}

void AddressEditState::forgetOnClose() {
    country.clear();
    muster = ' ';
    p2z = 0;
    current = 0;
    newMode = false;
}

int AddressEditState::open() {
    // Read only while the list is empty, so countries added later do not appear in a list already
    // loaded.
    if (countries.empty()) countries = countryNames();
    auto& t = kundenst();
    if (!newMode) {
        if (current > 0) {
            t.goTo(current);
        } else {
            t.setOrder("KUNDX");
            // KUN2 is compared as six-character text. A number that is not found leads to the
            // first record in KUNDX order.
            if (!t.seek(db::Value::str(STR(std::atof(G().KUN2.c_str()), 6))) || t.eof()) t.goTop();
            // An empty table or a record carrying the deletion number gives 0, which puts the form
            // into the state for a new address.
            current = t.eof() || t.getNumber("KUNDEN_NR") == db::kDeletedNumber ? 0 : t.recno();
        }
    }
    // The country comes from the user's choice in new mode, otherwise from the record, otherwise
    // from record 1 of the country table.
    CountryRule c;
    if (newMode && !country.empty())
        c = findCountry(country);
    else if (current > 0)
        c = findCountry(countryOf(current));
    else
        c = countryByRecord(1);
    // A stored country that the table does not know is shown with the rules of country record 1. A
    // name chosen in new mode is exempt and is kept as typed.
    if (!c.found && !(newMode && !country.empty())) c = countryByRecord(1);
    muster = c.muster;
    p2z = c.p2z;
    country = c.found ? c.name : country;
    return templateFor(muster, p2z);
}

FormData AddressEditState::fill(bool closeDuplicate, bool fromLast) {
    FormData f;
    f.closeDuplicate = closeDuplicate;
    for (int id : {107, 140, 114, 190}) f.enabled[id] = true;
    f.enabled[136] = false;
    auto& t = kundenst();
    bool showRecord = false;
    // The last address serves as a draft: its fields are shown, but current becomes 0, so a later
    // save creates a new record.
    if (fromLast) {
        t.setOrder("KUNDX");
        if (t.seek(db::Value::str(STR(std::atof(G().KUN2.c_str()), 6))) && !t.eof()) showRecord = true;
        current = 0;
    } else if (current > 0) {
        t.goTo(current);
        showRecord = !t.eof();
        // Must come before the title is built, which takes the number from KUN2.
        if (showRecord) G().KUN2 = STR(t.getNumber("KUNDEN_NR"), 6);
    }
    image = current > 0 && showRecord ? loadAddressImage(current) : db::RecordImage{};
    f.title = current == 0 ? "Neue Adresse anlegen" : "Adresse ändern,  Adressnummer: " + G().KUN2;

    std::string category = showRecord ? trim(t.getString("BRANCHE")) : std::string();
    f.categoryIndex = 25;
    // One letter A to Y becomes its distance from "A", so "C" gives 2. Anything else, "Z"
    // included, stays at 25.
    if ((current > 0 || fromLast) && category.size() == 1 && category[0] >= 'A' && category[0] <= 'Y')
        f.categoryIndex = category[0] - 'A';

    bool note = current > 0 && showRecord && !trim(t.getMemo("NOTIZ")).empty();
    f.texts[126] = note ? "Notiz vorhanden" : "";
    f.texts[107] = note ? "Noti&z !" : "Noti&z";

    struct F { int id; const char* field; int limit; } fields[] = {
        {103, "ANREDE", 8},   {115, "FIRMA", 35},   {116, "SP1", 35},     {117, "SP2", 35},
        {119, "STRASSE", 35}, {118, "POSTFACH", 6}, {108, "ORT", 25},     {120, "TELEFON", 20},
        {121, "TELEFAX", 20}, {127, "TELEX", 20},   {128, "BTX", 120},    {122, "BEMERKUNG", 50},
    };
    for (const auto& x : fields) {
        f.texts[x.id] = showRecord ? text(t, x.field) : std::string();
        f.limits[x.id] = x.limit;
    }
    // The remark belongs to one address and is not carried into a draft.
    if (current == 0) f.texts[122].clear();
    std::string plz = showRecord ? text(t, "PLZ") : std::string();
    std::string plz2 = showRecord ? text(t, "PLZ2") : std::string();
    std::string addrCountry = showRecord ? text(t, "LAND") : std::string();

    CountryRule c;
    if (newMode && !country.empty()) {
        c = findCountry(country);
        if (c.vorwahl.size() > 1) f.texts[120] = f.texts[121] = c.vorwahl + "/";
    } else if (current == 0 || addrCountry.empty()) {
        c = countryByRecord(1);
    } else {
        c = findCountry(addrCountry);
    }
    f.countryName = c.found ? c.name : (newMode ? country : addrCountry);
    f.texts[123] = "";
    f.texts[124] = "";
    f.texts[129] = "";
    f.texts[130] = "";
    if (c.muster == '9') f.texts[123] = "E";
    // Pattern '0' leaves both postcode fields and their captions empty.
    if (c.muster != '0') {
        if (c.p1a == 'A' || c.p1a == 'B' || c.p1a == 'N') {
            f.limits[123] = c.p1z;
            f.texts[123] = plz;
        }
        if (c.p2z > 0) {
            f.limits[124] = c.p2z;
            f.texts[124] = plz2;
            if (c.p2a == 'N') f.texts[129] = c.vp1p2;
        }
        // Pattern 'A' puts this caption into 129, replacing the one set just above; other patterns
        // use 130.
        f.texts[c.muster == 'A' ? 129 : 130] = c.vpo;
    }
    f.templateNo = templateFor(c.muster, c.p2z);
    // Built by the same function that save() uses, so an untouched field compares equal later. An
    // empty stored ORT gives "unbekannt" both here and on saving, and is therefore not taken for a
    // change.
    shown = image.loaded() ? addressFieldTexts(inputOf(f), c.found ? c : findCountry(f.countryName)) : db::FieldTexts{};
    return f;
}

AddressInput inputOf(const FormData& f) {
    AddressInput in;
    auto t = [&f](int id) {
        auto it = f.texts.find(id);
        return it == f.texts.end() ? std::string() : it->second;
    };
    in.country = f.countryName;
    in.anrede = t(103);
    in.name = t(115);
    in.sortKey = t(116);
    in.name2 = t(117);
    in.street = t(119);
    in.poBox = t(118);
    in.plz = t(123);
    in.plz2 = t(124);
    in.town = t(108);
    in.phone = t(120);
    in.fax = t(121);
    in.mobile = t(127);
    in.email = t(128);
    const auto& captions = G().BRANCH_A;
    // An index outside the caption list leaves the category empty, which addressFieldTexts()
    // stores as "?".
    if (f.categoryIndex >= 0 && size_t(f.categoryIndex) < captions.size()) in.category = captions[size_t(f.categoryIndex)];
    in.remark = t(122);
    return in;
}

AddressEditState::CountryChange AddressEditState::changeCountry(const std::string& comboText) {
    CountryChange r;
    comboLeft = false;
    std::string name = trim(comboText);
    if (name == country) return r;
    r.changed = true;
    country = name;
    CountryRule c = findCountry(name);
    // New mode makes open() take the chosen country instead of the record's. Pattern and length
    // are not updated here because open() sets them; current stays, so an existing address is
    // still the one saved.
    if (layoutChanges(muster, p2z, c.muster, c.p2z)) {
        G().KUN2 = "0";
        newMode = true;
        r.rebuild = true;
        return r;
    }
    muster = c.muster;
    p2z = c.p2z;
    if (!c.vorwahl.empty()) r.phonePreset = c.vorwahl + "/";
    return r;
}

AddressEditState::Move AddressEditState::follow(uint32_t record) {
    Move m;
    m.moved = true;
    current = record;
    G().KUN2 = record ? numberText(record) : "0";
    number = record ? G().KUN2 : "";
    std::string c = record ? countryOf(record) : std::string();
    if (record && c != country) {
        CountryRule rule = findCountry(c);
        country = c;
        if (layoutChanges(muster, p2z, rule.muster, rule.p2z)) {
            // open() must now take the country from the record, not from an earlier choice in new
            // mode.
            newMode = false;
            m.rebuild = true;
        } else {
            muster = rule.muster;
            p2z = rule.p2z;
        }
    }
    return m;
}

AddressEditState::Move AddressEditState::step(bool forward) {
    changed = false;
    // KUN2 matters only when current is 0: stepAddress() then starts from that number.
    return follow(stepAddress(current, forward, G().KUN2));
}

AddressEditState::Move AddressEditState::search(const std::string& textIn) {
    changed = false;
    if (textIn == searchText) return {};
    searchText = textIn;
    auto rec = searchAddress(textIn);
    // No usable search key means no move, unlike a result of 0, which moves the form to "no
    // record".
    if (!rec) return {};
    return follow(*rec);
}

SaveResult AddressEditState::save(const AddressInput& in, uint32_t resumeAfter, const Resolutions* answers) {
    // Repeated calls after a duplicate or conflict question leave the search text and the flag as
    // they are.
    if (resumeAfter == 0 && !answers) {
        searchText.clear();
        changed = false;
    }
    SaveResult r = saveAddress(in, current, resumeAfter, current > 0 ? &image : nullptr, answers,
                               shown.empty() ? nullptr : &shown);
    if (r.kind == SaveResult::Kind::Saved) {
        current = r.record;
        number = G().KUN2;
        newMode = false;
        // The merging save returns its own image; after a new record there is none, so it is read
        // back. Without it the next save would compare against old values.
        image = r.image.loaded() ? r.image : loadAddressImage(current);
        // What the form holds now is what it would store again.
        shown = addressFieldTexts(in, findCountry(in.country));
    }
    return r;
}

db::StoredState AddressEditState::storedState() {
    // After follow() the image still belongs to the previous record until fill() runs, and such an
    // image says nothing about the current one.
    if (current == 0 || !image.loaded() || image.recno != current) return db::StoredState::AsLoaded;
    return db::storedState(kundenst(), image,
                           [](const db::Table& t) { return t.getNumber("KUNDEN_NR") == db::kDeletedNumber; });
}

bool AddressEditState::changedElsewhere() { return storedState() != db::StoredState::AsLoaded; }

FormData AddressEditState::newAddress(const AddressInput* typed, SaveResult* outcome) {
    searchText.clear();
    if (changed && typed) {
        SaveResult r = save(*typed);
        if (outcome) *outcome = r;
    }
    // Has to follow the save, which on success ends new mode and makes the saved record current.
    newMode = true;
    current = 0;
    FormData f = fill(true);
    number.clear();
    changed = false;
    // fill() enables these four buttons and disables 136, so the reversal must come after it.
    for (int id : {107, 140, 114, 190}) f.enabled[id] = false;
    f.enabled[136] = true;
    return f;
}

FormData AddressEditState::lastAddress() {
    searchText.clear();
    newMode = false;
    current = 0;
    FormData f = fill(true, true);
    number.clear();
    changed = false;
    for (int id : {107, 140, 114, 190}) f.enabled[id] = false;
    f.enabled[136] = true;
    return f;
}

DeleteResult AddressEditState::remove(const NoteWindowQuery& noteOpen, bool* rebuild) {
    if (rebuild) *rebuild = false;
    DeleteResult r = deleteAddress(current, noteOpen);
    if (r.kind != DeleteResult::Kind::Deleted) return r;
    changed = false;
    bool other = follow(r.current).rebuild;
    // follow(0) keeps the remembered country. With no address left, country record 1 takes over,
    // as in open().
    if (r.current == 0) {
        CountryRule c = countryByRecord(1);
        country = c.name;
        if (layoutChanges(muster, p2z, c.muster, c.p2z)) {
            other = true;
        } else {
            muster = c.muster;
            p2z = c.p2z;
        }
    }
    if (rebuild) *rebuild = other;
    return r;
}

// The image is not reloaded here. fill() must run before the next save, because saveAddress()
// refuses a loaded image that belongs to another record.
void AddressEditState::callUp(uint32_t record) {
    current = record;
    G().KUN2 = numberText(record);
    number = record ? G().KUN2 : "";
    country = countryOf(record);
    newMode = false;
    changed = false;
}

}  // namespace vd::addr
