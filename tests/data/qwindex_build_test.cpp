// The index manager: building from a catalogue, the catalogue's own index and its change stamp,
// cancel, keys that do not fit, the temporary catalogue, DelIndex and the key-range count.
#include <gtest/gtest.h>

#include <chrono>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base/errlog.h"
#include "base/settings.h"
#include "base/texts.h"
#include "data/datahooks.h"
#include "data/nettable.h"
#include "data/qwindex.h"
#include "data/table.h"
#include "data/workarea.h"

namespace vd::db {
namespace {

// Records what an index run tells the user instead of showing it, so tests can check messages,
// progress and window calls afterwards. Assigning a new ProgressHooks clears the record and
// cancelAt while the object keeps its address, which the data context points to.
struct ProgressHooks : DataHooks {
    std::vector<std::string> messages, titles, texts;
    std::vector<std::pair<int, int>> updates;
    int opens = 0, closes = 0;
    int cancelAt = 0;  // the n-th update (1-based) and every later one report Cancel; 0 = never

    void message(const std::string& title, const std::string& text) override {
        titles.push_back(title);
        messages.push_back(text);
    }
    bool askYesNo(const std::string&, const std::string&) override { return false; }
    void endProcess() override {}
    void progressOpen(const std::string&) override { ++opens; }
    void progressText(const std::string& t) override { texts.push_back(t); }
    // The call is stored before it is compared, which makes cancelAt 1-based. With cancelAt = 2
    // the first call sees size 1 and returns true, the second sees 2 and returns false, and so
    // does each later call because the size only grows.
    bool progressUpdate(int a, int b) override {
        updates.push_back({a, b});
        return cancelAt == 0 || static_cast<int>(updates.size()) < cancelAt;
    }
    void progressClose() override { ++closes; }
    void waitPumping(int) override {}
};

// Binary mode keeps the bytes as they are, which the unchanged-file comparison depends on. A file
// that cannot be opened yields an empty string, so a missing log shows up as a failed find and not
// as an exception.
std::string readFile(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// One catalogue row as makeCatalogue writes it. An empty rdd leaves the choice of driver to the
// run; desc reaches the file only when makeCatalogue is called with withDesc.
struct CatRow {
    std::string table, order, indexFile, key, rdd;
    bool desc = false;
};

// Gives each test its own directory and points the error log, the central ini file and the data
// context into it. These settings outlive a single test, so SetUp saves the log settings and the
// ini name, and TearDown puts them back.
class IndexTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "vdqwindex-XXXXXX").string();
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        // mkdtemp replaces the XXXXXX in place and needs a writable, null-terminated buffer, hence
        // the copy of the string.
        buf.push_back('\0');
        ASSERT_NE(::mkdtemp(buf.data()), nullptr);
        dir = buf.data();
        std::filesystem::create_directory(dir + "/tmp");
        savedLog = errLogSettings();
        ErrLogSettings s;
        s.fileName = dir + "/error.log";
        s.append = true;
        setErrLogSettings(s);
        resetErrLogRun();
        savedIni = DLGGETCENTINIFILENAME();
        DLGSETCENTINIFILENAME(dir + "/Vdx.ini");
        DataContext c;
        // The context holds a plain pointer to the fixture's member. TearDown resets ctx while
        // hooks still exists, so the pointer does not outlive its target.
        c.hooks = &hooks;
        c.tempDir = dir + "/tmp/";
        ctx = std::make_unique<ScopedDataContext>(c);
    }
    void TearDown() override {
        // Tables are closed first, while the data context is still set and their files still
        // exist; the directory is removed last.
        NETTABLECLOSEALLDBFS();
        WorkAreas::instance().closeAll();
        ctx.reset();
        DLGSETCENTINIFILENAME(savedIni);
        setErrLogSettings(savedLog);
        resetErrLogRun();
        std::error_code ec;
        // The error_code form reports a failed removal without throwing out of TearDown.
        std::filesystem::remove_all(dir, ec);
    }

    std::string path(const std::string& n) const { return dir + "/" + n; }
    bool has(const std::string& n) const { return std::filesystem::exists(path(n)); }

