/*
 * Checks the settings layer: where a setting is stored, how it reads back from each kind of store,
 * and which folders are found or created. The fixture points the environment variables for the
 * configuration, home, program and temporary folders into a test folder, so paths can be compared
 * exactly. A Store is registry-like, an INI file or none, and the same read and write calls are
 * run against each kind. The dialog store, the central INI name and the error log settings are
 * shared by the whole process, so the fixture resets them around every test. The last test follows
 * one settings file through both of its text encodings.
 */
#include "base/settings.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/errlog.h"
#include "app/app_test_util.h"

namespace {

namespace fs = std::filesystem;
using vdtest::EnvVar;
using vdtest::readFile;
using vdtest::TempDir;
using vdtest::writeFile;

// The order of the members matters: dir is declared first because the variables below it build
// their values from its path while the fixture is being constructed.
class SettingsTest : public ::testing::Test {
protected:
    TempDir dir;
    EnvVar xdg{"XDG_CONFIG_HOME", dir.file("config")};
    EnvVar home{"HOME", dir.file("home")};
    EnvVar vardenoDir{"VARDENO_DIR", dir.file("prog")};
    EnvVar homeshare{"HOMESHARE", std::nullopt};
    EnvVar tmpdir{"TMPDIR", dir.file("tmp")};
    // Copied during construction, before SetUp installs the test's own log settings, so TearDown
    // can put the former ones back.
    vd::ErrLogSettings savedLog = vd::errLogSettings();

