// The table access class: registry and counts, name and alias rules, driver choice, the
// exclusive-against-shared question, index header checks, far skips, work tables, helpers.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base/errlog.h"
#include "base/texts.h"
#include "data/datahooks.h"
#include "data/dberror.h"
#include "data/nettable.h"
#include "data/table.h"
#include "data/workarea.h"

namespace vd::db {
namespace {

// Takes the place of the user interface and notes what the table code asks of it. endProcess
// merely counts, so a test runs on past the point where the program would end, and what follows
// that call is exercised as well.
struct RecordingHooks : DataHooks {
    struct Box {
        std::string title, text;
    };
    std::vector<Box> messages, questions;
    std::vector<bool> answers;          // consumed in order; empty = No
    std::function<void()> onAsk;        // runs before the answer is given
    int ends = 0;
    int waits = 0;

    void message(const std::string& title, const std::string& text) override { messages.push_back({title, text}); }
    bool askYesNo(const std::string& title, const std::string& text) override {
        questions.push_back({title, text});
        // onAsk runs before an answer is taken, so a test can change the situation while the
        // question is open, as another user would.
        if (onAsk) onAsk();
        if (answers.empty()) return false;
        bool a = answers.front();
        answers.erase(answers.begin());
        return a;
    }
    void endProcess() override { ++ends; }
    void progressOpen(const std::string&) override {}
    void progressText(const std::string&) override {}
    bool progressUpdate(int, int) override { return true; }
    void progressClose() override {}
    // Counts without sleeping, so retry loops run through at once and the number of waits can be
    // checked.
    void waitPumping(int) override { ++waits; }
};

// A file that cannot be opened gives an empty string, so a log that was never written reads as one
// without entries.
std::string readFile(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string& p, const std::string& data) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << data;
}

// Gives every test its own directory, error log and data context. The context holds a pointer to
// hooks, which is why hooks is declared before ctx and outlives it. Tests reset the recorder by
// assigning to it, which keeps its address.
class NetTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "vdnettable-XXXXXX").string();
        // mkdtemp writes the generated name over the six X, so it needs a writable buffer that
        // ends in a zero byte.
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        ASSERT_NE(::mkdtemp(buf.data()), nullptr);
        dir = buf.data();
        savedLog = errLogSettings();
        ErrLogSettings s;
        s.fileName = dir + "/error.log";
        s.append = true;
        setErrLogSettings(s);
        resetErrLogRun();
        DataContext c;
        c.hooks = &hooks;
        ctx = std::make_unique<ScopedDataContext>(c);
    }
    void TearDown() override {
        // Tables are closed first, while the context, its hooks and the log in the test directory
        // are still in place. The directory goes last, and the error_code form keeps a failed
        // removal from throwing.
        NETTABLECLOSEALLDBFS();
        WorkAreas::instance().closeAll();
        ctx.reset();
        setErrLogSettings(savedLog);
        resetErrLogRun();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    std::string path(const std::string& name) const { return dir + "/" + name; }
    std::string log() const { return readFile(dir + "/error.log"); }

    // A table with a NAME field and the given names.
    void makeTable(const std::string& name, Driver d, const std::vector<std::string>& names = {"Meier"},
                   bool memo = false) {
        std::vector<FieldDef> f{{"NAME", 'C', 20, 0}};
        if (memo) f.push_back({"NOTIZ", 'M', 10, 0});
        Table::create(path(name), f, d);
        OpenOptions o;
        // Written through an exclusive table outside the registry and closed at the end, so a test
        // starts with a free file and a count of zero.
        o.shared = false;
        o.driver = d;
        auto t = Table::open(path(name), o);
        for (const auto& n : names) {
            t->appendBlank();
            t->putString("NAME", n);
        }
        t->commit();
        t->close();
    }

    std::string dir;
    RecordingHooks hooks;
    ErrLogSettings savedLog;
    std::unique_ptr<ScopedDataContext> ctx;
};

// Looks for the exact registered name, which carries the upper-case file name and the extension. A
// table that is not registered gives 0.
int registeredCount(const std::string& name) {
    for (auto& e : netTableRegistry())
        if (e.name == name) return e.count;
    return 0;
}

TEST_F(NetTableTest, SameTableByTwoSpellingsIsOneObjectAndSecondAxitCloses) {
    makeTable("KUNDENST.DBF", Driver::CDX);
    auto a = QW_NETTABLE::NEW(path("kundenst"));
    ASSERT_TRUE(a->lOK) << a->cError();
    auto b = QW_NETTABLE::NEW(path("KUNDENST.DBF"));
    ASSERT_TRUE(b->lOK);
    // Both spellings lead to the same registered name, so the second NEW returns the first object
    // and raises its count to 2.
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->Dateiname(), path("KUNDENST.DBF"));
    EXPECT_EQ(registeredCount(path("KUNDENST.DBF")), 2);
    EXPECT_EQ(WorkAreas::instance().current(), a->Area());

    // The number is fetched beforehand because Area() gives 0 once the table is closed.
    int area = a->Area();
    a->Axit();
    EXPECT_TRUE(ISDBFINUSE(area));
    EXPECT_EQ(registeredCount(path("KUNDENST.DBF")), 1);
    b->Axit();
    EXPECT_FALSE(ISDBFINUSE(area));
    // a gave up its reference first, yet it sees the close made through b, since both point to one
    // object.
    EXPECT_EQ(a->Area(), 0);
    EXPECT_TRUE(netTableRegistry().empty());
    EXPECT_THROW(a->table(), DbError);
}

