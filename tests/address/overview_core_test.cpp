// What the address list and the overviews read from the tables: key ranges that keep deleted
// addresses out in every order, the start record, OK's refusal, the link of a double-clicked word,
// attachments with the duplicate check, additional fields, and stepping between addresses.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "address/anhang.h"
#include "address/contact_fixture.h"
#include "address/overview.h"
#include "data/catalog.h"
#include "data/table.h"

using namespace vd;
using vdtest::DataDir;

namespace {

// Each test gets its own data directory: live addresses 100, 200, 300 and 400 as records 1 to 4,
// two contact persons at 200, and two deleted addresses behind them. The tests count on this
// layout, for instance when they take record 5 as a deleted one.
class OverviewCore : public ::testing::Test {
protected:
    std::unique_ptr<DataDir> dir;
    void SetUp() override {
        dir = std::make_unique<DataDir>(
            std::vector<vdtest::AddressRow>{{100, "Zeppelin"}, {200, "Adler", 2}, {300, "Müller"}, {400, "Berg"}},
            std::vector<vdtest::ContactRow>{{200, "Kern"}, {200, "Abel"}});
        auto& t = dir->addresses();
        // A deleted address keeping its category letter "B", and one keeping "Z".
        for (const char* letter : {"B", "Z"}) {
            t.appendBlank();
            const std::string mark(1, db::kDeletedMark);
            t.putNumber("KUNDEN_NR", db::kDeletedNumber);
            for (const char* f : {"FIRMA", "SP1", "PLZ", "FSORT", "SP3", "SP4"}) t.putString(f, mark);
            // Unlike the fields filled with the mark, this one looks live. "B" is also the letter
            // of live record 2, and "Z" sorts behind every live letter, so the letter alone does
            // not tell a deleted address from a live one.
            t.putString("BRANCHE", letter);
            t.commit();
            t.unlockRecord();
        }
        t.setOrder(0);
        for (uint32_t r = 1; r <= 4; ++r) {
            t.goTo(r);
            // The puts below need the record lock, so a lock that is not granted ends the setup
            // here.
            ASSERT_TRUE(t.lockRecord());
            // Records 1 to 4 get C, B, A, D while PLZ rises from 51000 to 54000 and SP3 from 2281
            // to 2284. Category order therefore differs from record order, and a walk that ignored
            // the chosen tag would show.
            t.putString("BRANCHE", std::string(1, "CBAD"[r - 1]));
            t.putString("PLZ", std::to_string(50000 + int(r) * 1000));
            t.putString("SP3", std::to_string(2280 + int(r)));
            t.commit();
            t.unlockRecord();
        }
    }
};

TEST_F(OverviewCore, KeyRangesEndAtTheLastLiveAddressInEveryOrder) {
    auto& t = dir->addresses();
    for (int order = 1; order <= 5; ++order) {
        SCOPED_TRACE(order);
        auto range = addr::listKeyRange(t, order);
        ASSERT_TRUE(range.has_value());
        EXPECT_EQ(range->first.size(), 1u);
        // Every record inside the range is live; every live record is inside.
        ASSERT_TRUE(t.setOrder(addr::listOrder(order)->tag));
        int inside = 0;
        for (t.goTop(); !t.eof(); t.skip(1)) {
            db::Tag* tag = t.currentTag();
            // The key is built anew from the tag's own expression and encoded as the index encodes
            // it, so it can be compared byte by byte with the bounds of the range.
            const std::string key = tag->encodeKey(db::Expr::compile(tag->info().keyExpr, t).eval(t));
            // Each bound counts as a prefix: the key is cut to the bound's length first. A long
            // key that begins with the upper bound is thus still inside, where a comparison of the
            // whole key would put it behind.
            const bool in = key.substr(0, range->first.size()) >= range->first &&
                            key.substr(0, range->last.size()) <= range->last;
            const bool live = t.getNumber("KUNDEN_NR") != db::kDeletedNumber;
            EXPECT_EQ(in, live) << "record " << t.recno();
            inside += in;
        }
        // The comparison above judges just the records the walk reaches; the count also notices a
        // live address missing from the tag.
        EXPECT_EQ(inside, 4);
        // The boundary seek lands on the last live address.
        ASSERT_TRUE(addr::goLastLive(t));
        EXPECT_NE(t.getNumber("KUNDEN_NR"), db::kDeletedNumber);
    }
    // The valid orders are 1 to 5; the numbers on either side give no order at all.
    EXPECT_FALSE(addr::listOrder(0));
    EXPECT_FALSE(addr::listOrder(6));
}

TEST_F(OverviewCore, StartRecordAndOkRefusal) {
    // Address numbers are passed as text, right-aligned to six characters.
    G().KUN2 = "   300";
    const uint32_t r300 = dir->addressRecno(300);
    // The name order is asked for, yet the number decides where the list starts.
    EXPECT_EQ(addr::listStart(2, true, G().KUN2), r300);
    // Not found softly: the next number; past the end: the last live address.
    EXPECT_EQ(addr::listStart(1, false, "   250"), r300);
    EXPECT_EQ(addr::listStart(1, false, "   999"), dir->addressRecno(400));
    // Number "0" belongs to no address, so in the name order the name given as the last argument
    // finds the start.
    EXPECT_EQ(addr::listStart(2, false, "0", "Berg"), dir->addressRecno(400));
    // OK: a usable record gives its number; a deleted one or none gives nothing.
    EXPECT_EQ(addr::usableAddress(r300), std::optional<std::string>("   300"));
    // Record 5 is the first deleted address of the setup, 0 is no record number, and 999 lies
    // behind the six records of the table.
    EXPECT_FALSE(addr::usableAddress(5).has_value());
    EXPECT_FALSE(addr::usableAddress(0).has_value());
    EXPECT_FALSE(addr::usableAddress(999).has_value());
}

TEST_F(OverviewCore, SearchKeys) {
    // Folding turns ü into UE and drops blanks, so a key can be longer or shorter than the typed
    // text: three letters give four here, while "Druckerei Krause" loses its blank.
    EXPECT_EQ(addr::listSearchKey(2, "mül"), "MUEL");
    // Beyond ten letters the whole folded text, as the name order holds it.
    EXPECT_EQ(addr::listSearchKey(2, "Druckerei Kö"), "DRUCKEREIKOE");
    EXPECT_EQ(addr::listSearchKey(2, "Druckerei Krause"), "DRUCKEREIKRAUSE");
    EXPECT_EQ(addr::listSearchKey(1, "123"), "123");
    EXPECT_EQ(addr::listSearchKey(3, "ab1"), "AB1");
    // Here the text comes in a single-byte code page in which \x9A is Ü, not in UTF-8 as for
    // listSearchKey; the folded result is the same.
    EXPECT_EQ(addr::typeAheadKey(2, "M\x9AL"), "MUEL");
    EXPECT_EQ(addr::typeAheadKey(5, "BM\x9A"), "BMUE");
}

TEST(OverviewLink, DoubleClickedWords) {
    struct Case {
        const char* word;
        const char* url;  // nullptr = nothing opens
    } cases[] = {
        {"www.example.de", "http://www.example.de"},
        {"info@example.de", "mailto:info@example.de"},
        {"example.de", "http://www.example.de"},
        {"https://example.de/x", "https://example.de/x"},
        {"http://example.de", "http://example.de"},
        {"index.php?id=12345", "http://www.index.php?id=12345"},
        {"12.03.2004", nullptr},
        {"Hausnummer", nullptr},
        {"example.de.", nullptr},
        {"HTTPfoo.de", nullptr},
        {"httpx.example.de", nullptr},
        {"file:///etc/passwd", nullptr},
        {"javascript:alert(1).de", nullptr},
        {"a.de", nullptr},
    };
    for (const auto& c : cases) {
        auto r = addr::linkTarget(c.word);
        if (c.url) {
            ASSERT_TRUE(r.has_value()) << c.word;
            EXPECT_EQ(*r, c.url);
        } else {
            // value_or keeps the failure text printable whether or not a link came back.
            EXPECT_FALSE(r.has_value()) << c.word << " -> " << r.value_or("");
        }
    }
}

TEST_F(OverviewCore, AttachmentsWithDuplicateCheck) {
    const std::filesystem::path files = std::filesystem::path(dir->data()) / "dateien";
    std::filesystem::create_directories(files);
    // Makes a real file, since attachFile refuses a path that does not exist. The temporary stream
    // closes at the end of its statement, so the file is complete when the path is returned.
    const auto file = [&](const char* name) {
        const std::string p = (files / name).string();
        std::ofstream(p) << "x";
        return p;
    };
    const std::string angebot = file("Angebot.pdf"), brief = file("Brief.odt");
    const std::string n200 = "   200";
    EXPECT_FALSE(addr::hasAttachments(n200));
    // An empty string means the file was attached; any other text is the refusal.
    EXPECT_EQ(addr::attachFile(n200, angebot), "");
    EXPECT_EQ(addr::attachFile(n200, brief), "");
    EXPECT_NE(addr::attachFile(n200, angebot), "") << "address + file only once";
    EXPECT_EQ(addr::attachFile("   300", angebot), "") << "another address may have it";
    EXPECT_NE(addr::attachFile("   999", brief), "") << "no attachment for a missing address";
    EXPECT_NE(addr::attachFile(n200, (files / "fehlt.txt").string()), "") << "a file that is not there";
    auto list = addr::attachmentsOf(n200);
    // Of the calls above, two succeeded for this address. The refused ones must leave no row
    // behind.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(addr::attachmentName(list[0].file), "Angebot.pdf");
    // The link is removed by its own record number, so the list has to be read again before its
    // entries are used further.
    EXPECT_TRUE(addr::unlinkAttachment(list[0].record));
    list = addr::attachmentsOf(n200);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(addr::attachmentName(list[0].file), "Brief.odt");
    EXPECT_EQ(addr::attachFile(n200, angebot), "") << "a removed link may come again";
}

TEST_F(OverviewCore, OverviewTextContactsAndSteps) {
    G().BRANCH_A.clear();
    // Fills the category texts from "A - Text0" to "Y - Text24"; the last entry starts with "?"
    // instead of Z.
    for (int i = 0; i < 26; ++i) G().BRANCH_A.push_back(std::string(1, i == 25 ? '?' : char('A' + i)) + " - Text" + std::to_string(i));
    const uint32_t r200 = dir->addressRecno(200);
    auto d = addr::overviewOf(r200, false, 0, true);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.number, "   200");
    // The number keeps its six characters in the title, hence four blanks: one separator and three
    // of padding.
    EXPECT_EQ(d.title, "Adressüberblick    200");
    EXPECT_NE(d.text.find("Adler"), std::string::npos);
    EXPECT_NE(d.text.find("Abel"), std::string::npos) << "the contact line of the block";
    EXPECT_EQ(d.contact.name, "Abel") << "without a given contact: the first in name order";
    auto lines = addr::contactLinesOf("200");
    ASSERT_EQ(lines.size(), 2u);
    // Kern was entered before Abel, so this shows that the lines are sorted by name. The checks
    // below rely on it: lines[0] is Abel and lines[1] is Kern.
    EXPECT_EQ(lines[0].text.substr(0, 4), "Abel");
    // With a contact of another address: none.
    auto other = addr::overviewOf(dir->addressRecno(300), true, lines[0].recno, true);
    // Abel belongs to 200, so the overview of 300 ignores the given record and reports contact
    // record 0.
    EXPECT_EQ(other.contact.recno, 0u);
    auto with = addr::overviewOf(r200, true, lines[1].recno, true);
    EXPECT_EQ(with.title, "Adressüberblick    200 Kern");

    // Order 1: 100 200 300 400; back from the first wraps to the last live address.
    const uint32_t r100 = dir->addressRecno(100), r400 = dir->addressRecno(400);
    EXPECT_EQ(addr::neighbourAddress(r100, 1, false), r400);
    EXPECT_EQ(addr::neighbourAddress(r400, 1, true), r100);
    EXPECT_EQ(addr::neighbourAddress(r100, 1, true), r200);
    // Contact overview: the last contact person of the last address with contacts wraps round.
    auto [a, c] = addr::neighbourContact(r200, lines[1].recno, 1, true);
    EXPECT_EQ(a, r200) << "the only address with contact persons comes round again";
    EXPECT_EQ(c, lines[0].recno);
}

}  // namespace
