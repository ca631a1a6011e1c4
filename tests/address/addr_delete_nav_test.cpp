// Deleting addresses with their dependent records, navigation with its wrap rules, the
// incremental search and the postcode autofill.
#include <gtest/gtest.h>

#include "addr_test_fixture.h"
#include "util/strutil.h"

using namespace vd::addr;
using addrtest::DataDir;
using addrtest::input;

namespace {

// Passes record 0 to saveAddress, which creates a new address. A failed save is recorded with
// EXPECT, since ASSERT can't be used in a function returning a value, so the test runs on with
// whatever record came back.
uint32_t save(const std::string& name, const std::string& plz = "69234") {
    SaveResult r = saveAddress(input(name, plz), 0);
    EXPECT_EQ(r.kind, SaveResult::Kind::Saved) << name << ": " << r.message.text;
    return r.record;
}

// Writes straight to the table, past the address code, so a test can set up dependent records on
// its own. Values go in as text, numbers too, and the commit comes before the record is released.
void appendTo(vd::db::Table& t, const std::vector<std::pair<const char*, std::string>>& fields) {
    t.appendBlank();
    for (const auto& [f, v] : fields) t.putString(f, v);
    t.commit();
    t.unlockRecord(t.recno());
}

}  // namespace

TEST(AddrDelete, MarksAddressAndDependents) {
    DataDir d;
    uint32_t keep = save("Anton Bau");
    uint32_t gone = save("Berta Handel");
    auto& k = d.kundenst();
    k.goTo(gone);
    ASSERT_TRUE(k.lockRecord(gone));
    // Set by hand to match the two contacts appended below, because those go directly into the
    // contact table.
    k.putNumber("ANZANSPR", 2);
    k.putString("NOTIZ", "eine Notiz");
    // A control value: deletion leaves the street as it is, and only the reuse of the record at
    // the end of the test empties it.
    k.putString("STRASSE", "Bleibt 1");
    k.commit();
    k.unlockRecord(gone);
    const std::string num = "690002";
    auto& kon = vd::OAPP()->kontakt()->table();
    for (const char* name : {"Huber", "Maier"}) {
        kon.appendBlank();
        kon.putNumber("KUNDNR1", 690002);
        kon.putString("NAME1", name);
        kon.putString("INFOKZ2", "0621");
        kon.commit();
        kon.unlockRecord(kon.recno());
    }
    // A contact of the other address, Anton's 690001. It becomes record 3 after the two of 690002,
    // an order the checking loop below relies on.
    kon.appendBlank();
    kon.putNumber("KUNDNR1", 690001);
    kon.putString("NAME1", "Fremd");
    kon.commit();
    kon.unlockRecord(kon.recno());
    appendTo(vd::OAPP()->zusatz()->table(), {{"ADRNR", num}, {"FELD1", "x"}});
    appendTo(vd::OAPP()->verdbf()->table(), {{"TERMKEY", num}, {"DATEI", "/tmp/a.txt"}});
    appendTo(vd::OAPP()->verdbf()->table(), {{"TERMKEY", num}, {"DATEI", "/tmp/b.txt"}});
    appendTo(vd::OAPP()->verdbf()->table(), {{"TERMKEY", "690001"}, {"DATEI", "/tmp/c.txt"}});

    DeleteResult r = deleteAddress(gone, {});
    ASSERT_EQ(r.kind, DeleteResult::Kind::Deleted) << r.message.text;
    EXPECT_TRUE(r.hadContacts);
    EXPECT_EQ(r.current, keep);  // the predecessor in sort order

    const std::string mark(1, vd::db::kDeletedMark);
    k.goTo(gone);
    // The record is not removed but overwritten: its number becomes 999999 and the listed fields
    // shrink to the single mark character, while the note is emptied.
    EXPECT_EQ(k.getNumber("KUNDEN_NR"), 999999);
    for (const char* f : {"FIRMA", "SP1", "PLZ", "FSORT", "SP3", "SP4"}) EXPECT_EQ(trim(k.getString(f)), mark) << f;
    EXPECT_EQ(k.getMemo("NOTIZ"), "");
    EXPECT_EQ(trim(k.getString("STRASSE")), "Bleibt 1");

    // Records 1 and 2 must carry the mark even in fields that were never filled; INFOKZ2 held
    // "0621" and shows that old content is replaced. Record 3 must keep its number and name.
    for (uint32_t rec = 1; rec <= 3; ++rec) {
        kon.goTo(rec);
        bool own = rec <= 2;
        EXPECT_EQ(kon.getNumber("KUNDNR1"), own ? 999999 : 690001) << rec;
        EXPECT_EQ(trim(kon.getString("NAME1")), own ? mark : "Fremd") << rec;
        if (own)
            for (const char* f : {"VORNAME1", "INFOKZ2", "HANDY_IND", "GESCHTEL_I"})
                EXPECT_EQ(trim(kon.getString(f)), mark) << f;
    }
    auto& z = vd::OAPP()->zusatz()->table();
    // Unlike the address and its contacts, this record is also checked for the table's own deleted
    // flag, so deleted records are made visible before going to it.
    z.setShowDeleted(true);
    z.goTo(1);
    EXPECT_EQ(trim(z.getString("ADRNR")), "999999");
    EXPECT_TRUE(z.deleted());
    auto& v = vd::OAPP()->verdbf()->table();
    // The two rows of 690002 lose only their key and keep the DATEI entry; the row of 690001 stays
    // whole.
    const char* keys[] = {"", "", "690001"};
    for (uint32_t rec = 1; rec <= 3; ++rec) {
        v.goTo(rec);
        EXPECT_EQ(trim(v.getString("TERMKEY")), keys[rec - 1]) << rec;
        EXPECT_FALSE(trim(v.getString("DATEI")).empty());
    }
    for (auto* t : {&k, &kon, &z, &v}) EXPECT_TRUE(t->checkIntegrity().empty()) << t->path();

    // The next new address takes the freed record.
    SaveResult again = saveAddress(input("Cäsar Neu"), 0);
    EXPECT_EQ(again.record, gone);
    EXPECT_EQ(again.number, 690002);
    // The freed number 690002 is given out again along with the record, so an empty street proves
    // that nothing of the former address shows through.
    k.goTo(gone);
    EXPECT_EQ(trim(k.getString("STRASSE")), "");
}

