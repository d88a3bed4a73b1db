#include "local_cloud/loopback_cloud_server.h"

#include "local_cloud/cloud_accounts.h"
#include "local_cloud/cloud_vendor_data.h"
#include "local_cloud/device_sync_relay.h"
#include "local_cloud/history_paging.h"
#include "local_cloud/support_desk.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QLocale>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>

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

} // namespace

// The listening side: reads each request off its connection and answers it on the raw socket,
// so that an answer can be late or never come; a socket upgrade is handed to the socket server.
// A request's head is read first: a body above the cap, or a large body whose token the cloud
// refuses, is answered on the head alone and the connection closed, the body never read.
class LoopbackHttpServer final : public QObject
{
public:
    static constexpr qsizetype MaxHeadBytes = 64 * 1024;
    static constexpr qint64 MaxBodyBytes = 32 * 1024 * 1024;
    // A body up to this size is read even when its token is refused (its request is recorded
    // whole, as every other); a larger one is not.
    static constexpr qint64 SmallBodyBytes = 64 * 1024;

    explicit LoopbackHttpServer(LoopbackCloudServer &cloud) : m_cloud(cloud)
    {
        connect(&server, &QTcpServer::newConnection, this, &LoopbackHttpServer::takeConnections);
    }
    ~LoopbackHttpServer() override
    {
        // The sockets go with the listening server, after this one's own members.
        for (const QPointer<QTcpSocket> &socket : std::as_const(sockets)) {
            if (socket)
                socket->disconnect(this);
        }
    }

    QTcpServer server;
    QWebSocketServer webSocketServer{u"kavrel-cloud"_s, QWebSocketServer::NonSecureMode};
    QList<QPointer<QTcpSocket>> sockets;
    QList<QPointer<QWebSocket>> webSockets;

private:
    // A request whose head is in and whose body is on its way.
    struct Incoming
    {
        LoopbackCloudServer::Request request;
        qint64 bodyLength = 0;
    };

