#include "features/qr_order/qr_order_server.h"

#include "core/enums/enums.h"
#include "core/exceptions/app_exception.h"
#include "core/utils/log_channels.h"
#include "core/utils/signal_await.h"
#include "features/catalogue/product_service.h"
#include "features/qr_order/qr_order_alerts.h"
#include "features/qr_order/qr_order_shared.h"
#include "features/settings/settings_service.h"
#include "features/tables/order_repository.h"
#include "features/tables/table_service.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#ifdef Q_OS_WIN
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <limits>
#include <optional>
#include <stdexcept>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

constexpr auto JsonType = "application/json";

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 413:
        return "Content Too Large";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    default:
        return "Internal Server Error";
    }
}

QByteArray encode(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QJsonObject decodeObject(const QByteArray &body)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        throw std::invalid_argument("the body is not JSON: " + error.errorString().toStdString());
    if (!document.isObject())
        throw std::invalid_argument("the body is not a JSON object");
    return document.object();
}

// A JSON integer as it is (the JSON reader keeps 7.0 as the integer 7); a text holding an integer
// (spaces around allowed); nothing else, so 7.5, "seven", null or a missing table are refused.
std::optional<int> tableNumberOf(const QJsonValue &value)
{
    const QVariant variant = value.toVariant();
    if (variant.typeId() == QMetaType::LongLong) {
        const qlonglong number = variant.toLongLong();
        if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
            return std::nullopt;
        return static_cast<int>(number);
    }
    if (value.isString()) {
        bool ok = false;
        const int number = value.toString().trimmed().toInt(&ok);
        if (ok)
            return number;
    }
    return std::nullopt;
}

// The customer ordering page, the same bytes for every table: the page reads its table and
// token from its own address.
const QByteArray &orderPage()
{
    static const QByteArray page = [] {
        QFile file(u":/qr_order/order_page.html"_s);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("the ordering page is missing from the resources");
        return file.readAll();
    }();
    return page;
}

const QByteArray &orderPageAnswer(bool close)
{
    static const QByteArray keepAlive = QrOrderServer::encodeReply(
        QrOrderServer::Reply{200, "text/html; charset=utf-8", orderPage(), false});
    static const QByteArray closing = QrOrderServer::encodeReply(
        QrOrderServer::Reply{200, "text/html; charset=utf-8", orderPage(), true});
    return close ? closing : keepAlive;
}

#ifdef Q_OS_WIN
using SocketDescriptor = SOCKET;
#else
using SocketDescriptor = int;
#endif

// The next connection waiting on a listening socket, with its peer's address: its descriptor,
// or -1 when none waits (or it cannot be taken now).
qintptr acceptOne(qintptr listening, QHostAddress *peer)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
#ifdef Q_OS_WIN
    const SOCKET accepted =
        ::accept(SocketDescriptor(listening), reinterpret_cast<sockaddr *>(&address), &length);
    if (accepted == INVALID_SOCKET)
        return -1;
#else
    const int accepted = ::accept4(int(listening), reinterpret_cast<sockaddr *>(&address), &length,
                                   SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (accepted < 0)
        return -1;
#endif
    *peer = QHostAddress(reinterpret_cast<const sockaddr *>(&address));
    if (peer->protocol() == QAbstractSocket::IPv6Protocol) {
        bool mapped = false;
        const quint32 v4 = peer->toIPv4Address(&mapped);
        if (mapped)
            *peer = QHostAddress(v4);
    }
    return qintptr(accepted);
}

// Whether accepting failed only for want of a connection (or one that went away meanwhile).
bool nothingToAccept()
{
#ifdef Q_OS_WIN
    const int error = ::WSAGetLastError();
    return error == WSAEWOULDBLOCK || error == WSAECONNRESET || error == WSAEINTR;
#else
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED;
#endif
}

void closeDescriptor(qintptr descriptor)
{
#ifdef Q_OS_WIN
    ::closesocket(SocketDescriptor(descriptor));
#else
    ::close(int(descriptor));
#endif
}

// Whether the client has already closed a connection not yet read (one of a flood of
// connections opened and closed): it is closed at once, never made a socket of.
bool closedByPeer(qintptr descriptor)
{
#ifdef Q_OS_WIN
    Q_UNUSED(descriptor);
    return false;
#else
    char byte = 0;
    return ::recv(int(descriptor), &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
#endif
}

// Bytes of the connection not yet taken in: in the socket's buffer and still in the system's.
qint64 unreadBytes(QTcpSocket *socket)
{
    qint64 waiting = socket->bytesAvailable();
#ifdef Q_OS_WIN
    u_long pending = 0;
    if (::ioctlsocket(SocketDescriptor(socket->socketDescriptor()), FIONREAD, &pending) == 0)
        waiting += qint64(pending);
#else
    int pending = 0;
    if (::ioctl(int(socket->socketDescriptor()), FIONREAD, &pending) == 0)
        waiting += pending;
#endif
    return waiting;
}

} // namespace

