// Client side of the help viewer on the session bus, shared by the help launcher (zeph32) and
// the program's help menu. Header-only: zeph32 links only Qt Core and D-Bus, not the window
// library.
#pragma once

#include "helplaunch/helplaunch.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace vd::helpbus {

inline constexpr const char* kService = "org.vardeno.help";
inline constexpr const char* kPath = "/help";
inline constexpr const char* kInterface = "org.vardeno.Help";
inline constexpr const char* kMethod = "WinHelp";

// A request that shows a window; only these start the viewer when it is not running.
inline bool opensViewer(int32_t command) {
    return command == helplaunch::HELP_FINDER || command == helplaunch::HELP_CONTENTS ||
           command == helplaunch::HELP_CONTEXT;
}

// A program of the suite: beside the running executable first, then in PATH.
inline QString findProgram(const QString& name) {
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(name);
    const QFileInfo fi(beside);
    if (fi.isFile() && fi.isExecutable()) return fi.absoluteFilePath();
    return QStandardPaths::findExecutable(name);
}

// Passes one request to a running viewer. False when none answers on the bus.
inline bool callViewer(QDBusConnection bus, const helplaunch::HelpRequest& r) {
    if (!bus.isConnected() || !bus.interface()) return false;
    if (!bus.interface()->isServiceRegistered(QString::fromLatin1(kService)).value()) return false;
    QDBusMessage msg = QDBusMessage::createMethodCall(QString::fromLatin1(kService),
                                                      QString::fromLatin1(kPath),
                                                      QString::fromLatin1(kInterface),
                                                      QString::fromLatin1(kMethod));
    msg.setAutoStartService(false);
    msg << qint64(r.owner) << QString::fromLocal8Bit(r.file.c_str()) << qint32(r.command)
        << qint32(r.data);
    // Blocking with a short time-out: the launcher must end, whatever the viewer does.
    const QDBusMessage reply = bus.call(msg, QDBus::Block, 5000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

// Starts a program of the suite without waiting for it: directly, never through a shell, and
// with its standard channels on /dev/null, since the starter's may close (a write would then
// end the started program).
inline bool startDetachedQuiet(const QString& program, const QString& argument) {
    if (program.isEmpty()) return false;
    QProcess p;
    p.setProgram(program);
    p.setArguments({argument});
    p.setStandardInputFile(QProcess::nullDevice());
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    return p.startDetached();
}

// Starts the viewer with the request as its command line.
inline bool startViewer(const helplaunch::HelpRequest& r) {
    const std::string line = helplaunch::buildCommandLine(r.owner, r.file, r.command, r.data);
    return startDetachedQuiet(findProgram(QStringLiteral("vdhelp")),
                              QString::fromLocal8Bit(line.c_str()));
}

// One help request as the help engine would take it: to the running viewer, or a new viewer
// when the request shows help; a quit with no viewer running does nothing.
inline bool sendHelpRequest(QDBusConnection bus, const helplaunch::HelpRequest& r) {
    if (callViewer(bus, r)) return true;
    if (!opensViewer(r.command)) return false;
    return startViewer(r);
}

}  // namespace vd::helpbus
