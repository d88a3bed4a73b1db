/*
 * Turns SIGTERM and SIGINT into an exit of the Qt event loop. The signal handler writes a byte to
 * one end of a socket pair, and a notifier on the other end runs the exit as ordinary event-loop
 * code, where Qt calls are allowed.
 */
#include "core/app/termination_signals.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSocketNotifier>

#ifndef Q_OS_WIN
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace TerminationSignals {

#ifndef Q_OS_WIN
namespace {

// The handler writes to [0] and the notifier reads from [1]; -1 means nothing is installed yet.
int wakeFds[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    // Only async-signal-safe calls here.
    [[maybe_unused]] const auto written = ::write(wakeFds[0], &byte, 1);
}

} // namespace

void quitOnTermination()
{
    if (wakeFds[0] != -1)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, wakeFds) != 0) {
        qWarning().noquote() << u"⚠️ Termination signals are not handled: no socket pair"_s;
        return;
    }
    // The application object must exist by now, since it owns the notifier.
    auto *notifier =
        new QSocketNotifier(wakeFds[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char byte = 0;
        [[maybe_unused]] const auto read = ::read(wakeFds[1], &byte, 1);
        qInfo().noquote() << u"⏳ Termination requested — closing the stores"_s;
        // exit(), not quit(): quit() first asks the windows to close, and the window asks the
        // user before it closes.
        QCoreApplication::exit(0);
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // System calls that a signal interrupts are resumed where possible instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}
#else
void quitOnTermination() {}
#endif

} // namespace TerminationSignals