// The server's side of the connections: accepts, reads and parses requests, answers the page and
// the published menu itself and hands every other request to the UI thread. Lives on the
// server's thread; the UI thread reaches it only through queued calls.
class QrOrderServer::Listener final : public QObject
{
public:
    Listener(QrOrderServer *owner, quint64 generation,
             const std::atomic<std::shared_ptr<const MenuBytes>> *menu, const Limits &limits)
        : m_owner(owner), m_generation(generation), m_menu(menu), m_limits(limits)
    {
    }

    // An empty text when listening, else why the port could not be bound.
    QString listen(const QHostAddress &address, quint16 port, quint16 *bound)
    {
        auto *server = new QTcpServer(this);
        // Room in the system's queue for a crowd arriving at once: a connection dropped there
        // waits a second or more before the phone tries again.
        server->setListenBacklogSize(ListenBacklog);
        if (!server->listen(address, port)) {
            const QString reason = server->errorString();
            delete server;
            return reason.isEmpty() ? u"The port cannot be used"_s : reason;
        }
        // Connections are taken here, a few per turn of the event loop: a crowd reconnecting as
        // fast as it is refused can never keep the loop from the connections being served.
        server->pauseAccepting();
        m_acceptor = new QSocketNotifier(server->socketDescriptor(), QSocketNotifier::Read, this);
        connect(m_acceptor, &QSocketNotifier::activated, this, &Listener::acceptSome);
        m_server = server;
        *bound = server->serverPort();
        return {};
    }

    void close()
    {
        delete m_acceptor;
        m_acceptor = nullptr;
        if (m_server)
            m_server->close();
        const auto connections = std::exchange(m_connections, {});
        for (const Connection &connection : connections) {
            connection.socket->disconnect(this);
            connection.socket->abort();
            delete connection.socket;
        }
        delete m_server;
        m_server = nullptr;
        for (const auto &[descriptor, due] : std::exchange(m_held, {}))
            closeDescriptor(descriptor);
    }

    // The UI thread's answer to the request it was handed.
    void deliver(quint64 id, const Reply &reply)
    {
        auto found = m_connections.find(id);
        if (found == m_connections.end())
            return; // the phone went away meanwhile
        found->busy = false;
        if (answer(id, encodeReply(reply), reply.close))
            readFrom(id); // a request that came in behind this one; re-arms the deadline
    }

private:
    static constexpr int ListenBacklog = 1024;
    static constexpr int AcceptsPerTurn = 128;
    // A client refused may be back in the queue within the same turn: a turn refuses no more
    // than this, a quarter of what the queue holds, so the queue never fills between two turns.
    static constexpr int RefusalsPerTurn = ListenBacklog / 4;
    // What a connection holds received and not yet taken, in the socket and here: one request
    // of the largest kind, and a byte more to tell that more came behind it.
    static constexpr qint64 MaxReceivedBytes = MaxHeaderBytes + 4 + MaxBodyBytes + 1;

    struct Connection
    {
        QTcpSocket *socket = nullptr;
        QHostAddress peer;
        QByteArray buffer;
        bool busy = false; // the UI thread is answering a request; the next waits in the buffer
        QTimer *deadline = nullptr;  // the socket's child: closes a slow or idle connection
        bool headerClock = false;    // the deadline counts the headers of the request under way
        bool stalled = false;        // its answers are not being read: it is not read either
        quint64 headersDueSince = 0; // when the headers under way became due, in m_tick
        bool fresh = true;           // no request taken yet: the first one's headers are due
        quint64 lastActive = 0;      // when it last opened or was answered, in m_tick
        std::chrono::steady_clock::time_point lastActiveAt;
    };

    // Nothing under way for a while: no request with the UI thread, nothing received and not yet
    // taken, nothing left to send, and no answer given lately (a busy client sends its next
    // request a moment after its answer).
    [[nodiscard]] bool idle(const Connection &connection,
                            std::chrono::steady_clock::time_point now) const
    {
        return !connection.busy && connection.buffer.isEmpty() &&
               connection.socket->bytesToWrite() == 0 &&
               now - connection.lastActiveAt >= m_limits.idleBeforeMakingRoom &&
               unreadBytes(connection.socket) == 0;
    }