    // Creates the folders the variables name, clears the dialog store and central INI name that an
    // earlier test may have set, and sends the error log to a file the tests can read.
    void SetUp() override {
        for (const char* d : {"config", "home", "prog", "tmp"}) fs::create_directories(dir.file(d));
        vd::DLGSETINIFILENAME({});
        vd::DLGSETCENTINIFILENAME("");
        vd::ErrLogSettings log;
        log.fileName = dir.file("error.log");
        vd::setErrLogSettings(log);
        vd::resetErrLogRun();
    }
    // Undoes the process-wide changes so that tests running later in the same program do not
    // inherit a store or a log path inside this test's folder.
    void TearDown() override {
        vd::DLGSETINIFILENAME({});
        vd::DLGSETCENTINIFILENAME("");
        vd::setErrLogSettings(savedLog);
        vd::resetErrLogRun();
    }
};

// The registry store must return a value exactly as written, unlike an INI store, which trims
// blanks, strips quotes and cuts long text. The values are picked to break if any of those rules
// were applied, such as 2000 letters against a limit of 1023.
TEST_F(SettingsTest, RegistryStoreRoundTripKeepsValuesExactly) {
    const vd::Store reg(vd::vardenoRegistryKey());
    const std::pair<std::string, std::string> values[] = {
        {"Hauptfenster", "10,20,300,400"},
        {"Leerzeichen", "  vorn und hinten  "},
        {"Zitat", "\"in Anfuehrung\""},
        {"Lang", std::string(2000, 'x')},
        {"Umlaut", "\u00e4\u00f6\u00fc\u00df \u20ac"},
        {"Leer", ""},
    };
    for (const auto& [key, value] : values) ASSERT_TRUE(vd::WRITEPVPROFSTRINGREG("Fenster", key, value, reg));
    // Read in a second loop, after all writes, so a write that damaged an earlier value is
    // noticed. The section is asked for in capitals because names ignore case.
    for (const auto& [key, value] : values)
        EXPECT_EQ(vd::GETPVPROFSTRINGREG("FENSTER", key, "fehlt", reg), value) << key;

    // One value per "section:key" in the section named by the key path.
    const std::string file = dir.file("config/Vardeno/registry.ini");
    EXPECT_EQ(vd::registryFile(), file);
    const std::string content = readFile(file);
    // rfind with position 0 can match at the very start and nowhere else, so this tests that the
    // file begins with the section header.
    EXPECT_EQ(content.rfind("[SOFTWARE\\Vardeno]\r\n", 0), 0u) << content;
    // The line ends on both sides make sure that the whole line matches, not a part of a longer
    // one.
    EXPECT_NE(content.find("\r\nFenster:Hauptfenster=10,20,300,400\r\n"), std::string::npos);

    // Another key path or root sees none of it.
    EXPECT_EQ(vd::GETPVPROFSTRINGREG("Fenster", "Hauptfenster", "fehlt",
                                     vd::Store(vd::RegKey{vd::RegRoot::CurrentUser, "SOFTWARE\\Andere"})),
              "fehlt");
    EXPECT_EQ(vd::GETPVPROFSTRINGREG("Fenster", "Hauptfenster", "fehlt",
                                     vd::Store(vd::RegKey{vd::RegRoot::LocalMachine, "SOFTWARE\\Vardeno"})),
              "fehlt");

    // Deleting a value brings the default back.
    ASSERT_TRUE(vd::WRITEPVPROFSTRINGREG("Fenster", "Hauptfenster", std::nullopt, reg));
    EXPECT_EQ(vd::GETPVPROFSTRINGREG("Fenster", "Hauptfenster", "fehlt", reg), "fehlt");
    // Deleting one value leaves its neighbours in the same section alone.
    EXPECT_EQ(vd::GETPVPROFSTRINGREG("Fenster", "Lang", "fehlt", reg), std::string(2000, 'x'));
}

// Both kinds of store convert text to numbers alike, with one difference: an empty value counts as
// present in the registry and converts to 0, but an INI store gives the default 99.
TEST_F(SettingsTest, NumbersFromRegistryAndIniStores) {
    const vd::Store reg(vd::vardenoRegistryKey());
    const vd::Store ini(dir.file("config/vd.ini"));
    struct Case {
        const char* stored;
        int fromRegistry;
        int fromIni;
    } cases[] = {
        {"42", 42, 42},
        {"  -12", -12, -12},
        {"7 Zeilen", 7, 7},
        {"abc", 0, 0},
        {"", 0, 99},  // an empty INI value counts as missing
    };
    // Each row overwrites the same key in both stores, so the rows do not depend on each other.
    for (const auto& c : cases) {
        ASSERT_TRUE(vd::WRITEPVPROFSTRINGREG("Browse", "Breite", c.stored, reg));
        ASSERT_TRUE(vd::WRITEPVPROFSTRINGREG("Browse", "Breite", c.stored, ini));
        EXPECT_EQ(vd::GETPVPROFINTREG("Browse", "Breite", 99, reg), c.fromRegistry) << c.stored;
        EXPECT_EQ(vd::GETPVPROFINTREG("browse", "BREITE", 99, ini), c.fromIni) << c.stored;
    }
    EXPECT_EQ(vd::GETPVPROFINTREG("Browse", "Fehlt", 5, reg), 5);
    EXPECT_EQ(vd::GETPVPROFINTREG("Browse", "Fehlt", 5, ini), 5);
}

TEST_F(SettingsTest, IniStoreReadsWithIniRulesAndNoneStoreGivesDefaults) {
    const vd::Store ini(dir.file("config/vd.ini"));
    // The text is stored with blanks and quotes. Reading trims the blanks first, which leaves "A5"
    // in quotes, and then removes the quotes.
    ASSERT_TRUE(vd::WRITEPVPROFSTRINGREG("Vardeno", "Papier", "  \"A5\"  ", ini));
    EXPECT_EQ(vd::GETPVPROFSTRINGREG("Vardeno", "Papier", "A4", ini), "A5");

    // A Store built without arguments stands for no store: reads return the caller's default, and
    // a write reports false.
    const vd::Store none;
    EXPECT_TRUE(none.isNone());
    EXPECT_EQ(vd::GETPVPROFSTRINGREG("Vardeno", "Papier", "A4", none), "A4");
    EXPECT_EQ(vd::GETPVPROFINTREG("Vardeno", "Bubbles", 1, none), 1);
    EXPECT_FALSE(vd::WRITEPVPROFSTRINGREG("Vardeno", "Papier", "A3", none));
}

// Walks through the life of one vd.ini: defaults while the file is missing, creation by the first
// write, new keys and sections, and removal of a section.
TEST_F(SettingsTest, PlainIniAccessors) {
    // GETINIPFAD returns the path with its final slash, so the file name can be appended directly.
    const std::string vdini = vd::GETINIPFAD("Vardeno") + "vd.ini";
    EXPECT_EQ(vdini, dir.file("config/Vardeno/vd.ini"));
    EXPECT_EQ(vd::GETPVPROFSTRING("Vardeno", "Adresse", "0", vdini), "0");
    EXPECT_EQ(vd::GETPVPROFINT("Vardeno", "Partner", 0, vdini), 0);
    ASSERT_TRUE(vd::WRITE_PVPROFINT("Vardeno", "Partner", 17, vdini));
    ASSERT_TRUE(vd::WRITEPVPROFSTRING("Vardeno", "Adresse", "  4711", vdini));
    ASSERT_TRUE(vd::WRITEPVPROFSTRING("Optionen", "Druckformat", "2", vdini));
    // The blanks before 4711 are kept in the file; it is the read further down that drops them.
    EXPECT_EQ(readFile(vdini), "[Vardeno]\r\nPartner=17\r\nAdresse=  4711\r\n[Optionen]\r\nDruckformat=2\r\n");
    EXPECT_EQ(vd::GETPVPROFINT("vardeno", "partner", 0, vdini), 17);
    EXPECT_EQ(vd::GETPVPROFSTRING("Vardeno", "Adresse", "0", vdini), "4711");
    // With neither key nor value the whole section goes, and [Optionen] moves up to the start of
    // the file.
    ASSERT_TRUE(vd::WRITEPVPROFSTRING("Vardeno", std::nullopt, std::nullopt, vdini));
    EXPECT_EQ(readFile(vdini), "[Optionen]\r\nDruckformat=2\r\n");
}

// The folder comes from XDG_CONFIG_HOME when that is an absolute path after trimming, and
// otherwise from HOME with .config added. The result ends in exactly one slash, whether or not the
// variable had one.
TEST_F(SettingsTest, ShellFolderFollowsTheConfigFolder) {
    struct Case {
        const char* what;
        std::optional<std::string> xdg;
        std::optional<std::string> home;
        std::string expected;
    } cases[] = {
        {"config folder set", "/srv/cfg", "/h", "/srv/cfg/"},
        {"trailing slash not doubled", "/srv/cfg/", "/h", "/srv/cfg/"},
        {"surrounding blanks trimmed", "  /srv/cfg ", "/h", "/srv/cfg/"},
        {"unset: home's .config", std::nullopt, "/h", "/h/.config/"},
        {"empty: home's .config", "", "/h/", "/h/.config/"},
        {"relative paths do not count", "rel/cfg", "/h", "/h/.config/"},
    };
    // The two variables live for one pass of the loop, so each row sets its own environment. The
    // flag passed in the second check makes no difference to the result.
    for (const auto& c : cases) {
        EnvVar x("XDG_CONFIG_HOME", c.xdg);
        EnvVar h("HOME", c.home);
        EXPECT_EQ(vd::GETSHELLFOLDER(), c.expected) << c.what;
        EXPECT_EQ(vd::GETSHELLFOLDER(false), c.expected) << c.what;
    }
    // Falling back to HOME is a normal case and must not write to the error log.
    EXPECT_FALSE(vdtest::exists(dir.file("error.log")));
}

// With both variables unset there is no settings folder. The paths come back empty and a registry
// write fails, while the temporary folder is still found through TMPDIR.
TEST_F(SettingsTest, UnknownConfigFolderIsLoggedAndGivesEmptyPaths) {
    EnvVar x("XDG_CONFIG_HOME", std::nullopt);
    EnvVar h("HOME", std::nullopt);
    EXPECT_EQ(vd::GETSHELLFOLDER(), "");
    EXPECT_EQ(vd::GETINIPFAD("Vardeno"), "");
    EXPECT_EQ(vd::registryFile(), "");
    EXPECT_FALSE(vd::WRITEPVPROFSTRINGREG("Fenster", "x", "1", vd::Store(vd::vardenoRegistryKey())));
    EXPECT_EQ(vd::GETTMPPFAD("Vardeno"), dir.file("tmp") + "/");
    EXPECT_NE(readFile(dir.file("error.log"))
                  .find("Beschreibung: Fehler in GetShellFolder() , Userpfad konnte nicht ermittelt werden.\r\n"),
              std::string::npos);
}

// Asking for the path also creates the folder, named after the program when no name is given. With
// false as second argument a missing folder gives an empty path and is not created.
TEST_F(SettingsTest, IniFolderIsCreated) {
    EXPECT_EQ(vd::GETINIPFAD("Vardeno"), dir.file("config/Vardeno/"));
    EXPECT_TRUE(fs::is_directory(dir.file("config/Vardeno")));
    EXPECT_EQ(vd::GETINIPFAD(), dir.file("config/" + vd::programBaseName() + "/"));
    EXPECT_TRUE(fs::is_directory(dir.file("config/" + vd::programBaseName())));
    EXPECT_EQ(vd::GETINIPFAD("Kasse", false), "");
    EXPECT_FALSE(vdtest::exists(dir.file("config/Kasse")));
}

// The places are tried in order: HOMESHARE, then the settings folder, each with the sub-folder and
// TEMP added. With the home flag off, the system's temporary folder is returned as it is, without
// a sub-folder.
TEST_F(SettingsTest, TempFolderIsCreated) {
    struct Case {
        const char* what;
        std::optional<std::string> homeshare;
        std::optional<std::string> sub;
        bool home;
        std::string expected;   // relative to the test folder unless absolute
        bool created;
    } cases[] = {
        {"home share first", dir.file("share") + "/", "Vardeno", true, "share/Vardeno/TEMP/", true},
        {"doubled slashes collapse", dir.file("share") + "//", "Vardeno", true, "share/Vardeno/TEMP/", true},
        {"settings folder without home share", std::nullopt, "Vardeno", true, "config/Vardeno/TEMP/", true},
        {"program name as default sub-folder", std::nullopt, std::nullopt, true,
         "config/" + vd::programBaseName() + "/TEMP/", true},
        {"home flag off: system temporary folder", dir.file("share"), "Vardeno", false, "tmp/", false},
    };
    for (const auto& c : cases) {
        EnvVar hs("HOMESHARE", c.homeshare);
        std::string expected = dir.file(c.expected);
        EXPECT_EQ(vd::GETTMPPFAD(c.sub, c.home), expected) << c.what;
        // SetUp does not make "share", so these rows also show that missing parent folders are
        // created. The last row is left out because its folder exists beforehand.
        if (c.created) {
            EXPECT_TRUE(fs::is_directory(expected)) << c.what;
        }
    }
    // Without TMPDIR the fallback is /tmp, again with a final slash.
    EnvVar noTmp("TMPDIR", std::nullopt);
    EXPECT_EQ(vd::GETTMPPFAD("Vardeno", false), "/tmp/");
    EXPECT_EQ(vd::GETTEMPPATH(), "/tmp/");
}

// VARDENO_DIR takes precedence; without it, the folder of the running executable is used.
TEST_F(SettingsTest, ProgramDirectory) {
    EXPECT_EQ(vd::programDir(), dir.file("prog") + "/");
    {
        // A relative VARDENO_DIR is resolved against the current folder, so "prog/" must give the
        // same absolute path as the fixture's setting.
        vdtest::CurrentDir cd(dir.path());
        EnvVar rel("VARDENO_DIR", "prog/");
        EXPECT_EQ(vd::programDir(), dir.file("prog") + "/");
    }
    EnvVar unset("VARDENO_DIR", std::nullopt);
    const std::string exe = vd::programPath();
    ASSERT_FALSE(exe.empty());
    EXPECT_EQ(vd::programDir(), fs::path(exe).parent_path().string() + "/");
    EXPECT_EQ(vd::programBaseName(), fs::path(exe).filename().string());
}

// The first name given to DLGGETINIFILENAME fixes both the store and the central INI name. A later
// call with another name returns the store already chosen, so "Anders" still gives Kasse.ini.
TEST_F(SettingsTest, DialogStoreAndCentralIni) {
    EXPECT_TRUE(vd::DLGGETINIFILENAME().isNone());
    EXPECT_EQ(vd::DLGGETCENTINIFILENAME(), "");

    // Without a store, a name makes one in the user's settings folder.
    vd::Store s = vd::DLGGETINIFILENAME("Kasse");
    EXPECT_EQ(s.file(), dir.file("config/Kasse/Kasse.ini"));
    EXPECT_EQ(vd::DLGGETCENTINIFILENAME(), dir.file("prog/Kasse.INI"));
    EXPECT_EQ(vd::DLGGETINIFILENAME("Anders"), s);

    // The program sets the registry pair first, so a name changes nothing.
    vd::DLGSETINIFILENAME(vd::vardenoRegistryKey());
    vd::DLGSETCENTINIFILENAME(dir.file("prog/Vdx.ini"));
    vd::Store r = vd::DLGGETINIFILENAME("Kasse");
    // Has to hold before the next line dereferences registry(), hence ASSERT and not EXPECT.
    ASSERT_TRUE(r.isRegistry());
    EXPECT_EQ(*r.registry(), vd::vardenoRegistryKey());
    EXPECT_EQ(vd::DLGGETCENTINIFILENAME(), dir.file("prog/Vdx.ini"));
}

}  // namespace

