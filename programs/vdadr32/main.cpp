// vdadr32: the address manager. One instance per desktop session; the start runs MAIN and the
// event loop, the end NBR_ENDE.
#include <QCommandLineParser>
#include <QCursor>
#include <QDir>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QMenu>
#include <QScreen>
#include <QTimer>
#include <QSessionManager>
#include <QTranslator>

#include <cstdlib>

#include "base/errlog.h"
#include "app/globals.h"
#include "base/texts.h"
#include "app/gui/fatal.h"
#include "app/gui/firststart.h"
#include "app/gui/frame.h"
#include "app/gui/mainwindow.h"
#include "app/gui/wiring.h"
#include "base/settings.h"
#include "app/startup.h"
#include "platform/pictures.h"
#include "platform/singleinstance.h"
#include "platform/termsignal.h"
#include "platform/winbind.h"
#include "ui/gui/pendinginput.h"
#include "ui/gui/progress.h"
#include "ui/gui/waitwin.h"

namespace {

// Developer switch: --screenshot <dir> grabs the main window, the toolbar bubble, the info
// dialog, the index progress window, the start logo and the wait window into PNG files and
// ends.
void scheduleScreenshots(vd::ui::MainWindow* m, const QString& dir) {
    QTimer::singleShot(600, m, [m, dir] {
        QDir().mkpath(dir);
        m->grab().save(dir + "/main.png");
        if (auto* tb = m->toolbar()) {
            if (auto* b = tb->button(1)) {
                // The mouse rests on the button, as a user's would.
                QCursor::setPos(b->mapToGlobal(QPoint(b->width() / 2, b->height() / 2)));
                tb->hovered(b);
                if (auto* tip = tb->bubble()) {
                    // The mouse of the virtual screen is elsewhere: let the bubble think it rests.
                    vd::ui::ExTip::setMouseProbe([](QWidget*) { return true; });
                    tip->Show(QString::fromStdString(vd::T2(2317)), QString(),
                              b->mapToGlobal(QPoint(b->width() / 2, b->height() + 4)), b);
                    for (int i = 0; i < 12; ++i) tip->tick();
                    QCoreApplication::processEvents();
                    tip->grab().save(dir + "/bubble.png");
                    m->grab().save(dir + "/main_bubble.png");
                    // The whole screen shows where the bubble sits over the toolbar.
                    if (QScreen* sc = QGuiApplication::primaryScreen())
                        sc->grabWindow(0).save(dir + "/screen_bubble.png");
                    tip->Hide();
                    vd::ui::ExTip::setMouseProbe(nullptr);
                }
            }
        }
        // The address menu as it drops down.
        if (QMenu* menu = m->exportMenu()) {
            menu->popup(m->mapToGlobal(QPoint(240, 20)));
            QCoreApplication::processEvents();
            menu->grab().save(dir + "/menu_adressen.png");
            menu->hide();
        }
        if (QWidget* info = vd::ui::VDINFO()) {
            QCoreApplication::processEvents();
            info->grab().save(dir + "/info.png");
        }
        auto& hooks = vd::ui::frameDataHooks();
        hooks.progressOpen("Indexmodul");
        hooks.progressText("KUNDENST.CDX TAG: KUNDX\r" + vd::_T2(108));
        hooks.progressUpdate(40, 25);
        if (auto* w = hooks.window()) {
            QCoreApplication::processEvents();
            w->grab().save(dir + "/progress.png");
        }
        hooks.progressClose();
        // The start logo and the wait window as they show over the frame.
        if (vd::ui::showStartLogo("VDADR", vd::startLogoFor(0))) {
            QCoreApplication::processEvents();
            if (QWidget* s = vd::ui::splashWindow()) s->grab().save(dir + "/splash.png");
            vd::ui::ENDSPLASH();
        }
        vd::ui::BEGINWAIT(m, QStringLiteral("Tabellen werden gepackt"));
        QCoreApplication::processEvents();
        if (QWidget* w = vd::ui::waitWindow()) w->grab().save(dir + "/wait.png");
        vd::ui::ENDWAIT();
        vd::ui::sendMessage(m, vd::ui::WM_CLOSE);
    });
}

}  // namespace

