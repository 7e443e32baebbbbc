/*
 * Turns TERM, INT and HUP into a quit of the Qt event loop: the handler writes one byte into one
 * end of a socket pair, and a QSocketNotifier in the GUI thread reads the other end and calls
 * quit.
 */
#include "signalquit.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The handler may only write to a file descriptor; the notifier hears it in
// the GUI thread.
int signalPipe[2] = {-1, -1};

extern "C" void OnTerminationSignal(int)
{
    // write may change errno, and the interrupted code must find its own value again.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[0], &byte, 1);
    errno = saved;
}

} // namespace

bool QuitOnTerminationSignals()
{
    if (signalPipe[0] >= 0)
        return true;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0)
        return false;
    auto *notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char buf[16];
        // Several signals may queue bytes before the notifier fires; the non-blocking read drains
        // them all, then stops.
        while (::read(signalPipe[1], buf, sizeof buf) > 0) {
        }
        QCoreApplication::quit();
    });
    struct sigaction sa = {};
    sa.sa_handler = OnTerminationSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    bool ok = true;
    // Each signal is still tried after a failure; the result is false if any installation failed.
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ok = ::sigaction(sig, &sa, nullptr) == 0 && ok;
    return ok;
}
