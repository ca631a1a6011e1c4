// Publishing to a CardDAV address book: the server's answers parsed, the state of what was sent,
// and whole pushes against a real server (Radicale on 127.0.0.1 with a scratch storage folder).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "address/address.h"
#include "app/appobject.h"
#include "app/globals.h"
#include "data/nettable.h"
#include "data/table.h"
#include "carddav/radicale.h"
#include "exchange/carddav.h"
#include "util/codepage.h"

namespace fs = std::filesystem;
using namespace vd::dav;

namespace {

// The program under test is expected one directory above the test binaries. The string literals
// join at compile time, so VD_TEST_BINARY_DIR has to be a literal too.
const std::string kVdadm = VD_TEST_BINARY_DIR "/../vdadm";

using davtest::scratch;
using davtest::writeFile;

// The code stays -1 when the program could not be started or was ended by a signal. A check
// against 0 or 1 then fails instead of taking that for a normal exit.
struct RunResult {
    int code = -1;
    std::string out, err;
};

// A program with its arguments (no shell), output caught in files.
RunResult runProgram(std::vector<std::string> argv, const std::string& dir) {
    // The file names are fixed per folder, so a second run in the same folder overwrites the first
    // one's output. Earlier results stay valid because both files are read into strings before
    // returning.
    const std::string out = dir + "/run.out", err = dir + "/run.err";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // With /dev/null as its input, a program that asks for something meets end of file at once
    // instead of holding up the test.
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The pointers lead into argv's own strings. argv is taken by value, so these are writable and
    // live until the spawn; the closing null pointer marks the end of the list.
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    RunResult r;
    // posix_spawnp returns an error number rather than setting -1, so 0 means a child exists and
    // pid may be waited for.
    if (posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ) == 0) {
        int st = 0;
        ::waitpid(pid, &st, 0);
        // WEXITSTATUS has a meaning only after a normal exit, hence the WIFEXITED test before it.
        r.code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    posix_spawn_file_actions_destroy(&fa);
    // Reading comes after waitpid, when the child has finished writing. A file that was never
    // created simply yields an empty string.
    std::ifstream o(out), e(err);
    std::stringstream so, se;
    so << o.rdbuf();
    se << e.rdbuf();
    r.out = so.str();
    r.err = se.str();
    return r;
}

// ---- Pieces -------------------------------------------------------------------------------

TEST(CardDavPieces, MultistatusWithAnyPrefixAndRelativeHrefs) {
    // The same DAV: namespace appears here once as the default and once under the prefix x, so a
    // parser has to match the namespace and not the prefix. The three responses also vary the
    // href: absolute path, relative folder, relative file.
    const std::string body = R"(<?xml version="1.0"?>
<multistatus xmlns="DAV:" xmlns:C="urn:ietf:params:xml:ns:carddav">
 <response><href>/anna/</href><propstat><prop>
   <resourcetype><collection/></resourcetype>
   <current-user-principal><href>/principals/anna/</href></current-user-principal>
   <C:addressbook-home-set><href>https://dav.example/home/anna/</href></C:addressbook-home-set>
 </prop><status>HTTP/1.1 200 OK</status></propstat>
 <propstat><prop><getetag/></prop><status>HTTP/1.1 404 Not Found</status></propstat></response>
 <response><href>b%C3%BCro/</href><propstat><prop><resourcetype><collection/><C:addressbook/></resourcetype></prop>
   <status>HTTP/1.1 200 OK</status></propstat></response>
 <x:response xmlns:x="DAV:"><x:href>card.vcf</x:href><x:propstat><x:prop><x:getetag>"e1"</x:getetag></x:prop>
   <x:status>HTTP/1.1 200 OK</x:status></x:propstat></x:response>
</multistatus>)";
    auto rs = parseMultistatus(body, "http://127.0.0.1:5232/anna/");
    ASSERT_EQ(rs.size(), 3u);
    // Hrefs are resolved against the request URL: "/anna/" replaces its whole path, while
    // "b%C3%BCro/" below is appended to it and keeps its percent escapes. A full URL such as the
    // home set stays on its own host.
    EXPECT_EQ(rs[0].href, "http://127.0.0.1:5232/anna/");
    EXPECT_TRUE(rs[0].collection);
    EXPECT_FALSE(rs[0].addressbook);
    EXPECT_EQ(rs[0].principal, "http://127.0.0.1:5232/principals/anna/");
    EXPECT_EQ(rs[0].home, "https://dav.example/home/anna/");
    EXPECT_EQ(rs[0].etag, "");  // only in a 404 propstat
    EXPECT_EQ(rs[1].href, "http://127.0.0.1:5232/anna/b%C3%BCro/");
    EXPECT_TRUE(rs[1].addressbook);
    EXPECT_EQ(rs[2].href, "http://127.0.0.1:5232/anna/card.vcf");
    EXPECT_EQ(rs[2].etag, "\"e1\"");
}

