/*
 * Checks the error log from a single event record up to the full report of a fatal error, working
 * on real files in a temporary folder. One fixture points the log there, collects the failure
 * reports and restores the settings afterwards; a second one builds on it with a fixed fatal
 * report. Records carry date and time, so expected contents are regular expressions matched
 * against the whole file. The log remembers within a run what it has written, and that memory
 * outlives a test, so it is cleared before and after each one. The remaining tests cover value
 * texts, error messages, handler decisions and the registered call stack, and need no log file.
 */
#include "base/errlog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "base/settings.h"
#include "app/app_test_util.h"

namespace {

namespace fs = std::filesystem;
using vdtest::readFile;
using vdtest::TempDir;
using vdtest::writeFile;

// Splits at CR LF. An empty line gives an empty item, but a line end at the very end of the text
// adds none: "a\r\n\r\n" becomes "a" and "". A remainder without a line end is kept as the last
// item.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> out;
    size_t pos = 0;
    for (size_t nl; (nl = text.find("\r\n", pos)) != std::string::npos; pos = nl + 2)
        out.push_back(text.substr(pos, nl - pos));
    if (pos < text.size()) out.push_back(text.substr(pos));
    return out;
}

// Program paths and texts contain dots, brackets and backslashes that would otherwise act as
// pattern signs. "a.b" becomes "a\.b"; in the replacement "$&" stands for the character found.
std::string regexEscape(const std::string& s) {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(s, special, R"(\$&)");
}

// One event record as the log holds it.
std::string recordPattern(const std::string& description, const std::string& detail) {
    // Date and time are left open as digits, everything else is literal. Description and detail
    // are joined by " , ", then follow a rule of 68 dashes and an empty line. Because the pattern
    // includes the final line ends, patterns can be strung together to describe a file of several
    // records.
    return R"(\*\*\* Programmereignis am: \d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d in )" +
           regexEscape(vd::programStamp()) + R"( \*\*\*\r\nBeschreibung: )" +
           regexEscape(description + " , " + detail) + "\\r\\n" + std::string(68, '-') +
           "\\r\\n\\r\\n";
}

// The members are built in the order shown: the folder must exist before cwd can enter it, and
// saved takes the settings before SetUp changes them.
class ErrLogTest : public ::testing::Test {
protected:
    TempDir dir;
    // The fallback error.log and the work file _error.txt are made in the current folder, so the
    // tests move into the temporary one.
    vdtest::CurrentDir cwd{dir.path()};
    vd::ErrLogSettings saved = vd::errLogSettings();
    std::vector<std::pair<std::string, std::string>> failures;

    void SetUp() override {
        configure(dir.file("log.txt"), false);
        vd::resetErrLogRun();
        // The handler holds a pointer to this fixture. TearDown has to remove it, or a later
        // failure would call into a destroyed object.
        vd::setErrLogFailureHandler(
            [this](const std::string& text, const std::string& title) { failures.emplace_back(text, title); });
    }
    void TearDown() override {
        vd::setErrLogSettings(saved);
        vd::setErrLogFailureHandler(nullptr);
        vd::resetErrLogRun();
    }
    // Starts from fresh settings, so whatever an earlier call in the same test had set is replaced
    // as a whole.
    void configure(const std::string& name, bool append, bool enabled = true) {
        vd::ErrLogSettings s;
        s.fileName = name;
        s.append = append;
        s.enabled = enabled;
        vd::setErrLogSettings(s);
    }
    std::string log() const { return readFile(dir.file("log.txt")); }
};

TEST_F(ErrLogTest, DefaultsAreErrorLogInTheCurrentFolderWithoutAppend) {
    vd::ErrLogSettings d;
    EXPECT_EQ(d.fileName, "error.log");
    EXPECT_FALSE(d.append);
    EXPECT_TRUE(d.enabled);
}

