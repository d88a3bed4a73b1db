#include "local_cloud/loopback_cloud_server.h"

#include "local_cloud/cloud_accounts.h"
#include "local_cloud/cloud_vendor_data.h"
#include "local_cloud/device_sync_relay.h"
#include "local_cloud/history_paging.h"
#include "local_cloud/support_desk.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QLocale>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 409:
        return "Conflict";
    case 411:
        return "Length Required";
    case 413:
        return "Content Too Large";
    case 422:
        return "Unprocessable Entity";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    default:
        return "Status";
    }
}

QByteArray toJson(const QJsonValue &value)
{
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

// The `Date` of an answer: the tills read the account's clock in it.
QByteArray dateHeader()
{
    return "Date: " +
           QLocale::c()
               .toString(QDateTime::currentDateTimeUtc(), u"ddd, dd MMM yyyy hh:mm:ss 'GMT'"_s)
               .toLatin1() +
           "\r\n";
}

void writeReply(QTcpSocket *socket, const LoopbackCloudServer::Reply &reply)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' +
                     reasonPhrase(reply.status) + "\r\n";
    out += dateHeader();
    out += "Content-Type: application/json\r\n";
    out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    out += "Connection: keep-alive\r\n\r\n";
    out += reply.body;
    socket->write(out);
}

// The kinds of record under "/vendor-data/<kind>/".
const QStringList RecordKinds{
    u"tables"_s,        u"floors"_s, u"products"_s,        u"rooms"_s,
    u"room-bookings"_s, u"orders"_s, u"stock-movements"_s, u"cash-reconciliation"_s,
    u"activity-log"_s,  u"cash-outs"_s};

// The mark of a socket that has signed in (a property of the QWebSocket).
constexpr char SignedInMark[] = "kavrel-signed-in";

} // namespace

// The listening side: reads each request off its connection and answers it on the raw socket,
// so that an answer can be late or never come; a socket upgrade is handed to the socket server.
// A request's head is read first: a body above the cap, or a large body without a token the cloud
// takes, is answered on the head alone and the connection closed, the body never read.
//
// Requests on one connection are answered in the order they came: the next is read only once the
// answer before it is written, and while more than MaxUnsentAnswerBytes of its answers wait to be
// sent (a client that asks and never reads holds no more than that); answers still unsent past
// the unread-answers time close the connection. A connection whose request is not whole in time
// is closed: its head within the head time (from its opening, or from the first byte of a request
// that follows), its body within that plus its length at the least rate, counted from the same
// point, however often a byte comes. One that has nothing to do for the idle time is closed too;
// while an answer is being made no clock runs. Connections are capped per address and in all,
// sockets handed over (their handshake included) counted with them: at a cap, the connection that
// has waited longest for its request (head or body) or for its answers to be read makes room,
// else the keep-alive idle the longest, else the one waiting longest for its answer; a socket
// not yet signed in is one waiting for its request.
class LoopbackHttpServer final : public QObject
{
public:
    static constexpr qsizetype MaxHeadBytes = 64 * 1024;
    static constexpr qint64 MaxBodyBytes = 32 * 1024 * 1024;
    // A body up to this size is read even when its token is refused (its request is recorded
    // whole, as every other); a larger one is not.
    static constexpr qint64 SmallBodyBytes = 64 * 1024;
    // Answers a connection may leave unsent before it is read no further.
    static constexpr qint64 MaxUnsentAnswerBytes = 64 * 1024;

    explicit LoopbackHttpServer(LoopbackCloudServer &cloud) : m_cloud(cloud)
    {
        connect(&server, &QTcpServer::newConnection, this, &LoopbackHttpServer::takeConnections);
    }
    ~LoopbackHttpServer() override
    {
        // The sockets go with the listening server, after this one's own members.
        for (const QPointer<QTcpSocket> &socket : std::as_const(sockets)) {
            if (socket) {
                socket->disconnect(this);
                if (const auto found = m_connections.constFind(socket);
                    found != m_connections.cend())
                    found->clock->disconnect(this);
            }
        }
    }

    // A socket handed to the socket server, counted in the caps until it closes.
    struct HandedOver
    {
        QPointer<QTcpSocket> socket;
        QHostAddress peer;
        quint16 peerPort = 0;
        quint64 since = 0;
    };

    QTcpServer server;
    QWebSocketServer webSocketServer{u"kavrel-cloud"_s, QWebSocketServer::NonSecureMode};
    QList<QPointer<QTcpSocket>> sockets;
    QList<QPointer<QWebSocket>> webSockets;
    QList<HandedOver> handedOver;
    LoopbackCloudServer::ConnectionLimits limits;

private:
    // A request whose head is in and whose body is on its way.
    struct Incoming
    {
        LoopbackCloudServer::Request request;
        qint64 bodyLength = 0;
    };

    struct Connection
    {
        QHostAddress peer;
        QTimer *clock = nullptr;  // the socket's child: the request, idle or unread-answers time
        bool answering = false;   // a request is being answered; the next one waits
        bool unread = false;      // its answers are not being read; the next request waits
        bool headClock = false;   // the clock counts the time of the request under way
        quint64 headDueSince = 0; // when that request became due, in m_tick
        qint64 dueAtMs = 0;       // the same, in m_elapsed
        quint64 unreadSince = 0;  // when its answers stopped being read, in m_tick
        quint64 lastActive = 0;   // when it opened or was last answered, in m_tick
    };

