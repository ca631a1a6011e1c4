// Contact persons: navigation with wrap-around, saving with the duplicate-name refusal, the
// remark in two lines, deleting with the count repair, opening and filling the window.
#include <gtest/gtest.h>

#include <functional>

#include "address/contact.h"
#include "address/contact_fixture.h"
#include "base/settings.h"

namespace {

using vdtest::DataDir;

// The contacts are written out of name order, so a test can tell index order from record order.
// The counts match the contacts for Alpha (1), Beta (3) and Delta (1), but Gamma claims 5 and has
// none; the tests for count repair rely on that mismatch. Changing a row here shifts expected
// counts and neighbours in many tests below.
std::unique_ptr<DataDir> makeDir() {
    return std::make_unique<DataDir>(
        std::vector<vdtest::AddressRow>{{100, "Alpha", 1},
                                        {200, "Beta", 3, "0228 1"},
                                        {300, "Gamma", 5},
                                        {400, "Delta", 1}},
        std::vector<vdtest::ContactRow>{{200, "Cramer"}, {100, "Ohm"}, {200, "Adler"},
                                        {400, "Zander"}, {200, "Berg"}});
}

// GoogleTest builds a new fixture object for each test, so each starts from an unchanged
// directory. Cases looped inside one test share that directory and see what earlier cases wrote.
class Contacts : public ::testing::Test {
protected:
    std::unique_ptr<DataDir> dir = makeDir();

    // Builds a view by hand, so a test can start from a chosen contact without going through
    // openContactView. A contactRecno of 0 means that no contact is shown, and a name that is not
    // found ends up as 0 too.
    vd::ContactView viewOf(int number, const std::string& contact) {
        vd::ContactView v;
        v.addressRecno = dir->addressRecno(number);
        v.addressNumber = vd::STR(number, 6);
        v.contactRecno = contact.empty() ? 0 : dir->contactRecno(number, contact);
        return v;
    }
    // Moves the program's own contact table to the record. The value comes back as stored, in code
    // page 850 and padded with blanks, which is why callers cut it with substr or convert it with
    // oemToUtf8.
    std::string fieldOf(uint32_t recno, const char* field) {
        auto& t = dir->contacts();
        t.goTo(recno);
        return t.getString(field);
    }
    double numberOf(uint32_t recno, const char* field) {
        auto& t = dir->contacts();
        t.goTo(recno);
        return t.getNumber(field);
    }
};

TEST_F(Contacts, StepsThroughAnAddressesContactsWithWrapAround) {
    struct Case {
        int address;
        std::string from;
        bool forward;
        std::string to;
    };
    // With no contact shown, both directions lead to the first one by name. Gamma has no contacts,
    // so the view stays at 0. Stepping on from Zander runs off the end of the index instead of
    // meeting another owner's record, and must still come back to Zander.
    const std::vector<Case> cases = {
        {200, "Adler", true, "Berg"},    {200, "Berg", true, "Cramer"},
        {200, "Cramer", true, "Adler"},  // past the last: the first
        {200, "Cramer", false, "Berg"},  {200, "Berg", false, "Adler"},
        {200, "Adler", false, "Cramer"},  // before the first: the last
        {200, "", true, "Adler"},        {200, "", false, "Adler"},
        {100, "Ohm", true, "Ohm"},       {100, "Ohm", false, "Ohm"},
        {400, "Zander", true, "Zander"}, {400, "Zander", false, "Zander"},  // last in the table
        {300, "", true, ""},             {300, "", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.address) + " " + c.from + (c.forward ? " >>" : " <<"));
        vd::ContactView v = viewOf(c.address, c.from);
        if (c.forward) vd::nextContact(v);
        else vd::previousContact(v);
        EXPECT_EQ(v.contactRecno, c.to.empty() ? 0u : dir->contactRecno(c.address, c.to));
        // PART2 has to follow the view on each step, also down to 0, because openContactView later
        // starts from it.
        EXPECT_EQ(vd::G().PART2, v.contactRecno);
    }
}