// With append off, each record replaces the file. The match covers the complete contents, so
// neither the old text nor the first record may remain after the second call.
TEST_F(ErrLogTest, AppendOffReplacesTheFile) {
    writeFile(dir.file("log.txt"), "alter Inhalt\r\n");
    EXPECT_EQ(vd::QW_ERRLOG("Tabelle KUNDENST", "nicht geöffnet"), vd::ErrLogResult::Written);
    EXPECT_TRUE(std::regex_match(log(), std::regex(recordPattern("Tabelle KUNDENST", "nicht geöffnet"))))
        << log();
    EXPECT_EQ(vd::QW_ERRLOG("Zweites", 2), vd::ErrLogResult::Written);
    EXPECT_TRUE(std::regex_match(log(), std::regex(recordPattern("Zweites", "2")))) << log();
    EXPECT_TRUE(failures.empty());
}

// New records go in front, so the expected file reads 3, 2, 1. This needs a work file, which must
// be gone afterwards.
TEST_F(ErrLogTest, AppendOnPutsTheNewestRecordFirst) {
    configure(dir.file("log.txt"), true);
    EXPECT_EQ(vd::QW_ERRLOG("Erstes", 1), vd::ErrLogResult::Written);  // file made new
    EXPECT_TRUE(std::regex_match(log(), std::regex(recordPattern("Erstes", "1"))));
    EXPECT_EQ(vd::QW_ERRLOG("Zweites", 2), vd::ErrLogResult::Written);
    EXPECT_EQ(vd::QW_ERRLOG("Drittes", 3), vd::ErrLogResult::Written);
    EXPECT_TRUE(std::regex_match(log(), std::regex(recordPattern("Drittes", "3") + recordPattern("Zweites", "2") +
                                                   recordPattern("Erstes", "1"))))
        << log();
    EXPECT_FALSE(vdtest::exists(dir.file("_error.txt")));
}

// Old contents follow the new record byte for byte; a missing line end is not added.
TEST_F(ErrLogTest, AppendOnKeepsForeignContentBehind) {
    configure(dir.file("log.txt"), true);
    writeFile(dir.file("log.txt"), "Zeile ohne Zeilenende");
    EXPECT_EQ(vd::QW_ERRLOG("Neu", "x"), vd::ErrLogResult::Written);
    EXPECT_TRUE(std::regex_match(log(), std::regex(recordPattern("Neu", "x") + "Zeile ohne Zeilenende"))) << log();
}

// Description and detail together decide whether a record is a repeat. A repeat is skipped even
// when other records came in between, until the run is reset.
TEST_F(ErrLogTest, EachRecordOncePerRun) {
    configure(dir.file("log.txt"), true);
    EXPECT_EQ(vd::QW_ERRLOG("Fehler", "A"), vd::ErrLogResult::Written);
    EXPECT_EQ(vd::QW_ERRLOG("Fehler", "A"), vd::ErrLogResult::Repeated);
    EXPECT_EQ(vd::QW_ERRLOG("Fehler", "B"), vd::ErrLogResult::Written);
    // Joined without a separator, "Fehler" and "A" would give this description. The two must still
    // count as different records. An empty value is logged as "?".
    EXPECT_EQ(vd::QW_ERRLOG("FehlerA", vd::LogValue()), vd::ErrLogResult::Written);
    EXPECT_EQ(vd::QW_ERRLOG("Fehler", "A"), vd::ErrLogResult::Repeated);
    EXPECT_TRUE(std::regex_match(log(), std::regex(recordPattern("FehlerA", "?") + recordPattern("Fehler", "B") +
                                                   recordPattern("Fehler", "A"))))
        << log();
    vd::resetErrLogRun();
    EXPECT_EQ(vd::QW_ERRLOG("Fehler", "A"), vd::ErrLogResult::Written);
}