TEST_F(NetTableTest, LowerCaseFileOnDiskIsFoundAndKeepsTheDirectory) {
    makeTable("adressen.dbf", Driver::CDX, {"A", "B", "C"});
    std::filesystem::create_directory(path("Daten"));
    makeTable("Daten/liste.dbf", Driver::CDX, {"X"});

    // The name given matches the file on disk in neither form: Adressen against adressen.dbf. The
    // extension is added, the name is found without regard to case, and the object reports it in
    // capitals.
    auto t = QW_NETTABLE::NEW(path("Adressen"));
    ASSERT_TRUE(t->lOK) << t->cError();
    EXPECT_EQ(t->Dateiname(), path("ADRESSEN.DBF"));
    EXPECT_EQ(t->table().recCount(), 3u);

    auto u = QW_NETTABLE::NEW(path("Daten/liste"));
    ASSERT_TRUE(u->lOK) << u->cError();
    EXPECT_EQ(u->Dateiname(), path("Daten/LISTE.DBF"));  // directory kept as given
    // Case is ignored for the file name but not for the directory: Daten is found, daten is not.
    EXPECT_TRUE(EXISTFILE(path("Daten/LISTE.DBF")));
    EXPECT_FALSE(EXISTFILE(path("daten/LISTE.DBF")));
}

TEST_F(NetTableTest, AxitForceAndKeepOpen) {
    struct Case {
        const char* what;
        int opens;
        bool force, keepOpen;
        int calls;
        bool openAfter;
        int countAfter;
    };
    // With three opens, one Axit that keeps the table open takes the count to 2. With a single
    // open, three such calls leave it at 1, as the last reference stays.
    const Case cases[] = {
        {"force closes whatever the count", 3, true, false, 1, false, 0},
        {"keep open never closes the last reference", 1, false, true, 3, true, 1},
        {"keep open still releases extra references", 3, false, true, 1, true, 2},
        {"plain release of the only reference", 1, false, false, 1, false, 0},
        {"plain release of one of two", 2, false, false, 1, true, 1},
    };
    makeTable("T.DBF", Driver::CDX);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NetTablePtr t;
        // Each NEW returns the same object and raises the count, so keeping the last pointer is
        // enough.
        for (int i = 0; i < c.opens; ++i) t = QW_NETTABLE::NEW(path("T"));
        ASSERT_TRUE(t->lOK);
        int area = t->Area();
        for (int i = 0; i < c.calls; ++i) t->Axit(c.force, c.keepOpen);
        EXPECT_EQ(ISDBFINUSE(area), c.openAfter);
        EXPECT_EQ(registeredCount(path("T.DBF")), c.countAfter);
        EXPECT_EQ(t->Area() != 0, c.openAfter);
        // Clears what the case left open, so the next one counts from zero.
        NETTABLECLOSEALLDBFS();
    }
}

TEST_F(NetTableTest, AliasRules) {
    struct Case {
        const char* file;
        const char* alias;
    };
    // A leading digit becomes a letter counted from A, so 0815 gives A815 and 1ABC gives BABC. A
    // blank turns into an underscore, ~ into 1 and $ into S, the leading # is dropped, and the
    // name ends at its first dot.
    const Case cases[] = {
        {"/d/kundenst.dbf", "KUNDENST"}, {"/d/1ABC.DBF", "BABC"},        {"/d/0815.DBF", "A815"},
        {"/d/MY TABLE.DBF", "MY_TABLE"}, {"/d/A~B.DBF", "A1B"},          {"/d/#TMP.DBF", "TMP"},
        {"/d/$X$.DBF", "SXS"},           {"/d/X.Y.DBF", "X"},            {"C:KUNDEN.DBF", "KUNDEN"},
    };
    for (const Case& c : cases) EXPECT_EQ(baseAlias(c.file), c.alias) << c.file;
}