    void makeTable(const std::string& name, const std::vector<std::string>& names, Driver d = Driver::CDX) {
        Table::create(path(name), {{"NAME", 'C', 20, 0}, {"ORT", 'C', 20, 0}}, d);
        OpenOptions o;
        o.shared = false;
        o.driver = d;
        auto t = Table::open(path(name), o);
        int i = 0;
        for (const auto& n : names) {
            t->appendBlank();
            t->putString("NAME", n);
            // ORT counts down while the record number counts up, so up to nine rows an order on
            // ORT runs against the record order. Three names get Ort3, Ort2, Ort1; from ten rows
            // on this no longer holds, as Ort10 sorts before Ort9.
            t->putString("ORT", "Ort" + std::to_string(names.size() - i++));
        }
        t->commit();
    }

    void makeCatalogue(const std::vector<CatRow>& rows, bool withDesc = false) {
        std::vector<FieldDef> f{{"DATABASE", 'C', 20, 0},
                                {"INDEXORDER", 'C', 2, 0},
                                {"INDEXFILE", 'C', 20, 0},
                                {"INDEX", 'C', 200, 0},
                                {"RDD", 'C', 8, 0}};
        // Without this the catalogue has no DESC column at all, so the tests cover catalogues with
        // and without it.
        if (withDesc) f.push_back({"DESC", 'L', 1, 0});
        Table::create(path("INDEXSYS.DBF"), f, Driver::CDX);
        OpenOptions o;
        o.shared = false;
        auto t = Table::open(path("INDEXSYS.DBF"), o);
        for (const auto& r : rows) {
            t->appendBlank();
            t->putString("DATABASE", r.table);
            t->putString("INDEXORDER", r.order);
            t->putString("INDEXFILE", r.indexFile);
            t->putString("INDEX", r.key);
            t->putString("RDD", r.rdd);
            if (withDesc) t->putBool("DESC", r.desc);
        }
        t->commit();
    }

    // Does a whole build from INDEXSYS in the test directory and returns the manager, whose lOK,
    // cancelled(), built() and failures() tell how it went. Table and catalogue names go in
    // without an extension; rows with an empty RDD end up in .CDX files.
    QW_INDEX run() {
        QW_INDEX q;
        q.INIT(std::string(dir + "/INDEXSYS"), dir, true, "", ".DBF", "DBFCDX");
        return q;
    }

    // No index is named here, so the tags come from the .CDX that the open finds beside the table.
    // The table is local and released on return, which leaves it free for the next run.
    std::vector<std::string> tagsOf(const std::string& table) {
        auto t = Table::open(path(table));
        return t->orders();
    }

    // NAME values in the order of a tag.
    std::vector<std::string> inOrder(const std::string& table, const std::string& tag) {
        auto t = Table::open(path(table));
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns one.
        EXPECT_TRUE(t->setOrder(tag));
        std::vector<std::string> r;
        for (t->goTop(); !t->eof(); t->skip(1)) {
            std::string n = t->getString("NAME");
            // Cuts the blanks that pad the 20-character field. For an all-blank name
            // find_last_not_of gives npos, npos + 1 wraps to 0 and the result is an empty string.
            r.push_back(n.substr(0, n.find_last_not_of(' ') + 1));
        }
        return r;
    }

    std::string dir;
    ProgressHooks hooks;
    ErrLogSettings savedLog;
    std::string savedIni;
    std::unique_ptr<ScopedDataContext> ctx;
};

