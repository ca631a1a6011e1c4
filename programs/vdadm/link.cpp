// vdadm link: reads the current address's items from the running program over the session bus
// and, when watching, prints every new value as the user moves between addresses.
#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QTimer>

#include <cstdio>
#include <iostream>
#include <memory>

#include "util/codepage.h"
#include "programs/vdadm/linkclient.h"
#include "programs/vdadm/vdadm.h"

namespace vdadm {

namespace {
// Requests go out as blocking method calls on one bus object, and cmdLink strings them together:
// connect to the topic, ask, disconnect. Replies, except the one to Disconnect, pass through
// take(), which leaves the outcome in error_, so cmdLink can disconnect first and report the
// failure afterwards. Watching adds a second path: Advise signals reach advised(), which hands
// them to the onAdvise callback while the Qt event loop runs. That loop ends through quit(),
// called when the count is reached, the service leaves the bus or an interrupt is noticed.
const QString kPath = QStringLiteral("/adr");
const QString kInterface = QStringLiteral("org.vardeno.DDE");
}  // namespace

LinkClient::LinkClient(QDBusConnection bus, QString service, QString topic)
    : bus_(std::move(bus)), service_(std::move(service)), topic_(std::move(topic)) {}

namespace {
// Turns a reply into success or an error text. Clearing the text on success matters because
// items() callers tell failure from an empty list by it.
template <typename T>
bool take(const QDBusReply<T>& r, QString& error) {
    if (r.isValid()) {
        error.clear();
        return true;
    }
    error = r.error().message();
    // An error reply may carry no message; its D-Bus error name then keeps the text from being
    // empty.
    if (error.isEmpty()) error = r.error().name();
    return false;
}
}  // namespace

bool LinkClient::connectTopic() {
    QDBusMessage m = QDBusMessage::createMethodCall(service_, kPath, kInterface, QStringLiteral("Connect"));
    m << topic_;
    QDBusReply<bool> r = bus_.call(m);
    if (!take(r, error_)) return false;
    // The call worked but the server answered false, so take() left no error text and one is set
    // here.
    if (!r.value()) {
        error_ = QStringLiteral("Das Thema \"%1\" ist unbekannt.").arg(topic_);
        return false;
    }
    // Signals of the server's unique name reach the slot; the server sends them to us alone.
    bus_.connect(service_, kPath, kInterface, QStringLiteral("Advise"), this,
                 SLOT(advised(QString, QString, QByteArray)));
    return true;
}

void LinkClient::disconnectTopic() {
    QDBusMessage m = QDBusMessage::createMethodCall(service_, kPath, kInterface, QStringLiteral("Disconnect"));
    // Waits two seconds at most, so a server that hangs cannot hold up the exit for the default
    // timeout. The reply is dropped and error_ keeps the result of the call before.
    bus_.call(m, QDBus::Block, 2000);
}

// data is written only on success; after a failure the caller's bytes are unchanged.
bool LinkClient::request(const QString& item, QByteArray& data) {
    QDBusMessage m = QDBusMessage::createMethodCall(service_, kPath, kInterface, QStringLiteral("Request"));
    m << topic_ << item << QStringLiteral("CF_TEXT");
    QDBusReply<QByteArray> r = bus_.call(m);
    if (!take(r, error_)) return false;
    data = r.value();
    return true;
}

bool LinkClient::adviseStart(const QString& item, const QString& format) {
    QDBusMessage m = QDBusMessage::createMethodCall(service_, kPath, kInterface, QStringLiteral("AdviseStart"));
    m << topic_ << item << format;
    QDBusReply<bool> r = bus_.call(m);
    // Two conditions: the call itself must succeed, and the server must have answered true.
    return take(r, error_) && r.value();
}

bool LinkClient::adviseStop(const QString& item) {
    QDBusMessage m = QDBusMessage::createMethodCall(service_, kPath, kInterface, QStringLiteral("AdviseStop"));
    m << topic_ << item;
    QDBusReply<bool> r = bus_.call(m);
    return take(r, error_) && r.value();
}

QStringList LinkClient::items() {
    QDBusMessage m = QDBusMessage::createMethodCall(service_, kPath, kInterface, QStringLiteral("Items"));
    m << topic_;
    QDBusReply<QStringList> r = bus_.call(m);
    // An empty list stands for a failure as well as for no items; error() tells the two apart.
    return take(r, error_) ? r.value() : QStringList();
}

void LinkClient::advised(const QString& topic, const QString& item, const QByteArray& data) {
    // Values for other topics are dropped, and so is any value that arrives while no callback is
    // set.
    if (topic == topic_ && onAdvise) onAdvise(item, data);
}

namespace {

// The value as UTF-8: the link text is ANSI and ends with one NUL.
std::string valueText(const QByteArray& data) {
    // Built with the explicit size, so a NUL inside the value does not cut it short; the loop
    // below strips NULs only from the end.
    std::string s(data.constData(), size_t(data.size()));
    while (!s.empty() && s.back() == '\0') s.pop_back();
    return vd::ansiToUtf8(s);
}

// One line per value: control characters written as \r \n \t \v \xHH, the backslash doubled.
std::string escaped(const std::string& s) {
    std::string r;
    // The loop variable must be unsigned: as signed chars, UTF-8 bytes from 0x80 up would be
    // negative, pass the test for < 0x20 and be escaped. As it is, umlauts go through unchanged.
    for (unsigned char c : s) {
        switch (c) {
        case '\\': r += "\\\\"; break;
        case '\r': r += "\\r"; break;
        case '\n': r += "\\n"; break;
        case '\t': r += "\\t"; break;
        case '\v': r += "\\v"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char buf[8];
                // The byte 0x1B becomes the four characters \x1B, which fit buf with their NUL.
                std::snprintf(buf, sizeof buf, "\\x%02X", c);
                r += buf;
            } else {
                r += char(c);
            }
        }
    }
    return r;
}

const char* kLinkUsage =
    "Aufruf: vdadm link get ELEMENT | vdadm link watch ELEMENT... [--count N] | vdadm link items\n"
    "        (jeweils mit --service NAME für einen anderen Busnamen als org.vardeno.vd)\n";

}  // namespace

