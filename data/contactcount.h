#pragma once
// The contact count ANZANSPR of every address against its live contact persons (records of
// KONTAKT with its number that are not flagged deleted). They live in two tables, so no single
// change journal covers a writer that adds a contact person and then sets the count. Such a
// writer holds a count intent meanwhile: a small file ANSPR<pid>.VDJ in the data directory
// naming the address, with an OFD lock held while the writer lives. An intent nobody holds was
// left by a writer that died between the two writes; the next open of any table of the
// directory counts that address's persons again and sets its count. The check finds any other
// difference, the repair sets those counts.
#include <cstdint>
#include <string>
#include <vector>

#include "data/file.h"
#include "data/table.h"

namespace vd::db {

struct CountMismatch {
    int number = 0;      // KUNDEN_NR
    uint32_t recno = 0;  // record of the address
    int stored = 0;      // ANZANSPR
    int live = 0;        // contact persons there are
};

// One pass over each table in natural order; deleted addresses (flagged, or numbered 999999)
// are left out.
std::vector<CountMismatch> contactCountMismatches(Table& kundenst, Table& kontakt);

// The live count of one address.
int liveContacts(Table& kontakt, int number);

// Sets ANZANSPR of each address to its live count, counted again under the record lock (the
// tables opened shared for writing). Returns how many were set; an address whose record another
// user keeps locked is left for the next run.
int repairContactCounts(Table& kundenst, Table& kontakt, const std::vector<CountMismatch>& found);

// Held by a writer from before its first contact-person write for an address to after the
// address's count is written.
class ContactCountIntent {
public:
    // dir: the data directory; number: the address whose count follows its persons.
    ContactCountIntent(const std::string& dir, int number);
    ~ContactCountIntent();  // the count is written: the intent goes
    ContactCountIntent(const ContactCountIntent&) = delete;
    ContactCountIntent& operator=(const ContactCountIntent&) = delete;

private:
    std::string path_;
    File file_;
};

// Counts again the addresses of intents whose writers died. Returns at once when there are
// none; problems (a table that cannot be written) leave the intent for the next open.
void recoverContactCounts(const std::string& dir);

}  // namespace vd::db