    void takeConnections()
    {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            if (!makeRoomFor(socket->peerAddress())) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            sockets.removeIf([](const QPointer<QTcpSocket> &s) { return s.isNull(); });
            sockets.append(socket);
            Connection connection;
            connection.peer = socket->peerAddress();
            connection.clock = new QTimer(socket);
            connection.clock->setSingleShot(true);
            connection.lastActive = ++m_tick;
            connection.headClock = true;
            connection.headDueSince = m_tick;
            connection.dueAtMs = m_elapsed.elapsed();
            connection.clock->start(limits.headTimeout);
            connect(connection.clock, &QTimer::timeout, this, [this, socket] { drop(socket); });
            m_connections.insert(socket, connection);
            // The system's buffer holds the rest: a body is taken in only as it is read.
            socket->setReadBufferSize(MaxHeadBytes * 4);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
            connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] { sent(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QObject::destroyed, this, [this, socket] {
                m_incoming.remove(socket);
                m_connections.remove(socket);
            });
            if (socket->bytesAvailable() > 0)
                readFrom(socket);
        }
    }

    // Whether a new connection from `peer` may be taken, having closed one to make room if need be.
    bool makeRoomFor(const QHostAddress &peer)
    {
        handedOver.removeIf([](const HandedOver &h) {
            return h.socket.isNull() || h.socket->state() == QAbstractSocket::UnconnectedState;
        });
        int fromPeer = 0;
        for (const Connection &c : std::as_const(m_connections))
            fromPeer += c.peer == peer ? 1 : 0;
        for (const HandedOver &h : std::as_const(handedOver))
            fromPeer += h.peer == peer ? 1 : 0;
        if (fromPeer >= limits.maxPerAddress && !closeOneFor(&peer))
            return false;
        return m_connections.size() + handedOver.size() < limits.maxConnections ||
               closeOneFor(nullptr);
    }

    // Closes the connection (of `peer`, when given) that has waited longest for its request or
    // for its answers to be read, else the keep-alive idle the longest, else the one waiting
    // longest for its answer; false when there is none.
    bool closeOneFor(const QHostAddress *peer)
    {
        enum Rank
        {
            waitingRank,
            idleRank,
            answeringRank,
            ranks
        };
        QTcpSocket *oldest[ranks] = {};
        quint64 since[ranks];
        std::fill(std::begin(since), std::end(since), std::numeric_limits<quint64>::max());
        const auto consider = [&](Rank rank, QTcpSocket *socket, quint64 at) {
            if (at < since[rank]) {
                since[rank] = at;
                oldest[rank] = socket;
            }
        };
        for (auto it = m_connections.cbegin(); it != m_connections.cend(); ++it) {
            if (peer && it->peer != *peer)
                continue;
            if (it->answering)
                consider(answeringRank, it.key(), it->headDueSince);
            else if (it->unread)
                consider(waitingRank, it.key(), it->unreadSince);
            else if (it->headClock || m_incoming.contains(it.key()))
                consider(waitingRank, it.key(), it->headDueSince);
            else
                consider(idleRank, it.key(), it->lastActive);
        }
        QTcpSocket *handedOverOldest = nullptr;
        quint64 handedOverSince = std::numeric_limits<quint64>::max();
        for (const HandedOver &h : std::as_const(handedOver)) {
            if ((peer && h.peer != *peer) || !h.socket || signedIn(h) || h.since >= handedOverSince)
                continue;
            handedOverSince = h.since;
            handedOverOldest = h.socket;
        }
        if (handedOverOldest && handedOverSince < since[waitingRank]) {
            handedOver.removeIf([&](const HandedOver &h) { return h.socket == handedOverOldest; });
            handedOverOldest->abort();
            return true;
        }
        if (QTcpSocket *waiting = oldest[waitingRank]) {
            drop(waiting);
            return true;
        }
        if (QTcpSocket *idle = oldest[idleRank]) {
            // In order: its client reads all it was sent, then the end, and asks on a new one.
            forget(idle);
            idle->disconnectFromHost();
            QPointer<QTcpSocket> guard(idle);
            QTimer::singleShot(limits.headTimeout, idle, [guard] {
                if (guard)
                    guard->abort();
            });
            return true;
        }
        if (QTcpSocket *answering = oldest[answeringRank]) {
            drop(answering);
            return true;
        }
        return false;
    }

    // Whether the socket a handed-over connection became has signed in.
    bool signedIn(const HandedOver &h) const
    {
        for (const QPointer<QWebSocket> &socket : webSockets) {
            if (socket && socket->peerPort() == h.peerPort && socket->peerAddress() == h.peer)
                return socket->property(SignedInMark).isValid();
        }
        return false; // still in its handshake
    }

    // The connection is no longer followed here: no clock, no reading.
    void forget(QTcpSocket *socket)
    {
        socket->disconnect(this);
        if (const auto found = m_connections.constFind(socket); found != m_connections.cend()) {
            found->clock->stop();
            found->clock->disconnect(this);
        }
        m_connections.remove(socket);
        m_incoming.remove(socket);
    }

    // Closes a connection without an answer (too slow, idle, or making room).
    void drop(QTcpSocket *socket)
    {
        forget(socket);
        socket->abort();
        socket->deleteLater();
    }

    // Starts the clock that fits what the connection is doing: none while answering, the
    // unread-answers time while its answers wait (kept from when they began to), the request's
    // time once its first byte is in (kept from that byte on, and for its body), else the idle
    // time.
    void rearm(QTcpSocket *socket)
    {
        const auto found = m_connections.find(socket);
        if (found == m_connections.end())
            return;
        Connection &c = *found;
        if (c.answering) {
            c.clock->stop();
            c.headClock = false;
            return;
        }
        if (c.unread)
            return;
        if (m_incoming.contains(socket))
            return; // the request's deadline, set when its head came, runs on
        if (socket->bytesAvailable() > 0) {
            if (!c.headClock) {
                c.headClock = true;
                c.headDueSince = ++m_tick;
                c.dueAtMs = m_elapsed.elapsed();
                c.clock->start(limits.headTimeout);
            }
            return;
        }
        if (c.headClock && c.lastActive == c.headDueSince)
            return; // a new connection's first head is due from its opening
        c.headClock = false;
        c.clock->start(limits.idleTimeout);
    }

    void readFrom(QTcpSocket *socket)
    {
        while (socket->state() == QAbstractSocket::ConnectedState) {
            const auto connection = m_connections.constFind(socket);
            if (connection == m_connections.cend())
                return; // refused or handed over
            if (connection->answering || connection->unread)
                return; // read on once the answer before is written, and read
            auto found = m_incoming.find(socket);
            if (found == m_incoming.end()) {
                const std::optional<Incoming> head = readHead(socket);
                if (!head) {
                    rearm(socket);
                    return; // still on its way, refused or handed over
                }
                found = m_incoming.insert(socket, *head);
                awaitBody(socket, head->bodyLength);
            }
            Incoming &in = *found;
            while (in.request.body.size() < in.bodyLength) {
                const QByteArray chunk = socket->read(in.bodyLength - in.request.body.size());
                if (chunk.isEmpty()) {
                    rearm(socket);
                    return;
                }
                in.request.body += chunk;
            }
            const LoopbackCloudServer::Request request = std::move(in.request);
            m_incoming.erase(found);
            m_connections[socket].answering = true;
            rearm(socket);
            dispatch(socket, request);
        }
    }

    // The body is due by the request's deadline: the head time from the request's first byte,
    // and its length at the least rate.
    void awaitBody(QTcpSocket *socket, qint64 bodyLength)
    {
        const auto found = m_connections.find(socket);
        if (found == m_connections.end())
            return;
        if (!found->headClock) { // the head came whole while the connection idled
            found->headDueSince = ++m_tick;
            found->dueAtMs = m_elapsed.elapsed();
        }
        if (bodyLength <= 0)
            return;
        const qint64 rate = std::max<qint64>(limits.minBodyBytesPerSecond, 1);
        const qint64 dueMs =
            found->dueAtMs + qint64(limits.headTimeout.count()) + bodyLength * 1000 / rate;
        found->headClock = true;
        found->clock->start(
            std::chrono::milliseconds(std::max<qint64>(dueMs - m_elapsed.elapsed(), 0)));
    }

    // The answer is written: the connection reads its next request, once its client reads.
    void answered(QTcpSocket *socket)
    {
        const auto found = m_connections.find(socket);
        if (found == m_connections.end())
            return;
        found->answering = false;
        found->lastActive = ++m_tick;
        if (socket->bytesToWrite() > MaxUnsentAnswerBytes) {
            found->unread = true;
            found->headClock = false;
            found->unreadSince = m_tick;
            found->clock->start(limits.unreadAnswersTimeout);
            return;
        }
        readOn(socket);
    }

    // Some of the answers went out: a connection whose client reads again is read again.
    void sent(QTcpSocket *socket)
    {
        const auto found = m_connections.find(socket);
        if (found == m_connections.end() || !found->unread ||
            socket->bytesToWrite() > MaxUnsentAnswerBytes)
            return;
        found->unread = false;
        found->clock->stop();
        readOn(socket);
    }

    void readOn(QTcpSocket *socket)
    {
        rearm(socket);
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(0, socket, [this, guard] {
            if (guard)
                readFrom(guard);
        });
    }

    // The head of the next request, taken off the socket; none while it is on its way, or when
    // the request was refused (the connection closing) or was a socket upgrade (handed over).
    std::optional<Incoming> readHead(QTcpSocket *socket)
    {
        const QByteArray peeked = socket->peek(MaxHeadBytes + 4);
        const qsizetype end = peeked.indexOf("\r\n\r\n");
        if (end < 0) {
            if (peeked.size() > MaxHeadBytes)
                refuse(socket, 431, u"Request head too large"_s);
            return std::nullopt;
        }
        const QList<QByteArray> lines = peeked.left(end).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) {
            refuse(socket, 400, u"Bad request"_s);
            return std::nullopt;
        }
        Incoming in;
        in.request.method = requestLine[0];
        in.request.peer = socket->peerAddress().toString();
        bool upgrade = false;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0) {
                refuse(socket, 400, u"Bad request"_s);
                return std::nullopt;
            }
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            in.request.headers.append({name, value});
            if (name.compare("Upgrade", Qt::CaseInsensitive) == 0)
                upgrade = value.compare("websocket", Qt::CaseInsensitive) == 0;
        }
        if (upgrade) {
            // The socket server reads the handshake itself, and owns the socket from now on.
            forget(socket);
            socket->disconnect();
            sockets.removeAll(socket);
            handedOver.append({socket, socket->peerAddress(), socket->peerPort(), ++m_tick});
            socket->setReadBufferSize(0);
            webSocketServer.handleConnection(socket);
            return std::nullopt;
        }
        socket->read(end + 4);
        const QUrl url = QUrl::fromEncoded("http://127.0.0.1" + requestLine[1]);
        in.request.path = url.path();
        in.request.encodedPath = url.path(QUrl::FullyEncoded);
        in.request.query = QUrlQuery(url);
        if (!in.request.header("Transfer-Encoding").isEmpty()) {
            refuse(socket, 411, u"A body needs its Content-Length"_s);
            return std::nullopt;
        }
        const QByteArray length = in.request.header("Content-Length");
        bool ok = true;
        in.bodyLength = length.isEmpty() ? 0 : length.toLongLong(&ok);
        if (!ok || in.bodyLength < 0) {
            refuse(socket, 400, u"Bad request"_s);
            return std::nullopt;
        }
        // An open route answers a body too large for anyone as such, before asking for a token.
        if (in.bodyLength > MaxBodyBytes && m_cloud.isOpenRoute(in.request)) {
            record(in.request);
            refuse(socket, 413, u"Request body too large"_s);
            return std::nullopt;
        }
        if (in.bodyLength > SmallBodyBytes && !m_cloud.admitsLargeBody(in.request)) {
            record(in.request);
            refuse(socket, 401, u"Invalid token"_s);
            return std::nullopt;
        }
        if (in.bodyLength > MaxBodyBytes) {
            record(in.request);
            refuse(socket, 413, u"Request body too large"_s);
            return std::nullopt;
        }
        return in;
    }

    void record(const LoopbackCloudServer::Request &request)
    {
        if (m_cloud.m_recording)
            m_cloud.m_requests.append(request);
    }

    // Answers and closes the connection; what else it sends is never read.
    void refuse(QTcpSocket *socket, int status, const QString &detail)
    {
        forget(socket);
        writeReply(socket, LoopbackCloudServer::Reply::error(status, detail));
        socket->disconnectFromHost();
        QPointer<QTcpSocket> guard(socket);
        // A client that never reads its answer does not keep the connection.
        QTimer::singleShot(5000, socket, [guard] {
            if (guard)
                guard->abort();
        });
    }

    void dispatch(QTcpSocket *socket, const LoopbackCloudServer::Request &request)
    {
        record(request);
        const LoopbackCloudServer::Reply reply = m_cloud.answer(request);
        QPointer<QTcpSocket> guard(socket);
        if (reply.drop) {
            QTimer::singleShot(0, socket, [guard] {
                if (guard)
                    guard->abort();
            });
        } else if (reply.trickle.count() > 0) {
            trickle(socket, reply);
        } else if (reply.delay.count() > 0) {
            QTimer::singleShot(reply.delay, socket, [this, guard, reply] {
                if (!guard)
                    return;
                writeReply(guard, reply);
                answered(guard);
            });
        } else {
            writeReply(socket, reply);
            answered(socket);
        }
    }

    // The head at once, then the body a little at a time; the connection reads on once it is all
    // sent (never, when it stalls).
    void trickle(QTcpSocket *socket, const LoopbackCloudServer::Reply &reply)
    {
        const QByteArray out =
            "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) +
            "\r\n" + dateHeader() + "Content-Type: application/json\r\nContent-Length: " +
            QByteArray::number(reply.body.size()) + "\r\nConnection: keep-alive\r\n\r\n";
        socket->write(out);
        auto *timer = new QTimer(socket);
        auto sent = std::make_shared<qsizetype>(0);
        const qsizetype end =
            reply.stallAfter >= 0 ? std::min(reply.stallAfter, reply.body.size()) : reply.body.size();
        QObject::connect(timer, &QTimer::timeout, socket,
                         [this, socket, timer, sent, end,
                          step = std::max<qsizetype>(reply.trickleBytes, 1),
                          whole = reply.body.size(), body = reply.body] {
                             if (*sent >= end) {
                                 timer->deleteLater();
                                 if (end == whole)
                                     answered(socket);
                                 return;
                             }
                             const qsizetype now = std::min(step, end - *sent);
                             socket->write(body.mid(*sent, now));
                             *sent += now;
                         });
        timer->start(reply.trickle);
    }

    LoopbackCloudServer &m_cloud;
    QHash<QTcpSocket *, Incoming> m_incoming;
    QHash<QTcpSocket *, Connection> m_connections;
    quint64 m_tick = 0;
    QElapsedTimer m_elapsed = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
};

