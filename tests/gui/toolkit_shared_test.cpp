// The pieces the windows share: listed dialogs opened and raised, the command time-out, the
// program's help id, the plain close, the save question's answers, the time-out that waits for typed input,
// button rows and Enter on buttons only.
#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "app/globals.h"
#include "app/timeouts.h"
#include "toolkit_util.h"
#include "ui/gui/formrows.h"
#include "ui/gui/dialog.h"
#include "ui/gui/services.h"
#include "ui/gui/windows.h"

using namespace vd;
using namespace vd::ui;
using vd::ui::test::ToolkitTest;

namespace {

// Name under which the tests list their dialog and its time-out. TearDown looks for this name
// alone, so a dialog listed under another one must be destroyed by its test.
constexpr const char* kHandle = "htkshared";

// Edit 101, buttons 201 ("&Eins") and 202 ("&Zwei") in a row, 201 the default button.
class EnterDialog : public Dialog {
public:
    bool enterOnlyOnButtons = true;

protected:
    // When the helper reports the key as handled, the base class must not see it, or its default
    // button would be clicked as well.
    void keyPressEvent(QKeyEvent* e) override {
        if (enterOnlyOnButtons && enterClicksFocusedButtonOnly(this, e)) return;
        Dialog::keyPressEvent(e);
    }
};

// Called from every SetUp; the check keeps the template from being registered twice in one
// process.
void registerSharedTemplate() {
    if (hasTemplate("tk_shared")) return;
    registerTemplate("tk_shared", [](Dialog& d) {
        auto* lay = new QVBoxLayout(&d);
        lay->addWidget(makeControl<QLineEdit>(&d, 101));
        auto* row = new QHBoxLayout;
        addButtons(&d, row, {{201, "&Eins"}, {202, "&Zwei"}});
        lay->addLayout(row);
        // The default button is what makes the Enter test meaningful: without it, Enter in the
        // edit would have nothing to press.
        controlAs<QPushButton>(&d, 201)->setDefault(true);
    });
}

class SharedTest : public ToolkitTest {
protected:
    void SetUp() override {
        ToolkitTest::SetUp();
        registerSharedTemplate();
        timeouts().clear();
        G().NHELPID = 0;
        // The time-out test depends on this flag and switches it off for a while, so each test
        // starts with it on.
        G().DIALOGEOFFEN = true;
    }
    void TearDown() override {
        if (QWidget* w = WindowRegistry::get(kHandle))
            if (auto* d = dynamic_cast<Dialog*>(w)) d->destroyDialog();
        timeouts().clear();
        G().NHELPID = 0;
        ToolkitTest::TearDown();
    }
};

TEST_F(SharedTest, ListedDialogOpensOnceAndIsRaisedAfterwards) {
    EXPECT_EQ(raiseListed(kHandle), nullptr) << "nothing open yet";
    // The QPointer turns null once the dialog is deleted, so the tests can ask about it after
    // flushDeletes.
    QPointer<Dialog> d = new EnterDialog;
    ASSERT_TRUE(openListed(d, "tk_shared", "TkShared", kHandle, 30));
    EXPECT_EQ(d->Get_cDlgName(), "tk_shared");
    EXPECT_EQ(d->iniEntry(), "TkShared") << "the position is stored under its own entry";
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(timeouts().ticksOf(kHandle), 30);
    EXPECT_EQ(raiseListed(kHandle), d.data());
    d->destroyDialog();
    flushDeletes();
    EXPECT_EQ(raiseListed(kHandle), nullptr);
}

// openListed takes charge of the dialog even when it fails: the dialog is deleted, which shows
// once flushDeletes has run, and neither a time-out nor a registry entry stays behind.
TEST_F(SharedTest, DialogWithoutTemplateIsDeletedAndNotListed) {
    QPointer<Dialog> d = new Dialog;
    EXPECT_FALSE(openListed(d, "tk_no_such_template", "Nix", kHandle, 30));
    flushDeletes();
    EXPECT_TRUE(d.isNull());
    EXPECT_FALSE(boxes_.empty()) << "the missing-resources message";
    EXPECT_FALSE(timeouts().ticksOf(kHandle).has_value());
    EXPECT_EQ(WindowRegistry::get(kHandle), nullptr);
}

TEST_F(SharedTest, CommandsRestartTheTimeOutButItsOwnCloseDoesNot) {
    QPointer<Dialog> d = new EnterDialog;
    d->setCommandTimeout(kHandle, 30);
    ASSERT_TRUE(openListed(d, "tk_shared", "TkShared", kHandle, 30));
    // Sets the count to 3, a value other than the full 30, so that a restart can be told from a
    // count left alone.
    timeouts().reset(kHandle, 3);
    sendMessage(d, WM_COMMAND, 101);
    EXPECT_EQ(timeouts().ticksOf(kHandle), 30);
    timeouts().reset(kHandle, 3);
    QTest::mouseClick(controlAs<QPushButton>(d, 202), Qt::LeftButton);
    EXPECT_EQ(timeouts().ticksOf(kHandle), 30) << "a click is a command";
    // This dialog stays open on its time-out's close; the time-out is not started again.
    timeouts().reset(kHandle, 3);
    // Were the close command to restart the count like other commands, a dialog that stays open
    // would put off its own time-out each time.
    sendMessage(d, WM_COMMAND, MSG_CLOSE_NOW);
    EXPECT_EQ(timeouts().ticksOf(kHandle), 3);
}

TEST_F(SharedTest, ADialogWithoutCommandTimeoutLeavesItAlone) {
    QPointer<Dialog> d = new EnterDialog;
    ASSERT_TRUE(openListed(d, "tk_shared", "TkShared", kHandle, 30));
    timeouts().reset(kHandle, 3);
    sendMessage(d, WM_COMMAND, 101);
    EXPECT_EQ(timeouts().ticksOf(kHandle), 3);
}

// Two ids are at work: NHELPID belongs to the program and changes only for a dialog with an active
// help id, while the context's helpId follows whichever dialog is activated.
TEST_F(SharedTest, ProgramHelpIdFollowsTheActiveDialogThatAsksForIt) {
    QPointer<Dialog> own = new EnterDialog;
    QPointer<Dialog> plain = new EnterDialog;
    ASSERT_TRUE(openListed(own, "tk_shared", "A", kHandle, 30));
    ASSERT_TRUE(openListed(plain, "tk_shared", "B", "htkshared2", 30));
    own->setActiveHelpId(342);
    plain->_Set_nKontextID(99);
    sendMessage(own, WM_ACTIVATE, 1);
    EXPECT_EQ(G().NHELPID, 342);
    EXPECT_EQ(appContext().helpId, 342) << "also the dialog's own help id";
    sendMessage(own, WM_ACTIVATE, 0);
    EXPECT_EQ(G().NHELPID, 0);
    // A value that neither dialog uses, so an overwrite as well as a reset to 0 would be noticed.
    G().NHELPID = 7;
    sendMessage(plain, WM_ACTIVATE, 1);
    EXPECT_EQ(G().NHELPID, 7) << "a dialog that does not ask leaves the program's id";
    EXPECT_EQ(appContext().helpId, 99);
    // Listed under "htkshared2", which TearDown does not look for, so it is destroyed here.
    plain->destroyDialog();
    own->destroyDialog();
}

// Each row gives the close button's id, the command sent and whether the dialog closes. With close
// button 202, command 201 leaves it open; with 0 there is no close button, and even MSG_CLOSE_NOW
// does nothing.
TEST_F(SharedTest, PlainCloseByItsButtonEscapeAndTheTimeOut) {
    struct Case {
        int closeButton, command;
        bool closes;
    };
    const Case cases[] = {
        {202, 202, true},  {202, IDCANCEL, true}, {202, IDABORT, true}, {202, MSG_CLOSE_NOW, true},
        {202, 201, false}, {202, 101, false},
        {0, 202, false},  // without a close button only Escape closes
        {0, MSG_CLOSE_NOW, false}, {0, IDCANCEL, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.closeButton << " / " << c.command);
        QPointer<Dialog> d = new EnterDialog;
        ASSERT_TRUE(openListed(d, "tk_shared", "TkShared", kHandle, 30));
        d->setCloseButton(c.closeButton);
        sendMessage(d, WM_COMMAND, c.command);
        EXPECT_EQ(d->lDestroyed(), c.closes);
        // A dialog that stayed open is destroyed by hand, and the deletes are flushed, so the next
        // row can list a new one under the same name.
        if (!d->lDestroyed()) d->destroyDialog();
        flushDeletes();
    }
}

// Here saved means that the save callback was called, not that it succeeded. In the second row it
// runs and returns false, so saved is true but goesOn is false; dropping is no fallback for a
// failed save.
TEST_F(SharedTest, SaveQuestionAnswers) {
    struct Case {
        SaveAnswer answer;
        bool saveWorks;
        bool goesOn, saved, dropped;
    };
    const Case cases[] = {
        {SaveAnswer::Yes, true, true, true, false},
        {SaveAnswer::Yes, false, false, true, false},  // a failed save keeps the window
        {SaveAnswer::No, true, true, false, true},
        {SaveAnswer::Cancel, true, false, false, false},
    };
    QWidget w;
    w.setWindowTitle("Fenster");
    for (const Case& c : cases) {
        saveAnswer_ = c.answer;
        saveQuestions_.clear();
        bool saved = false, dropped = false;
        const bool goesOn = settleChanges(
            &w,
            [&] {
                saved = true;
                return c.saveWorks;
            },
            [&] { dropped = true; });
        SCOPED_TRACE(int(c.answer));
        EXPECT_EQ(goesOn, c.goesOn);
        EXPECT_EQ(saved, c.saved);
        EXPECT_EQ(dropped, c.dropped);
        ASSERT_EQ(saveQuestions_.size(), 1u);
        EXPECT_EQ(saveQuestions_[0], "Fenster");
    }
}

// The time-out waits only if there is typed input and DIALOGEOFFEN is on. The first two calls each
// lack one of these and leave the count at 0; the third has both, returns true and starts the
// count again at 30.
TEST_F(SharedTest, TimeOutWaitsOnlyForTypedInputWhileDialogsStayOpen) {
    QPointer<Dialog> d = new EnterDialog;
    ASSERT_TRUE(openListed(d, "tk_shared", "TkShared", kHandle, 30));
    timeouts().reset(kHandle, 0);
    EXPECT_FALSE(timeoutWaitsForInput(d, false, kHandle, 30));
    EXPECT_EQ(timeouts().ticksOf(kHandle), 0);
    G().DIALOGEOFFEN = false;  // closing all dialogs asks about the input instead
    EXPECT_FALSE(timeoutWaitsForInput(d, true, kHandle, 30));
    EXPECT_EQ(timeouts().ticksOf(kHandle), 0);
    G().DIALOGEOFFEN = true;
    EXPECT_TRUE(timeoutWaitsForInput(d, true, kHandle, 30));
    EXPECT_EQ(timeouts().ticksOf(kHandle), 30);
    EXPECT_EQ(timeouts().entries().size(), 1u) << "one entry per name";
}

TEST_F(SharedTest, ButtonRowKeepsOrderAndNoButtonIsPressedByEnterFromAnEdit) {
    // Kept as an EnterDialog pointer because the test switches enterOnlyOnButtons off further
    // down.
    auto* d = new EnterDialog;
    QPointer<Dialog> guard(d);
    ASSERT_TRUE(openListed(d, "tk_shared", "TkShared", kHandle, 30));
    auto* one = controlAs<QPushButton>(d, 201);
    auto* two = controlAs<QPushButton>(d, 202);
    ASSERT_TRUE(one && two);
    EXPECT_EQ(one->text(), "&Eins");
    // Qt turns autoDefault on for push buttons in a dialog, and such a button can take Enter, so
    // the row has to turn it off.
    EXPECT_FALSE(two->autoDefault());
    EXPECT_EQ(one->nextInFocusChain(), two) << "tab order follows the row";
    QSignalSpy oneClicked(one, &QPushButton::clicked), twoClicked(two, &QPushButton::clicked);
    auto* edit = controlAs<QLineEdit>(d, 101);
    // Focus inside the dialog counts only while its window is active, so this comes before
    // setFocus.
    QApplication::setActiveWindow(d);
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(oneClicked.count(), 0) << "Enter in an edit presses no button, not even the default";
    two->setFocus();
    // Key_Enter is the keypad key and Key_Return the main one; the test uses both, and the focused
    // button must click once while the default button stays untouched.
    QTest::keyClick(two, Qt::Key_Enter);
    EXPECT_EQ(twoClicked.count(), 1);
    EXPECT_EQ(oneClicked.count(), 0);
    // Without it the dialog's default button takes Enter: the check above is not vacuous.
    d->enterOnlyOnButtons = false;
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(oneClicked.count(), 1);
}

}  // namespace
