#pragma once
// A data stock made ready for packing, for the kill tests and the kill benchmark: flagged
// addresses with their contact persons, flagged contact persons of live addresses (their counts
// lowered with them) and links without an address: everything the packing removes.
#include <set>
#include <string>

#include "data/catalog.h"
#include "data/table.h"
#include "util/strutil.h"

namespace packtest {

// Deletes (flags) a record under its lock, as a shared writer does. False when the lock fails.
inline bool flagRecord(vd::db::Table& t, uint32_t r) {
    t.goTo(r);
    if (!t.lockRecord(r)) return false;
    t.deleteRecord();
    t.commit();
    t.unlockRecord(r);
    return true;
}

// dir holds a stock made by vdadm init. False when a lock failed.
inline bool flagForPacking(const std::string& dir) {
    using namespace vd::db;
    auto k = Table::open(tablePath(dir, tables::KUNDENST));
    auto p = Table::open(tablePath(dir, tables::KONTAKT));
    std::set<int> gone;
    for (uint32_t r = 1; r <= k->recCount(); r += 5) {
        k->goTo(r);
        gone.insert(int(k->getNumber("KUNDEN_NR")));
        if (!flagRecord(*k, r)) return false;
    }
    k->setOrder("KUNDX");
    for (uint32_t r = 1; r <= p->recCount(); ++r) {
        p->goTo(r);
        const int owner = int(p->getNumber("KUNDNR1"));
        if (gone.count(owner)) {
            if (!flagRecord(*p, r)) return false;
        } else if (r % 3 == 0 && k->seek(Value::str(vd::STR(owner, 6)))) {
            if (!flagRecord(*p, r) || !k->lockRecord()) return false;
            k->putNumber("ANZANSPR", k->getNumber("ANZANSPR") - 1);
            k->commit();
            k->unlockRecord();
        }
    }
    auto v = Table::open(tablePath(dir, tables::VERDBF));
    for (const char* key : {"100001", "", "100002", ""}) {
        v->appendBlank();
        v->putString("TERMKEY", key);
        v->putString("DATEI", "/tmp/brief.odt");
        v->commit();
        v->unlockAll();
    }
    return true;
}

}  // namespace packtest