// Covers one compound file with two tags, a table of the other driver and a catalogue row whose
// table does not exist. The missing table must neither fail the run nor leave an index file
// behind.
TEST_F(IndexTest, BuildsSeveralTagsIntoOneNewCdxAndNtxFiles) {
    makeTable("KUNDEN.DBF", {"Zander", "albers", "Meier"});
    makeTable("ARCHIV.DBF", {"b", "a"}, Driver::NTX);
    makeCatalogue({{"KUNDEN", "1", "KNAME", "UPPER(NAME)", ""},
                   {"KUNDEN", "2", "KORT", "ORT", ""},
                   {"ARCHIV", "1", "ANAME", "NAME", "DBFNTX"},
                   {"FEHLT", "1", "FNAME", "NAME", ""}});
    QW_INDEX q = run();
    EXPECT_TRUE(q.lOK);
    EXPECT_FALSE(q.cancelled());

    EXPECT_EQ(tagsOf("KUNDEN.DBF"), (std::vector<std::string>{"KNAME", "KORT"}));
    // UPPER makes the keys ALBERS, MEIER, ZANDER. On the bare bytes albers would come last, since
    // lower-case letters sort after capitals.
    EXPECT_EQ(inOrder("KUNDEN.DBF", "KNAME"), (std::vector<std::string>{"albers", "Meier", "Zander"}));
    EXPECT_EQ(inOrder("KUNDEN.DBF", "KORT"), (std::vector<std::string>{"Meier", "albers", "Zander"}));
    EXPECT_TRUE(has("ANAME.NTX"));
    EXPECT_FALSE(has("FNAME.CDX"));
    EXPECT_FALSE(has("FEHLT.CDX"));
    EXPECT_EQ(tagsOf("INDEXSYS.DBF"), (std::vector<std::string>{"INDEX1"}));

    // A second run finds every file and builds nothing (the .NTX file is looked for as such).
    {
        // The second run reports to its own recorder inside a nested context, so the counts in
        // hooks still describe the first run alone when they are checked below.
        ProgressHooks quiet;
        DataContext c2;
        c2.hooks = &quiet;
        c2.tempDir = dir + "/tmp/";
        ScopedDataContext scope(c2);
        EXPECT_TRUE(run().built().empty());
        EXPECT_EQ(quiet.opens, 0);
    }

    // In catalogue order (DATABASE + INDEXORDER): ARCHIV first.
    ASSERT_EQ(q.built().size(), 3u);
    // ARCHIV is the third row written but the first one built, which shows that the run follows
    // the catalogue's index and not its record order.
    EXPECT_EQ(q.built()[0].tag, "ANAME");
    EXPECT_EQ(q.built()[0].indexFile, path("ANAME.NTX"));
    EXPECT_EQ(q.built()[1].tag, "KNAME");
    EXPECT_EQ(q.built()[2].tag, "KORT");
    EXPECT_EQ(q.built()[1].indexFile, path("KUNDEN.CDX"));
    EXPECT_EQ(q.built()[2].indexFile, path("KUNDEN.CDX"));
    // Work units: record count + 100 per table that needs indexing.
    EXPECT_EQ(q.totalUnits(), (3 + 100) + (2 + 100));

    EXPECT_EQ(hooks.opens, 1);
    EXPECT_EQ(hooks.closes, 1);
    ASSERT_EQ(hooks.texts.size(), 3u);
    // One text per tag: an .NTX file is shown by its path alone, a tag in a compound file by path
    // and tag name.
    EXPECT_EQ(hooks.texts[0], path("ANAME.NTX") + "\r" + _T2(108));
    EXPECT_EQ(hooks.texts[1], path("KUNDEN.CDX") + " TAG: KNAME\r" + _T2(108));
    ASSERT_FALSE(hooks.updates.empty());
    EXPECT_EQ(hooks.updates.front(), std::make_pair(0, 0));
    EXPECT_EQ(hooks.updates.back(), std::make_pair(100, 100));
    for (auto [a, b] : hooks.updates) {
        EXPECT_GE(a, 0);
        EXPECT_LE(a, 100);
        EXPECT_GE(b, 0);
        EXPECT_LE(b, 100);
    }
    // The table is left closed and unregistered.
    EXPECT_TRUE(netTableRegistry().empty());
}

