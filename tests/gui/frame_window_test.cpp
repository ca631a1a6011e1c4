// The main window and the frame's window functions, offscreen, started against a temporary
// data directory.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMenuBar>
#include <QTest>

#include <tuple>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/frame_fixture.h"
#include "base/errlog.h"
#include "base/texts.h"
#include "app/gui/fatal.h"
#include "app/gui/frame.h"
#include "app/gui/mainwindow.h"
#include "app/notiztable.h"
#include "address/gui/adredit.h"
#include "address/gui/partner.h"
#include "app/timeouts.h"
#include "data/dberror.h"
#include "data/table.h"
#include "ui/gui/appcontext.h"
#include "ui/gui/dialog.h"
#include "ui/gui/services.h"
#include "ui/hotkeytable.h"
#include "ui/winpos.h"

using namespace vd;
using namespace vd::ui;
using vdtest::FrameData;

namespace {

// Collects message boxes instead of showing them, so that nothing blocks and a test can compare
// title and text. The hook holds this object's address, so the object must stay where it was
// built. The destructor clears the hook and does not restore an earlier one.
struct Boxes {
    std::vector<std::pair<QString, QString>> shown;  // title, text
    Boxes() {
        setMessageBoxHook([this](const QString& t, const QString& x, MsgIcon) { shown.emplace_back(t, x); });
    }
    ~Boxes() { setMessageBoxHook(nullptr); }
};

// A started frame on a fresh data directory; ended in order afterwards.
struct StartedFrame {
    // The order of the members matters: data and boxes exist before the constructor body runs, so
    // messages from the start are recorded, and they outlive the destructor body, in which the
    // frame is ended.
    FrameData data;
    Boxes boxes;
    // Stays null when the start fails, which is why the tests assert it before using the frame.
    MainWindow* main = nullptr;
    std::vector<int> quits;
    int helpQuits = 0;
    StartedFrame() {
        // The time-out list and the note table are shared by the whole process, so entries left by
        // an earlier test are dropped before the start.
        timeouts().clear();
        HNOTIZ().clear();
        FrameOptions opt;
        opt.programDir = QString::fromStdString(data.data);
        opt.splash = false;
        main = startFrame(opt);
        if (main) {
            // The exit code is recorded in place of ending the test program. A vector rather than
            // a flag lets a test see that the end came exactly once.
            main->quit = [this](int c) { quits.push_back(c); };
            main->helpQuit = [this] { ++helpQuits; };
        }
    }
    ~StartedFrame() {
        // This also runs after a test that has already called endFrame itself, so endFrame has to
        // bear a second call.
        endFrame(0);
        timeouts().clear();
    }
};

// A listed dialog that records the close command.
struct ListedDialog {
    // Becomes null when the widget is deleted, which lets a test see that the dialog is gone and
    // makes the delete in the destructor harmless.
    QPointer<QWidget> w;
    ListedDialog(const std::string& name, int ticks) {
        auto* d = new QWidget;
        // Closing the window also deletes it, but through a deferred event, so a test has to call
        // pump before it checks w.
        d->setAttribute(Qt::WA_DeleteOnClose);
        // The close command is answered here with 1; for other messages nullopt is returned.
        subclassWindow(d, [d](QWidget*, int msg, qintptr wp, qintptr) -> std::optional<qintptr> {
            if (msg == WM_COMMAND && loWord(wp) == MSG_CLOSE_NOW) {
                d->close();
                return 1;
            }
            return std::nullopt;
        });
        d->show();
        w = d;
        // The name is the link between the window registry and the time-out list, so both entries
        // must use the same one.
        WindowRegistry::set(name, d);
        // The callback captures a guarded pointer, so an entry that outlives its window sends
        // nothing.
        ADDTIMEOUT(name, ticks, [p = w] {
            if (p) sendMessage(p, WM_COMMAND, MSG_CLOSE_NOW);
        });
    }
    ~ListedDialog() { delete w.data(); }
};

// Deferred deletions are sent explicitly because processEvents does not run those requested at
// this loop level; without them a closed dialog would still look alive. The repeated rounds reach
// messages that are posted while others are handled.
void pump() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST(FrameWindow, StartWritesKeysAndShowsTheFrame) {
    StartedFrame f;
    ASSERT_NE(f.main, nullptr);
    EXPECT_TRUE(G().STARTSCHUSS);
    EXPECT_EQ(f.main->windowTitle(), "Adressverwaltung");
    EXPECT_EQ(f.data.user("VDActive"), "1");
    // The number kept in memory and the one stored in the user's file must agree, and the next
    // line rules out that both are merely 0.
    EXPECT_EQ(f.data.user("Handle"), std::to_string(G().HMAINWND));
    EXPECT_NE(G().HMAINWND, 0);
    EXPECT_EQ(G().BRANCH_A.size(), 26u);
    // The key is right-aligned to six characters, so the three blanks are part of the value.
    EXPECT_EQ(G().KUN2, "   101");
    ASSERT_NE(f.main->toolbar(), nullptr);
    EXPECT_EQ(f.main->toolbar()->Get_nButtons(), 10);
    EXPECT_TRUE(f.main->heartbeat()->isActive());
    EXPECT_EQ(f.main->heartbeat()->interval(), 165);
    f.main->setApplicationActive(false);
    // An inactive application gets a heartbeat six times slower: 6 * 165 = 990.
    EXPECT_EQ(f.main->heartbeat()->interval(), 990);
    EXPECT_FALSE(G().TASKISTAKTIV);
    f.main->setApplicationActive(true);
    EXPECT_TRUE(f.boxes.shown.empty());
}

TEST(FrameWindow, MissingTableEndsTheStart) {
    // The table class asks the frame to end; a child process shows it ends with code 1 after
    // the message (the message box is replaced by nothing in the child).
    EXPECT_EXIT(
        {
            FrameData d;
            std::filesystem::remove(d.data + "KONTAKT.DBF");
            setMessageBoxHook([](const QString&, const QString& t, MsgIcon) {
                // The death test matches what the child writes to its error output, so the
                // expected message is printed there and others are left out. If startFrame
                // returned, the exit with 0 behind it would fail the test.
                if (t.contains(QStringLiteral("existiert nicht"))) std::fprintf(stderr, "MELDUNG %s\n", qPrintable(t));
            });
            FrameOptions opt;
            opt.programDir = QString::fromStdString(d.data);
            opt.splash = false;
            startFrame(opt);
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), "MELDUNG Die Datenbank .*KONTAKT.* existiert nicht");
}

// "Programm beenden" (the menu command, the close box, a termination) with input in two edit
// windows: each window asks, brought to the front; "Abbrechen" keeps the program and the input;
// "Nein" in both ends the program; "Ja" writes the input first.
TEST(FrameWindow, EndingTheProgramAsksEveryWindowWithInput) {
    // A case names a way of ending the program, the answers given and whether the program ends.
    // The number of answers is also the expected number of questions: a Cancel for the first
    // window means the second is not asked.
    struct Case {
        const char* how;
        std::vector<SaveAnswer> answers;  // one per question, in order
        bool ends;
    } cases[] = {
        {"menu", {SaveAnswer::Cancel}, false},
        {"close box", {SaveAnswer::No, SaveAnswer::Cancel}, false},
        {"signal", {SaveAnswer::No, SaveAnswer::No}, true},
        {"menu", {SaveAnswer::Yes, SaveAnswer::No}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how + std::string(" ") + std::to_string(c.answers.size()));
        // A fresh frame and data directory for each round, because a round may end the program or
        // write to the table.
        StartedFrame f;
        ASSERT_NE(f.main, nullptr);
        QPointer<QWidget> edit = TTKAEN(true);
        ASSERT_TRUE(edit);
        QPointer<QWidget> partner = TTPAEN();
        ASSERT_TRUE(partner);
        for (auto [w, id, text] : {std::tuple{edit.data(), 103, "Herrn"}, std::tuple{edit.data(), 115, "Anton"},
                                   std::tuple{edit.data(), 116, "Anton"}, std::tuple{partner.data(), 117, "Chef"}}) {
            // The text is sent as key events because QLineEdit reports typed text with textEdited,
            // which it does not do for setText. The key code stays unknown; the character travels
            // in the event's text.
            auto* e = controlAs<QLineEdit>(w, id);
            e->clear();
            for (QChar ch : QString::fromUtf8(text))
                QTest::sendKeyEvent(QTest::KeyAction::Click, e, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        }
        std::vector<QString> asked;
        size_t next = 0;
        setSaveQuestionHook([&](QWidget* w) {
            asked.push_back(w ? w->windowTitle() : QString());
            // A question beyond the listed answers gets Cancel, so the program stays open, and the
            // comparison of asked with the answers then reports the surplus.
            return next < c.answers.size() ? c.answers[next++] : SaveAnswer::Cancel;
        });
        // The menu command, the window's close and a WM_CLOSE message are three entries to the
        // same sequence of questions.
        if (std::string(c.how) == "menu") f.main->requestCommand(114);
        else if (std::string(c.how) == "close box") f.main->close();
        else sendMessage(f.main, WM_CLOSE);
        pump();
        // The hook refers to locals of this round, so it is removed before they go out of scope.
        setSaveQuestionHook(nullptr);
        EXPECT_EQ(asked.size(), c.answers.size());
        if (c.ends) {
            EXPECT_EQ(f.quits, std::vector<int>({0}));
            // The window object can still be asked after the end: destroyed is a state it reports,
            // separate from its deletion.
            EXPECT_TRUE(f.main->isDestroyed());
            EXPECT_FALSE(edit);
            EXPECT_FALSE(partner);
        } else {
            EXPECT_TRUE(f.quits.empty()) << "Abbrechen keeps the program running";
            EXPECT_FALSE(f.main->isDestroyed());
            ASSERT_TRUE(edit);
            ASSERT_TRUE(partner);
            // The answer "Nein" dropped the first window's input; Abbrechen kept the other's.
            if (c.answers[0] == SaveAnswer::Cancel) EXPECT_EQ(dlgItemText(edit, 103), QStringLiteral("Herrn"));
            // This holds in both cases that keep the program: with a single Cancel this window was
            // not asked at all, and with No followed by Cancel it was the one that got the Cancel.
            EXPECT_EQ(dlgItemText(partner, 117), QStringLiteral("Chef"));
            EXPECT_TRUE(G().STARTSCHUSS);
            // The two windows are still open in this branch, so they are taken down before the
            // frame is ended at the close of the round.
            destroyWindow(edit);
            destroyWindow(partner);
            pump();
        }
        if (c.answers[0] == SaveAnswer::Yes) {
            // The table is opened again from its file, so the check sees what was written and not
            // what a window holds. The key needs its leading blanks for the seek to match.
            auto t = db::Table::open(db::tablePath(f.data.data, "KUNDENST"));
            t->setOrder("KUNDX");
            ASSERT_TRUE(t->seek(db::Value::str("   101")));
            // Comparing the first five characters leaves any filling behind the text out of the
            // check.
            EXPECT_EQ(t->getString("ANREDE").substr(0, 5), "Herrn") << "Ja wrote the input";
        }
    }
}

// Makes a file unwritable for this process: immutable when the process may set that (root
// writes through mode bits), else read-only by its mode. False when neither took.
bool makeUnwritable(const std::string& path, bool on) {
    bool done = false;
    // Opened for reading, since a file that is already immutable could not be opened for writing
    // when the flag is to be lifted.
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd >= 0) {
        int flags = 0;
        // The present flags are read first so that just the immutable bit changes and the file's
        // other flags stay as they are.
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
    }
    if (!done) ::chmod(path.c_str(), on ? 0444 : 0644);
    // Lifting the protection is not probed, so true here says nothing about whether it worked.
    if (!on) return true;
    // Opening the file for writing is the real test: for root the open succeeds in spite of mode
    // 0444, and the function then reports false.
    const int probe = ::open(path.c_str(), O_RDWR);
    if (probe >= 0) {
        ::close(probe);
        return false;
    }
    return true;
}

TEST(FrameWindow, UnwritableTableEndsTheStartWithItsMessage) {
    // A table or index the start opens for writing that will not open: the start names the
    // file and ends with code 1, never a silent end with 0.
    for (const char* file : {"KUNDENST.DBF", "KONTAKT.CDX", "ZUSATZ.DBF", "BRANCHE.DBF"}) {
        SCOPED_TRACE(file);
        // The data is made and protected in the parent process, outside the death test, so that
        // the parent can lift the protection once the child has ended.
        FrameData d;
        const std::string path = d.data + file;
        ASSERT_TRUE(std::filesystem::exists(path));
        if (!makeUnwritable(path, true)) {
            makeUnwritable(path, false);
            // Skipping leaves the whole test, not just this file.
            GTEST_SKIP() << "cannot make a file unwritable here";
        }
        EXPECT_EXIT(
            {
                setMessageBoxHook([](const QString& title, const QString& t, MsgIcon) {
                    // Line breaks become blanks so that the message stands on one line of the
                    // child's output.
                    std::fprintf(stderr, "MELDUNG %s: %s\n", qPrintable(title), qPrintable(QString(t).replace('\n', ' ')));
                });
                FrameOptions opt;
                opt.programDir = QString::fromStdString(d.data);
                opt.splash = false;
                startFrame(opt);
                std::exit(0);
            },
            ::testing::ExitedWithCode(1),
            std::string("MELDUNG Datenbank-Hinweis: Die Datei .*") + file +
                " läßt sich nicht zum Lesen und Schreiben öffnen!.*Die Adressverwaltung wird beendet");
        // An immutable file cannot be deleted, not even by root, so the flag has to go before the
        // temporary directory is removed.
        makeUnwritable(path, false);
    }
}

TEST(FrameWindow, ClosingTheMainWindowClosesListedDialogsFirst) {
    StartedFrame f;
    ASSERT_NE(f.main, nullptr);
    QWidget* info = VDINFO();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(WindowRegistry::get("hvdinfo"), info);
    // VDINFO enters its window in the registry and in the time-out list under the same name, as
    // ListedDialog does for the two others, so three listed windows are open when the close
    // arrives.
    EXPECT_EQ(timeouts().ticksOf("hvdinfo"), 900);
    ListedDialog plain("hadrliste", 50);
    ListedDialog minimised("hbranche", 50);
    // A minimised window must be closed like a visible one.
    minimised.w->showMinimized();
    QPointer<QWidget> infoGuard(info);

    sendMessage(f.main, WM_CLOSE);
    // The dialogs go before the window does.
    EXPECT_TRUE(f.quits.empty());
    pump();
    EXPECT_FALSE(infoGuard);
    EXPECT_EQ(WindowRegistry::get("hvdinfo"), nullptr);
    EXPECT_FALSE(plain.w);
    EXPECT_FALSE(minimised.w);
    EXPECT_TRUE(timeouts().empty());
    // Help is ended once, and the program quits once with code 0.
    EXPECT_EQ(f.helpQuits, 1);
    EXPECT_EQ(f.quits, std::vector<int>({0}));
    EXPECT_TRUE(f.main->isDestroyed());
    EXPECT_EQ(f.data.user("Maximized"), "N");
    EXPECT_NE(f.data.user("Handle"), "0");  // written by the end, after the loop
    // The stored handle goes back to 0 through endFrame, not through the closing of the window, so
    // it is compared before and after this call.
    endFrame(0);
    EXPECT_EQ(f.data.user("Handle"), "0");
    EXPECT_EQ(f.data.user("Adresse"), "101");
}

TEST(FrameWindow, CommandIdsAreRoutedByTheirRange) {
    StartedFrame f;
    ASSERT_NE(f.main, nullptr);
    std::map<int, int> ran;
    // The ids 100, 55 and 5 get a recorder as well. An empty result for 100 or 55 therefore shows
    // that the command was not run, and not that it had no handler.
    for (int id : {100, 55, 5, 408, 705}) f.main->commands().set(id, [&ran, id] { ++ran[id]; });

    struct Case {
        int id;
        // The whole map is compared, so a command that ran twice, or a further one that ran along
        // with it, fails the case.
        std::map<int, int> expected;  // after the command and the posted messages
    };
    const std::vector<Case> cases = {
        {705, {{705, 1}}},
        {100, {}},
        {55, {}},          // no toolbar button 55: nothing
        {5, {{408, 1}}},   // toolbar button 5 posts its own command 408
        {0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        ran.clear();
        sendMessage(f.main, WM_COMMAND, makeWParam(c.id, 0));
        // A toolbar button posts its command instead of running it at once, so the count is right
        // only after the messages have been handled.
        pump();
        EXPECT_EQ(ran, c.expected);
    }
}

TEST(FrameWindow, HotkeysDoNothingWhileTheMainWindowIsDisabled) {
    StartedFrame f;
    ASSERT_NE(f.main, nullptr);
    int runs = 0;
    f.main->commands().set(CMD_ADRESSFENSTER, [&] { ++runs; });
    ASSERT_NE(f.main->hotkeys(), nullptr);
    double now = 100;
    // Disabling the window has to reach three places: the application object's flag, the toolbar
    // buttons and the hotkeys.
    f.main->setEnabled(false);
    EXPECT_FALSE(OAPP()->lEnabled);
    EXPECT_FALSE(f.main->toolbar()->button(1)->isEnabled());
    // The three key presses carry the times 105, 110 and 115, so they are well apart for the
    // hotkey table. The flags after the key are Alt, Ctrl and one more.
    f.main->hotkeys()->keyDown(VK_F4, false, false, false, now += 5);
    EXPECT_EQ(runs, 0);
    f.main->setEnabled(true);
    EXPECT_TRUE(OAPP()->lEnabled);
    EXPECT_TRUE(f.main->toolbar()->button(1)->isEnabled());
    f.main->hotkeys()->keyDown(VK_F4, false, false, false, now += 5);
    EXPECT_EQ(runs, 1);
    // Alt+F4 is not F4.
    f.main->hotkeys()->keyDown(VK_F4, true, false, false, now += 5);
    EXPECT_EQ(runs, 1);
}

// Every shortcut the menu and the toolbar tips show runs its command.
TEST(FrameWindow, ShortcutsShownInMenuAndTipsWork) {
    StartedFrame f;
    ASSERT_NE(f.main, nullptr);
    // The shown text serves as a label for failures and is not read for its shortcut: when a menu
    // text or tip changes, the key and flags in this table have to be changed by hand. Just the
    // calculator's tip is compared with the real text below.
    struct Case {
        const char* shown;
        int command;
        int vk;
        bool alt, ctrl;
    } cases[] = {
        {"W&eltzeit...\t^E", CMD_WELTZEIT, 'E', false, true},
        {"Alle Dialoge &schließen\t^S", CMD_ALLE_SCHLIESSEN, 'S', false, true},
        {"Ans&prechpartner bearbeiten...\tAlt/F7", CMD_PARTNER_BEARBEITEN, VK_F7, true, false},
        {"Adressfenster aufrufen (Taste F4)", CMD_ADRESSFENSTER, VK_F4, false, false},
        {"alphabetische Adressliste aufrufen (Taste Alt/F5)", CMD_ADRESSLISTE, VK_F5, true, false},
        {"Rechner des Desktops (Taste F8)", CMD_RECHNER, VK_F8, false, false},
    };
    double now = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        int runs = 0;
        // The command's own action is replaced by a counter, so no real window or program is
        // opened.
        f.main->commands().set(c.command, [&] { ++runs; });
        f.main->hotkeys()->keyDown(c.vk, c.alt, c.ctrl, false, now += 5);
        EXPECT_EQ(runs, 1);
    }
    // The tip names the desktop's calculator.
    EXPECT_EQ(T2(2315), "Rechner des Desktops (Taste F8)");
}

TEST(FrameWindow, InfoDialogTimeOutAndMinimisedExtension) {
    StartedFrame f;
    ASSERT_NE(f.main, nullptr);
    QPointer<QWidget> info = VDINFO();
    ASSERT_TRUE(info);
    EXPECT_EQ(dlgItemText(info, 101), "Adressverwaltung 10.0");
    EXPECT_EQ(dlgItemText(info, 201), "");
    EXPECT_EQ(info->windowTitle(), "Adressverwaltung Info");
    // A second call brings the same window back.
    EXPECT_EQ(VDINFO(), info.data());
    // Still one entry, so bringing the window back does not list it a second time.
    EXPECT_EQ(timeouts().entries().size(), 1u);

    // With one tick left, the next HANDLETIMEOUT uses it up. For a minimised window that brings a
    // new term of 120 ticks instead of the close; once the window is restored, the same step
    // closes it.
    RESETTIMEOUT("hvdinfo", 1);
    info->showMinimized();
    HANDLETIMEOUT();
    EXPECT_TRUE(info);
    EXPECT_EQ(timeouts().ticksOf("hvdinfo"), 120);
    info->showNormal();
    RESETTIMEOUT("hvdinfo", 1);
    HANDLETIMEOUT();
    pump();
    EXPECT_FALSE(info);
    EXPECT_TRUE(timeouts().empty());
    // Its place is remembered under "vd_info".
    EXPECT_NE(GETPVPROFSTRINGREG("Fenster", "vd_info", "", dialogSettingsStore()), "");
}

TEST(FrameWindow, SetFensterUsesStoredPlaceOnlyAwayFromTheEdges) {
    FrameData d;
    // SETFENSTER and GETFENSTER are given no file name, so the global setting is pointed at the
    // file that the test writes and reads.
    G().INIDATEI = d.userIni();
    std::filesystem::create_directories(d.config + "/Vardeno");
    // The screen is passed in, so the limits do not depend on the display on which the test runs.
    const QRect screen(0, 0, 1000, 800);
    struct Case {
        const char* name;
        int x, y;  // -1: nothing stored
        bool stored;
    };
    // A place counts if it is more than 100 away from the right edge: x = 900 on a width of 1000
    // leaves exactly 100 and is refused. y = 750 on a height of 800 leaves 50 and is refused too,
    // and so is x = 0. A refused place means a centred window.
    const std::vector<Case> cases = {
        {"inside", 200, 150, true},
        {"near right edge", 950, 150, false},
        {"exactly 100 from right", 900, 150, false},
        {"near bottom", 200, 750, false},
        {"x zero", 0, 100, false},
        {"nothing stored", -1, -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The entry of the previous case is dropped first, because the cases share one name.
        WRITEPVPROFSTRING("Fenster", std::string_view("testfenster"), std::nullopt, d.userIni());
        if (c.x >= 0) WRITE_PVPROFINT("Fenster", "testfenster", packXY(c.x, c.y), d.userIni());
        QWidget w;
        w.resize(300, 200);
        SETFENSTER(&w, "testfenster", screen);
        if (c.stored) {
            EXPECT_EQ(w.frameGeometry().topLeft(), QPoint(c.x, c.y));
        } else {
            // Centred (the frame of the offscreen platform may add a pixel or two).
            const QPoint centre = w.frameGeometry().center();
            // The middle of a screen of 1000 by 800 is (500, 400).
            EXPECT_LE(std::abs(centre.x() - 500), 3) << centre.x();
            EXPECT_LE(std::abs(centre.y() - 400), 3) << centre.y();
        }
    }
    // GETFENSTER stores what SETFENSTER reads.
    QWidget w;
    w.resize(320, 240);
    w.move(123, 234);
    w.show();
    GETFENSTER(&w, "rundreise");
    QWidget back;
    SETFENSTER(&back, "rundreise", screen);
    EXPECT_EQ(back.frameGeometry().topLeft(), w.frameGeometry().topLeft());
    EXPECT_EQ(GETPVPROFINT("Fenster", "rundreise", -1, d.userIni()),
              packXY(w.frameGeometry().x(), w.frameGeometry().y()));
    // The new window was not given a size here, so 320 by 240 can come from the stored data alone:
    // the size travels along with the place.
    EXPECT_EQ(back.size(), QSize(320, 240));
}

TEST(FrameWindow, TwentyFirstNoteWindowIsRefused) {
    Boxes boxes;
    HNOTIZ().clear();
    std::vector<std::unique_ptr<QWidget>> notes;
    for (int i = 1; i <= 20; ++i) {
        notes.push_back(std::make_unique<QWidget>());
        // HANDLENOTIZ writes the note's number into control 150, with two digits, so the window
        // needs that label first.
        auto* num = makeControl<QLabel>(notes.back().get(), 150);
        (void)num;
        // The name returned is the key of the row taken, and the time-out functions find the
        // window by it.
        std::string name = HANDLENOTIZ(notes.back().get(), i, QStringLiteral("Notiz %1").arg(i));
        EXPECT_EQ(name, notizName(i));
        EXPECT_EQ(dlgItemText(notes.back().get(), 150), QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0')));
        EXPECT_EQ(timeoutWindow(name), notes.back().get());
    }
    EXPECT_TRUE(boxes.shown.empty());
    QWidget extra;
    // With all 20 rows taken, the refusal shows in two ways: an empty name for the caller and one
    // message for the user.
    EXPECT_EQ(HANDLENOTIZ(&extra, 21, QStringLiteral("zu viel")), "");
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].second, QString::fromUtf8(kNotizFullText));
    // A closed note window frees its row.
    notes[6].reset();
    // notes[6] was made in the round with i = 7, so its row is hnotiz07.
    EXPECT_EQ(timeoutWindow("hnotiz07"), nullptr);
    // The name follows the free row and not the number passed in: the call asks with 21 and gets
    // row 7.
    EXPECT_EQ(HANDLENOTIZ(&extra, 21, QStringLiteral("jetzt")), "hnotiz07");
    // The table is shared by the process and the windows end with this test, so their rows are
    // cleared.
    HNOTIZ().clear();
}

TEST(FrameWindow, HelpWithoutHelpFileShowsTheMessage) {
    Boxes boxes;
    // The help file name is global. It is put back before the assertions, so a failing one cannot
    // leave it empty for later tests.
    const std::string saved = G().CHELPFILE;
    G().CHELPFILE.clear();
    HILFE();
    G().CHELPFILE = saved;
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].first, "Hinweis");
    EXPECT_EQ(boxes.shown[0].second, "Hilfedatei Vdadr32.hlp nicht gefunden!");
}

