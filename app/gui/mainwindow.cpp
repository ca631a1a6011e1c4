/*
 * Builds the main window and carries its commands from the menu, toolbar, hotkeys and outside
 * callers to the functions that do the work. Menu entries and toolbar buttons become WM_COMMAND
 * messages that message() routes, mostly into the command table; outside requests wait in a queue
 * and then take the same path, while hotkeys call their functions directly. The global STARTSCHUSS
 * holds back message commands, closing and the regular work until it is set. A heartbeat timer
 * drives the once-a-second work in LOCAL_ACTION. Closing has two stages: onClose settles input and
 * dialogs, then a posted MSG_CLOSE_NOW saves the position and ends the loop.
 */
#include "app/gui/mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDate>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextEdit>
#include <QThread>
#include <QTime>
#include <QWindowStateChangeEvent>

#include <algorithm>

#include "app/appobject.h"
#include "app/chargrid.h"
#include "app/ddewatch.h"
#include "app/fonts.h"
#include "app/globals.h"
#include "app/gui/frame.h"
#include "app/gui/wiring.h"
#include "app/notiztable.h"
#include "base/settings.h"
#include "base/texts.h"
#include "app/timeouts.h"
#include "platform/help.h"
#include "platform/winbind.h"
#include "platform/pictures.h"
#include "ui/gui/pendinginput.h"
#include "ui/gui/appcontext.h"
#include "ui/gui/dialog.h"
#include "ui/winpos.h"

namespace vd::ui {

namespace {

// The QPointer turns null by itself when the window is deleted, so mainWindow() gives null
// afterwards and not a dangling pointer. Callers have to test for it.
QPointer<MainWindow>& mainSlot() {
    static QPointer<MainWindow> w;
    return w;
}

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Local time of day, so the value falls back to 0 at midnight; LOCAL_ACTION corrects its elapsed
// time for that.
double secondsNow() { return QTime::currentTime().msecsSinceStartOfDay() / 1000.0; }

// The client area: background picture centred, separator lines of the toolbar.
class Client : public QWidget {
public:
    explicit Client(QWidget* parent) : QWidget(parent) {
        setAutoFillBackground(true);
        // Without tracking Qt reports moves only while a mouse button is held, and mouseMoveEvent
        // needs the plain ones.
        setMouseTracking(true);
        back_ = picture(QStringLiteral("hintergrund"));
    }

protected:
    void mouseMoveEvent(QMouseEvent* e) override {
        // OnMouseMove: leaving the toolbar for the client ends a toolbar tooltip state.
        auto& ctx = appContext();
        if (ctx.eVar1 || ctx.eVar2) {
            ctx.eVar1 = ctx.eVar2 = false;
            window()->setFocus();
        }
        QWidget::mouseMoveEvent(e);
    }
    // Each separator is a dark line with a light one directly to its right, which looks like a
    // groove. The lines come from createToolbar through the application context.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QPalette pal = palette();
        for (const auto& s : appContext().separatorLines) {
            p.setPen(pal.color(QPalette::Mid));
            p.drawLine(s.x, s.y1, s.x, s.y2);
            p.setPen(pal.color(QPalette::Light));
            p.drawLine(s.x + 1, s.y1, s.x + 1, s.y2);
        }
        if (!back_.isNull()) {
            // The size in layout units, not in pixels: a 400 x 200 pixmap with a device ratio of 2
            // covers 200 x 100 here. Centring by raw pixels would shift the picture on scaled
            // screens.
            QSize bs = back_.deviceIndependentSize().toSize();
            int x = (width() - bs.width()) / 2;
            // The 32 puts the picture 16 below the true middle: a client 600 high and a picture
            // 200 high give 216, not 200.
            int y = (height() - bs.height() + 32) / 2;
            p.drawPixmap(x, y, back_);
        }
    }

private:
    QPixmap back_;
};

// The info dialog.
class InfoDialog : public Dialog {
public:
    InfoDialog() = default;

protected:
    void OnINITDIALOG() override {
        setDlgItemText(this, 101, QStringLiteral("Adressverwaltung ") + QStringLiteral("10.0"));
        setDlgItemText(this, 201, QString());
        Dialog::OnINITDIALOG();
    }
    std::optional<qintptr> OnCOMMAND(int id, int notify, qintptr lParam) override {
        // The OK button (112), the cancel and abort ids and the forced close all end the dialog
        // the same way. Returning 1 marks the message as handled; other ids go on to the base
        // class.
        if (id == 112 || id == IDCANCEL || id == IDABORT || id == MSG_CLOSE_NOW) {
            destroyDialog();
            return 1;
        }
        return Dialog::OnCOMMAND(id, notify, lParam);
    }
    void OnACTIVATE(bool active) override {
        if (active) {
            appContext().activeDialog = this;
            appContext().helpId = 5;
            G().NHELPID = 5;
        }
        Dialog::OnACTIVATE(active);
    }
};

}  // namespace

