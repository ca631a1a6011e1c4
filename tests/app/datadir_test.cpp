// The data directory: where it comes from, which folders count as a data stock, where a new one
// may go, and the empty stock the first start makes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "app/app_test_util.h"
#include "app/datadir.h"
#include "base/settings.h"
#include "data/catalog.h"
#include "data/table.h"

using namespace vd;
namespace fs = std::filesystem;
using vdtest::EnvVar;
using vdtest::TempDir;

namespace {

// One empty stock per test binary, copied for each case (the index build is the slow part).
const std::string& stockTemplate() {
    // Static like the path below, so the folder exists for as long as later cases copy from it.
    static TempDir root;
    static const std::string dir = [] {
        std::string d = root.path() + "/vorlage/";
        EXPECT_TRUE(createDataStock(d));
        return d;
    }();
    return dir;
}

// Copies the contents of the template into the folder, making it first if needed. Each case can
// then damage its own copy without touching the template.
void copyStock(const std::string& to) {
    fs::create_directories(to);
    fs::copy(stockTemplate(), to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

// The part of a check result that can travel through a pipe as text. The state stays Missing when
// the child sends too little to read.
struct Outcome {
    DataDirState state = DataDirState::Missing;
    std::vector<std::string> names;
    std::string message;
};

// Permission cases must not run with root's rights, which ignore them: as root the check runs
// in a child process that has become "nobody".
Outcome checkAsUser(const std::string& dir, bool dropRights) {
    // Without root's rights, or when the case does not depend on rights, the check can run
    // directly in this process.
    if (!dropRights || ::geteuid() != 0) {
        DataDirCheck c = checkDataDir(dir, "/nowhere/bin/");
        return {c.state, c.names, c.message};
    }
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        // The group has to go first: once the user is no longer root, the process may not change
        // its group. The child leaves through _exit, so it runs no destructors and does not remove
        // the temporary folder the parent still uses.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        DataDirCheck c = checkDataDir(dir, "/nowhere/bin/");
        // The format is one line for the state as a number, one for the message, then one for each
        // name. It holds as long as the message has no line break; otherwise its second line would
        // be read as a name.
        std::string out = std::to_string(int(c.state)) + "\n" + c.message + "\n";
        for (const auto& n : c.names) out += n + "\n";
        if (::write(fds[1], out.data(), out.size()) < 0) ::_exit(3);
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string text;
    char buf[512];
    // The loop ends when no process holds the write end any more, which is why the parent closes
    // its own copy before it. Reading to the end before waiting also keeps a child with much
    // output from blocking on a full pipe.
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Exit code 2 means the rights could not be dropped, 3 that the result could not be written.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child failed";
    Outcome o;
    std::vector<std::string> lines;
    // Takes the text up to each line break. An empty message still gives an empty second line, so
    // a valid folder without names arrives as exactly two lines.
    for (size_t p = 0, nl; (nl = text.find('\n', p)) != std::string::npos; p = nl + 1) lines.push_back(text.substr(p, nl - p));
    if (lines.size() < 2) return o;
    o.state = DataDirState(std::stoi(lines[0]));
    o.message = lines[1];
    o.names.assign(lines.begin() + 2, lines.end());
    return o;
}

void chmodAll(const std::string& dir, fs::perms files, fs::perms folder) {
    // The files come before the folder, because a folder mode without the search right would bar
    // an ordinary user from changing the files in it.
    for (const auto& e : fs::directory_iterator(dir)) fs::permissions(e.path(), files);
    fs::permissions(dir, folder);
}

// Owner rights back everywhere below dir, so the folder can be removed.
void restoreRights(const std::string& dir) {
    for (const auto& e : fs::directory_iterator(dir)) {
        std::error_code ec;
        // The rights are added before descending, as a folder that cannot be read could not be
        // listed. The error code lets the loop go on past an entry that refuses the change.
        fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        if (fs::is_directory(e.path(), ec)) restoreRights(e.path().string());
    }
}

}  // namespace

TEST(DataDir, ChecksFoldersBeforeTakingThem) {
    TempDir root;
    // Another user must reach the folders of the permission cases.
    fs::permissions(root.path(), fs::perms::all & ~fs::perms::others_write & ~fs::perms::group_write);
    const auto r644 = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
    const auto r444 = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    const auto r666 = r644 | fs::perms::group_write | fs::perms::others_write;
    const auto d555 = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec |
                      fs::perms::others_read | fs::perms::others_exec;
    const auto d777 = fs::perms::all;
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;  // nullptr: the folder is not made
        // The expected state. Where several things are wrong with a folder, it also fixes which of
        // them is reported.
        DataDirState state;
        std::vector<std::string> names;  // what the message must name
        bool dropRights = false;
    };
    const std::vector<Case> cases = {
        {"fehlt", nullptr, DataDirState::Missing, {}},
        {"leer", [](const std::string& d) { fs::create_directories(d); }, DataDirState::Empty, {}},
        {"datei",
         [](const std::string& d) { vdtest::writeFile(d.substr(0, d.size() - 1), "x"); },
         DataDirState::NotADirectory,
         {}},
        {"fremd",
         [](const std::string& d) {
             // KUNDEN.DBF merely resembles a table of the stock. With neither of the two expected
             // tables there, the folder counts as foreign, not as incomplete.
             fs::create_directories(d);
             vdtest::writeFile(d + "brief.odt", "x");
             vdtest::writeFile(d + "KUNDEN.DBF", "x");
         },
         DataDirState::Foreign,
         {"KUNDENST.DBF", "INDEXSYS.DBF"}},
        {"unvollstaendig",
         [](const std::string& d) {
             // KUNDENST.DBF stays, so the folder is recognised as a stock, and both missing tables
             // must be named.
             copyStock(d);
             fs::remove(d + "KONTAKT.DBF");
             fs::remove(d + "INDEXSYS.DBF");
         },
         DataDirState::Incomplete,
         {"KONTAKT.DBF", "INDEXSYS.DBF"}},
        {"kleinbuchstaben",
         [](const std::string& d) {
             copyStock(d);
             // A table name in lower case is accepted as the same table.
             fs::rename(d + "KUNDENST.DBF", d + "kundenst.dbf");
         },
         DataDirState::Valid,
         {}},
        {"schreibgeschuetzt",
         [&](const std::string& d) {
             // Tables and folder are both write-protected; the tables are what gets reported.
             copyStock(d);
             chmodAll(d, r444, d555);
         },
         DataDirState::TablesNotWritable,
         {"KUNDENST.DBF", "KONTAKT.DBF"},
         true},
        {"unlesbar",
         [&](const std::string& d) {
             // The folder is write-protected here too, and mode 644 keeps another user from
             // writing the remaining tables. The one table that cannot be read still takes
             // precedence.
             copyStock(d);
             chmodAll(d, r644, d555);
             fs::permissions(d + "KUNDENST.DBF", fs::perms::none);
         },
         DataDirState::TablesNotReadable,
         {"KUNDENST.DBF"},
         true},
        {"ordner-schreibgeschuetzt",
         [&](const std::string& d) {
             // Every table may be written, so the folder itself is the sole obstacle left.
             copyStock(d);
             chmodAll(d, r666, d555);
         },
         DataDirState::FolderNotWritable,
         {},
         true},
        {"ordner-unlesbar",
         [&](const std::string& d) {
             copyStock(d);
             // With the search right alone the folder can be entered but not listed.
             fs::permissions(d, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec);
         },
         DataDirState::NotReadable,
         {},
         true},
        {"gueltig", [](const std::string& d) { copyStock(d); }, DataDirState::Valid, {}},
        {"gueltig, mit Punkt und Blank im Namen daten.2026 x",
         [&](const std::string& d) {
             // The counterpart to the cases above: the same reduced rights, but everything open,
             // so a failure there comes from the modes and not from the change of user.
             copyStock(d);
             chmodAll(d, r666, d777);
         },
         DataDirState::Valid,
         {},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The slash at the end matters: the cases append file names directly to this path, and
        // "datei" cuts it off to create a plain file of that name.
        const std::string dir = root.path() + "/" + c.name + "/";
        if (c.make) c.make(dir);
        Outcome o = checkAsUser(dir, c.dropRights);
        EXPECT_EQ(int(o.state), int(c.state));
        EXPECT_EQ(o.names.empty(), c.names.empty());
        // Further names are allowed, since a write-protected stock has more tables than the two
        // listed in the case.
        for (const auto& n : c.names) {
            EXPECT_NE(std::find(o.names.begin(), o.names.end(), n), o.names.end()) << n;
            EXPECT_NE(o.message.find(n), std::string::npos) << o.message;
        }
        EXPECT_EQ(o.message.empty(), c.state == DataDirState::Valid) << o.message;
        if (!o.message.empty()) {
            EXPECT_NE(o.message.find(dir), std::string::npos) << o.message;
        }
    }
    // Must run before root goes out of scope, or an ordinary user could not delete the protected
    // folders. The checks in the loop are EXPECTs, so a failed one does not skip this line.
    restoreRights(root.path());
}

TEST(DataDir, NewStockOnlyInAMissingOrEmptyFolder) {
    TempDir root;
    // A program folder inside the temporary one, so that the refusal of a place below it can be
    // tested without an installation.
    const std::string prog = root.path() + "/prog/bin/";
    fs::create_directories(prog);
    fs::create_directories(root.path() + "/leer");
    fs::create_directories(root.path() + "/fremd");
    vdtest::writeFile(root.path() + "/fremd/notiz.txt", "x");
    copyStock(root.path() + "/bestand/");
    struct Case {
        std::string dir;
        bool ok;
        DataDirState state;
    };
    // Missing parent folders are no obstacle, as "neu/tief" shows. An existing stock is reported
    // as Valid but is still no place for a new one, so ok and state have to be checked separately.
    const std::vector<Case> cases = {
        {root.path() + "/neu/tief/daten.2026", true, DataDirState::Missing},
        {root.path() + "/leer", true, DataDirState::Empty},
        {root.path() + "/fremd", false, DataDirState::NotEmpty},
        {root.path() + "/bestand", false, DataDirState::Valid},
        {prog + "Daten", false, DataDirState::Refused},
        {"/usr/share/vardeno/Daten", false, DataDirState::Refused},
    };
    for (const auto& c : cases) {
        DataDirCheck r = checkNewDataDir(c.dir, prog);
        EXPECT_EQ(r.ok, c.ok) << c.dir << ": " << r.message;
        EXPECT_EQ(int(r.state), int(c.state)) << c.dir;
        EXPECT_EQ(r.message.empty(), c.ok) << c.dir;
    }
}

TEST(DataDir, EmptyStockHasCatalogueCountriesCategoriesAndIndexes) {
    TempDir root;
    const std::string d = root.path() + "/neu/Daten/";
    ASSERT_TRUE(createDataStock(d));
    EXPECT_TRUE(checkDataDir(d, "/nowhere/").ok);
    // Opens the table anew for each count, so the numbers come from the files on disk.
    auto count = [&](const char* table) {
        auto t = db::Table::open(db::tablePath(d, table), db::OpenOptions(true, true));
        return t->recCount();
    };
    EXPECT_EQ(count("KUNDENST"), 0u);
    EXPECT_EQ(count("BRANCHE"), 26u);
    EXPECT_EQ(count("LAND"), db::countries().size());
    // The index catalogue has one record for each tag, so the two counts must agree.
    EXPECT_EQ(count("INDEXSYS"), db::catalogTags().size());
    EXPECT_TRUE(vdtest::exists(d + "KUNDENST.CDX"));
    EXPECT_TRUE(vdtest::exists(d + "INDEXSYS.CDX"));

    // A cancelled build leaves the folder as it was: gone when it was made for the stock.
    const std::string c = root.path() + "/abgebrochen/";
    // The callback returns false at its first call, which cancels the build.
    EXPECT_FALSE(createDataStock(c, [](const db::BuildStep&) { return false; }));
    EXPECT_FALSE(vdtest::exists(c));
    const std::string keep = root.path() + "/da/";
    fs::create_directories(keep);
    // This folder was there before the call, so it must survive the cancelled build, with nothing
    // left inside.
    EXPECT_FALSE(createDataStock(keep, [](const db::BuildStep&) { return false; }));
    EXPECT_TRUE(fs::is_empty(keep));
}

TEST(DataDir, RefusedLocationsAndOrdinaryPaths) {
    const std::string prog = "/opt/vardeno/bin/";
    // The path is resolved before it is judged: "/tmp/x/../usr" becomes /tmp/usr and is allowed,
    // while "/tmp/../usr/lib/x" becomes /usr/lib/x and is refused. Below the program's folder
    // nothing is allowed, but its sibling /opt/vardeno/Daten is.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"/usr/bin", true},
        {"/usr/share/vardeno/help/Daten", true},
        {"/bin/daten", true},  // the same folder as /usr/bin on merged systems, refused either way
        {"/etc/xdg/Vardeno", true},
        {"/", true},
        {"/opt/vardeno/bin/Daten", true},
        {"/opt/vardeno/Daten", false},
        {"/home/anna/Büro/daten.2026", false},
        {"/srv/buero/adressen daten", false},
        {"/tmp/x/../usr", false},
        {"/tmp/../usr/lib/x", true},
    };
    for (const auto& [dir, refused] : cases)
        EXPECT_EQ(!refusedLocation(dir, prog).empty(), refused) << dir;

    // Umlauts, the euro sign, blanks and dots pass without a note. Japanese characters, a colon, a
    // question mark and bytes that are not valid UTF-8 each bring one.
    const std::vector<std::pair<std::string, bool>> notes = {
        {"/home/anna/Büro/daten.2026/", false},
        {"/srv/a b/c.d/", false},
        {"/srv/€uro/", false},
        {"/srv/日本/", true},
        {"/srv/a:b/", true},
        {"/srv/frage?/", true},
        {std::string("/srv/\xff\xfe/"), true},
    };
    for (const auto& [path, note] : notes) EXPECT_EQ(!peerPathNote(path).empty(), note) << path;
}

TEST(DataDir, EnvironmentThenUserThenInstallationDefault) {
    TempDir root;
    const std::string userIni = root.path() + "/vd.ini";
    const std::string xdg1 = root.path() + "/xdg1";
    const std::string xdg2 = root.path() + "/xdg2";
    fs::create_directories(xdg2 + "/Vardeno");
    vdtest::writeFile(xdg2 + "/Vardeno/Vdx.ini", "[Directory]\nDatenverzeichnis=/srv/buero/daten.2026\n");
    // The search has to get past two entries, a relative path and a folder that was never created,
    // before it finds the file in the third.
    EnvVar dirs("XDG_CONFIG_DIRS", "relativ:" + xdg1 + ":" + xdg2);
    // A value from the shell that runs the tests would outrank both files, so it is removed for
    // this test.
    EnvVar env("VARDENO_DIR", std::nullopt);

    DataDirSetting s = configuredDataDir(userIni);
    EXPECT_EQ(int(s.source), int(DataDirSource::Installation));
    // The file gives the path without a slash at the end; the result carries one, so file names
    // can be appended to it.
    EXPECT_EQ(s.dir, "/srv/buero/daten.2026/");
    EXPECT_EQ(s.origin, xdg2 + "/Vardeno/Vdx.ini");

    // The installation file is still in place, so the next result shows that the user's own
    // setting goes before it.
    ASSERT_TRUE(storeDataDir(root.path() + "/meine daten.1/", userIni));
    s = configuredDataDir(userIni);
    EXPECT_EQ(int(s.source), int(DataDirSource::User));
    EXPECT_EQ(s.dir, root.path() + "/meine daten.1/");

    {
        // Lives in a block of its own: the variable is removed again at the closing brace and does
        // not cover the checks that follow.
        EnvVar over("VARDENO_DIR", root.path() + "/a/../b");
        s = configuredDataDir(userIni);
        EXPECT_EQ(int(s.source), int(DataDirSource::Environment));
        // "/a/../b" is resolved as text; neither folder exists.
        EXPECT_EQ(s.dir, root.path() + "/b/");
    }
    // Replaces the value set at the start of the test. The guards are destroyed in reverse order,
    // so this one puts back that value and the earlier one then restores the original.
    EnvVar none("XDG_CONFIG_DIRS", xdg1);
    fs::remove(userIni);
    EXPECT_EQ(int(configuredDataDir(userIni).source), int(DataDirSource::None));

    EnvVar data("XDG_DATA_HOME", root.path() + "/share");
    EXPECT_EQ(defaultNewDataDir(), root.path() + "/share/Vardeno/Daten/");
    // Without XDG_DATA_HOME the default falls back to .local/share below HOME, so HOME is
    // redirected as well to keep the result independent of the user running the test.
    EnvVar data2("XDG_DATA_HOME", std::nullopt);
    EnvVar home("HOME", root.path());
    EXPECT_EQ(defaultNewDataDir(), root.path() + "/.local/share/Vardeno/Daten/");
}
