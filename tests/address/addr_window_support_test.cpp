// What the edit window and the duplicate warning read through the core: the note indicator,
// the confirmation title, a candidate's fields, the template after a delete and "Aufrufen".
#include <gtest/gtest.h>

#include "addr_test_fixture.h"
#include "address/addredit.h"

using namespace vd::addr;
using addrtest::DataDir;
using addrtest::input;

namespace {

// Checks what a window reads about a stored address and how AddressEditState reacts when the shown
// address is deleted or another is called up. Addresses are stored through saveAddress(), then
// read back by record number or through the state. For a delete and a call-up the point is whether
// the open form can stay: remove() reports a needed rebuild, while callUp() fills the form that is
// already there.
uint32_t save(const AddressInput& in) {
    SaveResult r = saveAddress(in, 0);
    EXPECT_EQ(r.kind, SaveResult::Kind::Saved) << in.name << ": " << r.message.text;
    return r.record;
}

}  // namespace

TEST(AddrWindowSupport, RecordViews) {
    DataDir d;
    AddressInput in = input("Müller & Söhne");
    in.name2 = "Großhandel";
    in.street = "Hauptstraße 12a";
    in.poBox = "12 34";
    in.phone = "06222/555-0";
    in.fax = "06222/555-99";
    in.remark = "Stammkunde";
    uint32_t rec = save(in);
    uint32_t plain = save(input("Berta Bau"));

    auto& t = d.kundenst();
    t.goTo(rec);
    ASSERT_TRUE(t.lockRecord(rec));
    // The blanks around the text make sure that a padded note still counts as one.
    t.putString("NOTIZ", "  Rückruf  ");
    t.commit();
    t.unlockRecord(rec);

    EXPECT_TRUE(addressHasNote(rec));
    EXPECT_FALSE(addressHasNote(plain));
    // Record 0 and a number beyond the two stored records must give a plain false instead of an
    // error; the title and the candidate texts have to cope with such numbers too.
    EXPECT_FALSE(addressHasNote(0));
    EXPECT_FALSE(addressHasNote(999));

    EXPECT_EQ(deleteConfirmTitle(rec), "690001 Müller & Söhne");
    EXPECT_EQ(deleteConfirmTitle(0), "");

    auto c = candidateTexts(rec);
    // The whole map is compared, so an additional or missing control fails as well. The P.O. box
    // typed as 12 34 comes back as 1234 because only its digits are stored.
    const std::map<int, std::string> want = {
        {115, "Müller & Söhne"}, {117, "Großhandel"}, {119, "Hauptstraße 12a"},
        {118, "1234"},           {108, "Wiesloch"},   {120, "06222/555-0"},
        {121, "06222/555-99"},   {122, "Stammkunde"}, {123, "69234"},
    };
    EXPECT_EQ(c, want);
    EXPECT_TRUE(candidateTexts(0).empty());
    EXPECT_TRUE(candidateTexts(999).empty());
}

TEST(AddrWindowSupport, DeleteReportsTheTemplateChange) {
    // Sort order Anton, Berta, Cäsar; a delete shows the predecessor (or the first).
    struct Case {
        const char* what;
        const char* countryB;      // Berta's country (Anton and Cäsar live in Austria)
        bool onlyOne;              // Berta is the only address
        bool rebuild;
        int templateAfter;
    } cases[] = {
        {"predecessor in another layout", "Deutschland", false, true, 2},
        {"predecessor in the same layout", "Schweiz", false, false, 2},
        {"last address gone, home country needs another", "Österreich", true, true, 3},
    };
    for (const auto& c : cases) {
        DataDir d;
        // Anton is saved first and so becomes record 1, the value expected in current after Berta
        // is deleted.
        if (!c.onlyOne) save(input("Anton", "1010", "Österreich"));
        uint32_t berta = save(input("Berta", c.countryB == std::string("Deutschland") ? "69234" : "1010", c.countryB));
        if (!c.onlyOne) save(input("Cäsar", "1010", "Österreich"));
        AddressEditState s;
        s.current = berta;
        s.open();
        s.fill(true);
        // Starts with the opposite of the expected value, so the check fails if remove() leaves
        // the flag untouched, even where false is expected.
        bool rebuild = !c.rebuild;
        DeleteResult r = s.remove({}, &rebuild);
        ASSERT_EQ(r.kind, DeleteResult::Kind::Deleted) << c.what;
        EXPECT_EQ(rebuild, c.rebuild) << c.what;
        // With no address left, the template comes from the home country: Germany gives 3,
        // although the form was opened for Austria with 2.
        EXPECT_EQ(s.open(), c.templateAfter) << c.what;
        EXPECT_EQ(s.current, c.onlyOne ? 0u : 1u) << c.what;
    }
}

TEST(AddrWindowSupport, CallUpKeepsTheTemplate) {
    DataDir d;
    AddressInput in = input("Anton Bau");
    in.phone = "06222/1234";
    uint32_t anton = save(in);

    AddressEditState s;
    s.country = "Österreich";
    s.newMode = true;
    EXPECT_EQ(s.open(), 2);
    s.newAddress();
    // Set so that the call-up can be seen to clear it.
    s.changed = true;
    s.callUp(anton);
    EXPECT_EQ(s.current, anton);
    EXPECT_EQ(vd::G().KUN2, "690001");
    EXPECT_EQ(s.number, "690001");
    EXPECT_EQ(s.country, "Deutschland");
    EXPECT_FALSE(s.newMode);
    EXPECT_FALSE(s.changed);
    // Pattern 1 belongs to both countries, so Anton fits the open form; only the second postcode
    // is missing, as p2z shows.
    EXPECT_EQ(s.muster, '1');
    EXPECT_EQ(s.p2z, 0);  // still the Austrian form

    FormData f = s.fill(true);
    EXPECT_EQ(f.texts[115], "Anton Bau");
    EXPECT_EQ(f.texts[120], "06222/1234");  // no dialling prefix over the stored number
    EXPECT_EQ(f.countryName, "Deutschland");
    EXPECT_TRUE(f.closeDuplicate);
}
