#pragma once
// Addresses and contact persons written straight into a test data directory, and a sink that
// records what a selection run hands out.
#include <map>
#include <string>
#include <vector>

#include "address/addr_test_fixture.h"
#include "app/appobject.h"
#include "data/table.h"
#include "search/select.h"
#include "util/codepage.h"
#include "util/strutil.h"

namespace seltest {

using Fields = std::map<std::string, std::string>;  // field -> UTF-8 text

// Writes an address; FSORT comes from the sort field SP1 (else FIRMA) as the program makes it.
inline uint32_t putAddress(int number, Fields f) {
    vd::db::Table& t = vd::OAPP()->kundenst()->table();
    t.appendBlank();
    t.putNumber("KUNDEN_NR", number);
    const std::string sortText = f.count("SP1") ? f["SP1"] : f["FIRMA"];
    if (!f.count("FSORT")) f["FSORT"] = vd::oemToUtf8(vd::FSORT(vd::utf8ToOem(sortText)).substr(0, 10));
    if (!f.count("LAND")) f["LAND"] = "Deutschland";
    for (const auto& [k, v] : f) t.putString(k, vd::utf8ToOem(v));
    t.commit();
    uint32_t r = t.recno();
    t.unlockRecord(r);
    return r;
}

inline uint32_t putContact(int number, Fields f) {
    vd::db::Table& t = vd::OAPP()->kontakt()->table();
    t.appendBlank();
    t.putNumber("KUNDNR1", number);
    for (const auto& [k, v] : f) {
        if (k == "GEBTAG")
            t.putDate(k, vd::STOD(v));
        else
            t.putString(k, vd::utf8ToOem(v));
    }
    t.commit();
    uint32_t r = t.recno();
    t.unlockRecord(r);
    return r;
}

// A deleted address as the program leaves it.
inline void putDeleted() {
    vd::db::Table& t = vd::OAPP()->kundenst()->table();
    t.appendBlank();
    t.putNumber("KUNDEN_NR", 999999);
    const std::string mark(1, '\xE6');
    for (const char* f : {"FIRMA", "SP1", "PLZ", "FSORT", "SP3", "SP4"}) t.putString(f, mark);
    t.commit();
    t.unlockRecord(t.recno());
}

class Recorder : public vd::sel::SelectionSink {
public:
    void entry(const vd::sel::Entry& e) override { entries.push_back(e); }
    // "firma" for address entries, "firma/name" for contact entries.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : entries) out.push_back(e.hasContact ? e.firma + "/" + e.name : e.firma);
        return out;
    }
    std::vector<vd::sel::Entry> entries;
};

}  // namespace seltest