TEST_F(IndexTest, ExistingCdxGetsTheTagsItLacks) {
    // A build that was killed leaves a compound file with some of the table's tags.
    makeTable("KUNDEN.DBF", {"b", "a"});
    {
        OpenOptions o;
        o.shared = false;
        auto t = Table::open(path("KUNDEN.DBF"), o);
        // Same tag name and key as in the catalogue below, so only KORT is lacking when the run
        // starts.
        ASSERT_TRUE(t->createOrder("KNAME", "NAME"));
    }
    makeCatalogue({{"KUNDEN", "1", "KNAME", "NAME", ""}, {"KUNDEN", "2", "KORT", "ORT", ""}});
    QW_INDEX q = run();
    ASSERT_EQ(q.built().size(), 1u);
    EXPECT_EQ(q.built()[0].tag, "KORT");
    EXPECT_EQ(tagsOf("KUNDEN.DBF"), (std::vector<std::string>{"KNAME", "KORT"}));
    EXPECT_EQ(inOrder("KUNDEN.DBF", "KORT"), (std::vector<std::string>{"a", "b"}));

    // Complete now: the next run leaves the file alone.
    std::string before = readFile(path("KUNDEN.CDX"));
    QW_INDEX again = run();
    EXPECT_TRUE(again.built().empty());
    // Comparing the bytes also catches a rewrite that would end with the same tags, which built()
    // and the tag list could miss.
    EXPECT_EQ(readFile(path("KUNDEN.CDX")), before);

    // An unreadable file is built anew.
    std::ofstream(path("KUNDEN.CDX"), std::ios::trunc) << "kaputt";
    QW_INDEX third = run();
    EXPECT_EQ(third.built().size(), 2u);
    EXPECT_EQ(tagsOf("KUNDEN.DBF"), (std::vector<std::string>{"KNAME", "KORT"}));
}

// Uses an extra tag as a marker: a rebuild of the catalogue's index drops MARK, while an index
// that is kept still has it. The stamp in the ini file decides between the two.
TEST_F(IndexTest, CatalogueOwnIndexFollowsTheChangeStamp) {
    makeCatalogue({});
    // Sets access and modification time to a fixed second. It is repeated after addMark so that
    // work on the table cannot shift the time the stamp is compared with.
    auto setTime = [&](time_t t) {
        struct timeval tv[2] = {{t, 0}, {t, 0}};
        ASSERT_EQ(::utimes(path("INDEXSYS.DBF").c_str(), tv), 0);
    };
    auto addMark = [&] {
        OpenOptions o;
        o.shared = false;
        auto t = Table::open(path("INDEXSYS.DBF"), o);
        ASSERT_TRUE(t->createOrder("MARK", "INDEXFILE"));
    };
    // The default "x" stands for no entry, so it tells a stamp not yet written from one that is.
    auto stamp = [&] { return GETPVPROFSTRING("Indexklasse", dir + "/INDEXSYS", "x", dir + "/Vdx.ini"); };
    setTime(1700000000);

    run();  // no index yet: built, nothing remembered
    EXPECT_EQ(tagsOf("INDEXSYS.DBF"), std::vector<std::string>{"INDEX1"});
    EXPECT_EQ(stamp(), "x");

    addMark();
    setTime(1700000000);
    run();  // stamp unknown: rebuilt and remembered
    EXPECT_EQ(tagsOf("INDEXSYS.DBF"), std::vector<std::string>{"INDEX1"});
    struct tm tm{};
    time_t t0 = 1700000000;
    localtime_r(&t0, &tm);
    char want[32];
    // Local time, with date and time joined without a blank, 18 characters in all. Building the
    // expected text through localtime_r keeps the test independent of the machine's time zone.
    strftime(want, sizeof want, "%d.%m.%Y%H:%M:%S", &tm);
    EXPECT_EQ(stamp(), want);

    addMark();
    setTime(1700000000);
    run();  // unchanged catalogue: its index is kept as it is
    EXPECT_EQ(tagsOf("INDEXSYS.DBF"), (std::vector<std::string>{"INDEX1", "MARK"}));

    setTime(1700003600);  // touched
    run();
    EXPECT_EQ(tagsOf("INDEXSYS.DBF"), std::vector<std::string>{"INDEX1"});
    EXPECT_NE(stamp(), want);
}