TEST(CardDavPieces, ServerTextIsDataNotInstructions) {
    const std::string dir = scratch("vd-dav");
    writeFile(dir + "/secret.txt", "GEHEIM");
    // An external entity must not pull a local file into the answer.
    const std::string xxe = "<?xml version=\"1.0\"?><!DOCTYPE m [<!ENTITY x SYSTEM \"file://" + dir +
                            "/secret.txt\">]><multistatus xmlns=\"DAV:\"><response><href>a.vcf</href><propstat><prop>"
                            "<getetag>&x;</getetag></prop><status>HTTP/1.1 200 OK</status></propstat></response>"
                            "</multistatus>";
    // How the entity ends up is left open, empty or otherwise; what counts is that the response is
    // still parsed and the file's content does not appear in it.
    auto rs = parseMultistatus(xxe, "http://h/b/");
    ASSERT_EQ(rs.size(), 1u);
    EXPECT_EQ(rs[0].etag.find("GEHEIM"), std::string::npos);
    // An empty body, a login page and a cut-off answer must throw. Returned as a list without
    // entries, they would look just like an address book with no cards in it.
    for (const char* bad : {"", "<html><body>Anmeldung</body></html>", "<multistatus xmlns=\"DAV:\"><response>"})
        EXPECT_THROW(parseMultistatus(bad, "http://h/"), std::runtime_error) << bad;
    fs::remove_all(dir);
}

TEST(CardDavPieces, ResolveUrl) {
    // The second and third case differ only in the base's trailing slash: "/a/b/" keeps b, giving
    // /a/b/x.vcf, while "/a/b" has its last segment replaced, giving /a/x.vcf. A collection URL
    // therefore needs its slash.
    struct Case {
        const char *base, *href, *want;
    } cases[] = {
        {"http://h:1/a/b/", "/c/", "http://h:1/c/"},
        {"http://h:1/a/b/", "x.vcf", "http://h:1/a/b/x.vcf"},
        {"http://h:1/a/b", "x.vcf", "http://h:1/a/x.vcf"},
        {"http://h:1", "x.vcf", "http://h:1/x.vcf"},
        {"http://h:1/a/", "https://o/p/", "https://o/p/"},
    };
    for (const auto& c : cases) EXPECT_EQ(resolveUrl(c.base, c.href), c.want) << c.base << " + " << c.href;
}

TEST(CardDavPieces, DifferencesIgnoreFoldingAndOrder) {
    const std::string sent = "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Jürgen Scholz\r\nTEL;TYPE=cell:0171 1\r\n"
                             "NOTE:eine sehr lange Bemerkung\r\nEND:VCARD\r\n";
    const std::string server = "BEGIN:VCARD\r\nVERSION:4.0\r\nPRODID:-//Telefon//DE\r\nNOTE:eine sehr lan\r\n ge Bemerkung\r\n"
                               "FN:Jürgen Scholz\r\nTEL;TYPE=cell:0171 2\r\nEND:VCARD\r\n";
    // "-" marks a line found only in the sent card, "+" one found only on the server, so a changed
    // line gives a pair. The folded NOTE, joined without the line break and the one blank, equals
    // the sent one, and the PRODID added by the server is not reported.
    EXPECT_EQ(cardDifferences(sent, server), (std::vector<std::string>{"- TEL;TYPE=cell:0171 1", "+ TEL;TYPE=cell:0171 2"}));
    EXPECT_TRUE(cardDifferences(sent, sent).empty());
}

