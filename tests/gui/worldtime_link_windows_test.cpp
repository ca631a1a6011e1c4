// The world-time windows, the clipboard link window and the reorganisation's question.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QFile>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTest>
#include <QTimeZone>
#include <QTemporaryDir>
#include <QTimer>

#include "address/contact_fixture.h"
#include "app/globals.h"
#include "app/timeouts.h"
#include "base/settings.h"
#include "data/catalog.h"
#include "data/gui/reorg.h"
#include "data/reorg.h"
#include "data/table.h"
#include "dde/gui/copylink.h"
#include "gui/toolkit_util.h"
#include "ui/gui/trivmsg.h"
#include "desk/gui/worldtime.h"
#include "desk/worldtime.h"
#include "ui/gui/services.h"
#include "ui/gui/windows.h"

namespace vd::ui {
namespace {

// Checks local times, the world-time table and map, the clipboard link window and the
// reorganisation from refusal to end message. The windows are driven by control numbers and found
// again through WindowRegistry or trivWnd(). The WorldWindows fixture fixes the clock at one
// winter instant and passes time-outs to the program's real list. Reorganisation tests answer the
// question through reorgQuestionHook(), or by a timer when the real dialog is shown, and point
// G().DEFPFAD at a temporary directory where they need tables.
QDateTime utc(const char* iso) { return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toUTC(); }

// The zone database, not fixed offsets: winter and summer, both sides of the date line.
TEST(WorldTime, PlaceTimesFollowTheZoneDatabase) {
    // The values are place numbers for placeTime(). The table window uses the same numbers to lay
    // out its controls.
    enum { Hawaii = 0, London = 10, Berlin = 11, Delhi = 15, Sydney = 20, NewZealand = 22, Nome = 23 };
    struct Case {
        const char* instant;
        int place;
        const char* local;  // yyyy-MM-dd HH:mm
    };
    // Berlin is one hour ahead of UTC in January and two in July, so 12:00 becomes 13:00 and
    // 14:00. The date is part of the expected text because New Zealand's 01:00 already belongs to
    // the next day.
    const std::vector<Case> cases = {
        {"2026-01-15T12:00:00Z", Berlin, "2026-01-15 13:00"},
        {"2026-07-15T12:00:00Z", Berlin, "2026-07-15 14:00"},      // summer time
        {"2026-07-15T12:00:00Z", London, "2026-07-15 13:00"},
        {"2026-01-15T12:00:00Z", Delhi, "2026-01-15 17:30"},       // half an hour
        {"2026-01-15T12:00:00Z", Nome, "2026-01-15 03:00"},
        {"2026-07-15T12:00:00Z", Nome, "2026-07-15 04:00"},
        {"2026-01-15T12:00:00Z", NewZealand, "2026-01-16 01:00"},  // across the date line
        {"2026-07-15T12:00:00Z", NewZealand, "2026-07-16 00:00"},  // its winter
        {"2026-01-15T23:30:00Z", Hawaii, "2026-01-15 13:30"},
        {"2026-01-15T23:30:00Z", Sydney, "2026-01-16 10:30"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(placeTime(c.place, utc(c.instant)).toString("yyyy-MM-dd HH:mm").toStdString(), c.local)
            << c.instant << " " << c.place;
    // Every place has a zone the database knows.
    for (const auto& p : wt::places()) EXPECT_TRUE(QTimeZone(QByteArray(p.zone)).isValid()) << p.zone;
}

TEST(WorldTime, ProjectionPutsEveryTownOnItsPoint) {
    const wt::MapProjection proj;
    for (const auto& p : wt::places()) {
        // The town's longitude and latitude must land on the map point stored for it, to within a
        // hundredth of a unit.
        const auto m = proj.project(p.lon, p.lat);
        EXPECT_NEAR(m.x, p.x, 0.01) << p.zone;
        EXPECT_NEAR(m.y, p.y, 0.01) << p.zone;
        // A little away from the town the map stays close to it: no folds.
        const auto n = proj.project(p.lon + 1, p.lat);
        // Hitting the towns exactly says nothing about the ground between them, so a point one
        // degree further east must stay less than 6 units away horizontally.
        EXPECT_LT(std::abs(n.x - p.x), 6) << p.zone;
    }
}

class WorldWindows : public test::ToolkitTest {
protected:
    void SetUp() override {
        ToolkitTest::SetUp();
        // The list is global and outlives a test, so entries left by an earlier one are dropped
        // here and again in TearDown.
        vd::timeouts().clear();
        // Time-outs go to the real list here, so tests can look at vd::timeouts() and see what a
        // window has entered.
        appContext().addTimeout = [](const std::string& n, int t, std::function<void()> a) {
            return ADDTIMEOUT(n, t, std::move(a));
        };
        // All expected times derive from this instant: 12:00 UTC in winter gives 13:00 in Berlin
        // and 21:00 in Tokyo.
        setWorldClock([] { return utc("2026-01-15T12:00:00Z"); });
    }
    void TearDown() override {
        // Windows a test left open are destroyed first, while the fixed clock and the time-out
        // hook they were opened with are still in place.
        for (const char* name : {"hwelt", "hCopyLinkDlg", "trivwnd"})
            if (QWidget* w = WindowRegistry::get(name)) destroyWindow(w);
        flushDeletes();
        setWorldClock(nullptr);
        vd::timeouts().clear();
        appContext().addTimeout = nullptr;
        ToolkitTest::TearDown();
    }
    static void click(QWidget* w, int id) {
        auto* b = controlAs<QPushButton>(w, id);
        // A failed ASSERT leaves only this helper; the calling test carries on with its next line.
        ASSERT_NE(b, nullptr) << id;
        b->click();
        flushDeletes();
    }
    static void shot(QWidget* w, const char* name) {
        // Pictures are written only when VD_SHOTS names a directory; otherwise the call does
        // nothing.
        if (const char* d = std::getenv("VD_SHOTS")) w->grab().save(QString::fromUtf8(d) + "/" + name + ".png");
    }
};

TEST_F(WorldWindows, TableShowsEveryPlaceWithItsDate) {
    QWidget* t = NBR_WELT();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->windowTitle(), "Weltzeit    (ohne Gewähr)");
    EXPECT_EQ(dlgItemText(t, 101), "Hawaii");
    // Place n has its name in control 101 + 2n and its time in 102 + 2n. Nome is 23, so its name
    // is in 147; Berlin is 11, so its time is in 124.
    EXPECT_EQ(dlgItemText(t, 101 + 2 * 23), "Nome");
    EXPECT_EQ(dlgItemText(t, 102 + 2 * 11), "13:00:00 / 15.01.26");
    EXPECT_EQ(dlgItemText(t, 102 + 2 * 22), "01:00:00 / 16.01.26");
    EXPECT_EQ(dlgItemText(t, 102 + 2 * 15), "17:30:00 / 15.01.26");
    shot(t, "weltzeit_tabelle");
    // To the map: the table closes, the map opens where the table was.
    t->move(150, 120);
    click(t, 175);
    flushDeletes();
    QWidget* m = WindowRegistry::get("hwelt");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->windowTitle(), "Weltkarte");
    EXPECT_EQ(m->pos(), QPoint(150, 120));
}

TEST_F(WorldWindows, MapPointingAndStepping) {
    QWidget* m = WELTKARTE();
    ASSERT_NE(m, nullptr);
    // The map opens on Berlin before anything is pointed at.
    EXPECT_EQ(dlgItemText(m, 100), "Berlin");
    EXPECT_EQ(dlgItemText(m, 101), "13:00:00");
    EXPECT_EQ(dlgItemText(m, 102), "15.01.2026");
    shot(m, "weltkarte");

    // Pointing within 7 pixels of Tokyo's point; between points the place stays.
    QWidget* area = control(m, 200);
    ASSERT_NE(area, nullptr);
    // Tokyo's point is given on a 520 by 280 grid and scaled to the area's real size, multiplying
    // before dividing so the integers keep their precision: a width of 1040 gives 866. mapTo()
    // then shifts it into window coordinates, because the event goes to the window and not to the
    // area.
    const QPoint tokyo = area->mapTo(m, QPoint(433 * area->width() / 520, 132 * area->height() / 280));
    // The local position is 6 to the right and 5 up, each below 7, although the straight distance
    // is about 7.8.
    QMouseEvent move(QEvent::MouseMove, QPointF(tokyo + QPoint(6, -5)), QPointF(m->mapToGlobal(tokyo)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(m, &move);
    EXPECT_EQ(dlgItemText(m, 100), "Tokyo");
    EXPECT_EQ(dlgItemText(m, 101), "21:00:00");
    // A spot with no town near it: the move must leave the last place showing, not blank it.
    const QPoint sea = area->mapTo(m, QPoint(300 * area->width() / 520, 250 * area->height() / 280));
    QMouseEvent away(QEvent::MouseMove, QPointF(sea), QPointF(m->mapToGlobal(sea)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(m, &away);
    EXPECT_EQ(dlgItemText(m, 100), "Tokyo");

    // Stepping wraps around both ends.
    for (int i = 0; i < 19; ++i) click(m, 114);
    // Button 114 steps back by one. Nineteen steps from Tokyo reach Hawaii, place 0, and the next
    // wraps to Nome, place 23; button 115 steps forward and wraps the other way.
    EXPECT_EQ(dlgItemText(m, 100), "Hawaii");
    click(m, 114);
    EXPECT_EQ(dlgItemText(m, 100), "Nome");
    EXPECT_EQ(dlgItemText(m, 101), "03:00:00");
    click(m, 115);
    EXPECT_EQ(dlgItemText(m, 100), "Hawaii");

    // The same points after reopening.
    const auto first = wt::mapPoints(area->width(), area->height(), area->mapTo(m, QPoint()).x(),
                                     area->mapTo(m, QPoint()).y());
    // Button 112 closes the map, and area goes with it, so the first set of points had to be
    // worked out before this line.
    click(m, 112);
    EXPECT_EQ(WindowRegistry::get("hwelt"), nullptr);
    QWidget* again = WELTKARTE();
    QWidget* a2 = control(again, 200);
    const auto second = wt::mapPoints(a2->width(), a2->height(), a2->mapTo(again, QPoint()).x(),
                                      a2->mapTo(again, QPoint()).y());
    // The loop indexes second by the size of first, so unequal sizes must stop the test here.
    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(first[i].x, second[i].x);
}

// ---- Clipboard links ------------------------------------------------------------------------

TEST_F(WorldWindows, CopyLinkPutsTextAndLinkFormat) {
    QTemporaryDir data;
    // The path needs its trailing slash because file names are simply appended to it, as with
    // Vdx.ini below.
    G().DEFPFAD = data.path().toStdString() + "/";
    QWidget* d = COPYLINKDLG();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle(), "DDE - Verknüpfungen");
    EXPECT_EQ(dlgItemText(d, 101), "DDE - Verknüpfungsinformation in der Zwischenablage ablegen.");
    EXPECT_TRUE(controlAs<QRadioButton>(d, 301)->isChecked());
    shot(d, "ddecopy");
    struct Case {
        int radio, button;
        QByteArray link;
    };
    // The link is a run of zero-terminated strings closed by one more zero. Lengths are given
    // explicitly because a plain literal would end at its first zero: 2+1+3+1+3+1+1 makes 12, and
    // the five-letter names make 14. With button 102 the radio button decides between an1, an2 and
    // an3.
    const std::vector<Case> cases = {
        {301, 102, QByteArray("vd\0adr\0an1\0\0", 12)},
        {303, 102, QByteArray("vd\0adr\0an3\0\0", 12)},
        {302, 102, QByteArray("vd\0adr\0an2\0\0", 12)},
        {302, 103, QByteArray("vd\0adr\0fname\0\0", 14)},
        {302, 109, QByteArray("vd\0adr\0notiz\0\0", 14)},
    };
    for (const auto& c : cases) {
        controlAs<QRadioButton>(d, c.radio)->setChecked(true);
        click(d, c.button);
        // Fetched anew on each pass, since each click replaces the clipboard's contents and the
        // clipboard owns the object.
        const QMimeData* m = QGuiApplication::clipboard()->mimeData();
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->data("Link"), c.link) << c.button;
        EXPECT_EQ(m->text(), "DDE-Verknüpfung wurde von Vardeno eingefügt!");
    }
    EXPECT_TRUE(dlgItemText(d, 101).startsWith("Die DDE - Verknüpfungsinformation wurde in der Zwischenablage abgelegt."));
    EXPECT_EQ(GETPVPROFSTRING("Vardeno", "DDE", "", G().DEFPFAD + "Vdx.ini"), "J");
    // The second call brings back the same window.
    EXPECT_EQ(COPYLINKDLG(), d);
    click(d, 113);
    EXPECT_EQ(WindowRegistry::get("hCopyLinkDlg"), nullptr);
}

// Another program reads the clipboard: this binary once more, under a real X server.
TEST(ClipboardX11, LinkBytesReadInAnotherProcess) {
    // One test plays three parts, chosen by VD_CLIP_ROLE. Unset, it starts itself as "write" under
    // a virtual X server; the writer fills the clipboard and starts itself again as "read"; the
    // reader prints what it got. The gtest filter keeps each child to this one test.
    const QByteArray role = qgetenv("VD_CLIP_ROLE");
    if (role == "read") {
        QElapsedTimer t;
        t.start();
        QByteArray link;
        // The data has to come from another process, so the reader keeps asking for up to five
        // seconds while its events are processed.
        while (t.elapsed() < 5000 && link.isEmpty()) {
            if (const QMimeData* m = QGuiApplication::clipboard()->mimeData()) link = m->data("Link");
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        // Printed as hex because the link contains zero bytes, at which %s would stop. The 12
        // bytes become 24 digits.
        std::printf("LINK=%s\n", link.toHex().constData());
        std::fflush(stdout);
        return;
    }
    if (role == "write") {
        COPYLINK(nullptr, "DDE-Verknüpfung wurde von Vardeno eingefügt!", "vd", "adr", "an2");
        QProcess reader;
        // The copied environment also carries the display that xvfb-run set up, so the reader
        // joins the writer's X server.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VD_CLIP_ROLE", "read");
        reader.setProcessEnvironment(env);
        reader.start(QCoreApplication::applicationFilePath(),
                     {"--gtest_filter=ClipboardX11.LinkBytesReadInAnotherProcess"});
        QElapsedTimer t;
        t.start();
        // The selection is served from this loop while the reader asks.
        while (reader.state() != QProcess::NotRunning && t.elapsed() < 15000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        const QString out = QString::fromUtf8(reader.readAllStandardOutput());
        EXPECT_TRUE(out.contains("LINK=" + QByteArray("vd\0adr\0an2\0\0", 12).toHex())) << out.toStdString();
        return;
    }
    if (QStandardPaths::findExecutable("xvfb-run").isEmpty()) GTEST_SKIP() << "xvfb-run not installed";
    QProcess writer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VD_CLIP_ROLE", "write");
    // The child must use the xcb platform to reach the X server at all.
    env.insert("QT_QPA_PLATFORM", "xcb");
    writer.setProcessEnvironment(env);
    // With -a, xvfb-run looks for a free display number, so runs side by side do not collide.
    writer.start("xvfb-run", {"-a", QCoreApplication::applicationFilePath(),
                              "--gtest_filter=ClipboardX11.LinkBytesReadInAnotherProcess"});
    // The limits are nested: 60 seconds here, 15 for the writer's loop and 5 for the reader, so an
    // inner one runs out first.
    ASSERT_TRUE(writer.waitForFinished(60000));
    const QString out = QString::fromUtf8(writer.readAllStandardOutput() + writer.readAllStandardError());
    EXPECT_EQ(writer.exitCode(), 0) << out.toStdString();
    // The exit code alone is not enough, because a filter that matches no test can also end with
    // 0.
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
}

// ---- Reorganisation -------------------------------------------------------------------------

TEST_F(WorldWindows, ReorgRefusedWhileDialogsAreOpenAndOnlyJaStarts) {
    // An open dialog: the message, no question.
    WELTKARTE();
    bool asked = false;
    // The comma expression notes the call and then answers "Nein", so nothing would start even if
    // the question came.
    reorgQuestionHook() = [&] { return asked = true, false; };
    EXPECT_FALSE(NBR_REORG());
    EXPECT_FALSE(asked);
    ASSERT_NE(trivWnd(), nullptr);
    EXPECT_TRUE(dlgItemText(trivWnd(), 101).contains("müssen alle Dialoge beendet werden"));
    // The hook refers to a local variable and must not outlive this test.
    reorgQuestionHook() = nullptr;

    // The question itself: Escape and the close box are "Nein", only "Ja" starts.
    struct Case {
        const char* how;
        bool start;
    };
    for (const auto& c : std::vector<Case>{{"escape", false}, {"close", false}, {"nein", false}, {"ja", true}}) {
        const std::string how = c.how;
        // askReorg() blocks while its dialog is up, so the answer is queued beforehand and runs
        // inside the dialog's own event loop.
        QTimer::singleShot(50, [how] {
            QWidget* d = QApplication::activeModalWidget();
            if (!d) return;
            if (how == "escape")
                QTest::keyClick(d, Qt::Key_Escape);
            else if (how == "close")
                d->close();
            else
                controlAs<QPushButton>(d, how == "ja" ? 112 : 113)->click();
        });
        EXPECT_EQ(askReorg(), c.start) << c.how;
    }
}

TEST_F(WorldWindows, ReorgEndNamesTheBackupInTheStatusLine) {
    vdtest::DataDir dir{{{101, "Kern & Partner"}}, {{101, "Berg", "Anna", "W"}}};
    vd::timeouts().clear();  // no dialog is open
    QString status;
    installWindowServices({[&](const QString& t, int) { status = t; }, nullptr});
    reorgQuestionHook() = [] { return true; };
    QString box;
    // A message box would wait for a click. The hook keeps its text instead, and the assertion
    // below prints it if the run is refused.
    setMessageBoxHook([&](const QString&, const QString& t, MsgIcon) { box = t; });
    // Two runs in the same directory: the second backup gets the next number and does not replace
    // the first.
    for (const char* n : {"Sich001.zip", "Sich002.zip"}) {
        ASSERT_TRUE(NBR_REORG()) << box.toStdString() << (trivWnd() ? dlgItemText(trivWnd(), 101).toStdString() : "");
        ASSERT_NE(trivWnd(), nullptr);
        EXPECT_EQ(dlgItemText(trivWnd(), 101), QStringLiteral("Reorganisation beendet"));
        const QString folder = QDir::toNativeSeparators(QDir(QString::fromStdString(dir.data()) + "Sicherungen").absolutePath());
        EXPECT_EQ(status, QStringLiteral("Sicherung: %1 im Ordner %2").arg(QString::fromLatin1(n), folder));
        EXPECT_TRUE(QFileInfo::exists(folder + "/" + n)) << n;
        destroyWindow(trivWnd());  // the message is a dialog too: the next run needs it closed
        flushDeletes();
        vd::timeouts().clear();
    }
    reorgQuestionHook() = nullptr;
    setMessageBoxHook(nullptr);
    // The installed status callback writes to a local variable, so it is removed along with the
    // hooks.
    installWindowServices({});
}

// "Alle Dialoge beendet": an open message refuses the reorganisation; once it is closed the
// question comes at once, although its time-out entry waits for the next tick.
TEST_F(WorldWindows, ReorgAsksOnceTheLastDialogIsClosed) {
    vdtest::DataDir dir{{{101, "Kern & Partner"}}, {}};
    vd::timeouts().clear();
    int asked = 0;
    reorgQuestionHook() = [&] {
        ++asked;
        return false;
    };
    ASSERT_NE(MODELESSMSG(QStringLiteral("offen")), nullptr);
    EXPECT_FALSE(NBR_REORG());
    EXPECT_EQ(asked, 0);
    ASSERT_NE(trivWnd(), nullptr);
    EXPECT_TRUE(dlgItemText(trivWnd(), 101).contains(QStringLiteral("Dialoge beendet")));
    // This closes the refusal, which had taken the place of the "offen" message, so no dialog is
    // left.
    destroyWindow(trivWnd());
    EXPECT_FALSE(vd::timeouts().empty());  // the entry goes at the next tick
    EXPECT_FALSE(NBR_REORG());             // "Nein" to the question
    // Only the second call got as far as the question; the refused one did not count.
    EXPECT_EQ(asked, 1);
    reorgQuestionHook() = nullptr;
    flushDeletes();
    vd::timeouts().clear();
}

// From the question on, the tables belong to the reorganisation: another program's open is
// refused while the question is up; after "Nein" they are free again.
TEST_F(WorldWindows, ReorgHoldsTheTablesFromTheQuestionOn) {
    QTemporaryDir dir;
    const std::string table = dir.filePath("PROBE.DBF").toStdString();
    vd::db::Table::create(table, {{"NAME", 'C', 10, 0}}, vd::db::Driver::CDX);
    // Kept so the path can be put back: the temporary directory is deleted when the test ends.
    const std::string before = G().DEFPFAD;
    G().DEFPFAD = dir.path().toStdString() + "/";
    // Another program on the directory: its exit code and what it said.
    auto openElsewhere = [&] {
        QProcess p;
        p.start(QStringLiteral(VD_TEST_BINARY_DIR "/../vdadm"), {"dump", dir.path(), "PROBE"});
        p.waitForFinished(15000);
        // 0 means the table could be opened, 1 that it was refused as exclusively held, 2 any
        // other failure. A different error therefore cannot pass for the expected refusal.
        return p.exitCode() == 0 ? 0 : QString::fromUtf8(p.readAllStandardError()).contains("exklusiv") ? 1 : 2;
    };
    // Stays at -1 if the question never comes, which the check for 1 below would report.
    int during = -1;
    reorgQuestionHook() = [&] {
        // Runs inside the hook, so the other program tries its open while NBR_REORG() is still
        // waiting for the answer.
        during = openElsewhere();
        return false;
    };
    EXPECT_FALSE(NBR_REORG());
    reorgQuestionHook() = nullptr;
    EXPECT_EQ(during, 1);
    EXPECT_EQ(openElsewhere(), 0);
    G().DEFPFAD = before;
}


// "Ja": the whole run with its progress window (the index build closes that window and its
// steps go on without it), then the end message; the tables are packed and free again.
TEST_F(WorldWindows, ReorgRunsToTheEndMessage) {
    QTemporaryDir dir;
    const std::string d = dir.path().toStdString() + "/";
    vd::db::createPermanentTables(d);
    vd::db::writeIndexCatalog(d);
    vd::db::fillCountries(d);
    vd::db::fillCategories(d);
    vd::db::fillFieldDefinitions(d);
    ASSERT_TRUE(vd::db::rebuildFromCatalogue(d));
    {
        // The braces end the table's use before the reorganisation, which needs the tables for
        // itself.
        auto k = vd::db::Table::open(vd::db::tablePath(d, "KUNDENST"));
        for (int i = 0; i < 3; ++i) {
            k->appendBlank();
            k->putNumber("KUNDEN_NR", 100001 + i);
            k->putString("FIRMA", "Firma " + std::to_string(i));
            k->commit();
            // Customers 100001 to 100003 are stored and the middle one is deleted, so the run has
            // a deleted record to pack away.
            if (i == 1) k->deleteRecord();
            k->commit();
            k->unlockAll();
        }
    }
    const std::string before = G().DEFPFAD;
    G().DEFPFAD = d;
    reorgQuestionHook() = [] { return true; };
    EXPECT_TRUE(NBR_REORG());
    reorgQuestionHook() = nullptr;
    ASSERT_NE(trivWnd(), nullptr);
    EXPECT_TRUE(dlgItemText(trivWnd(), 101).contains("Reorganisation beendet"));
    EXPECT_TRUE(QFile::exists(dir.filePath("Sicherungen/Sich001.zip")));
    // Neither the working directory nor the REORG.VDJ file may remain after a completed run.
    EXPECT_FALSE(QFile::exists(dir.filePath("Reorg.neu")));
    EXPECT_FALSE(QFile::exists(dir.filePath("REORG.VDJ")));
    // Opening the table again also shows that the run has let go of it.
    auto k = vd::db::Table::open(vd::db::tablePath(d, "KUNDENST"));
    // Three records were added and one deleted, so packing leaves two.
    EXPECT_EQ(k->recCount(), 2u);
    // An empty list means the check found nothing to report.
    EXPECT_EQ(k->checkIntegrity(), std::vector<std::string>{});
    G().DEFPFAD = before;
}

}  // namespace
}  // namespace vd::ui
