// The masked edit widget offscreen: keys typed into it, what it shows, what the dialog hears.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <vector>

#include "toolkit_util.h"
#include "util/datefunc.h"
#include "ui/gui/maskedit.h"
#include "ui/gui/windows.h"

namespace vd::ui::test {
namespace {

// Types into a masked edit field inside a small host window and checks three things: the text
// shown, the messages the host receives and the callbacks that fire. The host records its messages
// as this type, and commands() hands out the WM_COMMAND ones and empties the record, so a test
// calls it once to drop old messages and again to see new ones. The field is set up anew by one of
// its init calls before keys are sent, because that call decides the picture and the width.
// Message boxes are collected in boxes_, opened addresses in opened_.
struct Msg {
    int msg;
    qintptr w, l;
};

// The field stands next to a default button, as in a dialog, so that Enter has somewhere to go.
class MaskedEditTest : public ToolkitTest {
protected:
    void SetUp() override {
        ToolkitTest::SetUp();
        host_ = new QWidget;
        auto* lay = new QVBoxLayout(host_);
        // The number 128 is the control id; it comes back in the low word of the field's
        // WM_COMMAND messages.
        edit_ = makeControl<MaskedEdit>(host_, 128);
        // As the default button with id 1 it makes Enter in the field arrive at the host as
        // command 1.
        ok_ = makeControl<QPushButton>(host_, 1, QStringLiteral("OK"));
        ok_->setDefault(true);
        lay->addWidget(edit_);
        lay->addWidget(ok_);
        subclassWindow(host_, [this](QWidget*, int m, qintptr w, qintptr l) -> std::optional<qintptr> {
            msgs_.push_back({m, w, l});
            return 0;
        });
        // Records the address instead of starting a browser or mail program.
        edit_->openUrl = [this](const QUrl& u) { opened_.push_back(u.toString()); };
        host_->show();
    }
    void TearDown() override {
        // The host owns the field and the button, so deleting it removes them as well.
        delete host_;
        ToolkitTest::TearDown();
    }
    // Types per character so that umlauts arrive as typed text.
    void type(const QString& text) {
        // The key code is left unknown and the character is carried as text, so the field must
        // take its input from the text of the event.
        for (QChar c : text)
            QTest::sendKeyEvent(QTest::KeyAction::Click, edit_, Qt::Key_unknown, QString(c),
                                Qt::NoModifier);
    }
    void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) { QTest::keyClick(edit_, k, m); }
    // Runs the event loop first, so that posted messages have arrived. The record is emptied
    // completely, including messages that are not commands.
    std::vector<Msg> commands() {
        QCoreApplication::processEvents();
        std::vector<Msg> r;
        for (const Msg& m : msgs_)
            if (m.msg == WM_COMMAND) r.push_back(m);
        msgs_.clear();
        return r;
    }
    // Only sends the event: Qt's own focus stays where it was.
    void focusOut() {
        QFocusEvent ev(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(edit_, &ev);
    }

    QWidget* host_ = nullptr;
    MaskedEdit* edit_ = nullptr;
    QPushButton* ok_ = nullptr;
    std::vector<Msg> msgs_;
    std::vector<QString> opened_;
};

// The 120 blanks passed in set the width of the field.
TEST_F(MaskedEditTest, EmailFieldTypingReportsChanges) {
    edit_->initText(QString(120, ' '), "email");
    EXPECT_EQ(edit_->maxLength(), 120);
    type(QStringLiteral("Jürgen.Größ@firma.de"));
    EXPECT_EQ(edit_->text(), QStringLiteral("Jürgen.Größ@firma.de"));
    EXPECT_TRUE(edit_->isModified());
    auto c = commands();
    // Typing can report many changes, so just the last one is checked: id and EN_CHANGE in w, the
    // field's own address in l.
    ASSERT_FALSE(c.empty());
    EXPECT_EQ(loWord(c.back().w), 128);
    EXPECT_EQ(hiWord(c.back().w), EN_CHANGE);
    EXPECT_EQ(c.back().l, reinterpret_cast<qintptr>(edit_));

    // Delete takes the "J" and Backspace the final "e". The first Ctrl+Z brings the "e" back and
    // the second removes it again, so undo switches between two states and does not step further
    // back.
    key(Qt::Key_Home);
    key(Qt::Key_Delete);
    key(Qt::Key_End);
    key(Qt::Key_Backspace);
    EXPECT_EQ(edit_->text(), QStringLiteral("ürgen.Größ@firma.d"));
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(edit_->text(), QStringLiteral("ürgen.Größ@firma.de"));
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(edit_->text(), QStringLiteral("ürgen.Größ@firma.d"));
}

TEST_F(MaskedEditTest, EnterEscapeAndEnterFunction) {
    edit_->initText(QString(20, ' '), "email");
    // Drops what the setup itself reported, so that the counts below belong to the keys alone.
    commands();
    key(Qt::Key_Return);
    auto c = commands();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].w, 1);  // the default button
    key(Qt::Key_Escape);
    c = commands();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].w, IDCANCEL);

    QString got;
    // Once this function is set, Enter calls it and the default button hears nothing.
    edit_->enterFunction = [&](const QString& t, QWidget* w) {
        got = t;
        EXPECT_EQ(w, edit_);
    };
    type("abc");
    commands();
    key(Qt::Key_Enter);
    EXPECT_EQ(got, "abc");
    EXPECT_TRUE(commands().empty());
}

