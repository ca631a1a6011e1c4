// The edit window's state and form as data: filling, new and last address, country changes
// with their layout groups, navigation through the state.
#include <gtest/gtest.h>

#include "addr_test_fixture.h"
#include "address/addredit.h"

using namespace vd::addr;
using addrtest::DataDir;
using addrtest::input;

// Drives AddressEditState on a temporary data directory and checks both the form data it returns
// and the state it leaves behind. open() chooses the form template from the state; fill(),
// newAddress() and lastAddress() then return texts, limits and enabled flags keyed by control
// number. save(), step() and remove() move current, and the global KUN2 follows. A country change
// or a step reports through rebuild whether open() must be called again for another template.
TEST(AddrEdit, FillShowsTheAddress) {
    DataDir d;
    AddressInput in = input("Anton Bau");
    in.category = "C - Handel";
    in.remark = "Stammkunde";
    in.plz2 = "69221";
    SaveResult r = saveAddress(in, 0);
    ASSERT_EQ(r.kind, SaveResult::Kind::Saved);
    auto& t = d.kundenst();
    // The note is added to the saved record directly: position, lock, write, commit and only then
    // unlock, so the change is written while the record is still held.
    t.goTo(r.record);
    ASSERT_TRUE(t.lockRecord(r.record));
    t.putString("NOTIZ", "Rückruf");
    t.commit();
    t.unlockRecord(r.record);

    AddressEditState s;
    s.current = r.record;
    EXPECT_EQ(s.open(), 3);  // Germany: postcode first, second postcode
    FormData f = s.fill(true);
    EXPECT_EQ(f.title, "Adresse ändern,  Adressnummer: 690001");
    EXPECT_EQ(f.texts[115], "Anton Bau");
    EXPECT_EQ(f.texts[122], "Stammkunde");
    EXPECT_EQ(f.texts[123], "69234");
    EXPECT_EQ(f.texts[124], "69221");
    EXPECT_EQ(f.limits[123], 5);
    EXPECT_EQ(f.texts[126], "Notiz vorhanden");
    EXPECT_EQ(f.texts[107], "Noti&z !");
    EXPECT_EQ(f.categoryIndex, 2);
    EXPECT_EQ(f.countryName, "Deutschland");
    EXPECT_TRUE(f.enabled[114]);
    EXPECT_FALSE(f.enabled[136]);

    // "L&etzte": the last address's fields, saved as a new one, remark kept empty.
    FormData last = s.lastAddress();
    // Record 0 stands for a new address, so saving this copy cannot overwrite the record its texts
    // came from.
    EXPECT_EQ(s.current, 0u);
    EXPECT_EQ(last.title, "Neue Adresse anlegen");
    EXPECT_EQ(last.texts[115], "Anton Bau");
    EXPECT_EQ(last.texts[122], "");
    EXPECT_EQ(last.categoryIndex, 2);
    EXPECT_FALSE(last.enabled[114]);
    EXPECT_TRUE(last.enabled[136]);
}

TEST(AddrEdit, NewAddressInRememberedCountry) {
    DataDir d;
    struct Case { const char* country; const char* phone; int limit; int tpl; } cases[] = {
        {"Österreich", "0043/", 4, 2},
        {"Deutschland", "", 5, 3},
        {"Großbritannien", "0044/", 8, 4},
    };
    for (const auto& c : cases) {
        AddressEditState s;
        s.country = c.country;
        // Country and new mode are set before open() because, with no current record, the template
        // follows from them: Österreich gives 2, Deutschland 3.
        s.newMode = true;
        EXPECT_EQ(s.open(), c.tpl) << c.country;
        FormData f = s.newAddress();
        EXPECT_EQ(f.title, "Neue Adresse anlegen");
        EXPECT_EQ(f.countryName, c.country);
        EXPECT_EQ(f.texts[120], c.phone) << c.country;
        EXPECT_EQ(f.texts[121], c.phone) << c.country;
        EXPECT_EQ(f.texts[115], "");
        EXPECT_EQ(f.limits[123], c.limit) << c.country;
        EXPECT_EQ(f.categoryIndex, 25);
    }
}