TEST(FrameFatal, ErrorsAreClassified) {
    struct Case {
        const char* name;
        // Exception pointers let errors of unrelated types stand in one table, in the form in
        // which a handler receives them.
        std::exception_ptr ep;
        ErrorAction action;
    };
    const std::vector<Case> cases = {
        {"lock", std::make_exception_ptr(db::DbError(db::DbErrc::Locked, "KUNDENST.DBF", "gesperrt")),
         ErrorAction::Retry},
        {"corrupt", std::make_exception_ptr(db::DbError(db::DbErrc::Corrupt, "KUNDENST.DBF", "kaputt")),
         ErrorAction::Fatal},
        {"other", std::make_exception_ptr(std::runtime_error("x")), ErrorAction::Fatal},
    };
    // A lock can be released by its holder and is worth another try; a damaged table or an unknown
    // error ends the program.
    for (const auto& c : cases) EXPECT_EQ(defErrorAction(errorFromException(c.ep)), c.action) << c.name;
    ErrorInfo e = errorFromException(
        std::make_exception_ptr(db::DbError(db::DbErrc::Corrupt, "KUNDENST.DBF", "Kopf zerstört")));
    EXPECT_NE(defErrorMessage(e).find("Kopf zerstört"), std::string::npos);
}

TEST(FrameFatal, UncaughtErrorWritesErrorLogAndEndsWithCodeOne) {
    // The directory belongs to the parent process, so the log written by the child can still be
    // read after the child has ended.
    vdtest::TempDir dir;
    const std::string log = dir.file("error.log");
    EXPECT_EXIT(
        {
            ErrLogSettings s;
            s.fileName = log;
            setErrLogSettings(s);
            setMessageBoxHook([](const QString& title, const QString& text, MsgIcon) {
                // Just the first line of the text is printed, as that is the part the expected
                // pattern covers.
                std::fprintf(stderr, "BOX %s: %s\n", qPrintable(title), qPrintable(text.section('\n', 0, 0)));
            });
            installFatalHandlers();
            try {
                throw std::runtime_error("Testfehler im Ablauf");
            } catch (...) {
                // Called inside the catch block, where the exception is still the current one, so
                // the terminate handler can get at its text for the log.
                std::terminate();
            }
        },
        ::testing::ExitedWithCode(1), "BOX VD-Hinweis: Fehler bei Programmausführung, Programm wird beendet");
    const std::string text = vdtest::readFile(log);
    EXPECT_NE(text.find("Vardeno Error Log"), std::string::npos) << text;
    EXPECT_NE(text.find("Testfehler im Ablauf"), std::string::npos) << text;
}

}  // namespace

