// Where the keyboard focus is after a message window closed: back in the field or button that
// was in use when it opened, in its own window, not in the main window that owns the box.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>

#include "ui/gui/trivmsg.h"
#include "toolkit_util.h"
#include "ui/gui/focusreturn.h"

using namespace vd::ui;

namespace {

// The tests run with two top-level windows: main_, registered as the program's main window, and
// win_, which holds two fields and a button with the ids 111 to 113. win_ is the active window
// when a test body begins, so a focus that ends up in main_ shows as a failure.
class FocusReturnTest : public test::ToolkitTest {
protected:
    void SetUp() override {
        ToolkitTest::SetUp();
        // The real boxes: what is tested is how they end.
        setMessageBoxHook(nullptr);
        // With both hooks empty the boxes open and wait for input, so a test has to arrange its
        // answer with answerNextModal before the call that blocks.
        setSaveQuestionHook(nullptr);
        main_.setWindowTitle(QStringLiteral("Adressverwaltung"));
        main_.resize(600, 400);
        main_.show();
        appContext().mainWindow = &main_;
        auto* lay = new QVBoxLayout(&win_);
        name_ = makeControl<QLineEdit>(&win_, 111);
        city_ = makeControl<QLineEdit>(&win_, 112);
        button_ = makeControl<QPushButton>(&win_, 113, QStringLiteral("&Speichern"));
        lay->addWidget(name_);
        lay->addWidget(city_);
        lay->addWidget(button_);
        win_.setWindowTitle(QStringLiteral("Adresse bearbeiten"));
        win_.show();
        activate(&win_);
    }
    void TearDown() override {
        // A test that stops at a failed assertion can leave its message open; it is removed while
        // win_ still exists.
        if (QWidget* w = trivWnd()) destroyWindow(w);
        // The context holds a plain pointer to a member of this fixture, so it is reset before
        // that member is destroyed.
        appContext().mainWindow = nullptr;
        ToolkitTest::TearDown();
    }

