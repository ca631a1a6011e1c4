// The special search: every criterion with case and umlauts, the folding key, the phone search
// through its four phases, continuing to the end, deleted and orphaned records, cancelling.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "data/dberror.h"
#include "search/select_fixture.h"
#include "search/sondersuche.h"

using namespace seltest;
namespace s = vd::search;

namespace {

class SonderSucheTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Records are written out of number order on purpose: hits come in number order.
        a300 = putAddress(300100, {{"FIRMA", "Müller-Lüdenscheidt GmbH"}, {"STRASSE", "Hauptstraße 3"},
                                   {"ORT", "Köln"}, {"TELEFON", "0621/4711"}, {"SP3", "06214711"},
                                   {"TELEFAX", "0221 99 88"}, {"BEMERKUNG", "Kunde seit 1990, gut"}});
        a100 = putAddress(100100, {{"FIRMA", "Bäckerei Strand"}, {"STRASSE", "Bahnhofstr. 5"}, {"ORT", "Berlin"},
                                   {"TELEFON", "030 1234"}, {"SP3", "0301234"}, {"TELEFAX", "(0621) 55 66"},
                                   {"BEMERKUNG", "kein kunde"}});
        a200 = putAddress(200100, {{"FIRMA", "Zeta AG"}, {"STRASSE", "Strandweg 1"}, {"ORT", "Köln-Süd"},
                                   {"TELEFON", "0621 800"}, {"SP3", "0621800"}});
        putDeleted();  // a deleted address: marker fields, number 999999
        // A deleted address with a readable name, as an older program left it.
        putAddress(999999, {{"FIRMA", "Müller Gelöscht"}, {"ORT", "Köln"}, {"BEMERKUNG", "KUNDE"}});
        c300b = putContact(300100, {{"NAME1", "Zander"}, {"VORNAME1", "Jörg"}, {"ABTEILUNG1", "Einkauf"},
                                    {"TELEFON1", "0621-777"}, {"INFOKZ2", "0621777"}, {"TELEFAX1", "0621 12"}});
        c300a = putContact(300100, {{"NAME1", "Adler"}, {"VORNAME1", "Öznur"}, {"ABTEILUNG1", "Verkauf Süd"}});
        c100 = putContact(100100, {{"NAME1", "Weiß"}, {"VORNAME1", "Jürgen"}, {"ABTEILUNG1", "Einkauf"}});
        putContact(999999, {{"NAME1", "Weißgelöscht"}, {"VORNAME1", "Jürgen"}, {"TELEFON1", "0621 9"},
                            {"INFOKZ2", "06219"}});
        // Its address does not exist.
        putContact(555555, {{"NAME1", "Waise"}, {"VORNAME1", "Jürgen"}, {"TELEFAX1", "0621 3"}});
    }

    vd::db::Table& adr() { return vd::OAPP()->kundenst()->table(); }
    vd::db::Table& kon() { return vd::OAPP()->kontakt()->table(); }

    // All hits of a search, continuing after each until nothing more is found.
    std::vector<s::Hit> all(int criterion, const std::string& text) {
        std::vector<s::Hit> hits;
        std::optional<s::Position> after;
        for (int guard = 0; guard < 50; ++guard) {
            s::SpecialSearch run(adr(), kon(), criterion, text, after);
            const s::Status st = run.run({});
            if (st != s::Status::Found) {
                EXPECT_EQ(st, s::Status::NotFound);
                EXPECT_EQ(run.continued(), !hits.empty());
                return hits;
            }
            hits.push_back(run.hit());
            after = run.hit().at;
        }
        ADD_FAILURE() << "the search does not end";
        return hits;
    }

    // All hits of one run resumed after each hit.
    std::vector<s::Hit> resumed(int criterion, const std::string& text) {
        std::vector<s::Hit> hits;
        s::SpecialSearch run(adr(), kon(), criterion, text);
        s::Status st = run.run({});
        for (int guard = 0; st == s::Status::Found && guard < 50; ++guard) {
            hits.push_back(run.hit());
            st = run.resume({});
        }
        EXPECT_EQ(st, s::Status::NotFound);
        EXPECT_EQ(run.continued(), !hits.empty());
        EXPECT_EQ(adr().orderName(), "KUNDX");
        EXPECT_EQ(kon().orderName(), "PARTX");
        return hits;
    }
    // Every field of each hit, where to continue included.
    std::vector<std::string> full(const std::vector<s::Hit>& hits) {
        std::vector<std::string> out;
        for (const auto& h : hits)
            out.push_back(std::to_string(h.addressRecno) + "/" + std::to_string(h.contactRecno) + "/" + h.number + "/" +
                          std::to_string(int(h.at.phase)) + ":" + std::to_string(h.at.record));
        return out;
    }

    // "address record/contact record" per hit.
    std::vector<std::string> shown(const std::vector<s::Hit>& hits) {
        std::vector<std::string> out;
        for (const auto& h : hits) out.push_back(std::to_string(h.addressRecno) + "/" + std::to_string(h.contactRecno));
        return out;
    }
    std::string at(uint32_t a, uint32_t c = 0) { return std::to_string(a) + "/" + std::to_string(c); }

    // Addresses with a contact person each, written in number order: the next candidates of a
    // run lie a record apart and are read together.
    void putChain(int n) {
        for (int i = 0; i < n; ++i) {
            const int nr = 400100 + i * 100;
            chain.push_back(putAddress(nr, {{"FIRMA", "Kettenwerk " + std::to_string(i)}, {"BEMERKUNG", "Kette"}}));
            chainContacts.push_back(putContact(nr, {{"NAME1", "Kettler"}, {"VORNAME1", std::string(1, char('A' + i))}}));
        }
    }
    // All hits of one run handed out back to back with the record each hit came with; `between`
    // runs after each hit (its index), before the run goes on.
    std::vector<s::Hit> backToBack(int criterion, const std::string& text, std::vector<std::string>& records,
                                   const std::function<void(size_t)>& between = {}) {
        std::vector<s::Hit> hits;
        s::SpecialSearch run(adr(), kon(), criterion, text);
        run.handOutBackToBack();
        s::Status st = run.run({});
        for (int guard = 0; st == s::Status::Found && guard < 50; ++guard) {
            hits.push_back(run.hit());
            records.emplace_back(run.hitRecord());
            if (between) between(hits.size() - 1);
            st = run.resume({});
        }
        EXPECT_EQ(st, s::Status::NotFound);
        EXPECT_EQ(adr().orderName(), "KUNDX");
        EXPECT_EQ(kon().orderName(), "PARTX");
        return hits;
    }
    void deleteAddress(uint32_t r) {
        adr().goTo(r);
        ASSERT_TRUE(adr().lockRecord());
        adr().deleteRecord();
        adr().commit();
        adr().unlockRecord(r);
    }
    void renameContact(uint32_t r, const std::string& name) {
        kon().goTo(r);
        ASSERT_TRUE(kon().lockRecord());
        kon().putString("NAME1", name);
        kon().commit();
        kon().unlockRecord(r);
    }

    addrtest::DataDir dir;
    uint32_t a100 = 0, a200 = 0, a300 = 0, c100 = 0, c300a = 0, c300b = 0;
    std::vector<uint32_t> chain, chainContacts;
};

