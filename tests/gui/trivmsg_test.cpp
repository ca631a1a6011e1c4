// The short message window and the delete confirmation: replacement, time-out entry, focus back,
// and which button runs the deletion.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

#include "address/gui/confirm.h"
#include "ui/gui/trivmsg.h"
#include "toolkit_util.h"

using namespace vd::ui;

namespace {

// Opens message windows and delete confirmations, sends them commands and checks what is left
// standing. The fixture swaps appContext().addTimeout for a recorder, so no time-out fires by
// itself; a test plays an expiry by calling the recorded action. Message and confirmation share
// the one slot that trivWnd() returns, so opening either displaces the window before it. Closing
// is deferred, which is why flushDeletes() comes before checks on what is gone.
class TrivMsgTest : public test::ToolkitTest {
protected:
    struct Entry {
        std::string name;
        int ticks;
        std::function<void()> action;
    };
    std::vector<Entry> timeouts_;

    void SetUp() override {
        ToolkitTest::SetUp();
        // The id returned is the list's size after the push, so the first entry gets 1 and not 0.
        appContext().addTimeout = [this](const std::string& n, int t, std::function<void()> a) {
            timeouts_.push_back({n, t, std::move(a)});
            return int(timeouts_.size());
        };
    }
    void TearDown() override {
        if (QWidget* w = trivWnd()) destroyWindow(w);
        // The recorder holds this fixture's address, so it has to go before the fixture does.
        appContext().addTimeout = nullptr;
        ToolkitTest::TearDown();
    }
};

TEST_F(TrivMsgTest, SecondMessageReplacesFirstAndTimeoutCloses) {
    QPointer<QWidget> first = MODELESSMSG(QStringLiteral("Eins"));
    ASSERT_TRUE(first);
    ASSERT_EQ(timeouts_.size(), 1u);
    EXPECT_EQ(timeouts_[0].name, "trivwnd");
    // No tick count was passed, so this is the default of 20; the second message passes 5.
    EXPECT_EQ(timeouts_[0].ticks, 20);
    EXPECT_EQ(dlgItemText(first, 101), QStringLiteral("Eins"));
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Hinweis"));

    QPointer<QWidget> second = MODELESSMSG(QStringLiteral("Zwei\rZeile"), 5);
    flushDeletes();
    // The QPointer turns null if the old window was deleted; one that is merely hidden passes as
    // well.
    EXPECT_TRUE(!first || !first->isVisible());
    ASSERT_TRUE(second);
    EXPECT_EQ(trivWnd(), second.data());
    EXPECT_EQ(timeouts_.back().ticks, 5);
    // A carriage return in the message reaches the control as a line feed.
    EXPECT_EQ(dlgItemText(second, 101), QStringLiteral("Zwei\nZeile"));

    timeouts_.back().action();  // the list's expiry
    flushDeletes();
    EXPECT_EQ(trivWnd(), nullptr);
}

TEST_F(TrivMsgTest, ButtonGivesFocusBackButTimeoutDoesNot) {
    QWidget owner;
    auto* edit = makeControl<QLineEdit>(&owner, 113);
    auto* other = makeControl<QLineEdit>(&owner, 115);
    owner.show();
    for (bool byButton : {true, false}) {
        // Each pass starts with the focus elsewhere. Without this, the time-out pass would find it
        // still on field 113 from the button pass and fail.
        other->setFocus();
        QWidget* w = MODELESSMSG(QStringLiteral("Text"), 3, &owner, 113);
        ASSERT_TRUE(w);
        sendMessage(w, WM_COMMAND, byButton ? 103 : MSG_CLOSE_NOW);
        flushDeletes();
        EXPECT_EQ(trivWnd(), nullptr);
        EXPECT_EQ(owner.focusWidget() == edit, byButton) << byButton;
    }
}

TEST_F(TrivMsgTest, ConfirmationRunsDeletionOnlyOnYesAndReplacesMessage) {
    struct Case {
        int command;
        bool deletes;
    } cases[] = {{112, true}, {113, false}, {IDCANCEL, false}, {MSG_CLOSE_NOW, false}};
    for (const Case& c : cases) {
        QPointer<QWidget> msg = MODELESSMSG(QStringLiteral("alt"));
        // A counter, not a flag, so that a deletion run twice for one "Ja" would show.
        int runs = 0;
        ConfirmRequest req;
        req.title = QStringLiteral("000001 Muster");
        req.question = QStringLiteral("Adresse wirklich löschen?");
        req.onYes = [&runs] { ++runs; };
        QPointer<QWidget> d = openDeleteConfirm(req);
        flushDeletes();
        ASSERT_TRUE(d);
        EXPECT_TRUE(!msg || !msg->isVisible());
        EXPECT_EQ(trivWnd(), d.data());
        EXPECT_EQ(d->windowTitle(), req.title);
        EXPECT_EQ(dlgItemText(d, 101), req.question);
        EXPECT_EQ(timeouts_.back().ticks, 300);
        sendMessage(d, WM_COMMAND, c.command);
        flushDeletes();
        EXPECT_EQ(runs, c.deletes ? 1 : 0) << c.command;
        EXPECT_EQ(trivWnd(), nullptr);
    }
    EXPECT_FALSE(stored("Adressen_7").empty());
}

}  // namespace

TEST_F(TrivMsgTest, ALongTextScrollsAndKeepsTheButtonOnTheScreen) {
    QStringList lines;
    // 3000 lines are far taller than a screen, so the window has to limit its own height.
    for (int i = 0; i < 3000; ++i) lines << QStringLiteral("Adresse %1 als mögliche Dublette zurückgestellt").arg(i);
    QWidget* w = MODELESSMSG(lines.join(QChar('\n')), 900);
    ASSERT_TRUE(w);
    EXPECT_EQ(dlgItemText(w, 101), lines.join(QChar('\n'))) << "the whole text is kept";
    const QRect area = w->screen()->availableGeometry();
    EXPECT_LE(w->frameGeometry().height(), area.height());
    QWidget* ok = control(w, 103);
    ASSERT_TRUE(ok);
    // The button's rectangle is converted to screen coordinates because availableGeometry() uses
    // them too.
    const QRect button(ok->mapToGlobal(QPoint(0, 0)), ok->size());
    EXPECT_TRUE(area.contains(button)) << "OK at " << button.y() << ", screen to " << area.bottom();
    auto* room = w->findChild<QScrollArea*>();
    ASSERT_TRUE(room);
    EXPECT_GT(room->verticalScrollBar()->maximum(), 0) << "the rest of the text is reached by scrolling";

    // A short text gets no scroll bar and its window stays as small as its text.
    QWidget* small = MODELESSMSG(QStringLiteral("Eins"));
    flushDeletes();
    ASSERT_TRUE(small);
    auto* smallRoom = small->findChild<QScrollArea*>();
    ASSERT_TRUE(smallRoom);
    // A maximum of 0 means the text fits its area completely.
    EXPECT_EQ(smallRoom->verticalScrollBar()->maximum(), 0);
    EXPECT_LT(small->height(), 200);
}