// When the configured file cannot be made, the record goes to error.log in the current folder. The
// missing folder "fehlt" is not created, and because the detour worked, no failure is reported.
TEST_F(ErrLogTest, FallsBackToErrorLogInTheCurrentFolder) {
    for (bool append : {false, true}) {
        configure(dir.file("fehlt/log.txt"), append);
        // Removes what the previous pass left, so that with append on the file holds just the one
        // record.
        fs::remove(dir.file("error.log"));
        vd::resetErrLogRun();
        EXPECT_EQ(vd::QW_ERRLOG("Umweg", append), vd::ErrLogResult::Written);
        EXPECT_TRUE(std::regex_match(readFile(dir.file("error.log")),
                                     std::regex(recordPattern("Umweg", append ? ".T." : ".F."))));
        EXPECT_FALSE(vdtest::exists(dir.file("fehlt")));
    }
    EXPECT_TRUE(failures.empty());
}

// Fails at both places, so the handler gets the text that could not be logged. The record must not
// be remembered as written: the same call further down yields Written and not Repeated.
TEST_F(ErrLogTest, FailureIsReportedAndNotRemembered) {
    configure(dir.file("fehlt/log.txt"), false);
    // A folder of that name keeps a file from being created there, on any file system and without
    // changing access rights.
    fs::create_directory(dir.file("error.log"));  // the fallback cannot be created either
    EXPECT_EQ(vd::QW_ERRLOG("Platte voll", "KUNDENST.DBF"), vd::ErrLogResult::Failed);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].second, "Fehler in QW_ERRLOG");
    // The message is meant for a box: its lines are parted by a single CR, and the detail stands
    // on its own line instead of after " , ".
    const std::regex text(
        "Fehler, beim Versuch einer Fehlerprotokollierung\rPlattenzugriffsproblem\\?\r"
        "Dies sollte protokolliert werden:\rProgrammereignis am: \\d\\d\\.\\d\\d\\.\\d{4} "
        "\\d\\d:\\d\\d:\\d\\d in " +
        regexEscape(vd::programStamp()) + "\rBeschreibung: Platte voll\rKUNDENST\\.DBF");
    EXPECT_TRUE(std::regex_match(failures[0].first, text)) << failures[0].first;

    // Empty description shows as "???".
    EXPECT_EQ(vd::QW_ERRLOG("", "d"), vd::ErrLogResult::Failed);
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_NE(failures[1].first.find("\rBeschreibung: ???\rd"), std::string::npos);

    // Once the disk is back, the same record is written.
    fs::remove(dir.file("error.log"));
    EXPECT_EQ(vd::QW_ERRLOG("Platte voll", "KUNDENST.DBF"), vd::ErrLogResult::Written);
    EXPECT_TRUE(vdtest::exists(dir.file("error.log")));
}

// With append on, the new contents are first put together in _error.txt. If that fails, the
// existing log must still be whole. The blocked error.log closes the fallback too, so the result
// is Failed.
TEST_F(ErrLogTest, AppendOnFailureLeavesTheOldLog) {
    configure(dir.file("log.txt"), true);
    writeFile(dir.file("log.txt"), "alt\r\n");
    fs::create_directory(dir.file("_error.txt"));  // the work file cannot be made
    fs::create_directory(dir.file("error.log"));
    EXPECT_EQ(vd::QW_ERRLOG("x", "y"), vd::ErrLogResult::Failed);
    EXPECT_EQ(log(), "alt\r\n");
    EXPECT_EQ(failures.size(), 1u);
}

// Switched off is a result of its own and not a failure: no file is made and the handler stays
// quiet.
TEST_F(ErrLogTest, SwitchedOffWritesNothing) {
    configure(dir.file("log.txt"), false, false);
    EXPECT_EQ(vd::QW_ERRLOG("x", "y"), vd::ErrLogResult::Disabled);
    EXPECT_FALSE(vdtest::exists(dir.file("log.txt")));
    EXPECT_TRUE(failures.empty());
}