TEST_F(NetTableTest, AliasInUseRaisesTheLastCharacter) {
    // Same file name in three directories: these are different tables for the registry, but they
    // want the same alias.
    for (const char* sub : {"a", "b", "c"}) {
        std::filesystem::create_directory(path(sub));
        makeTable(std::string(sub) + "/KUNDEN.DBF", Driver::CDX);
    }
    makeTable("1ABC.DBF", Driver::CDX);
    auto a = QW_NETTABLE::NEW(path("a/KUNDEN"));
    auto b = QW_NETTABLE::NEW(path("b/KUNDEN"));
    auto c = QW_NETTABLE::NEW(path("c/KUNDEN"));
    auto d = QW_NETTABLE::NEW(path("1abc"));
    ASSERT_TRUE(a->lOK && b->lOK && c->lOK && d->lOK);
    EXPECT_EQ(a->Alias(), "KUNDEN");
    EXPECT_EQ(b->Alias(), "KUNDEO");
    // KUNDEN and KUNDEO are both taken by now, so the last letter is raised twice, from N to P.
    EXPECT_EQ(c->Alias(), "KUNDEP");
    EXPECT_EQ(d->Alias(), "BABC");
    // Work areas are found by alias without regard to case.
    EXPECT_EQ(WorkAreas::instance().find("kundeo"), b->Area());
    EXPECT_NE(a->Area(), b->Area());
}

TEST_F(NetTableTest, ExclusiveRequestAgainstSharedOpen) {
    makeTable("KONTAKT.DBF", Driver::CDX);
    // Builds the expected question from the text table, with the path in place of %s, so the test
    // does not repeat the wording.
    const std::string question = [&] {
        std::string q = _T2(214);
        q.replace(q.find("%s"), 2, path("KONTAKT.DBF"));
        return q;
    }();

    // One course of the dialogue: the answers in order, whether the other holder lets go
    // meanwhile, and the number of questions and process ends that must result.
    struct Case {
        const char* what;
        bool showBox;
        std::vector<bool> answers;
        bool otherClosesOnAsk;
        bool ok;
        size_t questions;
        int ends;
    };
    // In the second case the first Yes leads to another try, which finds the table still shared
    // and asks again; the No then ends it. That makes two questions and one end.
    const std::vector<Case> cases = {
        {"No fails and ends", true, {false}, false, false, 1, 1},
        {"Yes looks again, then No", true, {true, false}, false, false, 2, 1},
        {"Yes after the other user closed it opens exclusively", true, {true}, true, true, 1, 0},
        {"without box: no question, no end", false, {}, false, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hooks = RecordingHooks{};
        resetErrLogRun();
        std::filesystem::remove(path("error.log"));
        auto shared = QW_NETTABLE::NEW(path("KONTAKT"));
        ASSERT_TRUE(shared->lOK);
        hooks.answers = c.answers;
        // Runs inside the NEW below, while the question is open. shared holds the one reference,
        // so its Axit closes the file and the next try gets it exclusively.
        if (c.otherClosesOnAsk) hooks.onAsk = [&] { shared->Axit(); };
        auto excl = QW_NETTABLE::NEW(c.showBox, path("KONTAKT"), false);
        EXPECT_EQ(excl->lOK, c.ok);
        ASSERT_EQ(hooks.questions.size(), c.questions);
        for (auto& q : hooks.questions) {
            EXPECT_EQ(q.title, _T2(106));
            EXPECT_EQ(q.text, question);
        }
        EXPECT_EQ(hooks.ends, c.ends);
        if (c.ok) {
            EXPECT_FALSE(excl->lShared);
            EXPECT_NE(excl, shared);
            EXPECT_EQ(registeredCount(path("KONTAKT.DBF")), 1);
        } else {
            EXPECT_NE(excl, shared);
            // The failed object never entered the registry, so its Axit must not lower the count
            // that belongs to the shared one.
            excl->Axit();  // releasing the failed object leaves the shared one alone
            EXPECT_EQ(registeredCount(path("KONTAKT.DBF")), 1);
            EXPECT_TRUE(ISDBFINUSE(shared->Area()));
            std::string l = log();
            EXPECT_NE(l.find("Datenbank " + path("KONTAKT.DBF") +
                             " konnte nicht geöffnet werden (Shareproblem (3))!"),
                      std::string::npos);
            EXPECT_NE(l.find(c.showBox ? "nach Hinweis an User mit KillTask() beendet" : "nicht beendet"),
                      std::string::npos);
        }
        NETTABLECLOSEALLDBFS();
    }
}

TEST_F(NetTableTest, DriverChoiceFromTheFiles) {
    // The files beside the table, the driver argument and the context on one side, the driver
    // expected on the other.
    struct Case {
        const char* ext;  // sibling file present ("" none)
        const char* arg;
        bool app;
        const char* defaultDriver;
        const char* driver;
    };
    // In these cases a memo or .CDX file outranks a short argument such as CDX and the default. A
    // full name such as DBFCDX wins even over a .DBT. With neither file nor argument the default
    // counts if there is an app; without one the result is DBFNTX, and the short CDX is not heeded
    // either.
    const Case cases[] = {
        {".DBT", "", true, "DBFCDX", "DBFNTX"},   {".DBT", "CDX", true, "DBFCDX", "DBFNTX"},
        {".FPT", "", true, "DBFCDX", "DBFCDX"},   {".FPT", "NTX", true, "DBFCDX", "DBFCDX"},
        {".CDX", "", true, "DBFNTX", "DBFCDX"},   {"", "", true, "DBFCDX", "DBFCDX"},
        {"", "NTX", true, "DBFCDX", "DBFNTX"},   {"", "CDX", true, "DBFNTX", "DBFCDX"},
        {"", "", true, "DBFNTX", "DBFNTX"},      {"", "NTX", true, "DBFNTX", "DBFNTX"},
        {".DBT", "", false, "DBFCDX", "DBFNTX"}, {".FPT", "", false, "DBFCDX", "DBFCDX"},
        {".CDX", "", false, "DBFCDX", "DBFCDX"}, {"", "", false, "DBFCDX", "DBFNTX"},
        {"", "CDX", false, "DBFCDX", "DBFNTX"},  {"", "DBFCDX", false, "DBFNTX", "DBFCDX"},
        {".DBT", "DBFCDX", true, "DBFCDX", "DBFCDX"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ext) + " arg=" + c.arg + (c.app ? " app" : " no app") + " default=" +
                     c.defaultDriver);
        // Removes both spellings, so a file from the case before cannot decide this one.
        for (const char* e : {".DBT", ".FPT", ".CDX"}) {
            std::filesystem::remove(path(std::string("X") + e));
            std::filesystem::remove(path(std::string("x") + e));
        }
        if (*c.ext) writeFile(path(std::string("x") + c.ext), "");  // lower case on disk: found all the same
        // The case needs its own app flag and default driver, and this context applies to one pass
        // of the loop.
        DataContext ctxCase;
        ctxCase.hooks = &hooks;
        ctxCase.hasApp = c.app;
        ctxCase.defaultDriver = c.defaultDriver;
        ScopedDataContext scope(ctxCase);
        EXPECT_EQ(chooseDriver(path("X.DBF"), c.arg), c.driver);
    }
}