TEST(CardDavPieces, StateRoundTripAndDamage) {
    const std::string dir = scratch("vd-dav") + "/";
    EXPECT_TRUE(loadState(dir).cards.empty());  // nothing sent yet
    State s;
    s.url = "http://h/";
    s.book = "http://h/anna/büro/";
    // The state file separates fields by tabs, so a tab inside a label would shift the fields
    // after it. The label is expected back with a blank in its place, while the multi-line card
    // text below must return unchanged.
    s.cards["urn:uuid:1"] = SentCard{"1.vcf", "\"e\"", "abc", "A100001", "Müller\tGmbH"};
    s.sentText["urn:uuid:1"] = "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:urn:uuid:1\r\nFN:Müller\r\nEND:VCARD\r\n";
    saveState(dir, s);
    State r = loadState(dir);
    EXPECT_EQ(r.url, s.url);
    EXPECT_EQ(r.book, s.book);
    ASSERT_EQ(r.cards.size(), 1u);
    EXPECT_EQ(r.cards["urn:uuid:1"].etag, "\"e\"");
    EXPECT_EQ(r.cards["urn:uuid:1"].label, "Müller GmbH");
    EXPECT_EQ(r.sentText["urn:uuid:1"], s.sentText["urn:uuid:1"]);
    // First a valid header with a card line that is too short, then a wrong header. Both must
    // throw: an empty state would claim that nothing was ever sent, which is right only when no
    // state has been saved.
    writeFile(stateFile(dir), "VARDENO-CARDDAV 1\nurl\thttp://h/\ncard\tnur zwei\n");
    EXPECT_THROW(loadState(dir), std::runtime_error);
    writeFile(stateFile(dir), "irgendwas\n");
    EXPECT_THROW(loadState(dir), std::runtime_error);
    fs::remove_all(dir);
}

// ---- Against a real server ----------------------------------------------------------------

// Counts the requests that changed something on the server (a refused condition changes
// nothing), and all requests.
class Counting : public Transport {
public:
    // Only a reference is kept, so the wrapped transport must outlive this object.
    explicit Counting(Transport& t) : t_(t) {}
    HttpResponse request(const std::string& m, const std::string& u, const std::vector<std::string>& h,
                         const std::string& b) override {
        // Counted before the call, so a request that ends in an exception is included.
        ++all;
        HttpResponse r = t_.request(m, u, h, b);
        // The integer division keeps the hundreds: 201 and 204 give 2 and count, a refused
        // precondition with 412 gives 4 and does not.
        if ((m == "PUT" || m == "DELETE" || m == "MKCOL" || m == "PROPPATCH") && r.status / 100 == 2) ++changing[m];
        return r;
    }
    int changes() const {
        int n = 0;
        for (const auto& [m, c] : changing) n += c;
        return n;
    }
    // Reading a method that was not used through operator[] inserts a 0, which leaves the sum in
    // changes() as it is. The tests clear the map before a push whose requests they count
    // separately.
    std::map<std::string, int> changing;
    int all = 0;

private:
    Transport& t_;
};

// One server process serves the whole suite. The tests stay apart because SetUp gives each its own
// book, named after the test, and its own scratch folder with a fresh demo stock of 300.
class CardDavServer : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new davtest::Radicale; }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    static std::string base() { return server_->base(); }

    void SetUp() override {
        ASSERT_TRUE(server_->up()) << "radicale antwortet nicht (Paket radicale fehlt?)";
        http_ = makeCurlTransport("anna", "geheim");
        book_ = server_->makeBook(::testing::UnitTest::GetInstance()->current_test_info()->name());
        ASSERT_FALSE(book_.empty());
        work_ = scratch("vd-dav-data");
        dir_ = work_ + "/daten/";
        RunResult init = runProgram({kVdadm, "init", dir_, "--demo", "300"}, work_);
        ASSERT_EQ(init.code, 0) << init.err;
    }
    void TearDown() override {
        closeStock();
        fs::remove_all(work_);
    }

    void openStock() {
        vd::G().DEFPFAD = dir_;
        // The application object is initialised first and then handed over to setOAPP, which takes
        // ownership. From there on the tests reach the tables through OAPP().
        auto a = std::make_unique<vd::VD_DDE>();
        a->INIT(dir_);
        vd::setOAPP(std::move(a));
        vd::G().KUN2 = "0";
    }
    // TearDown calls this even when a test stopped halfway or the stock was not open, hence the
    // null check. Table references taken through OAPP() must not be used after it.
    void closeStock() {
        if (vd::OAPP()) vd::OAPP()->closeTables();
        vd::db::NETTABLECLOSEALLDBFS();
        vd::setOAPP(nullptr);
    }
    // Call this with the stock closed, since it opens and closes the stock itself. The cards are
    // returned by value and remain usable afterwards.
    std::vector<Card> cards(const State& s) {
        openStock();
        auto c = buildCards(s);
        closeStock();
        return c;
    }

    // This asks the server object and not http_, so looking at the result does not alter the
    // counters of a Counting transport.
    std::map<std::string, std::string> serverCards() { return server_->cards(book_); }

    static davtest::Radicale* server_;
    std::unique_ptr<Transport> http_;
    std::string book_, work_, dir_;
};
davtest::Radicale* CardDavServer::server_ = nullptr;