    static void activate(QWidget* w) {
        w->raise();
        w->activateWindow();
        QApplication::setActiveWindow(w);
        // A failed assertion returns from this function alone; the calling test runs on, already
        // marked as failed.
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    }
    // processEvents leaves deferred deletions requested at this loop level pending, so they are
    // sent explicitly. Several rounds are made because handling one event can post the next.
    static void settle() {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    // Closes the modal box that the next call opens, as a key press in it would.
    static void answerNextModal(Qt::Key key) {
        // The caller is about to block in the box's own event loop, and the timer fires inside
        // that loop. Started after the box, it would come too late.
        QTimer::singleShot(20, [key] {
            QWidget* m = QApplication::activeModalWidget();
            if (!m) return;
            // The key goes to the control that has the focus, as from a keyboard, so Return
            // reaches the button in use; the box itself takes it when nothing has the focus.
            QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : m;
            QTest::keyClick(target, key);
        });
    }

public:
    // The windows and controls are public because the lambdas in the case table reach them through
    // a FocusReturnTest reference, which protected access would not allow from the derived test
    // class.
    QWidget main_;
    Dialog win_;
    QLineEdit* name_ = nullptr;
    QLineEdit* city_ = nullptr;
    QPushButton* button_ = nullptr;
};

TEST_F(FocusReturnTest, FocusComesBackAfterEveryKindOfMessage) {
    struct Case {
        const char* what;
        // The widget returned is the one expected to have the focus at the end. It can differ from
        // the one focused here: a short message that names control 112 is expected to lead to
        // city_ although name_ had the focus.
        std::function<QWidget*(FocusReturnTest&)> start;  // puts the focus somewhere, returns it
        std::function<void(FocusReturnTest&)> message;   // shows and ends the message
    };
    const Case cases[] = {
        {"message box after a field's check",
         [](FocusReturnTest& t) { t.city_->setFocus(); return (QWidget*)t.city_; },
         [](FocusReturnTest&) {
             answerNextModal(Qt::Key_Return);
             messageBox(QStringLiteral("Hinweis"), QStringLiteral("Ungültiges Datum"), MsgIcon::Information);
         }},
        {"save question after a button",
         [](FocusReturnTest& t) { t.button_->setFocus(); return (QWidget*)t.button_; },
         [](FocusReturnTest& t) {
             answerNextModal(Qt::Key_Escape);
             EXPECT_EQ(askSaveChanges(&t.win_), SaveAnswer::Cancel);
         }},
        {"question box owned by the main window",
         [](FocusReturnTest& t) { t.name_->setFocus(); return (QWidget*)t.name_; },
         [](FocusReturnTest& t) {
             answerNextModal(Qt::Key_Escape);
             // The owner is main_, yet the focus is expected back in name_, which belongs to win_.
             QMessageBox::question(&t.main_, QStringLiteral("Frage"), QStringLiteral("Überschreiben?"));
         }},
        {"modal dialog (file choice and the like)",
         [](FocusReturnTest& t) { t.city_->setFocus(); return (QWidget*)t.city_; },
         [](FocusReturnTest& t) {
             QDialog d(&t.main_);
             d.setModal(true);
             d.setLayout(new QVBoxLayout);
             d.layout()->addWidget(new QPushButton(QStringLiteral("OK"), &d));
             answerNextModal(Qt::Key_Escape);
             d.exec();
         }},
        {"short message closed with its button",
         [](FocusReturnTest& t) { t.name_->setFocus(); return (QWidget*)t.city_; },
         [](FocusReturnTest& t) {
             QWidget* m = MODELESSMSG(QStringLiteral("Bitte Ort eingeben"), 20, &t.win_, 112);
             ASSERT_TRUE(m);
             activate(m);
             QTest::keyClick(control(m, 103), Qt::Key_Space);
         }},
        {"short message without a control, closed with Esc",
         [](FocusReturnTest& t) { t.city_->setFocus(); return (QWidget*)t.city_; },
         [](FocusReturnTest&) {
             // Neither owner nor control is passed, so the expected place is the field in use
             // before the message.
             QWidget* m = MODELESSMSG(QStringLiteral("Es wurden 12 Zeichen exportiert"), 10);
             ASSERT_TRUE(m);
             activate(m);
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
         }},
        {"short message closing by time-out while the user types elsewhere",
         [](FocusReturnTest& t) { t.name_->setFocus(); return (QWidget*)t.button_; },
         [](FocusReturnTest& t) {
             QWidget* m = MODELESSMSG(QStringLiteral("Gespeichert"), 10, &t.win_, 111);
             ASSERT_TRUE(m);
             activate(&t.win_);  // shown without taking the focus, or the user came back
             t.button_->setFocus();  // and moved on while it was shown
             // Ending the message directly saves waiting for its time. The message names field
             // 111, but the button focused since then is expected to keep the focus.
             OUTDIALOG(m);
         }},
    };
    for (const Case& c : cases) {
        activate(&win_);
        QWidget* expected = c.start(*this);
        c.message(*this);
        settle();
        EXPECT_EQ(QApplication::activeWindow(), &win_) << c.what;
        EXPECT_EQ(QApplication::focusWidget(), expected) << c.what;
        // Typing goes on where it was.
        if (auto* e = qobject_cast<QLineEdit*>(expected)) {
            e->clear();
            // The keys go to whatever has the focus, not to the expected field, so a misplaced
            // focus leaves that field empty.
            if (QWidget* f = QApplication::focusWidget()) QTest::keyClicks(f, QStringLiteral("abc"));
            EXPECT_EQ(e->text(), QStringLiteral("abc")) << c.what;
        }
    }
}

TEST_F(FocusReturnTest, FocusTheUserMovedToAnotherWindowStays) {
    name_->setFocus();
    // The message names field 111 of win_, and closing it must still not pull the focus out of the
    // other window.
    QWidget* m = MODELESSMSG(QStringLiteral("Hinweis"), 10, &win_, 111);
    ASSERT_TRUE(m);
    QWidget other;
    auto* field = new QLineEdit(&other);
    other.show();
    activate(&other);
    field->setFocus();
    OUTDIALOG(m);
    settle();
    EXPECT_EQ(QApplication::activeWindow(), &other);
    EXPECT_EQ(QApplication::focusWidget(), field);
}

TEST_F(FocusReturnTest, MessageBoxIsOwnedByTheWindowInUse) {
    EXPECT_EQ(messageOwner(), &win_);
    // Hiding the active window and settling lets the change of activation take effect before the
    // owner is asked for again.
    win_.hide();
    settle();
    activate(&main_);
    EXPECT_EQ(messageOwner(), &main_);
}

}  // namespace