namespace {

TEST(FrameWindow, HeartbeatCountsOncePerSecondOnlyWhileActive) {
    StartedFrame f;
    ASSERT_NE(f.main, nullptr);
    ListedDialog d("hadrliste", 10);
    // Sets the time of the last counted tick, from which the following steps are measured.
    G().SEC_ZAEHL = 1000.0;
    struct Step {
        double now;
        bool active;
        int ticksAfter;
    };
    // From 1000.0, the call at 1000.5 is too early and the one at 1001.0 counts, 10 to 9. At
    // 1001.5 only half a second has passed again, and at 1002.1 the application is inactive. The
    // call at 1003.2 takes one tick, 9 to 8, and does not make up for the time in between.
    const std::vector<Step> steps = {
        {1000.5, true, 10},   // less than 0.99 s since the last tick
        {1001.0, true, 9},
        {1001.5, true, 9},
        {1002.1, false, 9},   // inactive application: no count
        {1003.2, true, 8},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.now);
        G().TASKISTAKTIV = s.active;
        LOCAL_ACTION(s.now);
        EXPECT_EQ(timeouts().ticksOf("hadrliste"), s.ticksAfter);
    }
    G().TASKISTAKTIV = true;
    // Past midnight the clock starts again at 0.
    G().SEC_ZAEHL = 86399.5;
    // The new time is smaller than the last one, so a plain difference would be negative and would
    // stop the count. Across midnight 0.5 + 0.6 = 1.1 seconds have passed, and one tick is taken,
    // 8 to 7.
    LOCAL_ACTION(0.6);
    EXPECT_EQ(timeouts().ticksOf("hadrliste"), 7);
}