    // The address's connections, and the one of them idle the longest (0: none is idle).
    [[nodiscard]] std::pair<int, quint64> connectionsFrom(const QHostAddress &address) const
    {
        int count = 0;
        quint64 oldestIdle = 0;
        quint64 oldestActive = std::numeric_limits<quint64>::max();
        const auto now = std::chrono::steady_clock::now();
        for (auto it = m_connections.cbegin(); it != m_connections.cend(); ++it) {
            if (it->peer != address)
                continue;
            ++count;
            if (it->lastActive < oldestActive && idle(*it, now)) {
                oldestActive = it->lastActive;
                oldestIdle = it.key();
            }
        }
        return {count, oldestIdle};
    }
    [[nodiscard]] bool crowded() const
    {
        return m_connections.size() * 4 >= m_limits.maxConnections * 3;
    }
    [[nodiscard]] std::chrono::milliseconds idleTimeout() const
    {
        return crowded() ? std::min(m_limits.idleTimeout, m_limits.crowdedIdleTimeout)
                         : m_limits.idleTimeout;
    }

    // Takes what waits: at most AcceptsPerTurn connections a turn, and up to RefusalsPerTurn it
    // has to refuse (held a moment, then closed unread) beside them. Accepting never rests while
    // connections wait, and a turn that stopped on its budget is followed by the next as soon as
    // the loop has served what else waits: a rest while a flood from one address fills the
    // system's queue would drop the connections of the guests arriving meanwhile, who try again
    // only a second later. Holding the refused ones is what keeps a crowd reconnecting as fast as
    // it is refused from costing the served connections their turns.
    void acceptSome()
    {
        int taken = 0;
        int refused = 0;
        while (taken < AcceptsPerTurn && refused < RefusalsPerTurn && m_server) {
            QHostAddress peer;
            const qintptr descriptor = acceptOne(m_server->socketDescriptor(), &peer);
            if (descriptor < 0) {
                if (!nothingToAccept()) // out of descriptors, say: try again shortly, not at once
                    rest(std::chrono::milliseconds(100));
                break;
            }
            if (closedByPeer(descriptor)) {
                closeDescriptor(descriptor);
                ++refused;
            } else if (take(descriptor, peer)) {
                ++taken;
            } else {
                ++refused;
            }
        }
    }

    void rest(std::chrono::milliseconds time)
    {
        m_acceptor->setEnabled(false);
        QTimer::singleShot(time, m_acceptor,
                           [notifier = m_acceptor] { notifier->setEnabled(true); });
    }

    // The connection whose request's headers have been due the longest (0: none is waiting for
    // headers): a phone that sends its request at once is never it for long.
    [[nodiscard]] quint64 longestWaitingForHeaders() const
    {
        quint64 found = 0;
        quint64 since = std::numeric_limits<quint64>::max();
        for (auto it = m_connections.cbegin(); it != m_connections.cend(); ++it) {
            if (!it->busy && it->headerClock && it->headersDueSince < since) {
                since = it->headersDueSince;
                found = it.key();
            }
        }
        return found;
    }

    // A refused connection is closed unread after a short hold, so that a client reconnecting as
    // fast as it is refused asks a few times a second, not thousands; past MaxHeld (a flood of
    // connections opened and closed) the one held the longest is closed at once.
    void hold(qintptr descriptor)
    {
        if (m_held.size() >= MaxHeld)
            closeDescriptor(m_held.takeFirst().first);
        m_held.append({descriptor, std::chrono::steady_clock::now() + m_limits.refusedHold});
        if (!m_releaseHeld) {
            m_releaseHeld = new QTimer(this);
            connect(m_releaseHeld, &QTimer::timeout, this, [this] {
                const auto now = std::chrono::steady_clock::now();
                while (!m_held.isEmpty() && m_held.first().second <= now)
                    closeDescriptor(m_held.takeFirst().first);
                if (m_held.isEmpty())
                    m_releaseHeld->stop();
            });
        }
        if (!m_releaseHeld->isActive())
            m_releaseHeld->start(std::max(m_limits.refusedHold / 4, std::chrono::milliseconds(1)));
    }