TEST_F(MaskedEditTest, DateFieldTypingCheckAndLeaving) {
    edit_->initDate(Date{});
    // Digits alone are enough: the caret passes over the points, so eight keys give 15.04.1985.
    type("15041985");
    EXPECT_EQ(edit_->text(), "15.04.1985");
    key(Qt::Key_Backspace);
    EXPECT_EQ(edit_->text(), "15.04.198");  // backspace deletes the digit before the caret
    EXPECT_EQ(edit_->cursorPosition(), 9);
    type("6");
    EXPECT_EQ(edit_->dateValue(), CTOD("15.04.1986"));

    // Typed with points, as people type dates.
    edit_->initDate(Date{});
    // A point typed where the picture already has one is accepted without being doubled or
    // shifting the digits.
    type("15.03.1980");
    EXPECT_EQ(edit_->text(), "15.03.1980");
    EXPECT_TRUE(boxes_.empty());

    // A non-leap 29th of February is refused with the message naming it; the text stays, and
    // so does the focus.
    host_->activateWindow();
    // hasFocus() is true only in an active window, so the test has to wait before it can check the
    // focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(host_));
    edit_->setFocus();
    edit_->initDate(CTOD("29.03.2026"));
    // Position 4 is the second digit of the month. Typing over it gives 29.02.2026, already
    // impossible, yet the single box counted below names 2025: the check waits for the last digit
    // of the year.
    edit_->setCursorPosition(4);
    type("2");
    edit_->setCursorPosition(6);
    type("2025");
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].title, "Fehler");
    EXPECT_EQ(boxes_[0].text, QStringLiteral("Fehler: 29.02.2025 \u2013 2025 ist kein Schaltjahr\n\nGeben Sie "
                                             "ein\ngültiges Datum ein!"));
    EXPECT_EQ(edit_->text(), "29.02.2025");
    EXPECT_TRUE(edit_->hasFocus());
    // Leaving it says so again (after the focus change) and brings the focus back.
    focusOut();
    // The message is put off until the focus change is over, so the event loop must run before it
    // can be counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(edit_->text(), "29.02.2025");
    ASSERT_EQ(boxes_.size(), 2u);
    EXPECT_TRUE(edit_->hasFocus());
    // The refused text stays visible, but the value read from the field is an empty date.
    EXPECT_TRUE(edit_->dateValue().empty());
    EXPECT_FALSE(checkDateFields(host_));
    EXPECT_EQ(boxes_.size(), 3u);

    edit_->initDate(Date{});
    edit_->setFieldText("01.03.18");
    focusOut();
    // Leaving the field completes a two-digit year: 18 becomes 2018.
    EXPECT_EQ(edit_->text(), "01.03.2018");
}

