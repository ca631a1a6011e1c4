// The reorganisation: archive numbering, what the backup holds, the run through vdadm reorg
// with packing and a fresh index, and the refusals that must change nothing.
#include <gtest/gtest.h>
#include <archive.h>
#include <archive_entry.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "data/catalog.h"
#include "data/reorg.h"
#include "data/table.h"

using namespace vd::db;
namespace fs = std::filesystem;

namespace {

const std::string kVdadmBin = VD_TEST_BINARY_DIR "/../vdadm";

// Owns a temporary folder for as long as the object lives. Do not copy it: the copy's destructor
// would remove the same folder.
struct Scratch {
    Scratch() {
        std::string t = (fs::temp_directory_path() / "reorg-XXXXXX").string();
        std::vector<char> b(t.begin(), t.end());
        // mkdtemp changes its argument in place and needs a terminated, writable buffer.
        b.push_back('\0');
        if (!::mkdtemp(b.data())) std::abort();
        path = b.data();
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string file(const std::string& n) const { return path + "/" + n; }
    std::string path;
};

// The stream is a temporary, so the file is written and closed by the end of the statement.
void touch(const std::string& p, const std::string& content = "x") { std::ofstream(p, std::ios::binary) << content; }

std::string slurp(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Outcome {
    int code = -1;
    std::string out, err;
};

Outcome vdadm(const std::vector<std::string>& args) {
    Scratch s;
    std::string cmd = "'" + kVdadmBin + "'";
    // Arguments are wrapped in single quotes without escaping, so none may contain a single quote
    // itself.
    for (const auto& a : args) cmd += " '" + a + "'";
    cmd += " >" + s.file("o") + " 2>" + s.file("e") + " </dev/null";
    const int st = std::system(cmd.c_str());
    // The result is built before s is destroyed, so both files are still there when they are read.
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, slurp(s.file("o")), slurp(s.file("e"))};
}

// Names and contents of a ZIP archive, read with libarchive.
std::vector<std::pair<std::string, std::string>> zipEntries(const std::string& path) {
    std::vector<std::pair<std::string, std::string>> r;
    archive* a = archive_read_new();
    archive_read_support_format_zip(a);
    // An archive that cannot be opened gives an empty list, which then differs from the expected
    // names.
    if (archive_read_open_filename(a, path.c_str(), 65536) != ARCHIVE_OK) {
        archive_read_free(a);
        return r;
    }
    archive_entry* e = nullptr;
    // The end of the archive and a read error both end the loop. A damaged archive thus shows as a
    // list that is too short. Entries keep their order in the archive, which the tests compare as
    // well.
    while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
        std::string data(size_t(archive_entry_size(e)), '\0');
        archive_read_data(a, data.data(), data.size());
        r.emplace_back(archive_entry_pathname(e), data);
    }
    archive_read_free(a);
    return r;
}

std::vector<std::string> names(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::vector<std::string> r;
    for (const auto& e : entries) r.push_back(e.first);
    return r;
}

std::vector<std::string> filesOf(const std::string& dir) {
    std::vector<std::string> r;
    for (const auto& e : fs::directory_iterator(dir)) r.push_back(e.path().filename().string());
    // Directory iteration has no fixed order; sorting makes two listings comparable.
    std::sort(r.begin(), r.end());
    return r;
}

TEST(ReorgBackup, NextArchiveNumber) {
    struct Case {
        std::vector<std::string> existing;
        std::string next;
    };
    const std::vector<Case> cases = {
        {{}, "Sich001.zip"},
        {{"Sich001.zip", "SICH002.ZIP"}, "Sich003.zip"},  // any case counts
        {{"Sich001.zip", "Sich003.zip"}, "Sich002.zip"},  // the first gap
        {{"Sich1.zip", "Sich001.txt"}, "Sich001.zip"},    // not archives of the scheme
    };
    for (const auto& c : cases) {
        Scratch s;
        for (const auto& n : c.existing) touch(s.file(n));
        // The dash stands for "no name left" and matches none of the expected names, so an empty
        // result fails without an exception.
        EXPECT_EQ(nextBackupName(s.path).value_or("-"), c.next) << c.existing.size();
    }
    Scratch full;
    // The scheme has three digits, so 999 archives use it up and there is no name to return.
    for (int i = 1; i <= 999; ++i) {
        char n[16];
        std::snprintf(n, sizeof n, "Sich%03d.zip", i);
        touch(full.file(n));
    }
    EXPECT_FALSE(nextBackupName(full.path).has_value());
}

TEST(ReorgBackup, HoldsEveryTableMemoAndIndexWhateverTheCase) {
    Scratch s;
    // Every file holds its own name as content, so an entry can be traced back to the file it was
    // read from.
    for (const char* n : {"a.dbf", "B.FPT", "c.Dbt", "d.cdx", "E.NTX", "notes.txt", "vd.ini", "x.dbf.bak"})
        touch(s.file(n), n);
    fs::create_directory(s.file("sub.dbf"));  // a folder is no table
    const auto list = backupFileList(s.path);
    // The order is by byte value, with capitals before small letters: "E.NTX" comes before
    // "a.dbf".
    EXPECT_EQ(list, (std::vector<std::string>{"B.FPT", "E.NTX", "a.dbf", "c.Dbt", "d.cdx"}));
    std::string why;
    ASSERT_TRUE(writeBackup(s.file("Sich001.zip"), s.path, list, why)) << why;
    const auto entries = zipEntries(s.file("Sich001.zip"));
    EXPECT_EQ(names(entries), list);
    EXPECT_EQ(entries[0].second, "B.FPT");
    // Never over an existing archive; an unreadable file leaves no archive behind.
    EXPECT_FALSE(writeBackup(s.file("Sich001.zip"), s.path, list, why));
    // The list names a file that does not exist. After the failure neither the final name nor the
    // ".neu" name may remain.
    EXPECT_FALSE(writeBackup(s.file("Sich002.zip"), s.path, {"fehlt.dbf"}, why));
    EXPECT_NE(why.find("fehlt.dbf"), std::string::npos) << why;
    EXPECT_FALSE(fs::exists(s.file("Sich002.zip")));
    EXPECT_FALSE(fs::exists(s.file("Sich002.zip.neu")));
}

// Gives every test a fresh data directory with six addresses, 1001 to 1006, two of them marked as
// deleted, and four document links. After packing, four addresses and two links are left.
class ReorgRun : public ::testing::Test {
protected:
    Scratch dir;
    void SetUp() override {
        ASSERT_TRUE(fs::exists(kVdadmBin));
        ASSERT_EQ(vdadm({"init", dir.path}).code, 0);
        auto k = Table::open(tablePath(dir.path, "KUNDENST"));
        for (int i = 1; i <= 6; ++i) {
            k->appendBlank();
            k->putNumber("KUNDEN_NR", 1000 + i);
            k->putString("FIRMA", "Firma " + std::to_string(i));
            k->putString("FSORT", "FIRMA " + std::to_string(i));
            k->commit();
            k->unlockAll();
        }
        for (uint32_t r : {2u, 5u}) {  // two deleted addresses
            k->goTo(r);
            // The table is open shared, so the record is locked before it is changed, and
            // unlockAll releases it for the next one.
            ASSERT_TRUE(k->lockRecord());
            // This only marks the record; it keeps its place in the file until the table is
            // packed.
            k->deleteRecord();
            k->commit();
            k->unlockAll();
        }
        // The tables must be closed before vdadm reorg starts, because it refuses tables that are
        // open elsewhere.
        k->close();
        auto v = Table::open(tablePath(dir.path, "VERDBF"));
        for (const char* key : {"001001", "", "001003", ""}) {
            v->appendBlank();
            v->putString("TERMKEY", key);
            v->putString("DATEI", "/tmp/brief.odt");
            v->commit();
            v->unlockAll();
        }
        v->close();
    }
    uint32_t count(const char* table) {
        auto t = Table::open(tablePath(dir.path, table));
        return t->recCount();
    }
};

TEST_F(ReorgRun, BacksUpPacksAndReindexes) {
    // Listed before the run, because the archive has to match the files as they were then.
    const auto before = backupFileList(dir.path);
    Outcome r = vdadm({"reorg", dir.path});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("Reorganisation beendet"), std::string::npos) << r.out;
    const std::string archive = dir.file("Sicherungen/Sich001.zip");
    ASSERT_TRUE(fs::exists(archive)) << r.out;
    const auto entries = zipEntries(archive);
    EXPECT_EQ(names(entries), before);
    // The backup holds the state before the packing.
    for (const auto& e : entries)
        if (e.first == "KUNDENST.DBF") EXPECT_GT(e.second.size(), fs::file_size(dir.file("KUNDENST.DBF")));