TEST_F(Contacts, StepsBetweenAddressesWithWrapAround) {
    // Name order: Alpha, Beta, Delta, Gamma.
    struct Case {
        int from;
        bool forward;
        int to;
        std::string firstContact;
    };
    const std::vector<Case> cases = {
        {100, true, 200, "Adler"}, {200, true, 400, "Zander"}, {300, true, 100, "Ohm"},
        {200, false, 100, "Ohm"},  {100, false, 300, ""},
        {0, true, 100, "Ohm"},     {0, false, 300, ""},  // none shown: from past the end
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + (c.forward ? " >" : " <"));
        vd::ContactView v = viewOf(c.from, "");
        // viewOf(0) would carry the number "     0"; a view without an address has six blanks
        // instead.
        if (!c.from) v = vd::ContactView{0, 0, "      "};
        if (c.forward) vd::nextAddress(v);
        else vd::previousAddress(v);
        EXPECT_EQ(v.addressRecno, dir->addressRecno(c.to));
        EXPECT_EQ(v.addressNumber, vd::STR(c.to, 6));
        EXPECT_EQ(vd::G().KUN2, vd::STR(c.to, 6));
        // Beta is the one target here with several contacts, so the step to 200 shows that the
        // first by name (Adler) is taken and not the first written (Cramer).
        EXPECT_EQ(dir->contactName(v.contactRecno), c.firstContact.empty() ? "<none>" : c.firstContact);
    }
}

// A duplicate means the same name and first name at the same address: a second Berg is refused,
// Berg with Anna is accepted. A contact that already exists may be saved under a name that is
// taken, as Berg renamed to Adler shows. A name of blanks counts as empty.
TEST(ContactSave, DuplicateNameIsRefusedOnlyForNewContacts) {
    struct Case {
        std::string shown;  // "" = a new contact person
        std::string name, vorname;
        vd::ContactResult::Kind kind;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"", "Berg", "", vd::ContactResult::Refused, "Name ist bereits vorhanden!"},
        {"", "Berg", "Anna", vd::ContactResult::Saved, "Daten wurden gespeichert !"},
        {"", "", "Anna", vd::ContactResult::Refused, "Name darf nicht leer sein!"},
        {"", "   ", "", vd::ContactResult::Refused, "Name darf nicht leer sein!"},
        {"Berg", "Berg", "", vd::ContactResult::Saved, "Daten wurden gespeichert !"},
        {"Berg", "Adler", "", vd::ContactResult::Saved, "Daten wurden gespeichert !"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown + " -> " + c.name + "/" + c.vorname);
        // Each case needs its own directory, since a saved contact would change the count and the
        // duplicates for the next one. The old directory is gone before the next is made, because
        // both would use the same global program object.
        auto dir = makeDir();
        vd::ContactView v;
        v.addressRecno = dir->addressRecno(200);
        v.addressNumber = vd::STR(200, 6);
        v.contactRecno = c.shown.empty() ? 0 : dir->contactRecno(200, c.shown);
        vd::ContactFields f;
        f.name = c.name;
        f.vorname = c.vorname;
        const auto r = vd::saveContact(v, f);
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.message, c.message);
        const int count = int(dir->addressNumberField(dir->addressRecno(200), "ANZANSPR"));
        const bool added = c.kind == vd::ContactResult::Saved && c.shown.empty();
        // The stored ANZANSPR and the contact records are checked separately, as they can drift
        // apart: a new contact takes both from 3 to 4, while a change or a refusal leaves both at
        // 3.
        EXPECT_EQ(count, added ? 4 : 3);
        EXPECT_EQ(vd::contactsOf(vd::STR(200, 6)).size(), added ? 4u : 3u);
        if (c.kind == vd::ContactResult::Refused) {
            EXPECT_EQ(r.ticks, 3);
            EXPECT_EQ(r.control, vd::contactctl::Name);
        } else {
            EXPECT_EQ(r.ticks, 5);
            // After a save, PART2 points to the saved record, so the contact just entered is the
            // one shown next.
            EXPECT_EQ(vd::G().PART2, r.recno);
            EXPECT_EQ(dir->contactName(r.recno), c.name);
        }
    }
}