TEST(AddrDelete, OpenNoteWindowBlocksUntilClosed) {
    DataDir d;
    uint32_t rec = save("Anton Bau");
    uintptr_t noteWindow = 4711;
    // Captures noteWindow by reference, so setting it to 0 further down closes the window for the
    // second deletion without a new callback.
    auto query = [&](uint32_t r) -> uintptr_t { return r == rec ? noteWindow : 0; };
    DeleteResult blocked = deleteAddress(rec, query);
    EXPECT_EQ(blocked.kind, DeleteResult::Kind::NoteOpen);
    EXPECT_EQ(blocked.noteWindow, 4711u);
    EXPECT_EQ(blocked.message.text, "Notiz zu Adresse ist aktiv!\nLöschen ist nicht möglich.");
    EXPECT_EQ(blocked.message.ticks, 20);
    EXPECT_EQ(blocked.message.focusId, 112);
    // The refusal must come before the record is touched: the number is still 690001, not 999999.
    d.kundenst().goTo(rec);
    EXPECT_EQ(d.kundenst().getNumber("KUNDEN_NR"), 690001);

    noteWindow = 0;
    DeleteResult done = deleteAddress(rec, query);
    EXPECT_EQ(done.kind, DeleteResult::Kind::Deleted);
    EXPECT_EQ(done.current, 0u);  // the only address: the new-address form
    d.kundenst().goTo(rec);
    EXPECT_EQ(d.kundenst().getNumber("KUNDEN_NR"), 999999);
}

TEST(AddrDelete, LockedAddressIsNotDeleted) {
    DataDir d;
    uint32_t rec = save("Anton Bau");
    // A second open of the table stands for another workstation holding the lock.
    auto other = vd::db::Table::open(vd::db::tablePath(d.dir(), "KUNDENST"));
    // Has to be held across the deleteAddress call; it is released only afterwards, before the
    // number is read to show that nothing changed.
    ASSERT_TRUE(other->lockRecord(rec));
    DeleteResult r = deleteAddress(rec, {});
    EXPECT_EQ(r.kind, DeleteResult::Kind::LockFailed);
    other->unlockRecord(rec);
    d.kundenst().goTo(rec);
    EXPECT_EQ(d.kundenst().getNumber("KUNDEN_NR"), 690001);
}