using V = std::vector<std::string>;

TEST(SonderSucheKeys, KeyFormsAndMatching) {
    const struct {
        int criterion;
        std::string text, field;
        bool match;
    } cases[] = {
        {s::kFirma, "muellerlued", "Müller-Lüdenscheidt", true},
        {s::kFirma, "Lüden", "Müller-Lüdenscheidt", true},
        {s::kFirma, "MÜL", "mueller", true},
        {s::kFirma, "123", "Firma 123", false},  // folds to nothing: never a match
        {s::kStrasse, "Strasse", "Hauptstraße 3", true},
        {s::kStrasse, "str.", "Bahnhofstr. 5", true},
        {s::kStrasse, "str.", "Strandweg", true},
        {s::kOrt, "koeln", "Köln-Süd", true},
        {s::kOrt, "kö ln", "KÖLN", true},
        {s::kOrt, "Kiel", "Köln", false},
        {s::kBemerkung, "seit 1990", "Kunde seit 1990, gut", true},
        {s::kBemerkung, "seit1990", "Kunde seit 1990, gut", false},  // blanks stay in the remark key
        {s::kBemerkung, "größe", "GRÖSSE", false},                   // not folded
        {s::kBemerkung, "größe", "Größe", true},
        {s::kTelefon, "62/1", "(0621) 55", true},
        {s::kTelefon, "abc", "0621", false},
        {s::kName, "weiss", "Weiß", true},
        {s::kVorname, "JÜRG", "Jürgen", true},
        {s::kAbteilung, "sued", "Verkauf Süd", true},
    };
    for (const auto& c : cases) {
        const std::string key = s::searchKey(c.criterion, vd::utf8ToOem(c.text));
        EXPECT_EQ(s::fieldMatches(c.criterion, vd::utf8ToOem(c.field), key), c.match)
            << c.criterion << " '" << c.text << "' in '" << c.field << "'";
    }
}

