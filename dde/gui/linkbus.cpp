/*
 * Carries the conversations of a link server over D-Bus. An incoming call is turned into plain
 * strings and passed to the core under the caller's bus name; the result goes back as a return
 * value or an error reply. Changes travel the other way: check asks the core for advices and sends
 * each one as a signal to its client. A watcher ends the conversations of clients that leave the
 * bus. Clients can reach the object only after start has succeeded, and the program keeps its one
 * instance behind linkServer.
 */
#include "dde/gui/linkbus.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QTimer>
#include <QWidget>

#include <exception>

#include "dde/addressitems.h"
#include "platform/buslimits.h"
#include "ui/gui/dialog.h"
#include "ui/gui/services.h"

namespace vd::ui {

namespace {
const QString kErrPrefix = QStringLiteral("org.vardeno.DDE.Error.");

// Ok has no error name of its own and would end at "Failed", but answer returns before asking for
// it.
QString errorName(dde::Answer a) {
    switch (a) {
    case dde::Answer::UnknownConversation: return kErrPrefix + QStringLiteral("NotConnected");
    case dde::Answer::UnknownItem: return kErrPrefix + QStringLiteral("UnknownItem");
    case dde::Answer::FormatRefused: return kErrPrefix + QStringLiteral("FormatRefused");
    case dde::Answer::TooLarge: return kErrPrefix + QStringLiteral("TooLarge");
    case dde::Answer::Busy: return kErrPrefix + QStringLiteral("Busy");
    case dde::Answer::Ok: break;
    }
    return kErrPrefix + QStringLiteral("Failed");
}

// The size is passed along, so the closing NUL the core appends to a value is kept.
QByteArray bytes(const std::string& s) { return QByteArray(s.data(), qsizetype(s.size())); }
std::string text(const QString& s) { return s.toStdString(); }
}  // namespace

LinkBusServer::LinkBusServer(dde::LinkServer server, QDBusConnection bus, QString service, QObject* parent)
    : QObject(parent), server_(std::move(server)), bus_(std::move(bus)), service_(std::move(service)) {}

LinkBusServer::~LinkBusServer() {
    // A failed start has already given back what it took, so only a running server has something
    // to release.
    if (running_ && bus_.isConnected()) {
        bus_.unregisterObject(QString::fromLatin1(kLinkPath));
        bus_.unregisterService(service_);
    }
}

bool LinkBusServer::start() {
    if (running_) return true;
    if (!bus_.isConnected()) return false;
    // A client's oversized poke must not leave the connection unread.
    keepReadingLargeMessages(bus_);
    // The name is taken first. If the object cannot be exported, the name is given up again, so a
    // failed start leaves nothing registered and can be repeated.
    if (!bus_.registerService(service_)) return false;
    if (!bus_.registerObject(QString::fromLatin1(kLinkPath), this,
                             QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportScriptableSignals)) {
        bus_.unregisterService(service_);
        return false;
    }
    // The watcher starts without names; Connect adds a client's name when its conversation begins.
    watcher_ = new QDBusServiceWatcher(this);
    watcher_->setConnection(bus_);
    watcher_->setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    connect(watcher_, &QDBusServiceWatcher::serviceUnregistered, this, &LinkBusServer::clientGone);
    running_ = true;
    return true;
}

std::string LinkBusServer::caller() const {
    // A direct call from within the program has no bus message and runs as the conversation
    // "local".
    return calledFromDBus() ? message().service().toStdString() : std::string("local");
}

// Once sendErrorReply has been called, Qt ignores the slot's return value, so after a false result
// callers may return whatever is convenient.
bool LinkBusServer::answer(dde::Answer a, const QString& topic, const QString& item) {
    if (a == dde::Answer::Ok) return true;
    if (calledFromDBus())
        sendErrorReply(errorName(a), QString::fromStdString(dde::answerText(a, text(topic), text(item))));
    return false;
}

// Serves both an explicit Disconnect and a client that vanishes from the bus. Forgetting the name
// in toldAbout_ means the format note can appear again if that client reconnects.
void LinkBusServer::clientGone(const QString& name) {
    server_.disconnect(name.toStdString());
    toldAbout_.erase(name.toStdString());
    if (watcher_) watcher_->removeWatchedService(name);
}

bool LinkBusServer::Connect(const QString& topic) {
    const std::string who = caller();
    // The core refuses an empty or unknown topic before a watch is set up.
    if (!server_.connect(who, text(topic))) return false;
    // A client may call Connect repeatedly, but its name is added to the watcher once.
    if (watcher_ && calledFromDBus() && !watcher_->watchedServices().contains(QString::fromStdString(who))) {
        watcher_->addWatchedService(QString::fromStdString(who));
        // It may have left between its call and the watch.
        auto* iface = bus_.interface();
        // For a client already gone no unregistration signal would follow, so its conversation is
        // ended here.
        if (iface && !iface->isServiceRegistered(QString::fromStdString(who)).value())
            clientGone(QString::fromStdString(who));
    }
    return true;
}

void LinkBusServer::Disconnect() { clientGone(QString::fromStdString(caller())); }

QStringList LinkBusServer::Items(const QString& topic) {
    QStringList r;
    for (const auto& it : server_.items())
        if (it.topic == text(topic)) r << QString::fromStdString(it.item);
    return r;
}

QByteArray LinkBusServer::Request(const QString& topic, const QString& item, const QString& format) {
    std::string data;
    try {
        if (!answer(server_.request(caller(), text(topic), text(item), data), topic, item)) return {};
    } catch (const std::exception& e) {
        // A value function may throw, and an exception must not leave a slot called by Qt; it
        // becomes an error reply instead.
        if (calledFromDBus()) sendErrorReply(kErrPrefix + QStringLiteral("Failed"), QString::fromUtf8(e.what()));
        return {};
    }
    return bytes(data);
}

bool LinkBusServer::AdviseStart(const QString& topic, const QString& item, const QString& format) {
    const dde::Answer a = server_.adviseStart(caller(), text(topic), text(item), dde::formatOf(text(format)));
    // The order of the tests matters: insert runs before noteOpen_ is looked at, so a client
    // refused while a note is open counts as told and causes no later note of its own.
    if (a == dde::Answer::FormatRefused && toldAbout_.insert(caller()).second && !noteOpen_) {
        // The client has its answer first; the user sees why the link does not work, once.
        noteOpen_ = true;
        // The zero delay holds the note back until control returns to the event loop, after the
        // error reply below.
        QTimer::singleShot(0, this, [this] {
            if (onUnicodeRefused) onUnicodeRefused();
            // Cleared only when the callback has returned, which keeps further notes away while
            // its message box is open.
            noteOpen_ = false;
        });
    }
    return answer(a, topic, item);
}

bool LinkBusServer::AdviseStop(const QString& topic, const QString& item) {
    return answer(server_.adviseStop(caller(), text(topic), text(item)), topic, item);
}

uint LinkBusServer::Poke(const QString& topic, const QString& item, const QByteArray& data) {
    uint32_t ack = dde::DDE_FNOTPROCESSED;
    dde::Answer a;
    try {
        a = server_.poke(caller(), text(topic), text(item), std::string_view(data.constData(), size_t(data.size())),
                         ack);
    } catch (const std::exception& e) {
        if (calledFromDBus()) sendErrorReply(kErrPrefix + QStringLiteral("Failed"), QString::fromUtf8(e.what()));
        return dde::DDE_FNOTPROCESSED;
    }
    // An unknown item is the Part's "not processed", not an error.
    if (a == dde::Answer::UnknownItem) return ack;
    // For the remaining failures the error reply takes the place of the ack; Ok passes through to
    // the return.
    answer(a, topic, item);
    return ack;
}

uint LinkBusServer::Execute(const QByteArray& command) {
    uint32_t ack = dde::DDE_FNOTPROCESSED;
    try {
        // No topic or item is given, because execute does not return UnknownItem, the one answer
        // whose text names them.
        answer(server_.execute(caller(), std::string_view(command.constData(), size_t(command.size())), ack));
    } catch (const std::exception& e) {
        if (calledFromDBus()) sendErrorReply(kErrPrefix + QStringLiteral("Failed"), QString::fromUtf8(e.what()));
        return dde::DDE_FNOTPROCESSED;
    }
    return ack;
}

// The key is offered to each item of the topic; an item whose compare value already equals it
// yields no signal.
void LinkBusServer::check(const std::string& key) {
    std::vector<dde::Advice> out;
    try {
        out = server_.checkTopic(dde::kTopic, key);
    } catch (const std::exception&) {
        return;
    }
    for (const auto& a : out) {
        // The signal is addressed to the conversation name, which is the client's bus name.
        // Emitting Advise as a normal Qt signal would broadcast the address data to the whole bus.
        QDBusMessage m = QDBusMessage::createTargetedSignal(QString::fromStdString(a.conversation),
                                                            QString::fromLatin1(kLinkPath),
                                                            QString::fromLatin1(kLinkInterface),
                                                            QStringLiteral("Advise"));
        m << QString::fromStdString(a.topic) << QString::fromStdString(a.item) << bytes(a.data);
        bus_.send(m);
    }
}

// ---- The program's server -------------------------------------------------------------------

namespace {
std::unique_ptr<LinkBusServer>& owner() {
    static std::unique_ptr<LinkBusServer> s;
    return s;
}
}  // namespace

LinkBusServer* linkServer() { return owner().get(); }

bool startLinkServer() {
    // A second call creates no second server; it only reports the state of the first.
    if (owner()) return owner()->isRunning();
    auto s = std::make_unique<LinkBusServer>(dde::makeAddressServer());
    // On failure the local object is destroyed and the holder stays empty, so a later call can try
    // again.
    if (!s->start()) return false;
    s->onUnicodeRefused = [] {
        if (QWidget* m = mainWindowWidget()) {
            if (m->isMinimized()) m->showNormal();
            m->raise();
            m->activateWindow();
        }
        messageBox(QString::fromUtf8(dde::kUnicodeRefusedTitle), QString::fromUtf8(dde::kUnicodeRefused),
                   MsgIcon::Information);
    };
    owner() = std::move(s);
    return true;
}

// Destroying the object gives up the path and the service name; linkServer returns null from then
// on.
void stopLinkServer() { owner().reset(); }

}  // namespace vd::ui
