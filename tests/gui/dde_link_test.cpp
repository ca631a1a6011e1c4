// The live-link server on the session bus: items of the current address, advise links per
// client, clients that leave, refusals, poke and execute, and the admin command as a client.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <memory>

#include "address/contact_fixture.h"
#include "app/ddewatch.h"
#include "data/reorg.h"
#include "data/table.h"
#include "dde/addressitems.h"
#include "dde/gui/linkbus.h"

namespace {

using vd::ui::LinkBusServer;

// Turns the event loop in slices of about 20 ms until the condition holds, and gives up with false
// once more than ms milliseconds have passed. The fixture creates the server in this same thread,
// so a plain sleep would stop it from answering. The condition is tested before the clock, so one
// that holds at once succeeds even with a limit of 0.
bool waitFor(const std::function<bool()>& cond, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// One client program: its own bus connection (its own unique name) and the values advised to it.
class Client : public QObject {
    Q_OBJECT
public:
    // connectToBus opens a private connection under a new name but hands back the existing one for
    // a name in use, so two clients alive together need different names. The Advise signal is
    // hooked up here, before a test can send AdviseStart, so no early value is missed.
    Client(const QString& name, const QString& service)
        : name_(name), service_(service),
          bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, name)) {
        bus_.connect(service_, QStringLiteral("/adr"), QStringLiteral("org.vardeno.DDE"), QStringLiteral("Advise"),
                     this, SLOT(advised(QString, QString, QByteArray)));
    }
    ~Client() override { leave(); }
    void leave() {
        // A test may let the client leave early; the destructor then calls this again and must do
        // nothing.
        if (left_) return;
        // The connection closes only when no object refers to it any more.
        bus_ = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(name_);
        left_ = true;
    }
    QString uniqueName() const { return bus_.baseService(); }
    QDBusConnection& bus() { return bus_; }

    QDBusMessage call(const QString& method, const QVariantList& args) {
        QDBusMessage m = QDBusMessage::createMethodCall(service_, QStringLiteral("/adr"),
                                                        QStringLiteral("org.vardeno.DDE"), method);
        m.setArguments(args);
        // BlockWithGui keeps an event loop turning while it waits. With a plain block the server,
        // living in this thread, could not answer and the call would run into its 5 second limit.
        // An error comes back as an ErrorMessage, so tests of refusals read errorName() from it.
        return bus_.call(m, QDBus::BlockWithGui, 5000);
    }
    // For calls that must succeed: an error reply is recorded as a test failure, but the test goes
    // on. value(0) gives an invalid QVariant when the reply has no arguments, instead of reading
    // past the end of the list.
    QVariant value(const QString& method, const QVariantList& args) {
        QDBusMessage r = call(method, args);
        EXPECT_EQ(r.type(), QDBusMessage::ReplyMessage) << method.toStdString() << ": " << r.errorMessage().toStdString();
        return r.arguments().value(0);
    }
    QByteArray request(const QString& item) {
        return value(QStringLiteral("Request"), {QStringLiteral("adr"), item, QStringLiteral("CF_TEXT")}).toByteArray();
    }

    // Item and data in order of arrival. It grows only while the event loop turns, so tests wait
    // for a size before they index into it.
    std::vector<std::pair<QString, QByteArray>> advised_;

public Q_SLOTS:
    // The parameter types must agree with the SLOT text in the constructor. That text is matched
    // at run time, so a change made here alone still compiles but no value arrives.
    void advised(const QString& topic, const QString& item, const QByteArray& data) {
        advised_.emplace_back(item, data);
    }

private:
    QString name_, service_;
    QDBusConnection bus_;
    bool left_ = false;
};

// QByteArray(s) stops before the terminating NUL, so it is added by hand: z("Bonn") is five bytes
// and z("") is one. An empty value can thus be told from no data at all.
QByteArray z(const char* s) { return QByteArray(s) + QByteArray(1, '\0'); }