TEST_F(Contacts, SavedFieldsWithDigitsAndCodes) {
    vd::ContactView v = viewOf(200, "");
    vd::ContactFields f;
    f.name = "Özdemir";
    f.vorname = "Ayşe";  // not in code page 850: stored as "?"
    f.telPriv = "0228 / 12-34";
    f.handy = "0171 555";
    f.telGesch = "(030) 9";
    f.sexEntry = "weiblich";
    f.languageEntry = "Französisch";
    f.remark = "kurz";
    f.gebtag = vd::Date::fromYMD(1970, 5, 17);
    const auto r = vd::saveContact(v, f);
    ASSERT_EQ(r.kind, vd::ContactResult::Saved);
    EXPECT_EQ(r.count, 4);
    // The phone numbers are stored a second time as bare digits: "0228 / 12-34" becomes 02281234
    // and "(030) 9" becomes 0309. The blank included in the comparison proves that no further
    // digit follows.
    EXPECT_EQ(fieldOf(r.recno, "INFOKZ2").substr(0, 9), "02281234 ");
    EXPECT_EQ(fieldOf(r.recno, "HANDY_IND").substr(0, 8), "0171555 ");
    EXPECT_EQ(fieldOf(r.recno, "GESCHTEL_I").substr(0, 5), "0309 ");
    // The form passes whole words, but the record keeps a one-letter code: w for "weiblich" and F
    // for "Französisch".
    EXPECT_EQ(fieldOf(r.recno, "SEX"), "w");
    EXPECT_EQ(fieldOf(r.recno, "INFOKZ1"), "F");
    // Eight bytes are compared for seven letters, because Ö takes two bytes in UTF-8.
    EXPECT_EQ(vd::oemToUtf8(fieldOf(r.recno, "NAME1")).substr(0, 8), "Özdemir");
    EXPECT_EQ(numberOf(r.recno, "KUNDNR1"), 200);
    EXPECT_EQ(fieldOf(r.recno, "ANWEND11"), "ADR");
    auto& t = dir->contacts();
    t.goTo(r.recno);
    EXPECT_EQ(t.getDate("GEBTAG"), vd::Date::fromYMD(1970, 5, 17));
    EXPECT_EQ(t.getDate("ANLDAT1"), vd::Date::today());
}

TEST(ContactRemark, WrapsAtFiftyAndKeepsTwoLines) {
    const std::string a(50, 'a'), b(50, 'b'), x(120, 'x');
    struct Case {
        std::string in, l1, l2;
    };
    // Whatever does not fit into two lines is dropped: of the 120 x, 50 + 50 are kept and 20 are
    // lost. In the last case the first line ends after 43 characters, since a blank and "fünfzig"
    // would make it 51.
    const std::vector<Case> cases = {
        {a + " " + b + " ccc", a, b},                  // three wrapped lines keep two
        {"eins\r\nzwei\r\ndrei", "eins", "zwei"},      // three typed lines keep two
        {x, std::string(50, 'x'), std::string(50, 'x')},  // no blank: cut at 50
        {"kurz", "kurz", ""},
        {"", "", ""},
        {"Das ist ein Satz mit vielen Worten der über fünfzig Zeichen lang ist", 
         "Das ist ein Satz mit vielen Worten der über", "fünfzig Zeichen lang ist"},
    };
    for (const auto& c : cases) {
        const auto [l1, l2] = vd::wrapRemark(c.in);
        EXPECT_EQ(l1, c.l1) << c.in;
        EXPECT_EQ(l2, c.l2) << c.in;
    }
}

TEST_F(Contacts, ThreeLineRemarkIsStoredInTwoFields) {
    vd::ContactView v = viewOf(200, "Berg");
    vd::ContactFields f;
    f.name = "Berg";
    f.remark = std::string(50, 'a') + " " + std::string(50, 'b') + " ccc";
    ASSERT_EQ(vd::saveContact(v, f).kind, vd::ContactResult::Saved);
    EXPECT_EQ(fieldOf(v.contactRecno, "BEMERK11"), std::string(50, 'a'));
    EXPECT_EQ(fieldOf(v.contactRecno, "BEMERK12"), std::string(50, 'b'));
    // Reading joins BEMERK11 and BEMERK12 with a line break. The third line "ccc" was not stored,
    // so it cannot come back.
    const auto form = vd::fillContactForm(v);
    EXPECT_EQ(form.fields.remark, std::string(50, 'a') + "\r\n" + std::string(50, 'b'));
}