    // Whether the connection was taken (else it was refused: held a moment, then closed unread).
    bool take(qintptr descriptor, const QHostAddress &peer)
    {
        // One address (a phone, or the router in front of several) cannot take the room the
        // others need: at its cap, its keep-alive idle the longest makes room; with none idle,
        // the new connection goes.
        const auto [count, oldestIdle] = connectionsFrom(peer);
        if (count >= m_limits.maxPerAddress) {
            if (oldestIdle == 0) {
                hold(descriptor);
                return false;
            }
            release(oldestIdle);
        }
        // At the cap, connections still waiting for their headers (slow, or silent) give way,
        // the longest waiting first; with none waiting, the new connection goes.
        if (m_connections.size() >= m_limits.maxConnections) {
            const quint64 slowest = longestWaitingForHeaders();
            if (slowest == 0) {
                hold(descriptor);
                return false;
            }
            drop(slowest);
        }
        auto *socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            closeDescriptor(descriptor);
            return true; // not refused: it could not be used
        }
        const quint64 id = ++m_lastId;
        auto *deadline = new QTimer(socket);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, this, [this, id] { drop(id); });
        Connection connection;
        connection.socket = socket;
        connection.peer = peer;
        connection.deadline = deadline;
        connection.lastActive = ++m_tick;
        connection.lastActiveAt = std::chrono::steady_clock::now();
        m_connections.insert(id, connection);
        socket->setReadBufferSize(MaxReceivedBytes);
        connect(socket, &QTcpSocket::readyRead, this, [this, id] { readFrom(id); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this, id] { resume(id); });
        connect(socket, &QTcpSocket::disconnected, this, [this, id, socket] {
            m_connections.remove(id);
            socket->deleteLater();
        });
        rearm(id);
        if (crowded()) {
            // Near the cap, kept-alive connections that sit idle make room sooner.
            for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
                Connection &other = *it;
                if (!other.busy && !other.headerClock && other.deadline->isActive() &&
                    other.deadline->remainingTime() > m_limits.crowdedIdleTimeout.count())
                    other.deadline->start(m_limits.crowdedIdleTimeout);
            }
        }
        return true;
    }

    // The connection's socket, no longer followed here (null when it is gone already).
    QTcpSocket *detach(quint64 id)
    {
        auto found = m_connections.find(id);
        if (found == m_connections.end())
            return nullptr;
        QTcpSocket *socket = found->socket;
        m_connections.erase(found);
        socket->disconnect(this);
        return socket;
    }

    // Closes an idle keep-alive to make room, in order: its client reads all it was sent, then
    // the end of the connection, and asks again on a new one.
    void release(quint64 id)
    {
        QTcpSocket *socket = detach(id);
        if (!socket)
            return;
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        socket->disconnectFromHost();
        // A client that never reads what is left does not keep the socket.
        QTimer::singleShot(m_limits.headerTimeout, socket, [socket] { socket->abort(); });
    }

    // Closes a connection without an answer (too slow, or idle).
    void drop(quint64 id)
    {
        QTcpSocket *socket = detach(id);
        if (!socket)
            return;
        socket->abort();
        socket->deleteLater();
    }

    // While the UI thread answers, no clock runs. Headers under way (or not yet begun on a new
    // connection) have their fixed time from their first byte; anything else is idle time, which
    // every byte that arrives starts again.
    void rearm(quint64 id)
    {
        auto found = m_connections.find(id);
        if (found == m_connections.end())
            return;
        Connection &connection = *found;
        if (connection.busy) {
            connection.deadline->stop();
            connection.headerClock = false;
            return;
        }
        if (connection.stalled) {
            // Fixed from when it stopped being read: reading a byte now and then keeps nothing.
            if (connection.headerClock || !connection.deadline->isActive() ||
                connection.deadline->remainingTime() > m_limits.unreadAnswersTimeout.count()) {
                connection.headerClock = false;
                connection.deadline->start(m_limits.unreadAnswersTimeout);
            }
            return;
        }
        const bool headersDue = !connection.buffer.contains("\r\n\r\n") &&
                                (connection.fresh || !connection.buffer.isEmpty());
        if (headersDue) {
            if (!connection.headerClock) {
                connection.headerClock = true;
                connection.headersDueSince = ++m_tick;
                connection.deadline->start(m_limits.headerTimeout);
            }
            return;
        }
        connection.headerClock = false;
        connection.deadline->start(idleTimeout());
    }

    // What waits behind a request the UI thread is answering is held to the same caps: the status
    // to refuse it with, or 0.
    static int overCap(const QByteArray &buffer)
    {
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return buffer.size() > MaxHeaderBytes ? 431 : 0;
        if (headerEnd > MaxHeaderBytes)
            return 431;
        // Never more than one whole request of the largest kind waits.
        return buffer.size() > headerEnd + 4 + MaxBodyBytes ? 413 : 0;
    }

    // Writes an answer; a closing answer ends the connection. Whether the connection stays.
    bool answer(quint64 id, const QByteArray &bytes, bool close)
    {
        auto found = m_connections.find(id);
        if (found == m_connections.end())
            return false;
        QTcpSocket *socket = found->socket;
        found->lastActive = ++m_tick;
        found->lastActiveAt = std::chrono::steady_clock::now();
        if (close)
            m_connections.erase(found);
        socket->write(bytes);
        if (close) {
            socket->disconnect(this);
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            socket->disconnectFromHost();
            // A client that never reads its last answer does not keep the socket.
            QTimer::singleShot(m_limits.unreadAnswersTimeout, socket,
                               [socket] { socket->abort(); });
        }
        return !close;
    }

    void refuse(quint64 id, int status)
    {
        const QByteArray message =
            status == 400 ? QByteArray("Bad request") : QByteArray("Request too large");
        answer(id, encodeReply(Reply{status, JsonType, "{\"error\":\"" + message + "\"}", true}),
               true);
    }

    void readFrom(quint64 id)
    {
        takeRequests(id);
        auto found = m_connections.find(id);
        if (found != m_connections.end() && found->busy) {
            if (const int status = overCap(found->buffer))
                refuse(id, status);
        }
        rearm(id);
    }

    // Whether more of the connection's answers wait to be sent than the cap allows.
    [[nodiscard]] bool answersPileUp(const Connection &connection) const
    {
        return connection.socket->bytesToWrite() > m_limits.unsentAnswersCap;
    }

    // The client read enough of its answers: its requests are taken again.
    void resume(quint64 id)
    {
        auto found = m_connections.find(id);
        if (found == m_connections.end() || !found->stalled || answersPileUp(*found))
            return;
        found->stalled = false;
        found->deadline->stop();
        readFrom(id);
    }

    // Takes what the socket received into the connection's buffer, up to what one connection may
    // hold; the rest waits in the system, which slows the client down.
    static void topUp(Connection &connection)
    {
        const qint64 room = MaxReceivedBytes - connection.buffer.size();
        if (room > 0)
            connection.buffer += connection.socket->read(room);
    }

    void takeRequests(quint64 id)
    {
        // Requests pipelined on one connection are answered in turn, while their answers are
        // being read.
        while (true) {
            auto found = m_connections.find(id);
            if (found == m_connections.end())
                return;
            if (!found->busy && answersPileUp(*found)) {
                found->stalled = true;
                return;
            }
            topUp(*found);
            if (found->busy)
                return;
            std::optional<Request> request = takeRequest(id, *found);
            if (!request)
                return;
            found = m_connections.find(id);
            if (found != m_connections.end()) {
                found->fresh = false;
                found->headerClock = false; // what follows is the next request's
            }
            if (!answerFromHere(id, *request)) {
                found = m_connections.find(id);
                if (found == m_connections.end())
                    return;
                found->busy = true;
                request->peer = found->peer.toString();
                QrOrderServer *owner = m_owner;
                const quint64 generation = m_generation;
                QMetaObject::invokeMethod(
                    owner,
                    [owner, generation, id, request = std::move(*request)]() mutable {
                        owner->serve(generation, id, std::move(request));
                    },
                    Qt::QueuedConnection);
                return;
            }
        }
    }

    // The page, and the menu while a published one is current, are answered on this thread.
    // Whether the request was answered here.
    bool answerFromHere(quint64 id, const Request &request)
    {
        if (request.method != "GET")
            return false;
        const qsizetype query = request.target.indexOf('?');
        const QByteArrayView path =
            QByteArrayView(request.target).first(query < 0 ? request.target.size() : query);
        if (path == "/api/menu") {
            const std::shared_ptr<const MenuBytes> menu = m_menu->load(std::memory_order_acquire);
            if (!menu)
                return false; // the UI thread encodes it from the stores first
            if (request.closeAfter)
                answer(id, encodeReply(Reply{200, JsonType, menu->body, true}), true);
            else
                answer(id, menu->keepAliveAnswer, false);
            return true;
        }
        if (path == "/order") {
            QByteArray page;
            try {
                page = orderPageAnswer(request.closeAfter);
            } catch (const std::exception &) {
                return false; // the UI thread answers the failure as any other
            }
            answer(id, page, request.closeAfter);
            return true;
        }
        return false;
    }

    // The next whole request of the buffer, taken out of it; nothing while it is still on its
    // way, or when the request was refused (and the connection closed).
    std::optional<Request> takeRequest(quint64 id, Connection &connection)
    {
        const qsizetype headerEnd = connection.buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0) {
            if (connection.buffer.size() > MaxHeaderBytes)
                refuse(id, 431);
            return std::nullopt;
        }
        if (headerEnd > MaxHeaderBytes) {
            refuse(id, 431);
            return std::nullopt;
        }

        const QList<QByteArray> lines = connection.buffer.left(headerEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        Request request;
        qint64 contentLength = 0;
        bool malformed = requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.");
        if (!malformed) {
            request.method = requestLine[0];
            request.target = requestLine[1];
            request.closeAfter = requestLine[2] == "HTTP/1.0";
        }
        for (qsizetype i = 1; i < lines.size() && !malformed; ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0) {
                malformed = true;
                break;
            }
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-length") {
                bool ok = false;
                contentLength = value.toLongLong(&ok);
                malformed = !ok || contentLength < 0;
            } else if (name == "transfer-encoding") {
                malformed = true; // only bodies of a stated length are taken
            } else if (name == "connection") {
                request.closeAfter = value.toLower() == "close";
            }
        }
        if (malformed) {
            refuse(id, 400);
            return std::nullopt;
        }
        if (contentLength > MaxBodyBytes) {
            refuse(id, 413);
            return std::nullopt;
        }
        const qsizetype bodyStart = headerEnd + 4;
        if (connection.buffer.size() - bodyStart < contentLength)
            return std::nullopt; // the rest of the body is still on its way
        request.body = connection.buffer.mid(bodyStart, contentLength);
        connection.buffer.remove(0, bodyStart + contentLength);
        return request;
    }

    QrOrderServer *m_owner; // outlives this: it stops the thread before it goes
    const quint64 m_generation;
    const std::atomic<std::shared_ptr<const MenuBytes>> *m_menu;
    const Limits m_limits;
    QTcpServer *m_server = nullptr;
    QSocketNotifier *m_acceptor = nullptr; // takes the connections of m_server
    QHash<quint64, Connection> m_connections;
    quint64 m_lastId = 0;
    quint64 m_tick = 0;
    // Refused connections and when each is closed, the oldest first.
    static constexpr int MaxHeld = 64;
    QList<std::pair<qintptr, std::chrono::steady_clock::time_point>> m_held;
    QTimer *m_releaseHeld = nullptr;
};

