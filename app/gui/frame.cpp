#include "app/gui/frame.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLayout>
#include <QMessageBox>
#include <QScreen>
#include <QTime>

#include <cstdio>
#include <cstdlib>

#include "app/appobject.h"
#include "app/chargrid.h"
#include "app/fonts.h"
#include "app/globals.h"
#include "app/gui/fatal.h"
#include "app/gui/mainwindow.h"
#include "base/settings.h"
#include "base/texts.h"
#include "app/startup.h"
#include "data/datahooks.h"
#include "data/nettable.h"
#include "data/workarea.h"
#include "platform/pictures.h"
#include "ui/bubble.h"
#include "ui/gui/appcontext.h"
#include "ui/gui/dlghelpers2.h"
#include "ui/gui/waitwin.h"

namespace vd::ui {

namespace {
std::unique_ptr<MainWindow>& mainOwner() {
    static std::unique_ptr<MainWindow> w;
    return w;
}
// A table the start needs would not open (a read-only or immutable file, a read-only directory,
// a damaged file): the user learns which file and why, and the program ends as after a missing
// table instead of vanishing without a word.
void endForUnopenedTable() {
    const auto& f = db::QW_NETTABLE::lastOpenFailure();
    std::string text = "Die Datei " + f.file + " läßt sich nicht zum Lesen und Schreiben öffnen!";
    if (!f.reason.empty()) text += "\r\n" + f.reason;
    text += "\r\n\r\nDie Adressverwaltung wird beendet.";
    ENDSPLASH();
    frameDataHooks().message(_T2(106), text);
    frameDataHooks().endProcess();
}
}  // namespace

ToolkitDataHooks& frameDataHooks() {
    static ToolkitDataHooks hooks = [] {
        ToolkitDataHooks h;
        h.onEndProcess = [] {
            ENDSPLASH();
            NBR_ENDE();
            // The settings and tables are written; static teardown with windows still open is
            // not worth the risk at this point.
            std::fflush(nullptr);
            std::_Exit(1);
        };
        return h;
    }();
    return hooks;
}

MainWindow* startFrame(const FrameOptions& opt) {
    // Module start: stores and directories, the start logo, tables shared, code page 850.
    startDirectories(opt.programDir.toStdString());
    if (opt.splash) showStartLogo("VDADR", startLogoFor(QTime::currentTime().second()));
    db::DataContext& ctx = db::dataContext();
    ctx.hooks = &frameDataHooks();
    ctx.defaultDriver = "DBFCDX";

    // A path other systems may not open is a note in the General settings, not a box that
    // holds the start (and the bus commands) until someone answers it.

    // The main window, maximised when it was left so.
    mainOwner() = std::make_unique<MainWindow>();
    MainWindow* m = mainOwner().get();
    const WId id = m->winId();
    G().HMAINWND = id ? (long long)id : (long long)QCoreApplication::applicationPid();
    WRITEPVPROFSTRING("Vardeno", "VDActive", "1", G().INIDATEI);
    createFonts();
    // Keys held before the first question about them are known too.
    installKeyStateTracker();

    // The first character grid, from the window's text metrics.
    if (QLayout* l = m->layout()) l->activate();
    const QFontMetrics fm = m->fontMetrics();
    const QScreen* screen = m->screen() ? m->screen() : QGuiApplication::primaryScreen();
    gridAtStart(G().MAXIMIZED, screen ? screen->geometry().width() : m->width(), m->client()->width(),
                fm.averageCharWidth(), fm.height());

    createApplicationObject();
    auto& actx = appContext();
    actx.mainWindow = m;
    actx.stdIcon = programIcon();
    actx.showBubbles = G().LSHOWBUBBLES;
    actx.bubbleLook = GETBUBBLECODE(GETPVPROFINT("Settings", "ToolbarHelp", 1, G().INIDATEI));
    actx.localExec = [] {
        db::AreaState keep;
        QCoreApplication::processEvents();
        // Dialogs closed meanwhile go now, not only when the loop gets control back.
        flushDestroyedWindows();
    };
    m->createToolbar();
    QApplication::setOverrideCursor(Qt::WaitCursor);

    const bool ok = PROGNR(opt.arg.toStdString());
    QApplication::restoreOverrideCursor();
    if (!ok) {
        ENDSPLASH();
        return nullptr;
    }
    // The menu is attached; rows of the grid from the client height.
    gridRows(m->client()->height());
    db::QW_NETTABLE::forgetOpenFailure();
    if (!INIT__() || !fillBranchA()) {
        if (!db::QW_NETTABLE::lastOpenFailure().file.empty()) endForUnopenedTable();
        ENDSPLASH();
        return nullptr;
    }
    G().SEC_ZAEHL = QTime::currentTime().msecsSinceStartOfDay() / 1000.0;
    m->startHeartbeat();

    G().STARTSCHUSS = true;
    m->setWindowTitle(QStringLiteral("Adressverwaltung"));
    if (VD_DDE* app = OAPP()) app->eVar[12] = true;
    if (G().MAXIMIZED)
        m->showMaximized();
    else
        SETFENSTER(m, "Hauptfenster");

    DLGSETCENTINIFILENAME(installIni(G().DEFPFAD));
    m->createHotkeys();
    ENDSPLASH();
    m->setEnabled(true);
    return m;
}

int endFrame(int code) {
    NBR_ENDE();
    mainOwner().reset();
    return code;
}

}  // namespace vd::ui