QByteArray LoopbackCloudServer::Request::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

QJsonObject LoopbackCloudServer::Request::json() const
{
    return QJsonDocument::fromJson(body).object();
}

LoopbackCloudServer::Reply LoopbackCloudServer::Reply::json(const QJsonValue &value, int status)
{
    Reply reply;
    reply.status = status;
    reply.body = toJson(value);
    return reply;
}

LoopbackCloudServer::Reply LoopbackCloudServer::Reply::error(int status, const QString &detail)
{
    return json(QJsonObject{{u"detail"_s, detail}}, status);
}

LoopbackCloudServer::Reply LoopbackCloudServer::Reply::dropped()
{
    Reply reply;
    reply.drop = true;
    return reply;
}

LoopbackCloudServer::LoopbackCloudServer(QObject *parent) : LoopbackCloudServer(Options{}, parent)
{
}

LoopbackCloudServer::LoopbackCloudServer(const Options &options, QObject *parent)
    : QObject(parent), m_accounts(std::make_unique<CloudAccounts>(options.databasePath)),
      m_vendorData(std::make_unique<CloudVendorData>(options.databasePath)),
      m_supportDesk(std::make_unique<SupportDesk>()),
      m_http(std::make_unique<LoopbackHttpServer>(*this))
{
    m_http->webSocketServer.setHandshakeTimeout(m_http->limits.headTimeout);
    // Only this machine reaches it.
    if (m_http->server.listen(QHostAddress::LocalHost, options.port))
        m_port = m_http->server.serverPort();
    connect(&m_http->webSocketServer, &QWebSocketServer::newConnection, this,
            &LoopbackCloudServer::acceptSockets);
    m_deviceSync = std::make_unique<DeviceSyncRelay>([this](const QByteArray &token) {
        return m_accounts->accountOf(token).value_or(QString());
    });
    socketRoute(u"/ws/sync"_s, [this](QWebSocket *socket) { m_deviceSync->accept(socket); });
    installDefaults();
}

