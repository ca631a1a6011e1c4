// The special search: every criterion with case and umlauts, the folding key, the phone search
// through its four phases, continuing to the end, deleted and orphaned records, cancelling.
#include <gtest/gtest.h>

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

    addrtest::DataDir dir;
    uint32_t a100 = 0, a200 = 0, a300 = 0, c100 = 0, c300a = 0, c300b = 0;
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