    void takeConnections()
    {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            sockets.removeIf([](const QPointer<QTcpSocket> &s) { return s.isNull(); });
            sockets.append(socket);
            // The system's buffer holds the rest: a body is taken in only as it is read.
            socket->setReadBufferSize(MaxHeadBytes * 4);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QObject::destroyed, this,
                    [this, socket] { m_incoming.remove(socket); });
            if (socket->bytesAvailable() > 0)
                readFrom(socket);
        }
    }

    void readFrom(QTcpSocket *socket)
    {
        while (socket->state() == QAbstractSocket::ConnectedState) {
            auto found = m_incoming.find(socket);
            if (found == m_incoming.end()) {
                const std::optional<Incoming> head = readHead(socket);
                if (!head)
                    return; // still on its way, refused or handed over
                found = m_incoming.insert(socket, *head);
            }
            Incoming &in = *found;
            while (in.request.body.size() < in.bodyLength) {
                const QByteArray chunk = socket->read(in.bodyLength - in.request.body.size());
                if (chunk.isEmpty())
                    return;
                in.request.body += chunk;
            }
            const LoopbackCloudServer::Request request = std::move(in.request);
            m_incoming.erase(found);
            dispatch(socket, request);
        }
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
            socket->disconnect();
            m_incoming.remove(socket);
            sockets.removeAll(socket);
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
        if (in.bodyLength > SmallBodyBytes && !m_cloud.admits(in.request)) {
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
        socket->disconnect(this);
        m_incoming.remove(socket);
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
            QTimer::singleShot(reply.delay, socket, [guard, reply] {
                if (guard)
                    writeReply(guard, reply);
            });
        } else {
            writeReply(socket, reply);
        }
    }

    // The head at once, then the body a little at a time.
    static void trickle(QTcpSocket *socket, const LoopbackCloudServer::Reply &reply)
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
                         [socket, timer, sent, end, step = std::max<qsizetype>(reply.trickleBytes, 1),
                          body = reply.body] {
                             if (*sent >= end) {
                                 timer->deleteLater();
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

void LoopbackCloudServer::acceptSockets()
{
    while (m_http->webSocketServer.hasPendingConnections()) {
        QWebSocket *socket = m_http->webSocketServer.nextPendingConnection();
        socket->setParent(this);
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

bool LoopbackCloudServer::isOpenPath(const QString &path)
{
    // The update check is asked before anyone signs in; the developer's own routes check the
    // token themselves.
    return path.contains(u"/auth/"_s) || path.startsWith(u"/updates/"_s) ||
           path.startsWith(u"/dev/"_s);
}

bool LoopbackCloudServer::admits(const Request &request) const
{
    if (isOpenPath(request.path))
        return true;
    if (!m_accessToken.isEmpty() && request.header("Authorization") != m_accessToken.toUtf8())
        return false;
    return !m_requireSignedIn || m_accounts->accountOf(request.header("Authorization"));
}

LoopbackCloudServer::Reply LoopbackCloudServer::answer(const Request &request)
{
    const bool authPath = isOpenPath(request.path);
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
    else {
        // Segments as sent, each decoded on its own: an escaped "/" stays inside its segment.
        QStringList segments = request.encodedPath.split(u'/', Qt::SkipEmptyParts);
        for (QString &segment : segments)
            segment = QUrl::fromPercentEncoding(segment.toUtf8());
        bool found = false;
        for (const Route &r : std::as_const(m_routes)) {
            if (r.method != request.method || r.segments.size() != segments.size())
                continue;
            bool match = true;
            for (qsizetype i = 0; i < segments.size() && match; ++i)
                match = r.segments[i] == u"*"_s || r.segments[i] == segments[i];
            if (match) {
                reply = r.handler(request);
                found = true;
                break;
            }
        }
        if (!found)
            reply = Reply::error(404, u"Not found"_s);
    }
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
        for (const Request::FormPart &part : r.formParts()) {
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
        // An upsert of a kind the account keeps that names no record stores nothing.
        const QStringList segments = request.path.split(u'/', Qt::SkipEmptyParts);
        if (request.method == "POST" && segments.size() == 3 && segments[2] == u"upsert"_s &&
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
    const std::pair<const char *, Answer (CloudAccounts::*)(const QJsonObject &)> open[] = {
        {"/auth/send-otp", &CloudAccounts::sendOtp},
        {"/auth/verify-otp", &CloudAccounts::verifyOtp},
        {"/auth/signup", &CloudAccounts::signup},
        {"/auth/login", &CloudAccounts::login},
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
        return reply(m_accounts->deleteAccount(r.header("Authorization"), r.json()));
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
        const std::chrono::milliseconds delay(body.value(u"ms"_s).toInteger());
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
    const QByteArray delimiter = "--" + boundary;
    qsizetype pos = body.indexOf(delimiter);
    while (pos >= 0) {
        pos += delimiter.size();
        if (body.mid(pos, 2) == "--")
            break;
        pos += 2; // CRLF after the delimiter
        const qsizetype headersEnd = body.indexOf("\r\n\r\n", pos);
        const qsizetype next = body.indexOf(QByteArray("\r\n" + delimiter), pos);
        if (headersEnd < 0 || next < 0)
            break;
        FormPart part;
        for (const QByteArray &line : body.mid(pos, headersEnd - pos).split('\n')) {
            const QByteArray trimmed = line.trimmed();
            if (trimmed.toLower().startsWith("content-type:"))
                part.contentType = trimmed.mid(13).trimmed();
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
            part.name = parameter("name").value_or(QByteArray());
            part.fileName = parameter("filename");
        }
        part.bytes = body.mid(headersEnd + 4, next - headersEnd - 4);
        parts.append(part);
        pos = next + 2;
        pos = body.indexOf(delimiter, pos);
    }
    return parts;
}
