// vdadm suche: the special search from the command line, one hit or all of them, as lines
// "number;company;contact person" (CSV, UTF-8).
#include <memory>
#include <ostream>

#include "app/appobject.h"
#include "data/dberror.h"
#include "data/nettable.h"
#include "data/table.h"
#include "search/sondersuche.h"
#include "util/codepage.h"
#include "programs/vdadm/vdadm.h"

namespace vdadm {

namespace {

const char* const kCriteria[] = {"firma", "strasse", "ort", "telefon", "name", "vorname", "abteilung", "bemerkung"};

std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// A character field: its text is taken from the record bytes.
const vd::db::DbfField& field(const vd::db::Table& t, const char* name) {
    const int i = t.fieldIndex(name);
    if (i < 0) throw vd::db::DbError(vd::db::DbErrc::Invalid, t.path(), std::string("Unbekanntes Feld ") + name);
    const vd::db::DbfField& f = t.dbf().fields()[size_t(i)];
    if (f.type != 'C') throw vd::db::DbError(vd::db::DbErrc::Invalid, t.path(), std::string("Kein Textfeld: ") + name);
    return f;
}

// A character field of a record, without trailing blanks, in UTF-8.
void fieldText(const vd::db::Table& t, std::string_view rec, const vd::db::DbfField& f, std::string& out) {
    out.clear();
    if (f.offset + size_t(f.len) > rec.size())
        throw vd::db::DbError(vd::db::DbErrc::Corrupt, t.path(), "Datensatz zu kurz");
    std::string_view v = rec.substr(f.offset, size_t(f.len));
    while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
    vd::appendOemAsUtf8(out, v);
}

}  // namespace

int cmdSearch(const std::vector<std::string>& args, Io io) {
    bool all = false;
    std::vector<std::string> pos;
    for (const auto& a : args) {
        if (a == "--alle") all = true;
        else pos.push_back(a);
    }
    int criterion = 0;
    if (pos.size() == 3)
        for (int i = 0; i < 8; ++i)
            if (pos[1] == kCriteria[i]) criterion = i + 1;
    if (!criterion) {
        io.err << "vdadm suche: Aufruf: vdadm suche VERZ KRITERIUM TEXT [--alle]\n"
                  "  KRITERIUM: firma strasse ort telefon name vorname abteilung bemerkung\n";
        return kFailed;
    }
    const std::string& text = pos[2];
    if (text.find_first_not_of(' ') == std::string::npos) {
        io.err << "vdadm suche: Suchtext darf nicht leer sein!\n";
        return kFailed;
    }
    auto a = std::make_unique<vd::VD_DDE>();
    a->INIT(pos[0].empty() || pos[0].back() == '/' ? pos[0] : pos[0] + "/");
    vd::setOAPP(std::move(a));
    struct Close {
        ~Close() {
            if (vd::OAPP()) vd::OAPP()->closeTables();
            vd::db::NETTABLECLOSEALLDBFS();
            vd::setOAPP(nullptr);
        }
    } close;
    auto& adrP = vd::OAPP()->kundenst();
    auto& konP = vd::OAPP()->kontakt();
    if (!adrP || !konP) {
        io.err << "vdadm suche: Die Adreßtabellen lassen sich nicht öffnen.\n";
        return kFailed;
    }
    vd::db::Table& adr = adrP->table();
    vd::db::Table& kon = konP->table();
    // One run for all hits: each next hit continues the same scan.
    vd::search::SpecialSearch s(adr, kon, criterion, text);
    // Each line is written as soon as its hit is found.
    if (all) s.handOutBackToBack();
    int hits = 0;
    std::string line, company, contact, first;  // kept from hit to hit with their room
    // The fields of the line, looked up once.
    const vd::db::DbfField &firma = field(adr, "FIRMA"), &name1 = field(kon, "NAME1"),
                           &vorname1 = field(kon, "VORNAME1");
    for (vd::search::Status st = s.run({});; st = s.resume({})) {
        if (st != vd::search::Status::Found) {
            if (hits == 0) {
                io.err << vd::search::notFoundText(criterion, text, false) << '\n';
                return kFailed;
            }
            return kOk;
        }
        // The run leaves the address table on the hit's address; the hit's own record is hitRecord().
        const vd::search::Hit& h = s.hit();
        contact.clear();
        if (h.contactRecno) {
            fieldText(kon, s.hitRecord(), name1, contact);
            fieldText(kon, s.hitRecord(), vorname1, first);
            if (!first.empty()) contact += ", " + first;
        }
        // One write per line: a run may report tens of thousands of hits.
        line = csvField(trimmed(h.number.substr(h.number.find_first_not_of(' '))), ';');
        line += ';';
        fieldText(adr, h.contactRecno ? adr.recordBytes() : s.hitRecord(), firma, company);
        line += csvField(company, ';');
        line += ';';
        line += csvField(contact, ';');
        line += '\n';
        io.out.write(line.data(), std::streamsize(line.size()));
        ++hits;
        if (!all) return kOk;
    }
}

}  // namespace vdadm
