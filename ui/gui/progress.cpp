/*
 * Draws percent bars, registers dialog templates and opens the progress windows built from them.
 * ToolkitDataHooks keeps one IndexProgressWindow in win_: progressOpen creates it, progressUpdate
 * sends it percentages, which its OnMessage hands to the bars, and progressClose destroys it. The
 * work shares the thread with the window, so localExec is called after an update to let waiting
 * events through. Cancel only sets a flag, which progressUpdate passes to the caller as false.
 * openProgramProgress and openAnzeige use a plain Dialog with a handler function instead.
 */
#include "ui/gui/progress.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QVBoxLayout>

#include "base/settings.h"
#include "base/texts.h"
#include "platform/winbind.h"
#include "ui/gui/appcontext.h"
#include "ui/gui/focusreturn.h"
#include "ui/winpos.h"

namespace vd::ui {

namespace {
QString qs(const std::string& s) { return QString::fromStdString(s); }
}

// ---- PercentBar ----------------------------------------------------------------------------

PercentBar::PercentBar(QWidget* parent) : QWidget(parent) {
    setMinimumSize(200, 20);
    // The pointer over the bar stays as it is (e.g. the hourglass).
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PercentBar::setPercent(int n) {
    // A repeated percentage causes no repaint, which counts when updates come far more often than
    // the number changes.
    if (n == n_) return;
    n_ = n;
    update();
}

QSize PercentBar::sizeHint() const { return {260, 22}; }

void PercentBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = rect();
    // Only the filled width is limited to 0 to 100, not the number shown. At a width of 260, 50
    // fills 130 pixels; 120 fills all 260 and still reads "120 %".
    const int fill = r.width() * std::clamp(n_, 0, 100) / 100;
    const QString text = QString::number(n_) + QStringLiteral(" %");
    const QRect done(0, 0, fill, r.height()), rest(fill, 0, r.width() - fill, r.height());
    p.fillRect(done, QColor(0, 0, 255));
    p.fillRect(rest, Qt::white);
    p.save();
    // The text is drawn twice at the same place, white inside the blue part and black inside the
    // rest, so that digits crossing the edge stay readable.
    p.setClipRect(done);
    p.setPen(Qt::white);
    p.drawText(r, Qt::AlignCenter, text);
    p.restore();
    p.save();
    p.setClipRect(rest);
    p.setPen(Qt::black);
    p.drawText(r, Qt::AlignCenter, text);
    p.restore();
    p.setPen(palette().color(QPalette::Dark));
    // drawRect with a one-pixel pen reaches one pixel beyond the rectangle's width and height; the
    // adjustment keeps the right and bottom lines inside the widget.
    p.drawRect(r.adjusted(0, 0, -1, -1));
}

// ---- Templates -----------------------------------------------------------------------------

void registerProgressTemplates() {
    // Each function that opens a window calls this first; from the second call on it does nothing.
    static bool done = false;
    if (done) return;
    done = true;
    registerTemplate("NTXWIN32", [](Dialog& d) {
        auto* lay = new QVBoxLayout(&d);
        auto* text = makeControl<QLabel>(&d, 101, QString());
        text->setMinimumWidth(300);
        text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        lay->addWidget(text);
        auto* b1 = new PercentBar(&d);
        setCtrlId(b1, 200);
        auto* b2 = new PercentBar(&d);
        setCtrlId(b2, 300);
        lay->addWidget(b1);
        lay->addWidget(b2);
        auto* row = new QHBoxLayout;
        row->addStretch();
        auto* cancel = makeControl<QPushButton>(&d, 102, QStringLiteral("Abbrechen"));
        // An auto-default button can be pressed by Enter in a QDialog, which would stop the work
        // by accident.
        cancel->setAutoDefault(false);
        row->addWidget(cancel);
        row->addStretch();
        lay->addLayout(row);
    });
    registerTemplate("ntxwin", [](Dialog& d) {
        auto* lay = new QVBoxLayout(&d);
        auto* text = makeControl<QLabel>(&d, 101, QString());
        text->setMinimumWidth(300);
        lay->addWidget(text);
        auto* b = new PercentBar(&d);
        setCtrlId(b, 200);
        lay->addWidget(b);
    });
    registerTemplate("anzeige", [](Dialog& d) {
        auto* lay = new QVBoxLayout(&d);
        auto* text = makeControl<QLabel>(&d, 101, QString());
        text->setMinimumWidth(320);
        text->setCursor(Qt::WaitCursor);
        lay->addWidget(text);
    });
}

// ---- IndexProgressWindow -------------------------------------------------------------------

IndexProgressWindow::IndexProgressWindow() {
    registerProgressTemplates();
    setIniEntry("ntxwin");
    _Set_lNoCancel(true);  // only the Cancel button (102) stops the build
}

bool IndexProgressWindow::open(const QString& caption) {
    _Set_cDlgName("NTXWIN32");
    setIniEntry("ntxwin");
    if (!init(nullptr, "NTXWIN32")) return false;
    setIniEntry("ntxwin");
    _Set_lNoCancel(true);  // init starts with the defaults
    setWindowTitle(caption);
    Show();
    localExec();
    sendMessage(this, MSG_PROGRESS_TWO, 0, 0);
    return true;
}

void IndexProgressWindow::OnINITDIALOG() {
    // Its own placement: the 100-pixel margin rule; no stored position: centred on the screen
    // without owner, else at the owner's top-left corner.
    setIniEntry("ntxwin");
    const Store store = dialogSettingsStore();
    std::string v = GETPVPROFSTRINGREG("Fenster", "ntxwin", "-1", store);
    long long packed = -1;
    try {
        // stoll throws when the text is no number or too large; packed then stays -1, the same as
        // when no position is stored.
        packed = std::stoll(v);
    } catch (...) {
    }
    const QRect screen = QApplication::primaryScreen() ? QApplication::primaryScreen()->geometry()
                                                        : QRect(0, 0, 1024, 768);
    const int monitors = int(QGuiApplication::screens().size());
    if (positionWithinMargin(packed, screen.width(), screen.height(), monitors)) {
        Pt p = unpackXY(packed);
        move(p.x, p.y);
    } else if (parentWidget()) {
        move(parentWidget()->window()->frameGeometry().topLeft());
        CLIPORCENTERWINDOWTOMONITOR(this, MONITOR_WORKAREA);
    } else {
        CLIPORCENTERWINDOWTOMONITOR(this, MONITOR_CENTER | MONITOR_WORKAREA);
    }
}

std::optional<qintptr> IndexProgressWindow::OnCOMMAND(int id, int notify, qintptr lParam) {
    if (id == 102) {
        // The window stays open: the flag is read through progressUpdate, so the work stops at a
        // point of its own and then closes the window.
        cancelled_ = true;
        return 1;
    }
    return Dialog::OnCOMMAND(id, notify, lParam);
}

std::optional<qintptr> IndexProgressWindow::OnSYSCOMMAND(int cmd) {
    if (cmd == SC_CLOSE || cmd == SC_CLOSE_4091) {
        cancelled_ = true;  // the close box asks to stop, like Cancel
        return 1;
    }
    return Dialog::OnSYSCOMMAND(cmd);
}

std::optional<qintptr> IndexProgressWindow::OnMessage(int msg, qintptr wParam, qintptr lParam) {
    if (msg != MSG_PROGRESS_TWO) return std::nullopt;
    if (auto* b = qobject_cast<PercentBar*>(control(this, 200))) b->setPercent(int(wParam));
    // An lParam of -1 leaves the second bar as it is, so a message can move the first one alone.
    if (lParam != -1)
        if (auto* b = qobject_cast<PercentBar*>(control(this, 300))) b->setPercent(int(lParam));
    return 1;
}

// ---- ToolkitDataHooks ----------------------------------------------------------------------

void ToolkitDataHooks::message(const std::string& title, const std::string& text) {
    messageBox(qs(title), qs(text), MsgIcon::Warning);
}

bool ToolkitDataHooks::askYesNo(const std::string& title, const std::string& text) {
    if (onAskYesNo) return onAskYesNo(title, text);
    // Needed before the box appears, because the watcher notes the focused control when it sees
    // the Show event.
    installFocusReturn();
    return QMessageBox::question(messageOwner(), qs(title), qs(text),
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

// Without a callback, exit only tells the event loop to end with code 1; the call returns, and the
// code after it still runs.
void ToolkitDataHooks::endProcess() {
    if (onEndProcess)
        onEndProcess();
    else
        QCoreApplication::exit(1);
}

void ToolkitDataHooks::progressOpen(const std::string& caption) {
    if (win_) return;
    auto* w = new IndexProgressWindow;
    // win_ is set only after open has succeeded. If it fails, the other calls find no window and
    // the work runs on without a display.
    if (!w->open(qs(caption))) {
        delete w;
        return;
    }
    win_ = w;
}

void ToolkitDataHooks::progressText(const std::string& text) {
    if (!win_) return;
    // The text line separates its two lines with a bare CR, which a label would not break at.
    QString t = qs(text);
    // The pair is replaced first; otherwise its CR would become a line break of its own, and
    // "A\r\nB" would show an empty line between A and B.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    setDlgItemText(win_, 101, t);
}

bool ToolkitDataHooks::progressUpdate(int tablePercent, int overallPercent) {
    if (!win_) return true;
    // Events handled in localExec may destroy the window, so a guarded pointer is asked
    // afterwards; a window that is gone counts as cancelled.
    QPointer<IndexProgressWindow> w = win_;
    // Values above 100 are cut, 103 to 100 for example, while an overall value of -1 passes and
    // leaves the second bar alone.
    sendMessage(w, MSG_PROGRESS_TWO, std::min(tablePercent, 100), std::min(overallPercent, 100));
    localExec();
    return w && !w->cancelled();
}

void ToolkitDataHooks::progressClose() {
    if (win_) win_->destroyDialog();
    win_ = nullptr;
}

void ToolkitDataHooks::waitPumping(int milliseconds) {
    QElapsedTimer t;
    t.start();
    // Events are handled between naps of 10 ms, so the wait may last somewhat longer than asked; 0
    // or less returns at once.
    while (t.elapsed() < milliseconds) {
        localExec();
        QThread::msleep(10);
    }
}

// ---- The program's windows -----------------------------------------------------------------

Dialog* openProgramProgress(const QString& caption) {
    registerProgressTemplates();
    auto* d = new Dialog;
    d->setParent(nullptr);
    d->setHandler([](QWidget* w, int msg, qintptr wParam, qintptr) -> std::optional<qintptr> {
        if (msg != MSG_PROGRESS_ONE) return std::nullopt;
        if (auto* b = qobject_cast<PercentBar*>(control(w, 200))) b->setPercent(int(wParam));
        return 1;
    });
    if (!d->init(nullptr, "ntxwin")) {
        delete d;
        return nullptr;
    }
    // setParent hides a widget, so this has to come before Show; passing the current flags keeps
    // them from being reset.
    d->setParent(nullptr, d->windowFlags());
    d->setWindowTitle(caption);
    d->Show();
    WindowRegistry::set("hntxwnd", d);
    return d;
}

int NTXFORTSCHRITT(QWidget* window, int n, long long recno, long long count) {
    // n selects the result: above 0 gives 100, below 0 gives 0, and 0 computes it, so record 50 of
    // 200 gives 25. Multiplying before dividing keeps the integer result from dropping to 0, and a
    // count of 0 is not divided by.
    int pct = 100;
    if (n == 0)
        pct = count > 0 ? int(recno * 100 / count) : 0;
    else if (n < 0)
        pct = 0;
    sendMessage(window, MSG_PROGRESS_ONE, pct, 0);
    localExec();
    return pct;
}

Dialog* openAnzeige(const QString& caption) {
    registerProgressTemplates();
    auto* d = new Dialog;
    d->setHandler([](QWidget* w, int msg, qintptr wParam, qintptr) -> std::optional<qintptr> {
        if (msg == WM_COMMAND) {
            const int id = loWord(wParam);
            // The template has no buttons, so the window waits for other code to send one of these
            // commands or MSG_CLOSE_NOW.
            if (id == 112 || id == 1 || id == 2 || id == 3) {
                static_cast<Dialog*>(w)->destroyDialog();
                return 1;
            }
        }
        if (msg == MSG_CLOSE_NOW) {
            static_cast<Dialog*>(w)->destroyDialog();
            return 1;
        }
        return std::nullopt;
    });
    // When init fails, the caller gets null and the registry entry is left as it was.
    if (!d->init(nullptr, "anzeige")) {
        delete d;
        return nullptr;
    }
    d->setWindowTitle(caption);
    d->setCursor(Qt::WaitCursor);
    d->Show();
    WindowRegistry::set("hntxwnd", d);
    return d;
}

}  // namespace vd::ui
