// Help viewer, help launcher and pictures: the processes talk on a private session bus.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <QUrl>

#include <functional>

#include "helplaunch/helplaunch.h"
#include "platform/help.h"
#include "platform/pictures.h"

namespace {

// Bus name the viewer owns while it runs. registered() takes the presence of this name as proof
// that a viewer is up, and ask() addresses its calls to it, so it must match the name vdhelp
// registers.
const QString kService = QStringLiteral("org.vardeno.help");

// The macro is a string literal joined with the rest at compile time. cleanPath then removes the
// "..", so the help folder is a sibling of the test source folder.
QString helpDir() { return QDir::cleanPath(QStringLiteral(VD_TEST_SOURCE_DIR "/../help")); }
// Resolves a program built next to the test's binary folder by its full path, so the tests run the
// freshly built program and not one installed under the same name.
QString program(const char* name) {
    return QDir::cleanPath(QStringLiteral(VD_TEST_BINARY_DIR "/../") + QLatin1String(name));
}

// Waits for a condition while the event loop runs; the limit only guards against a hang.
bool waitFor(const std::function<bool()>& cond, int limitMs = 15000) {
    // The limit counts sleeping time alone: 15000 ms at 20 ms a round makes 750 rounds. Time spent
    // inside cond() comes on top, so a condition that blocks can stretch the wait well beyond
    // limitMs.
    for (int waited = 0; waited < limitMs; waited += 20) {
        if (cond()) return true;
        // Output and state changes of a QProcess reach this process through the event loop.
        // Without this call a condition such as canReadLine() could stay false for the whole wait.
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
    // One last look, because the condition may have come true during the final sleep.
    return cond();
}

// ---------------------------------------------------------------------------------------------
// Pictures

struct PictureCase {
    // Serves both as the picture's resource name and as the name of the test case, so it must be
    // unique in the table and consist of letters, digits and underscores.
    const char* name;
    int width;
    int height;
};

// Sizes are those of the normal picture in pixels; the double-size file is derived from them in
// the test. A new picture needs just a row here to be checked.
const PictureCase kPictures[] = {
    {"knadr1", 32, 32},       {"knadr2", 32, 32},       {"knadrl1", 32, 32},
    {"knadrl2", 32, 32},      {"knsuch1", 32, 32},      {"knsuch2", 32, 32},
    {"DRUCKE_ETIK1", 32, 32}, {"DRUCKE_ETIK2", 32, 32}, {"DRUCK_ADR1", 32, 32},
    {"DRUCK_ADR2", 32, 32},   {"knadr_erf1", 32, 32},   {"knadr_erf2", 32, 32},
    {"knpart_erf1", 32, 32},  {"knpart_erf2", 32, 32},  {"kncalc1", 32, 32},
    {"kncalc2", 32, 32},      {"knkart1", 32, 32},      {"knkart2", 32, 32},
    {"BU_ADR_END_U", 32, 32}, {"BU_ADR_END_P", 32, 32}, {"VD_HAUPT", 400, 250},
    {"VD_LITE", 400, 250},    {"VD_START", 400, 250},   {"hintergrund", 480, 300},
    {"schere1", 34, 24},      {"schere2", 24, 34},      {"Notiz", 16, 16},
    {"Lampe1", 28, 22},       {"Lampe2", 28, 22},       {"Lampe3", 28, 22},
    {"kntel", 15, 15},        {"knfax", 15, 15},        {"ICON_FEHLT", 32, 32},
    {"TOOLHELPBMP", 160, 96}, {"vd_logo", 128, 64},
};

class PictureTest : public ::testing::TestWithParam<PictureCase> {};

// Loads the normal picture through the path the program itself uses, but the double-size one by
// its literal resource name. A missing @2x file would otherwise go unnoticed, as Qt falls back to
// the normal picture.
TEST_P(PictureTest, PresentWithDoubleSizeVersion) {
    const PictureCase& c = GetParam();
    const QString name = QString::fromLatin1(c.name);
    const QImage normal(vd::picturePath(name));
    ASSERT_FALSE(normal.isNull()) << c.name;
    EXPECT_EQ(normal.size(), QSize(c.width, c.height)) << c.name;
    // Read as a plain image, so the size is in real pixels: VD_HAUPT with 400 x 250 must have a
    // file of 800 x 500.
    const QImage big(QStringLiteral(":/pictures/%1@2x.png").arg(name));
    ASSERT_FALSE(big.isNull()) << c.name << "@2x";
    EXPECT_EQ(big.size(), QSize(2 * c.width, 2 * c.height)) << c.name << "@2x";
    EXPECT_FALSE(vd::picture(name).isNull()) << c.name;
}

// The lambda names each case after its picture, so a failure reads
// Frame/PictureTest.PresentWithDoubleSizeVersion/knadr1 and not a bare index.
INSTANTIATE_TEST_SUITE_P(Frame, PictureTest, ::testing::ValuesIn(kPictures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Pictures, PressedLookDiffersFromUp) {
    const char* pairs[][2] = {
        {"knadr1", "knadr2"},           {"knadrl1", "knadrl2"},
        {"knsuch1", "knsuch2"},         {"DRUCKE_ETIK1", "DRUCKE_ETIK2"},
        {"DRUCK_ADR1", "DRUCK_ADR2"},   {"knadr_erf1", "knadr_erf2"},
        {"knpart_erf1", "knpart_erf2"}, {"kncalc1", "kncalc2"},
        {"knkart1", "knkart2"},         {"BU_ADR_END_U", "BU_ADR_END_P"},
    };
    // Pixel data of the up pictures seen so far; a button whose picture is already in here shares
    // its symbol with an earlier one.
    QSet<QByteArray> upPictures;
    for (const auto& p : pairs) {
        const QImage up(vd::picturePath(QString::fromLatin1(p[0])));
        const QImage down(vd::picturePath(QString::fromLatin1(p[1])));
        ASSERT_FALSE(up.isNull() || down.isNull()) << p[0];
        // QImage compares by content, so two files with the same picture count as equal here.
        EXPECT_NE(up, down) << p[0] << " / " << p[1];
        // Each button shows its own symbol.
        const QByteArray bytes(reinterpret_cast<const char*>(up.constBits()), up.sizeInBytes());
        EXPECT_FALSE(upPictures.contains(bytes)) << p[0] << " looks like another button";
        // The QByteArray constructor copied the pixels, so the entry stays valid after the image
        // goes out of scope at the end of this round.
        upPictures.insert(bytes);
    }
}

TEST(Pictures, ProgramIconInAllSizes) {
    // These eight sizes are the ones the icon must offer below; adding a size means changing the
    // expected count of 8 as well.
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QImage img(QStringLiteral(":/pictures/Icon_1_%1.png").arg(size));
        ASSERT_FALSE(img.isNull()) << size;
        EXPECT_EQ(img.size(), QSize(size, size));
    }
    const QIcon icon = vd::programIcon();
    EXPECT_EQ(icon.availableSizes().size(), 8);
    EXPECT_EQ(icon.pixmap(QSize(48, 48)).size(), QSize(48, 48));
}

// A missing picture must come back as a null object that callers can test for, and a null name
// must behave in the same way.
TEST(Pictures, UnknownNameGivesNoPicture) {
    EXPECT_TRUE(vd::picture(QStringLiteral("Karte_gibt_es_nicht")).isNull());
    EXPECT_TRUE(vd::picture(QString()).isNull());
}

// ---------------------------------------------------------------------------------------------
// Help pages

QStringList helpPages() {
    // Lists the help folder itself without its subfolders, sorted by name, so failures come in the
    // same order on every run.
    return QDir(helpDir()).entryList({QStringLiteral("*.html")}, QDir::Files, QDir::Name);
}

QString readText(const QString& path) {
    QFile f(path);
    // A file that can't be opened yields an empty text, just like an empty file; callers that
    // assert on isEmpty() catch both.
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

// Walks every href and src of every page. Links with a scheme are judged by the scheme alone and
// not fetched; the others must name a file in the help folder and, if they carry a fragment, an id
// in that file.
TEST(HelpPages, EveryLinkResolves) {
    const QStringList pages = helpPages();
    ASSERT_GE(pages.size(), 2) << helpDir().toStdString();
    // Matches double-quoted attributes only, so pages must be written with double quotes for their
    // links to be checked.
    const QRegularExpression ref(QStringLiteral(R"re((?:href|src)\s*=\s*"([^"]*)")re"));
    // The word boundary keeps attributes that merely end in "id", such as grid="...", from
    // counting as anchors.
    const QRegularExpression anchor(QStringLiteral(R"re(\bid\s*=\s*"([^"]*)")re"));
    for (const QString& page : pages) {
        const QString text = readText(QDir(helpDir()).filePath(page));
        ASSERT_FALSE(text.isEmpty()) << page.toStdString();
        auto it = ref.globalMatch(text);
        while (it.hasNext()) {
            const QString target = it.next().captured(1);
            const QUrl url(target);
            if (!url.scheme().isEmpty()) {
                EXPECT_TRUE(url.scheme() == QLatin1String("https") ||
                            url.scheme() == QLatin1String("mailto"))
                    << page.toStdString() << ": " << target.toStdString();
                continue;
            }
            // An empty target has no scheme either and would pass as a link to the page itself
            // further down, so it is caught here.
            ASSERT_FALSE(target.isEmpty()) << page.toStdString() << ": empty link";
            // A link such as "#top" has no path and points into the page being read;
            // "suche.html#top" splits into the file suche.html and the fragment top.
            const QString file = url.path().isEmpty() ? page : url.path();
            const QString path = QDir(helpDir()).filePath(file);
            ASSERT_TRUE(QFileInfo(path).isFile())
                << page.toStdString() << ": " << target.toStdString();
            if (url.hasFragment()) {
                // Ids are collected from the target file, which may be a different page from the
                // one holding the link.
                QSet<QString> ids;
                auto ai = anchor.globalMatch(readText(path));
                while (ai.hasNext()) ids.insert(ai.next().captured(1));
                EXPECT_TRUE(ids.contains(url.fragment()))
                    << page.toStdString() << ": " << target.toStdString();
            }
        }
    }
}

TEST(HelpPages, ContentsReachesEveryPage) {
    const QString contents = readText(QDir(helpDir()).filePath(QStringLiteral("index.html")));
    ASSERT_FALSE(contents.isEmpty());
    for (const QString& page : helpPages()) {
        // The contents page needs no link to itself, so it is left out of the back link and title
        // checks too.
        if (page == QLatin1String("index.html")) continue;
        // The closing quote is left off on purpose of the match: a link to a section,
        // href="page.html#part", also counts as reaching the page.
        EXPECT_TRUE(contents.contains(QStringLiteral("href=\"%1").arg(page)))
            << page.toStdString() << " is not in the contents";
        // Every page leads back to the contents and carries a title.
        const QString text = readText(QDir(helpDir()).filePath(page));
        // Here the closing quote is part of the match, so the way back must lead to the contents
        // page without a fragment.
        EXPECT_TRUE(text.contains(QLatin1String("href=\"index.html\""))) << page.toStdString();
        // The group needs at least one character, so an empty title element fails.
        const QRegularExpression title(QStringLiteral("<title>([^<]+)</title>"));
        EXPECT_TRUE(title.match(text).hasMatch()) << page.toStdString();
    }
}

TEST(HelpPages, StyleSheetIsOneTheViewerLoads) {
    // The viewer's rich text engine loads a linked style sheet only when it is typed text/css.
    const QRegularExpression link(QStringLiteral("<link[^>]*>"));
    for (const QString& page : helpPages()) {
        const QString text = readText(QDir(helpDir()).filePath(page));
        int sheets = 0;
        auto it = link.globalMatch(text);
        while (it.hasNext()) {
            const QString tag = it.next().captured(0);
            // Link elements for other purposes may exist and are not counted.
            if (!tag.contains(QLatin1String("stylesheet"))) continue;
            ++sheets;
            EXPECT_TRUE(tag.contains(QLatin1String("type=\"text/css\""))) << page.toStdString();
        }
        // Exactly one sheet: none would leave the page unstyled, and a second one is refused as
        // well.
        EXPECT_EQ(sheets, 1) << page.toStdString();
    }
}

TEST(HelpPages, EveryContextPageExists) {
    // Help context ids the windows set; each page they map to must be in the help set.
    for (int id : {5, 73, 79, 218, 220, 224, 226, 228, 229, 232, 236, 239, 255, 260, 341, 342,
                   345, 347, 348, 361, 365, 378, 380}) {
        // The result is a string_view, which need not end in a zero byte, so its length is passed
        // along when it is turned into a QString.
        const std::string_view page = vd::helplaunch::pageForContext(id);
        ASSERT_FALSE(page.empty()) << id;
        EXPECT_TRUE(QFileInfo(QDir(helpDir()).filePath(
                                  QString::fromLatin1(page.data(), int(page.size()))))
                        .isFile())
            << id << " -> " << page;
    }
}

// ---------------------------------------------------------------------------------------------
// Help viewer and launcher on the bus

// One private bus daemon for this process, so that a help viewer of the desktop session is
// never touched. The process's own session bus is pointed at it before first use.
class HelpBusTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. On failure it returns with address_ still
    // empty, and SetUp then skips each test instead of failing it.
    static void SetUpTestSuite() {
        daemon_ = new QProcess;
        // With --nofork the daemon stays a child that can be killed later, and --print-address=1
        // makes it write its address to standard output, where it is read below.
        daemon_->start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"),
                        QStringLiteral("--print-address=1")});
        if (!daemon_->waitForStarted(10000)) return;
        // The result is not needed: if the wait runs out, readLine() gives nothing and the empty
        // address ends the setup.
        waitFor([] { return daemon_->canReadLine(); });
        address_ = QString::fromUtf8(daemon_->readLine()).trimmed();
        if (address_.isEmpty()) return;
        // Changes this process's environment. Programs started from now on inherit it, which is
        // how vdhelp and zeph32 find the private bus, the help folder and each other.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8());
        // vdhelp and zeph32 are found beside each other, and in PATH for the frame's calls.
        qputenv("PATH", (QFileInfo(program("vdhelp")).absolutePath() + QLatin1Char(':') +
                         qEnvironmentVariable("PATH"))
                            .toUtf8());
        qputenv("VARDENO_HELP_DIR", helpDir().toUtf8());
        // Lets the viewer open its windows on a machine without a display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    static void TearDownTestSuite() {
        if (daemon_) {
            daemon_->kill();
            daemon_->waitForFinished(5000);
            delete daemon_;
            daemon_ = nullptr;
        }
    }

    // A fatal failure or a skip in here keeps the test body from running, but TearDown still runs
    // and must cope with a half-finished setup.
    void SetUp() override {
        if (address_.isEmpty()) GTEST_SKIP() << "dbus-daemon could not be started";
        ASSERT_TRUE(QFileInfo(program("vdhelp")).isExecutable()) << "build the target vdhelp";
        ASSERT_TRUE(QFileInfo(program("zeph32")).isExecutable()) << "build the target zeph32";
        // The connection is kept by Qt under this name, so later tests get the one already open.
        bus_ = QDBusConnection::connectToBus(address_, QStringLiteral("helptest"));
        ASSERT_TRUE(bus_.isConnected());
    }
    void TearDown() override {
        // The connection check comes first because interface() is null on a closed connection and
        // registered() would dereference it.
        if (bus_.isConnected() && registered()) {
            // The daemon is shared by the suite, so a viewer left behind by a failed test would
            // disturb the next one. This also reaches a viewer that zeph32 started and that
            // viewer_ knows nothing about.
            runZeph32(QStringLiteral("0;Vdadr32.HLP;2;0"));
            waitFor([this] { return !registered(); });
        }
        if (viewer_) {
            // waitForFinished() also returns false for a process that ended earlier; kill() then
            // has no effect.
            if (!viewer_->waitForFinished(5000)) viewer_->kill();
            delete viewer_;
        }
    }

    // Asks the bus daemon anew at each call, so it can be polled; a failed reply counts as not
    // registered.
    bool registered() const { return bus_.interface()->isServiceRegistered(kService).value(); }

    // Runs the launcher to its end and returns its exit code, or -1 if it did not start, hung or
    // crashed. The line holds a number, the help file, the command and the context id, separated
    // by semicolons; the tests use command 1 for a context page, 11 for the contents and 2 to
    // quit.
    int runZeph32(const QString& line) {
        QProcess p;
        // The whole line travels as one argument without a shell, so blanks and semicolons arrive
        // unchanged.
        p.start(program("zeph32"), {line});
        if (!p.waitForFinished(15000)) {
            p.kill();
            return -1;
        }
        EXPECT_TRUE(p.readAllStandardOutput().isEmpty()) << "zeph32 writes nothing";
        EXPECT_TRUE(p.readAllStandardError().isEmpty()) << "zeph32 writes nothing";
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    // Calls a method of the viewer without arguments and returns its first result as text. An
    // error, a timeout or an empty reply gives a marker text that matches no page name, so the
    // comparison fails with something readable.
    QString ask(const char* method) {
        QDBusMessage m = QDBusMessage::createMethodCall(kService, QStringLiteral("/help"),
                                                        QStringLiteral("org.vardeno.Help"),
                                                        QLatin1String(method));
        const QDBusMessage reply = bus_.call(m, QDBus::Block, 10000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return QStringLiteral("<keine Antwort>");
        return reply.arguments().first().toString();
    }

    // Polls, as the viewer may still be starting or switching pages when the launcher has already
    // ended.
    bool showsPage(const char* page) {
        return waitFor([&] { return ask("CurrentPage") == QLatin1String(page); });
    }

    // Static, because the daemon and its address outlive the fixture object, which is built anew
    // for every test.
    static QProcess* daemon_;
    static QString address_;
    // The class has no default constructor; this unnamed connection counts as not connected until
    // SetUp replaces it.
    QDBusConnection bus_{QString()};
    QProcess* viewer_ = nullptr;
};

QProcess* HelpBusTest::daemon_ = nullptr;
QString HelpBusTest::address_;

// A quit request must not start a viewer just to close it again, so the name stays free before and
// after.
TEST_F(HelpBusTest, QuitWithoutViewerDoesNothing) {
    EXPECT_FALSE(registered());
    EXPECT_EQ(runZeph32(QStringLiteral("1234;Vdadr32.HLP;2;0")), 0);
    EXPECT_EQ(runZeph32(QString()), 0);  // empty line: command 0, nothing to do
    EXPECT_FALSE(registered());
}

// Follows one viewer through its whole life. The steps build on each other: each expected page or
// notice is the result of the request just before it.
TEST_F(HelpBusTest, ViewerAnswersLauncherAndEndsOnQuit) {
    viewer_ = new QProcess;
    viewer_->start(program("vdhelp"), {QStringLiteral("1234;Vdadr32.HLP;1;228")});
    ASSERT_TRUE(waitFor([this] { return registered(); })) << "vdhelp did not register";
    EXPECT_TRUE(showsPage("suche.html")) << ask("CurrentPage").toStdString();

    // Contents through the launcher; the help file name in any case.
    EXPECT_EQ(runZeph32(QStringLiteral("1234;vdadr32.hlp;11;0")), 0);
    EXPECT_TRUE(showsPage("index.html")) << ask("CurrentPage").toStdString();

    // An unknown help set is refused with a message; the page stays.
    EXPECT_EQ(runZeph32(QStringLiteral("1234;Fremd.hlp;11;0")), 0);
    EXPECT_EQ(ask("LastNotice"), QStringLiteral("Hilfedatei Fremd.hlp nicht gefunden!"));
    EXPECT_EQ(ask("CurrentPage"), QStringLiteral("index.html"));
    // The file name reaches the viewer as it stands, blanks included.
    EXPECT_EQ(runZeph32(QStringLiteral("1234; Meine Hilfe.hlp;3;0")), 0);
    // Two blanks in a row: one belongs to the message, the other is the leading blank of the file
    // name.
    EXPECT_EQ(ask("LastNotice"), QStringLiteral("Hilfedatei  Meine Hilfe.hlp nicht gefunden!"));

    // A context id without a page of its own falls back to the contents.
    EXPECT_EQ(runZeph32(QStringLiteral("1234;Vdadr32.HLP;1;99999")), 0);
    EXPECT_TRUE(showsPage("index.html"));

    // A second viewer start hands its request over and ends.
    QProcess second;
    second.start(program("vdhelp"), {QStringLiteral("0;Vdadr32.HLP;1;255")});
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitCode(), 0);
    // ask() reaches the owner of the bus name, so the new page proves that the first viewer took
    // over the request of the second.
    EXPECT_TRUE(showsPage("ansprechpartner.html")) << ask("CurrentPage").toStdString();
    EXPECT_EQ(viewer_->state(), QProcess::Running);

    EXPECT_EQ(runZeph32(QStringLiteral("1234;Vdadr32.HLP;2;0")), 0);
    ASSERT_TRUE(viewer_->waitForFinished(15000)) << "vdhelp did not end on quit";
    // Tells an orderly end from a crash, which would also free the bus name.
    EXPECT_EQ(viewer_->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(viewer_->exitCode(), 0);
    EXPECT_TRUE(waitFor([this] { return !registered(); }));
}

TEST_F(HelpBusTest, LauncherStartsViewerForContents) {
    // The name must be free at the start, or the test could not tell whether zeph32 started the
    // viewer.
    ASSERT_FALSE(registered());
    EXPECT_EQ(runZeph32(QStringLiteral("1234;Vdadr32.HLP;11;0")), 0);
    ASSERT_TRUE(waitFor([this] { return registered(); })) << "zeph32 did not start vdhelp";
    EXPECT_TRUE(showsPage("index.html"));
    // The viewer is not a child of this test, so the quit command is the way to end it.
    EXPECT_EQ(runZeph32(QStringLiteral("1234;Vdadr32.HLP;2;0")), 0);
    EXPECT_TRUE(waitFor([this] { return !registered(); }));
}

TEST_F(HelpBusTest, FrameOpensContentsAndClosesThroughLauncher) {
    // Without a help file name the call reports failure and leaves the bus untouched for the steps
    // below.
    EXPECT_FALSE(vd::openHelpContents(QString()));  // the frame shows its own message then

    // The process's session bus must be the private one for the frame's own calls.
    QDBusConnection own = QDBusConnection::sessionBus();
    // Looks up the unique name of this process's session connection at the private daemon. Qt
    // opens the session bus once and keeps it, so an earlier use would have tied it to another
    // bus.
    if (!own.isConnected() ||
        !bus_.interface()->isServiceRegistered(own.baseService()).value())
        GTEST_SKIP() << "this process opened its session bus before the private one";

    ASSERT_TRUE(vd::openHelpContents(QString::fromLatin1(vd::kHelpFile), 77));
    ASSERT_TRUE(waitFor([this] { return registered(); }));
    EXPECT_TRUE(showsPage("index.html"));
    // Asked again while open: the same viewer answers.
    EXPECT_TRUE(vd::openHelpContents(QString::fromLatin1(vd::kHelpFile), 77));
    EXPECT_TRUE(showsPage("index.html"));

    // Quits with the same number and help file that were used for opening.
    ASSERT_TRUE(vd::startHelpQuit(77, QString::fromLatin1(vd::kHelpFile)));
    EXPECT_TRUE(waitFor([this] { return !registered(); })) << "help did not close";
}

}  // namespace
