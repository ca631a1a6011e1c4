// vdhelp: the help viewer of the address manager. One copy per session: it owns the bus name
// org.vardeno.help, and a second start hands its request to the running copy and ends.
#include "helplaunch/helplaunch.h"
#include "programs/vdhelp/viewer.h"
#include "platform/helpbus.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <csignal>

int main(int argc, char** argv) {
    using namespace vd;
    // Started detached, the viewer may outlive the reader of its error channel.
    std::signal(SIGPIPE, SIG_IGN);
    const std::string line = helplaunch::joinArguments(argc, argv);
    // Started without a request (e.g. from a menu): show the contents.
    const helplaunch::HelpRequest request =
        line.empty() ? helplaunch::HelpRequest{0, std::string(helplaunch::kHelpFileName),
                                               helplaunch::HELP_FINDER, 0}
                     : helplaunch::parseCommandLine(line);

    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("vdhelp"));
    app.setApplicationDisplayName(QStringLiteral("Adressverwaltung - Hilfe"));

    QDBusConnection bus = QDBusConnection::sessionBus();
    vdhelp::HelpService service;
    if (bus.isConnected()) {
        if (helpbus::callViewer(bus, request)) return 0;
        bus.registerObject(QString::fromLatin1(helpbus::kPath), &service,
                           QDBusConnection::ExportScriptableSlots);
        const auto reg = bus.interface()->registerService(
            QString::fromLatin1(helpbus::kService), QDBusConnectionInterface::DontQueueService,
            QDBusConnectionInterface::DontAllowReplacement);
        if (!reg.isValid() || reg.value() != QDBusConnectionInterface::ServiceRegistered) {
            // Another copy won the name meanwhile: hand the request over.
            helpbus::callViewer(bus, request);
            return 0;
        }
    }
    // Without a session bus the viewer still shows help; it just cannot be reached.
    service.WinHelp(request.owner, QString::fromLocal8Bit(request.file.c_str()), request.command,
                    request.data);
    if (request.command == helplaunch::HELP_QUIT || !service.hasWindow()) return 0;
    return app.exec();
}