TEST_F(NetTableTest, OpenUsesTheDriverOfTheMemoFile) {
    makeTable("NOTES.DBF", Driver::NTX, {"a"}, true);  // .DBT memo
    makeTable("PLAIN.DBF", Driver::CDX);
    makeTable("FOX.DBF", Driver::CDX, {"a"}, true);  // .FPT memo
    auto n = QW_NETTABLE::NEW(path("NOTES"));
    auto p = QW_NETTABLE::NEW(path("PLAIN"));
    auto f = QW_NETTABLE::NEW(path("FOX"));
    ASSERT_TRUE(n->lOK && p->lOK && f->lOK);
    EXPECT_EQ(n->RDD(), "DBFNTX");
    // Checks the opened table as well as the name kept in the object, so the two cannot drift
    // apart. No driver is passed; the .DBT beside NOTES is what calls for NTX.
    EXPECT_EQ(n->table().driver(), Driver::NTX);
    EXPECT_EQ(p->RDD(), "DBFCDX");
    EXPECT_EQ(f->RDD(), "DBFCDX");
    EXPECT_EQ(f->xRDD(), "DBFCDX");
}

TEST_F(NetTableTest, MissingTable) {
    struct Case {
        bool showBox;
        bool localInstallation;
        bool expectNotFoundLog;
        size_t boxes;
        int ends;
    };
    // With the box the user gets one message and the process is ended; without it the failure
    // shows in the log and in lOK.
    const Case cases[] = {
        {true, false, true, 1, 1},
        {false, false, true, 0, 0},
        {true, true, false, 0, 0},  // check skipped: the open itself fails (logged, no box)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.showBox ? "box" : "no box") + (c.localInstallation ? " local" : ""));
        hooks = RecordingHooks{};
        resetErrLogRun();
        std::filesystem::remove(path("error.log"));
        DataContext cc;
        cc.hooks = &hooks;
        cc.localInstallation = c.localInstallation;
        ScopedDataContext scope(cc);
        auto t = QW_NETTABLE::NEW(c.showBox, path("fehlt"));
        EXPECT_FALSE(t->lOK);
        EXPECT_EQ(hooks.messages.size(), c.boxes);
        EXPECT_EQ(hooks.ends, c.ends);
        if (c.boxes) {
            EXPECT_EQ(hooks.messages[0].title, _T2(106));
            EXPECT_EQ(hooks.messages[0].text, "Die Datenbank " + path("FEHLT.DBF") + " existiert nicht!");
        }
        std::string l = log();
        // Comparing the search result with the flag tests both directions: the entry must be there
        // when expected and must be absent otherwise.
        EXPECT_EQ(l.find("Datenbank " + path("FEHLT.DBF") + " wurde nicht gefunden!") != std::string::npos,
                  c.expectNotFoundLog);
        if (c.expectNotFoundLog)
            EXPECT_NE(l.find(c.showBox ? "nach Hinweis an User mit KillTask() beendet" : "nicht beendet "),
                      std::string::npos);
        else
            EXPECT_NE(l.find("Fehler in QW_NETTABLE bei DBUSEAREA() Area->"), std::string::npos);
        EXPECT_TRUE(netTableRegistry().empty());
    }
}

