// The start and the end of the program without windows, against a temporary data directory.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/frame_fixture.h"
#include "data/datahooks.h"
#include "util/strutil.h"

using namespace vd;
using vdtest::FrameData;

namespace {

// Stands in for the user interface that the data layer talks to. Messages are kept as "title|text"
// and the calls that end the process or report progress are counted, so a test can check both that
// a start ran silently and which message stopped it.
struct RecordingHooks : db::DataHooks {
    std::vector<std::string> messages;
    int ends = 0;
    int progressCalls = 0;
    bool cancel = false;
    void message(const std::string& title, const std::string& text) override {
        messages.push_back(title + "|" + text);
    }
    // Each question is answered with no, so a start under test does not wait for input.
    bool askYesNo(const std::string&, const std::string&) override { return false; }
    // Only counts the request and returns. The test process lives on after a failed stage and can
    // look at the result.
    void endProcess() override { ++ends; }
    void progressOpen(const std::string&) override {}
    void progressText(const std::string&) override {}
    // The return value tells the caller whether to go on. With cancel set, the very first progress
    // step already answers false.
    bool progressUpdate(int, int) override {
        ++progressCalls;
        return !cancel;
    }
    void progressClose() override {}
};

// Runs the start stages the way the program does, without windows.
bool startUpTo(const FrameData& d, long long handle = 4711) {
    // The directories come first because the later stages work on the paths set here. The window
    // handle has to be in G() before the stages that follow, as the start writes it to the user
    // INI under "Handle": 4711 is found there as "4711".
    startDirectories(d.data);
    G().HMAINWND = handle;
    createApplicationObject();
    // A stage runs only when the one before it succeeded. A false result leaves the start half
    // done, with fillBranchA not reached.
    if (!PROGNR("")) return false;
    if (!INIT__()) return false;
    return fillBranchA();
}

// Puts the recording hooks into the data context for the length of one test. The FrameData objects
// are locals of the tests, so they are destroyed, and run NBR_ENDE, while the hooks are still in
// place.
class FrameStart : public ::testing::Test {
protected:
    // Must be declared before ctx: ctx holds the address of this member and, as the later member,
    // is destroyed first.
    RecordingHooks hooks;
    // The lambda is called on the spot. It only serves to set the one field of an otherwise
    // default DataContext inside a member initialiser.
    db::ScopedDataContext ctx{[this] {
        db::DataContext c;
        c.hooks = &hooks;
        return c;
    }()};
};

// The start must cope with a user who has no INI yet: defaults go into G(), and the start itself
// creates the file by writing VDActive and Handle.
TEST_F(FrameStart, MissingUserIniGivesDefaultsAndWritesStartKeys) {
    FrameData d;
    // Secures the premise. If FrameData ever wrote a user key, the defaults below would no longer
    // be what is tested.
    ASSERT_FALSE(vdtest::exists(d.userIni()));
    ASSERT_TRUE(startUpTo(d, 4711));
    EXPECT_EQ(G().KUN2, "   101");  // "0" names no address: the first in KUNDX order
    EXPECT_EQ(G().PART2, 0u);
    EXPECT_EQ(G().NBR_P_F, "A4");
    EXPECT_EQ(G().TELEX_TEXT, "Handy");
    EXPECT_EQ(G().BTX_TEXT, "eMail");
    EXPECT_TRUE(G().LSHOWBUBBLES);
    EXPECT_TRUE(G().LMEHRALSEINESEITE);
    EXPECT_FALSE(G().MAXIMIZED);
    EXPECT_EQ(G().NBR_DF, 0);
    EXPECT_EQ(d.user("VDActive"), "1");
    EXPECT_EQ(d.user("Handle"), "4711");
    // Without a SysDir entry the data directory is also the system directory, so this does not
    // count as a local installation.
    EXPECT_EQ(G().DEFPFAD, d.data);
    EXPECT_FALSE(OAPP()->lLocalInstallation);
    // The data directory gets no SysDir of its own path: another workstation mounts it elsewhere.
    EXPECT_EQ(GETPVPROFSTRING("Directory", "SysDir", "", d.vdxIni()), "");
    EXPECT_TRUE(hooks.messages.empty());
}

// NBR_ENDE can be reached more than once, and the FrameData destructor calls it again too. Only
// the first run after a start may write; it also drops the application object and clears
// STARTSCHUSS.
TEST_F(FrameStart, ShutdownWritesItsKeysOnceAndIsSafeTwice) {
    FrameData d;
    // Set before the start and expected unchanged after the end, so the paper key must survive the
    // way from the INI through the program and back.
    d.setUser("Papier", "A5");
    ASSERT_TRUE(startUpTo(d, 99));
    // KUN2 holds the number right-aligned in six places, "   310", while the INI gets it without
    // blanks as "310".
    G().KUN2 = kun2Text("310");
    G().PART2 = 2;
    EXPECT_EQ(NBR_ENDE(), 1);
    EXPECT_EQ(OAPP(), nullptr);
    EXPECT_EQ(d.user("Handle"), "0");
    EXPECT_EQ(d.user("Adresse"), "310");
    EXPECT_EQ(d.user("Partner"), "2");
    EXPECT_EQ(d.user("Papier"), "A5");
    EXPECT_FALSE(G().STARTSCHUSS);
    // A second run (fatal error after the end, exit procedure) changes nothing.
    d.setUser("Adresse", "555");
    // The global now differs from the planted "555". If the second end wrote its keys again, the
    // INI would show "101".
    G().KUN2 = kun2Text("101");
    EXPECT_EQ(NBR_ENDE(), 1);
    EXPECT_EQ(d.user("Adresse"), "555");
    EXPECT_EQ(d.user("Handle"), "0");
}

// The address number in the user INI may be out of date, so the start looks it up and falls back
// to the first address in number order.
TEST_F(FrameStart, RememberedAddressIsCheckedAgainstTheTable) {
    struct Case {
        const char* name;
        std::vector<int> addresses;
        std::string remembered;
        std::string expected;
    };
    // The number must match exactly. 204 lies between 101 and 205 and yields 101, not the next
    // higher 205. In the table {205, 101} the result is 101, which shows that key order counts and
    // not record order. An empty table leaves six blanks.
    const std::vector<Case> cases = {
        {"exists", {101, 205, 310}, "205", "   205"},
        {"deleted between two", {101, 205, 310}, "204", "   101"},
        {"beyond the last", {101, 205, 310}, "900", "   101"},
        {"deleted marker number", {101, 999999}, "999998", "   101"},
        {"none remembered", {205, 101}, "0", "   101"},
        {"not a number", {310}, "abc", "   310"},
        {"empty table", {}, "205", "      "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrameData d(c.addresses, {});
        d.setUser("Adresse", c.remembered);
        ASSERT_TRUE(startUpTo(d));
        EXPECT_EQ(G().KUN2, c.expected);
        // Ended by hand so that the INI can be read while d still exists. The second call from the
        // destructor then has no effect.
        NBR_ENDE();
        std::string stored = c.expected;
        stored.erase(0, stored.find_first_not_of(' ') == std::string::npos ? stored.size()
                                                                             : stored.find_first_not_of(' '));
        EXPECT_EQ(d.user("Adresse"), stored);
    }
}

TEST_F(FrameStart, RememberedContactMustBelongToTheAddress) {
    // Partner is a record number of KONTAKT and counts only if that record belongs to the address
    // finally chosen. Address 204 does not exist and becomes 101, so record 1, which belongs to
    // 205, is dropped. 77 lies beyond the two records.
    struct Case {
        const char* name;
        std::string address;
        std::string partner;
        // Unsigned, with 0 for no contact. The stored "-2" must therefore end as 0 and not wrap
        // round to a huge record number.
        uint32_t expected;
    };
    // Records: 1 = Berg of 205, 2 = Adler of 310.
    const std::vector<Case> cases = {
        {"belongs", "205", "1", 1},
        {"other address", "205", "2", 0},
        {"address moved to first", "204", "1", 0},
        {"beyond the table", "310", "77", 0},
        {"none", "310", "0", 0},
        {"negative", "310", "-2", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrameData d;
        d.setUser("Adresse", c.address);
        d.setUser("Partner", c.partner);
        ASSERT_TRUE(startUpTo(d));
        EXPECT_EQ(G().PART2, c.expected);
    }
}

// The captions are looked up in three steps: the installation INI wins over the user INI, and the
// built-in text is used when neither has the key.
TEST_F(FrameStart, InstallationIniOverridesCaptions) {
    struct Case {
        const char* name;
        // A null pointer in these three fields means that the key is not written at all, which
        // differs from writing an empty value.
        const char* userTelex;
        const char* vdxTelex;
        const char* vdxBtx;
        std::string telex, btx;
    };
    const std::vector<Case> cases = {
        {"defaults", nullptr, nullptr, nullptr, "Handy", "eMail"},
        {"user only", "Mobil", nullptr, nullptr, "Mobil", "eMail"},
        {"installation wins", "Mobil", "Funk", nullptr, "Funk", "eMail"},
        {"installation umlaut", nullptr, "Büro", "E-Post", "Büro", "E-Post"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrameData d({101}, {});
        if (c.userTelex) d.setUser("Telex", c.userTelex);
        // The installation INI is written in ANSI, while the expected captions are UTF-8. The case
        // with "Büro" fails if the start takes the bytes over without converting them.
        if (c.vdxTelex) WRITEPVPROFSTRING("Vardeno", "Telex", utf8ToAnsi(c.vdxTelex), d.vdxIni());
        if (c.vdxBtx) WRITEPVPROFSTRING("Vardeno", "Btx", utf8ToAnsi(c.vdxBtx), d.vdxIni());
        ASSERT_TRUE(startUpTo(d));
        EXPECT_EQ(G().TELEX_TEXT, c.telex);
        EXPECT_EQ(G().BTX_TEXT, c.btx);
    }
}

// BRANCH_A must have 26 entries however many records BRANCHE has, so code that indexes it by
// letter stays within range. Missing records give a prefix followed by blanks.
TEST_F(FrameStart, CategoryCaptionsAlwaysHave26Entries) {
    const auto& names = db::categoryNames();
    for (int count : {26, 3, 0}) {
        SCOPED_TRACE(count);
        FrameData d({101}, {}, count);
        ASSERT_TRUE(startUpTo(d));
        const auto& b = G().BRANCH_A;
        ASSERT_EQ(b.size(), 26u);
        const std::string blank(16, ' ');
        // Runs over the entries "A - " to "Y - " only. The last one, index 25, has the prefix "? -
        // " and is checked after the loop.
        for (int i = 0; i < 25; ++i) {
            // The table holds the names in OEM, the comparison is made in UTF-8, so the captions
            // must have been converted on reading.
            std::string text = i < count ? names[size_t(i)] : blank;
            std::string got = b[size_t(i)];
            ASSERT_EQ(got.substr(0, 4), std::string(1, char('A' + i)) + " - ");
            // Field text is blank-padded to the field width.
            EXPECT_EQ(got.substr(4, text.size()), text) << i;
            // Compares the whole remainder, so an entry without a record is exactly 20 characters
            // long: 4 for the prefix and 16 blanks.
            if (i >= count) EXPECT_EQ(got.substr(4), blank);
        }
        EXPECT_EQ(b[25].substr(0, 4), "? - ");
        if (count == 26)
            EXPECT_EQ(b[25].substr(4, names[25].size()), names[25]);
        else
            EXPECT_EQ(b[25].substr(4), blank);
    }
}

// A missing table passes PROGNR and is noticed in INIT__, which reports it, asks for the end of
// the process and returns false.
TEST_F(FrameStart, MissingTableEndsTheStartWithTheTableMessage) {
    FrameData d;
    std::filesystem::remove(d.data + "ZUSATZ.DBF");
    startDirectories(d.data);
    createApplicationObject();
    ASSERT_TRUE(PROGNR(""));
    EXPECT_FALSE(INIT__());
    ASSERT_FALSE(hooks.messages.empty());
    // The first message is the one that counts, since follow-up messages may come after it. It
    // must name the table.
    EXPECT_NE(hooks.messages.front().find("existiert nicht"), std::string::npos) << hooks.messages.front();
    EXPECT_NE(hooks.messages.front().find("ZUSATZ"), std::string::npos);
    EXPECT_GE(hooks.ends, 1);
}

// Two starts with the index of KUNDENST removed: the first may build it again, the second is
// cancelled during the build. Both share one hooks object, so progressCalls is only checked in the
// first block.
TEST_F(FrameStart, MissingIndexIsRebuiltAndCancelEndsTheStart) {
    {
        FrameData d;
        std::filesystem::remove(d.data + "KUNDENST.CDX");
        startDirectories(d.data);
        createApplicationObject();
        ASSERT_TRUE(PROGNR(""));
        EXPECT_TRUE(vdtest::exists(d.data + "KUNDENST.CDX"));
        EXPECT_GT(hooks.progressCalls, 0);
        ASSERT_TRUE(INIT__());
        EXPECT_EQ(G().KUN2, "   101");
        NBR_ENDE();
    }
    {
        FrameData d;
        std::filesystem::remove(d.data + "KUNDENST.CDX");
        // From here on progressUpdate answers false. PROGNR must pass that on as a failed start
        // and not carry on with an unfinished index.
        hooks.cancel = true;
        startDirectories(d.data);
        createApplicationObject();
        EXPECT_FALSE(PROGNR(""));
    }
}

// A data directory of an earlier version: its catalogue and its index hold the name order by
// the 10 letters of FSORT. The next start brings the catalogue up to date and builds that tag
// again, so names sharing ten letters come in order.
TEST_F(FrameStart, EarlierNameOrderIsRebuiltAtTheNextStart) {
    // Character fields come back padded with blanks to their width, so they are trimmed before
    // being compared.
    auto trim = [](std::string s) {
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    };
    FrameData d(std::vector<int>{});
    // Entered in reverse order on purpose. If the ten-letter keys are equal, the old tag cannot
    // put them right, and only the longer key gives Kaiser, Keller, Köhler, Krause.
    const char* names[] = {"Druckerei Krause", "Druckerei Köhler", "Druckerei Keller", "Druckerei Kaiser"};
    {
        auto t = db::Table::open(db::tablePath(d.data, "KUNDENST"), db::OpenOptions(false));
        int nr = 101;
        for (const char* n : names) {
            t->appendBlank();
            t->putNumber("KUNDEN_NR", nr++);
            const std::string oem = utf8ToOem(n);
            t->putString("FIRMA", oem);
            t->putString("SP1", oem);
            t->putString("FSORT", FSORT(oem).substr(0, 10));
            t->commit();
        }
        // Puts the old key under the present tag name. The name alone therefore does not show that
        // the tag is out of date; its key expression does.
        t->createOrder("FIRMAX", "FSORT");
        t->close();
        auto cat = db::Table::open(db::tablePath(d.data, "INDEXSYS"), db::OpenOptions(false));
        // The catalogue gets the same old key as the index, so the two agree with each other and
        // the start has to compare them with the current definition.
        for (cat->goTop(); !cat->eof(); cat->skip())
            if (trim(cat->getString("INDEXFILE")) == "FIRMAX") {
                cat->putString("INDEX", "FSORT");
                cat->commit();
            }
        cat->close();
    }
    // Reads key expression and record sequence from the files through a table opened for this
    // call, so it can be used before and after the start.
    auto firmax = [&] {
        auto t = db::Table::open(db::tablePath(d.data, "KUNDENST"));
        EXPECT_TRUE(t->setOrder("FIRMAX"));
        std::string key = t->currentTag()->info().keyExpr;
        std::vector<std::string> seq;
        for (t->goTop(); !t->eof(); t->skip()) seq.push_back(oemToUtf8(trim(t->getString("FIRMA"))));
        return std::make_pair(key, seq);
    };
    ASSERT_EQ(firmax().first, "FSORT");
    startDirectories(d.data);
    createApplicationObject();
    ASSERT_TRUE(PROGNR(""));
    // The program's own tables are closed first, so that firmax sees what the start left on disk.
    NBR_ENDE();
    db::NETTABLECLOSEALLDBFS();
    const auto [key, seq] = firmax();
    EXPECT_EQ(key, db::kNameKey);
    EXPECT_EQ(seq, (std::vector<std::string>{"Druckerei Kaiser", "Druckerei Keller", "Druckerei Köhler",
                                             "Druckerei Krause"}));
    for (const auto& c : db::readIndexCatalog(d.data))
        if (c.tag == "FIRMAX") EXPECT_EQ(c.key, db::kNameKey);
}

// The index files are all present here, so a build can only come from the request in the INI.
// Their existence afterwards proves little; the counted progress calls show that work was done.
TEST_F(FrameStart, DeleteRequestInInstallationIniRebuildsAllIndexes) {
    FrameData d;
    WRITEPVPROFSTRING("INDEX", "Loeschen", "1", d.vdxIni());
    auto before = std::filesystem::last_write_time(d.data + "KONTAKT.CDX");
    startDirectories(d.data);
    createApplicationObject();
    ASSERT_TRUE(PROGNR(""));
    // The request is taken back once it is met, otherwise each later start would build the indexes
    // again.
    EXPECT_EQ(GETPVPROFSTRING("INDEX", "Loeschen", "", d.vdxIni()), "0");
    ASSERT_TRUE(vdtest::exists(d.data + "KONTAKT.CDX"));
    EXPECT_GT(hooks.progressCalls, 0);
    (void)before;
    ASSERT_TRUE(INIT__());
}

TEST_F(FrameStart, SysDirElsewhereMeansLocalInstallation) {
    FrameData d;
    std::string other = d.root.path() + "/server/";
    std::filesystem::create_directories(other);
    // The data directory points to the server folder, whose own INI names a wrong path. The start
    // must follow the first entry and not go on to the second.
    WRITEPVPROFSTRING("Directory", "SysDir", other, d.vdxIni());
    WRITEPVPROFSTRING("Directory", "SysDir", "/falsch/", other + "Vdx.ini");
    ASSERT_TRUE(startUpTo(d));
    EXPECT_EQ(G().CSYSDIR, other);
    EXPECT_EQ(G().DEFPFAD, d.data);
    EXPECT_TRUE(OAPP()->lLocalInstallation);
    // A different SysDir in the system directory's own INI is corrected.
    EXPECT_EQ(GETPVPROFSTRING("Directory", "SysDir", "", other + "Vdx.ini"), other);
}

TEST_F(FrameStart, StaleSysDirOfARenamedFolderIsIgnoredAndNotWritten) {
    FrameData d;
    // A data path with a dot, and an entry left from the folder's old name.
    const std::string renamed = d.root.path() + "/Büro/daten.2026/";
    std::filesystem::create_directories(d.root.path() + "/Büro");
    // Moves the tables, indexes and INI together. From here d.data names a path that no longer
    // exists, and the SysDir written next still points to it.
    std::filesystem::rename(d.data, renamed);
    WRITEPVPROFSTRING("Directory", "SysDir", d.data, renamed + "Vdx.ini");
    startDirectories(renamed);
    EXPECT_EQ(G().CSYSDIR, renamed);
    EXPECT_EQ(G().DEFPFAD, renamed);
    EXPECT_FALSE(sysDirProblematic(G().CSYSDIR));
    EXPECT_FALSE(vdtest::exists(d.data));  // nothing made at the old path
    // The stages are run one by one because startUpTo would begin with d.data, the old path.
    G().HMAINWND = 1;
    createApplicationObject();
    EXPECT_FALSE(OAPP()->lLocalInstallation);
    EXPECT_TRUE(PROGNR(""));
    EXPECT_TRUE(INIT__());
    EXPECT_TRUE(hooks.messages.empty());
}

// kun2Text trims and right-aligns to six places. safeDiv yields 0 for a zero divisor and otherwise
// cuts towards zero, 7/2 giving 3. startLogoFor splits 0 to 59 into three ranges of 20, tested at
// both ends of each.
TEST(FrameHelpers, Kun2TextAndSafeDivisionAndLogo) {
    const std::vector<std::pair<std::string, std::string>> nums = {
        {"0", "     0"}, {"  42 ", "    42"}, {"123456", "123456"}, {"", "      "}};
    for (const auto& [in, out] : nums) EXPECT_EQ(kun2Text(in), out) << in;
    const std::vector<std::tuple<long long, long long, long long>> divs = {
        {7, 2, 3}, {7, 0, 0}, {0, 0, 0}, {-9, 3, -3}};
    for (const auto& [a, b, q] : divs) EXPECT_EQ(safeDiv(a, b), q) << a << "/" << b;
    const std::vector<std::pair<int, std::string>> logos = {
        {0, "VD_HAUPT"}, {19, "VD_HAUPT"}, {20, "VD_LITE"}, {39, "VD_LITE"}, {40, "VD_START"}, {59, "VD_START"}};
    for (const auto& [s, name] : logos) EXPECT_EQ(startLogoFor(s), name) << s;
    // Dots, blanks and umlauts are ordinary; what other systems cannot name is noted.
    const std::vector<std::pair<std::string, bool>> dirs = {
        {"/srv/vardeno/", false}, {"/srv/var deno/", false}, {"/srv/v.d/", false}, {"/srv/bür/", false},
        {"/srv/a:b/", true}, {"/srv/日本/", true}};
    for (const auto& [dir, bad] : dirs) EXPECT_EQ(sysDirProblematic(dir), bad) << dir;
}

}  // namespace
