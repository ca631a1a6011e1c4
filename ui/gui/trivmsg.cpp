#include "ui/gui/trivmsg.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

#include "ui/gui/services.h"
#include "ui/gui/appcontext.h"
#include "ui/gui/dialog.h"
#include "ui/gui/focusreturn.h"
#include "ui/gui/windows.h"

namespace vd::ui {
namespace {

constexpr const char* kName = "trivwnd";
constexpr int kText = 101, kOk = 103;

// The text's room: as large as the text, but never taller than the screen leaves for the window,
// so that a long summary scrolls and the OK button stays reachable.
class TextRoom : public QScrollArea {
public:
    explicit TextRoom(QWidget* parent) : QScrollArea(parent) {
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    QSize sizeHint() const override {
        if (!widget()) return QScrollArea::sizeHint();
        QSize want = widget()->sizeHint();
        const QRect area = screenArea();
        // Title bar, margins and the OK button row take the rest.
        const int room = std::max(80, area.height() - 160);
        if (want.height() > room) {
            // A long text scrolls, and gets more width so that fewer of its lines wrap.
            const int w = std::max(want.width(), std::min(560, area.width() * 6 / 10));
            const int h = widget()->hasHeightForWidth() ? widget()->heightForWidth(w) : want.height();
            want = h > room ? QSize(w + verticalScrollBar()->sizeHint().width(), room) : QSize(w, h);
        }
        return want;
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    QRect screenArea() const {
        const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
        return screen ? screen->availableGeometry() : QRect(0, 0, 867, 600);
    }
};

class TrivDialog : public Dialog {
public:
    QPointer<QWidget> back;
    int backId = 0;
    bool byButton = false;

    // The message answers something done in `back`: Enter there closes the message (once)
    // instead of reaching that window's controls, which would repeat what was done.
    void watchBackWindow() {
        if (back) qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::KeyPress && back && !lDestroyed()) {
            auto* k = static_cast<QKeyEvent*>(e);
            auto* w = qobject_cast<QWidget*>(o);
            if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) &&
                (k->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && w &&
                w->window() == back->window()) {
                qApp->removeEventFilter(this);
                sendMessage(this, WM_COMMAND, kOk);
                return true;
            }
        }
        return Dialog::eventFilter(o, e);
    }

    std::optional<qintptr> OnCOMMAND(int id, int notify, qintptr lParam) override {
        if (id == kOk || id == IDCANCEL || id == IDABORT || id == MSG_CLOSE_NOW) {
            byButton = id == kOk;
            destroyDialog();
            return 1;
        }
        return Dialog::OnCOMMAND(id, notify, lParam);
    }
    void OnDESTROY() override {
        qApp->removeEventFilter(this);
        if (byButton && back && backId > 0) {
            if (QWidget* c = control(back, backId)) c->setFocus();
        }
        Dialog::OnDESTROY();
    }
};

void registerTrivTemplate() {
    if (hasTemplate("trivmessage")) return;
    registerTemplate("trivmessage", [](Dialog& d) {
        d.setWindowTitle(QStringLiteral("Hinweis"));
        auto* lay = new QVBoxLayout(&d);
        auto* text = makeControl<QLabel>(&d, kText);
        text->setMinimumWidth(260);
        text->setWordWrap(true);
        text->setAlignment(Qt::AlignCenter);
        auto* room = new TextRoom(&d);
        room->setWidget(text);
        lay->addWidget(room);
        auto* ok = makeControl<QPushButton>(&d, kOk, QStringLiteral("&OK"));
        ok->setDefault(true);
        lay->addWidget(ok, 0, Qt::AlignHCenter);
    });
}

// Centred over the window it speaks for (else the main window), kept inside that monitor.
void placeOnScreen(QWidget* w, QWidget* over) {
    if (!over) over = appContext().mainWindow;
    QScreen* screen = over ? over->screen() : nullptr;
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    w->adjustSize();
    QRect r = w->frameGeometry();
    if (over && over->isVisible()) {
        r.moveCenter(over->frameGeometry().center());
    }
    if (r.width() > area.width() || r.height() > area.height()) {
        r.moveCenter(area.center());
    } else {
        r.moveLeft(std::clamp(r.left(), area.left(), area.right() - r.width() + 1));
        r.moveTop(std::clamp(r.top(), area.top(), area.bottom() - r.height() + 1));
    }
    w->move(r.topLeft());
}

}  // namespace

QWidget* trivWnd() { return WindowRegistry::get(kName); }

int OUTDIALOG(QWidget* window) {
    if (window) sendMessage(window, WM_COMMAND, MSG_CLOSE_NOW);
    return 0;
}

void GETITBACK(QWidget* window) {
    if (!window) return;
    if (window->isMinimized()) {
        window->showNormal();
    } else {
        window->raise();
        window->activateWindow();
        window->setFocus();
    }
}

QWidget* MODELESSMSG(const QString& text, int ticks, QWidget* back, int controlId) {
    if (QWidget* open = trivWnd()) OUTDIALOG(open);
    registerTrivTemplate();
    auto* d = new TrivDialog;
    d->back = back;
    d->backId = controlId;
    d->setSaveWnd(false);
    if (!BUILDDIALOG(d, "trivmessage")) return nullptr;
    // Old texts use CR alone as the line break.
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QChar('\r'), QChar('\n'));
    setDlgItemText(d, kText, shown);
    // The text sits in a scroll area, whose own layout alone hears of the new size.
    if (auto* room = d->findChild<TextRoom*>()) room->updateGeometry();
    if (!appContext().stdIcon.isNull()) d->setWindowIcon(appContext().stdIcon);
    WindowRegistry::set(kName, d);
    if (auto& add = appContext().addTimeout) {
        QPointer<QWidget> guard(d);
        add(kName, ticks, [guard] {
            if (guard) OUTDIALOG(guard);
        });
    }
    // Closed, it gives the focus back to the control it speaks for, or to where it was.
    markMessageWindow(d, back && controlId > 0 ? control(back, controlId) : nullptr);
    d->setAttribute(Qt::WA_ShowWithoutActivating);
    placeOnScreen(d, back ? back->window() : nullptr);
    d->show();
    d->watchBackWindow();
    return d;
}

}  // namespace vd::ui