// vd.ini as older versions left it (code page 1252) and as this program writes it (UTF-8): both
// read the same text, and the first write turns an old file into UTF-8 without changing a value.
TEST_F(SettingsTest, SettingsFileRoundTripWithUmlautsInBothEncodings) {
    const std::string ini = dir.file("vd.ini");
    // The literal is split after \xDF because a hex escape takes in every hex digit that follows,
    // and the "e" of "Straße" would be read as part of it.
    const std::string legacy =
        "[Vardeno]\r\nTelex=Funktelefon f\xFCr unterwegs\r\nAbsender=M\xFCller & S\xF6hne, Stra\xDF" "e 1\r\n"
        "[Optionen]\r\nPartName=Kr\xFCger\r\n[Drucker B\xFCro]\r\nPort=\xC4nderung \x80\r\n";
    const std::string utf8 =
        "[Vardeno]\r\nTelex=Funktelefon für unterwegs\r\nAbsender=Müller & Söhne, Straße 1\r\n"
        "[Optionen]\r\nPartName=Krüger\r\n[Drucker Büro]\r\nPort=Änderung €\r\n";
    const struct {
        const char* section;
        const char* key;
        const char* value;
    } values[] = {{"Vardeno", "Telex", "Funktelefon für unterwegs"},
                  {"Vardeno", "Absender", "Müller & Söhne, Straße 1"},
                  {"Optionen", "PartName", "Krüger"},
                  {"drucker BÜRO", "Port", "Änderung €"}};
    // Both encodings go through the same checks, and both must end as the same UTF-8 bytes,
    // although the write names a single key.
    for (const std::string& file : {legacy, utf8}) {
        writeFile(ini, file);
        for (const auto& v : values)
            EXPECT_EQ(vd::GETPVPROFSTRING(v.section, v.key, "", ini), v.value) << v.key;
        // A write stores UTF-8, and the whole file with it.
        ASSERT_TRUE(vd::WRITEPVPROFSTRING("Optionen", "PartName", std::string_view("Jürgens"), ini));
        std::string expected = utf8;
        // The length is counted in bytes: "Krüger" has six letters but takes seven bytes in UTF-8.
        expected.replace(expected.find("Krüger"), std::string("Krüger").size(), "Jürgens");
        EXPECT_EQ(readFile(ini), expected);
        EXPECT_EQ(vd::GETPVPROFSTRING("optionen", "partname", "", ini), "Jürgens");
    }

    // A file an older version partly wrote: each line reads in its own encoding.
    writeFile(ini, "[Optionen]\r\nPartName=Kr\xFCger\r\nAbsender=Müller\r\n");
    // The encoding is decided line by line. Had one choice covered the whole file, one of these
    // two names would come back garbled.
    EXPECT_EQ(vd::GETPVPROFSTRING("Optionen", "PartName", "", ini), "Krüger");
    EXPECT_EQ(vd::GETPVPROFSTRING("Optionen", "Absender", "", ini), "Müller");

    // The longest value is cut before a character, never inside one.
    ASSERT_TRUE(vd::WRITEPVPROFSTRING("Optionen", "Lang", std::string(1022, 'x') + "ü", ini));
    // The stored text is 1022 letters plus the two bytes of "ü", 1024 in all. Cutting at 1023
    // would keep half of the "ü", so the result stops at 1022.
    EXPECT_EQ(vd::GETPVPROFSTRING("Optionen", "Lang", "", ini), std::string(1022, 'x'));
}
