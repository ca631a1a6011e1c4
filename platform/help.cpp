/*
 * Packs owner, file, command and data into help requests. The open functions send theirs over the
 * session bus, and sendHelpRequest() starts a viewer when none answers; the quit request goes to
 * zeph32 as a command line.
 */
#include "platform/help.h"

#include "helplaunch/helplaunch.h"
#include "platform/helpbus.h"

#include <QDBusConnection>

namespace vd {

bool openHelpContents(const QString& helpFile, qint64 owner) {
    if (helpFile.isEmpty()) return false;
    const helplaunch::HelpRequest request{owner, helpFile.toLocal8Bit().toStdString(),
                                          helplaunch::HELP_FINDER, 0};
    return helpbus::sendHelpRequest(QDBusConnection::sessionBus(), request);
}

bool openHelpContext(const QString& helpFile, int contextId, qint64 owner) {
    if (helpFile.isEmpty()) return false;
    const helplaunch::HelpRequest request{owner, helpFile.toLocal8Bit().toStdString(),
                                          helplaunch::HELP_CONTEXT, contextId};
    return helpbus::sendHelpRequest(QDBusConnection::sessionBus(), request);
}

// Unlike the open functions, this accepts an empty helpFile. If findProgram() finds no zeph32, its
// empty result makes startDetachedQuiet() return false.
bool startHelpQuit(qint64 owner, const QString& helpFile) {
    const std::string line = helplaunch::buildCommandLine(
        owner, helpFile.toLocal8Bit().toStdString(), helplaunch::HELP_QUIT, 0);
    // One argument, no shell: the file name reaches zeph32 as it stands.
    return helpbus::startDetachedQuiet(helpbus::findProgram(QStringLiteral("zeph32")),
                                       QString::fromLocal8Bit(line.c_str()));
}

}  // namespace vd