LoopbackCloudServer::~LoopbackCloudServer() = default;

QString LoopbackCloudServer::apiRoot() const
{
    return u"http://127.0.0.1:%1/"_s.arg(m_port);
}

void LoopbackCloudServer::route(const QByteArray &method, const QString &path, Handler handler)
{
    const QStringList segments = path.split(u'/', Qt::SkipEmptyParts);
    // A later route for the same method and path replaces the earlier one.
    m_routes.removeIf([&](const Route &r) { return r.method == method && r.segments == segments; });
    m_routes.prepend(Route{method, segments, std::move(handler)});
}

void LoopbackCloudServer::socketRoute(const QString &path, SocketHandler handler)
{
    m_socketRoutes.insert(path, std::move(handler));
}

void LoopbackCloudServer::setConnectionLimits(const ConnectionLimits &limits)
{
    m_http->limits = limits;
    m_http->webSocketServer.setHandshakeTimeout(limits.headTimeout);
}

namespace {
constexpr auto SignInDeadline = "kavrel-sign-in-deadline";
}

bool LoopbackCloudServer::socketSignedIn(QWebSocket *socket, const QString &account)
{
    if (auto *cloud = qobject_cast<LoopbackCloudServer *>(socket->parent())) {
        int ofAccount = 0;
        int inAll = 0;
        for (const QPointer<QWebSocket> &other : std::as_const(cloud->m_http->webSockets)) {
            if (!other || other == socket || other->state() != QAbstractSocket::ConnectedState ||
                !other->property(SignedInMark).isValid())
                continue;
            ++inAll;
            ofAccount += other->property(SignedInMark).toString() == account ? 1 : 0;
        }
        if (ofAccount >= MaxSocketsPerAccount || inAll >= MaxSignedInSockets) {
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated, u"Too many devices"_s);
            return false;
        }
    }
    if (auto *deadline = socket->findChild<QTimer *>(QLatin1String(SignInDeadline)))
        delete deadline;
    socket->setMaxAllowedIncomingFrameSize(MaxFrameSignedIn);
    socket->setMaxAllowedIncomingMessageSize(MaxFrameSignedIn);
    socket->setProperty(SignedInMark, account);
    return true;
}