TEST(AddrEdit, CountryChangeAndLayout) {
    DataDir d;
    struct Case {
        const char* from;
        const char* to;
        bool rebuild;
        // Empty on a rebuild, since newAddress() puts the dialling prefix into the new form.
        // Austria to Switzerland keeps template 2, so 0041/ is handed back for the form already
        // open.
        const char* preset;
        int templateAfter;
    } cases[] = {
        {"Deutschland", "Österreich", true, "", 2},   // second postcode goes away
        {"Österreich", "Schweiz", false, "0041/", 2},
        {"Schweiz", "Großbritannien", true, "", 4},  // other pattern group
        {"USA", "Kanada", false, "001/", 4},
        {"Deutschland", "Deutschland", false, "", 3},
    };
    for (const auto& c : cases) {
        AddressEditState s;
        s.country = c.from;
        s.newMode = true;
        s.open();
        auto ch = s.changeCountry(c.to);
        EXPECT_EQ(ch.rebuild, c.rebuild) << c.from << "->" << c.to;
        EXPECT_EQ(ch.phonePreset, c.preset) << c.from << "->" << c.to;
        if (ch.rebuild) {
            EXPECT_TRUE(s.newMode);
            EXPECT_EQ(vd::G().KUN2, "0");
        }
        EXPECT_EQ(s.open(), c.templateAfter) << c.from << "->" << c.to;
    }
}

TEST(AddrEdit, SaveStepAndDeleteThroughTheState) {
    DataDir d;
    AddressEditState s;
    s.open();
    ASSERT_EQ(s.save(input("Berta")).kind, SaveResult::Kind::Saved);
    uint32_t berta = s.current;
    // Clears current first; otherwise the next save would change Berta's record instead of adding
    // Anton.
    s.newAddress();
    ASSERT_EQ(s.save(input("Anton")).kind, SaveResult::Kind::Saved);
    uint32_t anton = s.current;
    EXPECT_EQ(s.number, "690002");

    // The step follows the sort key, not the record number: Anton is record 2, yet the next
    // address is Berta, record 1.
    EXPECT_TRUE(s.step(true).moved);
    EXPECT_EQ(s.current, berta);
    EXPECT_EQ(vd::G().KUN2, "690001");
    EXPECT_EQ(s.fill(true).texts[115], "Berta");

    // An address in Austria needs the other template when navigated to.
    s.newAddress();
    ASSERT_EQ(s.save(input("Cäsar", "1010", "Österreich")).kind, SaveResult::Kind::Saved);
    // Puts the state back on Berta with the German form, so that the step to Cäsar crosses from
    // template 3 to 2.
    s.current = berta;
    s.country = "Deutschland";
    s.open();
    auto m = s.step(true);
    EXPECT_TRUE(m.rebuild);
    EXPECT_EQ(s.open(), 2);

    s.current = anton;
    DeleteResult r = s.remove({});
    EXPECT_EQ(r.kind, DeleteResult::Kind::Deleted);
    EXPECT_EQ(s.current, berta);  // Anton was first in sort order: the next first is shown
    EXPECT_EQ(vd::G().KUN2, "690001");
    EXPECT_EQ(s.fill(true).texts[115], "Berta");
}

TEST(AddrEdit, NewSavesChangedInputFirst) {
    DataDir d;
    ASSERT_EQ(saveAddress(input("Anton Bau"), 0).kind, SaveResult::Kind::Saved);
    // The rows share one data directory and depend on their order: the duplicate leaves 1 record,
    // Berta makes it 2, and the unsaved Cäsar leaves it at 2.
    struct Case { const char* name; bool changed; SaveResult::Kind kind; uint32_t records; } cases[] = {
        {"Anton Bau", true, SaveResult::Kind::Duplicate, 1},  // warning opened, closed by the refill
        {"Berta Neu", true, SaveResult::Kind::Saved, 2},
        {"Cäsar Neu", false, SaveResult::Kind::Refused, 2},   // nothing typed since: no save
    };
    for (const auto& c : cases) {
        AddressEditState s;
        s.newMode = true;  // a new address is being typed
        s.open();
        s.changed = c.changed;
        AddressInput in = input(c.name);
        SaveResult outcome;  // Refused by default: stays so when no save runs
        FormData f = s.newAddress(&in, &outcome);
        EXPECT_EQ(outcome.kind, c.kind) << c.name;
        EXPECT_TRUE(f.closeDuplicate);
        // Whether the save succeeded, met a duplicate or did not run, the state ends as an empty
        // new address.
        EXPECT_EQ(s.current, 0u);
        EXPECT_TRUE(s.newMode);
        EXPECT_FALSE(s.changed);
        EXPECT_EQ(d.kundenst().recCount(), c.records) << c.name;
    }
}
