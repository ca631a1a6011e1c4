// Saving addresses: validation, numbering by prefix, reuse of deleted records, duplicate scan
// with "Nicht doppelt" resuming after the candidate.
#include <gtest/gtest.h>

#include "addr_test_fixture.h"
#include "data/file.h"
#include "util/strutil.h"

using namespace vd::addr;
using addrtest::DataDir;
using addrtest::input;
using Kind = SaveResult::Kind;

namespace {

// Uses EXPECT because ASSERT needs a function returning void. After a failure the caller therefore
// goes on with the unsaved result. A non-zero current changes that record, and resume is the
// record after which the duplicate scan continues.
SaveResult mustSave(const AddressInput& in, uint32_t current = 0, uint32_t resume = 0) {
    SaveResult r = saveAddress(in, current, resume);
    EXPECT_EQ(r.kind, Kind::Saved) << in.name << ": " << r.message.text;
    return r;
}

// Moves the table to rec and leaves it there, so a test that also reads the table directly must
// not count on its earlier position. The stored text is trimmed and converted from OEM so that it
// compares with the UTF-8 literals.
std::string field(DataDir& d, uint32_t rec, const char* name) {
    auto& t = d.kundenst();
    t.goTo(rec);
    return vd::oemToUtf8(trim(t.getString(name)));
}

}  // namespace

// The first number is the prefix times 10000 plus 1, so 69 gives 690001. For a country without a
// rule the postcode is ignored and prefix 12 applies, even for "69234".
TEST(AddrSave, FirstNumberOfEachPrefix) {
    struct Case { const char* country; const char* plz; int number; } cases[] = {
        {"Deutschland", "69234", 690001},
        {"Deutschland", "01067", 130001},
        {"Deutschland", "", 120001},
        {"Großbritannien", "AB1 2CD", 110001},
        {"Unbekanntland", "69234", 120001},  // a country not in LAND has no postcodes
    };
    for (const auto& c : cases) {
        // Each case needs its own empty data: two of them expect 120001, and with shared tables
        // the later one would find that number taken.
        DataDir d;
        SaveResult r = mustSave(input("Firma Eins", c.plz, c.country));
        EXPECT_EQ(r.number, c.number) << c.country << " " << c.plz;
        EXPECT_EQ(vd::G().KUN2, vd::STR(c.number, 6));
        EXPECT_EQ(r.message.text, "Adresse wurde gespeichert!");
        EXPECT_EQ(r.message.ticks, 5);
        EXPECT_EQ(r.title, vd::STR(c.number, 6) + " Firma Eins");
    }
}

// The next number is the highest one in use within the prefix plus 1: 999997 leads to 999998
// although lower numbers are free. Once the top number is taken the lowest gap is used, so 690001,
// 690002, 690004 and 699999 give 690003. Prefix 99 ends at 999998 because 999999 marks deleted
// records, which do not count as numbers in use.
TEST(AddrSave, NumberAfterExistingOnes) {
    struct Case {
        const char* what;
        std::vector<int> preload;
        const char* plz;
        int expected;  // 0: refused
    } cases[] = {
        {"0001-0007 in use", {690001, 690002, 690003, 690004, 690005, 690006, 690007, 700001}, "69234", 690008},
        {"other prefixes only", {680005, 700001}, "69234", 690001},
        {"top taken, gap below", {690001, 690002, 690004, 699999}, "69234", 690003},
        {"prefix 99 below marker", {990001, 999998, 999999}, "99084", 990002},
        {"prefix 99 only deleted records", {999999, 999999}, "99084", 990001},
        {"prefix 99 highest 999997", {999997}, "99084", 999998},
    };
    for (const auto& c : cases) {
        DataDir d(c.preload);
        SaveResult r = mustSave(input("Neue Firma", c.plz));
        EXPECT_EQ(r.number, c.expected) << c.what;
    }
}