MainWindow* mainWindow() { return mainSlot(); }

// ---- Main window ---------------------------------------------------------------------------

MainWindow::MainWindow() {
    // Set first, so that code called from the rest of the constructor already finds the window
    // through mainWindow().
    mainSlot() = this;
    setObjectName(QStringLiteral("VDADR"));
    setWindowTitle(QStringLiteral("Adressverwaltung"));
    setWindowIcon(programIcon());
    resize(800, 600);
    client_ = new Client(this);
    setCentralWidget(client_);
    // The toolbar lives on the client and reports its clicks there: they belong to the frame.
    subclassWindow(client_, [this](QWidget*, int msg, qintptr wp, qintptr lp) -> std::optional<qintptr> {
        if (msg == WM_COMMAND) return sendMessage(this, msg, wp, lp);
        return std::nullopt;
    });
    status_ = new QLabel(client_);
    status_->setObjectName(QStringLiteral("statuszeile"));
    status_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    status_->setAutoFillBackground(true);
    // A light grey panel with black text, centred on one line.
    QPalette pal = status_->palette();
    pal.setColor(QPalette::Window, QColor(192, 192, 192));
    pal.setColor(QPalette::WindowText, Qt::black);
    status_->setPalette(pal);
    status_->setAlignment(Qt::AlignCenter);
    status_->hide();
    buildMenu();
    // Pointing at the menu bar clears the status line.
    menuBar()->installEventFilter(this);

    // Kept as replaceable functions so the close sequence can run without ending the process. The
    // help handle and file name are read when helpQuit is called, so they need not be known yet.
    quit = [](int code) { QCoreApplication::exit(code); };
    helpQuit = [this] { startHelpQuit(qint64(G().HMAINWND), qs(G().CHELPFILE)); };

    // Only created here; it does not beat before startHeartbeat() is called.
    heartbeat_ = new QTimer(this);
    heartbeat_->setInterval(165);
    connect(heartbeat_, &QTimer::timeout, this, [] { LOCAL_ACTION(); });
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState s) { setApplicationActive(s == Qt::ApplicationActive); });

    // Commands this frame owns; the others keep their empty entries until their windows exist.
    commands_.set(CMD_BEENDEN, [this] { postMessage(this, WM_CLOSE); });
    commands_.set(CMD_ALLE_SCHLIESSEN, [] { ALLEZUMACHEN(); });
    commands_.set(CMD_HILFE, [] { HILFE(); });
    commands_.set(CMD_INFO, [] { VDINFO(); });
    wireCommands(commands_);

    // Lets other window code write to the status line and reach the client without knowing this
    // class. Both functions hold this window's pointer, so the destructor has to take them back.
    installWindowServices({[this](const QString& t, int s) { STATUS_ZEILE(t, s); },
                           [this]() -> QWidget* { return client_; }});
    auto& ctx = appContext();
    ctx.mainWindow = this;
    ctx.addTimeout = [](const std::string& n, int t, std::function<void()> a) {
        return ADDTIMEOUT(n, t, std::move(a));
    };
}

MainWindow::~MainWindow() {
    // Only the window still entered in the context clears it. If another one has replaced it
    // meanwhile, that one's entry and services stay.
    if (appContext().mainWindow == this) {
        appContext().mainWindow = nullptr;
        installWindowServices({});
    }
}

