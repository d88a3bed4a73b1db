/*
 * Accepts connections and, by the mode in force at that moment, closes or resets them, leaves them
 * unread, reads them through Qt, or takes over the bare descriptor. Each connection gets an index
 * and a byte list of its own that outlives its socket, and the limits for resets and half-closes
 * are counted from those lists. Accepting and reading run from the event loop, so the test must
 * keep it turning. An open connection is held either as a Qt socket or as a raw descriptor, and
 * hangUp() ends both kinds.
 */
#include "support/loopback_printer.h"

#include <QSocketNotifier>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

LoopbackPrinter::LoopbackPrinter(QHostAddress address, quint16 port)
{
    connect(&m_server, &QTcpServer::newConnection, this, &LoopbackPrinter::onNewConnection);
    m_server.listen(address, port);
}

LoopbackPrinter::~LoopbackPrinter()
{
    hangUp();
}

// Connections already accepted keep the way of reading they were given then; only the limits
// checked as bytes arrive follow the new mode. Set the mode before the sender connects.
void LoopbackPrinter::setMode(Mode mode, qsizetype resetAfter, int connection)
{
    if (mode == Mode::halfClose) {
        // Set on the listener, so every stream it accepts starts with the small window.
        const int small = 1;
        ::setsockopt(static_cast<int>(m_server.socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &small,
                     sizeof small);
    }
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
    // Notifiers go before their descriptors are closed, so none is left watching a number the
    // system may hand out again.
    qDeleteAll(findChildren<QSocketNotifier *>());
    for (const int fd : std::as_const(m_rawFds))
        ::close(fd);
    m_rawFds.clear();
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
        // Later slots find the connection's byte list by this index; entries are never removed, so
        // it stays valid.
        socket->setProperty("index", index);
        if (m_mode == Mode::hangUpAtOnce || m_mode == Mode::resetAtOnce) {
            if (m_mode == Mode::resetAtOnce) {
                resetConnection(socket);
                continue;
            }
            m_sockets.removeAll(socket);
            socket->close();
            socket->deleteLater();
            continue;
        }
        if (m_mode == Mode::stall || (m_mode == Mode::stallOne && index == m_resetConnection)) {
            // With its one-byte buffer full, Qt stops reading, the system's receive buffer fills
            // and the sender is held back in the end.
            socket->setReadBufferSize(1); // take nothing more off the wire
            socket->setProperty("stalled", true);
            continue;
        }
        if (m_mode == Mode::halfClose || m_mode == Mode::holdOpen) {
            takeRaw(socket);
            continue;
        }
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
    }
}

void LoopbackPrinter::resume()
{
    m_mode = Mode::record;
    for (QTcpSocket *socket : std::as_const(m_sockets)) {
        if (!socket->property("stalled").toBool())
            continue;
        socket->setProperty("stalled", false);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        socket->setReadBufferSize(0); // takes bytes off the wire again
        // Bytes buffered during the stall may bring no further readyRead, so they are fetched by
        // hand.
        if (socket->bytesAvailable() > 0)
            onReadyRead(socket);
    }
}

void LoopbackPrinter::onReadyRead(QTcpSocket *socket)
{
    const auto index = socket->property("index").value<qsizetype>();
    QByteArray &bytes = m_perConnection[index];
    if (m_mode == Mode::reset) {
        // The limit spans all connections: with resetAfter 100 and 70 bytes received, 30 more are
        // read. A later connection then has room 0, so its first bytes reset it with nothing
        // recorded.
        const qsizetype room = m_resetAfter - received().size();
        bytes += socket->read(qMax<qsizetype>(room, 0));
        if (received().size() >= m_resetAfter)
            resetConnection(socket);
        return;
    }
    if ((m_mode == Mode::resetOne && index == m_resetConnection) || m_mode == Mode::resetEach) {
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
    // The socket leaves the list and loses its slots first, so the abort calls nothing here. It
    // may be the sender of the running signal, hence deleteLater() and not delete.
    m_sockets.removeAll(socket);
    socket->disconnect(this);
    // A zero linger makes the close a reset, whatever is left unread.
    const linger reset{1, 0};
    ::setsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset,
                 sizeof reset);
    socket->abort();
    socket->deleteLater();
}

void LoopbackPrinter::takeRaw(QTcpSocket *socket)
{
    const auto index = socket->property("index").value<qsizetype>();
    // The duplicate keeps the stream open when Qt's own descriptor closes.
    const int fd = ::dup(static_cast<int>(socket->socketDescriptor()));
    m_sockets.removeAll(socket);
    socket->disconnect(this);
    socket->abort(); // closes Qt's descriptor only: the stream lives on in ours
    socket->deleteLater();
    if (fd < 0)
        return;
    m_rawFds.append(fd);
    auto *notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this, fd, index, notifier] {
        onRawReadable(fd, index, notifier);
        // A notifier that is done must go, since an ended stream stays readable and would fire
        // without end. The descriptor itself stays open until hangUp().
        if (!m_rawFds.contains(fd) || notifier->property("done").toBool())
            notifier->deleteLater();
    });
}

void LoopbackPrinter::onRawReadable(int fd, qsizetype index, QSocketNotifier *notifier)
{
    QByteArray &bytes = m_perConnection[index];
    const qsizetype limit = m_mode == Mode::halfClose ? m_resetAfter : -1;
    char chunk[4096];
    const qsizetype room =
        limit < 0 ? qsizetype(sizeof chunk) : qMin<qsizetype>(sizeof chunk, limit - bytes.size());
    // With resetAfter 5000, at most 4096 bytes are taken first and the last 904 later. A negative
    // result adds nothing and leaves the notifier waiting.
    const ssize_t got = room > 0 ? ::recv(fd, chunk, size_t(room), MSG_DONTWAIT) : 0;
    if (got > 0)
        bytes.append(chunk, got);
    if (m_mode == Mode::halfClose && bytes.size() >= m_resetAfter) {
        // Enough: no more reading, and the printer's side ends a moment later.
        notifier->setProperty("done", true);
        QTimer::singleShot(100, this, [this, fd] {
            // hangUp() may have closed the descriptor during the wait. Only the sending side is
            // shut; the descriptor stays in the list.
            if (m_rawFds.contains(fd))
                ::shutdown(fd, SHUT_WR);
        });
        return;
    }
    if (got == 0)
        notifier->setProperty("done", true); // the sender ended: hold the stream, answer nothing
}