// Every number of the prefix has to be taken, since a single gap would be filled: 9999 numbers for
// prefix 69, but 9998 for prefix 99, whose last value is the deletion marker.
TEST(AddrSave, ExhaustedPrefixIsRefusedAndNothingWritten) {
    struct Case { int first, last; const char* plz; const char* prefix; } cases[] = {
        {690001, 699999, "69234", "69"},
        {990001, 999998, "99084", "99"},
    };
    for (const auto& c : cases) {
        std::vector<int> all;
        for (int n = c.first; n <= c.last; ++n) all.push_back(n);
        DataDir d(all);
        // Counted after the preload, so that an equal count later shows that the refused save
        // appended no record.
        uint32_t before = d.kundenst().recCount();
        SaveResult r = saveAddress(input("Zu viel", c.plz), 0);
        EXPECT_EQ(r.kind, Kind::Refused);
        EXPECT_EQ(r.message.text, std::string("Alle Adressnummern mit dem Präfix ") + c.prefix + " sind vergeben.");
        EXPECT_EQ(d.kundenst().recCount(), before);
    }
}

// Blanks alone count as empty. Each row leaves just one of the two fields blank, so the message
// and the field number can be tied to that field; the same number is returned as the place for the
// focus.
TEST(AddrSave, RefusesEmptyNameOrSortKey) {
    DataDir d;
    struct Case { const char* name; const char* sort; int field; const char* text; } cases[] = {
        {"   ", "X", 115, "Name darf nicht leer sein"},
        {"Firma", "  ", 116, "Sortierfeld darf nicht leer sein"},
    };
    for (const auto& c : cases) {
        AddressInput in = input(c.name);
        in.sortKey = c.sort;
        SaveResult r = saveAddress(in, 0);
        EXPECT_EQ(r.kind, Kind::Refused);
        EXPECT_EQ(r.fieldId, c.field);
        EXPECT_EQ(r.message.text, c.text);
        EXPECT_EQ(r.message.ticks, 3);
        EXPECT_EQ(r.message.focusId, c.field);
    }
    EXPECT_EQ(d.kundenst().recCount(), 0u);
}

TEST(AddrSave, WritesFieldsAndKeys) {
    DataDir d;
    AddressInput in = input("Ölhandel Süd", "69234");
    // The sort key is passed as typed; saving reduces it to the stored ten-letter form.
    in.sortKey = in.name;
    in.phone = "06222/123-45";
    in.mobile = "0171 55 66";
    in.poBox = "PF 12-34";
    in.town = "";
    in.plz2 = "69221";
    in.category = "C - Handel";
    SaveResult r = mustSave(in);
    // Several fields are stored in a derived form. SP3 and SP4 hold only the digits of phone and
    // mobile, the P.O. box loses its letters and hyphen ("PF 12-34" becomes 1234), an empty town
    // becomes "unbekannt", and "C - Handel" is cut to its code C.
    EXPECT_EQ(field(d, r.record, "FSORT"), "OELHANDELS");
    EXPECT_EQ(field(d, r.record, "SP1"), "Ölhandel Süd");
    EXPECT_EQ(field(d, r.record, "SP3"), "0622212345");
    EXPECT_EQ(field(d, r.record, "SP4"), "01715566");
    EXPECT_EQ(field(d, r.record, "POSTFACH"), "1234");
    EXPECT_EQ(field(d, r.record, "ORT"), "unbekannt");
    EXPECT_EQ(field(d, r.record, "PLZ2"), "69221");
    EXPECT_EQ(field(d, r.record, "BRANCHE"), "C");
    EXPECT_EQ(field(d, r.record, "ANWEND1"), "ADR");
    EXPECT_EQ(field(d, r.record, "LAND"), "Deutschland");

    // Changing keeps the number and marks the change.
    in.name = "Ölhandel Nord";
    in.sortKey = "Nordöl";
    // Passing the record makes this a change rather than a new address: record and number must
    // stay the same, and the mark goes into ANWEND2, while ANWEND1 was set by the first save.
    SaveResult c = mustSave(in, r.record);
    EXPECT_EQ(c.record, r.record);
    EXPECT_EQ(c.number, r.number);
    EXPECT_FALSE(c.isNew);
    EXPECT_EQ(field(d, r.record, "FSORT"), "NORDOEL");
    EXPECT_EQ(field(d, r.record, "ANWEND2"), "ADR");
    EXPECT_TRUE(d.kundenst().checkIntegrity().empty());
}