QrOrderServer &QrOrderServer::instance()
{
    static QrOrderServer *server = [] {
        auto *created =
            new QrOrderServer(QrOrderShared::instance(), TableService::instance(),
                              OrderRepository::instance(), nullptr, QCoreApplication::instance());
        created->followMenuSources(ProductService::instance(), &SettingsService::instance());
        return created;
    }();
    return *server;
}

QrOrderServer::QrOrderServer(QrOrderShared &shared, TableService &tables, OrderRepository &orders,
                             QrOrderAlerts *alerts, QObject *parent)
    : QObject(parent), m_shared(shared), m_tables(tables), m_orders(orders), m_alerts(alerts)
{
}

QrOrderServer::~QrOrderServer()
{
    stop();
}

void QrOrderServer::start(int port, const QHostAddress &address)
{
    if (m_thread)
        return;
    if (port < 0 || port > 65535)
        throw AppException(u"Invalid port %1"_s.arg(port));
    auto thread = std::make_unique<QThread>();
    thread->setObjectName(u"qr-order-server"_s);
    auto listener = std::make_unique<Listener>(this, m_generation + 1, &m_menu, m_limits);
    listener->moveToThread(thread.get());
    thread->start();
    QString failure;
    quint16 bound = 0;
    Listener *starting = listener.get();
    QMetaObject::invokeMethod(
        starting, [&] { failure = starting->listen(address, quint16(port), &bound); },
        Qt::BlockingQueuedConnection);
    if (!failure.isEmpty()) {
        thread->quit();
        thread->wait();
        throw AppException(failure);
    }
    ++m_generation;
    m_rations.setCaps(m_limits.rations);
    m_thread = thread.release();
    m_listener = listener.release();
    m_port = bound;
}

