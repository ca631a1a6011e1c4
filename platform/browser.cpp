/*
 * Looks for a web browser in three steps, the first hit ending the search: $BROWSER, x-www-browser
 * in PATH, and last a child process asking xdg-mime. browserCheck() hands this check out as a
 * function object.
 */
#include "platform/browser.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace vd {

namespace {

// The desktop file registered for https, found in the application folders.
bool defaultHandlerInstalled() {
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (xdgMime.isEmpty()) return false;
    QProcess p;
    p.start(xdgMime, {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/https")});
    // Blocks the caller for up to 3 seconds; an xdg-mime that fails to start also ends here.
    if (!p.waitForFinished(3000)) {
        p.kill();
        p.waitForFinished(500);
        return false;
    }
    const QString desktopFile = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    if (desktopFile.isEmpty() || desktopFile.contains('/')) return false;
    return !QStandardPaths::locate(QStandardPaths::ApplicationsLocation, desktopFile).isEmpty();
}

}  // namespace

bool webBrowserInstalled() {
    // Only the first list entry and its first word count: "foo %s:bar" tests foo. A miss falls
    // through to the later checks.
    const QString env = qEnvironmentVariable("BROWSER").section(':', 0, 0).trimmed();
    if (!env.isEmpty()) {
        const QString prog = env.section(' ', 0, 0);
        if (QFileInfo(prog).isExecutable() || !QStandardPaths::findExecutable(prog).isEmpty()) return true;
    }
    if (!QStandardPaths::findExecutable(QStringLiteral("x-www-browser")).isEmpty()) return true;
    return defaultHandlerInstalled();
}

std::function<bool()>& browserCheck() {
    // Shared by reference, so an assignment changes the check for later callers.
    static std::function<bool()> f = webBrowserInstalled;
    return f;
}

}  // namespace vd