TEST(SonderSucheKeys, NotFoundNote) {
    EXPECT_EQ(s::notFoundText(s::kFirma, "mül", false), "Keine Adresse mit Firmenname\nMÜL  gefunden!");
    EXPECT_EQ(s::notFoundText(s::kTelefon, " 62/1 ", true),
              "Keine weitere  Adresse mit Telefon oder Telefax\n62/1  gefunden!");
    EXPECT_EQ(s::notFoundText(s::kBemerkung, "x", false), "Keine Adresse mit Bemerkung\nX  gefunden!");
}

TEST_F(SonderSucheTest, EachCriterionToTheEndInNumberOrder) {
    const struct {
        int criterion;
        std::string text;
        V want;
    } cases[] = {
        {s::kFirma, "mül", {at(a300)}},  // the deleted Müller is skipped
        {s::kFirma, "A", {at(a100), at(a200)}},  // Bäckerei, Zeta AG (Müller-Lüdenscheidt has no A)
        {s::kFirma, "123", {}},
        {s::kStrasse, "STR", {at(a100), at(a200), at(a300)}},
        {s::kStrasse, "strasse", {at(a300)}},
        {s::kOrt, "köln", {at(a200), at(a300)}},
        {s::kOrt, "KOELN-sued", {at(a200)}},
        {s::kBemerkung, "Kunde", {at(a100), at(a300)}},
        {s::kBemerkung, "KUNDE SEIT", {at(a300)}},
        // Contact persons in the order number + name: Weiß (100100), then Adler, Zander (300100).
        {s::kVorname, "jür", {at(a100, c100)}},  // deleted and orphaned Jürgens are skipped
        {s::kName, "er", {at(a300, c300a), at(a300, c300b)}},
        {s::kAbteilung, "einkauf", {at(a100, c100), at(a300, c300b)}},
        {s::kAbteilung, "süd", {at(a300, c300a)}},
    };
    for (const auto& c : cases) EXPECT_EQ(shown(all(c.criterion, c.text)), c.want) << c.criterion << " " << c.text;
}

TEST_F(SonderSucheTest, PhoneThroughAllPhases) {
    // Phone prefix by the index (SP3 order: 0621 4711 before 0621 800), then the fax digits of
    // the addresses, the contact index, then the contacts' fax digits.
    const auto hits = all(s::kTelefon, "0621");
    EXPECT_EQ(shown(hits), (V{at(a300), at(a200), at(a100), at(a300, c300b), at(a300, c300b)}));
    std::vector<s::Phase> phases;
    for (const auto& h : hits) phases.push_back(h.at.phase);
    EXPECT_EQ(phases, (std::vector<s::Phase>{s::Phase::PhoneIndex, s::Phase::PhoneIndex, s::Phase::FaxScan,
                                             s::Phase::ContactPhoneIndex, s::Phase::ContactFaxScan}));
    // A base number that only a fax holds: not the beginning of any phone number.
    EXPECT_EQ(shown(all(s::kTelefon, "99 88")), (V{at(a300)}));
    EXPECT_EQ(shown(all(s::kTelefon, "kein")), V{});
}

TEST_F(SonderSucheTest, HitLeavesTablesOnTheAddressInTheirOrders) {
    adr().setOrder("FIRMAX");
    kon().setOrder("TELPART");
    s::SpecialSearch run(adr(), kon(), s::kVorname, "Öz");
    ASSERT_EQ(run.run({}), s::Status::Found);
    EXPECT_EQ(run.hit().number, "300100");
    EXPECT_EQ(run.hit().contactRecno, c300a);
    EXPECT_EQ(adr().orderName(), "KUNDX");
    EXPECT_EQ(adr().recno(), a300);
    EXPECT_EQ(kon().orderName(), "PARTX");
}

TEST_F(SonderSucheTest, ContinueAfterAPositionOfAnotherCriterionStartsOver) {
    s::SpecialSearch first(adr(), kon(), s::kName, "zander");
    ASSERT_EQ(first.run({}), s::Status::Found);
    // The contact's position means nothing to the address scan: it starts from the first address.
    s::SpecialSearch next(adr(), kon(), s::kOrt, "köln", first.hit().at);
    ASSERT_EQ(next.run({}), s::Status::Found);
    EXPECT_FALSE(next.continued());
    EXPECT_EQ(next.hit().addressRecno, a200);
}