// Record 2 is preloaded with the deletion marker as its number, so the new address must take its
// place instead of being appended.
TEST(AddrSave, ReusesDeletedRecordWithOldFieldsCleared) {
    DataDir d({690001, 999999});
    auto& t = d.kundenst();
    t.goTo(2);
    // These are fields that the new address leaves empty, so old contents could only disappear if
    // saving clears them. The record is locked before the first put and committed before the lock
    // is released.
    ASSERT_TRUE(t.lockRecord(2));
    t.putString("TELEX", "0171 999");
    t.putString("BEMERKUNG", "alte Bemerkung");
    t.putString("NOTIZ", "alte Notiz");
    t.putNumber("ANZANSPR", 3);
    t.putString("ANWEND2", "XYZ");
    t.commit();
    t.unlockRecord(2);

    SaveResult r = mustSave(input("Neue Firma"));
    EXPECT_EQ(r.record, 2u);
    // The highest live number is 690001; the 999999 of the deleted record plays no part.
    EXPECT_EQ(r.number, 690002);
    // ANWEND2 has to be empty as well, because reusing a record counts as creating an address, not
    // as changing one.
    for (const char* f : {"TELEX", "BEMERKUNG", "NOTIZ", "ANWEND2"}) EXPECT_EQ(field(d, 2, f), "") << f;
    t.goTo(2);
    EXPECT_EQ(t.getNumber("ANZANSPR"), 0);
    EXPECT_EQ(t.recCount(), 2u);
    EXPECT_TRUE(t.checkIntegrity().empty());
}

// ---- duplicates -------------------------------------------------------------------------

namespace {

// Serves for both the stored and the typed side of a case. All members are plain strings filled by
// position, so two swapped values would still compile and quietly test something else.
struct Existing {
    const char* name;
    const char* plz;
    const char* country;
    const char* phone;
    const char* fax;
    const char* street;
    const char* poBox;
};

// Goes through the normal save, so the stored record has the same derived fields as a real one. It
// also passes the duplicate scan, so addresses set up together must not resemble each other or
// mustSave reports a failure.
uint32_t saveExisting(const Existing& e) {
    AddressInput in = input(e.name, e.plz, e.country);
    in.phone = e.phone;
    in.fax = e.fax;
    in.street = e.street;
    in.poBox = e.poBox;
    return mustSave(in).record;
}

}  // namespace

