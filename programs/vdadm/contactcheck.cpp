// vdadm check: the contact count of every address against its live contact persons, and with
// --reparieren the counts set again.
#include <ostream>

#include "data/catalog.h"
#include "data/contactcount.h"
#include "data/dberror.h"
#include "programs/vdadm/vdadm.h"

namespace vdadm {

// Compares the contact count stored with each address against the contacts actually found and,
// when asked, sets the wrong ones again. Both tables stay open from the comparison to the repair,
// which works on the list just printed. True means nothing is left to correct or a table file was
// not found; a DbError is printed and gives false.
bool checkContactCounts(const std::string& dir, bool repair, Io io) {
    using namespace vd::db;
    const std::string kp = findFileNoCase(dir, std::string(tables::KUNDENST) + ".DBF");
    const std::string pp = findFileNoCase(dir, std::string(tables::KONTAKT) + ".DBF");
    if (kp.empty() || pp.empty()) return true;  // reported with the tables
    try {
        auto k = Table::open(kp, OpenOptions(true, !repair));
        auto p = Table::open(pp, OpenOptions(true, true));
        const std::vector<vd::db::CountMismatch> found = vd::db::contactCountMismatches(*k, *p);
        if (found.empty()) {
            io.out << "Ansprechpartner je Adresse (ANZANSPR): in Ordnung\n";
            return true;
        }
        io.out << "Ansprechpartner je Adresse (ANZANSPR): " << found.size()
               << (found.size() == 1 ? " Adresse mit falscher Anzahl\n" : " Adressen mit falscher Anzahl\n");
        for (const auto& m : found)
            io.out << "  - Adresse " << m.number << ": ANZANSPR " << m.stored << ", Ansprechpartner " << m.live << '\n';
        if (!repair) return false;
        const int set = vd::db::repairContactCounts(*k, *p, found);
        io.out << "  repariert: " << set << " von " << found.size() << '\n';
        // A repair counts as successful only if every reported address was set: with 3 found and 2
        // set the line above prints "2 von 3" and the result is false.
        return set == int(found.size());
    } catch (const DbError& e) {
        io.out << "Ansprechpartner je Adresse (ANZANSPR): nicht prüfbar: " << e.what() << '\n';
        return false;
    }
}

}  // namespace vdadm