TEST_F(SonderSucheTest, ARecordFlaggedDeletedIsSkipped) {
    adr().goTo(a200);
    ASSERT_TRUE(adr().lockRecord());
    adr().deleteRecord();
    adr().commit();
    adr().unlockRecord(a200);
    EXPECT_EQ(shown(all(s::kOrt, "köln")), (V{at(a300)}));
}

TEST_F(SonderSucheTest, ResumedRunGivesTheHitsOfANewSearchAfterEachHit) {
    // Two more addresses with the same number as 300100's neighbours in the name order, and a
    // second contact person with equal name, so that ties in the order key occur.
    putAddress(100100, {{"FIRMA", "Bäckerei Strand Filiale"}, {"ORT", "Köln"}, {"TELEFAX", "0621 1"}});
    putContact(300100, {{"NAME1", "Zander"}, {"VORNAME1", "Jörg"}, {"ABTEILUNG1", "Einkauf"},
                        {"TELEFON1", "0621-778"}, {"INFOKZ2", "0621778"}});
    const struct {
        int criterion;
        std::string text;
    } cases[] = {
        {s::kFirma, "mül"},       {s::kFirma, "A"},       {s::kFirma, "strand"}, {s::kFirma, "123"},
        {s::kStrasse, "STR"},     {s::kOrt, "köln"},      {s::kBemerkung, "Kunde"},
        {s::kVorname, "jür"},     {s::kName, "er"},       {s::kName, "zander"},  {s::kAbteilung, "einkauf"},
        {s::kTelefon, "0621"},    {s::kTelefon, "06217"}, {s::kTelefon, "99 88"}, {s::kTelefon, "kein"},
    };
    for (const auto& c : cases) {
        const auto want = all(c.criterion, c.text);
        EXPECT_EQ(full(resumed(c.criterion, c.text)), full(want)) << c.criterion << " " << c.text;
    }
    EXPECT_EQ(shown(resumed(s::kName, "zander")).size(), 2u);
}

TEST_F(SonderSucheTest, ResumedRunSkipsARecordDeletedSinceTheScan) {
    s::SpecialSearch run(adr(), kon(), s::kStrasse, "STR");
    ASSERT_EQ(run.run({}), s::Status::Found);
    EXPECT_EQ(run.hit().addressRecno, a100);
    // Another workstation deletes the next hit after the scan.
    adr().goTo(a200);
    ASSERT_TRUE(adr().lockRecord());
    adr().deleteRecord();
    adr().commit();
    adr().unlockRecord(a200);
    ASSERT_EQ(run.resume({}), s::Status::Found);
    EXPECT_EQ(run.hit().addressRecno, a300);
    EXPECT_EQ(run.resume({}), s::Status::NotFound);

    s::SpecialSearch names(adr(), kon(), s::kName, "er");
    ASSERT_EQ(names.run({}), s::Status::Found);
    EXPECT_EQ(names.hit().contactRecno, c300a);
    kon().goTo(c300b);
    ASSERT_TRUE(kon().lockRecord());
    kon().putString("NAME1", "Zorn");
    kon().commit();
    kon().unlockRecord(c300b);
    EXPECT_EQ(names.resume({}), s::Status::NotFound);
}