int cmdLink(const std::vector<std::string>& args, Io io) {
    std::vector<std::string> pos;
    QString service = QStringLiteral("org.vardeno.vd");
    // -1 means no limit. Accepted values start at 1, so count > 0 later also means that the option
    // was given.
    long count = -1;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--service" || a == "--count") {
            if (i + 1 >= args.size()) {
                io.err << "vdadm link: Option " << a << " braucht einen Wert.\n";
                return kFailed;
            }
            // The next argument is taken as the value whatever it looks like, even if it begins
            // with two dashes.
            const std::string v = args[++i];
            if (a == "--service") {
                service = QString::fromStdString(v);
            } else {
                char* end = nullptr;
                count = std::strtol(v.c_str(), &end, 10);
                // strtol stops at the first character it cannot use, so "5x" leaves end on the x
                // and is refused, as are "0" and an empty value.
                if (v.empty() || *end || count < 1) {
                    io.err << "vdadm link: --count braucht eine Zahl ab 1.\n";
                    return kFailed;
                }
            }
        } else if (a.rfind("--", 0) == 0) {
            io.err << "vdadm link: Unbekannte Option " << a << ".\n" << kLinkUsage;
            return kFailed;
        } else {
            pos.push_back(a);
        }
    }
    if (pos.empty() || (pos[0] == "get" && pos.size() != 2) || (pos[0] == "watch" && pos.size() < 2) ||
        (pos[0] == "items" && pos.size() != 1) || (pos[0] != "get" && pos[0] != "watch" && pos[0] != "items")) {
        io.err << kLinkUsage;
        return kFailed;
    }
    if (count > 0 && pos[0] != "watch") {
        io.err << "vdadm link: --count gilt nur für watch.\n";
        return kFailed;
    }

    // QCoreApplication keeps references to argc and argv, so both must outlive it. They are
    // declared before app and are therefore destroyed after it, while client, watcher and timer,
    // declared later, go before it.
    int argc = 1;
    static char name[] = "vdadm";
    char* argv[] = {name, nullptr};
    std::unique_ptr<QCoreApplication> app;
    if (!QCoreApplication::instance()) app = std::make_unique<QCoreApplication>(argc, argv);

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        io.err << "vdadm link: Keine Verbindung zum Sitzungsbus.\n";
        return kFailed;
    }
    if (!bus.interface()->isServiceRegistered(service).value()) {
        io.err << "vdadm link: Die Adressverwaltung läuft nicht (kein Dienst " << service.toStdString()
               << " auf dem Sitzungsbus).\n";
        return kFailed;
    }
    LinkClient client(bus, service, QStringLiteral("adr"));
    // Reads client.error() when it is called, so it must follow the failed call with no other call
    // in between except disconnectTopic().
    auto fail = [&](const std::string& what) {
        io.err << "vdadm link: " << what << client.error().toStdString() << '\n';
        return kFailed;
    };
    if (!client.connectTopic()) return fail("");

    if (pos[0] == "items") {
        const QStringList items = client.items();
        client.disconnectTopic();
        if (!client.error().isEmpty()) return fail("");
        for (const auto& i : items) io.out << i.toStdString() << '\n';
        return kOk;
    }
    if (pos[0] == "get") {
        QByteArray data;
        const bool ok = client.request(QString::fromStdString(pos[1]), data);
        client.disconnectTopic();
        if (!ok) return fail("");
        const std::string v = valueText(data);
        io.out << v;
        // Unlike watch, get prints the value unescaped with its own line breaks. A newline is
        // added only when the value lacks one at its end, so an empty value gives one blank line.
        if (v.empty() || v.back() != '\n') io.out << '\n';
        io.out.flush();
        return kOk;
    }

    // watch: the current values first, then each new one as it comes.
    std::vector<QString> items;
    for (size_t i = 1; i < pos.size(); ++i) items.push_back(QString::fromStdString(pos[i]));
    // One item that fails ends the whole command, though lines already printed for earlier items
    // stay.
    for (const auto& item : items) {
        QByteArray data;
        if (!client.request(item, data)) {
            client.disconnectTopic();
            return fail("");
        }
        if (!client.adviseStart(item)) {
            client.disconnectTopic();
            return fail("");
        }
        // std::endl flushes, so a program reading from a pipe sees each line at once.
        io.out << item.toStdString() << '\t' << escaped(valueText(data)) << std::endl;
    }
    int code = kOk;
    long seen = 0;
    client.onAdvise = [&](const QString& item, const QByteArray& data) {
        io.out << item.toStdString() << '\t' << escaped(valueText(data)) << std::endl;
        // Only advised values count, not the initial ones: "watch an1 tel --count 2" prints two
        // starting lines and ends after two further values.
        if (count > 0 && ++seen >= count) QCoreApplication::quit();
    };
    QDBusServiceWatcher watcher(service, bus, QDBusServiceWatcher::WatchForUnregistration);
    QObject::connect(&watcher, &QDBusServiceWatcher::serviceUnregistered, [&] {
        io.err << "vdadm link: Die Adressverwaltung wurde beendet.\n";
        code = kFailed;
        QCoreApplication::quit();
    });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // The interrupt is only polled, so Ctrl+C takes effect within about 200 ms, when the timer
        // next fires inside the loop.
        if (interrupted()) {
            code = kCancelled;
            QCoreApplication::quit();
        }
    });
    poll.start(200);
    QCoreApplication::exec();
    // kFailed is set here only when the service has left the bus, and then there is nobody to
    // unsubscribe from.
    if (code != kFailed) {
        for (const auto& item : items) client.adviseStop(item);
        client.disconnectTopic();
    }
    // Ctrl+C is the ordinary way to end an unlimited watch and therefore counts as success.
    return code == kCancelled ? kOk : code;
}

}  // namespace vdadm