// Country and postcode must agree, and the postcode must not be empty, before anything else is
// compared; after that one agreeing criterion is enough. Identical five-digit numbers are ignored,
// while "089/55517" and "08955517" match on their eight digits. In the name case both names
// shorten to MUELLERGMB under the ten-letter sort key. The flags are listed in the order phone,
// fax, street, P.O. box, name.
TEST(AddrDuplicate, Rules) {
    struct Case {
        const char* what;
        Existing existing;
        Existing typed;
        bool found;
        DuplicateFlags flags;
    } cases[] = {
        {"phone base number", {"Alpha", "80331", "Deutschland", "089/555-17", "", "", ""},
         {"Beta", "80331", "Deutschland", "089/555-0", "", "", ""}, true, {true, false, false, false, false}},
        {"five-digit phone never compared", {"Alpha", "80331", "Deutschland", "55517", "55517", "", ""},
         {"Beta", "80331", "Deutschland", "55517", "55517", "", ""}, false, {}},
        {"fax six digits", {"Alpha", "80331", "Deutschland", "", "089/55517", "", ""},
         {"Beta", "80331", "Deutschland", "", "08955517", "", ""}, true, {false, true, false, false, false}},
        {"street spelled short", {"Alpha", "80331", "Deutschland", "", "", "Hauptstraße 1", ""},
         {"Beta", "80331", "Deutschland", "", "", "Hauptstr. 1", ""}, true, {false, false, true, false, false}},
        {"other street number", {"Alpha", "80331", "Deutschland", "", "", "Hauptstraße 1", ""},
         {"Beta", "80331", "Deutschland", "", "", "Hauptstraße 11", ""}, false, {}},
        {"P.O. box digits", {"Alpha", "80331", "Deutschland", "", "", "", "1234"},
         {"Beta", "80331", "Deutschland", "", "", "", "12-34"}, true, {false, false, false, true, false}},
        {"name key", {"Müller GmbH", "80331", "Deutschland", "", "", "", ""},
         {"Mueller GmbH & Co", "80331", "Deutschland", "", "", "", ""}, true, {false, false, false, false, true}},
        {"other country never", {"Alpha", "1010", "Österreich", "01/555-17", "", "", ""},
         {"Alpha", "1010", "Schweiz", "01/555-17", "", "", ""}, false, {}},
        {"other postcode never", {"Alpha", "80331", "Deutschland", "089/555-17", "", "", ""},
         {"Alpha", "80333", "Deutschland", "089/555-17", "", "", ""}, false, {}},
        {"no postcode never", {"Alpha", "", "Deutschland", "089/555-17", "", "", ""},
         {"Alpha", "", "Deutschland", "089/555-17", "", "", ""}, false, {}},
    };
    for (const auto& c : cases) {
        // Fresh data for each case, otherwise an "Alpha" from an earlier row could be reported as
        // the candidate.
        DataDir d;
        uint32_t rec = saveExisting(c.existing);
        AddressInput in = input(c.typed.name, c.typed.plz, c.typed.country);
        in.phone = c.typed.phone;
        in.fax = c.typed.fax;
        in.street = c.typed.street;
        in.poBox = c.typed.poBox;
        uint32_t before = d.kundenst().recCount();
        SaveResult r = saveAddress(in, 0);
        if (c.found) {
            // An ASSERT, because record and flags describe a candidate only when the result is a
            // duplicate. A failure here ends the whole test, including the remaining rows.
            ASSERT_EQ(r.kind, Kind::Duplicate) << c.what;
            EXPECT_EQ(r.record, rec) << c.what;
            EXPECT_EQ(r.flags.phone, c.flags.phone) << c.what;
            EXPECT_EQ(r.flags.fax, c.flags.fax) << c.what;
            EXPECT_EQ(r.flags.street, c.flags.street) << c.what;
            EXPECT_EQ(r.flags.poBox, c.flags.poBox) << c.what;
            EXPECT_EQ(r.flags.name, c.flags.name) << c.what;
            EXPECT_EQ(d.kundenst().recCount(), before) << c.what;
        } else {
            EXPECT_EQ(r.kind, Kind::Saved) << c.what;
        }
    }
}

// Phone and street equal the stored ones exactly, so the scan would report this record if it did
// not leave out the one being changed.
TEST(AddrDuplicate, ChangingAnAddressDoesNotReportItself) {
    DataDir d;
    uint32_t rec = saveExisting({"Alpha", "80331", "Deutschland", "089/555-17", "", "Hauptstraße 1", ""});
    AddressInput in = input("Alpha", "80331");
    in.phone = "089/555-17";
    in.street = "Hauptstraße 1";
    in.remark = "geändert";
    SaveResult r = saveAddress(in, rec);
    EXPECT_EQ(r.kind, Kind::Saved);
    EXPECT_EQ(r.record, rec);
}