void MainWindow::buildMenu() {
    setObjectName(QStringLiteral("menu_1"));
    // Text after the tab is only displayed as a shortcut; it makes no key work. Ctrl+S and Ctrl+E,
    // for instance, react because HOTKEYS lists them, so a changed key must be changed in both
    // places.
    auto add = [this](QMenu* m, const char* text, int id) {
        QAction* a = m->addAction(QString::fromUtf8(text));
        // The id kept as the action's data is how commandTexts, menuAllows and updateMenu find an
        // entry again. An entry without it would be missed by them.
        a->setData(id);
        connect(a, &QAction::triggered, this, [this, id] { sendMessage(this, WM_COMMAND, id); });
        return a;
    };
    QMenuBar* mb = menuBar();
    QMenu* datei = mb->addMenu(QStringLiteral("&Datei"));
    add(datei, "Programm &beenden\tAlt/F4", CMD_BEENDEN);
    QMenu* auswahl = mb->addMenu(QStringLiteral("&Auswahl"));
    add(auswahl, "W&eltzeit...\t^E", CMD_WELTZEIT);
    QMenu* drucken = mb->addMenu(QStringLiteral("&Drucken"));
    add(drucken, "Adre&ssenaufkleber...", CMD_ETIKETTEN);
    add(drucken, "A&dressen...", CMD_DRUCK_ADRESSEN);
    QMenu* general = mb->addMenu(QStringLiteral("&General"));
    add(general, "&Datenbank reorganisieren...", CMD_REORG);
    add(general, "Generelle Ei&nstellungen...", CMD_EINSTELLUNGEN);
    add(general, "DDE-Verknüpfung in &Zwischenablage einfügen...", CMD_DDE_LINK);
    add(general, "Adressen &veröffentlichen...", CMD_VEROEFFENTLICHEN);
    add(general, "Alle Dialoge &schließen\t^S", CMD_ALLE_SCHLIESSEN);
    adrMenu_ = mb->addMenu(QStringLiteral("A&dressen"));
    add(adrMenu_, "&Adressen...", CMD_ADRESSLISTE);
    add(adrMenu_, "&Sondersuche...", CMD_SONDERSUCHE);
    add(adrMenu_, "Adressene&xport...", CMD_EXPORT);
    add(adrMenu_, "Adressen&import...", CMD_IMPORT);
    add(adrMenu_, "Ad&resse bearbeiten...\tAlt Gr/F6", CMD_ADRESSE_BEARBEITEN);
    add(adrMenu_, "Ans&prechpartner bearbeiten...\tAlt/F7", CMD_PARTNER_BEARBEITEN);
    add(adrMenu_, "&Branchendefinition", CMD_BRANCHEN);
    // The entry states are refreshed just before the menu opens; between openings they may be out
    // of date.
    connect(adrMenu_, &QMenu::aboutToShow, this, [this] { updateMenu(); });
    QMenu* hilfe = mb->addMenu(QStringLiteral("&Hilfe"));
    add(hilfe, "&Hilfe\tF1", CMD_HILFE);
    add(hilfe, "&Info zur Adressverwaltung", CMD_INFO);
    setObjectName(QStringLiteral("VDADR"));
}

CommandRequest MainWindow::requestCommand(int id) {
    // Unknown means the id never runs from the table or has no function behind it yet. Refused,
    // below, means the command exists but the window cannot take it at the moment.
    if (routeOf(id) != CommandRoute::Ran || !commands_.isFilled(id)) return CommandRequest::Unknown;
    const VD_DDE* app = OAPP();
    if (!G().STARTSCHUSS || destroyed_ || !isEnabled() || (app && !app->lEnabled) ||
        QApplication::activeModalWidget())
        return CommandRequest::Refused;
    if (!menuAllows(id)) return CommandRequest::Refused;
    // Queued like a toolbar click: the caller's answer does not wait for the window. The same
    // command waiting already will do what this call asks, so the queue holds each id once.
    if (std::find(queued_.begin(), queued_.end(), id) == queued_.end()) queued_.push_back(id);
    scheduleQueued();
    return CommandRequest::Posted;
}

