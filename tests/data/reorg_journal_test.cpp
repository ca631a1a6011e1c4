// What the next open does with a reorganisation journal: roll forward a run that was renaming,
// roll back one that was building, leave a live one alone, and never follow a journal outside
// its folder (names with a directory part, an "archive" that is not a partial backup).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "data/file.h"
#include "data/reorgjournal.h"
#include "data/table_testutil.h"

using namespace vd::db;
namespace fs = std::filesystem;
using vdtest::TableDir;

namespace {

void put(const std::string& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

// A journal as the run writes it: "VDRJ", phase, body length, body.
std::string journal(char phase, const std::string& archiveTmp, const std::vector<std::string>& moves) {
    std::string body = archiveTmp + '\n';
    for (const auto& m : moves) body += m + '\n';
    std::string h = "VDRJ";
    h += phase;
    for (int i = 0; i < 4; ++i) h += char(uint32_t(body.size()) >> (8 * i));
    return h + body;
}

struct Case {
    const char* name;
    char phase;
    bool archiveIsBackup;  // the archive line names a partial SichNNN.zip.neu (else another file)
    std::vector<std::string> moves;
    bool garbage;
    const char* liveAfter;
    bool archiveGone;
};

TEST(ReorgJournal, TheNextOpenFinishesOrRollsBackAndStaysInItsFolder) {
    const std::vector<Case> cases = {
        {"umbenennen", 'R', true, {"KUNDENST.DBF\tKUNDENST.DBF"}, false, "neu", true},
        {"bauen", 'B', true, {}, false, "alt", true},
        {"fremdes Archiv", 'B', false, {}, false, "alt", false},
        {"Name mit Verzeichnis", 'R', true, {"../DRAUSSEN\tKUNDENST.DBF"}, false, "alt", true},
        {"Ziel mit Verzeichnis", 'R', true, {"KUNDENST.DBF\t../DRAUSSEN"}, false, "alt", true},
        {"unlesbar", 'R', true, {}, true, "alt", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TableDir root;
        const std::string dir = root.file("daten");
        fs::create_directories(dir + "/" + kReorgStaging);
        fs::create_directories(dir + "/Sicherungen");
        put(dir + "/KUNDENST.DBF", "alt");
        put(dir + "/" + kReorgStaging + "/KUNDENST.DBF", "neu");
        put(root.file("DRAUSSEN"), "draussen");
        put(root.file("wichtig.txt"), "wichtig");
        const std::string archive = c.archiveIsBackup ? dir + "/Sicherungen/Sich001.zip.neu" : root.file("wichtig.txt");
        if (c.archiveIsBackup) put(archive, "halb");
        put(dir + "/" + kReorgJournal, c.garbage ? std::string("VDRJ\x52\xff\xff\xff\xff") : journal(c.phase, archive, c.moves));

        recoverReorg(dir);
        EXPECT_EQ(vdtest::readAll(dir + "/KUNDENST.DBF"), c.liveAfter);
        EXPECT_FALSE(fs::exists(dir + "/" + kReorgStaging));
        EXPECT_FALSE(fs::exists(dir + "/" + kReorgJournal));
        EXPECT_EQ(!fs::exists(archive), c.archiveGone);
        EXPECT_EQ(vdtest::readAll(root.file("DRAUSSEN")), "draussen");
        EXPECT_EQ(vdtest::readAll(root.file("wichtig.txt")), "wichtig");
    }
}

TEST(ReorgJournal, AJournalItsRunStillHoldsIsLeftAlone) {
    TableDir d;
    fs::create_directories(d.file(kReorgStaging));
    put(d.file("KUNDENST.DBF"), "alt");
    put(d.file(std::string(kReorgStaging) + "/KUNDENST.DBF"), "neu");
    put(d.file(kReorgJournal), journal('R', "", {"KUNDENST.DBF\tKUNDENST.DBF"}));
    {
        File run = File::open(d.file(kReorgJournal), File::Mode::ReadWrite);
        ASSERT_TRUE(run.tryLock(0, 1, true));  // as the live run holds it
        recoverReorg(d.path());
        EXPECT_EQ(vdtest::readAll(d.file("KUNDENST.DBF")), "alt");
        EXPECT_TRUE(fs::exists(d.file(kReorgJournal)));
    }
    // Its run is gone: the next open finishes it.
    recoverReorg(d.path());
    EXPECT_EQ(vdtest::readAll(d.file("KUNDENST.DBF")), "neu");
    EXPECT_FALSE(fs::exists(d.file(kReorgJournal)));
}

}  // namespace