TEST_F(CardDavServer, PushIsIncrementalAndLeavesServerEdits) {
    // The pushes below share one state and build on each other, so the steps cannot be reordered
    // or run singly.
    Counting count(*http_);
    State state;
    auto all = cards(state);
    // One card per address and per contact person; every card with its own UID.
    openStock();
    // The counts are copied out as plain numbers, because the tables are gone after closeStock.
    const uint32_t addresses = vd::OAPP()->kundenst()->table().recCount();
    const uint32_t contacts = vd::OAPP()->kontakt()->table().recCount();
    closeStock();
    ASSERT_EQ(all.size(), addresses + contacts);
    std::set<std::string> uids;
    for (const auto& c : all) uids.insert(c.uid);
    ASSERT_EQ(uids.size(), all.size());

    // From the server's root: principal, home set and address book are found.
    PushResult first = push(count, base(), state, all);
    ASSERT_TRUE(first.ok) << first.message;
    EXPECT_EQ(first.book, book_);
    EXPECT_EQ(first.created, static_cast<int>(all.size()));
    EXPECT_EQ(count.changing["PUT"], static_cast<int>(all.size()));
    auto onServer = serverCards();
    ASSERT_EQ(onServer.size(), all.size());
    for (const auto& c : all) {
        ASSERT_TRUE(onServer.count(c.uid)) << c.label;
        EXPECT_NE(onServer[c.uid].find("FN:" + c.label), std::string::npos) << c.label;
    }
    // Umlauts arrive as UTF-8.
    bool umlaut = false;
    for (const auto& [uid, text] : onServer) umlaut = umlaut || text.find("\xC3") != std::string::npos;
    EXPECT_TRUE(umlaut);

    // Nothing changed: nothing sent, not even a question.
    count.changing.clear();
    count.all = 0;
    PushResult again = push(count, base(), state, cards(state));
    ASSERT_TRUE(again.ok) << again.message;
    // Not even a listing is fetched, so the comparison must rest on the state alone: the rebuilt
    // cards match what it noted as sent.
    EXPECT_EQ(count.all, 0);
    EXPECT_EQ(again.unchanged, static_cast<int>(all.size()));

    // Five addresses changed and two deleted (all without contact persons): seven requests.
    openStock();
    vd::db::Table& k = vd::OAPP()->kundenst()->table();
    std::vector<uint32_t> plain;
    for (uint32_t r = 1; r <= k.recCount() && plain.size() < 7; ++r) {
        k.goTo(r);
        // An address with contact persons stands for several cards, and changing or deleting it
        // could cause further requests. Without them, five changes and two deletions give exactly
        // 5 PUT and 2 DELETE.
        if (k.getNumber("ANZANSPR") == 0 && k.getNumber("KUNDEN_NR") != 999999) plain.push_back(r);
    }
    ASSERT_EQ(plain.size(), 7u);
    for (int i = 0; i < 5; ++i) {
        k.goTo(plain[i]);
        // A record is locked before it is written, and the change is committed before the lock is
        // released.
        ASSERT_TRUE(k.lockRecord());
        k.putString("TELEFON", "040/" + std::to_string(1000 + i));
        k.commit();
        k.unlockRecord(plain[i]);
    }
    for (int i = 5; i < 7; ++i)
        ASSERT_EQ(vd::addr::deleteAddress(plain[i], [](uint32_t) { return uintptr_t(0); }).kind,
                  vd::addr::DeleteResult::Kind::Deleted);
    closeStock();
    count.changing.clear();
    PushResult changed = push(count, base(), state, cards(state));
    ASSERT_TRUE(changed.ok) << changed.message;
    EXPECT_EQ(changed.updated, 5);
    EXPECT_EQ(changed.deleted, 2);
    EXPECT_EQ(count.changing["PUT"], 5);
    EXPECT_EQ(count.changing["DELETE"], 2);
    EXPECT_EQ(serverCards().size(), all.size() - 2);

    // A phone edits a card; the office changes the same address: the push leaves the card.
    openStock();
    // Record 1 still exists here: plain was filled in ascending order, so the two deleted entries,
    // its sixth and seventh, are at least records 6 and 7.
    vd::OAPP()->kundenst()->table().goTo(1);
    // An address card's key is "A" plus its number, as in A100001. The cast keeps decimals out of
    // the key.
    const std::string firstKey = "A" + std::to_string(static_cast<int>(vd::OAPP()->kundenst()->table().getNumber("KUNDEN_NR")));
    closeStock();
    auto now = cards(state);
    auto it = std::find_if(now.begin(), now.end(), [&](const Card& c) { return c.key == firstKey; });
    ASSERT_NE(it, now.end());
    const Card edited = *it;
    std::string phoneCopy = edited.text;
    phoneCopy.insert(phoneCopy.find("END:VCARD"), "TEL;TYPE=cell:0171 999\r\n");
    // The edit goes through http_ without a condition, so the server accepts it and the counters
    // are untouched. The state still holds the etag from before the edit.
    ASSERT_EQ(http_->request("PUT", book_ + edited.href, {"Content-Type: text/vcard"}, phoneCopy).status / 100, 2);
    openStock();
    {
        vd::db::Table& t = vd::OAPP()->kundenst()->table();
        t.goTo(1);
        ASSERT_TRUE(t.lockRecord());
        // The office's change is needed for a conflict to arise: with an unchanged local card the
        // push would have nothing to send, as the second push showed.
        t.putString("TELEFON", "040/4711");
        t.commit();
        t.unlockRecord(1);
    }
    closeStock();
    count.changing.clear();
    PushResult left = push(count, base(), state, cards(state));
    ASSERT_EQ(left.conflicts.size(), 1u) << left.message;
    EXPECT_EQ(left.conflicts[0].uid, edited.uid);
    EXPECT_EQ(left.conflicts[0].kind, Conflict::Kind::ChangedOnServer);
    EXPECT_EQ(count.changes(), 0);
    EXPECT_NE(serverCards()[edited.uid].find("0171 999"), std::string::npos);

    // The report names the card and the phone's line.
    auto report = pullReport(*http_, base(), state);
    ASSERT_FALSE(report.empty());
    std::string all_lines;
    for (const auto& l : report) all_lines += l + "\n";
    EXPECT_NE(all_lines.find(edited.label), std::string::npos) << all_lines;
    EXPECT_NE(all_lines.find("Server:   TEL;TYPE=cell:0171 999"), std::string::npos) << all_lines;

    // Forced, the office's copy wins.
    PushOptions force;
    force.force = true;
    PushResult forced = push(count, base(), state, cards(state), force);
    EXPECT_TRUE(forced.conflicts.empty());
    EXPECT_EQ(forced.updated, 1);
    EXPECT_EQ(serverCards()[edited.uid].find("0171 999"), std::string::npos);
    // The forced push must also have updated the state; with the old entry the report would still
    // list a difference.
    EXPECT_TRUE(pullReport(*http_, base(), state).empty());
}

