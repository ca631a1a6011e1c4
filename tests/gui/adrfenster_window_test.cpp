// The address windows offscreen: command 709 three times (contacts, then the next address),
// cascading, stepping with the arrow keys and the scroll bar, the name search, the map link
// handed to the desktop, a search hit bringing its open window forward, the 21st window refused
// without touching the current address, closing frees the row.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QUrlQuery>

#include "address/adrfenster.h"
#include "address/gui/adrfenster.h"
#include "ui/gui/browse.h"
#include "address/gui/adrtabs.h"
#include "app/notiztable.h"
#include "app/timeouts.h"
#include "search/select_fixture.h"
#include "toolkit_util.h"
#include "platform/browser.h"
#include "ui/gui/trivmsg.h"
#include "ui/gui/services.h"

using namespace vd::ui;
using namespace seltest;

namespace {

// Drives NBR_KUND and the windows it returns against two stored addresses: 100000 with the
// contacts Adler and Berger, and 200000 with none. The globals KUN2 and PART2 carry the current
// address and contact from one call to the next, so each test starts from the position SetUp puts
// there, and the order of calls decides what a window shows. SetUp also swaps the desktop opener
// and the browser check for lambdas, so a map click ends in a vector instead of a real browser.
// TearDown undoes this in reverse dependency: hooks, windows, tables, then data.
class AdrFensterWindowTest : public test::ToolkitTest {
protected:
    void SetUp() override {
        ToolkitTest::SetUp();
        vd::timeouts().clear();
        vd::HNOTIZ().clear();
        data = std::make_unique<addrtest::DataDir>();
        vd::G().INIDATEI = dir_.filePath("vd.ini").toStdString();
        // The street carries an umlaut, an ß and a '#', which the map test needs to prove the
        // encoding.
        alpha = putAddress(100000, {{"FIRMA", "Alpha & Co"}, {"STRASSE", "Königstraße 1#2"}, {"PLZ", "69115"},
                                    {"ORT", "Heidelberg"}});
        beta = putAddress(200000, {{"FIRMA", "Beta"}, {"ORT", "Bonn"}});
        adler = putContact(100000, {{"NAME1", "Adler"}});
        berger = putContact(100000, {{"NAME1", "Berger"}});
        vd::G().KUN2 = "100000";
        // Contact 0 means none shown yet, so the first plain NBR_KUND() lands on Adler, not on
        // Berger.
        vd::G().PART2 = 0;
        savedOpener = desktopOpener();
        desktopOpener() = [this](const QString& url) { urls.push_back(url); };
        savedBrowser = vd::browserCheck();
        // Reads the member at call time, so a test can flip browser after its window is open.
        vd::browserCheck() = [this] { return browser; };
    }
    void TearDown() override {
        // Both replacements capture this; they must be gone before the fixture is.
        desktopOpener() = savedOpener;
        vd::browserCheck() = savedBrowser;
        for (QWidget* w : addressWindows()) destroyWindow(w);
        if (QWidget* w = WindowRegistry::get("trivwnd")) destroyWindow(w);
        // Carries out pending widget deletions while the tables and the data directory still
        // exist.
        flushDeletes();
        vd::HNOTIZ().clear();
        vd::timeouts().clear();
        data.reset();
        ToolkitTest::TearDown();
    }
    static QString text(QWidget* w) { return controlAs<QPlainTextEdit>(w, 1102)->toPlainText(); }
    // Yields a null string when no message window is open, so a comparison fails instead of
    // dereferencing null.
    static QString note() { return trivWnd() ? dlgItemText(trivWnd(), 101) : QString(); }

