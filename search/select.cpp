#include "search/select.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

#include "app/appobject.h"
#include "app/globals.h"
#include "data/catalog.h"
#include "data/dberror.h"
#include "data/table.h"
#include "print/address_block.h"
#include "util/codepage.h"
#include "util/strutil.h"

namespace vd::sel {

using db::DbErrc;
using db::DbError;
using db::Table;
using db::Value;

SelectionSink::~SelectionSink() = default;

namespace {

// Strips blanks, tabs, CR and LF at both ends; a text of nothing else becomes empty. These are
// ASCII bytes, so it works on UTF-8 as well.
std::string trimOem(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
    return std::string(s.substr(b, e - b));
}
// A text shorter than the prefix does not match: "6" does not start with "69". An empty prefix
// matches everything.
bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Turns a table that is not open into a DbError, so a Run is not built without its address and
// contact tables.
Table& open(db::NetTablePtr& p, const char* name) {
    if (!p) throw DbError(DbErrc::NotFound, name, "Tabelle ist nicht geöffnet");
    return p->table();
}
VD_DDE& app() {
    VD_DDE* a = OAPP();
    if (!a) throw DbError(DbErrc::NotFound, "OAPP", "Programm ist nicht gestartet");
    return *a;
}

std::string_view trimmedView(std::string_view s) {
    size_t b = 0, e = s.size();
    // Fields are padded with blanks at the end, often most of their width: eight at a time.
    static constexpr char kBlanks[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    while (e >= 8 && std::memcmp(s.data() + e - 8, kBlanks, 8) == 0) e -= 8;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
    return s.substr(b, e - b);
}
// A character field straight from the record's bytes (no copy of the padded text); other
// fields, and names the table lacks, as getString gives them.
std::optional<std::string_view> charField(const Table& t, std::string_view f) {
    const int i = t.fieldIndex(f);
    if (i < 0) return std::nullopt;
    const db::DbfField& d = t.dbf().fields()[size_t(i)];
    const std::string_view rec = t.recordBytes();
    if (d.type != 'C' || d.offset + size_t(d.len) > rec.size()) return std::nullopt;
    return rec.substr(d.offset, size_t(d.len));
}
std::string text(const Table& t, std::string_view f) {
    if (auto v = charField(t, f)) return std::string(trimmedView(*v));
    return trimOem(t.getString(f));
}
std::string utf(const Table& t, std::string_view f) {
    auto v = charField(t, f);
    if (!v) return oemToUtf8(trimOem(t.getString(f)));
    std::string out;
    appendOemAsUtf8(out, trimmedView(*v));
    return out;
}

// A character field of one table, its position looked up once: a run reads some thirty
// fields of every address and contact person, each by name otherwise.
class CharField {
public:
    CharField(const Table& t, const char* name) : name_(name) {
        const int i = t.fieldIndex(name);
        if (i >= 0 && t.dbf().fields()[size_t(i)].type == 'C') field_ = &t.dbf().fields()[size_t(i)];
    }
    // The text as stored (code page 850) without its padding.
    std::string text(const Table& t) const {
        const std::string_view rec = t.recordBytes();
        if (!field_ || field_->offset + size_t(field_->len) > rec.size()) return sel::text(t, name_);
        return std::string(trimmedView(rec.substr(field_->offset, size_t(field_->len))));
    }
    // The text in UTF-8 without its padding into `out` (its room is used again); other fields
    // and names the table lacks as getString gives them.
    void into(const Table& t, std::string& out) const {
        const std::string_view rec = t.recordBytes();
        if (!field_ || field_->offset + size_t(field_->len) > rec.size()) {
            out = sel::utf(t, name_);
            return;
        }
        const std::string_view v = trimmedView(rec.substr(field_->offset, size_t(field_->len)));
        // Most texts are plain ASCII, the same in UTF-8: copied as they are, without the
        // conversion's room for three bytes per byte.
        if (ascii(v)) {
            out.assign(v);
            return;
        }
        out.clear();
        appendOemAsUtf8(out, v);
    }
    std::string utf(const Table& t) const {
        std::string out;
        into(t, out);
        return out;
    }

private:
    static bool ascii(std::string_view s) {
        size_t i = 0;
        for (; i + 8 <= s.size(); i += 8) {
            uint64_t w;
            std::memcpy(&w, s.data() + i, 8);
            if (w & 0x8080808080808080ull) return false;
        }
        for (; i < s.size(); ++i)
            if (static_cast<unsigned char>(s[i]) >= 0x80) return false;
        return true;
    }
    const char* name_;
    const db::DbfField* field_ = nullptr;
};

// A number field of one table, its position looked up once (read for every address and every
// step through the contact persons).
class NumberField {
public:
    NumberField(const Table& t, const char* name) : name_(name), index_(t.fieldIndex(name)) {}
    int of(const Table& t) const {
        if (index_ >= 0) {
            t.fieldInto(index_, value_);
            if (value_.type == Value::Type::Num) return static_cast<int>(value_.n);
        }
        return static_cast<int>(t.getNumber(name_));  // names the field in the error
    }

private:
    const char* name_;
    int index_;
    mutable Value value_;
};

struct AddressFields {
    explicit AddressFields(const Table& t)
        : firma(t, "FIRMA"), sp1(t, "SP1"), sp2(t, "SP2"), anrede(t, "ANREDE"), land(t, "LAND"), plz(t, "PLZ"),
          plz2(t, "PLZ2"), ort(t, "ORT"), strasse(t, "STRASSE"), postfach(t, "POSTFACH"), telefon(t, "TELEFON"),
          telefax(t, "TELEFAX"), telex(t, "TELEX"), btx(t, "BTX"), fsort(t, "FSORT"), bemerkung(t, "BEMERKUNG"),
          branche(t, "BRANCHE") {}
    CharField firma, sp1, sp2, anrede, land, plz, plz2, ort, strasse, postfach, telefon, telefax, telex, btx, fsort,
        bemerkung, branche;
};

struct ContactFields {
    explicit ContactFields(const Table& t)
        : abteilung(t, "ABTEILUNG1"), name(t, "NAME1"), vorname(t, "VORNAME1"), funktion(t, "FUNKTION1"),
          bereich(t, "BEREICH1"), telefon1(t, "TELEFON1"), telefax1(t, "TELEFAX1"), email(t, "EMAIL"),
          telgesch(t, "TELGESCH"), handy(t, "HANDY"), bemerk11(t, "BEMERK11"), bemerk12(t, "BEMERK12"), sex(t, "SEX"),
          language(t, "INFOKZ1") {}
    CharField abteilung, name, vorname, funktion, bereich, telefon1, telefax1, email, telgesch, handy, bemerk11,
        bemerk12, sex, language;
};

// The criteria in the form the filters compare: code page 850, upper case.
struct Filter {
    std::vector<std::string> prefixes;
    bool countryOn = false;
    std::string country;
    std::string categories;  // "A,C,"
    std::string remark;
    std::vector<std::string> functions, areas;
    std::string contactRemark;
};

// Brings a search text into the same form as a table field after UPPER850, so a plain find()
// ignores case.
std::string upperOem(const std::string& utf8) { return UPPER850(trimOem(utf8ToOem(utf8))); }

Filter makeFilter(const Criteria& c) {
    Filter f;
    f.prefixes = postcodePrefixes(c.postcodes);
    const std::string country = trimOem(c.country);
    // Compared before the conversion to code page 850, because kAllCountries contains an umlaut.
    // The country is not upper-cased, so its comparison is case-sensitive.
    f.countryOn = !country.empty() && country != kAllCountries;
    f.country = utf8ToOem(country);
    f.categories = categoryText(c.categories);
    f.remark = upperOem(c.remark);
    // Blank entries are dropped: find() locates an empty text in any field, so one blank entry
    // would let every contact person pass.
    for (const auto& s : c.functions)
        if (!upperOem(s).empty()) f.functions.push_back(upperOem(s));
    for (const auto& s : c.areas)
        if (!upperOem(s).empty()) f.areas.push_back(upperOem(s));
    f.contactRemark = upperOem(c.contactRemark);
    return f;
}

// No prefixes means no restriction. Otherwise one match is enough, in either the street or the
// P.O.-box postcode.
bool prefixMatch(const Filter& f, const std::string& plz, const std::string& plz2) {
    if (f.prefixes.empty()) return true;
    for (const auto& p : f.prefixes) {
        if (!plz.empty() && startsWith(plz, p)) return true;
        if (!plz2.empty() && startsWith(plz2, p)) return true;
    }
    return false;
}

// KUND_SUCH without the postcode rule (the walks apply that).
bool addressPasses(const Filter& f, const Table& t) {
    if (f.countryOn && text(t, "LAND") != f.country) return false;
    if (!f.categories.empty()) {
        std::string b = text(t, "BRANCHE");
        // With the list "A,C," the field "C" passes and "B" fails. The empty field needs its own
        // test, as find() would locate it at position 0.
        if (b.empty() || f.categories.find(b) == std::string::npos) return false;
    }
    if (!f.remark.empty() && UPPER850(t.getString("BEMERKUNG")).find(f.remark) == std::string::npos) return false;
    return true;
}

// An empty list is a criterion not set, so it passes.
bool anyIn(const std::vector<std::string>& needles, const std::string& hay) {
    if (needles.empty()) return true;
    for (const auto& n : needles)
        if (hay.find(n) != std::string::npos) return true;
    return false;
}

// PART_SUCH.
bool contactPasses(const Filter& f, const Table& p) {
    // The three criteria must all hold; within functions and areas one of the given texts is
    // enough, and the remark may stand in either field.
    if (!anyIn(f.functions, UPPER850(p.getString("FUNKTION1")))) return false;
    if (!anyIn(f.areas, UPPER850(p.getString("BEREICH1")))) return false;
    if (!f.contactRemark.empty() && UPPER850(p.getString("BEMERK11")).find(f.contactRemark) == std::string::npos &&
        UPPER850(p.getString("BEMERK12")).find(f.contactRemark) == std::string::npos)
        return false;
    return true;
}

std::string sexFromAnrede(const std::string& anredeOem) {
    // "Herr" is tested first, so "Herr und Frau" gives "M". "Fr" covers both "Frau" and
    // "Fräulein".
    if (anredeOem.find("Herr") != std::string::npos) return "M";
    if (anredeOem.find("Fr") != std::string::npos) return "F";
    return "";
}

// A walk step that does not move is damage in the order, never an endless loop.
class WalkGuard {
public:
    // The limit starts from the count last read (no stat per walk) and is read again before
    // it is taken as damage: other workstations may have appended meanwhile.
    WalkGuard(Table& t, std::string order) : t_(t), order_(std::move(order)), limit_(uint64_t(t.knownCount()) + 2) {}
    void step() {
        uint32_t before = t_.recno();
        t_.skip(1);
        if (t_.eof()) return;
        bool stuck = t_.recno() == before;
        if (!stuck && ++steps_ > limit_) {
            limit_ = uint64_t(t_.recCount()) + 2;
            stuck = steps_ > limit_;
        }
        if (stuck)
            throw DbError(DbErrc::Corrupt, t_.path(),
                          "Die Sortierung " + order_ + " kommt beim Datensatz " + std::to_string(before) +
                              " nicht weiter");
    }

private:
    Table& t_;
    std::string order_;
    uint64_t limit_;
    uint64_t steps_ = 0;
};

class Run {
public:
    Run(const Criteria& c, const Options& o, SelectionSink& sink, const SelectProgress& progress)
        : c_(c), o_(o), sink_(sink), progress_(progress), f_(makeFilter(c)), a_(open(app().kundenst(), "KUNDENST.DBF")),
          p_(open(app().kontakt(), "KONTAKT.DBF")), af_(a_), pf_(p_), anr_(a_, "KUNDEN_NR"), pnr_(p_, "KUNDNR1") {
        auto& land = app().land();
        if (land) {
            land_ = &land->table();
        }
    }

    Summary go() {
        // Moves the cursor of the address table, so it has to come before the walk. A single run
        // leaves the count at 0.
        if (o_.mode != Mode::Single) s_.recordCount = recordCount();
        sink_.begin(c_);
        switch (o_.mode) {
        case Mode::Single: single(); break;
        case Mode::List: listWalk(); break;
        case Mode::Export:
            if (c_.order == Order::Name)
                nameWalk();
            else if (f_.prefixes.empty())
                wholePostcodeWalk();
            else
                prefixWalk();
            break;
        }
        // Also called after a cancelled run, with s_.cancelled set, but not when an exception ends
        // the walk.
        sink_.end(s_);
        return s_;
    }

private:
    uint32_t recordCount() {
        a_.setOrder(0);
        a_.goBottom();
        while (!a_.eof() && !a_.bof() && anr_.of(a_) == db::kDeletedNumber) {
            uint32_t r = a_.recno();
            a_.skip(-1);
            if (a_.recno() == r || a_.bof()) break;
        }
        return a_.eof() || anr_.of(a_) == db::kDeletedNumber ? 0 : a_.recno();
    }

    // Without a callback the run simply goes on.
    bool tell(const std::string& t) { return !progress_ || progress_(t); }

    // Visits the address at the current record of a_; false when the run is cancelled.
    bool visit(bool filtered) {
        const uint32_t rec = a_.recno();
        const std::string order = a_.orderName();
        if (anr_.of(a_) == db::kDeletedNumber) return true;
        bool ok = tell(STR(anr_.of(a_), 6));
        restore(order, rec);
        if (!ok) return cancel();
        if (filtered && !addressPasses(f_, a_)) return true;
        if (filtered && c_.order == Order::Name && o_.mode == Mode::Export &&
            !prefixMatch(f_, text(a_, "PLZ"), text(a_, "PLZ2")))
            return true;
        ok = tell(af_.firma.utf(a_));
        restore(order, rec);
        if (!ok) return cancel();
        emitAddress(filtered);
        restore(order, rec);
        return !s_.cancelled;
    }

    bool cancel() {
        s_.cancelled = true;
        return false;
    }

    void restore(const std::string& order, uint32_t rec) {
        // The order is set before the record, so that the next skip follows the right sequence. An
        // empty name stands for no order and is set as 0.
        if (a_.orderName() != order) {
            if (order.empty())
                a_.setOrder(0);
            else
                a_.setOrder(order);
        }
        // At the end of the table the record number alone proves nothing, so eof() forces the jump
        // too.
        if (a_.recno() != rec || a_.eof()) a_.goTo(rec);
    }

    // Fills the run's entry with the current address. The entry is kept from address to address
    // so that its texts keep their room (an export makes some two million of them); what an
    // address does not set, and what its contact persons set, is emptied first.
    void addressEntry(Entry& e) {
        e.addressLine = true;
        e.hasContact = false;
        e.contactRecno = 0;
        e.countryFound = false;
        for (std::string* s : {&e.commLine, &e.notiz, &e.language, &e.abteilung, &e.name, &e.vorname, &e.funktion,
                               &e.bereich, &e.telefon1, &e.telefax1, &e.email, &e.telgesch, &e.handy, &e.bemerk11,
                               &e.bemerk12, &e.gebtag, &e.anlage, &e.landkz, &e.landkz2})
            s->clear();
        e.addressRecno = a_.recno();
        e.number = anr_.of(a_);
        e.numberText = STR(e.number, 6);
        af_.firma.into(a_, e.firma);
        af_.sp1.into(a_, e.sp1);
        af_.sp2.into(a_, e.sp2);
        af_.anrede.into(a_, e.anrede);
        af_.land.into(a_, e.land);
        af_.plz.into(a_, e.plz);
        af_.plz2.into(a_, e.plz2);
        af_.ort.into(a_, e.ort);
        af_.strasse.into(a_, e.strasse);
        af_.postfach.into(a_, e.postfach);
        if (e.postfach.empty())
            e.postfachText.clear();
        else
            e.postfachText = postfachLine(e.postfach);
        af_.telefon.into(a_, e.telefon);
        af_.telefax.into(a_, e.telefax);
        af_.telex.into(a_, e.telex);
        af_.btx.into(a_, e.btx);
        if (!e.telex.empty()) e.commLine = G().TELEX_TEXT + ": " + e.telex + "     ";
        if (!e.btx.empty()) e.commLine += G().BTX_TEXT + ": " + e.btx;
        af_.fsort.into(a_, e.fsort);
        af_.bemerkung.into(a_, e.bemerkung);
        af_.branche.into(a_, e.branche);
        e.sex = sexFromAnrede(e.anrede);  // the words looked for are ASCII, the same in UTF-8
        if (o_.withNote) e.notiz = oemToUtf8(trimOem(a_.getMemo("NOTIZ")));
        if (land_) {
            std::string key = UPPER850(af_.land.text(a_));
            // A run meets a few dozen countries: each is looked up once.
            auto it = countries_.find(key);
            if (it == countries_.end()) {
                Country c;
                land_->setOrder("LANDX");
                if (!key.empty() && land_->seek(Value::str(key)) && !land_->eof()) {
                    c.found = true;
                    c.landkz = utf(*land_, "LANDKZ");
                    c.landkz2 = utf(*land_, "LANDKZ2");
                }
                if (countries_.size() > 1000) countries_.clear();
                it = countries_.emplace(key, std::move(c)).first;
            }
            e.countryFound = it->second.found;
            e.landkz = it->second.landkz;
            e.landkz2 = it->second.landkz2;
        }
    }

    void fillContact(Entry& e) {
        e.addressLine = false;
        e.hasContact = true;
        e.contactRecno = p_.recno();
        pf_.abteilung.into(p_, e.abteilung);
        pf_.name.into(p_, e.name);
        pf_.vorname.into(p_, e.vorname);
        pf_.funktion.into(p_, e.funktion);
        pf_.bereich.into(p_, e.bereich);
        pf_.telefon1.into(p_, e.telefon1);
        pf_.telefax1.into(p_, e.telefax1);
        pf_.email.into(p_, e.email);
        pf_.telgesch.into(p_, e.telgesch);
        pf_.handy.into(p_, e.handy);
        pf_.bemerk11.into(p_, e.bemerk11);
        pf_.bemerk12.into(p_, e.bemerk12);
        pf_.sex.into(p_, e.sex);
        pf_.language.into(p_, e.language);
        Date g = p_.getDate("GEBTAG");
        e.gebtag = g.empty() ? std::string() : DTOS(g);
        Date a = p_.getDate("ANLDAT1");
        e.anlage = a.empty() ? std::string() : DTOS(a);
    }

    void emitAddress(bool filtered) {
        // Each contact person is filled into the address's entry in turn (it sets all of its
        // fields), so the address is not copied per person; unchanged while none is filled.
        Entry& e = entry_;
        addressEntry(e);
        if (o_.mode != Mode::Export) {
            sink_.entry(e);
            ++s_.written;
        }
        // Contact persons in PARTX order.
        bool emitted = false;
        if (p_.orderName() != "PARTX") p_.setOrder("PARTX");
        const std::string key = e.numberText;
        // Soft: an address without contact persons stops on the next one instead of the end,
        // which would look at the file for the record count.
        if (p_.seek(Value::str(key), true) && !p_.eof()) {
            WalkGuard guard(p_, "PARTX");
            while (!p_.eof() && pnr_.of(p_) == e.number) {
                const uint32_t rec = p_.recno();
                if (!filtered || contactPasses(f_, p_)) {
                    fillContact(e);
                    ++s_.contacts;
                    if (o_.mode == Mode::Export) ++s_.written;
                    emitted = true;
                    sink_.entry(e);
                    // Only where the sink moved the table: setting the order again would drop
                    // the place in it, and the next step would look it up in the index anew.
                    if (p_.orderName() != "PARTX") p_.setOrder("PARTX");
                    if (p_.recno() != rec) p_.goTo(rec);
                }
                guard.step();
            }
        }
        if (o_.mode == Mode::Export && !emitted) {
            sink_.entry(e);
            ++s_.written;
        }
    }

    void single() {
        a_.setOrder("KUNDX");
        if (!a_.seek(Value::str(STR(c_.number, 6))) || a_.eof()) return;
        if (anr_.of(a_) != c_.number) return;
        emitAddress(false);
    }

    void listWalk() {
        a_.setOrder("FIRMAX");
        const std::string first = UPPER850(utf8ToOem(trimOem(c_.firstInitial)));
        const std::string last = UPPER850(utf8ToOem(trimOem(c_.lastInitial)));
        if (first.empty())
            a_.goTop();
        else
            a_.seek(Value::str(first), true);
        WalkGuard guard(a_, "FIRMAX");
        for (; !a_.eof(); guard.step()) {
            if (anr_.of(a_) == db::kDeletedNumber) {
                a_.endWalk();  // markers sort last; the order still has to hold every record
                break;
            }
            std::string fs = a_.getString("FSORT");
            if (!last.empty() && !fs.empty() && static_cast<unsigned char>(fs[0]) > static_cast<unsigned char>(last[0])) {
                a_.endWalk();
                break;
            }
            if (!visit(true)) return;
        }
    }

    void nameWalk() {
        a_.setOrder("FIRMAX");
        a_.goTop();
        WalkGuard guard(a_, "FIRMAX");
        // Relies on visit() putting the cursor back, so that step() moves on from the record just
        // visited.
        for (; !a_.eof(); guard.step())
            if (!visit(true)) return;
    }

    void wholePostcodeWalk() {
        a_.setOrder("POSTLZ");
        a_.goTop();
        WalkGuard guard(a_, "POSTLZ");
        for (; !a_.eof(); guard.step())
            if (!visit(true)) return;
    }

    // Every address whose postcode or P.O.-box postcode begins with a prefix, once, in the
    // order of the matching postcode (the prefixes are disjoint after postcodePrefixes). The
    // street postcodes come from the POSTLZ order, one stretch per prefix; addresses matched only
    // by their P.O.-box postcode need one pass over the table, as no order holds PLZ2.
    void prefixWalk() {
        struct Hit {
            std::string key;
            uint32_t recno;
        };
        std::vector<Hit> hits;
        std::set<uint32_t> seen;
        a_.setOrder("POSTLZ");
        for (const auto& p : f_.prefixes) {
            if (!a_.seek(Value::str(p), true) || a_.eof()) {
                if (a_.eof()) continue;
            }
            WalkGuard guard(a_, "POSTLZ");
            for (; !a_.eof(); guard.step()) {
                std::string plz = text(a_, "PLZ");
                if (!startsWith(plz, p)) break;
                if (anr_.of(a_) == db::kDeletedNumber) continue;
                if (seen.insert(a_.recno()).second) hits.push_back({plz, a_.recno()});
            }
        }
        a_.setOrder(0);
        const uint32_t n = a_.recCount();
        for (uint32_t r = 1; r <= n; ++r) {
            if (seen.count(r)) continue;
            a_.goTo(r);
            if (a_.eof()) break;
            if (a_.deleted() && !a_.showDeleted()) continue;
            if (anr_.of(a_) == db::kDeletedNumber) continue;
            const std::string plz = text(a_, "PLZ"), plz2 = text(a_, "PLZ2");
            if (plz2.empty()) continue;
            bool plzMatches = false;
            for (const auto& p : f_.prefixes) plzMatches = plzMatches || (!plz.empty() && startsWith(plz, p));
            if (plzMatches) continue;  // its stretch of the order holds it
            for (const auto& p : f_.prefixes)
                if (startsWith(plz2, p)) {
                    hits.push_back({plz2, r});
                    break;
                }
        }
        std::stable_sort(hits.begin(), hits.end(), [](const Hit& x, const Hit& y) {
            return x.key != y.key ? x.key < y.key : x.recno < y.recno;
        });
        for (const auto& h : hits) {
            a_.setOrder("POSTLZ");
            a_.goTo(h.recno);
            if (!visit(true)) return;
        }
    }

    const Criteria& c_;
    const Options& o_;
    SelectionSink& sink_;
    const SelectProgress& progress_;
    Filter f_;
    Table& a_;
    Table& p_;
    const AddressFields af_;
    const ContactFields pf_;
    const NumberField anr_, pnr_;
    Table* land_ = nullptr;
    struct Country {
        bool found = false;
        std::string landkz, landkz2;
    };
    std::unordered_map<std::string, Country> countries_;
    Entry entry_;
    Summary s_;
};

}  // namespace

std::vector<std::string> postcodePrefixes(const std::string& typed) {
    // A hyphen does not separate, so "D-69" stays one token.
    static const std::string delims = " \t\r\n,;.:/\\!?|";
    std::vector<std::string> tokens;
    std::string cur;
    const std::string oem = UPPER850(utf8ToOem(typed));
    for (char ch : oem) {
        if (delims.find(ch) != std::string::npos) {
            if (!cur.empty()) tokens.push_back(cur);
            cur.clear();
        } else {
            cur += ch;
        }
    }
    if (!cur.empty()) tokens.push_back(cur);
    std::sort(tokens.begin(), tokens.end());
    tokens.erase(std::unique(tokens.begin(), tokens.end()), tokens.end());
    // Sorted, a covering prefix stands before every token it covers.
    std::vector<std::string> out;
    // Looking at the last kept token is enough, since whatever sorts between a prefix and a token
    // it covers is covered too. "70 6 69 6" becomes "6", "69", "70" and then "6", "70".
    for (const auto& t : tokens)
        if (out.empty() || !startsWith(t, out.back())) out.push_back(t);
    return out;
}

std::string categoryText(const std::string& letters) {
    std::string out;
    for (char ch : letters) {
        // Blanks and commas are skipped, so "AC" and "A, C" both give "A,C,". Repeated letters are
        // kept.
        if (ch == ' ' || ch == ',') continue;
        out += ch;
        out += ',';
    }
    return out;
}

std::string count5(uint32_t n) {
    std::string s = std::to_string(n);
    // 42 becomes "   42" and 123456 stays whole. The test also keeps the unsigned subtraction from
    // wrapping.
    if (s.size() < 5) s.insert(0, 5 - s.size(), ' ');
    return s;
}

std::string summaryText(const Summary& s, const std::string& sep) {
    return "Datensätze: " + count5(s.recordCount) + sep + "Adressen: " + count5(s.written) + sep +
           "Mit Ansprechpartner: " + count5(s.contacts);
}

Summary NBR_SELECT(const Criteria& c, const Options& o, SelectionSink& sink, const SelectProgress& progress) {
    // The constructor opens the tables, so a missing one throws before the sink has seen begin().
    Run run(c, o, sink, progress);
    return run.go();
}

}  // namespace vd::sel
