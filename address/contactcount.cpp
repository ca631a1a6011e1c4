/*
 * Tallies unflagged contact records per owner number in memory, then walks the addresses and lists
 * each whose stored count differs. The check only reads; the repair takes its list, but recounts
 * every entry through liveContacts instead of trusting the listed figure. All three functions move
 * the record pointer and active order of the tables passed in and do not restore them.
 */
#include "address/contactcount.h"

#include <map>

#include "data/catalog.h"
#include "tools/strutil.h"

namespace vd {

namespace {

bool flagged(const db::Table& t) { return t.deleted(); }

}  // namespace

std::vector<CountMismatch> contactCountMismatches(db::Table& k, db::Table& p) {
    std::map<int, int> live;
    p.setOrder(0);
    for (uint32_t r = 1, n = p.recCount(); r <= n; ++r) {
        p.goTo(r);
        if (flagged(p)) continue;
        const int owner = int(p.getNumber("KUNDNR1"));
        if (owner != db::kDeletedNumber) ++live[owner];
    }
    std::vector<CountMismatch> out;
    k.setOrder(0);
    for (uint32_t r = 1, n = k.recCount(); r <= n; ++r) {
        k.goTo(r);
        if (flagged(k)) continue;
        const int number = int(k.getNumber("KUNDEN_NR"));
        if (number == db::kDeletedNumber || number == 0) continue;
        const int stored = int(k.getNumber("ANZANSPR"));
        // An address without an entry in the map has no live contacts, so a stored 2 is reported
        // as stored 2, live 0.
        const auto it = live.find(number);
        const int have = it == live.end() ? 0 : it->second;
        if (stored != have) out.push_back({number, r, stored, have});
    }
    return out;
}

int liveContacts(db::Table& p, int number) {
    const std::string key = STR(number, 6);
    int n = 0;
    if (p.setOrder("PARTX")) {
        if (!p.seek(db::Value::str(key))) return 0;
        // The index keeps equal numbers together, so the walk ends at the first other key; guard
        // caps it at the table's record count.
        for (uint32_t guard = p.recCount(); guard && !p.eof() && STR(p.getNumber("KUNDNR1"), 6) == key; --guard) {
            if (!flagged(p)) ++n;
            p.skip(1);
        }
        return n;
    }
    p.setOrder(0);
    for (uint32_t r = 1, c = p.recCount(); r <= c; ++r) {
        p.goTo(r);
        if (!flagged(p) && int(p.getNumber("KUNDNR1")) == number) ++n;
    }
    return n;
}

int repairContactCounts(db::Table& k, db::Table& p, const std::vector<CountMismatch>& found) {
    int set = 0;
    for (const auto& m : found) {
        k.setOrder(0);
        k.goTo(m.recno);
        // The list may be stale, so a record that now carries another number is skipped, as is one
        // that cannot be locked.
        if (k.eof() || int(k.getNumber("KUNDEN_NR")) != m.number || !k.lockRecord(m.recno)) continue;
        const int have = liveContacts(p, m.number);
        k.goTo(m.recno);
        k.putNumber("ANZANSPR", have);
        k.commit();
        k.unlockRecord(m.recno);
        ++set;
    }
    return set;
}

}  // namespace vd