// The E in the picture stands for European notation, so the result uses points for thousands and a
// comma for decimals.
TEST_F(MaskedEditTest, NumberField) {
    edit_->initNumber(0, "@E 999,999.99");
    QString post;
    edit_->postFunction = [&](const QString& t) { post = t; };
    edit_->setCursorPosition(0);
    type("1234");
    // The digits move left as they come in and the decimals stay 00 until the comma is typed. The
    // post function receives the text already formatted.
    EXPECT_EQ(edit_->text(), "1.234,00");
    EXPECT_EQ(post, "1.234,00");
    type(",5");
    EXPECT_EQ(edit_->text(), "1.234,50");
    // The minus works with the caret behind the decimals and changes the sign of the whole number.
    type("-");
    EXPECT_EQ(edit_->text(), "-1.234,50");
    EXPECT_DOUBLE_EQ(edit_->numberValue(), -1234.5);
    commands();
    key(Qt::Key_Return);
    EXPECT_TRUE(commands().empty());  // Enter is swallowed
}

TEST_F(MaskedEditTest, PasteAppliesThePicture) {
    edit_->initText("", "99-99");
    QApplication::clipboard()->setText("1234");
    key(Qt::Key_V, Qt::ControlModifier);
    // Of "1234" the 3 falls on the hyphen and is lost, so the 4 lands behind it.
    EXPECT_EQ(edit_->text(), "12-4");  // the literal position takes no character
    EXPECT_EQ(edit_->cursorPosition(), 4);
    key(Qt::Key_Insert, Qt::ShiftModifier);  // at the caret, cut to the width
    // One place is left at position 4; it takes the 1 and the rest is cut off.
    EXPECT_EQ(edit_->text(), "12-41");
    EXPECT_EQ(edit_->maxLength(), 5);
}

TEST_F(MaskedEditTest, DoubleClickOpensAddresses) {
    struct Case { QString text; int pos; QString url; } cases[] = {
        {"info@firma.de", 3, "mailto:info@firma.de"},
        {"siehe www.firma.de", 10, "http://www.firma.de"},
        {"a@b.d", 2, ""},
    };
    for (const Case& c : cases) {
        opened_.clear();
        edit_->initText(QString(40, ' '), "email");
        edit_->setFieldText(c.text);
        // Inside the character at c.pos (frame and text margin are a few pixels).
        int x = edit_->fontMetrics().horizontalAdvance(c.text.left(c.pos)) + 6;
        QTest::mouseDClick(edit_, Qt::LeftButton, Qt::NoModifier, QPoint(x, edit_->height() / 2));
        if (c.url.isEmpty()) EXPECT_TRUE(opened_.empty()) << c.text.toStdString();
        else {
            ASSERT_EQ(opened_.size(), 1u) << c.text.toStdString();
            EXPECT_EQ(opened_[0], c.url);
        }
    }
}

// The digit picture set before no longer applies, so letters pass, and the limit of 4 cuts
// "ab1xyz" to "ab1x".
TEST_F(MaskedEditTest, UnmanagedIsAPlainEdit) {
    edit_->initText("", "99");
    edit_->setUnmanaged(4);
    type("ab1xyz");
    EXPECT_EQ(edit_->text(), "ab1x");  // anything, up to the limit
}

// The unknown function only leads to a line in the error log; the field still takes digits.
TEST_F(MaskedEditTest, UnsupportedPictureFunctionsAreLogged) {
    edit_->initText("", "@R 99-99");
    EXPECT_NE(errorLog().find("werden von QW_MASKED() nicht unterstützt"), std::string::npos);
    type("12");
    EXPECT_EQ(edit_->text(), "12");
}

}  // namespace
}  // namespace vd::ui::test