TEST_F(Contacts, DeleteRepairsTheCountAndTheRecordIsReused) {
    vd::ContactView v = viewOf(200, "Berg");
    // Keep the record number apart, because deleteContact moves v on to the first remaining
    // contact.
    const uint32_t berg = v.contactRecno;
    EXPECT_EQ(vd::deleteConfirmTitle(v), "   200 Berg ");
    const auto r = vd::deleteContact(v);
    EXPECT_EQ(r.kind, vd::ContactResult::Saved);
    EXPECT_EQ(r.count, 2);
    EXPECT_EQ(r.control, vd::contactctl::Close);
    EXPECT_EQ(dir->addressNumberField(v.addressRecno, "ANZANSPR"), 2);
    // Deleting leaves the record in the table: its owner becomes 999999 and INFOKZ2 starts with
    // the byte E6, while the name stays readable. The changed owner takes it out of the address's
    // list.
    EXPECT_EQ(numberOf(berg, "KUNDNR1"), 999999);
    EXPECT_EQ(fieldOf(berg, "INFOKZ2").substr(0, 2), "\xE6 ");
    EXPECT_EQ(fieldOf(berg, "NAME1").substr(0, 5), "Berg ");
    EXPECT_EQ(dir->contactName(v.contactRecno), "Adler");  // the first remaining one
    EXPECT_EQ(vd::contactsOf(vd::STR(200, 6)).size(), 2u);

    // The view shows Adler after the delete. Without this call the save would rename Adler instead
    // of adding a contact.
    vd::newContact(v);
    vd::ContactFields f;
    f.name = "Neu";
    const auto saved = vd::saveContact(v, f);
    ASSERT_EQ(saved.kind, vd::ContactResult::Saved);
    EXPECT_EQ(saved.recno, berg);  // the deleted record is taken again
    // The count goes from 3 to 2 with the delete and back to 3 with the new contact.
    EXPECT_EQ(saved.count, 3);
    EXPECT_EQ(numberOf(berg, "KUNDNR1"), 200);
}

TEST_F(Contacts, LockedRecordsStopTheSave) {
    // Another user holds the contact being changed: nothing is written.
    vd::ContactView v = viewOf(200, "Berg");
    // A second handle on the same file plays the other user, because the save works through the
    // program's own handle.
    auto other = vd::db::Table::open(vd::db::tablePath(dir->data(), "KONTAKT"), vd::db::OpenOptions(true));
    other->goTo(v.contactRecno);
    ASSERT_TRUE(other->lockRecord());
    vd::ContactFields f;
    f.name = "Umbenannt";
    EXPECT_EQ(vd::saveContact(v, f).kind, vd::ContactResult::LockFailed);
    EXPECT_EQ(dir->contactName(v.contactRecno), "Berg");
    other->unlockAll();

    // A deleted record held by another user: the count was raised already and stays so until
    // a delete with no contact shown finds contact records again.
    vd::ContactView gamma = viewOf(300, "");
    // Deleting Berg provides the free record that the save for Gamma will try to reuse.
    vd::ContactView berg = viewOf(200, "Berg");
    ASSERT_EQ(vd::deleteContact(berg).kind, vd::ContactResult::Saved);
    // An empty name leaves just the owner in the search key, so this finds the record marked as
    // deleted under 999999.
    other->goTo(dir->contactRecno(999999, ""));
    ASSERT_TRUE(other->lockRecord());
    f.name = "Neu";
    const auto r = vd::saveContact(gamma, f);
    EXPECT_EQ(r.kind, vd::ContactResult::LockFailed);
    // Gamma's count is raised from 5 to 6 before the record is locked, and the failed lock does
    // not take it back.
    EXPECT_EQ(r.count, 6);
    EXPECT_EQ(dir->addressNumberField(gamma.addressRecno, "ANZANSPR"), 6);
    other->unlockAll();
    other->close();
    // No contact is shown in this view, so nothing is deleted. Gamma has no contact records, and
    // its count is set from 6 to 0.
    EXPECT_EQ(vd::deleteContact(gamma).count, 0);
    EXPECT_EQ(dir->addressNumberField(gamma.addressRecno, "ANZANSPR"), 0);
}

