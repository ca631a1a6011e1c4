/*
 * Emulates numeric window messages, control ids, dialog templates and named windows on top of Qt
 * widgets. A sent message runs through the handlers attached to the widget, newest first, and then
 * its own MessageTarget; a posted one waits in a child object of the target and then takes the
 * same path. Destroyed windows are noted in a list and deleted by the event loop or by an explicit
 * flush. The flush relies on the stack of running handlers that sendMessage keeps, so code calling
 * a handler directly must open a MessageScope itself.
 */
#include "ui/gui/windows.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QVariant>

#include <algorithm>
#include <cctype>
#include <map>
#include <vector>

#include "ui/gui/appcontext.h"
#include "ui/gui/dialog.h"

namespace vd::ui {

// ---- Application context -------------------------------------------------------------------

AppContext& appContext() {
    // Built on first use, so it can be used from other static initialisers whatever their order.
    static AppContext ctx;
    return ctx;
}

// Without an installed hook this handles the pending events once and returns; it does not wait for
// new ones.
void localExec() {
    auto& ctx = appContext();
    if (ctx.localExec)
        ctx.localExec();
    else
        QCoreApplication::processEvents();
}

// Replaces the top override cursor instead of pushing another, so repeated calls do not deepen
// Qt's cursor stack. RESUMEC empties the whole stack, including cursors pushed elsewhere.
void WAITC() {
    if (QApplication::overrideCursor())
        QApplication::changeOverrideCursor(Qt::WaitCursor);
    else
        QApplication::setOverrideCursor(Qt::WaitCursor);
}

void RESUMEC() {
    while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
}

Store dialogSettingsStore() {
    const auto& s = appContext().dialogStore;
    return s.isNone() ? DLGGETINIFILENAME() : s;
}

// ---- Dispatcher ----------------------------------------------------------------------------

namespace {

// Serves as the object name of the Chain child, not as a dynamic property.
const char* kChainProp = "vdMsgChain";

// A QObject so that the window owns it and deletes it. It has no Q_OBJECT macro, so it is found by
// name and cast statically; no other direct child may use that name.
struct Chain : QObject {
    std::vector<MessageHandler> handlers;  // oldest first
};

Chain* chainOf(QWidget* w, bool create) {
    auto* c = static_cast<Chain*>(
        w->findChild<QObject*>(QLatin1String(kChainProp), Qt::FindDirectChildrenOnly));
    if (!c && create) {
        c = new Chain;
        c->setObjectName(kChainProp);
        c->setParent(w);
    }
    return c;
}

// Delivers posted messages; a single object so that any widget can receive them.
class PostBox : public QObject {
public:
    bool event(QEvent* e) override {
        if (e->type() == MessageEvent::eventType()) {
            // The type check above is what makes this cast valid: the event number is registered
            // for MessageEvent.
            auto* m = static_cast<MessageEvent*>(e);
            // A dialog on its way out is gone already, as a destroyed window would be.
            auto* d = qobject_cast<Dialog*>(target.data());
            if (target && !(d && d->lDestroyed()))
                sendMessage(target, m->msg, m->wParam, m->lParam);
            return true;
        }
        return QObject::event(e);
    }
    QPointer<QWidget> target;
};

// Windows whose message handling is running now (innermost last).
std::vector<QPointer<QWidget>>& busyWindows() {
    // Entries are weak because a handler may delete its own window. Such an entry turns null but
    // keeps its place, so that each scope still pops its own.
    static std::vector<QPointer<QWidget>> v;
    return v;
}

// Windows destroyed and waiting to be deleted.
std::vector<QPointer<QWidget>>& destroyedWindows() {
    static std::vector<QPointer<QWidget>> v;
    return v;
}

// A handler of w or of one of its controls is running.
bool inHandler(const QWidget* w) {
    // Ancestors count too: deleting a dialog would also delete the button whose handler is
    // running.
    for (const auto& b : busyWindows())
        if (b && (b == w || w->isAncestorOf(b))) return true;
    return false;
}

}  // namespace

// Null is pushed as well, since the destructor pops unconditionally. Scopes must therefore end in
// reverse order of their start, as locals do.
MessageScope::MessageScope(QWidget* w) { busyWindows().emplace_back(w); }
MessageScope::~MessageScope() { busyWindows().pop_back(); }

void noteDestroyed(QWidget* w) {
    if (w) destroyedWindows().emplace_back(w);
}

void subclassWindow(QWidget* w, MessageHandler handler) {
    if (!w || !handler) return;
    chainOf(w, true)->handlers.push_back(std::move(handler));
}

// With handlers A and then B attached, B is asked first, then A, then the window's own message().
// The first one to return a value ends the search, and a returned 0 counts as handled; only
// nullopt passes the message on.
qintptr sendMessage(QWidget* w, int msg, qintptr wParam, qintptr lParam) {
    if (!w) return 0;
    MessageScope scope(w);
    // A handler may delete w and still return nullopt. The guard then stops the loop before w is
    // passed to the next handler or cast below.
    QPointer<QWidget> guard(w);
    if (auto* c = chainOf(w, false)) {
        // Copy: a handler may add or remove handlers.
        auto hs = c->handlers;
        for (auto it = hs.rbegin(); it != hs.rend(); ++it) {
            auto r = (*it)(w, msg, wParam, lParam);
            if (r) return *r;
            if (!guard) return 0;
        }
    }
    // MessageTarget is not a QObject, so qobject_cast cannot find it.
    if (auto* t = dynamic_cast<MessageTarget*>(w)) {
        auto r = t->message(msg, wParam, lParam);
        return r ? *r : 0;
    }
    return 0;
}

MessageEvent::MessageEvent(int m, qintptr w, qintptr l)
    : QEvent(eventType()), msg(m), wParam(w), lParam(l) {}

QEvent::Type MessageEvent::eventType() {
    // Registered once and kept, because PostBox recognises its events by comparing with this same
    // number.
    static const auto t = QEvent::Type(QEvent::registerEventType());
    return t;
}

bool postMessage(QWidget* w, int msg, qintptr wParam, qintptr lParam) {
    if (!w) return false;
    // One post box per target, a child of it: destroyed with it, so the queued event goes too.
    auto* box = w->findChild<QObject*>(QStringLiteral("vdPostBox"), Qt::FindDirectChildrenOnly);
    if (!box) {
        auto* b = new PostBox;
        b->setObjectName(QStringLiteral("vdPostBox"));
        b->target = w;
        b->setParent(w);
        box = b;
    }
    // Must be allocated with new: the event queue takes ownership and deletes the event after
    // delivery, or when the box is destroyed.
    QCoreApplication::postEvent(box, new MessageEvent(msg, wParam, lParam));
    return true;
}

// ---- Control ids ---------------------------------------------------------------------------

void setCtrlId(QWidget* w, int id) {
    if (w) w->setProperty("ctrlId", id);
}

int ctrlId(const QWidget* w) {
    if (!w) return -1;
    QVariant v = w->property("ctrlId");
    return v.isValid() ? v.toInt() : -1;
}

QWidget* control(const QWidget* dialog, int id) {
    if (!dialog) return nullptr;
    const auto kids = dialog->findChildren<QWidget*>();
    for (QWidget* w : kids) {
        // isValid() matters for id 0: a widget without the property would convert to 0 and match
        // wrongly.
        QVariant v = w->property("ctrlId");
        if (v.isValid() && v.toInt() == id) return w;
    }
    return nullptr;
}

QString dlgItemText(const QWidget* dialog, int id) {
    QWidget* w = control(dialog, id);
    if (!w) return {};
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
    if (auto* c = qobject_cast<QComboBox*>(w)) return c->currentText();
    if (auto* t = qobject_cast<QPlainTextEdit*>(w)) return t->toPlainText();
    if (auto* t = qobject_cast<QTextEdit*>(w)) return t->toPlainText();
    if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title();
    return w->windowTitle();
}

// True means only that a control with this id exists. A type not listed gets the text as its
// window title, which is also where dlgItemText reads it.
bool setDlgItemText(const QWidget* dialog, int id, const QString& text) {
    QWidget* w = control(dialog, id);
    if (!w) return false;
    if (auto* l = qobject_cast<QLabel*>(w)) l->setText(text);
    else if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setText(text);
    else if (auto* e = qobject_cast<QLineEdit*>(w)) e->setText(text);
    else if (auto* c = qobject_cast<QComboBox*>(w)) c->setEditText(text);
    else if (auto* t = qobject_cast<QPlainTextEdit*>(w)) t->setPlainText(text);
    else if (auto* t = qobject_cast<QTextEdit*>(w)) t->setPlainText(text);
    else if (auto* g = qobject_cast<QGroupBox*>(w)) g->setTitle(text);
    else w->setWindowTitle(text);
    return true;
}

// ---- Templates -----------------------------------------------------------------------------

namespace {
std::string lower(std::string s) {
    // tolower is undefined for negative values, which a plain char above 127 can have; hence the
    // cast.
    for (auto& c : s) c = char(std::tolower((unsigned char)c));
    return s;
}
std::map<std::string, TemplateBuilder>& templates() {
    static std::map<std::string, TemplateBuilder> t;
    return t;
}
}  // namespace

// A second registration under the same name, in whatever case, replaces the first.
void registerTemplate(const std::string& name, TemplateBuilder builder) {
    templates()[lower(name)] = std::move(builder);
}

bool hasTemplate(const std::string& name) { return findTemplate(name) != nullptr; }

// The pointer leads into the map. Adding other names does not move it, but registering this name
// again changes the builder behind it.
const TemplateBuilder* findTemplate(const std::string& name) {
    auto it = templates().find(lower(name));
    return it == templates().end() ? nullptr : &it->second;
}

// ---- Window registry -----------------------------------------------------------------------

namespace {
std::map<std::string, QPointer<QWidget>>& openWindows() {
    static std::map<std::string, QPointer<QWidget>> m;
    return m;
}
}  // namespace

void WindowRegistry::set(const std::string& name, QWidget* w) {
    const std::string key = lower(name);
    // Setting null is the same as clearing the name.
    if (!w) {
        openWindows().erase(key);
        return;
    }
    // The lambda below uses w only for comparison and never dereferences it. By then the weak
    // pointer may already be null, so both null and w count as a match. If the name has since gone
    // to another live window, neither applies and that entry stays.
    openWindows()[key] = w;
    // Destruction clears the entry even when nobody calls clear().
    QObject::connect(w, &QObject::destroyed, [key, w] {
        auto it = openWindows().find(key);
        if (it != openWindows().end() && (it->second.isNull() || it->second == w))
            openWindows().erase(it);
    });
}

QWidget* WindowRegistry::get(const std::string& name) {
    auto it = openWindows().find(lower(name));
    if (it == openWindows().end()) return nullptr;
    // Normally the destroyed signal has removed such an entry; a dead one found here is dropped
    // and reported as closed.
    if (it->second.isNull()) {
        openWindows().erase(it);
        return nullptr;
    }
    return it->second;
}

void WindowRegistry::clear(const std::string& name) { openWindows().erase(lower(name)); }

void WindowRegistry::clearWindow(const QWidget* w) {
    auto& m = openWindows();
    for (auto it = m.begin(); it != m.end();) {
        // Drops dead entries along the way. erase() returns the next position, so the iterator
        // advances only in the other branch.
        if (it->second.isNull() || it->second == w)
            it = m.erase(it);
        else
            ++it;
    }
}

// A window registered under several names gives the alphabetically first, in lower case.
std::string WindowRegistry::nameOf(const QWidget* w) {
    for (const auto& [k, v] : openWindows())
        if (v == w) return k;
    return {};
}

void destroyWindow(QWidget* w) {
    if (!w) return;
    if (auto* d = qobject_cast<Dialog*>(w)) {
        d->destroyDialog();
        return;
    }
    // Unregistered before the deletion, so get() stops returning a window that is hidden but still
    // exists.
    WindowRegistry::clearWindow(w);
    w->hide();
    noteDestroyed(w);
    // Deferred because the caller may be a handler of w itself. If flushDestroyedWindows deletes w
    // earlier, Qt discards the pending deletion.
    w->deleteLater();
}

void flushDestroyedWindows() {
    // A window whose own handler is still running (it closed itself and then pumped) stays
    // until the loop deletes it; deleting it here would pull it from under that handler.
    auto& list = destroyedWindows();
    std::vector<QPointer<QWidget>> keep;
    std::vector<QPointer<QWidget>> now;
    for (auto& w : list) {
        // The event loop has already deleted this one.
        if (!w) continue;
        (inHandler(w) ? keep : now).push_back(w);
    }
    // Stored before anything is deleted: a destructor may call noteDestroyed, and that entry must
    // land in the new list, where it waits for the next flush.
    list = std::move(keep);
    // Deleting one window can delete another in the list as its child, and a window may be noted
    // twice. The weak pointer is null by then, and deleting null does nothing.
    for (auto& w : now) delete w.data();
}

}  // namespace vd::ui
