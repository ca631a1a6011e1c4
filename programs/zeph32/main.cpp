// zeph32: takes one help request from its command line, hands it to the help viewer and ends.
// No window, no output, exit code 0 whatever happens.
#include "helplaunch/helplaunch.h"
#include "platform/helpbus.h"

#include <QCoreApplication>
#include <QDBusConnection>

namespace {

void silent(QtMsgType, const QMessageLogContext&, const QString&) {}

}  // namespace

int main(int argc, char** argv) {
    qInstallMessageHandler(silent);
    // The caller passes one string; a start without a shell may have split it at blanks.
    const vd::helplaunch::HelpRequest request =
        vd::helplaunch::parseCommandLine(vd::helplaunch::joinArguments(argc, argv));
    QCoreApplication app(argc, argv);
    vd::helpbus::sendHelpRequest(QDBusConnection::sessionBus(), request);
    return 0;
}
