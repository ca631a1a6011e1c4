#pragma once
// The contact count ANZANSPR of every address against its live contact persons (records of
// KONTAKT with its number that are not flagged deleted). A writer that dies between a contact
// person and the count of its address leaves them apart; the check finds that, the repair sets
// the count again.
#include <cstdint>
#include <vector>

#include "data/table.h"

namespace vd {

struct CountMismatch {
    int number = 0;       // KUNDEN_NR
    uint32_t recno = 0;   // record of the address
    int stored = 0;       // ANZANSPR
    int live = 0;         // contact persons there are
};

// One pass over each table in natural order; deleted addresses (flagged, or numbered 999999)
// are left out.
std::vector<CountMismatch> contactCountMismatches(db::Table& kundenst, db::Table& kontakt);

// The live count of one address.
int liveContacts(db::Table& kontakt, int number);

// Sets ANZANSPR of each address to its live count, counted again under the record lock (the
// tables opened shared for writing). Returns how many were set; an address whose record is
// locked by another user is left for the next run.
int repairContactCounts(db::Table& kundenst, db::Table& kontakt, const std::vector<CountMismatch>& found);

}  // namespace vd