void LoopbackCloudServer::acceptSockets()
{
    while (m_http->webSocketServer.hasPendingConnections()) {
        QWebSocket *socket = m_http->webSocketServer.nextPendingConnection();
        socket->setParent(this);
        // Until it signs in, a socket takes small frames only, and not for long.
        socket->setMaxAllowedIncomingFrameSize(MaxFrameBeforeSignIn);
        socket->setMaxAllowedIncomingMessageSize(MaxFrameBeforeSignIn);
        auto *deadline = new QTimer(socket);
        deadline->setObjectName(QLatin1String(SignInDeadline));
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, socket, [socket] { socket->abort(); });
        deadline->start(m_http->limits.socketSignInTimeout);
        connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        m_http->webSockets.removeIf([](const QPointer<QWebSocket> &s) { return s.isNull(); });
        m_http->webSockets.append(socket);
        const auto handler = m_socketRoutes.constFind(socket->requestUrl().path());
        if (handler == m_socketRoutes.cend())
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated, u"Not found"_s);
        else
            (*handler)(socket);
    }
}

void LoopbackCloudServer::refuseUpserts(const QString &path, const QJsonObject &extra)
{
    m_refused.insert(path, extra);
}

void LoopbackCloudServer::acceptUpserts(const QString &path)
{
    m_refused.remove(path);
}

void LoopbackCloudServer::setHistory(const QString &path, const QString &key,
                                     const QJsonArray &items)
{
    m_history.insert(path, {key, items});
}

QList<LoopbackCloudServer::Request> LoopbackCloudServer::requestsTo(const QString &path) const
{
    QList<Request> matching;
    for (const Request &r : m_requests) {
        if (r.path == path)
            matching.append(r);
    }
    return matching;
}