// Keeps at most one timer pending, however many commands wait, because each run takes one command
// and schedules the next itself.
void MainWindow::scheduleQueued(int delayMs) {
    if (queuedScheduled_ || queued_.empty()) return;
    queuedScheduled_ = true;
    QTimer::singleShot(delayMs, this, [this] {
        // Must be cleared before runQueued(): its own scheduleQueued() call would otherwise return
        // at once and the rest of the queue would never run.
        queuedScheduled_ = false;
        runQueued();
    });
}

void MainWindow::runQueued() {
    // Inside a running command's pump the next one waits for its end, as a menu choice would.
    if (queuedRunning_ || queued_.empty()) return;
    if (destroyed_ || !G().STARTSCHUSS) {
        // Commands still waiting when the window has gone are dropped, not kept for later.
        queued_.clear();
        return;
    }
    const VD_DDE* app = OAPP();
    if (!isEnabled() || (app && !app->lEnabled) || QApplication::activeModalWidget()) {
        // A question is open: the menu is out of reach until it is answered.
        scheduleQueued(200);
        return;
    }
    const int id = queued_.front();
    // Taken off before it runs, so the same command asked for during its run is queued again and
    // not mistaken for one still waiting.
    queued_.pop_front();
    if (!menuAllows(id)) {
        // Its entry was greyed meanwhile (its window opened): the menu would not run it.
        scheduleQueued();
        return;
    }
    queuedRunning_ = true;
    // Sent, not posted: the call returns when the command has ended, and only then may the flag
    // fall.
    sendMessage(this, WM_COMMAND, id);
    queuedRunning_ = false;
    // The next command gets a fresh timer turn and not a loop here, so paint and input events are
    // handled in between.
    scheduleQueued();
}

QMap<int, QString> MainWindow::commandTexts() const {
    QMap<int, QString> out;
    // Drops the shortcut and the accelerator marks: "W&eltzeit...\t^E" becomes "Weltzeit...".
    const auto plain = [](QString t) {
        t = t.section(QLatin1Char('\t'), 0, 0);
        t.remove(QLatin1Char('&'));
        return t;
    };
    for (QAction* menu : menuBar()->actions())
        if (menu->menu())
            for (QAction* a : menu->menu()->actions())
                if (a->data().isValid() && commands_.isFilled(a->data().toInt()))
                    out.insert(a->data().toInt(), plain(a->text()));
    // Commands reached only from the toolbar are known by their tip.
    static const std::pair<int, int> tips[] = {{CMD_ADRESSFENSTER, 2317}, {CMD_RECHNER, 2315}};
    // A tip is cut at the first " (", so a bracketed addition at its end does not become part of
    // the name. Menu texts win, since an id already found is skipped.
    for (const auto& [id, tip] : tips)
        if (!out.contains(id) && commands_.isFilled(id)) out.insert(id, qs(T2(tip)).section(QStringLiteral(" ("), 0, 0));
    return out;
}

bool MainWindow::menuAllows(int id) {
    // Needed because the menu may not have been opened lately, and its greyed state would then be
    // an old one.
    updateMenu();
    for (QAction* menu : menuBar()->actions())
        if (menu->menu())
            for (QAction* a : menu->menu()->actions())
                if (a->data().isValid() && a->data().toInt() == id) return a->isEnabled();
    return true;  // reached from the toolbar only
}

void MainWindow::updateMenu() {
    // MENUCHANGE: the export entry is greyed while the export dialog is open.
    for (QAction* a : adrMenu_->actions())
        if (a->data().toInt() == CMD_EXPORT) a->setEnabled(WindowRegistry::get("hadrexport") == nullptr);
}

void MainWindow::createToolbar() {
    // Allows a second call to rebuild the toolbar; deleting a null pointer on the first call does
    // nothing.
    delete toolbar_;
    // The buttons are laid out over the client's width: give it its size before the window shows.
    if (layout()) layout()->activate();
    toolbar_ = new Toolbar(TBBUTTONS(), client_);
    toolbar_->onStatusText = [this](const QString& t) { STATUS_ZEILE(t, 3); };
    auto& ctx = appContext();
    // The client paints the separators from this shared copy, so it has to be renewed with each
    // new toolbar and the client repainted.
    ctx.toolbarExtent = toolbar_->extent();
    ctx.separatorLines = toolbar_->separators();
    client_->update();
}