// The typed address resembles two records for different reasons: the first by its phone base
// 089555, the third by its street. "Gamma" between them matches nothing and must be passed over.
TEST(AddrDuplicate, NotDuplicateContinuesAfterTheCandidate) {
    DataDir d;
    uint32_t a = saveExisting({"Alpha", "80331", "Deutschland", "089/555-17", "", "", ""});
    saveExisting({"Gamma", "80331", "Deutschland", "", "", "", ""});
    uint32_t b = saveExisting({"Beta", "80331", "Deutschland", "", "", "Marienplatz 1", ""});
    AddressInput in = input("Delta", "80331");
    in.phone = "089/555-0";
    in.street = "Marienplatz 1";

    SaveResult first = saveAddress(in, 0);
    ASSERT_EQ(first.kind, Kind::Duplicate);
    EXPECT_EQ(first.record, a);
    EXPECT_TRUE(first.flags.phone);
    // Resuming after the first candidate skips it although its phone still matches, so the scan
    // reaches the street match. Resuming after that one finds nothing more, and the address is
    // saved as the fourth record.
    SaveResult second = saveAddress(in, 0, first.record);
    ASSERT_EQ(second.kind, Kind::Duplicate);
    EXPECT_EQ(second.record, b);
    EXPECT_TRUE(second.flags.street);
    SaveResult third = saveAddress(in, 0, second.record);
    EXPECT_EQ(third.kind, Kind::Saved);
    EXPECT_EQ(third.message.text, "Adresse wurde gespeichert!");
    EXPECT_EQ(d.kundenst().recCount(), 4u);
}

// The lock must be taken through a separate open of the file, so that it stands against the one
// saveAddress uses.
TEST(AddrSave, NumberingLockHeldElsewhereRefusesWithoutWriting) {
    DataDir d;
    // Another workstation numbering: its own open of the table file holds the numbering lock.
    auto other = vd::db::File::open(vd::db::tablePath(d.dir(), "KUNDENST"), vd::db::File::Mode::ReadWrite);
    ASSERT_TRUE(other.tryLock(kNumbering, 1, true));
    // Keeps the wait short, since this save cannot get the lock. The setting is not tied to the
    // DataDir and would also apply to later saves in this process, which is why it is set again
    // below.
    setNumberingWait(3, 0);
    SaveResult r = saveAddress(input("Wartet"), 0);
    EXPECT_EQ(r.kind, Kind::Refused);
    EXPECT_FALSE(r.message.text.empty());
    EXPECT_EQ(d.kundenst().recCount(), 0u);
    // Released only after the refusal has been checked. The same input then succeeds with 690001,
    // so the refused attempt used up no number.
    other.unlock(kNumbering, 1);
    SaveResult ok = saveAddress(input("Wartet"), 0);
    setNumberingWait(2000, 5);
    EXPECT_EQ(ok.kind, Kind::Saved);
    EXPECT_EQ(ok.number, 690001);
}

// A deleted address keeps its record, so a form opened earlier still holds a record number that
// can be reached. Saving has to notice the deletion and must not bring the address back with the
// new name.
TEST(AddrSave, ChangingAnAddressDeletedMeanwhileIsRefused) {
    DataDir d;
    SaveResult first = mustSave(input("Anton"));
    ASSERT_EQ(deleteAddress(first.record, {}).kind, DeleteResult::Kind::Deleted);
    SaveResult r = saveAddress(input("Anton geändert"), first.record);
    EXPECT_EQ(r.kind, Kind::Refused);
    EXPECT_EQ(r.message.text, "Die Adresse wurde inzwischen gelöscht. Es wurde nichts gespeichert.");
    auto& t = d.kundenst();
    t.goTo(first.record);
    EXPECT_EQ(t.getNumber("KUNDEN_NR"), 999999);
    // Compared as a raw byte without conversion, because the deletion mark replaces the first
    // character of the stored name.
    EXPECT_EQ(t.getString("FIRMA").substr(0, 1), std::string(1, vd::db::kDeletedMark));
}
