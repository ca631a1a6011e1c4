/*
 * Exercises autoSeek and autoSeekFile, which look up typed text as a key prefix in a table order
 * and return the completed key, a display line, the list of matches and the edit text with its
 * selection. The fixture builds a small table of towns on disk for each test and hands out a base
 * seek specification that tests adapt. Typed text and results are UTF-8 here, while the stored
 * names are code page 850, so the umlaut cases cover conversion in both directions.
 */
#include "ui/autoseek.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "data/table.h"
#include "util/codepage.h"

using namespace vd::ui;
namespace fs = std::filesystem;

namespace {

class AutoSeekTable : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("vd_autoseek_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process id and test name keep parallel runs apart; clearing first removes what an
        // aborted run with the same name left behind.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        path_ = (dir_ / "ORTE.DBF").string();
        vd::db::Table::create(path_, {{"ORT", 'C', 20, 0}, {"PLZ", 'C', 5, 0}},
                              vd::db::Driver::CDX);
        auto t = vd::db::Table::open(path_);
        // Names in code page 850 as the tables hold them.
        const std::pair<const char*, const char*> rows[] = {
            {"BERLIN", "10115"}, {"BONN", "53111"}, {"BOCHUM", "44787"},
            {"MÜNCHEN", "80331"}, {"MÜNSTER", "48143"}, {"KÖLN", "50667"}};
        // BONN is stored before BOCHUM and KÖLN last, so a list in record order would differ from
        // one in key order and fail the comparisons.
        for (const auto& [ort, plz] : rows) {
            t->appendBlank();
            t->putString("ORT", vd::utf8ToOem(ort));
            t->putString("PLZ", plz);
            t->commit();
        }
        ASSERT_TRUE(t->createOrder("ORT", "ORT"));
        t->close();
        table_ = vd::db::Table::open(path_);
    }
    void TearDown() override {
        // The table goes first so that its file is no longer held open when the directory is
        // deleted.
        table_.reset();
        fs::remove_all(dir_);
    }
    AutoSeekSpec seekSpec() {
        AutoSeekSpec s;
        s.order = "ORT";
        s.display = [](vd::db::Table& t) { return t.getString("PLZ") + " " + t.getString("ORT"); };
        return s;
    }
    fs::path dir_;
    std::string path_;
    std::unique_ptr<vd::db::Table> table_;
};

TEST_F(AutoSeekTable, HitCompletesKeyAndListsEveryRecordWithThePrefix) {
    table_->setOrder(0);
    table_->goTo(1);
    auto r = autoSeek(*table_, "BO", seekSpec());
    ASSERT_TRUE(r.error.empty()) << r.error;
    ASSERT_TRUE(r.found);
    EXPECT_EQ(r.key, "BOCHUM");
    EXPECT_EQ(r.display, "44787 BOCHUM");
    EXPECT_EQ(r.list, (std::vector<std::string>{"44787 BOCHUM", "53111 BONN"}));
    EXPECT_EQ(r.editText, "BOCHUM");
    // The selection covers only the completed part: two letters typed, then the four of CHUM, so
    // the next keystroke replaces them.
    EXPECT_EQ(r.selStart, 2);
    EXPECT_EQ(r.selLength, 4);
    // The order is given back; the table stays on the hit.
    EXPECT_EQ(table_->orderName(), "");
    EXPECT_EQ(table_->getString("ORT").substr(0, 6), "BOCHUM");
}

TEST_F(AutoSeekTable, UmlautsAreConvertedBothWaysAndSelectionCountsCharacters) {
    auto r = autoSeek(*table_, "MÜN", seekSpec());
    ASSERT_TRUE(r.found);
    EXPECT_EQ(r.key, "MÜNCHEN");
    EXPECT_EQ(r.list, (std::vector<std::string>{"80331 MÜNCHEN", "48143 MÜNSTER"}));
    EXPECT_EQ(r.editText, "MÜNCHEN");
    // Ü takes two bytes in UTF-8, so counting bytes would give 4 here instead of 3.
    EXPECT_EQ(r.selStart, 3);
    EXPECT_EQ(r.selLength, 4);
}

TEST_F(AutoSeekTable, BackspaceKeepsTheTypedTextWithoutCompletion) {
    // The hit is still reported, but completing the text would put back the letters just deleted.
    auto r = autoSeek(*table_, "BER", seekSpec(), kBackspaceKey);
    ASSERT_TRUE(r.found);
    EXPECT_EQ(r.key, "BERLIN");
    EXPECT_EQ(r.editText, "BER");
    EXPECT_EQ(r.selLength, 0);
}

TEST_F(AutoSeekTable, TransformRunsBeforeTheSeek) {
    auto s = seekSpec();
    auto plain = autoSeek(*table_, "kö", s);
    EXPECT_FALSE(plain.found);
    s.transform = [](const std::string& oem) { return vd::UPPER850(oem); };
    auto r = autoSeek(*table_, "kö", s);
    ASSERT_TRUE(r.found);
    EXPECT_EQ(r.key, "KÖLN");
    // The typed letters stay as entered; only the rest, LN, comes from the key found.
    EXPECT_EQ(r.editText, "köLN");
    EXPECT_EQ(r.selStart, 2);
}

TEST_F(AutoSeekTable, MissClearsEverythingAndKeepsThePosition) {
    table_->goTo(4);
    auto r = autoSeek(*table_, "XY", seekSpec());
    EXPECT_FALSE(r.found);
    EXPECT_TRUE(r.list.empty());
    EXPECT_TRUE(r.key.empty());
    EXPECT_TRUE(r.display.empty());
    EXPECT_EQ(r.editText, "XY");
    EXPECT_EQ(r.selLength, 0);
    EXPECT_EQ(table_->recno(), 4u);
}

TEST_F(AutoSeekTable, EmptyTextListsAllRecordsInOrderAndConditionFilters) {
    auto s = seekSpec();
    auto all = autoSeek(*table_, "", s);
    ASSERT_EQ(all.list.size(), 6u);
    EXPECT_EQ(all.list.front(), "10115 BERLIN");
    EXPECT_EQ(all.list.back(), "48143 MÜNSTER");
    // Only 53111 and 50667 begin with 5, and they still come in name order, not by number.
    s.condition = [](vd::db::Table& t) { return t.getString("PLZ")[0] == '5'; };
    auto some = autoSeek(*table_, "", s);
    EXPECT_EQ(some.list, (std::vector<std::string>{"53111 BONN", "50667 KÖLN"}));
    s.fill = false;
    EXPECT_TRUE(autoSeek(*table_, "B", s).list.empty());
}

TEST_F(AutoSeekTable, MissingOrderOrFileGivesAMessage) {
    auto s = seekSpec();
    s.order = "GIBTSNICHT";
    auto r = autoSeek(*table_, "B", s);
    EXPECT_FALSE(r.found);
    EXPECT_NE(r.error.find("GIBTSNICHT"), std::string::npos);
    auto f = autoSeekFile((dir_ / "FEHLT.DBF").string(), "B", seekSpec());
    EXPECT_FALSE(f.found);
    EXPECT_FALSE(f.error.empty());
}

TEST_F(AutoSeekTable, FileIsOpenedForTheSearch) {
    // Releases the fixture's own handle, so the search depends on the table it opens from the
    // path.
    table_.reset();
    auto r = autoSeekFile(path_, "BON", seekSpec());
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_EQ(r.key, "BONN");
}

}  // namespace