TEST_F(NetTableTest, DamagedTableFailsWithoutBoxAndIsLogged) {
    // Ten bytes cannot hold the 32 bytes of a dBase header, so the file is found but the open
    // fails.
    writeFile(path("KAPUTT.DBF"), std::string(10, 'x'));
    auto t = QW_NETTABLE::NEW(path("KAPUTT"));
    EXPECT_FALSE(t->lOK);
    EXPECT_TRUE(hooks.messages.empty());
    EXPECT_EQ(hooks.ends, 0);
    EXPECT_FALSE(t->cError().empty());
    std::string l = log();
    EXPECT_NE(l.find("Fehler in QW_NETTABLE bei DBUSEAREA() Area->"), std::string::npos);
    // The log must repeat the arguments of the failed open, among them driver, path and alias.
    EXPECT_NE(l.find("   F DBFCDX " + path("KAPUTT.DBF") + " KAPUTT T F"), std::string::npos);
    EXPECT_TRUE(netTableRegistry().empty());
    // A failed open may leave neither a registry entry nor an occupied work area.
    EXPECT_TRUE(WorkAreas::instance().openSlots().empty());
}

// An NTX header with the given fields (278 bytes, or cut).
std::string ntxHeader(unsigned sig, unsigned ver, uint32_t root, unsigned item, unsigned key, const std::string& expr,
                      size_t size = 1024) {
    // The whole page is built first and cut at the end, so a short file differs from a sound one
    // in its length alone.
    std::string h(1024, '\0');
    // Stores a number with the low byte first. The root offset is written as two such halves, so
    // 1024 becomes the bytes 00 04 00 00 from offset 4.
    auto put16 = [&](size_t o, unsigned v) {
        h[o] = static_cast<char>(v & 0xFF);
        h[o + 1] = static_cast<char>((v >> 8) & 0xFF);
    };
    put16(0, sig);
    put16(2, ver);
    put16(4, root & 0xFFFF);
    put16(6, root >> 16);
    put16(12, item);
    put16(14, key);
    // Overwrites as many bytes as the expression has, so the page keeps its length and the zeros
    // behind it end the text.
    h.replace(22, expr.size(), expr);
    h.resize(size);
    return h;
}

TEST_F(NetTableTest, ReadIndexHeaderChecks) {
    makeTable("KUNDEN.DBF", Driver::NTX);
    struct Case {
        const char* what;
        std::string bytes;
        const char* failure;  // nullptr = accepted
    };
    // Each refused header has one fault and is otherwise like the sound one. An item is the key
    // plus 8 bytes, so 28 fits a key of 20 and 20 does not; 277 bytes is one short of the 278 a
    // header takes.
    const std::vector<Case> cases = {
        {"short file", ntxHeader(6, 1, 1024, 28, 20, "NAME", 277), "Datei zu klein"},
        {"signature 0", ntxHeader(0, 1, 1024, 28, 20, "NAME"), "Kennzeichnungstyp falsch"},
        {"version 0", ntxHeader(6, 0, 1024, 28, 20, "NAME"), "CA-Corvex-Versionnummer falsch"},
        {"first page below 1024", ntxHeader(6, 1, 512, 28, 20, "NAME"), "Offset der ersten Indexseite nicht möglich"},
        {"item size not key + 8", ntxHeader(6, 1, 1024, 20, 20, "NAME"), "Schlüssellänge nicht möglich"},
        {"sound header", ntxHeader(6, 1, 1024, 28, 20, "UPPER(NAME)"), nullptr},
    };
    auto t = QW_NETTABLE::NEW(path("KUNDEN"));
    ASSERT_TRUE(t->lOK);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hooks = RecordingHooks{};
        resetErrLogRun();
        std::filesystem::remove(path("error.log"));
        writeFile(path("IDX.NTX"), c.bytes);
        auto key = t->ReadIndex(path("IDX.NTX"));
        if (!c.failure) {
            ASSERT_TRUE(key.has_value());
            EXPECT_EQ(*key, "UPPER(NAME)");
            EXPECT_TRUE(hooks.messages.empty());
            continue;
        }
        EXPECT_FALSE(key.has_value());
        EXPECT_FALSE(t->lOK);
        // rfind from position 0 matches at the start or not at all, so the message must begin with
        // the reason and may go on with details.
        EXPECT_EQ(t->cError().rfind(c.failure, 0), 0u) << t->cError();
        std::string l = log();
        EXPECT_NE(l.find(c.failure), std::string::npos);
        EXPECT_NE(l.find("Die Datei " + path("IDX.NTX") + " ist keine dBase Indexdatei!"), std::string::npos);
        ASSERT_EQ(hooks.messages.size(), 1u);
        EXPECT_EQ(hooks.messages[0].text, "Die Datei " + path("IDX.NTX") + " ist keine dBase Indexdatei!");
        EXPECT_EQ(hooks.ends, 1);
        // ReadIndex has cleared the flag, and the same object serves the next case.
        t->lOK = true;
    }

    hooks = RecordingHooks{};
    // A file that is not there goes down another path than a bad header: it gets its own message,
    // of which the box text is compared by its beginning.
    EXPECT_FALSE(t->ReadIndex(path("NIRGENDS.NTX")).has_value());
    ASSERT_EQ(hooks.messages.size(), 1u);
    EXPECT_EQ(hooks.messages[0].text.rfind("Die Datei " + path("NIRGENDS.NTX") + " läßt sich nicht öffnen!", 0), 0u);
    EXPECT_NE(log().find("läßt sich nicht öffnen! Möglicherweise wird sie von einem anderem Programm benutzt"),
              std::string::npos);
}