// The hint is given only when the detail names both 6313 and 6306. The second call has 6307 and
// stays without one; the third shows that the callback may be left out.
TEST_F(ErrLogTest, ServerHint) {
    std::vector<std::string> hints;
    auto hint = [&](const std::string& s) { hints.push_back(s); };
    vd::QW_ERRLOG("SQL", "Fehler DosCode 6313 SubCode 6306 beim Öffnen", hint);
    vd::QW_ERRLOG("SQL", "DosCode 6313 SubCode 6307", hint);
    vd::QW_ERRLOG("SQL", "DosCode 6313 SubCode 6306 ohne Hinweis");
    EXPECT_EQ(hints, std::vector<std::string>{"ADS-Fehler, vermutlich "});
}

// A program name leads to the long warning about a cold exit, while "XXXXX" gives the short form
// with just the text. With append on, the later "XXXXX" record comes first in the pattern.
TEST_F(ErrLogTest, ColdExitWarnings) {
    configure(dir.file("log.txt"), true);
    EXPECT_EQ(vd::WRITEERRLOG("VDADR", "Handle 5"), vd::ErrLogResult::Written);
    EXPECT_EQ(vd::WRITEERRLOG("XXXXX", "frei"), vd::ErrLogResult::Written);
    const std::string dt = R"(\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d)";
    const std::string head = R"(\*\*\* Programmereignis am: )" + dt + " in " + regexEscape(vd::programStamp()) +
                             R"( \*\*\*\r\n)";
    const std::string tail = "\\r\\n" + std::string(68, '-') + "\\r\\n\\r\\n";
    EXPECT_TRUE(std::regex_match(log(), std::regex(head + "Beschreibung: Warnung , frei " + dt + tail + head +
                                                   "Beschreibung: Warnung , Kalter Ausstieg von VDADRfestgestellt: " +
                                                   dt + R"( \(Handle 5\))" + tail)))
        << log();
}

