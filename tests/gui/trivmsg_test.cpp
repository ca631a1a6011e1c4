// The short message window and the delete confirmation: replacement, time-out entry, focus back,
// and which button runs the deletion.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include "address/gui/confirm.h"
#include "ui/gui/trivmsg.h"
#include "toolkit_util.h"

using namespace vd::ui;

namespace {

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
        appContext().addTimeout = [this](const std::string& n, int t, std::function<void()> a) {
            timeouts_.push_back({n, t, std::move(a)});
            return int(timeouts_.size());
        };
    }
    void TearDown() override {
        if (QWidget* w = trivWnd()) destroyWindow(w);
        appContext().addTimeout = nullptr;
        ToolkitTest::TearDown();
    }
};

TEST_F(TrivMsgTest, SecondMessageReplacesFirstAndTimeoutCloses) {
    QPointer<QWidget> first = MODELESSMSG(QStringLiteral("Eins"));
    ASSERT_TRUE(first);
    ASSERT_EQ(timeouts_.size(), 1u);
    EXPECT_EQ(timeouts_[0].name, "trivwnd");
    EXPECT_EQ(timeouts_[0].ticks, 20);
    EXPECT_EQ(dlgItemText(first, 101), QStringLiteral("Eins"));
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Hinweis"));

    QPointer<QWidget> second = MODELESSMSG(QStringLiteral("Zwei\rZeile"), 5);
    flushDeletes();
    EXPECT_TRUE(!first || !first->isVisible());
    ASSERT_TRUE(second);
    EXPECT_EQ(trivWnd(), second.data());
    EXPECT_EQ(timeouts_.back().ticks, 5);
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
