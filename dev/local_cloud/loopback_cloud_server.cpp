#include "local_cloud/loopback_cloud_server.h"

#include "local_cloud/cloud_accounts.h"
#include "local_cloud/cloud_vendor_data.h"
#include "local_cloud/device_sync_relay.h"
#include "local_cloud/support_desk.h"

#include <QAbstractHttpServer>
#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QHttpServerRequest>
#include <QJsonDocument>
#include <QLocale>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

QByteArray methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get:
        return "GET";
    case QHttpServerRequest::Method::Put:
        return "PUT";
    case QHttpServerRequest::Method::Delete:
        return "DELETE";
    case QHttpServerRequest::Method::Post:
        return "POST";
    case QHttpServerRequest::Method::Head:
        return "HEAD";
    case QHttpServerRequest::Method::Options:
        return "OPTIONS";
    case QHttpServerRequest::Method::Patch:
        return "PATCH";
    default:
        return "OTHER";
    }
}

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

} // namespace

// The listening side: hands each parsed request to the cloud server and answers it on the raw
// socket, so that an answer can be late or never come.
class LoopbackHttpServer final : public QAbstractHttpServer
{
public:
    explicit LoopbackHttpServer(LoopbackCloudServer &cloud) : m_cloud(cloud) {}

    QList<QPointer<QTcpSocket>> sockets;
    QList<QPointer<QWebSocket>> webSockets;

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override
    {
        // A socket upgrade taken here (answered true, nothing written) is handed to the socket
        // server, which finishes the handshake and signals newWebSocketConnection.
        if (isSocketUpgrade(request))
            return true;
        if (!sockets.contains(socket))
            sockets.append(socket);
        LoopbackCloudServer::Request recorded;
        recorded.method = methodName(request.method());
        recorded.path = request.url().path();
        recorded.encodedPath = request.url().path(QUrl::FullyEncoded);
        recorded.query = request.query();
        recorded.headers = request.headers();
        recorded.body = request.body();
        if (m_cloud.m_recording)
            m_cloud.m_requests.append(recorded);
        const LoopbackCloudServer::Reply reply = m_cloud.answer(recorded);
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
        return true;
    }
    void missingHandler(const QHttpServerRequest &, QTcpSocket *socket) override
    {
        writeReply(socket, LoopbackCloudServer::Reply::error(404, u"Not found"_s));
    }

private:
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

    static bool isSocketUpgrade(const QHttpServerRequest &request)
    {
        for (const auto &[name, value] : request.headers()) {
            if (name.compare("Upgrade", Qt::CaseInsensitive) == 0)
                return value.trimmed().compare("websocket", Qt::CaseInsensitive) == 0;
        }
        return false;
    }

    LoopbackCloudServer &m_cloud;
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
    m_port = m_http->listen(QHostAddress::LocalHost, options.port);
    // Upgrades are handed over only while something listens to this signal.
    connect(m_http.get(), &QAbstractHttpServer::newWebSocketConnection, this,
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
    while (m_http->hasPendingWebSocketConnections()) {
        QWebSocket *socket = m_http->nextPendingWebSocketConnection().release();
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
    for (QTcpServer *server : m_http->servers())
        server->close();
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

LoopbackCloudServer::Reply LoopbackCloudServer::answer(const Request &request)
{
    // The update check is asked before anyone signs in; the developer's own routes need no
    // account either.
    const bool authPath = request.path.contains(u"/auth/"_s) ||
                          request.path.startsWith(u"/updates/"_s) ||
                          request.path.startsWith(u"/dev/"_s);
    Reply reply;
    if (m_mode == Mode::drop)
        return Reply::dropped();
    if (m_mode == Mode::unauthorized && !authPath)
        reply = Reply::error(401, u"Invalid token"_s);
    else if (m_mode == Mode::serverError)
        reply = Reply::error(500, u"Internal error"_s);
    else if (!authPath && !m_accessToken.isEmpty() &&
             request.header("Authorization") != m_accessToken.toUtf8())
        reply = Reply::error(401, u"Invalid token"_s);
    else if (!authPath && m_requireSignedIn && !m_accounts->accountOf(request.header("Authorization")))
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
        return reply(m_supportDesk->submit(owner(r), r.json()));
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
    if (!answer)
        return std::nullopt;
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

    const QStringList kinds{u"tables"_s,   u"floors"_s,        u"products"_s,
                            u"rooms"_s,    u"room-bookings"_s, u"orders"_s,
                            u"stock-movements"_s, u"cash-reconciliation"_s, u"activity-log"_s,
                            u"cash-outs"_s};
    for (const QString &kind : kinds) {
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
            QJsonArray page;
            qsizetype from = 0;
            qsizetype size = items.size();
            if (r.query.hasQueryItem(u"pageSize"_s)) {
                size = r.query.queryItemValue(u"pageSize"_s).toInt();
                from = r.query.queryItemValue(u"page"_s).toInt() * size;
            } else if (r.query.hasQueryItem(u"limit"_s)) {
                size = r.query.queryItemValue(u"limit"_s).toInt();
            }
            for (qsizetype i = from; i < items.size() && i < from + size; ++i)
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
