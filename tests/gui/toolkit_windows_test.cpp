/*
 * Drives the toolkit windows with messages, clicks and keys, then reads the outcome back from
 * their controls, the window registry and the settings store. Progress, wait, splash and tab
 * windows come first, followed by helpers for file names, fonts and window placement, and the
 * single-instance claim over D-Bus. Windows that go away by deferred deletion are checked after
 * flushDeletes, through a QPointer that turns null. The D-Bus test uses no fixture and skips
 * itself when there is no session bus.
 */
#include <QDBusConnection>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <unistd.h>

#include "base/texts.h"
#include "platform/singleinstance.h"
#include "platform/winbind.h"
#include "toolkit_util.h"
#include "ui/gui/progress.h"
#include "ui/gui/tabpages.h"
#include "ui/gui/waitwin.h"
#include "ui/winpos.h"

using namespace vd;
using namespace vd::ui;
using vd::ui::test::ToolkitTest;

namespace {

class ProgressTest : public ToolkitTest {};

TEST_F(ProgressTest, IndexProgressUpdatesAndCancel) {
    ToolkitDataHooks hooks;
    hooks.progressOpen("Indexerstellung");
    // The QPointer turns null when the window is deleted, which is how the test later tells a
    // closed window from one that ignored Escape.
    QPointer<IndexProgressWindow> w = hooks.window();
    ASSERT_TRUE(w);
    for (int id : {101, 200, 300, 102}) EXPECT_NE(control(w, id), nullptr) << id;
    hooks.progressText("KUNDEN.CDX TAG: FIRMAX");
    EXPECT_EQ(dlgItemText(w, 101), "KUNDEN.CDX TAG: FIRMAX");
    struct Case { int table, overall; int bar200, bar300; };
    // The rows build on each other. A table value of 150 is shown as 100, and the overall value -1
    // in the last row leaves the second bar at the 100 it got from the row before, while the first
    // bar drops to 20.
    const Case cases[] = {{0, 0, 0, 0}, {40, 10, 40, 10}, {150, 100, 100, 100}, {20, -1, 20, 100}};
    for (const auto& c : cases) {
        EXPECT_TRUE(hooks.progressUpdate(c.table, c.overall));
        EXPECT_EQ(qobject_cast<PercentBar*>(control(w, 200))->percent(), c.bar200);
        EXPECT_EQ(qobject_cast<PercentBar*>(control(w, 300))->percent(), c.bar300);
    }
    w->grab().save(QString("%1/ntxwin.png").arg(VD_TEST_BINARY_DIR));
    // Esc does not close it; Cancel makes the next update answer false.
    QTest::keyClick(w, Qt::Key_Escape);
    flushDeletes();
    ASSERT_TRUE(w);
    EXPECT_TRUE(hooks.progressUpdate(50, 50));
    QTest::mouseClick(controlAs<QPushButton>(w, 102), Qt::LeftButton);
    EXPECT_FALSE(hooks.progressUpdate(60, 60));
    // The move has to come before the close, because closing is what writes the position. The
    // stored value is both coordinates packed into one number.
    w->move(150, 120);
    hooks.progressClose();
    flushDeletes();
    EXPECT_TRUE(w.isNull());
    EXPECT_EQ(stored("ntxwin"), std::to_string(packXY(150, 120)));
    // The next window takes the stored place (100-pixel rule satisfied).
    hooks.progressOpen("Indexerstellung");
    EXPECT_EQ(hooks.window()->pos(), QPoint(150, 120));
    hooks.progressClose();
}

TEST_F(ProgressTest, ProgramProgressPercent) {
    QPointer<Dialog> w = openProgramProgress("Reorganisationsmodul");
    ASSERT_TRUE(w);
    EXPECT_EQ(WindowRegistry::get("hntxwnd"), w.data());
    struct Case { int n; long long recno, count; int pct; };
    // With n = 0 the percentage comes from the record numbers: 5 of 20 gives 25, and a count of 0
    // gives 0 instead of a division by zero. The same 5 of 20 gives 0 with n = -1 and 100 with n =
    // 7, so there the record numbers do not matter.
    const Case cases[] = {{0, 5, 20, 25}, {0, 20, 20, 100}, {0, 3, 0, 0}, {-1, 5, 20, 0}, {7, 5, 20, 100}};
    for (const auto& c : cases) {
        EXPECT_EQ(NTXFORTSCHRITT(w, c.n, c.recno, c.count), c.pct);
        EXPECT_EQ(qobject_cast<PercentBar*>(control(w, 200))->percent(), c.pct);
    }
    w->destroyDialog();
    // No flushDeletes in between: destroyDialog must clear the registry entry at once, so that
    // nobody finds a dying window under its name.
    EXPECT_EQ(WindowRegistry::get("hntxwnd"), nullptr);
}

TEST_F(ProgressTest, AnzeigeClosesOnItsCommands) {
    struct Case { int msg; qintptr w; bool closes; };
    // The last row is the counterexample: command 4 must leave the window open, which shows that
    // not just any command closes it.
    const Case cases[] = {{WM_COMMAND, 112, true}, {WM_COMMAND, 1, true}, {WM_COMMAND, 2, true},
                          {WM_COMMAND, 3, true},   {MSG_CLOSE_NOW, 0, true}, {WM_COMMAND, 4, false}};
    for (const auto& c : cases) {
        QPointer<Dialog> w = openAnzeige("Adressimportmodul");
        ASSERT_TRUE(w);
        setDlgItemText(w, 101, "Müller GmbH");
        EXPECT_EQ(dlgItemText(w, 101), "Müller GmbH");
        sendMessage(w, c.msg, c.w);
        flushDeletes();
        EXPECT_EQ(w.isNull(), c.closes) << c.msg << "/" << c.w;
        // The registry entry and the window have to go together, so both are compared with the
        // same expectation.
        EXPECT_EQ(WindowRegistry::get("hntxwnd") == nullptr, c.closes);
        // Only a window that survived its message is still there to be destroyed; for the others
        // the QPointer is already null.
        if (w) w->destroyDialog();
        flushDeletes();
    }
}

class WaitSplashTest : public ToolkitTest {};

TEST_F(WaitSplashTest, WaitWindowReplacedAndSized) {
    ENDWAIT();  // nothing shown: nothing happens
    EXPECT_EQ(waitWindow(), nullptr);
    BEGINWAIT(nullptr, "Kurz");
    QPointer<QWidget> first = waitWindow();
    ASSERT_TRUE(first);
    // The metrics are taken while the first window lives and are used again for the second, so the
    // width check below also relies on both windows having the same font.
    QFontMetrics fm(first->font());
    EXPECT_EQ(first->width(), 120) << "short message: 120 pixels";
    EXPECT_EQ(first->height(), 60 + fm.height());
    const QString longText = "Die Adressdatenbank wird gerade gepackt, bitte nicht ausschalten";
    BEGINWAIT(nullptr, longText);
    // There is no flushDeletes before this check, so BEGINWAIT has to delete the old window
    // directly; a deferred deletion would leave the pointer set here.
    EXPECT_TRUE(first.isNull()) << "the first one is gone";
    QWidget* second = waitWindow();
    ASSERT_TRUE(second);
    // A long message is sized by its text plus 20 pixels in all, whereas the short one above stays
    // at 120.
    EXPECT_EQ(second->width(), fm.horizontalAdvance(longText) + 20);
    second->grab().save(QString("%1/wait.png").arg(VD_TEST_BINARY_DIR));
    ENDWAIT();
    EXPECT_EQ(waitWindow(), nullptr);
    ENDWAIT();
}

TEST_F(WaitSplashTest, SplashShowsPictureOrPanel) {
    EXPECT_FALSE(SPLASHBMP("VDADR", QPixmap()));
    EXPECT_EQ(splashWindow(), nullptr) << "no picture, no window";
    struct Case { const char* picture; bool real; };
    // A missing picture still counts as success for showStartLogo, which then shows a panel of 400
    // by 220. SPLASHBMP above, given an empty pixmap, refuses and opens nothing.
    const Case cases[] = {{"VD_START", true}, {"gibt_es_nicht", false}};
    for (const auto& c : cases) {
        EXPECT_TRUE(showStartLogo("VDADR", c.picture));
        QWidget* s = splashWindow();
        ASSERT_TRUE(s) << c.picture;
        EXPECT_TRUE(s->isVisible());
        const QPixmap pm(QString(":/pictures/%1.png").arg(c.picture));
        if (c.real) {
            // If the resource were not linked into the binary, both the logo and this pixmap would
            // lack the picture; the assertion reports that before the sizes are compared.
            ASSERT_FALSE(pm.isNull());
            EXPECT_EQ(s->size(), pm.size());
        } else {
            EXPECT_EQ(s->size(), QSize(400, 220));
        }
        s->grab().save(QString("%1/splash_%2.png").arg(VD_TEST_BINARY_DIR).arg(c.picture));
        TOPSPLASH();
        ENDSPLASH();
        EXPECT_EQ(splashWindow(), nullptr);
        ENDSPLASH();  // twice: nothing
    }
}

class TabTest : public ToolkitTest {
protected:
    void SetUp() override {
        ToolkitTest::SetUp();
        // gtest builds a new fixture for each test, so a static flag keeps the template from being
        // registered more than once per process.
        static bool done = false;
        if (!done) {
            done = true;
            registerTemplate("tk_tabs", [](Dialog& d) {
                d.resize(560, 300);
                // This box marks the page area and supplies the first caption. Its x of 10 against
                // the 600 of control 1200 gives a shift of 590, which takes control 1201 from 610
                // to 20. The ids tie controls to pages: 1101 to 1149 belong to tab button 1150,
                // and 1201 and 1202 to 1250.
                makeControl<QGroupBox>(&d, 1100, QString("Allgemein"))->setGeometry(10, 40, 300, 200);
                makeControl<QLineEdit>(&d, 1101)->setGeometry(20, 60, 200, 24);
                makeControl<QLineEdit>(&d, 1149)->setGeometry(20, 90, 200, 24);
                // Second page laid out to the right, shifted onto the first at start.
                makeControl<QLabel>(&d, 1200, QString("Sound"))->setGeometry(600, 40, 300, 200);
                makeControl<QLineEdit>(&d, 1201)->setGeometry(610, 60, 200, 24);
                makeControl<QLineEdit>(&d, 1202)->setGeometry(610, 90, 200, 24);
                makeControl<QPushButton>(&d, 2, QString("Schließen"))->setGeometry(460, 260, 90, 26);
            });
        }
    }
};

TEST_F(TabTest, PagesSwitchByTabCommand) {
    // The dialog is created without being shown, so that the tabs can be set up first and the
    // unshifted second page never becomes visible.
    QPointer<Dialog> d = Dialog::create("tk_tabs", nullptr, {}, false);
    ASSERT_TRUE(d);
    TabSet tabs;
    tabs.tabs = {{1150}, {1250}};
    ASSERT_TRUE(ONTABINITDIALOG(d, tabs, 1100));
    d->Show();
    EXPECT_EQ(tabs.current, 0);
    EXPECT_EQ(tabs.tabs[0].caption, "Allgemein");
    EXPECT_EQ(tabs.tabs[1].caption, "Sound");
    EXPECT_EQ(dlgItemText(d, 1250), "Sound");
    EXPECT_EQ(control(d, 1100), nullptr) << "placeholder removed";
    EXPECT_EQ(control(d, 1200), nullptr) << "caption control removed";
    EXPECT_EQ(control(d, 1201)->x(), 20) << "second page shifted onto the page area";
    // After the set-up neither page is open: current is 0 and all fields are hidden until the
    // first tab command arrives. That is why the first step below, with 1150, counts as a switch.
    for (int id : {1101, 1149, 1201, 1202}) EXPECT_FALSE(control(d, id)->isVisible()) << id;
    EXPECT_EQ(control(d, 1150)->y(), 40 - tabs.height);
    struct Step { int cmd; std::vector<int> keep; bool switched; std::vector<int> visible, hidden; };
    // The steps run in order on one dialog, each starting from the tab the previous one left open.
    // In the last step 1202 belongs to the page being opened but is listed in keep, so it stays
    // hidden while 1201 appears.
    const Step steps[] = {
        {1150, {}, true, {1101, 1149}, {1201, 1202}},
        {1150, {}, false, {1101, 1149}, {1201, 1202}},  // the current tab: nothing
        {1234, {}, false, {1101, 1149}, {1201, 1202}},  // not a tab: nothing
        {1250, {1202}, true, {1201}, {1101, 1149, 1202}},
    };
    for (const auto& s : steps) {
        EXPECT_EQ(ONTABCOMMAND(d, s.cmd, tabs, s.keep), s.switched) << s.cmd;
        for (int id : s.visible) EXPECT_TRUE(control(d, id)->isVisible()) << s.cmd << ": " << id;
        for (int id : s.hidden) EXPECT_FALSE(control(d, id)->isVisible()) << s.cmd << ": " << id;
    }
    EXPECT_EQ(tabs.current, 1250);
    EXPECT_EQ(d->currentTab(), 1250);
    // Clicking a tab button arrives as its command.
    std::vector<int> cmds;
    // The handler does nothing but pass the command id, the low word of wp, on to the tabs;
    // returning nullopt means it gives no answer of its own.
    d->setHandler([&](QWidget* w, int msg, qintptr wp, qintptr) -> std::optional<qintptr> {
        if (msg == WM_COMMAND) ONTABCOMMAND(w, loWord(wp), tabs);
        return std::nullopt;
    });
    QTest::mouseClick(controlAs<QPushButton>(d, 1150), Qt::LeftButton);
    EXPECT_EQ(tabs.current, 1150);
    // The second argument is the position in the tab list, not the id of the button.
    CHANGETABBMP(tabs, 1, false);
    EXPECT_FALSE(tabs.tabs[1].look);
    d->grab().save(QString("%1/tabs.png").arg(VD_TEST_BINARY_DIR));
    // The handler refers to the local variable tabs, so the dialog must be gone before the test
    // returns.
    d->destroyDialog();
}

class BindingTest : public ToolkitTest {};

TEST_F(BindingTest, DefaultExtensionAndFilters) {
    struct Case { const char* chosen; const char* ext; const char* result; };
    // An extension is added only if the file name itself has none. The dot in the folder v1.2 does
    // not count, the spelling of the pattern is kept (.TXT stays upper case), and neither *.* nor
    // an empty pattern adds anything.
    const Case cases[] = {
        {"/tmp/adressen", "*.TXT", "/tmp/adressen.TXT"},
        {"/tmp/adressen.csv", "*.TXT", "/tmp/adressen.csv"},
        {"/tmp/v1.2/adressen", "*.dbf", "/tmp/v1.2/adressen.dbf"},
        {"/tmp/adressen", "*.*", "/tmp/adressen"},
        {"/tmp/adressen", "", "/tmp/adressen"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(applyDefaultExtension(c.chosen, c.ext), QString(c.result)) << c.chosen;
    // Qt's file dialogs want the patterns of one entry separated by spaces in brackets and the
    // entries joined by two semicolons, so the semicolon inside the first entry has to become a
    // space.
    EXPECT_EQ(qtFilterString({{"Textdateien", "*.txt;*.asc"}, {"Alle Dateien", "*.*"}}),
              "Textdateien (*.txt *.asc);;Alle Dateien (*.*)");
}

TEST_F(BindingTest, FontUserVersionPlacement) {
    FontDesc f = GETTIPFONT();
    EXPECT_FALSE(f.faceName.empty());
    EXPECT_NE(f.faceName, "ERROR");
    EXPECT_LT(f.height, 0);
    // A round trip through the Qt font must bring back the same face name.
    EXPECT_EQ(fontDescOf(fontOf(f)).faceName, f.faceName);
    std::string user;
    EXPECT_TRUE(NETGETUSER(user));
    EXPECT_FALSE(user.empty());
    SystemVersion v;
    EXPECT_TRUE(GETVEREX(v));
    EXPECT_EQ(v.platform, "linux");
    QWidget w;
    // Starts left of and above an ordinary primary screen, so that the first call has to move the
    // window along both axes.
    w.setGeometry(-500, -400, 200, 100);
    CLIPORCENTERWINDOWTOMONITOR(&w, MONITOR_WORKAREA);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(area.contains(w.frameGeometry())) << "moved inside";
    CLIPORCENTERWINDOWTOMONITOR(&w, MONITOR_CENTER | MONITOR_WORKAREA);
    EXPECT_EQ(w.frameGeometry().center(), area.center());
}

// The session bus as the binary was started with (other tests may point the variable elsewhere).
const QString g_sessionBus = QString::fromUtf8(qgetenv("DBUS_SESSION_BUS_ADDRESS"));

TEST(SingleInstanceTest, SecondStartRaisesFirst) {
    // Connections of its own: other tests in this binary may have replaced the default bus.
    QDBusConnection one = QDBusConnection::connectToBus(g_sessionBus, "tk_first");
    if (!one.isConnected()) {
        QDBusConnection::disconnectFromBus("tk_first");
        GTEST_SKIP() << "no session bus (run under dbus-run-session)";
    }
    // A name of its own, so a running program is never disturbed.
    const QString name = QString("org.vardeno.vdadr32.test%1").arg(getpid());
    SingleInstance first(one, name);
    int raised = 0;
    first.onRaise = [&] { ++raised; };
    EXPECT_EQ(first.claim(), SingleInstance::Result::First);
    // Ownership of a bus name belongs to a connection. A second claim over the first connection
    // would come from the owner itself, so the second start needs a connection of its own.
    QDBusConnection other = QDBusConnection::connectToBus(g_sessionBus, "tk_second");
    ASSERT_TRUE(other.isConnected());
    {
        // The inner block ends the second instance before its connection is taken down.
        SingleInstance second(other, name);
        EXPECT_EQ(second.claim(), SingleInstance::Result::Raised);
    }
    // The test runs no event loop of its own after the claim, so the raise must have reached
    // onRaise by the end of the block.
    EXPECT_EQ(raised, 1);
    QDBusConnection::disconnectFromBus("tk_second");
    QDBusConnection::disconnectFromBus("tk_first");
}

}  // namespace
