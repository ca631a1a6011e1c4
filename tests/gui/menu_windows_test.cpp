// The address menu commands open their windows in the started program, and closing all dialogs
// closes them again.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QPointer>
#include <QTest>

#include <unistd.h>

#include "app/commands.h"
#include "app/globals.h"
#include "app/frame_fixture.h"
#include "app/gui/frame.h"
#include "app/gui/mainwindow.h"
#include "app/notiztable.h"
#include "app/timeouts.h"
#include "platform/singleinstance.h"
#include "ui/gui/dialog.h"
#include "ui/gui/toolbar.h"

using namespace vd;
using namespace vd::ui;

namespace {

// Starts the program frame inside the test process and gives it commands as a user or a script
// would: by WM_COMMAND, by a toolbar click and by calls over the session bus. Windows are looked
// up under their registered names, and a test ends by closing the frame and emptying the timeout
// table. The bus tests play both ends, one connection serving the commands and another calling
// them, and are skipped without a session bus. Windows come and go over the event loop, so this
// pump() runs before their state is checked and delivers deferred deletions too.
void pump() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The started program on the fixture's data, without leaving the test process or help.
MainWindow* startTestFrame(const vdtest::FrameData& data) {
    // Both tables live as long as the process, so entries left by an earlier test are removed
    // before the frame starts.
    timeouts().clear();
    HNOTIZ().clear();
    FrameOptions opt;
    opt.programDir = QString::fromStdString(data.data);
    opt.splash = false;
    MainWindow* main = startFrame(opt);
    // The start can fail and give null; the tests assert on the result before using it.
    if (main) {
        main->quit = [](int) {};
        main->helpQuit = [] {};
    }
    return main;
}

TEST(MenuWindows, AddressCommandsOpenTheirWindowsOnce) {
    vdtest::FrameData data;
    // Collects message boxes; the test expects none while the windows open.
    std::vector<std::pair<QString, QString>> boxes;
    setMessageBoxHook([&](const QString& t, const QString& x, MsgIcon) { boxes.emplace_back(t, x); });
    MainWindow* main = startTestFrame(data);
    ASSERT_NE(main, nullptr);

    const struct {
        int command;
        const char* registered;
    } cases[] = {{CMD_ADRESSE_BEARBEITEN, "hadredit"},
                 {CMD_PARTNER_BEARBEITEN, "hpartner"},
                 {CMD_BRANCHEN, "hbranche"}};
    for (const auto& c : cases) {
        EXPECT_TRUE(main->commands().isFilled(c.command)) << c.command;
        sendMessage(main, WM_COMMAND, c.command);
        pump();
        // A QPointer turns null when its window is deleted, so the check after the second command
        // can tell a destroyed window from one that is still there.
        QPointer<QWidget> first = WindowRegistry::get(c.registered);
        ASSERT_NE(first, nullptr) << c.registered;
        EXPECT_TRUE(first->isVisible()) << c.registered;
        // A second command never leaves two windows: the open one comes back (the address window
        // is built afresh at KUN2 and the old one goes).
        sendMessage(main, WM_COMMAND, c.command);
        pump();
        QWidget* now = WindowRegistry::get(c.registered);
        ASSERT_NE(now, nullptr) << c.registered;
        // Three outcomes are fine: the same window came back, the old one has been deleted, or it
        // still exists but is hidden. Two visible windows would fail.
        EXPECT_TRUE(now == first || !first || !first->isVisible()) << c.registered;
    }
    EXPECT_TRUE(boxes.empty());

    // F1 asks for the page of the active dialog's help context; without one, the contents.
    const struct {
        const char* registered;
        int helpId;
    } helps[] = {{"hadredit", 239}, {"hpartner", 255}, {"hbranche", 361}};
    // Activation with 1 sets the help id of the window and 0 sets it back to none. The function
    // and the global must agree both times, since they report the same state.
    for (const auto& h : helps) {
        sendMessage(WindowRegistry::get(h.registered), WM_ACTIVATE, 1);
        EXPECT_EQ(currentHelpId(), h.helpId) << h.registered;
        EXPECT_EQ(G().NHELPID, h.helpId) << h.registered;
        sendMessage(WindowRegistry::get(h.registered), WM_ACTIVATE, 0);
        EXPECT_EQ(currentHelpId(), 0) << h.registered;
        EXPECT_EQ(G().NHELPID, 0) << h.registered;
    }

    sendMessage(main, WM_COMMAND, CMD_ALLE_SCHLIESSEN);
    pump();
    // The dialogs must have left the registry as well, which the toolbar check below relies on.
    for (const auto& c : cases) EXPECT_EQ(WindowRegistry::get(c.registered), nullptr) << c.registered;

    // A mouse click on a toolbar button runs its command like the menu entry.
    const auto defs = TBBUTTONS();
    // The toolbar numbers its buttons from 1 and leaves out separators and row breaks, so the
    // place in the definitions is not the button number. With button, separator, button the third
    // entry is number 2.
    int number = 0;
    for (int i = 0, n = 0; i < int(defs.size()); ++i) {
        if ((defs[size_t(i)].flags & (TB_SEPARATOR | TB_NEWROW))) continue;  // separator
        ++n;
        if (defs[size_t(i)].upBitmap == "knpart_erf1") number = n;
    }
    // Zero would mean that no button carries this bitmap.
    ASSERT_GT(number, 0);
    ToolButton* button = main->toolbar()->button(number);
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    pump();
    // The partner window was closed with the others above, so finding it here proves that the
    // click opened it.
    EXPECT_NE(WindowRegistry::get("hpartner"), nullptr);

    // The hook refers to the local list of boxes and must be gone before that list is.
    setMessageBoxHook(nullptr);
    endFrame(0);
    timeouts().clear();
}

// Scripts run the same commands over the session bus: accepted only where the menu would be.
TEST(MenuWindows, CommandsRunOverTheBus) {
    const QString address = QString::fromUtf8(qgetenv("DBUS_SESSION_BUS_ADDRESS"));
    QDBusConnection own = QDBusConnection::connectToBus(address, "mw_program");
    // The name stays registered with Qt even when connecting failed, so it is released before the
    // test is skipped.
    if (!own.isConnected()) {
        QDBusConnection::disconnectFromBus("mw_program");
        GTEST_SKIP() << "no session bus (run under dbus-run-session)";
    }
    vdtest::FrameData data;
    setMessageBoxHook([](const QString&, const QString&, MsgIcon) {});
    MainWindow* main = startTestFrame(data);
    ASSERT_NE(main, nullptr);

    // A name of its own, so a running program is never disturbed.
    const QString name = QString("org.vardeno.vdadr32.cmdtest%1").arg(getpid());
    // Serves the calls on its own connection; the two callbacks below lead them to the main
    // window.
    SingleInstance single(own, name);
    single.onRunCommand = [main](int id) { return main->requestCommand(id); };
    single.onCommands = [main] { return main->commandTexts(); };
    // The name must be owned before the client makes its first call, or there would be nobody to
    // answer it.
    ASSERT_EQ(single.claim(), SingleInstance::Result::First);
    QDBusConnection client = QDBusConnection::connectToBus(address, "mw_client");
    ASSERT_TRUE(client.isConnected());
    // The serving object lives in this same thread, so the wait has to keep the event loop
    // running. A plain blocking call would hold up its own answer until the 5 seconds are over.
    const auto call = [&](const QString& method, const QVariantList& args) {
        QDBusMessage m = QDBusMessage::createMethodCall(name, kSingleInstancePath, kSingleInstanceInterface, method);
        m.setArguments(args);
        return client.call(m, QDBus::BlockWithGui, 5000);
    };

    const QDBusMessage list = call("Commands", {});
    ASSERT_EQ(list.type(), QDBusMessage::ReplyMessage) << list.errorMessage().toStdString();
    // The reply maps command ids to menu texts.
    const auto texts = qdbus_cast<QMap<int, QString>>(list.arguments().value(0));
    EXPECT_EQ(texts.value(CMD_ADRESSE_BEARBEITEN), QStringLiteral("Adresse bearbeiten..."));
    EXPECT_EQ(texts.value(CMD_BRANCHEN), QStringLiteral("Branchendefinition"));
    EXPECT_EQ(texts.value(CMD_ADRESSFENSTER), QStringLiteral("Adressfenster aufrufen"));
    // The default value "absent" tells a missing id from one listed with an empty text.
    for (int id : main->commands().unfilled())
        EXPECT_EQ(texts.value(id, "absent"), "absent") << id << ": a command without window is not offered";

    // The order counts: the partner command is refused first, while its window does not exist yet,
    // and accepted afterwards. The other way round the check for no window would fail.
    const struct {
        int id;
        bool enabled;
        const char* error;         // empty: accepted
        const char* registered;    // the window it opens (accepted) or does not open (refused)
    } cases[] = {
        {CMD_PARTNER_BEARBEITEN, false, "org.vardeno.vdadr32.Error.Refused", "hpartner"},
        {CMD_PARTNER_BEARBEITEN, true, "", "hpartner"},
        {99999, true, "org.vardeno.vdadr32.Error.UnknownCommand", nullptr},
        {55, true, "org.vardeno.vdadr32.Error.UnknownCommand", nullptr},  // a toolbar slot, not a command
        {CMD_BRANCHEN, true, "", "hbranche"},
    };
    for (const auto& c : cases) {
        // A disabled main window must refuse commands, just as its menu could not be used then.
        main->setEnabled(c.enabled);
        const QDBusMessage r = call("RunCommand", {c.id});
        pump();
        // An empty error text marks a case that must be accepted.
        if (*c.error) {
            EXPECT_EQ(r.type(), QDBusMessage::ErrorMessage) << c.id;
            EXPECT_EQ(r.errorName().toStdString(), c.error) << c.id;
            EXPECT_FALSE(r.errorMessage().isEmpty()) << c.id;
            // The cases with unknown ids name no window, so there is nothing to look up.
            if (c.registered) {
                EXPECT_EQ(WindowRegistry::get(c.registered), nullptr) << c.id;
            }
        } else {
            ASSERT_EQ(r.type(), QDBusMessage::ReplyMessage) << c.id << r.errorMessage().toStdString();
            EXPECT_TRUE(r.arguments().value(0).toBool()) << c.id;
            EXPECT_NE(WindowRegistry::get(c.registered), nullptr) << c.id;
        }
    }
    // The last case has left it enabled already; this keeps the calls below independent of the
    // table.
    main->setEnabled(true);

    // The menu greys the export entry while the export window is open: so is the call.
    const QDBusMessage first = call("RunCommand", {int(CMD_EXPORT)});
    pump();
    ASSERT_EQ(first.type(), QDBusMessage::ReplyMessage) << first.errorMessage().toStdString();
    ASSERT_NE(WindowRegistry::get("hadrexport"), nullptr);
    // The id is valid and the window is enabled, so the open export window is what causes the
    // refusal.
    const QDBusMessage again = call("RunCommand", {int(CMD_EXPORT)});
    EXPECT_EQ(again.errorName(), "org.vardeno.vdadr32.Error.Refused");

    // The client goes first, so no further call can reach the frame while it is being closed.
    QDBusConnection::disconnectFromBus("mw_client");
    setMessageBoxHook(nullptr);
    endFrame(0);
    timeouts().clear();
}

// A burst of calls from a script is run one command at a time, as menu choices are: one window
// of each kind, and closing all dialogs closes every one of them.
TEST(MenuWindows, ABurstOfCommandsOverTheBusOpensOneWindowOfEachKind) {
    const QString address = QString::fromUtf8(qgetenv("DBUS_SESSION_BUS_ADDRESS"));
    QDBusConnection own = QDBusConnection::connectToBus(address, "mw_burst_program");
    if (!own.isConnected()) {
        QDBusConnection::disconnectFromBus("mw_burst_program");
        GTEST_SKIP() << "no session bus (run under dbus-run-session)";
    }
    vdtest::FrameData data;
    setMessageBoxHook([](const QString&, const QString&, MsgIcon) {});
    MainWindow* main = startTestFrame(data);
    ASSERT_NE(main, nullptr);
    const QString name = QString("org.vardeno.vdadr32.bursttest%1").arg(getpid());
    SingleInstance single(own, name);
    single.onRunCommand = [main](int id) { return main->requestCommand(id); };
    ASSERT_EQ(single.claim(), SingleInstance::Result::First);
    QDBusConnection client = QDBusConnection::connectToBus(address, "mw_burst_client");
    ASSERT_TRUE(client.isConnected());
    // Sends the call without waiting for its reply, so many calls can pile up before the program
    // answers the first. The long timeout leaves room for the last in the queue.
    const auto run = [&](int id) {
        QDBusMessage m =
            QDBusMessage::createMethodCall(name, kSingleInstancePath, kSingleInstanceInterface, "RunCommand");
        m << id;
        return client.asyncCall(m, 20000);
    };
    // Visible dialogs built from the template of the window the registry holds under a name.
    const auto windowsLike = [](const char* registered) {
        // If nothing is registered under the name, or the window is no Dialog, the count is 0 and
        // the expected 1 fails.
        auto* w = dynamic_cast<Dialog*>(WindowRegistry::get(registered));
        if (!w) return 0;
        int n = 0;
        // The registry gives one window per name and would hide a duplicate, so the visible
        // windows themselves are compared by dialog name.
        for (QWidget* t : QApplication::topLevelWidgets())
            if (auto* d = dynamic_cast<Dialog*>(t); d && d->isVisible() && d->Get_cDlgName() == w->Get_cDlgName()) ++n;
        return n;
    };
    // Runs the event loop until the calls are finished, for at most 400 rounds with a pause of 5
    // ms, about two seconds of waiting. It goes on to round 21 even if the replies come sooner, so
    // that a surplus window opened late still shows up in the count.
    const auto settle = [&](std::vector<QDBusPendingCall>& calls) {
        for (int round = 0; round < 400; ++round) {
            pump();
            bool done = true;
            for (auto& c : calls) done = done && c.isFinished();
            if (done && round > 20) break;
            QTest::qWait(5);
        }
    };

    std::vector<QDBusPendingCall> calls;
    // Two commands take turns, 240 calls in all, so requests for different windows overlap.
    for (int i = 0; i < 120; ++i) {
        calls.push_back(run(CMD_ADRESSE_BEARBEITEN));
        calls.push_back(run(CMD_INFO));
    }
    settle(calls);
    // A call that is still pending gives an invalid message as its reply and is not counted, so a
    // lost answer fails the comparison as a refused one does.
    int accepted = 0;
    for (auto& c : calls) accepted += c.reply().type() == QDBusMessage::ReplyMessage;
    EXPECT_EQ(accepted, int(calls.size()));
    EXPECT_EQ(windowsLike("hadredit"), 1);
    EXPECT_EQ(windowsLike("hvdinfo"), 1);

    // Closing goes over the bus too and through settle(), which gives the dialogs time to
    // disappear.
    std::vector<QDBusPendingCall> close{run(CMD_ALLE_SCHLIESSEN)};
    settle(close);
    EXPECT_EQ(close[0].reply().type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(WindowRegistry::get("hadredit"), nullptr);
    EXPECT_EQ(WindowRegistry::get("hvdinfo"), nullptr);
    // Counts whatever is visible besides the main window, so a second copy that the registry has
    // lost sight of is found as well.
    int visibleDialogs = 0;
    for (QWidget* t : QApplication::topLevelWidgets())
        if (t->isVisible() && t != main) ++visibleDialogs;
    EXPECT_EQ(visibleDialogs, 0);

    QDBusConnection::disconnectFromBus("mw_burst_client");
    setMessageBoxHook(nullptr);
    endFrame(0);
    timeouts().clear();
}

}  // namespace