TEST_F(NetTableTest, IndexListCheckedWhenTheSwitchesAreOff) {
    makeTable("KUNDEN.DBF", Driver::NTX, {"Zander", "Albers", "Meier"});
    makeTable("ANDERE.DBF", Driver::NTX);
    {
        OpenOptions o;
        o.shared = false;
        o.driver = Driver::NTX;
        auto k = Table::open(path("KUNDEN.DBF"), o);
        ASSERT_TRUE(k->createOrder("KNAME", "NAME"));
        k->close();
        Table::create(path("ANDERE2.DBF"), {{"ORT", 'C', 20, 0}}, Driver::NTX);
        auto a = Table::open(path("ANDERE2.DBF"), o);
        // The file exists and is a sound index, so the check has to notice that its key does not
        // fit KUNDEN.
        ASSERT_TRUE(a->createOrder("KORT", "ORT"));  // its key names a field KUNDEN lacks
        a->close();
    }
    DataContext cc;
    cc.hooks = &hooks;
    cc.eVar13 = false;
    ScopedDataContext scope(cc);

    auto ok = QW_NETTABLE::NEW(path("KUNDEN"), true, true, false, IndexList{"KNAME"}, "NTX");
    ASSERT_TRUE(ok->lOK) << ok->cError() << log();
    ASSERT_TRUE(ok->table().setOrder("KNAME"));
    ok->table().goTop();
    // Record 1 is Zander, so finding Albers at the top proves that the index is in use. The field
    // is padded to 20 characters, hence the substr.
    EXPECT_EQ(ok->table().getString("NAME").substr(0, 6), "Albers");
    // Releases the table before the next open; otherwise NEW could hand back this registered
    // object and never look at the other index list.
    ok->Axit();

    auto bad = QW_NETTABLE::NEW(path("KUNDEN"), true, true, false, IndexList{"KORT"}, "NTX");
    EXPECT_FALSE(bad->lOK);
    ASSERT_EQ(hooks.messages.size(), 1u);
    std::string m218 = _T2(218);
    m218.replace(m218.find("%s"), 2, path("KORT.NTX"));
    EXPECT_EQ(hooks.messages[0].text, "1-" + m218);
    EXPECT_EQ(hooks.messages[0].title, _T2(106) + " " + path("KUNDEN.DBF"));
    EXPECT_EQ(hooks.ends, 1);
    EXPECT_NE(log().find("Die Indexdatei " + path("KORT.NTX") + " ist fehlerhaft oder paßt nicht zur Datenbank! " +
                         path("KUNDEN.DBF")),
              std::string::npos);
}

TEST_F(NetTableTest, MoreThanFifteenIndexFiles) {
    makeTable("T.DBF", Driver::CDX);
    std::vector<std::string> names;
    // One more name than the limit of 15. No such index files exist, so the test covers the length
    // of the list and not its files.
    for (int i = 1; i <= 16; ++i) names.push_back("I" + std::to_string(i));
    auto t = QW_NETTABLE::NEW(path("T"), true, true, false, IndexList{names});
    ASSERT_TRUE(t->lOK);
    // The list is cut behind the fifteenth name, and the open still succeeds.
    EXPECT_EQ(t->aIndex.size(), 15u);
    EXPECT_EQ(t->aIndex.back(), "I15");
    ASSERT_FALSE(hooks.messages.empty());
    EXPECT_EQ(hooks.messages[0].title, "Hinweis für den Entwickler");
    EXPECT_EQ(hooks.messages[0].text, path("T.DBF") +
                                          "\rCorvex-Limit bei Indextabellen überschritten!\r\nAnzahl Soll: 16\r\n"
                                          "geöffnet: 15");
    EXPECT_NE(log().find(path("T.DBF") + " Corvex-Limit bei Indextabellen überschritten!"), std::string::npos);

    // Without the box only the log entry.
    NETTABLECLOSEALLDBFS();
    hooks = RecordingHooks{};
    // This time the list comes from a function, which must be called and cut in the same way.
    auto q = QW_NETTABLE::NEW(false, path("T"), true, true, false,
                              IndexList{std::function<std::vector<std::string>()>([&] { return names; })});
    ASSERT_TRUE(q->lOK);
    EXPECT_EQ(q->aIndex.size(), 15u);
    EXPECT_TRUE(hooks.messages.empty());
}