int main(int argc, char** argv) {
    vd::ui::installFatalHandlers();
    vd::ui::FatalApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vdadr32"));
    // The toolkit's own dialogs (file choice, print, colours) speak German like the rest.
    QTranslator qtGerman;
    if (qtGerman.load(QLocale(QLocale::German, QLocale::Germany), QStringLiteral("qtbase"), QStringLiteral("_"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qtGerman);
    vd::initPictures();

    QCommandLineParser parser;
    QCommandLineOption shot(QStringLiteral("screenshot"), QStringLiteral("Bilder der Fenster ablegen"),
                            QStringLiteral("ordner"));
    parser.addOption(shot);
    parser.addPositionalArgument(QStringLiteral("arg"), QStringLiteral("Startargument"));
    parser.process(app);

    vd::ui::SingleInstance single;
    single.onRaise = [] {
        if (QWidget* w = vd::ui::mainWindow()) vd::ui::SETFOREGROUNDWINDOWEX(w);
    };
    if (!parser.isSet(shot) && single.claim() == vd::ui::SingleInstance::Result::Raised) return 0;

    // Until the start is done, bus commands are refused with that reason (not unknown), also
    // while the first-start dialog waits.
    single.onRunCommand = [](int id) {
        vd::ui::MainWindow* w = vd::ui::mainWindow();
        return w ? w->requestCommand(id) : vd::ui::CommandRequest::Refused;
    };
    // error.log lives in the data directory; before there is one, in the user's settings folder.
    vd::ErrLogSettings logs = vd::errLogSettings();
    logs.fileName = vd::GETINIPFAD(std::string_view("Vardeno")) + "error.log";
    vd::setErrLogSettings(logs);
    const QString dir = vd::ui::startDataDirectory();
    if (dir.isEmpty()) return 1;
    logs.fileName = dir.toStdString() + "error.log";
    vd::setErrLogSettings(logs);

    vd::ui::FrameOptions opt;
    opt.programDir = dir;
    const QStringList pos = parser.positionalArguments();
    if (!pos.isEmpty()) opt.arg = pos.first();
    vd::ui::MainWindow* m = vd::ui::startFrame(opt);
    if (!m) return vd::ui::endFrame(0);
    // Other programs read the current address over the bus from now on.
    vd::ui::startServices();
    // Scripts and other programs run menu commands over the bus, as a user would from the menu
    // (set above, before the start).
    single.onCommands = [] {
        vd::ui::MainWindow* w = vd::ui::mainWindow();
        return w ? w->commandTexts() : QMap<int, QString>{};
    };
    std::atexit([] {
        // An exit outside the loop still ends in order (NBR_ENDE runs at most once).
        vd::NBR_ENDE();
    });
    // The session ends: windows with unsaved input ask first; "Abbrechen" stops the logout
    // where the session manager lets us.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, [](QSessionManager& manager) {
        if (vd::ui::windowsHoldingInput() == 0) return;
        if (!manager.allowsInteraction()) return;
        const bool settled = vd::ui::settleAllInput();
        manager.release();
        if (!settled) manager.cancel();
    });
    // Logout, kill or a closed terminal: close the main window as the user would.
    vd::ui::installTerminationHandler([] {
        if (vd::ui::MainWindow* w = vd::ui::mainWindow()) vd::ui::postMessage(w, vd::ui::WM_CLOSE);
        else QCoreApplication::quit();
    });
    if (parser.isSet(shot)) scheduleScreenshots(m, parser.value(shot));
    const int code = app.exec();
    vd::ui::stopServices();
    return vd::ui::endFrame(code);
}
