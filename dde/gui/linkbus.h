#pragma once
// dde/gui/: the live-link server on the session bus and the link copy window.
// Uses the toolkit, platform and every core; not the other subsystems' windows.
//
// The live-link server on the session bus: service org.vardeno.vd, object /adr, interface
// org.vardeno.DDE (docs/org.vardeno.DDE.xml). A conversation is a bus client, known by its
// unique name from Connect until Disconnect or until it leaves the bus. Advised values go to
// each linked client alone as the signal Advise.
#include <QByteArray>
#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "dde/linkserver.h"

class QDBusServiceWatcher;

namespace vd::ui {

inline constexpr const char* kLinkService = "org.vardeno.vd";
inline constexpr const char* kLinkPath = "/adr";
inline constexpr const char* kLinkInterface = "org.vardeno.DDE";

class LinkBusServer : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.vardeno.DDE")
public:
    LinkBusServer(dde::LinkServer server, QDBusConnection bus = QDBusConnection::sessionBus(),
                  QString service = QString::fromLatin1(kLinkService), QObject* parent = nullptr);
    ~LinkBusServer() override;

    // Takes the service name and exports the object; false without a bus or when another
    // program holds the name.
    bool start();
    bool isRunning() const { return running_; }
    dde::LinkServer& core() { return server_; }

    // DDEXCHECK: the items of topic "adr" learn the new change key; linked clients get the
    // values that changed.
    void check(const std::string& key);

    // Shown when a client asks for a link in Unicode text (after the refusal has gone out).
    // The client's error reply is its answer; the user gets one note for it, and none while
    // another is open, however often clients ask.
    std::function<void()> onUnicodeRefused;

public Q_SLOTS:
    Q_SCRIPTABLE bool Connect(const QString& topic);
    Q_SCRIPTABLE void Disconnect();
    Q_SCRIPTABLE QStringList Items(const QString& topic);
    Q_SCRIPTABLE QByteArray Request(const QString& topic, const QString& item, const QString& format);
    Q_SCRIPTABLE bool AdviseStart(const QString& topic, const QString& item, const QString& format);
    Q_SCRIPTABLE bool AdviseStop(const QString& topic, const QString& item);
    Q_SCRIPTABLE uint Poke(const QString& topic, const QString& item, const QByteArray& data);
    Q_SCRIPTABLE uint Execute(const QByteArray& command);

Q_SIGNALS:
    // Sent to each linked client alone, never broadcast.
    Q_SCRIPTABLE void Advise(const QString& topic, const QString& item, const QByteArray& data);

private:
    std::string caller() const;
    // Error reply for an answer other than Ok; true when it was Ok.
    bool answer(dde::Answer a, const QString& topic = {}, const QString& item = {});
    void clientGone(const QString& name);

    dde::LinkServer server_;
    QDBusConnection bus_;
    QString service_;
    QDBusServiceWatcher* watcher_ = nullptr;
    bool running_ = false;
    std::set<std::string> toldAbout_;  // clients the user has been shown the format note for
    bool noteOpen_ = false;
};

// The program's server (null when none runs): started at program start with the address items,
// its check handed to the heartbeat.
LinkBusServer* linkServer();
// Starts it; false when the bus or the name is not available (the program runs without links).
bool startLinkServer();
void stopLinkServer();

}  // namespace vd::ui
