#include "ui/gui/focusreturn.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QMessageBox>
#include <QTimer>

#include <vector>

#include "ui/gui/appcontext.h"

namespace vd::ui {
namespace {

constexpr const char* kMarkProp = "vdMessageWindow";
constexpr const char* kBackProp = "vdFocusBack";

bool isMessageWindow(const QWidget* w) {
    const Qt::WindowType type = w->windowType();
    if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen) return false;
    if (w->property(kMarkProp).toBool()) return true;
    if (qobject_cast<const QMessageBox*>(w)) return true;
    return w->windowModality() != Qt::NonModal || (qobject_cast<const QDialog*>(w) && w->isModal());
}

class FocusWatcher : public QObject {
public:
    explicit FocusWatcher(QObject* parent) : QObject(parent) {
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
            if (!now) return;
            for (Entry& e : open_)
                if (e.box && (now == e.box || e.box->isAncestorOf(now))) e.tookFocus = true;
        });
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() != QEvent::Show && e->type() != QEvent::Hide) return false;
        if (!o->isWidgetType()) return false;
        auto* w = static_cast<QWidget*>(o);
        if (!w->isWindow()) return false;
        if (e->type() == QEvent::Show)
            opened(w);
        else
            closed(w);
        return false;
    }

private:
    struct Entry {
        const QObject* key;  // the box; compared only, it may be half destroyed
        QPointer<QWidget> box;
        QPointer<QWidget> target;
        bool tookFocus = false;  // the keyboard focus was in the box at some time
    };
    std::vector<Entry> open_;

    void opened(QWidget* w) {
        if (!isMessageWindow(w)) return;
        for (const Entry& e : open_)
            if (e.key == w) return;
        QWidget* target = qobject_cast<QWidget*>(w->property(kBackProp).value<QObject*>());
        if (!target) target = QApplication::focusWidget();
        if (!target || target == w || w->isAncestorOf(target)) {
            QWidget* active = QApplication::activeWindow();
            target = active && active != w ? active->focusWidget() : nullptr;
        }
        if (!target || target == w || w->isAncestorOf(target)) return;
        open_.push_back({w, w, target, w->isAncestorOf(QApplication::focusWidget())});
        connect(w, &QObject::destroyed, this, [this, w] { closed(w); });
    }

    void closed(const QObject* key) {
        for (size_t i = 0; i < open_.size(); ++i) {
            if (open_[i].key != key) continue;
            Entry e = open_[i];
            open_.erase(open_.begin() + std::ptrdiff_t(i));
            restore(e);
            return;
        }
    }

    static bool usable(const QWidget* t) {
        return t && t->isVisible() && t->isEnabled() && !t->window()->isMinimized();
    }

    void restore(const Entry& e) {
        QWidget* target = e.target;
        if (!target) return;
        QWidget* win = target->window();
        if (!win || !win->isVisible() || win->isMinimized()) return;
        // Only a focus the box took (or that went astray with it) comes back: where the user
        // moved it on purpose meanwhile, it stays, and another program keeps the activation.
        QWidget* now = QApplication::focusWidget();
        QWidget* main = appContext().mainWindow;
        const bool inBox = now && (now == e.key || (e.box && e.box->isAncestorOf(now)));
        // No focus at all: the box had it and took it along, or another program has it.
        const bool astray = inBox || (!now && e.tookFocus) ||
                            (now && main && now->window() == main && win != main);
        if (!astray) return;
        if (usable(target)) target->setFocus(Qt::OtherFocusReason);
        if (QApplication::activeWindow() != win) win->activateWindow();
        // The window manager may still hand the activation to the box's owner after this; take
        // it back once the close has settled, unless the user went elsewhere.
        QPointer<QWidget> t(target), w(win), m(main);
        QTimer::singleShot(0, this, [t, w, m] {
            if (!t || !w || !w->isVisible() || w->isMinimized()) return;
            QWidget* active = QApplication::activeWindow();
            if (active == w) return;
            if (active && active != m) return;
            w->raise();
            w->activateWindow();
            if (usable(t)) t->setFocus(Qt::OtherFocusReason);
        });
    }
};

}  // namespace

void installFocusReturn() {
    static QPointer<FocusWatcher> watcher;
    if (watcher || !qApp) return;
    watcher = new FocusWatcher(qApp);
    qApp->installEventFilter(watcher);
}

void markMessageWindow(QWidget* window, QWidget* back) {
    if (!window) return;
    installFocusReturn();
    window->setProperty(kMarkProp, true);
    if (back) window->setProperty(kBackProp, QVariant::fromValue<QObject*>(back));
}

QWidget* messageOwner() {
    QWidget* active = QApplication::activeWindow();
    if (active && active->isVisible() && !active->isMinimized()) {
        const Qt::WindowType type = active->windowType();
        if (type != Qt::Popup && type != Qt::ToolTip) return active;
    }
    return appContext().mainWindow;
}

}  // namespace vd::ui