TEST(AddrNavigation, WrapRules) {
    struct Case {
        const char* what;
        bool withDeleted;
        const char* from;
        bool forward;
        const char* to;  // "" = new-address form
    } cases[] = {
        {"next", false, "Berta", true, "Cäsar"},
        {"previous", false, "Berta", false, "Anton"},
        {"next after last wraps to first", false, "Cäsar", true, "Anton"},
        {"previous before first wraps to last", false, "Anton", false, "Cäsar"},
        {"next after last with deleted: new form", true, "Cäsar", true, ""},
        {"previous before first skips deleted", true, "Anton", false, "Cäsar"},
    };
    // Each case gets its own data directory, so Xaver, deleted in one case, can't affect the next.
    for (const auto& c : cases) {
        DataDir d;
        std::map<std::string, uint32_t> rec;
        for (const char* n : {"Cäsar", "Anton", "Berta"}) rec[n] = save(n);
        // Once deleted, Xaver sorts behind Cäsar. Stepping forward from Cäsar therefore ends in
        // the new-address form, while stepping back from Anton wraps past Xaver to Cäsar.
        if (c.withDeleted) {
            uint32_t x = save("Xaver");
            ASSERT_EQ(deleteAddress(x, {}).kind, DeleteResult::Kind::Deleted);
        }
        uint32_t got = stepAddress(rec[c.from], c.forward, "0");
        // An empty target name means record 0, the value stepAddress returns for the new-address
        // form.
        uint32_t want = *c.to ? rec[c.to] : 0;
        EXPECT_EQ(got, want) << c.what;
    }
}

TEST(AddrNavigation, FromNewFormReturnsToLastShown) {
    DataDir d;
    save("Anton");
    uint32_t b = save("Berta");
    // From record 0 the number decides, not the direction: 690002 gives Berta herself although the
    // step is forward.
    EXPECT_EQ(stepAddress(0, true, "690002"), b);
    EXPECT_EQ(stepAddress(0, false, "123456"), 1u);  // not found: the first record
}

TEST(AddrSearch, SoftSeekOnSortKey) {
    DataDir d;
    uint32_t a = save("Anton");
    uint32_t m = save("Müller");
    uint32_t z = save("Zander");
    // "mü" and "mue" both reach Müller, so umlauts are folded. "Mz" matches no name and gives
    // Müller, the entry before its place, not Zander; "zz" likewise ends on the last entry. Empty
    // text and "12" give no record at all.
    struct Case { const char* text; std::optional<uint32_t> rec; } cases[] = {
        {"mü", m}, {"mue", m}, {"Mz", z}, {"a", a}, {"zz", z}, {"", std::nullopt}, {"12", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(searchAddress(c.text), c.rec) << c.text;
    ASSERT_EQ(deleteAddress(z, {}).kind, DeleteResult::Kind::Deleted);
    EXPECT_EQ(searchAddress("zz"), m);  // deleted records sort last and are stepped over
}

TEST(AddrAutofill, TownAndAreaCode) {
    DataDir d;
    // Same postcode but another country, and saved first: neither "Anderswo" nor its phone prefix
    // may turn up in a lookup for Deutschland.
    AddressInput other = input("Fremd", "69234", "Österreich");
    other.town = "Anderswo";
    other.phone = "0043/1/222";
    ASSERT_EQ(saveAddress(other, 0).kind, SaveResult::Kind::Saved);
    // Saved ahead of the address with a phone, so the area code has to come from a later match
    // when an earlier one has none.
    AddressInput noPhone = input("Ohne Telefon", "69234");
    ASSERT_EQ(saveAddress(noPhone, 0).kind, SaveResult::Kind::Saved);
    AddressInput withPhone = input("Mit Telefon", "69234");
    // The source of the expected "06222/": the part before the blank, with a slash added.
    withPhone.phone = "06222 5555";
    ASSERT_EQ(saveAddress(withPhone, 0).kind, SaveResult::Kind::Saved);

    // Typed values are never replaced. The fax gets the area code only while the phone is empty
    // too: with "0621 12" as phone it stays blank. The fifth row has nothing left to fill, so
    // changed is false; the short postcode 6923 and 80331, which no saved address has, leave all
    // fields alone.
    struct Case {
        const char* plz, *town, *phone, *fax;
        bool changed;
        const char *wantTown, *wantPhone, *wantFax;
    } cases[] = {
        {"69234", "", "", "", true, "Wiesloch", "06222/", "06222/"},
        {"69234", "", "", "0621 1", true, "Wiesloch", "06222/", "0621 1"},
        {"69234", "Walldorf", "", "", true, "Walldorf", "06222/", "06222/"},
        {"69234", "", "0621 12", "", true, "Wiesloch", "0621 12", ""},
        {"69234", "Walldorf", "0621 12", "", false, "Walldorf", "0621 12", ""},
        {"6923", "", "", "", false, "", "", ""},
        {"80331", "", "", "", false, "", "", ""},
    };
    for (const auto& c : cases) {
        AutofillResult r = postcodeAutofill("Deutschland", c.plz, c.town, c.phone, c.fax);
        EXPECT_EQ(r.changed, c.changed) << c.plz << c.town << c.phone;
        EXPECT_EQ(r.town, c.wantTown) << c.plz << c.town << c.phone;
        EXPECT_EQ(r.phone, c.wantPhone) << c.plz << c.town << c.phone;
        EXPECT_EQ(r.fax, c.wantFax) << c.plz << c.town << c.phone;
    }
}
