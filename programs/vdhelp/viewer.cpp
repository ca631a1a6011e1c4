/*
 * Finds the folder with the help pages, shows them in a browser window and answers help requests
 * from the bus or from main. WinHelp sorts a request by its command and settles on a page name;
 * showHelp then creates the window on first need and reuses it while it lives. What cannot be
 * served for want of a known help file or a help folder ends in a notice box. Both windows delete
 * themselves on closing, so the service watches them through QPointers. The folder is looked up
 * once, when the service is built.
 */
#include "programs/vdhelp/viewer.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QDir>
#include <QFileInfo>
#include <QKeySequence>
#include <QMessageBox>
#include <QStyle>
#include <QTextBrowser>
#include <QTimer>
#include <QToolBar>
#include <QUrl>

namespace vd::vdhelp {

namespace {

// An empty path is refused first, since QDir would take it for the working directory. The page
// name is passed with its length, so it needs no closing zero.
bool holdsContents(const QString& dir) {
    return !dir.isEmpty() &&
           QFileInfo(QDir(dir).filePath(QString::fromLatin1(helplaunch::kContentsPage.data(),
                                                            helplaunch::kContentsPage.size())))
               .isFile();
}

}  // namespace

// The first folder that holds the contents page wins. A folder set in the environment goes first,
// but without that page it is passed over and the search goes on. With the program in /usr/bin the
// third candidate is /usr/share/vardeno/help. The application object must exist before the call,
// because applicationDirPath depends on it.
QString findHelpDir() {
    QStringList candidates;
    const QString env = qEnvironmentVariable("VARDENO_HELP_DIR");
    if (!env.isEmpty()) candidates << env;
    const QDir app(QCoreApplication::applicationDirPath());
    candidates << app.filePath(QStringLiteral("help"))
               << app.filePath(QStringLiteral("../share/vardeno/help"));
    // A build that is run from its build folder finds the pages of its source tree.
    candidates << QFileInfo(QStringLiteral(__FILE__)).dir().filePath(QStringLiteral("../../help"));
    for (const QString& c : candidates)
        if (holdsContents(c)) return QDir(c).canonicalPath();
    return {};
}

HelpWindow::HelpWindow(const QString& helpDir, QWidget* parent)
    : QMainWindow(parent), helpDir_(helpDir) {
    setWindowTitle(QStringLiteral("Adressverwaltung - Hilfe"));
    setAttribute(Qt::WA_DeleteOnClose);
    browser_ = new QTextBrowser(this);
    // Web links go to the desktop's browser instead of being loaded into this window.
    browser_->setOpenExternalLinks(true);
    browser_->setSearchPaths({helpDir_});
    setCentralWidget(browser_);

    QToolBar* bar = addToolBar(QStringLiteral("Navigation"));
    bar->setMovable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    QAction* contents = bar->addAction(style()->standardIcon(QStyle::SP_DirHomeIcon),
                                       QStringLiteral("&Inhalt"));
    QAction* back = bar->addAction(style()->standardIcon(QStyle::SP_ArrowBack),
                                   QStringLiteral("&Zurück"));
    QAction* forward = bar->addAction(style()->standardIcon(QStyle::SP_ArrowForward),
                                      QStringLiteral("&Vor"));
    bar->addSeparator();
    QAction* close = bar->addAction(style()->standardIcon(QStyle::SP_DialogCloseButton),
                                    QStringLiteral("&Schließen"));
    contents->setObjectName(QStringLiteral("inhalt"));
    back->setObjectName(QStringLiteral("zurueck"));
    forward->setObjectName(QStringLiteral("vor"));
    close->setObjectName(QStringLiteral("schliessen"));
    back->setShortcut(QKeySequence::Back);
    forward->setShortcut(QKeySequence::Forward);
    close->setShortcut(QKeySequence(Qt::Key_Escape));
    // There is no history yet; the two availability signals connected below switch the buttons
    // from here on.
    back->setEnabled(false);
    forward->setEnabled(false);
    connect(contents, &QAction::triggered, this, [this] {
        showPage(QString::fromLatin1(helplaunch::kContentsPage.data(),
                                     helplaunch::kContentsPage.size()));
    });
    connect(back, &QAction::triggered, browser_, &QTextBrowser::backward);
    connect(forward, &QAction::triggered, browser_, &QTextBrowser::forward);
    connect(close, &QAction::triggered, this, &QWidget::close);
    connect(browser_, &QTextBrowser::backwardAvailable, back, &QAction::setEnabled);
    connect(browser_, &QTextBrowser::forwardAvailable, forward, &QAction::setEnabled);
    resize(760, 560);
}

// Going through setSource also adds the page to the browser's history, which the back and forward
// buttons use.
void HelpWindow::showPage(const QString& page) {
    browser_->setSource(QUrl::fromLocalFile(QDir(helpDir_).filePath(page)));
}

// Read from the browser and not remembered from showPage, so it also follows links the reader
// clicked.
QString HelpWindow::currentPage() const {
    return QFileInfo(browser_->source().toLocalFile()).fileName();
}

HelpService::HelpService(QObject* parent) : QObject(parent), helpDir_(findHelpDir()) {}

// Neither window has a parent, so the service must delete what is still open. If one is already
// gone, its pointer is null and the delete does nothing.
HelpService::~HelpService() {
    delete window_.data();
    delete noticeBox_.data();
}

// Visibility is tested besides the pointer, because a closed window is deleted later from the
// event loop and is still pointed at until then. After the first request main enters the event
// loop only if this is true.
bool HelpService::hasWindow() const {
    return (window_ && window_->isVisible()) || (noticeBox_ && noticeBox_->isVisible());
}

// True means that a page is shown or the quit is accepted. The data value counts for HELP_CONTEXT
// alone.
bool HelpService::WinHelp(qlonglong owner, const QString& file, int command, int data) {
    Q_UNUSED(owner);
    if (command == helplaunch::HELP_QUIT) {
        // Answer the caller first, then close and end.
        QTimer::singleShot(0, this, [this] {
            if (window_) window_->close();
            if (noticeBox_) noticeBox_->close();
            // When main passes HELP_QUIT before its loop runs, this timer never fires; main tests
            // for the command itself and ends.
            QCoreApplication::quit();
        });
        return true;
    }
    // Other commands are refused silently: no notice, and LastNotice keeps its text.
    if (command != helplaunch::HELP_FINDER && command != helplaunch::HELP_CONTENTS &&
        command != helplaunch::HELP_CONTEXT)
        return false;
    if (!helplaunch::isOurHelpFile(file.toStdString())) {
        notice(file.isEmpty() ? QStringLiteral("Es wurde keine Hilfedatei angegeben.")
                              : QStringLiteral("Hilfedatei %1 nicht gefunden!").arg(file));
        return false;
    }
    QString page = QString::fromLatin1(helplaunch::kContentsPage.data(),
                                       helplaunch::kContentsPage.size());
    // A context without a page, or with one missing from the folder, falls back to the contents
    // page. An empty helpDir_ is not caught here but in showHelp.
    if (command == helplaunch::HELP_CONTEXT) {
        const std::string_view mapped = helplaunch::pageForContext(data);
        if (!mapped.empty() && QFileInfo(QDir(helpDir_).filePath(
                                   QString::fromLatin1(mapped.data(), mapped.size())))
                                   .isFile())
            page = QString::fromLatin1(mapped.data(), mapped.size());
    }
    return showHelp(page);
}

QString HelpService::CurrentPage() const {
    return window_ && window_->isVisible() ? window_->currentPage() : QString();
}

// A new window is put fully on the screen the user works on (the one under the mouse), centred
// and no larger than it: left to the window manager it may open partly off the screen.
static void placeFullyOnScreen(QWidget* w) {
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    // On a 1920x1080 area at 0,0 a 760x560 window goes to x = (1920-760-8)/2 = 576 and y =
    // (1080-560-32)/2 = 244. On 800x480 the height is cut to 448 and y becomes 0.
    const QSize decoration(8, 32);  // borders and title bar, not known before the first show
    const QSize size = w->size().boundedTo(area.size() - decoration);
    w->resize(size);
    w->move(area.x() + (area.width() - size.width() - decoration.width()) / 2,
            area.y() + (area.height() - size.height() - decoration.height()) / 2);
}

// Nothing clears the text, so it outlives the box and later successful requests.
QString HelpService::LastNotice() const { return lastNotice_; }

bool HelpService::showHelp(const QString& page) {
    if (helpDir_.isEmpty()) {
        notice(QStringLiteral("Die Hilfeseiten der Adressverwaltung wurden nicht gefunden."));
        return false;
    }
    // Placed only when created, so a window the user has moved stays where it is.
    if (!window_) {
        window_ = new HelpWindow(helpDir_);
        placeFullyOnScreen(window_);
    }
    window_->showPage(page);
    // Takes away the minimized bit alone; a maximized window stays maximized.
    window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
    window_->show();
    window_->raise();
    window_->activateWindow();
    return true;
}

void HelpService::notice(const QString& text) {
    lastNotice_ = text;
    // Shown without blocking: the bus caller gets its answer at once.
    if (noticeBox_) noticeBox_->close();
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Hinweis"), text,
                                QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    // The box closed above may be deleted only later; by then the pointer already holds the new
    // one and is not reset.
    noticeBox_ = box;
    box->show();
}

}  // namespace vd::vdhelp