// Cancels at different points of the same three-tag run. Whatever A already has, its whole
// compound file must go, even when KNAME or both tags were finished, and B must not be started.
TEST_F(IndexTest, CancelStopsTheRunAndRemovesThePartialIndex) {
    struct Case {
        const char* what;
        int cancelAt;
    };
    // Updates: 1 window opened, 2 during KNAME, 3 KNAME done, 4 bar reset, 5 during KORT, 6 KORT done.
    const Case cases[] = {
        {"when the window opens", 1},
        {"during the first tag", 2},
        {"after the first tag", 3},
        {"during the second tag", 5},
        {"after the table's last tag", 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each round ends with a complete build, so its index files and the log are removed first;
        // otherwise the next run would find nothing to build and the log check could match old
        // text.
        std::filesystem::remove(path("A.CDX"));
        std::filesystem::remove(path("B.CDX"));
        std::filesystem::remove(path("error.log"));
        resetErrLogRun();
        makeTable("A.DBF", {"x", "y", "z"});
        makeTable("B.DBF", {"x"});
        makeCatalogue({{"A", "1", "KNAME", "NAME", ""}, {"A", "2", "KORT", "ORT", ""}, {"B", "1", "BNAME", "NAME", ""}});
        hooks = ProgressHooks{};
        hooks.cancelAt = c.cancelAt;
        QW_INDEX q = run();
        EXPECT_FALSE(q.lOK);
        EXPECT_TRUE(q.cancelled());
        EXPECT_FALSE(has("A.CDX"));
        EXPECT_FALSE(has("B.CDX"));
        // The progress window is closed exactly once even though the run ends early.
        EXPECT_EQ(hooks.closes, 1);
        std::string log = readFile(path("error.log"));
        EXPECT_NE(log.find("Fehler in QW_INDEX (vermutlich CANCEL gedrueckt), cOrderBagName"), std::string::npos);
        EXPECT_NE(log.find(path("A.CDX")), std::string::npos);
        EXPECT_TRUE(netTableRegistry().empty());
        // The tables are free again: the next run builds everything.
        hooks = ProgressHooks{};
        QW_INDEX again = run();
        EXPECT_TRUE(again.lOK);
        EXPECT_EQ(tagsOf("A.DBF"), (std::vector<std::string>{"KNAME", "KORT"}));
        EXPECT_TRUE(has("B.CDX"));
    }
}

// The bad key comes first for its table, so KNAME must still be built after the failure. Such a
// key is listed in failures() and shown once, but leaves lOK true.
TEST_F(IndexTest, KeyThatDoesNotFitIsReportedAndTheRunGoesOn) {
    makeTable("A.DBF", {"x", "y"});
    makeTable("B.DBF", {"x"});
    makeCatalogue({{"A", "1", "BAD", "NOSUCHFIELD+NAME", ""},
                   {"A", "2", "KNAME", "NAME", ""},
                   {"B", "1", "BNAME", "NAME", ""}});
    QW_INDEX q = run();
    EXPECT_TRUE(q.lOK);
    ASSERT_EQ(hooks.messages.size(), 1u);
    EXPECT_EQ(hooks.titles[0], "Fehler");
    EXPECT_EQ(hooks.messages[0], "Indexschlüssel\r\nNOSUCHFIELD+NAME\r\npasst nicht zur Datenbank \r\n" + dir +
                                     "/A\r\nBAD wurde nicht erzeugt!");
    EXPECT_EQ(q.failures().size(), 1u);
    EXPECT_EQ(tagsOf("A.DBF"), std::vector<std::string>{"KNAME"});
    EXPECT_EQ(tagsOf("B.DBF"), std::vector<std::string>{"BNAME"});
}

// The program's own handle keeps the run from taking A for itself. The run logs that, goes on with
// B and still reports success.
TEST_F(IndexTest, TableHeldByTheProgramIsSkippedAndStaysOpen) {
    makeTable("A.DBF", {"x"});
    makeTable("B.DBF", {"y"});
    makeCatalogue({{"A", "1", "ANAME", "NAME", ""}, {"B", "1", "BNAME", "NAME", ""}});
    NetTablePtr held = QW_NETTABLE::NEW(path("A"));
    ASSERT_TRUE(held->lOK);
    QW_INDEX q = run();
    EXPECT_TRUE(q.lOK);
    EXPECT_FALSE(has("A.CDX"));
    EXPECT_TRUE(has("B.CDX"));
    // The handle must still work after the run: its work area is in use and its record can be
    // counted.
    EXPECT_TRUE(ISDBFINUSE(held->Area()));
    EXPECT_EQ(held->table().recCount(), 1u);
    EXPECT_NE(readFile(path("error.log")).find("Shareproblem (3)"), std::string::npos);
}

TEST_F(IndexTest, UniqueSuffixAndDescendingField) {
    makeTable("A.DBF", {"m", "a", "m", "z", "a"});
    makeCatalogue({{"A", "1", "UNAME", "NAME UNIQUE", ""}, {"A", "2", "DNAME", "NAME", "", true},
                   {"A", "3", "PNAME", "NAME", "", false}},
                  true);
    QW_INDEX q = run();
    ASSERT_EQ(q.built().size(), 3u);
    // Five rows m, a, m, z, a leave three entries, one for each different name.
    EXPECT_EQ(inOrder("A.DBF", "UNAME"), (std::vector<std::string>{"a", "m", "z"}));
    EXPECT_EQ(inOrder("A.DBF", "DNAME"), (std::vector<std::string>{"z", "m", "m", "a", "a"}));
    EXPECT_EQ(inOrder("A.DBF", "PNAME"), (std::vector<std::string>{"a", "a", "m", "m", "z"}));
    auto t = Table::open(path("A.DBF"));
    ASSERT_TRUE(t->setOrder("UNAME"));
    // UNIQUE is taken off the key text and kept as a flag of the tag, so the key itself is plain
    // NAME.
    EXPECT_EQ(t->currentTag()->info().keyExpr, "NAME");
    EXPECT_TRUE(t->currentTag()->info().unique);
}

// The catalogue comes as a list of table, tag and key instead of a file. The list names INDEXSYS
// itself, and the loss of MARK shows that its index was not merely completed.
TEST_F(IndexTest, ListCatalogueRebuildsAndLeavesNoTemporaryFiles) {
    makeCatalogue({{"A", "1", "X", "NAME", ""}});
    {
        OpenOptions o;
        o.shared = false;
        auto t = Table::open(path("INDEXSYS.DBF"), o);
        ASSERT_TRUE(t->createOrder("MARK", "INDEXFILE"));
    }
    QW_INDEX q;
    q.INIT(std::vector<IndexTriple>{{"INDEXSYS", "INDEX1", "DATABASE + INDEXORDER"}}, dir, true, "", ".DBF", "DBFCDX");
    EXPECT_TRUE(q.lOK);
    EXPECT_EQ(tagsOf("INDEXSYS.DBF"), std::vector<std::string>{"INDEX1"});  // rebuilt from scratch
    EXPECT_TRUE(std::filesystem::is_empty(dir + "/tmp"));
    EXPECT_EQ(q.Get_cDlgName(), "NTXWIN32");
}

TEST_F(IndexTest, TemporaryCatalogueNamesAndStaleLeftovers) {
    const std::string tmp = dir + "/tmp/";
    // Moves a file's time back five minutes to make it count as a leftover. Only the .DBF of _Q is
    // aged, yet its .NTX must go too, so the table's age decides for both.
    auto old = [](const std::string& p) {
        std::filesystem::last_write_time(p, std::filesystem::file_time_type::clock::now() - std::chrono::minutes(5));
    };
    // Leftovers of killed runs: old ones nobody holds go, one held open and a fresh one stay.
    Table::create(tmp + "_QAAAAAA.DBF", {{"X", 'C', 1, 0}}, Driver::NTX);
    std::ofstream(tmp + "_QAAAAAA.NTX") << "x";
    old(tmp + "_QAAAAAA.DBF");
    Table::create(tmp + "_RAAAAAA.DBF", {{"X", 'C', 1, 0}}, Driver::NTX);
    old(tmp + "_RAAAAAA.DBF");
    // Must stay open past the Array2TmpDBF call: _R is as old as _Q, and being held is what saves
    // it.
    auto held = Table::open(tmp + "_RAAAAAA.DBF", {false, false, Driver::NTX});
    Table::create(tmp + "_SAAAAAA.DBF", {{"X", 'C', 1, 0}}, Driver::NTX);

    QW_INDEX q;
    std::string p = q.Array2TmpDBF({{"KUNDEN", "KNAME", "NAME"}, {"KONTAKT", "PNAME", "NAME UNIQUE"}});
    EXPECT_FALSE(std::filesystem::exists(tmp + "_QAAAAAA.DBF"));
    EXPECT_FALSE(std::filesystem::exists(tmp + "_QAAAAAA.NTX"));
    EXPECT_TRUE(std::filesystem::exists(tmp + "_RAAAAAA.DBF"));
    EXPECT_TRUE(std::filesystem::exists(tmp + "_SAAAAAA.DBF"));

    // Named after this process: eight characters, "_" and the process number in base 36.
    std::string name = p.substr(tmp.size());
    ASSERT_EQ(name.size(), 8u);
    unsigned long pid = 0, weight = 1;
    // The digits run from the lowest to the highest, so the weight grows with the position.
    // _XI90000 would give 33 + 18 * 36 + 9 * 1296 = 12345.
    for (size_t i = 1; i < 8; ++i, weight *= 36) {
        char c = name[i];
        pid += weight * static_cast<unsigned long>(c <= '9' ? c - '0' : c - 'A' + 10);
    }
    EXPECT_EQ(pid, static_cast<unsigned long>(::getpid()));
    auto t = Table::open(p + ".DBF");
    EXPECT_EQ(t->recCount(), 2u);
    t->goTo(2);
    // The field is 200 wide and filled up with blanks, so only the 11 characters of the key are
    // compared. UNIQUE stays in the text here.
    EXPECT_EQ(t->getString("INDEX").substr(0, 11), "NAME UNIQUE");
    EXPECT_EQ(t->field(t->fieldIndex("INDEX")).len, 200);
    t->close();

    // Taken (by a leftover of an earlier process of that number): the first free name of the
    // sequence.
    QW_INDEX q2;
    std::string p2 = q2.Array2TmpDBF({{"KUNDEN", "KNAME", "NAME"}});
    EXPECT_EQ(p2, tmp + "_BAAAAAA");
}

TEST_F(IndexTest, DelIndexKeepsWhatAnotherUserHoldsOpen) {
    makeTable("A.DBF", {"a"});
    makeTable("B.DBF", {"b"});
    // tb ends with each pass, so these opens hold neither table when DelIndex runs.
    for (const char* t : {"A.DBF", "B.DBF"}) {
        OpenOptions o;
        o.shared = false;
        auto tb = Table::open(path(t), o);
        ASSERT_TRUE(tb->createOrder("N", "NAME"));
    }
    // A lower-case extension with no table beside it, to check that index files are found by
    // extension in either case and not through their tables.
    std::ofstream(path("C.cdx")) << "stray";
    std::ofstream(path("vd.gid")) << "cache";
    // Set to 1 beforehand, so the 0 read later can only come from DelIndex.
    WRITEPVPROFSTRING("INDEX", "Loeschen", "1", path("Vdx.ini"));

    NetTablePtr mine = QW_NETTABLE::NEW(path("A"));
    ASSERT_TRUE(mine->lOK);
    NetTablePtr none;
    // A separate open of B stands for another workstation: its lock belongs to another open file.
    auto other = Table::open(path("B.DBF"));

    // Handles go in by address because DelIndex closes and clears them; one that is already null
    // is accepted. The result lists the full paths of the files that could not be removed.
    std::vector<std::string> kept = DelIndex(dir, {&mine, &none});
    EXPECT_EQ(mine, nullptr);
    EXPECT_FALSE(has("A.CDX"));
    EXPECT_TRUE(has("B.CDX"));
    EXPECT_FALSE(has("C.cdx"));
    EXPECT_FALSE(has("vd.gid"));
    EXPECT_EQ(kept, std::vector<std::string>{path("B.CDX")});
    EXPECT_EQ(GETPVPROFSTRING("INDEX", "Loeschen", "", path("Vdx.ini")), "0");
    EXPECT_TRUE(netTableRegistry().empty());

    other->close();
    // With B released the file goes, and the directory may be given with a closing slash and
    // without any handles.
    EXPECT_TRUE(DelIndex(dir + "/", {}).empty());
    EXPECT_FALSE(has("B.CDX"));
}

// Names with the German letters in code page 850.
std::vector<std::string> germanNames() {
    // 19 beginnings times 7 endings give records 1 to 133, and the ten duplicates below become 134
    // to 143. Record 1 has the same key as those, so eleven records share it.
    const std::vector<std::string> first = {"M\x81", "Mu", "Mv", "M\x84", "Ma", "\x8E", "A", "B", "\x99", "O", "\x94",
                                            "o", "Stra\xE1", "Stras", "Strat", "\x9A", "U", "u", "\x81"};
    const std::vector<std::string> second = {"ller", "", "\xE1", "s", "\x84t", "at", "zz"};
    std::vector<std::string> r;
    for (const auto& a : first)
        for (const auto& b : second) r.push_back(a + b);
    // Duplicates: equal keys are ordered by record number.
    for (int i = 0; i < 10; ++i) r.push_back("M\x81ller");
    return r;
}

// Checks NTXRANGE against positions found by walking the whole order, for both drivers on the same
// names.
TEST_F(IndexTest, KeyRangeCountMatchesTheOrder) {
    std::vector<std::string> names = germanNames();
    for (Driver d : {Driver::NTX, Driver::CDX}) {
        SCOPED_TRACE(d == Driver::NTX ? "NTX" : "CDX");
        NETTABLECLOSEALLDBFS();
        // Both passes use the same file names, so the table and index of the pass before must be
        // gone.
        for (const char* f : {"G.DBF", "G.CDX", "GNAME.NTX"}) std::filesystem::remove(path(f));
        makeTable("G.DBF", names, d);
        {
            OpenOptions o;
            o.shared = false;
            o.driver = d;
            auto t = Table::open(path("G.DBF"), o);
            ASSERT_TRUE(t->createOrder("GNAME", "NAME"));
        }
        // An .NTX file has to be named to be opened with the table; the .CDX needs no entry in the
        // list.
        auto t = QW_NETTABLE::NEW(path("G"), true, true, false,
                                  d == Driver::NTX ? IndexList{"GNAME.NTX"} : IndexList{},
                                  d == Driver::NTX ? "DBFNTX" : "DBFCDX");
        ASSERT_TRUE(t->lOK) << t->cError();
        Table& tb = t->table();
        // Natural order: the distance of the record numbers.
        EXPECT_EQ(NTXRANGE(5, 17), 13u);
        // The bounds may come in either order and both ends count: 17 - 5 + 1 = 13.
        EXPECT_EQ(NTXRANGE(17, 5), 13u);
        ASSERT_TRUE(tb.setOrder("GNAME"));
        std::vector<uint32_t> order;
        for (tb.goTop(); !tb.eof(); tb.skip(1)) order.push_back(tb.recno());
        ASSERT_EQ(order.size(), names.size());
        auto pos = [&](uint32_t r) { return std::find(order.begin(), order.end(), r) - order.begin(); };
        // Placed on a record before the counting calls, so the check after the loop can tell
        // whether they moved the table.
        tb.goTo(7);
        const std::pair<uint32_t, uint32_t> pairs[] = {{1, 1},   {1, 2},   {2, 1},  {3, 50}, {50, 3},
                                                       {order.front(), order.back()}, {140, 1}, {133, 134}, {60, 99}};
        for (auto [a, b] : pairs) {
            SCOPED_TRACE(std::to_string(a) + ".." + std::to_string(b));
            // Records 140 and 1 have equal keys, which sort by record number as 1, 134, 135 up to
            // 140. That is a distance of 7 and a count of 8; a record paired with itself counts 1.
            uint32_t want = static_cast<uint32_t>(std::abs(pos(a) - pos(b)) + 1);
            EXPECT_EQ(NTXRANGE(a, b), want);
            // For .NTX the order can also be chosen by its file path, and the count must be the
            // same as for the current order.
            if (d == Driver::NTX) EXPECT_EQ(NTXRANGE(a, b, path("GNAME.NTX")), want);
        }
        EXPECT_EQ(tb.recno(), 7u);  // position restored
        EXPECT_EQ(tb.orderName(), "GNAME");
    }
}

}  // namespace
}  // namespace vd::db