TEST_F(CardDavServer, ContactPersonsKeepTheirCardsWhenAnotherIsDeleted) {
    State state;
    auto before = cards(state);
    ASSERT_TRUE(push(*http_, book_, state, before).ok);
    // The first address with two or more contact persons loses its first one.
    openStock();
    vd::db::Table& p = vd::OAPP()->kontakt()->table();
    // The map is ordered by address number and its record lists ascend, so the victim is the first
    // person of the lowest suitable address. Taking the first matters: UIDs derived from position
    // would shift for the persons after it.
    std::map<int, std::vector<uint32_t>> byAddress;
    for (uint32_t r = 1; r <= p.recCount(); ++r) {
        p.goTo(r);
        byAddress[static_cast<int>(p.getNumber("KUNDNR1"))].push_back(r);
    }
    uint32_t victim = 0;
    for (const auto& [n, recs] : byAddress)
        if (recs.size() >= 2 && n != 999999) {
            victim = recs.front();
            break;
        }
    ASSERT_NE(victim, 0u);
    p.goTo(victim);
    ASSERT_TRUE(p.lockRecord());
    // The person is detached by giving the record another address number, not by deleting the
    // record. buildCards then yields no card for it, which the size check below confirms.
    p.putNumber("KUNDNR1", 999999);
    p.commit();
    p.unlockRecord(victim);
    closeStock();
    auto after = cards(state);
    std::set<std::string> uidsBefore, uidsAfter;
    for (const auto& c : before) uidsBefore.insert(c.uid);
    for (const auto& c : after) uidsAfter.insert(c.uid);
    // Exactly one card fewer, every other UID unchanged.
    EXPECT_EQ(after.size(), before.size() - 1);
    for (const auto& u : uidsAfter) EXPECT_TRUE(uidsBefore.count(u)) << u;
    PushResult r = push(*http_, book_, state, after);
    ASSERT_TRUE(r.ok) << r.message;
    // If another person's UID had changed, the push would show it as an extra deletion together
    // with a creation.
    EXPECT_EQ(r.deleted, 1);
    EXPECT_EQ(r.created, 0);
}