    // Six addresses less the two marked ones, records 2 and 5.
    EXPECT_EQ(count("KUNDENST"), 4u);
    EXPECT_EQ(count("VERDBF"), 2u);  // the links without an address are gone
    // Packing moves records to new numbers, so old index entries would point at the wrong ones. A
    // clean check shows that the indexes were rebuilt afterwards.
    Outcome check = vdadm({"check", dir.path});
    EXPECT_EQ(check.code, 0) << check.out << check.err;

    // The next run takes the next number.
    ASSERT_EQ(vdadm({"reorg", dir.path}).code, 0);
    EXPECT_TRUE(fs::exists(dir.file("Sicherungen/Sich002.zip")));
}

TEST_F(ReorgRun, AnotherWorkstationStopsTheRunAndNothingChanges) {
    const auto files = filesOf(dir.path);
    const std::string kundenst = slurp(dir.file("KUNDENST.DBF"));
    for (const char* table : {"KUNDENST", "BRANCHE"}) {
        // Goes out of scope at the end of the round, so in the second round BRANCHE alone is in
        // use and must be the table named.
        auto inUse = Table::open(tablePath(dir.path, table));  // shared, as another workstation
        Outcome r = vdadm({"reorg", dir.path});
        EXPECT_EQ(r.code, 1) << table;
        EXPECT_NE(r.err.find("anderen Arbeitsplatz"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(std::string(table) + ".DBF"), std::string::npos) << r.err;
    }
    EXPECT_EQ(slurp(dir.file("KUNDENST.DBF")), kundenst);
    // Not even the backup folder's archive: nothing was started.
    EXPECT_FALSE(fs::exists(dir.file("Sicherungen/Sich001.zip")));
    auto now = filesOf(dir.path);
    // The backup folder itself may have been made, so it is taken out before comparing; erase does
    // nothing if it is not there.
    now.erase(std::remove(now.begin(), now.end(), "Sicherungen"), now.end());
    EXPECT_EQ(now, files);
}

TEST_F(ReorgRun, FailedBackupPacksNothing) {
    const std::string kundenst = slurp(dir.file("KUNDENST.DBF"));
    // The archive cannot be written: a folder stands where its file would go.
    fs::create_directories(dir.file("Sicherungen/Sich001.zip.neu"));
    Outcome r = vdadm({"reorg", dir.path});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("nichts gepackt"), std::string::npos) << r.err;
    // Comparing all bytes also catches a table that was packed and happens to keep its length.
    EXPECT_EQ(slurp(dir.file("KUNDENST.DBF")), kundenst);
}

TEST_F(ReorgRun, AllArchiveNumbersTakenIsAClearMessage) {
    fs::create_directory(dir.file("Sicherungen"));
    for (int i = 1; i <= 999; ++i) {
        char n[32];
        // The name takes 23 characters and the terminator, which fits the 32 bytes.
        std::snprintf(n, sizeof n, "Sicherungen/Sich%03d.zip", i);
        touch(dir.file(n), "alt");
    }
    const std::string kundenst = slurp(dir.file("KUNDENST.DBF"));
    Outcome r = vdadm({"reorg", dir.path});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("Sich999.zip"), std::string::npos) << r.err;
    // The content "alt" would be gone if the run had reused the last number.
    EXPECT_EQ(slurp(dir.file("Sicherungen/Sich999.zip")), "alt");
    EXPECT_EQ(slurp(dir.file("KUNDENST.DBF")), kundenst);
}

}  // namespace
