// vdadm suche: the special search from the command line, one hit or all of them, as lines
// "number;company;contact person" (CSV, UTF-8).
#include <memory>
#include <ostream>

#include "app/appobject.h"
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
    int hits = 0;
    for (vd::search::Status st = s.run({});; st = s.resume({})) {
        if (st != vd::search::Status::Found) {
            if (hits == 0) {
                io.err << vd::search::notFoundText(criterion, text, false) << '\n';
                return kFailed;
            }
            return kOk;
        }
        // The run leaves both tables on the hit.
        const vd::search::Hit& h = s.hit();
        std::string contact;
        if (h.contactRecno) {
            contact = vd::oemToUtf8(trimmed(kon.getString("NAME1")));
            const std::string first = vd::oemToUtf8(trimmed(kon.getString("VORNAME1")));
            if (!first.empty()) contact += ", " + first;
        }
        io.out << csvField(trimmed(h.number.substr(h.number.find_first_not_of(' ')))) << ';'
               << csvField(vd::oemToUtf8(trimmed(adr.getString("FIRMA")))) << ';' << csvField(contact) << '\n';
        ++hits;
        if (!all) return kOk;
    }
}

}  // namespace vdadm