TEST_F(CardDavServer, CardsOfARunThatLostItsStateAreRecognised) {
    State sent;
    auto all = cards(sent);
    ASSERT_TRUE(push(*http_, book_, sent, all).ok);
    // A phone edits one card; then the state of the run is lost (killed before it was saved).
    std::string phoneCopy = all.back().text;
    phoneCopy.insert(phoneCopy.find("END:VCARD"), "NOTE:vom Telefon\r\n");
    ASSERT_EQ(http_->request("PUT", book_ + all.back().href, {"Content-Type: text/vcard"}, phoneCopy).status / 100, 2);
    State lost;
    Counting count(*http_);
    // With an empty state the push has to compare with what the server holds. Cards with the same
    // content count as unchanged; for the edited one nothing tells which side changed it, so it is
    // reported as OnlyOnServer and left alone.
    PushResult r = push(count, book_, lost, cards(lost));
    EXPECT_EQ(count.changes(), 0);
    EXPECT_EQ(r.unchanged, static_cast<int>(all.size()) - 1);
    ASSERT_EQ(r.conflicts.size(), 1u);
    EXPECT_EQ(r.conflicts[0].kind, Conflict::Kind::OnlyOnServer);
    EXPECT_EQ(r.conflicts[0].uid, all.back().uid);
    // Recognised cards are noted: the next push is quiet but for the one left.
    PushResult again = push(count, book_, lost, cards(lost));
    // The counter was not cleared in between, so this covers both pushes.
    EXPECT_EQ(count.changes(), 0);
    EXPECT_EQ(again.conflicts.size(), 1u);
}

TEST_F(CardDavServer, AdminCommandWithPasswordFileAndSettings) {
    // A password file others can read is refused before anything is sent.
    writeFile(work_ + "/pw", "geheim\n", 0644);
    RunResult loose = runProgram({kVdadm, "carddav", "push", dir_, "--url", base(), "--user", "anna", "--password-file",
                           work_ + "/pw"},
                          work_);
    EXPECT_EQ(loose.code, 1);
    EXPECT_NE(loose.err.find("chmod 600"), std::string::npos) << loose.err;
    // The exit code alone would not show that the refusal came before the first upload; the empty
    // book does.
    EXPECT_TRUE(serverCards().empty());

    // Wrong password: a German message, exit 1, the password not in the output.
    writeFile(work_ + "/pw", "falsch\n", 0600);
    RunResult wrong = runProgram({kVdadm, "carddav", "push", dir_, "--url", book_, "--user", "anna", "--password-file",
                            work_ + "/pw"},
                           work_);
    EXPECT_EQ(wrong.code, 1);
    EXPECT_NE(wrong.err.find("401"), std::string::npos) << wrong.err;
    EXPECT_EQ((wrong.out + wrong.err).find("falsch"), std::string::npos);

    // URL and user from the installation settings, the password from an owner-only file.
    writeFile(dir_ + "Vdx.ini", "[CardDAV]\nURL=" + book_ + "\nBenutzer=anna\n");
    writeFile(work_ + "/pw", "geheim\n", 0600);
    RunResult ok = runProgram({kVdadm, "carddav", "push", dir_, "--password-file", work_ + "/pw"}, work_);
    EXPECT_EQ(ok.code, 0) << ok.err;
    EXPECT_NE(ok.out.find("unverändert"), std::string::npos) << ok.out;
    EXPECT_FALSE(serverCards().empty());
    RunResult second = runProgram({kVdadm, "carddav", "push", dir_, "--password-file", work_ + "/pw"}, work_);
    EXPECT_EQ(second.code, 0) << second.err;
    // This is a new process, so the zeros depend on the first run having saved its state. The
    // leading blank keeps "10 neu" from matching.
    EXPECT_NE(second.out.find(" 0 neu, 0 geändert, 0 gelöscht"), std::string::npos) << second.out;
    RunResult report = runProgram({kVdadm, "carddav", "pull", dir_, "--report", "--password-file", work_ + "/pw"}, work_);
    EXPECT_EQ(report.code, 0) << report.err;
    EXPECT_NE(report.out.find("entsprechen dem zuletzt Gesendeten"), std::string::npos) << report.out;
}

}  // namespace