TEST(FrameWindow, CloseAllAndCascade) {
    StartedFrame f;
    ASSERT_NE(f.main, nullptr);
    f.main->show();
    ListedDialog a("hadrliste", 50), b("hbranche", 50), c("hwelt", 50);
    for (auto* d : {&a, &b, &c}) d->w->resize(200, 120);
    FENSTERANORDNEN();
    // The cascade starts 33 pixels below the top of the client area, in screen coordinates because
    // the dialogs are windows of their own.
    const QPoint origin = f.main->client()->mapToGlobal(QPoint(0, 33));
    EXPECT_EQ(a.w->pos(), origin);
    // The step itself is not fixed by the test: it must be positive, equal in both directions and
    // the same from each window to the next.
    const QPoint step = b.w->pos() - a.w->pos();
    EXPECT_EQ(step.x(), step.y());
    EXPECT_GT(step.x(), 0);
    EXPECT_EQ(c.w->pos() - b.w->pos(), step);
    EXPECT_EQ(a.w->size(), QSize(200, 120));  // sizes stay

    c.w->showMinimized();
    // Brings a minimised listed window back; c is the one minimised here.
    NEXTICONICWIN();
    EXPECT_FALSE(c.w->isMinimized());

    ALLEZUMACHEN();
    pump();
    EXPECT_FALSE(a.w);
    EXPECT_FALSE(b.w);
    EXPECT_FALSE(c.w);
    EXPECT_FALSE(G().DIALOGEOFFEN);
    // The time-out list is checked after one more round of HANDLETIMEOUT, with the windows already
    // gone.
    HANDLETIMEOUT();
    EXPECT_TRUE(timeouts().empty());
}