// Each test gets a fresh data directory and a fresh server. show() sets the current address in the
// globals, where a request finds it at once; linked clients hear of it only after heartbeat() has
// handed the new key to the server. Clients made in a test body are gone before TearDown drops the
// server.
class LinkBus : public ::testing::Test {
protected:
    // Addresses first, then contacts. Address 101 has a phone number of its own and another one at
    // its contact Berg, so a test can see which was taken; 310 has no phone but umlauts, for the
    // character set.
    vdtest::DataDir dir{{{101, "Kern & Partner", 0, "0228 1234", "Bonn", "", "Firma", "Zweigstelle"},
                         {205, "Weber", 0, "030 99", "Berlin", "Frankreich", "Herr"},
                         {310, "Müller", 0, "", "Köln"}},
                        {{101, "Berg", "Anna", "W", "0228 555"}, {205, "Fremd", "", "M"}}};
    // The process id keeps test programs that run side by side on one session bus from claiming
    // the same service name.
    QString service = QStringLiteral("org.vardeno.vdtest.p%1").arg(QCoreApplication::applicationPid());
    std::unique_ptr<LinkBusServer> server;
    int refusedShown = 0;

    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so without a bus no test
        // goes on with a null server.
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "session bus needed (dbus-run-session)";
        server = std::make_unique<LinkBusServer>(vd::dde::makeAddressServer(), QDBusConnection::sessionBus(), service);
        ASSERT_TRUE(server->start());
        server->onUnicodeRefused = [this] { ++refusedShown; };
    }
    void TearDown() override { server.reset(); }
    // Returns a client that has already opened its conversation on the topic adr. The counter
    // keeps connection names apart within a test; a test that needs a client without a
    // conversation builds a Client directly.
    std::unique_ptr<Client> client(const QString& name) {
        auto c = std::make_unique<Client>(name + QString::number(++clients_), service);
        EXPECT_TRUE(c->value(QStringLiteral("Connect"), {QStringLiteral("adr")}).toBool());
        return c;
    }
    void show(int number, const std::string& contact) {
        // PART2 holds the contact's record number, not its name, and 0 stands for no contact. The
        // address number is not looked up here, so show(999, "") can point at an address that does
        // not exist.
        vd::G().KUN2 = vd::STR(number, 6);
        vd::G().PART2 = contact.empty() ? 0 : dir.contactRecno(number, contact);
    }
    // What the heartbeat does when the current address changed.
    void heartbeat() { server->check(vd::ddeKey(vd::G().KUN2, vd::G().PART2)); }

private:
    int clients_ = 0;
};

TEST_F(LinkBus, RequestGivesEveryItemAsAnsiTextWithNul) {
    struct Case {
        int number;
        std::string contact;
        QString item;
        QByteArray bytes;
    };
    // an1, an2 and an3 carry the same address lines and differ in the separator: vertical tab, CR
    // LF and tab. The last line is ended too, and an empty line shows as two separators in a row.
    // With Berg chosen, tel is the contact's 0228 555; without a contact it is the firm's 0228
    // 1234.
    const std::vector<Case> cases = {
        {101, "Berg", "an1", z("Firma\vKern & Partner\vZweigstelle\vFrau Berg\v\v BONN\v")},
        {101, "Berg", "an2", z("Firma\r\nKern & Partner\r\nZweigstelle\r\nFrau Berg\r\n\r\n BONN\r\n")},
        {101, "Berg", "an3", z("Firma\tKern & Partner\tZweigstelle\tFrau Berg\t\t BONN\t")},
        {101, "Berg", "fname", z("Kern & Partner Zweigstelle")},
        {101, "Berg", "tel", z("0228 555")},
        {101, "Berg", "fax", z("")},
        {101, "Berg", "notiz", z("")},
        {101, "Berg", "pname", z("Frau Anna Berg")},
        {101, "Berg", "vname", z("Anna")},
        {101, "Berg", "ort", z("Bonn")},
        {101, "", "tel", z("0228 1234")},
        {101, "", "pname", z("")},
        {205, "", "an2", z("Herr\r\nWeber\r\n\r\n BERLIN\r\nFRANKREICH\r\n")},
        {310, "", "fname", z("M\xFCller")},  // Windows ANSI, not UTF-8
        {310, "", "ort", z("K\xF6ln")},
        {999, "", "an2", z("")},  // no such address
    };
    // One conversation serves all the cases, which shows that the address is looked up at each
    // request and not fixed at Connect.
    auto c = client("req");
    for (const auto& k : cases) {
        show(k.number, k.contact);
        EXPECT_EQ(c->request(k.item), k.bytes) << k.number << " " << k.item.toStdString();
    }
}

