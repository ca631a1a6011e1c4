/*
 * Checks the toolbar, its bubble tips and the hotkeys against a Host widget that stands in for the
 * main window and logs what it receives. A button click posts WM_COMMAND with the button number to
 * the host; the button's action runs when that number is handed back through handleCommand.
 * Hotkeys likewise end as messages to the main window or the active dialog, which they find
 * through appContext(). Posted messages need processEvents() before they can be checked. Clocks
 * and the mouse probe are static hooks that refer to test data, so they are removed again at the
 * end.
 */
#include <QLineEdit>
#include <QTest>

#include "toolkit_util.h"
#include "ui/gui/hotkeys.h"
#include "ui/gui/toolbar.h"
#include "ui/gui/windows.h"

using namespace vd;
using namespace vd::ui;
using vd::ui::test::ToolkitTest;

namespace {

// A main window that records the messages it gets.
class Host : public QWidget, public MessageTarget {
public:
    std::vector<std::pair<int, qintptr>> got;
    // Answers every message with 1 and keeps just the number and w; the last parameter is dropped.
    std::optional<qintptr> message(int msg, qintptr w, qintptr) override {
        got.push_back({msg, w});
        return 1;
    }
};

class ToolbarTest : public ToolkitTest {};

TEST_F(ToolbarTest, LayoutWithPicturesSeparatorsAndRows) {
    Host host;
    host.resize(600, 200);
    std::vector<ToolButtonDef> defs = {
        {"knadr1", "knadr2", {}, 2317, 2317, 0},
        ToolButtonDef::separator(),
        {"knadr_erf1", "knadr_erf2", {}, 2322, 2322, TB_DISABLED},
        ToolButtonDef::newRow(),
        {"knadrl1", "", {}, 2318, 2318, 0},
    };
    Toolbar bar(defs, &host);
    const QPixmap pm(":/pictures/knadr1.png");
    ASSERT_FALSE(pm.isNull()) << "picture resource missing";
    // Expected sizes come from the picture itself plus 6 in each direction, so exchanging the
    // picture does not break the test.
    const int w = pm.width() + 6, h = pm.height() + 6;
    EXPECT_EQ(bar.buttonSize(), QSize(w, h));
    // Separators and row breaks take no number: five definitions give three buttons, and the one
    // after the row break is number 3.
    ASSERT_EQ(bar.Get_nButtons(), 3);
    EXPECT_EQ(bar.button(1)->geometry(), QRect(5, 5, w, h));
    // Worked with w and h of 32: 32 / 6 is 5 in whole numbers, so button 2 starts at 5 + 32 + 10 =
    // 47 and the separator line sits at 39. The second row starts at 5 + 32 + 3 = 40.
    EXPECT_EQ(bar.button(2)->geometry(), QRect(5 + w + 2 * (w / 6), 5, w, h));
    EXPECT_EQ(bar.button(3)->geometry(), QRect(5, 5 + h + 3, w, h));
    EXPECT_FALSE(bar.button(2)->isEnabled()) << "flag 8 starts disabled";
    ASSERT_EQ(bar.separators().size(), 1u);
    EXPECT_EQ(bar.separators()[0].x, 5 + w + w / 6 - 1);
    EXPECT_EQ(ctrlId(bar.button(3)), 3);
    EXPECT_EQ(appContext().toolbarExtent, bar.extent());
    bar.button(3)->setLook(ToolButton::Look::Raised);
    host.grab(QRect(QPoint(0, 0), bar.extent())).save(QString("%1/toolbar.png").arg(VD_TEST_BINARY_DIR));
}

TEST_F(ToolbarTest, MissingPicturesGive32x32) {
    Host host;
    Toolbar bar({{"gibt_es_nicht", "", {}, 0, 0, 0}, {"auch_nicht", "", {}, 0, 0, 0}}, &host);
    EXPECT_EQ(bar.buttonSize(), QSize(32, 32));
    // The fallback of 32 is the whole button, without the 6 added for pictures. Neighbours touch:
    // 5 + 32 = 37.
    EXPECT_EQ(bar.button(2)->geometry(), QRect(37, 5, 32, 32));
}

TEST_F(ToolbarTest, ClickPostsCommandAnd4101RunsAction) {
    Host host;
    host.resize(400, 100);
    host.show();
    std::vector<int> ran;
    Toolbar bar({{"knadr1", "knadr2", [&] { ran.push_back(1); }, 0, 0, 0},
                 {"knadr_erf1", "knadr_erf2", [&] { ran.push_back(2); }, 0, 0, 0}},
                &host);
    QTest::mouseClick(bar.button(2), Qt::LeftButton);
    EXPECT_TRUE(host.got.empty()) << "posted, not sent";
    QCoreApplication::processEvents();
    ASSERT_EQ(host.got.size(), 1u);
    EXPECT_EQ(host.got[0].first, WM_COMMAND);
    EXPECT_EQ(host.got[0].second, 2);
    EXPECT_TRUE(ran.empty()) << "the action runs when the host hands the command back";
    struct Case { int id; bool handled; std::vector<int> ran; };
    // ran is carried on from row to row: 2, then 2 and 1. Numbers without a button, 3 and 100,
    // return false and add nothing.
    const Case cases[] = {{2, true, {2}}, {1, true, {2, 1}}, {3, false, {2, 1}}, {100, false, {2, 1}}};
    for (const auto& c : cases) {
        EXPECT_EQ(bar.handleCommand(c.id), c.handled) << c.id;
        EXPECT_EQ(ran, c.ran) << c.id;
    }
    // Disabled buttons post nothing; enabling by picture name brings it back.
    host.got.clear();
    EXPECT_TRUE(bar.EnableButton(2, TB_STATE_DISABLE, TB_BY_NUMBER));
    QTest::mouseClick(bar.button(2), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_TRUE(host.got.empty());
    // The name is the picture name from the definition, matched without regard to case.
    EXPECT_TRUE(bar.EnableButton(std::string("KNADR_ERF1"), TB_STATE_ENABLE, TB_BY_NAME));
    EXPECT_TRUE(bar.button(2)->isEnabled());
    EXPECT_FALSE(bar.EnableButton(9, TB_STATE_ENABLE, TB_BY_NUMBER));
}

TEST_F(ToolbarTest, RebuildSends4115) {
    Host host;
    Toolbar bar({{"knadr1", "", {}, 0, 0, 0}}, &host);
    // Cleared after construction, so that the true found below must come from SetToolBar.
    appContext().toolbarRebuilt = false;
    bar.SetToolBar({{"knadr1", "", {}, 0, 0, 0}, {"knadr2", "", {}, 0, 0, 0}});
    EXPECT_EQ(bar.Get_nButtons(), 2);
    EXPECT_TRUE(appContext().toolbarRebuilt);
    // No processEvents() here: the rebuild message is sent directly, unlike the commands of the
    // buttons.
    ASSERT_FALSE(host.got.empty());
    EXPECT_EQ(host.got.back().first, MSG_TOOLBAR_REBUILT);
}

TEST_F(ToolbarTest, BubbleLooks) {
    // Pretends that the mouse rests on the reference widget, so the result does not depend on the
    // real pointer.
    ExTip::setMouseProbe([](QWidget*) { return true; });
    double now = 10;
    ExTip::setClock([&] { return now; });
    QWidget ref;
    struct Case { int look; bool shows; };
    const Case cases[] = {{0, false}, {1, true}, {5, true}, {16, true}};
    for (const auto& c : cases) {
        ExTip tip(c.look, 10, 40);
        tip.Show("Adresse suchen", "Status", QPoint(100, 100), &ref);
        // The tip is driven by hand instead of by its timer. After twelve ticks the looks 1, 5 and
        // 16 must be visible, look 0 must not.
        for (int i = 0; i < 12; ++i) tip.tick();
        EXPECT_EQ(tip.isVisible(), c.shows) << c.look;
        if (c.shows) {
            tip.grab().save(QString("%1/bubble_%2.png").arg(VD_TEST_BINARY_DIR).arg(c.look));
            EXPECT_GE(tip.y(), 0);
        }
        now += 5;
    }
    ExTip::setMouseProbe(nullptr);
    ExTip::setClock(nullptr);
}

class HotkeyTest : public ToolkitTest {
protected:
    void SetUp() override {
        ToolkitTest::SetUp();
        // The clock captures the fixture, so TearDown has to remove it before the fixture is
        // destroyed.
        Hotkeys::setClock([this] { return now; });
    }
    void TearDown() override {
        Hotkeys::setClock(nullptr);
        ToolkitTest::TearDown();
    }
    double now = 1000;
};

TEST_F(HotkeyTest, NothingWhileMainWindowDisabled) {
    Host main;
    main.show();
    appContext().mainWindow = &main;
    int ran = 0;
    Hotkeys keys({{0, VK_F8, [&] { ++ran; return HotkeyResult::Swallow; }}});
    QLineEdit edit;
    edit.show();
    struct Case { bool enabled; int expectRan; };
    // The count stays at 1 while the main window is disabled and rises again afterwards, so the
    // key is ignored for that time and not lost for good.
    const Case cases[] = {{true, 1}, {false, 1}, {true, 2}};
    for (const auto& c : cases) {
        main.setEnabled(c.enabled);
        now += 1;
        QTest::keyClick(&edit, Qt::Key_F8);
        EXPECT_EQ(ran, c.expectRan) << "enabled " << c.enabled;
    }
    appContext().mainWindow = nullptr;
}

TEST_F(HotkeyTest, BuiltInKeysAndEntries) {
    Host main;
    appContext().mainWindow = &main;
    Hotkeys keys({{HK_ALT, VK_F5, [] { return HotkeyResult::Swallow; }}});
    // One own entry goes in and one comes out; the built-in keys work without being listed.
    EXPECT_EQ(keys.GetHotKeys().size(), 1u) << "without the built-in keys";
    struct Case { int vk; bool ctrl; int msg; };
    const Case cases[] = {{VK_F1, false, MSG_HELP_KEY}, {VK_F6, true, MSG_NEXT_WINDOW},
                          {VK_TAB, true, MSG_NEXT_WINDOW}};
    for (const auto& c : cases) {
        main.got.clear();
        now += 1;
        EXPECT_TRUE(keys.keyDown(c.vk, false, c.ctrl, false, now));
        QCoreApplication::processEvents();
        ASSERT_EQ(main.got.size(), 1u) << c.vk;
        EXPECT_EQ(main.got[0].first, c.msg);
    }
    // Ctrl+F4 closes the active dialog.
    Host dlg;
    // A second Host plays the dialog. Ctrl+F4 must reach it, not the main window, as a system
    // command to close.
    appContext().activeDialog = &dlg;
    now += 1;
    EXPECT_TRUE(keys.keyDown(VK_F4, false, true, false, now));
    QCoreApplication::processEvents();
    ASSERT_EQ(dlg.got.size(), 1u);
    EXPECT_EQ(dlg.got[0].first, WM_SYSCOMMAND);
    EXPECT_EQ(dlg.got[0].second, SC_CLOSE);
    // SetHotKeys keeps the built-in keys.
    keys.SetHotKeys({});
    EXPECT_TRUE(keys.GetHotKeys().empty());
    now += 1;
    main.got.clear();
    EXPECT_TRUE(keys.keyDown(VK_F1, false, false, false, now));
    appContext().activeDialog = nullptr;
    appContext().mainWindow = nullptr;
}

}  // namespace