TEST(FrameWindow, CharacterGridFollowsTheWindowAndCarriesTheStatusLine) {
    StartedFrame f;
    ASSERT_NE(f.main, nullptr);
    EXPECT_GT(G().NHOEHESCHRIFT, 5) << "measured when the heartbeat started";
    f.main->show();
    f.main->resize(1000, 700);
    pump();
    const QSize client = f.main->client()->size();
    // The client width is divided into 80 columns: a client 1000 wide gives 12.5 per column and a
    // DX of 15.625. The height, less 33 pixels at the top, is divided into 22.3 rows.
    EXPECT_DOUBLE_EQ(G().TEXT_WEITE, client.width() / 80.0);
    EXPECT_DOUBLE_EQ(G().DX, 1.25 * G().TEXT_WEITE);
    EXPECT_DOUBLE_EQ(G().TEXTM, (client.height() - 33) / 22.3);
    EXPECT_DOUBLE_EQ(G().ZLH, G().TEXTM - 1);

    f.main->STATUS_ZEILE(QStringLiteral("Adresse suchen"), 3);
    EXPECT_EQ(f.main->statusText(), "Adresse suchen");
    const QRect r = f.main->statusRect();
    // The status line runs from column 22 to column 78, cut to whole pixels: with 12.5 per column
    // that is 275 to 975.
    EXPECT_EQ(r.left(), int(22 * G().TEXT_WEITE));
    // QRect::right() is the last pixel inside the rectangle, one less than left plus width, hence
    // the 1.
    EXPECT_EQ(r.right() + 1, int(78 * G().TEXT_WEITE));
    EXPECT_EQ(r.top(), int(21 * G().TEXTM + 20));
    EXPECT_LT(r.bottom(), client.height()) << "inside the client";
    // The picture is for looking at; whether it could be saved is not checked.
    f.main->grab().save(QStringLiteral("%1/frame_status.png").arg(VD_TEST_BINARY_DIR));

    // A narrower window moves the panel with the grid.
    f.main->resize(700, 500);
    pump();
    // The expected place is worked out from the new client size, so a panel left at its old place
    // fails here.
    EXPECT_EQ(f.main->statusRect().left(), int(22 * (f.main->client()->width() / 80.0)));
    EXPECT_EQ(f.main->statusRect().top(), int(21 * ((f.main->client()->height() - 33) / 22.3) + 20));

    // Pointing at the menu bar clears the status line.
    QEvent enter(QEvent::Enter);
    // The event is sent straight to the menu bar, so no real pointer has to be moved there.
    QCoreApplication::sendEvent(f.main->menuBar(), &enter);
    EXPECT_EQ(f.main->statusText(), "");
}