void QrOrderServer::stop()
{
    if (!m_thread)
        return;
    Listener *listener = m_listener;
    QMetaObject::invokeMethod(
        listener, [listener] { listener->close(); }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete listener; // its thread has ended: nothing of it runs any more
    delete m_thread;
    m_listener = nullptr;
    m_thread = nullptr;
    m_port = 0;
    ++m_generation; // answers still on their way belong to the stopped listener
}

void QrOrderServer::setLimits(const Limits &limits)
{
    m_limits = limits;
}

bool QrOrderServer::isRunning() const
{
    return m_thread != nullptr;
}

quint16 QrOrderServer::port() const
{
    return m_port;
}

void QrOrderServer::menuChanged()
{
    m_menu.store(nullptr, std::memory_order_release);
}

void QrOrderServer::followMenuSources(ProductService &products, SettingsService *settings)
{
    for (const QMetaObject::Connection &connection : std::as_const(m_sourceConnections))
        disconnect(connection);
    m_sourceConnections = {
        connect(&products, &ProductService::productsChanged, this, &QrOrderServer::menuChanged),
        connect(&products, &ProductService::menuVersionChanged, this, &QrOrderServer::menuChanged)};
    if (settings)
        m_sourceConnections << connect(settings, &SettingsService::settingsChanged, this,
                                       &QrOrderServer::menuChanged);
    menuChanged();
}

std::shared_ptr<const QrOrderServer::MenuBytes> QrOrderServer::currentMenu()
{
    if (std::shared_ptr<const MenuBytes> menu = m_menu.load(std::memory_order_acquire))
        return menu;
    const QByteArray body = encode(m_shared.publicMenuJson());
    auto menu = std::make_shared<const MenuBytes>(
        MenuBytes{body, encodeReply(Reply{200, JsonType, body, false})});
    m_menu.store(menu, std::memory_order_release);
    return menu;
}

QrOrderAlerts &QrOrderServer::alerts() const
{
    return m_alerts ? *m_alerts : QrOrderAlerts::instance();
}

QCoro::Task<> QrOrderServer::serve(quint64 generation, quint64 connection, Request request)
{
    QPointer<QrOrderServer> self(this);
    const QByteArray target = request.target;
    Reply reply;
    try {
        reply = co_await route(request);
    } catch (const std::exception &e) {
        qCDebug(logQrOrder).noquote() << u"⚠️ QR order server error on %1: %2"_s.arg(
            QUrl(QString::fromUtf8(target)).path(), QString::fromUtf8(e.what()));
        reply = Reply{500, JsonType, encode({{u"error"_s, u"Something went wrong"_s}})};
    } catch (...) {
        qCDebug(logQrOrder).noquote() << u"⚠️ QR order server error on %1: unknown error"_s.arg(
            QUrl(QString::fromUtf8(target)).path());
        reply = Reply{500, JsonType, encode({{u"error"_s, u"Something went wrong"_s}})};
    }
    if (!self || generation != m_generation || !m_listener)
        co_return; // the server stopped meanwhile
    reply.close = request.closeAfter;
    Listener *listener = m_listener;
    QMetaObject::invokeMethod(
        listener, [listener, connection, reply] { listener->deliver(connection, reply); },
        Qt::QueuedConnection);
}

QCoro::Task<QrOrderServer::Reply> QrOrderServer::route(const Request &request)
{
    const QUrl url(QString::fromUtf8(request.target));
    const QString path = url.path();
    const QStringList segments = path.split(u'/', Qt::SkipEmptyParts);
    if (request.method == "GET" && path == u"/order"_s)
        co_return Reply{200, "text/html; charset=utf-8", orderPage()};
    if (request.method == "GET" && path == u"/api/menu"_s)
        co_return Reply{200, JsonType, currentMenu()->body};
    if (request.method == "POST" && path == u"/api/orders"_s) {
        Reply reply = co_await placeOrder(request.body, request.peer);
        co_return reply;
    }
    if (request.method == "GET" && segments.size() == 4 && segments[0] == u"api"_s &&
        segments[1] == u"orders"_s && segments[3] == u"status"_s)
        co_return orderStatus(segments[2],
                              QUrlQuery(url).queryItemValue(u"t"_s, QUrl::FullyDecoded));
    if (request.method == "POST" && path == u"/api/waiter-call"_s)
        co_return callWaiter(request.body, request.peer);
    co_return Reply{404, "text/plain; charset=utf-8", "Route not found"};
}

QCoro::Task<QrOrderServer::Reply> QrOrderServer::placeOrder(const QByteArray &body,
                                                            const QString &peer)
{
    {
        // A number JSON cannot hold as a finite value (1e999) is the customer's error.
        QJsonParseError error{};
        QJsonDocument::fromJson(body, &error);
        if (error.error == QJsonParseError::IllegalNumber)
            co_return Reply{
                400, JsonType,
                encode({{u"error"_s, u"A quantity in your order is not a valid number"_s}})};
    }
    const QJsonObject object = decodeObject(body);
    const std::optional<int> table = tableNumberOf(object.value(u"table"_s));
    if (!table)
        co_return Reply{400, JsonType,
                        encode({{u"error"_s, u"Missing or invalid table number"_s}})};
    const QJsonValue items = object.value(u"items"_s);
    if (!items.isArray())
        co_return Reply{400, JsonType, encode({{u"error"_s, u"No items in order"_s}})};
    // Nothing of a request without the table's link is kept: it is answered and forgotten.
    if (!m_tables.getTable(*table))
        co_return Reply{404, JsonType, encode({{u"error"_s, u"Table %1 not found"_s.arg(*table)}})};
    if (!m_shared.tokenMatchesTable(*table, object.value(u"token"_s).toString()))
        co_return Reply{403, JsonType, encode({{u"error"_s, u"Invalid table link"_s}})};

    const QJsonValue requestIdValue = object.value(u"requestId"_s);
    if (!requestIdValue.isUndefined() && !requestIdValue.isNull() &&
        (!requestIdValue.isString() || requestIdValue.toString().size() > MaxRequestIdLength))
        co_return Reply{400, JsonType, encode({{u"error"_s, u"Invalid request id"_s}})};
    const QString requestId = requestIdValue.toString();

    // A request id of this table seen before (the page retrying after a lost answer): the first
    // answer, placed once. Without an id every request is placed.
    const QString key =
        requestId.isEmpty() ? QString() : QString::number(*table) + u':' + requestId;
    QPointer self(this);
    while (!key.isEmpty()) {
        if (const std::optional<QJsonObject> answered = m_answers.find(key))
            co_return Reply{answered->value(u"status"_s).toInt(), JsonType,
                            encode(answered->value(u"body"_s).toObject())};
        if (!m_placing.contains(key))
            break;
        // The first is still being placed: its outcome decides.
        while (self && m_placing.contains(key)) {
            co_await SignalAwait(this, &QrOrderServer::requestSettled);
        }
        if (!self)
            co_return Reply{500, JsonType, encode({{u"error"_s, u"Something went wrong"_s}})};
    }
    const int units = QrOrderRations::unitsOf(items.toArray());
    if (const std::optional<QrOrderRations::Refusal> refusal =
            m_rations.takeOrder(*table, peer, units))
        co_return refusedByRations(*refusal);
    if (!key.isEmpty())
        m_placing.insert(key);

    QString refusal;
    std::optional<RestaurantOrder> order;
    try {
        QJsonArray lines = items.toArray();
        const int number = *table;
        auto placing = m_shared.createOrderFromCustomerItems(std::move(lines), number);
        order = co_await std::move(placing);
    } catch (const QrOrderValidationError &e) {
        refusal = e.message();
    } catch (...) {
        // Nothing was placed: a repeat of this request tries again.
        if (self) {
            m_rations.giveBack(*table, peer, units);
            if (!key.isEmpty()) {
                m_placing.remove(key);
                emit requestSettled(key);
            }
        }
        throw;
    }
    if (!self)
        co_return Reply{500, JsonType, encode({{u"error"_s, u"Something went wrong"_s}})};
    if (!order)
        m_rations.giveBack(*table, peer, units);
    const int status = order ? 200 : refusal.contains(u"not found"_s) ? 404 : 400;
    const QJsonObject answer =
        order ? QJsonObject{{u"orderId"_s, order->orderId}, {u"status"_s, u"success"_s}}
              : QJsonObject{{u"error"_s, refusal}};
    if (!key.isEmpty()) {
        m_answers.remember(key, QJsonObject{{u"status"_s, status}, {u"body"_s, answer}},
                           QString::number(*table) + u'@' + peer);
        m_placing.remove(key);
        emit requestSettled(key);
    }
    co_return Reply{status, JsonType, encode(answer)};
}

QrOrderServer::Reply QrOrderServer::refusedByRations(const QrOrderRations::Refusal &refusal)
{
    Reply reply{refusal.wait.count() > 0 ? 429 : 400, JsonType,
                encode({{u"error"_s, refusal.message}})};
    reply.retryAfter = int(refusal.wait.count());
    return reply;
}

QrOrderServer::Reply QrOrderServer::orderStatus(const QString &orderId, const QString &token)
{
    const Reply notFound{404, JsonType, encode({{u"error"_s, u"Order not found"_s}})};
    if (token.isEmpty())
        return notFound;
    const std::optional<TableModel> table = m_tables.getTableByQrToken(token);
    const std::optional<RestaurantOrder> order = m_orders.getById(orderId);
    if (!table || !order || order->context.tableNo != QString::number(table->tableNumber))
        return notFound;
    return Reply{
        200, JsonType,
        encode({{u"orderId"_s, order->orderId}, {u"status"_s, Enums::name(order->status)}})};
}

QrOrderServer::Reply QrOrderServer::callWaiter(const QByteArray &body, const QString &peer)
{
    const QJsonObject object = decodeObject(body);
    const std::optional<int> table = tableNumberOf(object.value(u"table"_s));
    if (!table || !m_tables.getTable(*table))
        return Reply{400, JsonType, encode({{u"error"_s, u"Missing or invalid table number"_s}})};
    if (!m_shared.tokenMatchesTable(*table, object.value(u"token"_s).toString()))
        return Reply{403, JsonType, encode({{u"error"_s, u"Invalid table link"_s}})};
    if (const std::optional<QrOrderRations::Refusal> refusal = m_rations.takeCall(*table, peer))
        return refusedByRations(*refusal);
    alerts().callWaiter(*table);
    return Reply{200, JsonType, encode({{u"status"_s, u"ok"_s}})};
}

QByteArray QrOrderServer::encodeReply(const Reply &reply)
{
    QByteArray out =
        "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    out += "Content-Type: " + reply.contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    if (reply.retryAfter > 0)
        out += "Retry-After: " + QByteArray::number(reply.retryAfter) + "\r\n";
    out += reply.close ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
    out += reply.body;
    return out;
}
