// Attachments: linking once per address and file, the program recorded by the extension,
// paths kept exactly, files that are missing or cannot be stored, removing a link, and only
// the address's own range being read.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "address/addr_test_fixture.h"
#include "address/anhang.h"
#include "desk/desk.h"

using namespace vd;
using namespace vd::addr;

namespace {
class AnhangStore : public ::testing::Test {
protected:
    void SetUp() override {
        data_ = std::make_unique<addrtest::DataDir>();
        dir_ = data_->dir() + "Anh\xC3\xA4nge/";
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { data_.reset(); }
    std::string file(const std::string& name) {
        std::ofstream(dir_ + name) << "x";
        return dir_ + name;
    }
    std::unique_ptr<addrtest::DataDir> data_;
    std::string dir_;
};
}  // namespace

TEST(DeskRules, ProgramByExtensionAndSoundNames) {
    struct Case {
        const char* file;
        const char* program;
    } cases[] = {
        {"/x/brief.doc", "WINWORD.EXE"}, {"/x/REPORT.TIF", "PHOTOSHP.EXE"}, {"/x/a.Pdf", "ACROEX32.EXE"},
        {"/x/liste.xls", "EXCEL.EXE"},   {"/x/daten.xyz", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(desk::programForFile(c.file), c.program) << c.file;
    EXPECT_EQ(desk::waveFileName("ding"), "ding.wav");
    EXPECT_EQ(desk::waveFileName("/snd/Ding.WAV"), "/snd/Ding.WAV");
    EXPECT_EQ(desk::waveFileName("/snd/ding.Wav"), "/snd/ding.Wav");
    EXPECT_EQ(desk::soundPlan(false, true), desk::SoundPlan::Off);
    EXPECT_EQ(desk::soundPlan(false, false), desk::SoundPlan::Off);
    EXPECT_EQ(desk::soundPlan(true, false), desk::SoundPlan::Tones);
    EXPECT_EQ(desk::soundPlan(true, true), desk::SoundPlan::File);
    EXPECT_EQ(desk::calculatorPrograms().front(), "gnome-calculator");
    EXPECT_EQ(desk::calculatorErrorText(2), "Rechner - Ladefehler   2");
}

TEST_F(AnhangStore, LinkOnceUnlinkAndRanges) {
    const std::string a = "  1001", b = "  1002";
    const std::string pdf = file("Angebot 2024.PDF"), odd = file("daten.xyz");
    auto r = linkFile(a, pdf);
    ASSERT_EQ(r.kind, LinkOutcome::Kind::Linked) << r.message;
    // The same file again for the same address: refused, one link.
    auto again = linkFile(a, pdf);
    EXPECT_EQ(again.kind, LinkOutcome::Kind::Duplicate);
    EXPECT_EQ(again.record, r.record);
    // Another address may link it too.
    EXPECT_EQ(linkFile(b, pdf).kind, LinkOutcome::Kind::Linked);
    EXPECT_EQ(linkFile(a, odd).kind, LinkOutcome::Kind::Linked);

    auto list = attachmentsOf(a);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].file, pdf);  // kept exactly, no upper-casing
    EXPECT_EQ(list[0].fileName(), "Angebot 2024.PDF");
    EXPECT_EQ(list[0].program, "ACROEX32.EXE");
    EXPECT_EQ(list[0].date, Date::today());
    EXPECT_EQ(list[1].program, "");
    EXPECT_EQ(attachmentsOf(b).size(), 1u);
    EXPECT_TRUE(attachmentsOf("  1003").empty());
    EXPECT_TRUE(attachmentsOf("").empty());

    ASSERT_TRUE(unlinkAttachment(list[0].record));
    EXPECT_EQ(attachmentsOf(a).size(), 1u);
    EXPECT_TRUE(hasAttachments(a));
    ASSERT_TRUE(unlinkAttachment(attachmentsOf(a)[0].record));
    EXPECT_FALSE(hasAttachments(a));
    EXPECT_TRUE(hasAttachments(b));
    // After removing it, the file may be linked again.
    EXPECT_EQ(linkFile(a, pdf).kind, LinkOutcome::Kind::Linked);
}

TEST_F(AnhangStore, MissingAndUnstorableFilesAreNotLinked) {
    EXPECT_EQ(linkFile("  1001", dir_ + "fehlt.doc").kind, LinkOutcome::Kind::Missing);
    EXPECT_EQ(linkFile("  1001", dir_).kind, LinkOutcome::Kind::Missing);
    // A character code page 850 lacks, and a path longer than the field.
    auto r = linkFile("  1001", file("\xE2\x82\xAC-\xC5\x81\xC3\xB3" "d\xC5\xBA.txt"));
    EXPECT_EQ(r.kind, LinkOutcome::Kind::Unstorable);
    EXPECT_FALSE(r.message.empty());
    std::string deep = dir_;
    while (deep.size() < 260) deep += "unterordner/";
    std::filesystem::create_directories(deep);
    std::ofstream(deep + "a.txt") << "x";
    EXPECT_EQ(linkFile("  1001", deep + "a.txt").kind, LinkOutcome::Kind::Unstorable);
    EXPECT_TRUE(attachmentsOf("  1001").empty());
}