void MainWindow::createHotkeys() {
    delete hotkeys_;
    hotkeys_ = new Hotkeys(HOTKEYS(), this);
}

void MainWindow::startHeartbeat() {
    // The height of "X" in the dialog font, in points, + 5.
    const QFontMetrics fm(QApplication::font());
    G().NHOEHESCHRIFT = hoeheSchrift(fm.size(Qt::TextSingleLine, QStringLiteral("X")).height(), logicalDpiY());
    heartbeat_->start();
}

// LOCAL_ACTION acts after 0.99 seconds. While active that takes six beats of 165 ms; in the
// background one beat of 990 ms is enough, so the program wakes less often.
void MainWindow::setApplicationActive(bool active) {
    heartbeat_->setInterval(active ? 165 : 990);
    G().TASKISTAKTIV = active;
    if (VD_DDE* app = OAPP()) app->eVar[3] = active;
}

void MainWindow::STATUS_ZEILE(const QString& text, int seconds) {
    // Main-window text uses A_FONT, or the dialog font while its face is "System".
    const FontDesc& f = A_FONT();
    status_->setFont(f.faceName == "System" || f.faceName.empty() ? QApplication::font() : fontOf(f));
    status_->setText(text);
    status_->setVisible(!text.isEmpty());
    placeStatus();
    // LOCAL_ACTION clears the text once the stored time is more than 3 seconds old, so the time is
    // shifted to get other durations. With 10 seconds at time 1000, 1007 is stored and the text
    // goes after 1010; with 1 second, 998 is stored and it goes after 1001.
    if (seconds > 0) G().STAT_LIN_TIME = secondsNow() - (3 - seconds);
}

QString MainWindow::statusText() const { return status_->isVisible() ? status_->text() : QString(); }

QRect MainWindow::statusRect() const { return status_->geometry(); }

// To be called after each change of the client's size or of the status font, as both enter into
// the rectangle.
void MainWindow::placeStatus() {
    const GridRect r = statusLineRect();
    // The grid row is about a 22nd of the client; a very low window still shows the text whole.
    const int h = std::max(r.height(), status_->fontMetrics().height() + 4);
    status_->setGeometry(r.left, r.top, r.width(), h);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* e) {
    if (watched == menuBar() && e->type() == QEvent::Enter && !statusText().isEmpty())
        STATUS_ZEILE(QString());
    return QMainWindow::eventFilter(watched, e);
}

void MainWindow::RESET_STATUS() {
    status_->clear();
    status_->hide();
}

void MainWindow::resizeEvent(QResizeEvent* e) {
    QMainWindow::resizeEvent(e);
    // Covers a resize that arrives before the constructor has made both children.
    if (!client_ || !status_) return;
    // The layout has sized the client already.
    gridOnResize(client_->width(), client_->height(), isMinimized());
    placeStatus();
}

// Mirrors the window's enabled state into lEnabled, which the hotkeys and the command queue test,
// and onto the toolbar. Buttons count from 1, and the limit of ten matches the ten real buttons in
// TBBUTTONS. The toolbar is null until createToolbar().
void MainWindow::changeEvent(QEvent* e) {
    if (e->type() == QEvent::EnabledChange) {
        const bool on = isEnabled();
        if (VD_DDE* app = OAPP()) app->lEnabled = on;
        if (toolbar_)
            for (int i = 1; i <= std::min(10, toolbar_->Get_nButtons()); ++i)
                toolbar_->EnableButton(i, on ? TB_STATE_ENABLE : TB_STATE_DISABLE);
    }
    QMainWindow::changeEvent(e);
}

void MainWindow::closeEvent(QCloseEvent* e) {
    // The close itself is always swallowed; the window goes by message 1084.
    e->ignore();
    if (!destroyed_) onClose();
}