bool LoopbackCloudServer::waitForRequests(int count, std::chrono::milliseconds deadline)
{
    QDeadlineTimer timer(deadline);
    while (m_requests.size() < count && !timer.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    return m_requests.size() >= count;
}

void LoopbackCloudServer::stop()
{
    m_http->server.close();
    for (const QPointer<QTcpSocket> &socket : m_http->sockets) {
        if (socket)
            socket->abort();
    }
    m_http->sockets.clear();
    for (const QPointer<QWebSocket> &socket : m_http->webSockets) {
        if (socket)
            socket->abort();
    }
    m_http->webSockets.clear();
}

const LoopbackCloudServer::Route *LoopbackCloudServer::findRoute(const Request &request) const
{
    // Segments as sent, each decoded on its own: an escaped "/" stays inside its segment.
    QStringList segments = request.encodedPath.split(u'/', Qt::SkipEmptyParts);
    for (QString &segment : segments)
        segment = QUrl::fromPercentEncoding(segment.toUtf8());
    for (const Route &r : m_routes) {
        if (r.method != request.method || r.segments.size() != segments.size())
            continue;
        bool match = true;
        for (qsizetype i = 0; i < segments.size() && match; ++i)
            match = r.segments[i] == u"*"_s || r.segments[i] == segments[i];
        if (match)
            return &r;
    }
    return nullptr;
}

bool LoopbackCloudServer::isOpenRoute(const Request &request) const
{
    // The account's own routes, the update check (asked before anyone signs in) and the
    // developer's own routes check the token themselves. Only a route's own words count: a
    // path that fills a "*" segment with "auth" opens nothing.
    const Route *route = findRoute(request);
    if (!route || route->segments.isEmpty())
        return false;
    const QString &first = route->segments.first();
    return route->segments.contains(u"auth"_s) || first == u"updates"_s || first == u"dev"_s;
}

bool LoopbackCloudServer::carriesValidToken(const Request &request) const
{
    const QByteArray authorization = request.header("Authorization");
    if (!m_accessToken.isEmpty() && authorization == m_accessToken.toUtf8())
        return true;
    return m_accounts->accountOf(authorization).has_value();
}

bool LoopbackCloudServer::admits(const Request &request) const
{
    if (isOpenRoute(request))
        return true;
    if (!m_accessToken.isEmpty() && request.header("Authorization") != m_accessToken.toUtf8())
        return false;
    return !m_requireSignedIn || m_accounts->accountOf(request.header("Authorization"));
}

bool LoopbackCloudServer::admitsLargeBody(const Request &request) const
{
    return isOpenRoute(request) ? carriesValidToken(request) : admits(request);
}

LoopbackCloudServer::Reply LoopbackCloudServer::answer(const Request &request)
{
    const bool authPath = isOpenRoute(request);
    Reply reply;
    if (m_mode == Mode::drop)
        return Reply::dropped();
    if (m_mode == Mode::unauthorized && !authPath)
        reply = Reply::error(401, u"Invalid token"_s);
    else if (m_mode == Mode::serverError)
        reply = Reply::error(500, u"Internal error"_s);
    else if (!admits(request))
        reply = Reply::error(401, u"Invalid token"_s);
    else if (const std::optional<Reply> kept = keptVendorData(request))
        reply = *kept;
    else if (const Route *route = findRoute(request))
        reply = route->handler(request);
    else
        reply = Reply::error(404, u"Not found"_s);
    if (m_mode == Mode::slow)
        reply.delay = m_delay;
    if (const auto slow = m_pathDelays.constFind(request.path); slow != m_pathDelays.cend())
        reply.delay = std::max(reply.delay, *slow);
    if (!m_accountPathDelays.isEmpty()) {
        const std::pair<QString, QString> key{
            m_accounts->accountOf(request.header("Authorization")).value_or(QString()),
            request.path};
        if (const auto slow = m_accountPathDelays.constFind(key);
            slow != m_accountPathDelays.cend())
            reply.delay = std::max(reply.delay, *slow);
    }
    return reply;
}

void LoopbackCloudServer::installSupportRoutes()
{
    // The account a request comes from; "" for one without (the tests' plain tokens).
    const auto owner = [this](const Request &r) {
        return m_accounts->accountOf(r.header("Authorization")).value_or(QString());
    };
    const auto reply = [](const SupportDesk::Answer &a) { return Reply{a.status, a.body}; };
    // The ids in the path ("/support/tickets/<id>/..."), -1 when not a number.
    const auto idAt = [](const Request &r, int index) {
        bool ok = false;
        const qint64 id = r.path.split(u'/', Qt::SkipEmptyParts).value(index).toLongLong(&ok);
        return ok ? id : -1;
    };
    route("GET", u"/support/tickets"_s,
          [=, this](const Request &r) { return reply(m_supportDesk->tickets(owner(r))); });
    route("POST", u"/support/tickets"_s, [=, this](const Request &r) {
        const SupportDesk::Answer answer = m_supportDesk->submit(owner(r), r.json());
        if (answer.status == 201 && m_onTicketSubmitted) {
            const QJsonObject ticket = QJsonDocument::fromJson(answer.body).object();
            m_onTicketSubmitted(ticket.value(u"id"_s).toInteger(),
                                ticket.value(u"category"_s).toString(), r.header("Authorization"));
        }
        return reply(answer);
    });
    route("POST", u"/support/tickets/attachments"_s, [=, this](const Request &r) {
        const QList<Request::FormPart> parts = r.formParts();
        if (parts.size() > Request::MaxFormParts)
            return Reply::error(413, u"Too many parts"_s);
        for (const Request::FormPart &part : parts) {
            if (part.name != "file")
                continue;
            QByteArray name = part.fileName.value_or(QByteArray());
            name.replace("%22", "\"");
            return reply(m_supportDesk->upload(
                owner(r), {QString::fromUtf8(name), QString::fromUtf8(part.contentType), part.bytes}));
        }
        return Reply::error(422, u"No file"_s);
    });
    route("GET", u"/support/tickets/*/messages"_s, [=, this](const Request &r) {
        return reply(m_supportDesk->thread(owner(r), idAt(r, 2)));
    });
    route("POST", u"/support/tickets/*/reply"_s, [=, this](const Request &r) {
        return reply(m_supportDesk->reply(owner(r), idAt(r, 2), r.json()));
    });
    route("GET", u"/support/tickets/*/attachments/*"_s, [=, this](const Request &r) {
        return reply(m_supportDesk->download(owner(r), idAt(r, 2), idAt(r, 4)));
    });
}

std::optional<LoopbackCloudServer::Reply> LoopbackCloudServer::keptVendorData(
    const Request &request)
{
    if (!request.path.startsWith(u"/vendor-data/"_s) || m_refused.contains(request.path) ||
        m_history.contains(request.path) ||
        (request.path == u"/vendor-data/bootstrap"_s && !m_bootstrap.isEmpty()))
        return std::nullopt;
    const std::optional<QString> account = m_accounts->accountOf(request.header("Authorization"));
    if (!account)
        return std::nullopt;
    const auto answer = m_vendorData->answer(*account, request.method, request.path,
                                             request.query, request.json());
    if (!answer) {
        // An upsert or delete of a kind the account keeps that names no record changes nothing.
        const QStringList segments = request.path.split(u'/', Qt::SkipEmptyParts);
        if (request.method == "POST" && segments.size() == 3 &&
            (segments[2] == u"upsert"_s || segments[2] == u"delete"_s) &&
            RecordKinds.contains(segments[1]))
            return Reply::error(400, u"The body names no record"_s);
        return std::nullopt;
    }
    return Reply::json(answer->body, answer->status);
}

void LoopbackCloudServer::installAccountRoutes()
{
    using Answer = CloudAccounts::Answer;
    const auto reply = [](const Answer &a) { return Reply::json(a.body, a.status); };
    route("POST", u"/auth/send-otp"_s, [this, reply](const Request &r) {
        return reply(m_accounts->sendOtp(r.json(), r.peer));
    });
    route("POST", u"/auth/verify-otp"_s, [this, reply](const Request &r) {
        return reply(m_accounts->verifyOtp(r.json(), r.peer));
    });
    route("POST", u"/auth/login"_s,
          [this, reply](const Request &r) { return reply(m_accounts->login(r.json(), r.peer)); });
    const std::pair<const char *, Answer (CloudAccounts::*)(const QJsonObject &)> open[] = {
        {"/auth/signup", &CloudAccounts::signup},
        {"/auth/logout", &CloudAccounts::logout},
        {"/auth/reset-password", &CloudAccounts::resetPassword},
    };
    for (const auto &[path, operation] : open) {
        route("POST", QString::fromLatin1(path), [this, reply, operation](const Request &r) {
            return reply(((*m_accounts).*operation)(r.json()));
        });
    }
    route("POST", u"/auth/user-details"_s, [this, reply](const Request &r) {
        return reply(m_accounts->userDetails(r.header("Authorization"), r.json()));
    });
    route("PUT", u"/auth/update-user-details"_s, [this, reply](const Request &r) {
        return reply(m_accounts->updateUserDetails(r.header("Authorization"), r.json()));
    });
    route("DELETE", u"/auth/delete-account"_s, [this, reply](const Request &r) {
        return reply(m_accounts->deleteAccount(r.header("Authorization"), r.json(), r.peer));
    });
    route("POST", u"/auth/portal-handoff"_s, [this, reply](const Request &r) {
        return reply(m_accounts->portalHandoff(r.header("Authorization")));
    });
    for (const QString &path : {u"/auth/google/login"_s, u"/auth/google/signup"_s}) {
        route("POST", path, [](const Request &) {
            return Reply::error(501, u"Google accounts are checked by the Kavrel cloud account "
                                     "only: set KAVREL_CLOUD_API_URL to its address, or sign in "
                                     "with e-mail and password on this local cloud."_s);
        });
    }
}

void LoopbackCloudServer::installDeveloperRoutes()
{
    // Each acts for the account whose access token it carries, and only within it.
    route("POST", u"/dev/slow"_s, [this](const Request &r) {
        const std::optional<QString> account = m_accounts->accountOf(r.header("Authorization"));
        if (!account)
            return Reply::error(401, u"Invalid token"_s);
        const QJsonObject body = r.json();
        const std::pair<QString, QString> key{*account, body.value(u"path"_s).toString()};
        const QJsonValue ms = body.value(u"ms"_s);
        if (!ms.isDouble() || ms.toDouble() < 0 || ms.toDouble() > double(MaxSlowMs))
            return Reply::error(422, u"ms is a whole number from 0 to %1"_s.arg(MaxSlowMs));
        const std::chrono::milliseconds delay(ms.toInteger());
        if (delay.count() > 0)
            m_accountPathDelays.insert(key, delay);
        else
            m_accountPathDelays.remove(key);
        return Reply::json(QJsonObject{{u"ok"_s, true}});
    });
    route("POST", u"/dev/support/tickets/*/answer"_s, [this](const Request &r) {
        const std::optional<QString> account = m_accounts->accountOf(r.header("Authorization"));
        if (!account)
            return Reply::error(401, u"Invalid token"_s);
        bool ok = false;
        const qint64 id = r.path.split(u'/', Qt::SkipEmptyParts).value(3).toLongLong(&ok);
        const SupportDesk::Answer answer = m_supportDesk->answer(*account, ok ? id : -1, r.json());
        return Reply{answer.status, answer.body};
    });
}

void LoopbackCloudServer::installDefaults()
{
    installAccountRoutes();
    installSupportRoutes();
    route("POST", u"/auth/refresh"_s, [this](const Request &r) {
        const QString presented = r.json().value(u"refresh_token"_s).toString();
        if (m_trickledRefreshes > 0) {
            // An answer that never completes in time: the tokens stay as they are.
            --m_trickledRefreshes;
            Reply reply = Reply::json(QJsonObject{{u"access_token"_s, m_accessToken},
                                                  {u"refresh_token"_s, m_refreshToken}});
            reply.body += QByteArray(4096, ' ');
            reply.trickle = m_trickleEvery;
            return reply;
        }
        if (m_refreshToken.isEmpty() || presented != m_refreshToken) {
            const CloudAccounts::Answer answer = m_accounts->refresh(r.json());
            Reply reply = Reply::json(answer.body, answer.status);
            reply.delay = m_refreshDelay;
            return reply;
        }
        ++m_refreshCount;
        m_accessToken = u"access-%1"_s.arg(m_refreshCount);
        m_refreshToken = u"refresh-%1"_s.arg(m_refreshCount);
        Reply reply = Reply::json(
            QJsonObject{{u"access_token"_s, m_accessToken}, {u"refresh_token"_s, m_refreshToken}});
        reply.delay = m_refreshDelay;
        return reply;
    });

    for (const QString &kind : RecordKinds) {
        const QString upsert = u"/vendor-data/"_s + kind + u"/upsert"_s;
        route("POST", upsert, [this, upsert](const Request &) {
            if (m_refused.contains(upsert)) {
                QJsonObject answer = m_refused.value(upsert);
                answer.insert(u"applied"_s, false);
                return Reply::json(answer);
            }
            return Reply::json(QJsonObject{{u"applied"_s, true}});
        });
        route("POST", u"/vendor-data/"_s + kind + u"/delete"_s,
              [](const Request &) { return Reply::json(QJsonObject{{u"ok"_s, true}}); });
        const QString history = u"/vendor-data/"_s + kind + u"/history"_s;
        route("GET", history, [this, history](const Request &r) {
            const auto [key, items] = m_history.value(history);
            const std::optional<HistoryPage> window = HistoryPage::of(r.query, items.size());
            if (!window)
                return Reply::error(422, QString::fromLatin1(InvalidPagingMessage));
            QJsonArray page;
            for (qsizetype i = window->first; i < window->first + window->count; ++i)
                page.append(items.at(i));
            QJsonObject answer{{u"page"_s, r.query.queryItemValue(u"page"_s).toInt()},
                               {u"total"_s, items.size()}};
            if (!key.isEmpty())
                answer.insert(key, page);
            return Reply::json(answer);
        });
    }
    route("POST", u"/vendor-data/orders/void-refund-state"_s,
          [](const Request &) { return Reply::json(QJsonObject{{u"ok"_s, true}}); });
    route("GET", u"/vendor-data/bootstrap"_s,
          [this](const Request &) { return Reply::json(m_bootstrap); });
    m_pdfReply = Reply::json(QJsonObject{{u"products"_s, QJsonArray()}, {u"warnings"_s, QJsonArray()}});
    route("POST", u"/vendor-data/products/import/extract-pdf"_s,
          [this](const Request &) { return m_pdfReply; });
}

QList<LoopbackCloudServer::Request::FormPart> LoopbackCloudServer::Request::formParts() const
{
    QList<FormPart> parts;
    const QByteArray type = header("Content-Type");
    const qsizetype at = type.indexOf("boundary=");
    if (!type.startsWith("multipart/form-data") || at < 0)
        return parts;
    QByteArray boundary = type.mid(at + 9);
    if (boundary.startsWith('"') && boundary.endsWith('"'))
        boundary = boundary.mid(1, boundary.size() - 2);
    if (boundary.isEmpty())
        return parts;
    // One pass: each search starts where the last one ended, and a part's head is looked for
    // only inside the part.
    const QByteArray delimiter = "\r\n--" + boundary;
    const QByteArrayView whole(body);
    qsizetype pos = 0;
    if (body.startsWith(delimiter.mid(2))) {
        pos = delimiter.size() - 2;
    } else {
        const qsizetype first = body.indexOf(delimiter);
        if (first < 0)
            return parts;
        pos = first + delimiter.size();
    }
    while (parts.size() <= MaxFormParts) {
        if (whole.sliced(pos).startsWith("--"))
            break; // the closing delimiter
        const qsizetype next = body.indexOf(delimiter, pos);
        if (next < 0)
            break;
        const QByteArrayView part = whole.sliced(pos, next - pos); // "\r\n<head>\r\n\r\n<bytes>"
        pos = next + delimiter.size();
        const qsizetype headEnd = part.indexOf("\r\n\r\n");
        if (!part.startsWith("\r\n") || headEnd < 0)
            break;
        FormPart formPart;
        const QByteArray head = part.sliced(2, std::max<qsizetype>(headEnd - 2, 0)).toByteArray();
        for (const QByteArray &line : head.split('\n')) {
            const QByteArray trimmed = line.trimmed();
            if (trimmed.toLower().startsWith("content-type:"))
                formPart.contentType = trimmed.mid(13).trimmed();
            if (!trimmed.toLower().startsWith("content-disposition:"))
                continue;
            const auto parameter = [&trimmed](const QByteArray &key) -> std::optional<QByteArray> {
                const QByteArray marker = "; " + key + "=\"";
                const qsizetype start = trimmed.indexOf(marker);
                if (start < 0)
                    return std::nullopt;
                const qsizetype from = start + marker.size();
                return trimmed.mid(from, trimmed.indexOf('"', from) - from);
            };
            formPart.name = parameter("name").value_or(QByteArray());
            formPart.fileName = parameter("filename");
        }
        formPart.bytes = part.sliced(headEnd + 4).toByteArray();
        parts.append(formPart);
    }
    return parts;
}