TEST_F(SonderSucheTest, BackToBackRunGivesTheHitsOfAResumedRunWithTheirRecords) {
    putChain(5);
    // One out of the chain's record order, and one a few records on.
    putAddress(400150, {{"FIRMA", "Kettenwerk dazwischen"}, {"BEMERKUNG", "Kette"}});
    putAddress(100200, {{"FIRMA", "Kettenwerk vorn"}, {"BEMERKUNG", "Kette"}});
    const struct {
        int criterion;
        std::string text;
    } cases[] = {
        {s::kBemerkung, "kette"}, {s::kBemerkung, "Kunde"}, {s::kFirma, "A"},     {s::kFirma, "kettenwerk"},
        {s::kStrasse, "STR"},     {s::kOrt, "köln"},        {s::kName, "kettler"}, {s::kName, "er"},
        {s::kVorname, "jür"},     {s::kTelefon, "0621"},    {s::kFirma, "123"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> records;
        const auto hits = backToBack(c.criterion, c.text, records);
        EXPECT_EQ(full(hits), full(resumed(c.criterion, c.text))) << c.criterion << " " << c.text;
        // The bytes a hit comes with are its record (the contact person's for a contact hit).
        for (size_t i = 0; i < hits.size(); ++i) {
            vd::db::Table& t = hits[i].contactRecno ? kon() : adr();
            t.goTo(hits[i].contactRecno ? hits[i].contactRecno : hits[i].addressRecno);
            EXPECT_EQ(records[i], t.recordBytes()) << c.criterion << " " << c.text << " hit " << i;
        }
    }
}

TEST_F(SonderSucheTest, BackToBackRunSkipsARecordChangedSinceTheScanOrAfterAPause) {
    putChain(5);
    // Changed after the first hit: the next candidates are read together only now. Changed
    // after a pause longer than records read together are trusted: read again.
    std::vector<std::string> people;
    const auto contacts = backToBack(s::kName, "kettler", people, [&](size_t i) {
        if (i == 0) renameContact(chainContacts[1], "Zorn");
        if (i == 1) {
            renameContact(chainContacts[3], "Zorn");
            std::this_thread::sleep_for(s::SpecialSearch::kFreshFor * 3);
        }
    });
    EXPECT_EQ(shown(contacts), (V{at(chain[0], chainContacts[0]), at(chain[2], chainContacts[2]), at(chain[4], chainContacts[4])}));

    std::vector<std::string> records;
    const auto hits = backToBack(s::kBemerkung, "kette", records, [&](size_t i) {
        if (i == 0) deleteAddress(chain[1]);
        if (i == 1) {
            deleteAddress(chain[3]);
            std::this_thread::sleep_for(s::SpecialSearch::kFreshFor * 3);
        }
    });
    EXPECT_EQ(shown(hits), (V{at(chain[0]), at(chain[2]), at(chain[4])}));
}

TEST_F(SonderSucheTest, BackToBackRunReportsATableCutShortAsDamage) {
    putChain(5);
    s::SpecialSearch run(adr(), kon(), s::kBemerkung, "kette");
    run.handOutBackToBack();
    ASSERT_EQ(run.run({}), s::Status::Found);
    const std::string path = adr().path();
    const auto size = std::filesystem::file_size(path);
    std::filesystem::resize_file(path, size - 2 * adr().dbf().recordLen());
    try {
        run.resume({});
        ADD_FAILURE() << "a short read went unnoticed";
    } catch (const vd::db::DbError& e) {
        EXPECT_EQ(e.code(), vd::db::DbErrc::Corrupt);
        EXPECT_EQ(e.file(), path);
    }
    std::filesystem::resize_file(path, size);
}

TEST_F(SonderSucheTest, ContactPersonsWhoseKeysBeginAlikeComeInNameOrder) {
    // Number and the first letters are the same; the names decide (written out of their order).
    const uint32_t meyer = putContact(200100, {{"NAME1", "Meyer"}, {"VORNAME1", "Ida"}});
    const uint32_t mertensB = putContact(200100, {{"NAME1", "Mertens"}, {"VORNAME1", "Bernd"}});
    const uint32_t merkel = putContact(200100, {{"NAME1", "Merkel"}, {"VORNAME1", "Uwe"}});
    const uint32_t mertensA = putContact(200100, {{"NAME1", "Mertens"}, {"VORNAME1", "Anna"}});
    const V want = {at(a200, merkel), at(a200, mertensA), at(a200, mertensB), at(a200, meyer)};
    EXPECT_EQ(shown(resumed(s::kName, "me")), want);
    EXPECT_EQ(shown(all(s::kName, "me")), want);
}

TEST_F(SonderSucheTest, CancelStopsBetweenSlices) {
    // The phone search returns between its phases when the time is up: serve runs, cancels.
    int served = 0;
    s::SpecialSearch run(adr(), kon(), s::kTelefon, "5");
    const s::Status st = run.run(
        [&] {
            ++served;
            return false;
        },
        std::chrono::milliseconds(0));
    EXPECT_EQ(st, s::Status::Cancelled);
    EXPECT_EQ(served, 1);
    EXPECT_EQ(run.step(std::chrono::milliseconds(10)), s::Status::Cancelled);
    EXPECT_EQ(adr().orderName(), "KUNDX");
    EXPECT_EQ(kon().orderName(), "PARTX");

    // Cancelled before it began: nothing is read.
    s::SpecialSearch early(adr(), kon(), s::kFirma, "mül");
    early.cancel();
    EXPECT_EQ(early.run({}), s::Status::Cancelled);
    EXPECT_EQ(early.recordsRead(), 0u);
}

}  // namespace
