/*
 * Common services for the program's windows: listing, timeouts, arrangement, note rows, saved
 * positions and help. openListed builds a dialog through BUILDDIALOG, and LISTDIALOG then enters
 * it under one handle in both WindowRegistry and the timeouts. The arranging functions walk the
 * timeout entries and turn each name back into a window with timeoutWindow; note windows are
 * resolved through the rows of HNOTIZ instead. What belongs to the main window is reached through
 * the functions given to installWindowServices, which may be empty and are tested before use.
 */
#include "ui/gui/services.h"

#include <QApplication>
#include <QClipboard>
#include <QDate>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QTextEdit>
#include <QThread>

#include <algorithm>
#include <cctype>
#include <vector>

#include "app/globals.h"
#include "app/notiztable.h"
#include "app/startup.h"
#include "app/timeouts.h"
#include "base/settings.h"
#include "base/texts.h"
#include "helplaunch/helplaunch.h"
#include "platform/help.h"
#include "ui/gui/appcontext.h"
#include "ui/gui/dialog.h"
#include "ui/gui/trivmsg.h"
#include "ui/winpos.h"

namespace vd::ui {

namespace {
QString qs(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

void installWindowServices(WindowServices services) { windowServices() = std::move(services); }

WindowServices& windowServices() {
    static WindowServices s;
    return s;
}

QWidget* mainWindowWidget() { return appContext().mainWindow; }

void STATUS_ZEILE(const QString& text, int seconds) {
    if (const auto& f = windowServices().statusLine) f(text, seconds);
}

QWidget* timeoutWindow(const std::string& name) {
    if (auto row = notizRowOfName(name)) {
        std::uintptr_t w = HNOTIZ().row(*row).window;
        if (!w) return nullptr;
        // Only a window that is still registered counts.
        QWidget* widget = reinterpret_cast<QWidget*>(w);
        // The row holds a bare address whose window may be gone, so it is only compared with the
        // living widgets and not dereferenced before one matches.
        for (QWidget* top : QApplication::allWidgets())
            if (top == widget) return widget;
        return nullptr;
    }
    std::string lower = name;
    // The registry is searched in lower case, so "HADRLISTE" finds "hadrliste". The cast matters
    // because tolower is undefined for negative char values.
    for (char& c : lower) c = char(std::tolower((unsigned char)c));
    return WindowRegistry::get(lower);
}

bool HANDLETIMEOUT() {
    return timeouts().handle(
        [](const std::string& name) {
            QWidget* w = timeoutWindow(name);
            return TimeoutWindow{w != nullptr, w && w->isMinimized()};
        },
        G().RECHNERAKTIVIERT);
}

int ADDTIMEOUT(const std::string& name, int ticks, std::function<void()> action) {
    return timeouts().add(name, ticks, std::move(action));
}

void RESETTIMEOUT(const std::string& name, int ticks) { timeouts().reset(name, ticks); }

// ---- Dialog arrangement --------------------------------------------------------------------

namespace {
// Keeps the order of the timeout entries, which is the order in which the functions below cascade
// and cycle. Names without a living window are left out; minimised windows are included.
std::vector<QWidget*> listedWindows() {
    std::vector<QWidget*> out;
    for (const auto& e : timeouts().entries())
        if (QWidget* w = timeoutWindow(e.name)) out.push_back(w);
    return out;
}
}  // namespace

void ALLEZUMACHEN() {
    // Cleared before any window is told to close: while it is set, timeoutWaitsForInput lets a
    // window that holds input stay open.
    G().DIALOGEOFFEN = false;
    if (G().RECHNERAKTIVIERT && calculatorCloser()) calculatorCloser()();
    G().RECHNERAKTIVIERT = false;
    // Closing one window can destroy another in the list, so guarded pointers are collected first
    // and each is tested before its message.
    std::vector<QPointer<QWidget>> ws;
    for (QWidget* w : listedWindows()) ws.emplace_back(w);
    for (auto& w : ws)
        if (w) sendMessage(w, WM_COMMAND, MSG_CLOSE_NOW);
}

void FENSTERANORDNEN() {
    auto ws = listedWindows();
    QWidget* client = windowServices().clientArea ? windowServices().clientArea() : nullptr;
    if (ws.empty() || !client) return;
    const QPoint origin = client->mapToGlobal(QPoint(0, 33));
    QWidget* first = ws.front();
    // The step is the caption height: frame origin to client origin.
    int step = first->geometry().top() - first->frameGeometry().top();
    if (step <= 0) step = 24;
    for (size_t i = 0; i < ws.size(); ++i) ws[i]->move(origin + QPoint(int(i) * step, int(i) * step));
}

// Tries the place under the toolbar, then right of the main window, then left of it, and at last a
// spot that may cover it. No value means there is no visible main window, client area or screen to
// go by.
std::optional<QPoint> firstPlacement(const QSize& frameSize) {
    QWidget* main = mainWindowWidget();
    QWidget* client = windowServices().clientArea ? windowServices().clientArea() : nullptr;
    if (!main || !client || !main->isVisible()) return std::nullopt;
    QScreen* screen = main->screen() ? main->screen() : QGuiApplication::primaryScreen();
    if (!screen) return std::nullopt;
    const QRect area = screen->availableGeometry();
    const QPoint below = client->mapToGlobal(QPoint(0, std::max(0, appContext().toolbarExtent.height())));
    // QRect::bottom() and right() name the last pixel inside, hence the + 1. On an area 1040 high,
    // a window of 800 starting at 200 ends at 1000 and fits; one of 900 does not. The inner max
    // keeps the clamp's upper bound from falling below its lower one when the window is wider than
    // the screen, which then puts it at the left edge.
    if (below.y() + frameSize.height() <= area.bottom() + 1)
        return QPoint(std::clamp(below.x(), area.left(), std::max(area.left(), area.right() + 1 - frameSize.width())),
                      below.y());
    const QRect m = main->frameGeometry();
    const int top = std::clamp(m.top(), area.top(), std::max(area.top(), area.bottom() + 1 - frameSize.height()));
    if (m.right() + 1 + frameSize.width() <= area.right() + 1) return QPoint(m.right() + 1, top);
    if (m.left() - frameSize.width() >= area.left()) return QPoint(m.left() - frameSize.width(), top);
    // No room beside either: as far down as the screen allows.
    return QPoint(below.x(), std::max(area.top(), area.bottom() + 1 - frameSize.height()));
}

void NEXTICONICWIN() {
    // One window per call: the first minimised one in list order.
    for (QWidget* w : listedWindows())
        if (w->isMinimized()) {
            w->showNormal();
            w->activateWindow();
            return;
        }
}

void NEXTWIN() {
    auto ws = listedWindows();
    QWidget* active = QApplication::activeWindow();
    // From the main window, or with none active, the first listed window is next; otherwise the
    // one after the active window. With A, B and a minimised C the round is main, A, B, main. An
    // active window that is not listed never sets passed, so the main window follows.
    bool passed = active == nullptr || active == mainWindowWidget();
    for (QWidget* w : ws) {
        if (w->isMinimized()) continue;
        if (passed) {
            w->raise();
            w->activateWindow();
            return;
        }
        if (w == active) passed = true;
    }
    if (QWidget* m = mainWindowWidget()) m->activateWindow();
}

std::string HANDLENOTIZ(QWidget* window, long long number, const QString& title) {
    auto name = HNOTIZ().registerWindow(reinterpret_cast<std::uintptr_t>(window), number,
                                        title.toStdString());
    // All rows are taken; the empty name tells the caller that the window has no row.
    if (!name) {
        messageBox(QStringLiteral("Hinweis"), QString::fromUtf8(kNotizFullText), MsgIcon::Information);
        return {};
    }
    const int row = *notizRowOfName(*name);
    // Two digits with a leading zero: row 3 shows as "03".
    setDlgItemText(window, 150, QStringLiteral("%1").arg(row, 2, 10, QLatin1Char('0')));
    // The row is freed when the window goes.
    QObject::connect(window, &QObject::destroyed, [w = reinterpret_cast<std::uintptr_t>(window)] {
        HNOTIZ().release(w);
    });
    return *name;
}

std::function<void(unsigned record)>& addressNoteOpener() {
    static std::function<void(unsigned)> opener;
    return opener;
}

bool EINFUEGEN() {
    QWidget* active = appContext().activeDialog;
    if (!active) return false;
    bool isNote = false;
    for (int r = 1; r <= NotizTable::kRows; ++r)
        if (HNOTIZ().row(r).window == reinterpret_cast<std::uintptr_t>(active)) isNote = true;
    if (!isNote) return false;
    QWidget* edit = control(active, 102);
    if (!edit || !edit->isEnabled()) return false;
    const QString today = QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"));
    // The date goes in by way of the clipboard, whose former content is lost. paste() inserts at
    // the cursor and replaces a selection, alike in all three editor classes.
    QApplication::clipboard()->setText(today);
    if (auto* pe = qobject_cast<QPlainTextEdit*>(edit))
        pe->paste();
    else if (auto* te = qobject_cast<QTextEdit*>(edit))
        te->paste();
    else if (auto* le = qobject_cast<QLineEdit*>(edit))
        le->paste();
    else
        return false;
    return true;
}

// Takes over d on failure: it is deleted here and the user is told, so the caller must not touch
// it after false.
bool BUILDDIALOG(Dialog* d, const std::string& templateName, QWidget* owner) {
    if (d->init(owner ? owner : mainWindowWidget(), templateName)) return true;
    delete d;
    NORESSOURCES();
    return false;
}

QWidget* raiseListed(const std::string& handle) {
    QWidget* open = WindowRegistry::get(handle);
    // A null result means nothing is listed under the handle, so the caller can go on to build the
    // window.
    if (open) GETITBACK(open);
    return open;
}

bool openListed(Dialog* d, const std::string& templateName, const std::string& iniEntry, const std::string& handle,
                int ticks, QWidget* owner) {
    // Template name and position entry are set before the build, so they are in place while init
    // runs. On false d no longer exists.
    d->_Set_cDlgName(templateName);
    d->setIniEntry(iniEntry);
    if (!BUILDDIALOG(d, templateName, owner)) return false;
    LISTDIALOG(d, handle, ticks);
    d->Show();
    return true;
}

// True means the window should stay: it holds input, dialogs are not being closed as a whole, and
// its timeout has been started afresh with ticks.
bool timeoutWaitsForInput(QWidget* window, bool holdsInput, const std::string& handle, int ticks) {
    if (!holdsInput || !G().DIALOGEOFFEN) return false;
    LISTDIALOG(window, handle, ticks);
    return true;
}

void LISTDIALOG(QWidget* d, const std::string& handle, int ticks) {
    WindowRegistry::set(handle, d);
    // One entry per name: an entry left by a window just replaced would close this one early.
    // The action finds the window by its name, so a rebuilt window inherits the entry.
    if (timeouts().ticksOf(handle)) {
        RESETTIMEOUT(handle, ticks);
        return;
    }
    // Captures the handle and not d, so a window that has gone by then is simply not found.
    ADDTIMEOUT(handle, ticks, [handle] {
        if (QWidget* w = WindowRegistry::get(handle)) sendMessage(w, WM_COMMAND, MSG_CLOSE_NOW);
    });
}

void NORESSOURCES() {
    const QString text = qs(T2(3080)) + QStringLiteral("\n-1\n") + qs(T2(3081)) + QStringLiteral("\n") + qs(T2(3082));
    messageBox(qs(T2(13)), text, MsgIcon::Warning);
}

// ---- Positions -----------------------------------------------------------------------------

void SETFENSTER(QWidget* w, const std::string& entry, std::optional<QRect> screen) {
    if (!w) return;
    // A maximised main window keeps its state; moving or resizing it here would work against that.
    if (entry == "Hauptfenster" && w->isMaximized()) {
        w->show();
        return;
    }
    const std::string ini = G().INIDATEI;
    // -1 stands for a missing entry, for the position as for the size.
    long long pos = GETPVPROFINT("Fenster", entry, -1, ini);
    long long size = GETPVPROFINT("Fenster", entry + "_SIZE", -1, ini);
    QRect area = screen ? *screen
                        : (QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry()
                                                            : QRect(0, 0, 1024, 768));
    // A position that does not fit the present screen, perhaps saved on a larger one, is dropped
    // together with its size and the window is centred: 800 x 600 on 1920 x 1080 goes to 560, 240.
    if (pos >= 0 && positionWithinMargin(pos, area.width(), area.height())) {
        Pt p = unpackXY(pos);
        if (size > 0) {
            Pt s = unpackXY(size);
            w->resize(s.x, s.y);
        }
        w->move(p.x, p.y);
    } else {
        QSize fs = w->frameGeometry().size();
        w->move(area.x() + (area.width() - fs.width()) / 2, area.y() + (area.height() - fs.height()) / 2);
    }
    w->show();
}

void GETFENSTER(QWidget* w, const std::string& entry) {
    if (!w) return;
    // Nothing is written for a maximised main window, so the entry keeps its last normal position.
    if (w == mainWindowWidget() && w->isMaximized()) return;
    const std::string ini = G().INIDATEI;
    // move() takes the corner of the frame and resize() the size without it, so these are the
    // values SETFENSTER can put back without the window creeping by its frame.
    const QPoint p = w->frameGeometry().topLeft();
    WRITE_PVPROFINT("Fenster", entry, packXY(p.x(), p.y()), ini);
    // Windows with a sizing border keep their size too.
    if (w->minimumSize() != w->maximumSize())
        WRITE_PVPROFINT("Fenster", entry + "_SIZE", packXY(w->width(), w->height()), ini);
}

void HILFE(int contextId) {
    if (G().CHELPFILE.empty()) {
        messageBox(QStringLiteral("Hinweis"), QStringLiteral("Hilfedatei Vdadr32.hlp nicht gefunden!"),
                   MsgIcon::Information);
        return;
    }
    // Zero or a negative id opens the contents page.
    if (contextId > 0)
        openHelpContext(qs(G().CHELPFILE), contextId, qint64(G().HMAINWND));
    else
        openHelpContents(qs(G().CHELPFILE), qint64(G().HMAINWND));
}

int currentHelpId() {
    // Every dialog sets the id when it becomes the active one and clears it when it stops.
    const auto& ctx = appContext();
    return ctx.activeDialog ? ctx.helpId : 0;
}

namespace {
// The help context of one window, 0 when it has none.
int helpContextOf(const QWidget* w) {
    // A dialog's own id wins, then the table by registered handle, then the common id of the note
    // windows.
    if (const auto* d = qobject_cast<const Dialog*>(w); d && d->nKontextID() > 0) return d->nKontextID();
    static const std::pair<const char*, int> kByHandle[] = {
        {"hadrliste", helplaunch::HELPID_ADDRESS_LIST},
        {"hadrzusatz", 378},  // values of the additional fields: their definitions' page
    };
    const std::string name = WindowRegistry::nameOf(w);
    for (const auto& [handle, id] : kByHandle)
        if (name == handle) return id;
    for (int r = 1; r <= NotizTable::kRows; ++r)
        if (HNOTIZ().row(r).window == reinterpret_cast<std::uintptr_t>(w)) return helplaunch::HELPID_NOTE;
    return 0;
}
}  // namespace

int helpContextOfFocus() {
    QWidget* w = QApplication::activeWindow();
    // The window with the focus goes before the active one. From there the search climbs from
    // owner to owner, so a box without an id gets the help of the window it belongs to; it ends
    // with 0 at the main window.
    if (QWidget* f = QApplication::focusWidget()) w = f->window();
    while (w && w != mainWindowWidget()) {
        if (const int id = helpContextOf(w)) return id;
        QWidget* owner = w->parentWidget();
        w = owner ? owner->window() : nullptr;
    }
    return 0;
}

void WAITMODELESS(double seconds) {
    QElapsedTimer t;
    t.start();
    const qint64 ms = qint64(seconds * 1000);
    // 0.5 seconds give 500 ms; zero or less returns at once. The sleep keeps the loop from taking
    // the whole processor, and the wait can overrun by one round of localExec and sleep.
    while (t.elapsed() < ms) {
        localExec();
        QThread::msleep(10);
    }
}

}  // namespace vd::ui