TEST(ErrLogValues, DetailText) {
    using vd::LogValue;
    const std::pair<LogValue, std::string> cases[] = {
        {LogValue(), "?"},
        {LogValue(42), "42"},
        {LogValue(-3LL), "-3"},
        {LogValue(1.5), "1.5"},
        {LogValue(true), ".T."},
        {LogValue(false), ".F."},
        {LogValue("  Text  "), "  Text  "},
        {LogValue(vd::LogOther{}), "??"},
        {LogValue(vd::Date::fromYMD(2024, 3, 1)), "??"},
        {LogValue(LogValue::List{}), ""},
        {LogValue(LogValue::List{LogValue("a"), LogValue(5), LogValue(), LogValue(true),
                                 LogValue(vd::Date::fromYMD(2024, 3, 1)), LogValue(LogValue::List{}),
                                 LogValue(" b ")}),
         "1: a | 2: 5 | 3: NIL4: .T.5: 01.03.2024 | 6: 7: b | "},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(vd::detailText(value), expected) << expected;
}

// The stamp is the program's path followed by " vom " and a date with time. The log records rely
// on this form.
TEST(ErrLogValues, ProgramStampNamesTheExecutable) {
    EXPECT_TRUE(std::regex_match(vd::programStamp(),
                                 std::regex(regexEscape(vd::programPath()) +
                                            R"( vom \d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d)")))
        << vd::programStamp();
}

TEST(ErrorText, ErrorMessage) {
    struct Case {
        vd::ErrorInfo e;
        std::string expected;
    };
    // Fills just the fields that the message is built from; the others keep their defaults.
    auto make = [](int severity, std::string sub, std::optional<int> code, vd::LogValue desc, std::string op,
                   std::string file) {
        vd::ErrorInfo e;
        e.severity = severity;
        e.subSystem = std::move(sub);
        e.subCode = code;
        e.description = std::move(desc);
        e.operation = std::move(op);
        e.fileName = std::move(file);
        return e;
    };
    const Case cases[] = {
        {make(2, "DBFCDX", 1012, "Open error", "OPEN", "KUNDENST.DBF"), "Error DBFCDX/1012  Open error: KUNDENST.DBF"},
        {make(1, "", std::nullopt, "Zero", "/", ""), "Warning ???" "/???  Zero: /"},
        {make(3, "BASE", 1081, vd::LogValue(), "", ""), "Error BASE/1081"},
        {make(2, "BASE", 0, vd::LogValue(7), "+", ""), "Error BASE/0: +"},
    };
    for (const auto& c : cases) EXPECT_EQ(vd::ERRORMESSAGE(c.e), c.expected);
}

TEST(ErrorText, Arguments) {
    vd::ErrorInfo e;
    EXPECT_EQ(vd::ARGUMENTS(e), "");
    // One value of each type letter. NIL has a type but no value part, and a value of an unknown
    // kind keeps its letter with an empty value.
    e.args = {vd::LogValue("abc"), vd::LogValue(12), vd::LogValue(), vd::LogValue(true),
              vd::LogValue(vd::Date::fromYMD(2024, 3, 1)), vd::LogValue(vd::LogOther{'B'})};
    // Fills up from 6 to 10 arguments so that a two-digit number occurs: numbers are right-aligned
    // in two places, "[ 1]" and "[10]".
    e.args.resize(10, vd::LogValue(0.25));
    EXPECT_EQ(vd::ARGUMENTS(e),
              " [ 1] = Type: C Val: abc [ 2] = Type: N Val: 12 [ 3] = Type: U [ 4] = Type: L Val: .T."
              " [ 5] = Type: D Val: 01.03.2024 [ 6] = Type: B Val:  [ 7] = Type: N Val: 0.25"
              " [ 8] = Type: N Val: 0.25 [ 9] = Type: N Val: 0.25 [10] = Type: N Val: 0.25");
}

TEST(ErrorText, HandlerDecision) {
    // The decision depends on the general code plus the flags. 5 yields zero without any flag, 41
    // is retried only with canRetry, 40 needs canDefault, and 21 needs canDefault together with
    // system code 32. Every other combination in the table is fatal.
    struct Case {
        int gen, os;
        bool canRetry, canDefault;
        vd::ErrorAction expected;
    } cases[] = {
        {5, 0, false, false, vd::ErrorAction::YieldZero},
        {41, 0, true, false, vd::ErrorAction::Retry},
        {41, 0, false, true, vd::ErrorAction::Fatal},
        {21, 32, false, true, vd::ErrorAction::NetworkFailure},
        {21, 32, false, false, vd::ErrorAction::Fatal},
        {21, 2, false, true, vd::ErrorAction::Fatal},
        {40, 0, false, true, vd::ErrorAction::NetworkFailure},
        {40, 0, true, false, vd::ErrorAction::Fatal},
        {1, 0, true, true, vd::ErrorAction::Fatal},
    };
    for (const auto& c : cases) {
        vd::ErrorInfo e;
        e.genCode = c.gen;
        e.osCode = c.os;
        e.canRetry = c.canRetry;
        e.canDefault = c.canDefault;
        EXPECT_EQ(vd::defErrorAction(e), c.expected) << c.gen << "/" << c.os;
    }
}

TEST(ErrorText, FatalMessageAndTrace) {
    vd::ErrorInfo e;
    e.subSystem = "DBFCDX";
    e.subCode = 1001;
    e.description = "Open error";
    e.fileName = "KUNDENST.DBF";
    // Without arguments and with no system code set, those two parts are left out completely. The
    // same error is checked again below with both filled in.
    EXPECT_EQ(vd::defErrorMessage(e), "Error DBFCDX/1001  Open error: KUNDENST.DBF");
    e.args = {vd::LogValue("KUNDENST")};
    e.osCode = 32;
    EXPECT_EQ(vd::defErrorMessage(e),
              "Error DBFCDX/1001  Open error: KUNDENST.DBF Arguments: ( [ 1] = Type: C Val: KUNDENST) (DOS Error 32)");
    // The innermost level comes first and gets a different opening from the levels that called it.
    EXPECT_EQ(vd::defErrorTrace({{"adr.cpp", "INIT__", 12}, {"main.cpp", "MAIN", 3}}),
              (std::vector<std::string>{"Error at ...: INIT__(12) in Module:adr.cpp",
                                        "Called from: MAIN(3) in Module:main.cpp"}));
}

TEST(ErrorText, ShellExecuteErrors) {
    // Codes without a text of their own, here 1, 31 and -5, fall into the general message, which
    // repeats the number.
    const std::pair<long long, std::string> cases[] = {
        {0, "Zuwenig Speicher, ausführbare Datei war zerstört, Relokationswerte waren ungültig"},
        {2, "Datei wurde nicht gefunden."},
        {3, "Verzeichnis wurde nicht gefunden."},
        {5, "Fehler beim gemeinsamen Zugriff auf eine Datei im Netz oder Fehler beim Zugriff auf eine "
            "gesperrte Datei im Netz."},
        {6, "Bibliothek forderte separate Datensegmente für jede Task an."},
        {8, "Zuwenig Speicher, um die Anwendung zu starten."},
        {11, "Ungültige ausführbare Datei. Entweder keine Windows-Anwendung oder Fehler in der EXE-Datei."},
        {12, "Anwendung für ein anderes Betriebssystem."},
        {13, "Anwendung für MS-DOS 4.0."},
        {14, "Typ der ausführbaren Datei unbekannt."},
        {15, "Versuch, eine Real-Mode-Anwendung (für eine frühere Windows-Version) zu laden."},
        {16, "Versuch, eine zweite Instanz einer ausführbaren Datei mit mehreren Datensegmenten die nicht "
             "als nur lesbar gekennzeichnet waren, zu laden."},
        {19, "Versuch, eine komprimierte ausführbare Datei zu laden.\rDie Datei muß dekomprimiert werden, "
             "bevor sie geladen werden kann."},
        {20, "Ungültige dynamische Linkbibliothek (DLL).\rEine der DLLs, die benötigt wurde, um die "
             "Anwendung auszuführen, war beschädigt."},
        {1, "Ein Unbekannter Fehler ist aufgetreten. (1)"},
        {31, "Ein Unbekannter Fehler ist aufgetreten. (31)"},
        {-5, "Ein Unbekannter Fehler ist aufgetreten. (-5)"},
    };
    for (const auto& [code, text] : cases) EXPECT_EQ(vd::SHELLEXEC_ERROR(code), text) << code;
    // Code 10 is kept out of the table because its text contains a version number that need not be
    // the same everywhere.
    EXPECT_TRUE(std::regex_match(vd::SHELLEXEC_ERROR(10), std::regex(R"(Falsche Windows-Version \(Version: \d+\)\.)")))
        << vd::SHELLEXEC_ERROR(10);
}

// Inherits the folder, settings and failure list of ErrLogTest and adds a report with fixed
// contents, so the greater part of the record can be compared literally.
class FatalRecordTest : public ErrLogTest {
protected:
    vd::FatalReport report() {
        vd::FatalReport r;
        r.error.genCode = 21;
        r.error.subSystem = "DBFCDX";
        r.error.subCode = 1001;
        r.error.osCode = 32;
        r.error.description = "Open error";
        r.error.operation = "USE";
        r.error.fileName = "KUNDENST.DBF";
        r.error.args = {vd::LogValue("KUNDENST"), vd::LogValue(true)};
        r.error.canDefault = true;
        // Innermost routine first, the order in which the trace is printed. 1234 is large enough
        // to show the thousands separator.
        r.chain = {{"adr.cpp", "INIT__", 1234}, {"main.cpp", "MAIN", 12}};
        // The first area has an active order and no filter, the second a filter and a relation but
        // order 0. Together they cover the filled and the empty form of each of these lines.
        r.areas = {{1, "KUNDENST", 17, "", "", 2, "KUNDX", "STR(KUNDEN_NR,6)"},
                   {3, "KONTAKT", 0, "!DELETED()", "KUNDNR1", 0, "", ""}};
        r.currentArea = 3;
        return r;
    }
};

// The returned text and the file must be identical. The first 16 lines depend on machine and time
// and are checked one by one by pattern or label; the other 40 follow from report() and are
// compared as a whole.
TEST_F(FatalRecordTest, Layout) {
    const std::string text = vd::LOGERROR(report());
    EXPECT_EQ(readFile(dir.file("log.txt")), text);
    ASSERT_GE(text.size(), 6u);
    EXPECT_EQ(text.substr(text.size() - 6), "\r\n\r\n\r\n");  // two empty lines at the end
    const auto l = splitLines(text);
    // Has to stop the test on failure, as the lines are accessed by fixed index from here on.
    ASSERT_EQ(l.size(), 56u) << text;

    EXPECT_EQ(l[0], std::string(30, '-') + " Vardeno Error Log " + std::string(30, '-'));
    EXPECT_EQ(l[1], "");
    EXPECT_TRUE(std::regex_match(l[2], std::regex(R"(User\.{15}: ADR  \S+)"))) << l[2];
    EXPECT_TRUE(std::regex_match(l[3], std::regex(R"(Date\.{15}: \d\d\.\d\d\.\d{4})"))) << l[3];
    EXPECT_TRUE(std::regex_match(l[4], std::regex(R"(Time\.{15}: \d\d:\d\d:\d\d)"))) << l[4];
    EXPECT_TRUE(std::regex_match(l[6], std::regex("Application name\\.\\.\\.: " + regexEscape(vd::programPath()) +
                                                  R"( from \d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d)")))
        << l[6];
    const char* labelled[] = {"Workstation name...: ", "Available memory...: ", "Current disk.......: ",
                              "Current directory..: "};
    // rfind with start 0 can only match at the very beginning, so a result of 0 means that the
    // line starts with the label. The value behind it depends on the machine.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(l[7 + i].rfind(labelled[i], 0), 0u) << l[7 + i];
    EXPECT_EQ(l[10], "Current directory..: " + fs::current_path().string());
    EXPECT_EQ(l[11], "");
    const char* system[] = {"Operating system...: ", "Quenlark version...: ", "Quenlark built on..: ",
                            "C/C++ compiler.....: "};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(l[12 + i].rfind(system[i], 0), 0u) << l[12 + i];

    const std::vector<std::string> rest(l.begin() + 16, l.end());
    // Order 0 has no tag name in brackets and leaves the key empty. In the trace the routine name
    // is padded to 21 places, "INIT__" plus 15 blanks, and the line number is right-aligned.
    const std::vector<std::string> expected = {
        "",
        "Current Area ......:3",
        "",
        "",
        "Detailed Work Area Items ",
        "",
        "Work Area No ......: 1",
        "Alias .............: KUNDENST",
        "Current Recno .....: 17",
        "Current Filter ....: ",
        "Relation Exp. .....: ",
        "Index Order .......: 2 (KUNDX)",
        "Active Key ........: STR(KUNDEN_NR,6)",
        "",
        "Work Area No ......: 3",
        "Alias .............: KONTAKT",
        "Current Recno .....: 0",
        "Current Filter ....: !DELETED()",
        "Relation Exp. .....: KUNDNR1",
        "Index Order .......: 0",
        "Active Key ........: ",
        "",
        "",
        " Internal Error Handling Information   ",
        "",
        "Subsystem Call ....: DBFCDX",
        "System Code .......: 1001",
        "Default Status ....: .T.",
        "Description .......: Open error",
        "Operation .........: USE",
        "Arguments .........:  [ 1] = Type: C Val: KUNDENST [ 2] = Type: L Val: .T.",
        "Involved File .....: KUNDENST.DBF",
        "Dos Error Code ....: 32",
        "",
        " Trace Through:",
        "----------------",
        "INIT__" + std::string(15, ' ') + " :   1,234 in Module: adr.cpp",
        "MAIN" + std::string(17, ' ') + " :      12 in Module: main.cpp",
        "",
        "",
    };
    EXPECT_EQ(rest, expected);
}

// With a console width the headings are centred between dashes: 28 + 24 + 28 and 21 + 38 + 21 both
// make 80. An empty krz leaves only one word in the user line.
TEST_F(FatalRecordTest, HeadingsFillTheConsoleAndUserWithoutAbbreviation) {
    auto r = report();
    r.consoleWidth = 80;
    r.krz.clear();
    // Without areas their blocks disappear and the headings stand at the fixed indexes 20 and 23.
    r.areas.clear();
    const auto l = splitLines(vd::fatalRecordText(r));
    EXPECT_TRUE(std::regex_match(l[2], std::regex(R"(User\.{15}: [^ ]+)"))) << l[2];
    EXPECT_EQ(l[20], std::string(28, '-') + "Detailed Work Area Items" + std::string(28, '-'));
    EXPECT_EQ(l[23], std::string(21, '-') + " Internal Error Handling Information  " + std::string(21, '-'));
    EXPECT_FALSE(vdtest::exists(dir.file("log.txt"))) << "building the text alone writes nothing";
}

// Unlike QW_ERRLOG, LOGERROR does not call the failure handler when nothing can be written. The
// caller still gets the text and can show it.
TEST_F(FatalRecordTest, WriteFailureIsSilent) {
    configure(dir.file("fehlt/log.txt"), false);
    fs::create_directory(dir.file("error.log"));
    const std::string text = vd::LOGERROR(report());
    EXPECT_FALSE(text.empty());
    EXPECT_TRUE(failures.empty());
}

// The stack is read while both scopes are alive. A caller that read it after the return would find
// these levels gone.
void inner(std::vector<vd::CallLevel>& seen, int depth) {
    VD_TRACE_SCOPE("INNER");
    seen = vd::GETCALLSTACK(depth);
}

void outer(std::vector<vd::CallLevel>& seen, int depth) {
    VD_TRACE_SCOPE("OUTER");
    inner(seen, depth);
}

// A scope is on the stack from its declaration to the end of its block. The depth is an upper
// limit: 5 gives the two levels there are, 1 gives the innermost alone.
TEST(CallStack, RegisteredScopesInnermostFirst) {
    std::vector<vd::CallLevel> seen;
    outer(seen, 5);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].routine, "INNER");
    EXPECT_EQ(seen[1].routine, "OUTER");
    EXPECT_EQ(seen[0].file, "errlog_test.cpp");
    EXPECT_EQ(seen[1].file, "errlog_test.cpp");
    outer(seen, 1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].routine, "INNER");
    // Both functions have returned, so nothing may be left behind. This must come before the scope
    // "TEST" is declared.
    EXPECT_TRUE(vd::GETCALLSTACK().empty());

    VD_TRACE_SCOPE("TEST");
    {
        // Ends with the closing brace, so the stack read afterwards holds "TEST" alone.
        VD_TRACE_SCOPE("BLOCK");
    }
    auto now = vd::GETCALLSTACK();
    ASSERT_EQ(now.size(), 1u);
    EXPECT_EQ(now[0].routine, "TEST");
}

// The line of "A" is set while "B" is the innermost level. The change must reach the scope's own
// entry, giving 11 for "A" and 25 for "B". Folders are cut from the file names.
TEST(CallStack, LinesAreUpdatedOnTheirOwnLevel) {
    vd::TraceScope a("A", "/src/app/a.cpp", 10);
    vd::TraceScope b("B", "/src/app/b.cpp", 20);
    a.setLine(11);
    b.setLine(25);
    EXPECT_EQ(vd::GETCALLSTACK(), (std::vector<vd::CallLevel>{{"b.cpp", "B", 25}, {"a.cpp", "A", 11}}));
}

}  // namespace
