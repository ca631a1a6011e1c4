// The special search dialog offscreen: the empty-text note, a hit opening the address window,
// continuing to the end with the not-found note, the signals with the warning tone on and off,
// "Beenden" during a run, closing the dialog while its run goes, clicks ignored during a run.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include "app/timeouts.h"
#include "base/settings.h"
#include "search/gui/sondersuche.h"
#include "search/select_fixture.h"
#include "search/sondersuche.h"
#include "toolkit_util.h"
#include "ui/gui/trivmsg.h"
#include "ui/gui/services.h"

using namespace vd::ui;
using namespace seltest;

namespace {

// One request to open an address window, as recorded by the fixture. contact is 0 when the address
// itself was the hit.
struct Opened {
    QString text;
    uint32_t record, contact;
};

// Fills a small stock of three addresses and one contact, drives the real dialog through its
// controls and records the address windows it asks for. A search may still be running when the
// click returns, so the tests wait for its end before they look at the results.
class SonderSucheWindowTest : public test::ToolkitTest {
protected:
    void SetUp() override {
        ToolkitTest::SetUp();
        vd::timeouts().clear();
        data = std::make_unique<addrtest::DataDir>();
        vd::G().INIDATEI = dir_.filePath("vd.ini").toStdString();
        // The higher number is stored first, so record order and number order differ and the tests
        // can see which one the search follows.
        a2 = putAddress(200000, {{"FIRMA", "Zeta"}, {"ORT", "Köln"}});
        a1 = putAddress(100000, {{"FIRMA", "Alpha"}, {"ORT", "Köln-Süd"}, {"TELEFAX", "0621 77"}});
        // This address has no fax of its own; a fax search reaches it only through the contact
        // below.
        putAddress(300000, {{"FIRMA", "Beta"}, {"ORT", "Bonn"}});
        c1 = putContact(300000, {{"NAME1", "Kern"}, {"TELEFAX1", "0621 99"}});
        // The search memory outlives the dialog and would carry one test's choices into the next.
        vd::search::searchMemory() = {};
        // How long a run works before it serves events. Some tests set it to 0, so both SetUp and
        // TearDown put the 30 ms back.
        searchServeInterval() = std::chrono::milliseconds(30);
        // Records the call instead of opening an address window. It captures the fixture, so
        // TearDown must clear it.
        addressWindowOpener() = [this](const QString& t, uint32_t r, uint32_t c) { opened.push_back({t, r, c}); };
    }
    void TearDown() override {
        addressWindowOpener() = nullptr;
        searchServeInterval() = std::chrono::milliseconds(30);
        // The windows are destroyed and their deletions flushed before the data directory goes
        // away.
        for (const char* name : {"hadrsuch", "trivwnd"})
            if (QWidget* w = WindowRegistry::get(name)) destroyWindow(w);
        flushDeletes();
        vd::timeouts().clear();
        data.reset();
        ToolkitTest::TearDown();
    }

    QWidget* open() {
        QWidget* d = ADRSONDERSUCHE();
        EXPECT_TRUE(d);
        return d;
    }
    // Fills in the field choice and the text, clicks, and waits for the run to end. The default
    // button 112 starts a new search, and 114 continues after the last hit.
    void search(QWidget* d, int radio, const QString& text, int button = 112) {
        controlAs<QRadioButton>(d, radio)->setChecked(true);
        controlAs<QLineEdit>(d, 110)->setText(text);
        QTest::mouseClick(controlAs<QPushButton>(d, button), Qt::LeftButton);
        waitForRun();
    }
    // Polls up to 1000 times for 5 ms, about five seconds of waiting at least. ASSERT here leaves
    // only this function, so a caller goes on after a run that never ended.
    static void waitForRun() {
        for (int i = 0; i < 1000 && searchRunning(); ++i) QTest::qWait(5);
        ASSERT_FALSE(searchRunning());
    }
    // Gives an empty string when the note window does not exist, so tests can compare without
    // checking first.
    static QString note() { return trivWnd() ? dlgItemText(trivWnd(), 101) : QString(); }
    // Posts the command to the dialog as soon as its lamp is lit (a run is going).
    static std::unique_ptr<QTimer> sendWhenLit(QWidget* d, int command) {
        auto t = std::make_unique<QTimer>();
        QTimer* raw = t.get();
        // Fires whenever the event loop is idle until the lamp shows a picture. The QPointer
        // covers a dialog deleted meanwhile. The timer stops itself only when it posts, so an
        // inactive timer later proves that the command went out.
        QObject::connect(raw, &QTimer::timeout, [d = QPointer<QWidget>(d), raw, command] {
            if (!d || controlAs<QLabel>(d, 1001)->pixmap().isNull()) return;
            raw->stop();
            // Queued, not handled here, so the command arrives through the event loop the way a
            // user's click would.
            postMessage(d, WM_COMMAND, command);
        });
        t->start(0);
        return t;
    }