TEST_F(NetTableTest, FastSkipNeverStopsOnADeletedRecord) {
    std::vector<std::string> names;
    for (int i = 1; i <= 400; ++i) names.push_back("N" + std::to_string(i));
    makeTable("DEL.DBF", Driver::CDX, names);
    // Deletes every third record, a solid block from 140 to 170 and the end of the table from 390,
    // so a far skip can land on a single gap, in a long one or behind the last live record.
    auto isDeleted = [](uint32_t r) { return r % 3 == 0 || (r >= 140 && r <= 170) || r >= 390; };
    {
        OpenOptions o;
        o.shared = false;
        auto t = Table::open(path("DEL.DBF"), o);
        for (uint32_t r = 1; r <= 400; ++r)
            if (isDeleted(r)) {
                t->goTo(r);
                t->deleteRecord();
            }
        t->commit();
    }
    auto t = QW_NETTABLE::NEW(path("DEL"));
    ASSERT_TRUE(t->lOK);
    Table& tb = t->table();
    tb.setShowDeleted(false);
    // Expected: n steps with deleted records visible, then forward to the next live record.
    auto expected = [&](uint32_t from, int n) -> uint32_t {
        int64_t r = static_cast<int64_t>(from) + n;
        if (r < 1) r = 1;
        if (r > 400) return 0;  // end of file
        while (r <= 400 && isDeleted(static_cast<uint32_t>(r))) ++r;
        return r > 400 ? 0 : static_cast<uint32_t>(r);
    };
    const struct {
        uint32_t from;
        int n;
    } cases[] = {{1, 150}, {2, 150}, {10, 150}, {20, 150}, {100, 150}, {200, -101}, {320, -150}, {5, 200}, {230, 160}};
    for (auto c : cases) {
        SCOPED_TRACE("from " + std::to_string(c.from) + " by " + std::to_string(c.n));
        tb.goTo(c.from);
        // FASTSKIP takes no table and moves in the current work area, which is the one NEW has
        // just selected.
        FASTSKIP(c.n);
        uint32_t want = expected(c.from, c.n);
        if (want == 0) {
            EXPECT_TRUE(tb.eof());
        } else {
            ASSERT_FALSE(tb.eof());
            EXPECT_FALSE(tb.deleted());
            EXPECT_EQ(tb.recno(), want);
        }
        // The steps are counted with deleted records visible, so the setting must be back to
        // hidden afterwards.
        EXPECT_FALSE(tb.showDeleted());
    }
    // A short skip is a plain skip over live records.
    tb.goTo(1);
    FASTSKIP(5);
    EXPECT_EQ(tb.recno(), 8u);  // 2 4 5 7 8
}