TEST_F(Contacts, DeleteWithoutContactRepairsOnlyAnEmptyAddress) {
    struct Case {
        int address;
        double before, after;
        vd::ContactResult::Kind kind;
    };
    const std::vector<Case> cases = {
        {300, 5, 0, vd::ContactResult::Saved},    // no contact records: count repaired
        {200, 3, 3, vd::ContactResult::Nothing},  // has contacts: untouched
    };
    for (const auto& c : cases) {
        vd::ContactView v = viewOf(c.address, "");
        // Checking the starting value proves that the 0 for Gamma comes from the delete and was
        // not there before.
        EXPECT_EQ(dir->addressNumberField(v.addressRecno, "ANZANSPR"), c.before);
        EXPECT_EQ(vd::deleteContact(v).kind, c.kind);
        EXPECT_EQ(dir->addressNumberField(v.addressRecno, "ANZANSPR"), c.after) << c.address;
    }
}

// The order of choice is PART2, then PartName from the settings, then the first contact by name.
// PART2 counts when its contact belongs to the address in KUN2: Berg wins over Cramer for 200, but
// Ohm belongs to 100 and is passed over for Adler.
TEST_F(Contacts, OpeningShowsTheContactShownLast) {
    struct Case {
        std::string kun2;
        std::string part2Of;  // contact of address 200 (or "Ohm" of 100) in PART2
        std::string partName;
        int address;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"   200", "Berg", "Cramer", 200, "Berg"},   // PART2 first
        {"   200", "", "Cramer", 200, "Cramer"},     // else the INI name
        {"   200", "Ohm", "", 200, "Adler"},         // PART2 of another address: the first
        {"   200", "", "Niemand", 200, "Adler"},
        {"   777", "", "", 100, "Ohm"},              // unknown address: the first one
        {"   300", "", "", 300, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kun2 + "/" + c.part2Of + "/" + c.partName);
        // Both globals are set anew for each case, since openContactView overwrites them with what
        // it shows.
        vd::G().KUN2 = c.kun2;
        vd::G().PART2 = c.part2Of.empty() ? 0
                        : dir->contactRecno(c.part2Of == "Ohm" ? 100 : 200, c.part2Of);
        // PartName is written even when it is empty, otherwise the name from the case before would
        // still be found.
        vd::WRITEPVPROFSTRING("Optionen", "PartName", c.partName, dir->userIni());
        const auto v = vd::openContactView();
        EXPECT_EQ(v.addressRecno, dir->addressRecno(c.address));
        EXPECT_EQ(dir->contactName(v.contactRecno), c.shown.empty() ? "<none>" : c.shown);
        EXPECT_EQ(vd::G().PART2, v.contactRecno);
        // For the unknown number 777, KUN2 is corrected to the address really shown, "   100".
        EXPECT_EQ(vd::G().KUN2, vd::STR(c.address, 6));
    }
}

TEST_F(Contacts, FormForNewAndExistingContact) {
    vd::ContactView v = viewOf(200, "");
    auto f = vd::fillContactForm(v);
    EXPECT_EQ(f.title, "Ansprechpartner zu    200");
    EXPECT_EQ(f.count, 3);
    EXPECT_EQ(f.fields.name, "");
    EXPECT_EQ(f.fields.telGesch, "0228 1");  // the address's number proposed
    EXPECT_NE(f.summary.find("Beta\r\n"), std::string::npos);
    EXPECT_NE(f.summary.find("TEL 0228 1\r\n"), std::string::npos);
    EXPECT_EQ(vd::GETPVPROFSTRING("Optionen", "PartName", "<none>", dir->userIni()), "");

    // Existing contact: its own (empty) numbers, sex and language choices.
    auto& t = dir->contacts();
    t.goTo(dir->contactRecno(200, "Berg"));
    ASSERT_TRUE(t.lockRecord());
    t.putString("SEX", "R");
    t.putString("INFOKZ1", "E");
    t.commit();
    t.unlockRecord();
    v.contactRecno = dir->contactRecno(200, "Berg");
    f = vd::fillContactForm(v);
    EXPECT_EQ(f.fields.name, "Berg");
    // The address's phone number is proposed for a new contact but not for an existing one, whose
    // empty field stays empty.
    EXPECT_EQ(f.fields.telGesch, "");
    EXPECT_EQ(f.sexSelection, 2);
    EXPECT_EQ(f.languageSelection, 1);
    EXPECT_EQ(vd::GETPVPROFSTRING("Optionen", "PartName", "<none>", dir->userIni()), "Berg");

    // With false the summary is filled without the form: the record holds R, which would give
    // selection 2, yet the selection stays at 0.
    const auto summaryOnly = vd::fillContactForm(v, false);
    EXPECT_EQ(summaryOnly.title, "");
    EXPECT_EQ(summaryOnly.sexSelection, 0);
}