    std::unique_ptr<addrtest::DataDir> data;
    uint32_t a1 = 0, a2 = 0, c1 = 0;
    std::vector<Opened> opened;
};

TEST_F(SonderSucheWindowTest, EmptyTextIsRefused) {
    QWidget* d = open();
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Adress - Suche"));
    EXPECT_TRUE(controlAs<QRadioButton>(d, 101)->isChecked());
    EXPECT_EQ(controlAs<QLineEdit>(d, 110)->maxLength(), 50);
    search(d, 103, QStringLiteral("   "));
    EXPECT_EQ(note(), QStringLiteral("Suchtext darf nicht leer sein!"));
    EXPECT_TRUE(opened.empty());
}

TEST_F(SonderSucheWindowTest, HitsOneAfterAnotherThenTheNote) {
    QWidget* d = open();
    auto* weiter = controlAs<QPushButton>(d, 114);
    // Continuing makes sense only after a hit, so the button starts disabled and the first hit
    // enables it.
    EXPECT_FALSE(weiter->isEnabled());
    // The lower-case text must match both "Köln-Süd" and "Köln", so case is ignored and the start
    // of the field is enough.
    search(d, 103, QStringLiteral("köln"));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].record, a1);  // number order: 100000 before 200000
    EXPECT_EQ(opened[0].text, QStringLiteral("köln"));
    // The number of the address found is left in the global KUN2.
    EXPECT_EQ(vd::G().KUN2, "100000");
    EXPECT_TRUE(weiter->isEnabled());
    EXPECT_EQ(lastSearchSignal(), QStringLiteral("tone:440"));

    search(d, 103, QStringLiteral("köln"), 114);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[1].record, a2);

    search(d, 103, QStringLiteral("köln"), 114);
    // Nothing more: the note, the not-found tone, and the last hit's window shown again.
    EXPECT_EQ(note(), QStringLiteral("Keine weitere  Adresse mit Ort\nKÖLN  gefunden!"));
    EXPECT_EQ(lastSearchSignal(), QStringLiteral("tone:220"));
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_EQ(opened[2].record, a2);
}

// The whole typed text is searched for: a candidate that shares only the first ten characters
// (of a name, of a phone number) is passed over for the one that matches all of it.
TEST_F(SonderSucheWindowTest, AHitMatchesTheWholeTypedText) {
    const uint32_t becker = putAddress(400001, {{"FIRMA", "Malerbetrieb Becker AG"}, {"TELEFON", "0421/796420"},
                                               {"SP3", "0421796420"}});
    const uint32_t braun = putAddress(400002, {{"FIRMA", "Malerbetrieb Braun"}, {"TELEFON", "0421/7964244"},
                                              {"SP3", "04217964244"}});
    struct Case {
        int radio;
        const char* typed;
        uint32_t hit;
    } cases[] = {
        {101, "Malerbetrieb Braun", braun},
        {101, "Malerbetrieb Be", becker},
        {104, "0421/7964244", braun},
        {104, "0421/79642", becker},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        QWidget* d = open();
        auto* text = controlAs<QLineEdit>(d, 110);
        controlAs<QRadioButton>(d, c.radio)->setChecked(true);
        text->clear();
        QTest::keyClicks(text, QString::fromUtf8(c.typed));
        EXPECT_EQ(text->text(), QString::fromUtf8(c.typed)) << "nothing of the typing is cut";
        opened.clear();
        QTest::mouseClick(controlAs<QPushButton>(d, 112), Qt::LeftButton);
        waitForRun();
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0].record, c.hit);
    }
    // A name nobody has beyond the shared ten letters: no hit at all.
    QWidget* d = open();
    search(d, 101, QStringLiteral("Malerbetrieb Bruns"));
    EXPECT_EQ(note(), QStringLiteral("Keine Adresse mit Firmenname\nMALERBETRIEB BRUNS  gefunden!"));
}

