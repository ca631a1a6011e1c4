// An import into an address that a window at another workstation has open: the import adds
// the missing contact person and counts it, the window's save afterwards keeps both its own
// change and the import's.
#include <gtest/gtest.h>

#include "../address/two_workstations.h"
#include "address/addredit.h"
#include "exchange/import.h"

using namespace vd;

namespace {

// Plays a window and an import on the same address from two workstations. SetUp saves the address
// and prepares an import row for it with one contact person. The test opens the window, imports,
// saves the window, then reads the record back through contactsOfAddress(), which positions the
// table itself.
struct ImportTwoWorkstations : ::testing::Test {
    addrtest::DataDir d;
    addr::SaveResult address;
    xch::ImportAddress src;
    void SetUp() override {
        address = addr::saveAddress(addrtest::input("Müller Bau"), 0);
        ASSERT_EQ(address.kind, addr::SaveResult::Kind::Saved);
        src.firma = "Müller Bau";
        src.plz = "69234";
        src.ort = "Wiesloch";
        src.land = "Deutschland";
        xch::ImportContact c;
        c.name = "Schmidt";
        c.vorname = "Eva";
        src.contacts.push_back(c);
    }
    int contactsOfAddress() {
        auto& t = d.kundenst();
        t.goTo(address.record);
        return int(t.getNumber("ANZANSPR"));
    }
};

}  // namespace

TEST_F(ImportTwoWorkstations, WindowSaveAfterAnImportKeepsBoth) {
    addr::AddressEditState s;
    addr::FormData form;
    addrtest::twoWorkstations(
        d,
        [&] {
            s.current = address.record;
            s.open();
            form = s.fill(false);
            return 0;
        },
        [&] {
            // The input is built from the text read at opening; only the fax is set here. The
            // return values 40 and 41 tell which step failed.
            addr::AddressInput in = addrtest::input(form.texts[115]);
            in.fax = "06222/77";
            return s.save(in).kind == addr::SaveResult::Kind::Saved ? 0 : 40;
        },
        [&] {
            // One existing and one contact: the import must recognise the saved address, not add a
            // second.
            xch::ImportSummary r = xch::importAddresses({src}, {});
            return r.existing == 1 && r.contacts == 1 ? 0 : 41;
        });
    auto& t = d.kundenst();
    t.goTo(address.record);
    EXPECT_EQ(addr::trim(t.getString("TELEFAX")), "06222/77");
    // The window opened while the count was 0; writing that back would lose the import's 1.
    EXPECT_EQ(contactsOfAddress(), 1);
    auto& p = OAPP()->kontakt()->table();
    p.setOrder("PARTX");
    EXPECT_TRUE(p.seek(db::Value::str(STR(address.number, 6) + "Schmidt")));
}