// Sex codes are read in either case, a blank counts as M, and an unknown letter gets its own
// choice 3. Language codes depend on case: "E" gives 1, but "e" falls back to 0 like a blank.
TEST(ContactCodes, SexAndLanguageSelections) {
    const std::vector<std::pair<std::string, int>> sex = {
        {"M", 0}, {"m", 0}, {" ", 0}, {"f", 1}, {"F", 1}, {"w", 1}, {"W", 1}, {"r", 2}, {"R", 2}, {"?", 3}, {"x", 3}};
    for (const auto& [code, index] : sex) EXPECT_EQ(vd::sexIndex(code), index) << code;
    const std::vector<std::pair<std::string, int>> lang = {{"E", 1}, {"F", 2}, {"D", 0}, {" ", 0}, {"e", 0}};
    for (const auto& [code, index] : lang) EXPECT_EQ(vd::languageIndex(code), index) << code;
}

// The inner blocks end the first directory before the second is made, since both install the same
// global program object.
TEST(ContactWindow, RefusedWithoutAddresses) {
    {
        DataDir dir({}, {});
        EXPECT_EQ(vd::contactWindowRefusal(), "Keine Adressen gefunden!");
    }
    {
        DataDir dir({{5, "Kern"}}, {});
        EXPECT_EQ(vd::contactWindowRefusal(), "");
    }
}

TEST_F(Contacts, FollowsAndNoticesADeletedAddress) {
    vd::ContactView v = viewOf(100, "Ohm");
    // KUN2 changes outside the view, as when another window picks an address. followAddress then
    // takes over that address with its first contact, and Ohm is dropped.
    vd::G().KUN2 = vd::STR(200, 6);
    vd::followAddress(v);
    EXPECT_EQ(v.addressRecno, dir->addressRecno(200));
    EXPECT_EQ(dir->contactName(v.contactRecno), "Adler");
    EXPECT_FALSE(vd::shownAddressDeleted(v));
    auto& t = dir->addresses();
    t.goTo(v.addressRecno);
    ASSERT_TRUE(t.lockRecord());
    // An address is deleted by overwriting its number, and the record stays in place. The view
    // still holds the old number, so the check has to read the record itself.
    t.putNumber("KUNDEN_NR", vd::db::kDeletedNumber);
    t.commit();
    t.unlockRecord();
    EXPECT_TRUE(vd::shownAddressDeleted(v));
}

TEST_F(Contacts, SearchFindsByNameKey) {
    struct Case {
        std::string typed;
        int address;
        std::string firmai;
    };
    const std::vector<Case> cases = {
        {"del", 400, "del"}, {"Gam", 300, "Gam"}, {"zzz", 300, ""},  // past the end: the last
        {"delta", 400, "delta"},  // kept as typed
    };
    for (const auto& c : cases) {
        // Cleared for each case, so that the empty value expected after "zzz" cannot be confused
        // with text left by the search before.
        vd::G().FIRMAI.clear();
        vd::ContactView v = viewOf(100, "");
        // True means that the view moved, not that a name matched: "zzz" lands on Gamma, the last
        // address, and returns true as well. FIRMAI takes the typed text when the search finds a
        // name.
        EXPECT_TRUE(vd::searchAddress(v, c.typed));
        EXPECT_EQ(v.addressRecno, dir->addressRecno(c.address)) << c.typed;
        EXPECT_EQ(vd::G().FIRMAI, c.firmai) << c.typed;
    }
    vd::ContactView v = viewOf(100, "");
    v.contactRecno = dir->contactRecno(100, "Ohm");
    EXPECT_FALSE(vd::searchAddress(v, " 12 "));  // no letters: nothing happens
    EXPECT_EQ(v.addressRecno, dir->addressRecno(100));
    EXPECT_EQ(dir->contactName(v.contactRecno), "Ohm");
}

}  // namespace