void MainWindow::onClose() {
    // While the start is still running a close request has no effect.
    if (!G().STARTSCHUSS) return;
    // Input typed in any window is saved or dropped by the user first; "Abbrechen" keeps the
    // program running as it is.
    if (!settleAllInput()) return;
    // Every listed dialog closes now, minimised ones too.
    auto& list = timeouts();
    list.setAll(0);
    // The actions run from a copy, since closing a dialog can change the time-out list while a
    // loop is still walking through it.
    std::vector<std::pair<std::string, std::function<void()>>> pending;
    for (const auto& en : list.entries()) pending.emplace_back(en.name, en.action);
    list.clear();
    // The window is looked up right before its action, because an earlier action may already have
    // closed it.
    for (auto& [name, action] : pending)
        if (timeoutWindow(name) && action) action();
    HANDLETIMEOUT();
    // Stopped before the last message is posted, so no further beat starts periodic work in a
    // window that is going away.
    heartbeat_->stop();
    WRITEPVPROFSTRING("Vardeno", "Maximized", isMaximized() ? "J" : "N", G().INIDATEI);
    if (helpQuit) helpQuit();
    // Posted, so the handler that led here returns before destroyMain() runs.
    postMessage(this, MSG_CLOSE_NOW);
}

void MainWindow::destroyMain() {
    // Two close requests can each post the message; the second one ends here.
    if (destroyed_) return;
    // Sent, so this window has dealt with its close before the main window's position is saved and
    // the loop told to end.
    if (QWidget* reorg = WindowRegistry::get("hdatenb")) sendMessage(reorg, WM_COMMAND, MSG_CLOSE_NOW);
    // WM_DESTROY: the position is saved, the loop told to end.
    GETFENSTER(this, "Hauptfenster");
    // The object lives on, merely hidden. The flag is what makes later close events and command
    // requests stop.
    destroyed_ = true;
    hide();
    if (quit) quit(0);
}

// A value means the message was handled here; nullopt leaves it to the default handling.
std::optional<qintptr> MainWindow::message(int msg, qintptr wParam, qintptr lParam) {
    switch (msg) {
    case WM_CLOSE:
        onClose();
        return 0;
    case WM_SYSCOMMAND:
        // Windows uses the low four bits of a system command itself, so they are masked: 0xF063
        // still counts as SC_CLOSE, 0xF060.
        if ((int(wParam) & 0xFFF0) == SC_CLOSE) {
            onClose();
            return 0;
        }
        return std::nullopt;
    case MSG_CLOSE_NOW:
        destroyMain();
        return 0;
    case MSG_NEXT_WINDOW:
        // Ctrl+F6 / Ctrl+Tab: on to the next open dialog.
        if (G().STARTSCHUSS) NEXTWIN();
        return 0;
    case MSG_HELP_KEY:
        // F1: the help page of the window with the focus, else the contents (as the help menu).
        if (G().STARTSCHUSS) {
            // An id of 0 means the focused window has no help page of its own.
            if (const int id = helpContextOfFocus()) HILFE(id);
            else commands_.run(CMD_HILFE);
        }
        return 0;
    case WM_COMMAND: {
        if (!G().STARTSCHUSS) return std::nullopt;
        // The id sits in the low 16 bits, below any notification code: 0x10070 gives 0x70, that is
        // 112.
        const int id = loWord(wParam);
        switch (routeOf(id)) {
        case CommandRoute::Toolbar:
            if (QWidget* b = control(client_, id)) postMessage(b, MSG_TOOLBAR_CLICK, id);
            return 1;
        case CommandRoute::Ignored:
            return 1;
        default:
            localExec();
            // Runs to its end before the message is answered; runQueued() relies on this to keep
            // commands from overlapping.
            commands_.run(id);
            return 1;
        }
    }
    default:
        return std::nullopt;
    }
}

// ---- Toolbar and hotkeys -------------------------------------------------------------------