    std::unique_ptr<addrtest::DataDir> data;
    uint32_t alpha = 0, beta = 0, adler = 0, berger = 0;
    std::vector<QString> urls;
    std::function<void(const QString&)> savedOpener;
    std::function<bool()> savedBrowser;
    bool browser = true;
};

TEST_F(AdrFensterWindowTest, ThreeWindowsThroughContactsToTheNextAddress) {
    QWidget* w1 = NBR_KUND();
    QWidget* w2 = NBR_KUND();
    QWidget* w3 = NBR_KUND();
    ASSERT_TRUE(w1 && w2 && w3);
    EXPECT_EQ(addressWindows().size(), 3u);
    EXPECT_EQ(w1->windowTitle(), QStringLiteral("Adresse 100000"));
    EXPECT_TRUE(text(w1).contains(QStringLiteral("Adler")));
    EXPECT_TRUE(text(w2).contains(QStringLiteral("Berger")));
    // Alpha's two contacts are used up by w1 and w2, so the third call moves on to Beta.
    EXPECT_EQ(w3->windowTitle(), QStringLiteral("Adresse 200000"));
    EXPECT_EQ(vd::G().KUN2, "200000");
    // Rows of the note-window table, and the cascade.
    EXPECT_EQ(dlgItemText(w2, 150), QStringLiteral("02"));
    // Row 2 belongs to w2, and its n5 holds the record number of the contact shown there.
    EXPECT_EQ(vd::HNOTIZ().row(2).n5, static_cast<long long>(berger));
    EXPECT_EQ(w2->pos() - w1->pos(), QPoint(20, 20));
    EXPECT_EQ(w3->pos() - w2->pos(), QPoint(20, 20));
    EXPECT_TRUE(vd::timeouts().ticksOf("hnotiz03"));
}

TEST_F(AdrFensterWindowTest, SteppingAndNameSearch) {
    QWidget* w = NBR_KUND();
    ASSERT_TRUE(w);
    auto* search = controlAs<QLineEdit>(w, 1107);
    QTest::keyClick(search, Qt::Key_Right);
    QCoreApplication::processEvents();
    EXPECT_TRUE(text(w).contains(QStringLiteral("Berger")));
    // Stepping inside a window moves the global contact too, not just the text.
    EXPECT_EQ(vd::G().PART2, berger);
    QTest::keyClick(search, Qt::Key_Right);
    QCoreApplication::processEvents();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Adresse 200000"));
    // The scroll bar steps back: Alpha's last contact person.
    controlAs<QScrollBar>(w, 1120)->triggerAction(QAbstractSlider::SliderSingleStepSub);
    QCoreApplication::processEvents();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Adresse 100000"));
    EXPECT_TRUE(text(w).contains(QStringLiteral("Berger")));
    // The name search; digits fold to nothing and leave the window alone.
    QTest::keyClicks(search, QStringLiteral("bet"));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Adresse 200000"));
    // Empties the field first; otherwise the digits would be appended to "bet".
    search->selectAll();
    QTest::keyClick(search, Qt::Key_Backspace);
    QTest::keyClicks(search, QStringLiteral("4711"));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Adresse 200000"));
}

TEST_F(AdrFensterWindowTest, MapsOpensOneEncodedAddress) {
    QWidget* w = NBR_KUND();
    ASSERT_TRUE(w);
    QTest::mouseClick(controlAs<QPushButton>(w, 110), Qt::LeftButton);
    ASSERT_EQ(urls.size(), 1u);
    // The '#' has to arrive as %23: left bare it would start the URL fragment and cut off house
    // number, postcode and town.
    EXPECT_EQ(urls[0], QStringLiteral("https://www.google.com/maps?q=K%C3%B6nigstra%C3%9Fe%201%232%2C%2069115%20"
                                      "Heidelberg%2C%20Deutschland"));
    const QUrl u(urls[0], QUrl::StrictMode);
    ASSERT_TRUE(u.isValid());
    EXPECT_EQ(QUrlQuery(u).queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded),
              QStringLiteral("Königstraße 1#2, 69115 Heidelberg, Deutschland"));
    // Without a browser the user reads why nothing opens.
    browser = false;
    QTest::mouseClick(controlAs<QPushButton>(w, 110), Qt::LeftButton);
    // Still the one URL from the first click.
    EXPECT_EQ(urls.size(), 1u);
    EXPECT_EQ(note(), QStringLiteral("Kein Webbrowser installiert: die Karte kann nicht angezeigt werden."));
}

TEST_F(AdrFensterWindowTest, SearchHitBringsItsWindowForward) {
    QWidget* w = NBR_KUND(QStringLiteral("x"), alpha, berger);
    ASSERT_TRUE(w);
    EXPECT_TRUE(text(w).contains(QStringLiteral("Berger")));
    EXPECT_EQ(NBR_KUND(QStringLiteral("x"), alpha, berger), w);
    EXPECT_EQ(addressWindows().size(), 1u);
    // Puts the current address back to Alpha before the next call.
    vd::G().KUN2 = "100000";
    QWidget* plain = NBR_KUND(QStringLiteral("x"), alpha, 0);
    ASSERT_TRUE(plain);
    EXPECT_NE(plain, w);
    // An explicit contact 0 gives the address by itself, whereas the call without arguments would
    // have stepped to Adler.
    EXPECT_FALSE(text(plain).contains(QStringLiteral("Adler")));
}

TEST_F(AdrFensterWindowTest, TwentyFirstWindowIsRefusedBeforeAnythingChanges) {
    // Fills 19 rows with made-up ids, so the next window takes row 20 and the one after it is the
    // 21st.
    for (uintptr_t id = 1; id <= 19; ++id) ASSERT_TRUE(vd::HNOTIZ().registerWindow(id, 4242, "Notiz"));
    // QPointer turns null once the widget is deleted, which the check after closing relies on.
    QPointer<QWidget> last = NBR_KUND();
    ASSERT_TRUE(last);
    EXPECT_EQ(vd::G().PART2, adler);
    EXPECT_EQ(NBR_KUND(), nullptr);
    EXPECT_EQ(note(), QStringLiteral("Zu viele Notizfenster offen !"));
    // The current address and contact are what the last window shows.
    EXPECT_EQ(vd::G().KUN2, "100000");
    // Had the refused call stepped first, this would already be Berger.
    EXPECT_EQ(vd::G().PART2, adler);
    EXPECT_EQ(addressWindows().size(), 1u);
    // Closing frees the row.
    QTest::mouseClick(controlAs<QPushButton>(last, 113), Qt::LeftButton);
    flushDeletes();
    EXPECT_FALSE(last);
    // Only the closed window's row is released; the 19 made-up ones stay.
    EXPECT_EQ(vd::HNOTIZ().used(), 19);
}

}  // namespace
