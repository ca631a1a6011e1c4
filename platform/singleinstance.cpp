/*
 * Uses ownership of a session bus name to decide which process is the first instance. claim()
 * either takes the name and exports this object, or sends Raise to the present owner. Bus calls
 * then reach the scriptable slots, which pass them to the callbacks set by the program. The
 * destructor gives the name back only if this object took it.
 */
#include "platform/singleinstance.h"

#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusMessage>

#include "platform/buslimits.h"


namespace vd::ui {

SingleInstance::SingleInstance(QDBusConnection bus, QString service, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), service_(std::move(service)) {
    // Commands() returns this map type, which QtDBus can only put into a reply once it is
    // registered.
    qDBusRegisterMetaType<QMap<int, QString>>();
}

SingleInstance::~SingleInstance() {
    if (owned_ && bus_.isConnected()) {
        bus_.unregisterObject(QString::fromLatin1(kSingleInstancePath));
        bus_.unregisterService(service_);
    }
}

SingleInstance::Result SingleInstance::claim() {
    if (!bus_.isConnected()) return Result::NoBus;
    keepReadingLargeMessages(bus_);
    if (bus_.registerService(service_)) {
        owned_ = true;
        bus_.registerObject(QString::fromLatin1(kSingleInstancePath), this,
                            QDBusConnection::ExportScriptableSlots);
        return Result::First;
    }
    // Someone owns it: ask it to come to the front. The call may be answered by this very
    // process in tests, so the wait keeps the event loop running.
    QDBusMessage m = QDBusMessage::createMethodCall(
        service_, QString::fromLatin1(kSingleInstancePath),
        QString::fromLatin1(kSingleInstanceInterface), QStringLiteral("Raise"));
    QDBusMessage reply = bus_.call(m, QDBus::BlockWithGui, 5000);
    // A timeout after 5000 ms also arrives as an error. If the owner still holds the name,
    // registering fails and the result stays Raised.
    if (reply.type() == QDBusMessage::ErrorMessage) {
        // The owner went away between the two steps: take the name after all.
        if (bus_.registerService(service_)) {
            owned_ = true;
            bus_.registerObject(QString::fromLatin1(kSingleInstancePath), this,
                                QDBusConnection::ExportScriptableSlots);
            return Result::First;
        }
    }
    return Result::Raised;
}

void SingleInstance::Raise() {
    if (onRaise) onRaise();
}

bool SingleInstance::RunCommand(int id) {
    const CommandRequest r = onRunCommand ? onRunCommand(id) : CommandRequest::Unknown;
    if (r == CommandRequest::Posted) return true;
    // An error reply is possible only while a bus call is being served; a direct C++ caller just
    // gets false.
    if (calledFromDBus()) {
        if (r == CommandRequest::Refused)
            sendErrorReply(QStringLiteral("org.vardeno.vdadr32.Error.Refused"),
                           QStringLiteral("Die Adressverwaltung wartet gerade auf eine Antwort; "
                                          "der Befehl %1 wurde nicht ausgeführt.").arg(id));
        else
            sendErrorReply(QStringLiteral("org.vardeno.vdadr32.Error.UnknownCommand"),
                           QStringLiteral("Unbekannter Befehl: %1").arg(id));
    }
    return false;
}

QMap<int, QString> SingleInstance::Commands() { return onCommands ? onCommands() : QMap<int, QString>{}; }

}  // namespace vd::ui