TEST_F(LinkBus, EmptyAddressTableAndSwitchedOffBase) {
    auto c = client("empty");
    vd::G().KUN2 = "0";
    for (const char* item : {"an2", "fname", "tel", "ort"}) EXPECT_EQ(c->request(item), z("")) << item;
    // Written while the server is already running, so the switch must take effect without a
    // restart. show() then picks an address that does exist; the message can therefore come only
    // from the switch, not from a missing record.
    vdtest::writeFile(dir.data() + "Vdx.ini", "[Vardeno]\nAdressen=0\n");
    show(101, "Berg");
    EXPECT_EQ(c->request("fname"), z("Keine Adressen vorhanden!"));
}

TEST_F(LinkBus, RefusalsAndErrorsAreAnswersNotCrashes) {
    // Built directly rather than through client(), so it is on the bus but has not sent Connect.
    Client stranger(QStringLiteral("stranger"), service);
    // Never connected: no data.
    QDBusMessage r = stranger.call("Request", {"adr", "fname", "CF_TEXT"});
    EXPECT_EQ(r.errorName(), "org.vardeno.DDE.Error.NotConnected");
    // Unknown topic or wildcard: no conversation.
    EXPECT_FALSE(stranger.value("Connect", {"xyz"}).toBool());
    EXPECT_FALSE(stranger.value("Connect", {""}).toBool());

    auto c = client("err");
    EXPECT_EQ(c->call("Request", {"adr", "nix", "CF_TEXT"}).errorName(), "org.vardeno.DDE.Error.UnknownItem");
    EXPECT_EQ(c->call("Request", {"xyz", "fname", "CF_TEXT"}).errorName(), "org.vardeno.DDE.Error.UnknownItem");
    // A request in another format still answers text.
    show(101, "");
    // The answer is the same ANSI bytes with NUL as for CF_TEXT. Only the request is lenient about
    // the format: AdviseStart with CF_UNICODETEXT is refused.
    EXPECT_EQ(c->value("Request", {"adr", "ort", "CF_UNICODETEXT"}).toByteArray(), z("Bonn"));
    // Wrong argument types: the bus answers with an error, the server lives on.
    EXPECT_EQ(c->call("Request", {42, "ort"}).type(), QDBusMessage::ErrorMessage);
    // A QString travels as a D-Bus string, not as a byte array, so the call does not fit the
    // method's signature.
    EXPECT_EQ(c->call("Poke", {"adr", "ort", QString("kein Byte-Feld")}).type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(c->request("ort"), z("Bonn"));
}

TEST_F(LinkBus, UnicodeAdviseIsRefusedAndTheUserIsTold) {
    auto c = client("uni");
    QDBusMessage r = c->call("AdviseStart", {"adr", "an2", "CF_UNICODETEXT"});
    EXPECT_EQ(r.errorName(), "org.vardeno.DDE.Error.FormatRefused");
    EXPECT_TRUE(r.errorMessage().contains("unformatierter Unicodetext"));
    // The error reply may reach the client before the note is shown, so the counter is waited for
    // instead of read at once.
    EXPECT_TRUE(waitFor([&] { return refusedShown == 1; }));
    EXPECT_EQ(server->core().linkCount("adr", "an2"), 0u);
    // The refusal leaves no link behind and does not end the conversation: the same client may
    // link the same item as text straight away.
    EXPECT_TRUE(c->value("AdviseStart", {"adr", "an2", "CF_TEXT"}).toBool());
    EXPECT_EQ(server->core().linkCount("adr", "an2"), 1u);
}

TEST_F(LinkBus, ManyUnicodeAdvisesAreEachRefusedButShowOneNote) {
    // Every call gets its error; the user sees one note, also while it is open and other
    // clients keep asking (the note is modal: its loop answers the bus meanwhile).
    auto a = client("uni_a");
    auto b = client("uni_b");
    std::vector<QDBusPendingCall> fromB;
    // Takes the place of the counter from SetUp and plays the open modal note: it sends 20 more
    // requests from b and stays inside until all are answered. The server must therefore answer
    // while its own callback has not yet returned.
    server->onUnicodeRefused = [&] {
        ++refusedShown;
        QDBusMessage m = QDBusMessage::createMethodCall(service, QStringLiteral("/adr"),
                                                        QStringLiteral("org.vardeno.DDE"), QStringLiteral("AdviseStart"));
        m << QString("adr") << QString("an1") << QString("CF_UNICODETEXT");
        for (int i = 0; i < 20; ++i) fromB.push_back(b->bus().asyncCall(m, 5000));
        waitFor([&] {
            for (auto& c : fromB)
                if (!c.isFinished()) return false;
            return true;
        });
    };
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(a->call("AdviseStart", {"adr", "an2", "CF_UNICODETEXT"}).errorName(), "org.vardeno.DDE.Error.FormatRefused");
    // The size is tested first because back() on an empty vector is undefined, and the list stays
    // empty until the callback has run.
    ASSERT_TRUE(waitFor([&] { return fromB.size() == 20 && fromB.back().isFinished(); }));
    for (auto& c : fromB) EXPECT_EQ(c.reply().errorName(), "org.vardeno.DDE.Error.FormatRefused");
    // A second note that was wrongly queued gets its chance to appear here, before the count is
    // taken.
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(refusedShown, 1);
    EXPECT_EQ(server->core().linkCount("adr", "an2"), 0u);
    EXPECT_EQ(server->core().linkCount("adr", "an1"), 0u);
}

TEST_F(LinkBus, OneClientStoppingLeavesTheOtherLinked) {
    auto a = client("a");
    auto b = client("b");
    for (auto* c : {a.get(), b.get()}) EXPECT_TRUE(c->value("AdviseStart", {"adr", "fname", "CF_TEXT"}).toBool());
    EXPECT_TRUE(b->value("AdviseStart", {"adr", "ort", "CF_TEXT"}).toBool());

    show(205, "");
    heartbeat();
    // AdviseStart itself sends no value, so one change gives a one signal for its single link and
    // b two.
    ASSERT_TRUE(waitFor([&] { return a->advised_.size() == 1 && b->advised_.size() == 2; }));
    EXPECT_EQ(a->advised_[0], std::make_pair(QString("fname"), z("Weber")));

    // A stops; B goes on receiving.
    EXPECT_TRUE(a->value("AdviseStop", {"adr", "fname"}).toBool());
    show(101, "");
    heartbeat();
    // b goes from 2 to 4 values for its two links. a, which has stopped, must stay at 1.
    ASSERT_TRUE(waitFor([&] { return b->advised_.size() == 4; }));
    EXPECT_EQ(b->advised_[2], std::make_pair(QString("fname"), z("Kern & Partner Zweigstelle")));
    EXPECT_EQ(b->advised_[3], std::make_pair(QString("ort"), z("Bonn")));

    // The same key again: nothing new.
    heartbeat();
    show(101, "Berg");  // only the contact changed: still a new key
    heartbeat();
    // From 4 to 6: the repeated key sends nothing, the new contact sends both items again. The
    // town is still Bonn and is sent all the same, so the key decides and not the value.
    ASSERT_TRUE(waitFor([&] { return b->advised_.size() == 6; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(a->advised_.size(), 1u);

    // B vanishes without a word: its links end, the server goes on.
    const std::string bName = b->uniqueName().toStdString();
    b->leave();
    // The server learns of the departure through the bus, some time after the connection has
    // closed.
    ASSERT_TRUE(waitFor([&] { return !server->core().isConnected(bName); }));
    EXPECT_EQ(server->core().linkCount("adr", "ort"), 0u);
    // AdviseStop ended a's link but not its conversation, so a can link again without a new
    // Connect.
    EXPECT_TRUE(a->value("AdviseStart", {"adr", "tel", "CF_TEXT"}).toBool());
    show(310, "");
    heartbeat();
    ASSERT_TRUE(waitFor([&] { return a->advised_.size() == 2; }));
    EXPECT_EQ(a->advised_[1], std::make_pair(QString("tel"), z("")));
}

TEST_F(LinkBus, PokeAndExecute) {
    auto c = client("poke");
    // The length is given because the data holds NULs: three letters and two NULs make 5 bytes. An
    // unknown item is answered with 0 here, whereas a Request for it gives an error.
    EXPECT_EQ(c->value("Poke", {"adr", "ort", QByteArray("neu\0\0", 5)}).toUInt(), 0x8000u);
    EXPECT_EQ(c->value("Poke", {"adr", "nix", QByteArray("x")}).toUInt(), 0u);
    EXPECT_EQ(c->value("Execute", {QByteArray("[irgendwas]")}).toUInt(), 0x8000u);
    // One byte more than the limit, the smallest size that must be refused.
    const QByteArray big(int(vd::dde::kMaxIncoming) + 1, 'x');
    EXPECT_EQ(c->call("Poke", {"adr", "ort", big}).errorName(), "org.vardeno.DDE.Error.TooLarge");
    EXPECT_EQ(c->call("Execute", {big}).errorName(), "org.vardeno.DDE.Error.TooLarge");
    // The poked data became the item's change key: the next check with a new key advises.
    EXPECT_TRUE(c->value("AdviseStart", {"adr", "ort", "CF_TEXT"}).toBool());
    show(205, "");
    // The address has moved to 205, yet nothing is sent: the key equals the poked text without its
    // trailing NULs. heartbeat() then brings a key made from the address, which differs.
    server->check("neu");
    QCoreApplication::processEvents();
    EXPECT_TRUE(c->advised_.empty());
    heartbeat();
    EXPECT_TRUE(waitFor([&] { return c->advised_.size() == 1; }));
}

TEST_F(LinkBus, LargePokeIsRefusedAndTheServerStillAnswers) {
    // Data near the bus's limit for one byte array (64 MiB): refused, and the connection that
    // carries the services keeps answering the next normal request.
    auto c = client("gross");
    const qsizetype mib = 1024 * 1024;
    for (qsizetype size : {60 * mib, 64 * mib - 64}) {
        SCOPED_TRACE(size);
        const QByteArray huge(size, 'x');
        EXPECT_EQ(c->call("Poke", {"adr", "ort", huge}).errorName(), "org.vardeno.DDE.Error.TooLarge");
        // The address changes before each request, so Berlin and then Bonn must be fresh answers
        // and not a reply left over from an earlier call.
        show(205, "");
        EXPECT_EQ(c->request("ort"), z("Berlin"));
        EXPECT_EQ(c->call("Execute", {huge}).errorName(), "org.vardeno.DDE.Error.TooLarge");
        show(101, "");
        EXPECT_EQ(c->request("ort"), z("Bonn"));
    }
}

TEST_F(LinkBus, RequestKeepsTheWindowsTablePlace) {
    show(101, "Berg");  // the values seek address 101 and contact record 1
    auto& t = dir.addresses();
    auto& k = dir.contacts();
    ASSERT_TRUE(t.setOrder("KUNDX"));
    t.goTo(dir.addressRecno(310));
    k.setOrder(0);
    // Record 2 is the contact Fremd, while the requests need record 1. Both tables thus stand
    // where the server has to move away and come back.
    k.goTo(2);
    auto c = client("place");
    // The answers do not matter here, only where the tables stand afterwards.
    for (const char* item : {"an2", "fname", "tel", "pname", "notiz"}) c->request(item);
    EXPECT_EQ(t.orderName(), "KUNDX");
    EXPECT_EQ(t.recno(), dir.addressRecno(310));
    EXPECT_EQ(k.orderName(), "");
    EXPECT_EQ(k.recno(), 2u);
    // In another order, and at the end of the table.
    t.setOrder(0);
    t.goTo(t.recCount() + 1);
    c->request("an1");
    EXPECT_EQ(t.orderName(), "");
    EXPECT_TRUE(t.eof());
}

// While the tables are away for a reorganisation, requests are refused instead of opening them.
TEST_F(LinkBus, RequestsWaitForTheReorganisation) {
    auto c = client("busy");
    show(101, "");
    QTemporaryDir other;
    // The table to be reorganised lies in a directory of its own, so the fixture's tables keep
    // their contents and the last request can be compared with Bonn.
    vd::db::Table::create(other.filePath("PROBE.DBF").toStdString(), {{"NAME", 'C', 10, 0}}, vd::db::Driver::CDX);
    QString during;
    vd::db::ReorgHooks hooks;
    hooks.text = [&](const std::string&) {
        // Runs in the middle of the reorganisation; call() turns the event loop, so the server
        // answers at that very moment. Once an error name has been caught, later texts send no
        // more requests.
        if (during.isEmpty()) during = c->call("Request", {"adr", "ort", "CF_TEXT"}).errorName();
    };
    hooks.reindex = [](const std::string&) { return true; };
    vd::db::reorganise(other.path().toStdString(), hooks);
    EXPECT_EQ(during, "org.vardeno.DDE.Error.Busy");
    EXPECT_EQ(c->request("ort"), z("Bonn"));
}

// The admin command as another program would use it: a value, then a value as it changes.
TEST_F(LinkBus, AdminCommandGetsAndWatches) {
    const QString vdadm = QStringLiteral(VD_TEST_BINARY_DIR "/../vdadm");
    show(310, "");
    auto run = [&](const QStringList& args, const std::function<void()>& meanwhile = {}) {
        QProcess p;
        p.start(vdadm, args);
        // Any state but Starting will do, so a command that has already finished does not hold the
        // test up.
        EXPECT_TRUE(waitFor([&] { return p.state() == QProcess::Running || p.state() == QProcess::NotRunning; }));
        if (meanwhile) meanwhile();
        // QProcess's own waiting functions would block this thread, and with it the server that
        // the command is talking to.
        EXPECT_TRUE(waitFor([&] { return p.state() == QProcess::NotRunning; }, 15000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return QString::fromUtf8(p.readAllStandardOutput());
    };
    EXPECT_EQ(run({"link", "get", "fname", "--service", service}), "Müller\n");
    // Address 310 has no salutation, so the text begins with an empty line. It already ends in a
    // line break, and the command adds none; after fname it does.
    EXPECT_EQ(run({"link", "get", "an2", "--service", service}), "\r\nMüller\r\n\r\n KÖLN\r\n");

    const QString out = run({"link", "watch", "ort", "fname", "--count", "2", "--service", service}, [&] {
        // Wait until the client's links stand, then move to another address.
        ASSERT_TRUE(waitFor([&] { return server->core().linkCount("adr", "fname") == 1; }, 10000));
        show(101, "Berg");
        heartbeat();
    });
    // First the present values in the order asked for, then the two changes that --count 2 allows.
    // The changes arrive with fname first, although ort was named first.
    EXPECT_EQ(out, "ort\tKöln\nfname\tMüller\nfname\tKern & Partner Zweigstelle\nort\tBonn\n");
    // It said goodbye: no conversation is left behind.
    EXPECT_TRUE(waitFor([&] { return server->core().conversations().empty(); }));
}

// Stands outside the fixture because no server may own the service name: the command must end by
// itself with code 1 and say why on standard error.
TEST(LinkBusAdmin, NoProgramRunningIsAClearMessage) {
    QProcess p;
    p.start(QStringLiteral(VD_TEST_BINARY_DIR "/../vdadm"),
            {"link", "get", "tel", "--service", "org.vardeno.vdtest.niemand"});
    ASSERT_TRUE(waitFor([&] { return p.state() == QProcess::NotRunning; }, 15000));
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError()).contains("läuft nicht"));
}

}  // namespace

#include "dde_link_test.moc"