TEST(FrameWindow, MouseOverTheClientEndsTheToolbarTipState) {
    StartedFrame f;
    ASSERT_NE(f.main, nullptr);
    f.main->show();
    // The state is set by hand, as though a tip had been shown, and the mouse move over the client
    // has to clear it.
    appContext().eVar1 = true;
    QTest::mouseMove(f.main->client(), QPoint(300, 300));
    pump();
    EXPECT_FALSE(appContext().eVar1);
    EXPECT_FALSE(appContext().eVar2);
}

TEST(FrameWindow, ThePumpDeletesClosedDialogs) {
    StartedFrame f;
    ASSERT_NE(f.main, nullptr);
    QPointer<QWidget> info = VDINFO();
    ASSERT_TRUE(info);
    destroyWindow(info);
    // destroyWindow ends the window but leaves the object in place, so code still running on it
    // does not lose it; localExec does the deletion.
    ASSERT_TRUE(info) << "destroyed, not yet deleted";
    localExec();
    EXPECT_FALSE(info);
}


TEST(FrameWindow, HeartbeatHandsANewCurrentAddressToTheLinkServer) {
    StartedFrame f;
    ASSERT_NE(f.main, nullptr);
    std::vector<std::string> keys;
    // The hook records each key handed over. It refers to a local vector, so it is emptied again
    // at the end of the test.
    ddeCheckHook() = [&keys](const std::string& k) { keys.push_back(k); };
    double now = 2000;
    // Each call moves the clock on by a full second, enough for the heartbeat to count it.
    auto tick = [&] { LOCAL_ACTION(now += 1.0); };
    tick();  // whatever was remembered before, this is the state now
    keys.clear();

    G().KUN2 = "   102";
    G().PART2 = 0;
    tick();
    tick();
    // Two ticks, but one entry: an unchanged address is not reported again. The key is the six
    // characters of KUN2 followed by PART2 right-aligned to ten.
    EXPECT_EQ(keys, std::vector<std::string>({"   102         0"}));
    G().PART2 = 17;
    tick();
    EXPECT_EQ(keys.back(), "   102        17");
    // Not while the indexes are being built; the change is seen afterwards.
    frameDataHooks().progressOpen("Indexmodul");
    G().KUN2 = "   103";
    tick();
    EXPECT_EQ(keys.size(), 2u);
    frameDataHooks().progressClose();
    tick();
    EXPECT_EQ(keys.back(), "   103        17");
    // Less than a second after the last tick nothing is looked at.
    G().KUN2 = "   104";
    // The variable now is not moved on here, so this call lies half a second after the last tick
    // and the count stays at 3.
    LOCAL_ACTION(now + 0.5);
    EXPECT_EQ(keys.size(), 3u);
    ddeCheckHook() = nullptr;
}