TEST_F(SonderSucheWindowTest, ContactHitOpensItsAddressWithTheContact) {
    QWidget* d = open();
    // Two records carry this prefix: the fax "0621 77" of address 100000 and the fax "0621 99" of
    // the contact. The contact comes second because its address has the higher number, 300000.
    search(d, 104, QStringLiteral("0621"));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].record, a1);  // the fax of Alpha
    EXPECT_EQ(opened[0].contact, 0u);
    search(d, 104, QStringLiteral("0621"), 114);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[1].contact, c1);  // then the contact's fax
    EXPECT_EQ(vd::G().KUN2, "300000");
}

TEST_F(SonderSucheWindowTest, SignalsFollowTheWarningToneAndTheSettings) {
    QWidget* d = open();
    // A sound file in the settings takes the place of the default tone for a hit.
    vd::WRITEPVPROFSTRING("WAVES", "Adresse_gefunden", "gefunden.wav", vd::G().INIDATEI);
    search(d, 101, QStringLiteral("zeta"));
    EXPECT_EQ(lastSearchSignal(), QStringLiteral("file:gefunden.wav"));
    auto* tone = controlAs<QCheckBox>(d, 109);
    ASSERT_TRUE(tone->isChecked());
    // Unticking the box must reach the search memory at once, before another search is started.
    QTest::mouseClick(tone, Qt::LeftButton);
    EXPECT_FALSE(vd::search::searchMemory().warningTone);
    // No company has this name. With the warning tone off the note still appears, but the last
    // signal stays the one from the hit before.
    search(d, 101, QStringLiteral("nichts"));
    EXPECT_EQ(lastSearchSignal(), QStringLiteral("file:gefunden.wav"));  // nothing new was played
    EXPECT_TRUE(note().startsWith(QStringLiteral("Keine Adresse mit Firmenname")));
}

TEST_F(SonderSucheWindowTest, BeendenStopsTheRunThenCloses) {
    searchServeInterval() = std::chrono::milliseconds(0);  // serve between every slice
    QPointer<QWidget> d = open();
    controlAs<QRadioButton>(d, 104)->setChecked(true);
    // Only the contact's fax matches, so a run left alone would open one window. That is why an
    // empty list below shows that the run was stopped.
    controlAs<QLineEdit>(d, 110)->setText(QStringLiteral("0621 99"));
    // "Beenden" once the run is going (its lamp lit), delivered while the run serves events.
    std::unique_ptr<QTimer> probe = sendWhenLit(d, 113);
    QTest::mouseClick(controlAs<QPushButton>(d, 112), Qt::LeftButton);
    waitForRun();
    EXPECT_FALSE(probe->isActive()) << "the run never lit the lamp";
    EXPECT_TRUE(controlAs<QLabel>(d, 1001)->pixmap().isNull());
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(note().isEmpty());
    // During a run the button only stops the search. The dialog must still be open here, and it
    // takes the second click, with no run going, to close it.
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->isVisible());
    QTest::mouseClick(controlAs<QPushButton>(d, 113), Qt::LeftButton);
    flushDeletes();
    EXPECT_FALSE(d);
}

TEST_F(SonderSucheWindowTest, ClosedWhileRunningAndClicksDuringARun) {
    searchServeInterval() = std::chrono::milliseconds(0);
    QPointer<QWidget> d = open();
    controlAs<QRadioButton>(d, 104)->setChecked(true);
    controlAs<QLineEdit>(d, 110)->setText(QStringLiteral("0621 99"));
    // A second OK during the run is ignored: one run, one hit.
    std::unique_ptr<QTimer> again = sendWhenLit(d, 112);
    QTest::mouseClick(controlAs<QPushButton>(d, 112), Qt::LeftButton);
    waitForRun();
    EXPECT_FALSE(again->isActive()) << "the run never lit the lamp";
    // The command 112 posted during the run must not have started a second search, which would
    // have recorded the same contact again.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].contact, c1);

    // The close command during a run closes the dialog; the run ends without touching it.
    std::unique_ptr<QTimer> probe = sendWhenLit(d, MSG_CLOSE_NOW);
    QTest::mouseClick(controlAs<QPushButton>(d, 112), Qt::LeftButton);
    // Waits on the global running state and not on the dialog, which is already closed by now.
    waitForRun();
    EXPECT_FALSE(probe->isActive()) << "the run never lit the lamp";
    flushDeletes();
    EXPECT_FALSE(d);
    // Still the one hit from the first run: the run whose dialog was closed opens no address
    // window.
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_FALSE(WindowRegistry::get("hadrsuch"));
}

}  // namespace