std::vector<ToolButtonDef> TBBUTTONS() {
    // The window is looked up at the click, not when the list is built, and the command is posted
    // so that it starts after the button has finished its own click handling.
    auto cmd = [](int id) {
        return [id] {
            if (MainWindow* m = mainWindow()) postMessage(m, WM_COMMAND, id);
        };
    };
    auto b = [&](const char* up, const char* down, int id, int tip) {
        return ToolButtonDef{up, down, cmd(id), tip, tip, 0};
    };
    return {
        b("knadr1", "knadr2", CMD_ADRESSFENSTER, 2317),
        b("knadrl1", "knadrl2", CMD_ADRESSLISTE, 2318),
        b("knsuch1", "knsuch2", CMD_SONDERSUCHE, 2321),
        ToolButtonDef::separator(),
        b("DRUCKE_ETIK1", "DRUCKE_ETIK2", CMD_ETIKETTEN, 2324),
        b("DRUCK_ADR1", "DRUCK_ADR2", CMD_DRUCK_ADRESSEN, 2325),
        ToolButtonDef::separator(),
        b("knadr_erf1", "knadr_erf2", CMD_ADRESSE_BEARBEITEN, 2322),
        b("knpart_erf1", "knpart_erf2", CMD_PARTNER_BEARBEITEN, 2323),
        ToolButtonDef::separator(),
        b("kncalc1", "kncalc2", CMD_RECHNER, 2315),
        b("knkart1", "knkart2", CMD_WELTZEIT, 2320),
        ToolButtonDef::separator(),
        b("BU_ADR_END_U", "BU_ADR_END_P", CMD_BEENDEN, 2319),
        ToolButtonDef::separator(),
    };
}

std::vector<HotkeyEntry> HOTKEYS() {
    // Every action acts only while the main window is enabled (no modal dialog open).
    auto when = [](std::function<void()> f) {
        // The test is made at each key press. PassOn leaves the key to the window with the focus,
        // so a modal dialog can still use it; Swallow ends its journey after the action.
        return [f = std::move(f)] {
            VD_DDE* app = OAPP();
            MainWindow* m = mainWindow();
            if ((app && !app->lEnabled) || (m && !m->isEnabled())) return HotkeyResult::PassOn;
            f();
            return HotkeyResult::Swallow;
        };
    };
    // Goes straight to the command table, without the routing in message().
    auto run = [](int id) {
        return [id] {
            if (MainWindow* m = mainWindow()) m->commands().run(id);
        };
    };
    return {
        {HK_CTRL, VK_F2, when(run(CMD_DDE_LINK))},
        {0, VK_F2, when([] { NEXTICONICWIN(); })},
        {HK_ALT, VK_F3, when([] { EINFUEGEN(); })},
        {0, VK_F4, when(run(CMD_ADRESSFENSTER))},
        {HK_ALT, VK_F5, when(run(CMD_ADRESSLISTE))},
        {HK_ALT, VK_F6, when(run(CMD_ADRESSE_BEARBEITEN))},
        {HK_ALT, VK_F7, when(run(CMD_PARTNER_BEARBEITEN))},
        {HK_ALT, VK_F8, when([] { FENSTERANORDNEN(); })},
        {0, VK_F8, when(run(CMD_RECHNER))},
        // The shortcuts the menu shows.
        {HK_CTRL, 'S', when(run(CMD_ALLE_SCHLIESSEN))},
        {HK_CTRL, 'E', when(run(CMD_WELTZEIT))},
    };
}

// ---- Heartbeat and time-outs ---------------------------------------------------------------

bool LOCAL_ACTION(double now) {
    Globals& g = G();
    MainWindow* m = mainWindow();
    // False tells the caller that the start is not finished or no window exists. Time-outs are
    // then handled on each call, without the one-second limit below.
    if (!g.STARTSCHUSS || !m) {
        HANDLETIMEOUT();
        return false;
    }
    double elapsed = now - g.SEC_ZAEHL;
    // With a last run at 86399.5 and now at 0.6 the difference is -86398.9, which becomes 1.1
    // seconds, so the work is done as usual.
    if (elapsed < 0) elapsed += 86400;  // past midnight
    if (elapsed < 0.99) return true;
    // The live-link server learns of a new current address or contact person (not while the
    // indexes are being built).
    static CurrentWatch watch;
    // The window exists while the index build shows its progress; the watch is not even asked
    // during that time.
    if (!frameDataHooks().window())
        if (auto key = watch.changed(g.KUN2, g.PART2))
            if (const auto& check = ddeCheckHook()) check(*key);
    // A stored time of 0 means no text is waiting to be cleared.
    if (g.STAT_LIN_TIME > 0 && now - g.STAT_LIN_TIME > 3) {
        m->RESET_STATUS();
        g.STAT_LIN_TIME = 0;
    }
    // Stored before the time-outs are handled, so a beat that arrives while one of them pumps
    // messages finds too little time elapsed and returns.
    g.SEC_ZAEHL = now;
    // Time-outs rest while the window is minimised or another program is in front, so dialogs are
    // not closed by them then.
    if (!m->isMinimized() && g.TASKISTAKTIV) HANDLETIMEOUT();
    return true;
}