TEST(FrameWindow, F1OpensHelpAndCtrlF6GoesToTheNextDialog) {
    StartedFrame f;
    ASSERT_NE(f.main, nullptr);
    int helps = 0;
    f.main->commands().set(CMD_HILFE, [&helps] { ++helps; });
    double now = 500;
    f.main->hotkeys()->keyDown(VK_F1, false, false, false, now += 5);
    // The count is read after pump, so a command that the key posts has run by then.
    pump();
    EXPECT_EQ(helps, 1);

    f.main->show();
    f.main->activateWindow();
    pump();
    ListedDialog d("hadrliste", 50);
    // Opening the dialog may have made it the active window, so the main window is brought back as
    // the starting point, and the assertion below makes sure of it.
    f.main->activateWindow();
    pump();
    ASSERT_EQ(QApplication::activeWindow(), f.main);
    // Ctrl+F6 moves one window further in the round, from the main window to the one listed
    // dialog. Ctrl+Tab below makes the same step and comes back to the main window, since no
    // further dialog is listed.
    f.main->hotkeys()->keyDown(VK_F6, false, true, false, now += 5);
    pump();
    EXPECT_EQ(QApplication::activeWindow(), d.w.data());
    // After the last dialog the main window again.
    f.main->hotkeys()->keyDown(VK_TAB, false, true, false, now += 5);
    pump();
    EXPECT_EQ(QApplication::activeWindow(), f.main);
}

}  // namespace
