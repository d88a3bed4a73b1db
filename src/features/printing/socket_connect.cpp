/*
 * Starts an IPv4-only connect, then reads the socket's state again after each stateChanged, so
 * in-between states such as host lookup simply go round the loop.
 */
#include "features/printing/socket_connect.h"

#include "core/utils/signal_await.h"

#include <QElapsedTimer>

using namespace std::chrono_literals;

QCoro::Task<bool> connectSocket(QAbstractSocket *socket, QString host, quint16 port,
                                std::chrono::milliseconds timeout)
{
    QElapsedTimer elapsed;
    elapsed.start();
    socket->connectToHost(host, port, QIODevice::ReadWrite, QAbstractSocket::IPv4Protocol);
    for (;;) {
        const auto state = socket->state();
        if (state == QAbstractSocket::ConnectedState)
            co_return true;
        if (state == QAbstractSocket::UnconnectedState)
            co_return false;
        // One budget covers the whole attempt: 1200 ms into a 3000 ms timeout, the next wait gets
        // 1800 ms.
        const auto left = timeout - std::chrono::milliseconds(elapsed.elapsed());
        if (left <= 0ms)
            co_return false;
        if (!co_await SignalAwait(socket, &QAbstractSocket::stateChanged, left))
            co_return false;
    }
}
