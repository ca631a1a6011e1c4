/*
 * Carries termination signals out of the signal handler into the Qt event loop through a socket
 * pair. The handler writes a byte to one end; the notifier on the other drains it and runs the
 * stored action.
 */
#include "platform/termsignal.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vd::ui {
namespace {

int g_fds[2] = {-1, -1};
QSocketNotifier* g_notifier = nullptr;
std::function<void()> g_action;
constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

extern "C" void onSignal(int sig) {
    // write() may change errno, which the interrupted code could be about to read.
    const int saved = errno;
    const char c = char(sig);
    // Only async-signal-safe work here; a full pipe just drops the repeat.
    [[maybe_unused]] ssize_t n = ::write(g_fds[0], &c, 1);
    errno = saved;
}

}  // namespace

void installTerminationHandler(std::function<void()> action) {
    g_action = std::move(action);
    // Already installed: only the action changes.
    if (g_notifier) return;
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_fds) != 0) return;
    for (int fd : g_fds) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    g_notifier = new QSocketNotifier(g_fds[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(g_notifier, &QSocketNotifier::activated, [] {
        char buf[16];
        // Signals that pile up before the loop runs lead to one action.
        while (::read(g_fds[1], buf, sizeof buf) > 0) {
        }
        if (g_action) g_action();
    });
    // Installed last, so the handler finds the sockets ready.
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int s : kSignals) ::sigaction(s, &sa, nullptr);
}

void removeTerminationHandler() {
    // Comes first, so that no handler writes to a closed descriptor.
    for (int s : kSignals) ::signal(s, SIG_DFL);
    delete g_notifier;
    g_notifier = nullptr;
    g_action = nullptr;
    for (int& fd : g_fds) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

}  // namespace vd::ui
