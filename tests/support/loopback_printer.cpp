#include "support/loopback_printer.h"

#include <QTcpSocket>
#include <QTest>

#include <sys/socket.h>

LoopbackPrinter::LoopbackPrinter(QHostAddress address, quint16 port)
{
    connect(&m_server, &QTcpServer::newConnection, this, &LoopbackPrinter::onNewConnection);
    m_server.listen(address, port);
}

LoopbackPrinter::~LoopbackPrinter()
{
    hangUp();
}

void LoopbackPrinter::setMode(Mode mode, qsizetype resetAfter, int connection)
{
    m_mode = mode;
    m_resetAfter = resetAfter;
    m_resetConnection = connection;
}

void LoopbackPrinter::refuse()
{
    m_server.close();
}

void LoopbackPrinter::hangUp()
{
    const auto sockets = m_sockets;
    m_sockets.clear();
    for (QTcpSocket *socket : sockets) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

QByteArray LoopbackPrinter::received() const
{
    QByteArray all;
    for (const QByteArray &bytes : m_perConnection)
        all += bytes;
    return all;
}

bool LoopbackPrinter::waitForBytes(qsizetype count, std::chrono::milliseconds deadline)
{
    return QTest::qWaitFor([&] { return received().size() >= count; },
                           static_cast<int>(deadline.count()));
}

void LoopbackPrinter::onNewConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        ++m_accepted;
        m_sockets.append(socket);
        m_perConnection.append(QByteArray());
        const qsizetype index = m_perConnection.size() - 1;
        socket->setProperty("index", index);
        if (m_mode == Mode::stall) {
            socket->setReadBufferSize(1); // take nothing more off the wire
            continue;
        }
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
    }
}

void LoopbackPrinter::onReadyRead(QTcpSocket *socket)
{
    const auto index = socket->property("index").value<qsizetype>();
    QByteArray &bytes = m_perConnection[index];
    if (m_mode == Mode::reset) {
        const qsizetype room = m_resetAfter - received().size();
        bytes += socket->read(qMax<qsizetype>(room, 0));
        if (received().size() >= m_resetAfter)
            resetConnection(socket);
        return;
    }
    if (m_mode == Mode::resetOne && index == m_resetConnection) {
        const qsizetype room = m_resetAfter - bytes.size();
        bytes += socket->read(qMax<qsizetype>(room, 0));
        if (bytes.size() >= m_resetAfter)
            resetConnection(socket);
        return;
    }
    bytes += socket->readAll();
}

void LoopbackPrinter::resetConnection(QTcpSocket *socket)
{
    m_sockets.removeAll(socket);
    socket->disconnect(this);
    // A zero linger makes the close a reset, whatever is left unread.
    const linger reset{1, 0};
    ::setsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset,
                 sizeof reset);
    socket->abort();
    socket->deleteLater();
}