TEST_F(NetTableTest, DbCreateLocalNamesAndRetries) {
    const std::vector<FieldDef> fields{{"NAME", 'C', 10, 0}};
    struct Case {
        const char* given;
        const char* created;
    };
    // The file name is put in capitals, and .DBF is added when there is no extension; a given one
    // stays, as with LISTE.TXT.
    const Case cases[] = {
        {"work", "WORK.DBF"}, {"rest.dbf", "REST.DBF"}, {"Liste.txt", "LISTE.TXT"}, {"abc.d", "ABC.D"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        hooks = RecordingHooks{};
        EXPECT_EQ(DBCREATELOCAL(path(c.given), fields), 0);
        EXPECT_TRUE(std::filesystem::is_regular_file(path(c.created)));
        EXPECT_EQ(hooks.waits, 0);
    }
    // An old table is replaced after one delete-and-wait.
    {
        // Puts a record into the old table, so that the count of 0 at the end proves it was
        // replaced and not kept.
        auto old = Table::open(path("WORK.DBF"));
        old->appendBlank();
        old->putString("NAME", "alt");
        old->commit();
    }
    hooks = RecordingHooks{};
    EXPECT_EQ(DBCREATELOCAL(path("work"), fields), 0);
    EXPECT_EQ(hooks.waits, 1);
    EXPECT_EQ(Table::open(path("WORK.DBF"))->recCount(), 0u);

    // Something that cannot be deleted: 20 attempts, then no table.
    std::filesystem::create_directory(path("BLOCK.DBF"));
    hooks = RecordingHooks{};
    // The result is 2 here against 0 for success, and a wait follows each of the 20 attempts.
    EXPECT_EQ(DBCREATELOCAL(path("block"), fields), 2);
    EXPECT_EQ(hooks.waits, 20);
}

TEST_F(NetTableTest, ShortFileNames) {
    struct Case {
        const char* path;
        const char* dos;
        const char* open;
    };
    // Blanks are dropped first, so Brief an Kunden counts as BriefanKunden. The DOS form shortens
    // a long name to six characters and ~1, the open form cuts it to eight: Briefa~1 and BriefanK.
    // Without an extension the last part keeps its full length in the DOS form, and a.b.c loses
    // its third part in the open form.
    const Case cases[] = {
        {"C:/Program Files/Vardeno/Brief an Kunden.txt", "C:/Progra~1/Vardeno/Briefa~1.txt",
         "C:/ProgramF/Vardeno/BriefanK.txt"},
        {"/home/anna/Meine Dateien/x.doc", "/home/anna/MeineD~1/x.doc", "/home/anna/MeineDat/x.doc"},
        {"//server/share/Kundenlisten/a.b.c", "//server/share/Kunden~1/a.b.c", "//server/share/Kundenli/a.b"},
        {"/tmp/Langername", "/tmp/Langername", "/tmp/Langerna"},
        {"Kurz.txt", "Kurz.txt", "Kurz.txt"},
        {"Verzeichnis/Datei.txt", "Verzeichnis/Datei.txt", "Verzeichnis/Datei.txt"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MAKEDOSFILENAME(c.path), c.dos) << c.path;
        EXPECT_EQ(MAKEOPENFILENAME(c.path), c.open) << c.path;
    }
}

TEST_F(NetTableTest, ConvertArgsAndIfEmpty) {
    EXPECT_EQ(CONVERTARGS({}), "<none>");
    // An empty LogValue prints as NIL, an unsupported kind as Object, and a date as day, month and
    // year.
    EXPECT_EQ(CONVERTARGS({LogValue("abc"), LogValue(12), LogValue(true), LogValue(false), LogValue(),
                           LogValue(LogOther{'O'}), LogValue(Date::fromYMD(2024, 2, 29))}),
              "{ abc, 12, .T., .F., NIL, Object, 29.02.2024 }");
    // Text of nothing but blanks counts as empty; other text loses its outer blanks and keeps the
    // inner one.
    const std::pair<const char*, const char*> cases[] = {{"", "<none>"}, {"   ", "<none>"}, {" a b ", "a b"}};
    for (auto& c : cases) EXPECT_EQ(IFEMPTY(c.first), c.second);
}

TEST_F(NetTableTest, StandardDirectoryOfASharedTable) {
    makeTable("T.DBF", Driver::NTX);
    makeTable("E.DBF", Driver::CDX);
    DataContext cc;
    cc.hooks = &hooks;
    ScopedDataContext scope(cc);
    // A relative index name is to gain the table's directory and the driver's extension, while an
    // absolute one is to stay as given.
    auto t = QW_NETTABLE::NEW(path("T"), true, true, false, IndexList{"EINS", "/abs/ZWEI.IDX"});
    ASSERT_TRUE(t->lOK);
    auto e = QW_NETTABLE::NEW(path("E"), false);
    ASSERT_TRUE(e->lOK);
    EXPECT_EQ(GETCSTANDARDDBFDIR(t->Area()), dir + "/");
    // Index numbers start at 1. Without a number the function gives the directory, and a number
    // behind the end of the list gives an empty string.
    EXPECT_EQ(GETCSTANDARDDBFDIR(t->Area(), 1), dir + "/EINS.NTX");
    EXPECT_EQ(GETCSTANDARDDBFDIR(t->Area(), 2), "/abs/ZWEI.IDX");
    EXPECT_EQ(GETCSTANDARDDBFDIR(t->Area(), 3), "");
    EXPECT_EQ(GETCSTANDARDDBFDIR(e->Area()), "");  // exclusive
    EXPECT_EQ(GETCSTANDARDDBFDIR(0), "");
}

TEST_F(NetTableTest, CloseAllEmptiesTheRegistry) {
    makeTable("A.DBF", Driver::CDX);
    makeTable("B.DBF", Driver::CDX);
    auto a = QW_NETTABLE::NEW(path("A"));
    auto b = QW_NETTABLE::NEW(path("B"));
    ASSERT_TRUE(a->lOK && b->lOK);
    NETTABLECLOSEALLDBFS();
    EXPECT_TRUE(netTableRegistry().empty());
    // The test still holds the pointer, so the object lives on, but it must know that its table is
    // gone.
    EXPECT_EQ(a->Area(), 0);
    EXPECT_TRUE(WorkAreas::instance().openSlots().empty());
    // Reopening works afterwards (the files are free).
    auto x = QW_NETTABLE::NEW(path("A"), false);
    // Opened exclusively, so a shared handle left behind by the closed table would make this fail.
    EXPECT_TRUE(x->lOK);
}

}  // namespace
}  // namespace vd::db