bool LOCAL_ACTION() { return LOCAL_ACTION(secondsNow()); }

// Gives out a reference, so the server can put its function in and take it out again through the
// same call. An empty function is skipped by LOCAL_ACTION.
std::function<void(const std::string&)>& ddeCheckHook() {
    static std::function<void(const std::string&)> hook;
    return hook;
}

// ---- Info dialog ---------------------------------------------------------------------------

const std::vector<QString>& makerLines() {
    static const std::vector<QString> lines = {
        QStringLiteral("Vardeno Software GmbH"),
        QStringLiteral("Am Mühlenteich 7"),
        QStringLiteral("37199 Wendelsfeld"),
        QStringLiteral("Telefon (05556) 98 76-0"),
        QStringLiteral("Telefax (05556) 98 76-99"),
        QStringLiteral("info@vardeno.example"),
    };
    return lines;
}

void registerInfoTemplate() {
    // VDINFO calls this each time it makes a new dialog; only the first call registers.
    if (hasTemplate("vd_info")) return;
    registerTemplate("vd_info", [](Dialog& d) {
        d.setWindowTitle(QStringLiteral("Adressverwaltung Info"));
        auto* grid = new QGridLayout(&d);
        grid->setContentsMargins(14, 14, 14, 14);
        grid->setHorizontalSpacing(18);
        auto* logo = makeControl<QLabel>(&d, 105);
        QPixmap pm = picture(QStringLiteral("vd_logo"));
        if (!pm.isNull()) logo->setPixmap(pm);
        logo->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
        // The logo spans all nine rows: the version in row 0, six maker lines in rows 1 to 6,
        // control 201 in row 7 and the button in row 8. A further maker line needs a larger span.
        grid->addWidget(logo, 0, 0, 9, 1);
        auto* version = makeControl<QLabel>(&d, 101);
        QFont f = version->font();
        f.setBold(true);
        // Scaled from the current font, so it follows the user's setting: 10 points become 13.
        f.setPointSizeF(f.pointSizeF() * 1.3);
        version->setFont(f);
        grid->addWidget(version, 0, 1);
        int row = 1;
        int id = 202;
        // Ids and rows run on together: the six lines get 202 to 207 in rows 1 to 6. Id 201 stays
        // outside this series.
        for (const QString& line : makerLines()) grid->addWidget(makeControl<QLabel>(&d, id++, line), row++, 1);
        grid->addWidget(makeControl<QLabel>(&d, 201), row++, 1);
        auto* ok = makeControl<QPushButton>(&d, 112, QStringLiteral("OK"));
        ok->setDefault(true);
        // Goes through OnCOMMAND like the other ways to close, so the dialog has one place where
        // it ends.
        QObject::connect(ok, &QPushButton::clicked, &d, [&d] { sendMessage(&d, WM_COMMAND, 112); });
        grid->addWidget(ok, row, 1, Qt::AlignRight);
    });
}

QWidget* VDINFO() {
    // Keeps the info dialog single: an open one is restored if minimised and brought to the front.
    if (QWidget* open = WindowRegistry::get("hvdinfo")) {
        if (open->isMinimized()) open->showNormal();
        open->raise();
        open->activateWindow();
        return open;
    }
    registerInfoTemplate();
    auto* d = new InfoDialog;
    d->setIniEntry("vd_info");
    if (!BUILDDIALOG(d, "vd_info")) return nullptr;
    d->setIniEntry("vd_info");
    // Must be the name looked up at the top of this function; with another one, each call would
    // open a further dialog.
    LISTDIALOG(d, "hvdinfo", 900);
    d->Show();
    return d;
}

}  // namespace vd::ui
