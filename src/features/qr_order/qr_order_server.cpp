#include "features/qr_order/qr_order_server.h"

#include "core/enums/enums.h"
#include "core/exceptions/app_exception.h"
#include "core/utils/log_channels.h"
#include "features/qr_order/qr_order_alerts.h"
#include "features/qr_order/qr_order_shared.h"
#include "features/tables/order_repository.h"
#include "features/tables/table_service.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

#include <limits>
#include <stdexcept>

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

} // namespace

QrOrderServer &QrOrderServer::instance()
{
    static QrOrderServer *server =
        new QrOrderServer(QrOrderShared::instance(), TableService::instance(),
                          OrderRepository::instance(), nullptr, QCoreApplication::instance());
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
    if (m_server)
        return;
    if (port < 0 || port > 65535)
        throw AppException(u"Invalid port %1"_s.arg(port));
    auto *server = new QTcpServer(this);
    if (!server->listen(address, static_cast<quint16>(port))) {
        const QString reason = server->errorString();
        delete server;
        throw AppException(reason);
    }
    connect(server, &QTcpServer::newConnection, this, &QrOrderServer::onNewConnection);
    m_server = server;
}

void QrOrderServer::stop()
{
    if (!m_server)
        return;
    m_server->close();
    const QList<QTcpSocket *> sockets = m_connections.keys();
    m_connections.clear();
    for (QTcpSocket *socket : sockets) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    m_server->deleteLater();
    m_server = nullptr;
}

bool QrOrderServer::isRunning() const
{
    return m_server != nullptr;
}

quint16 QrOrderServer::port() const
{
    return m_server ? m_server->serverPort() : 0;
}

const QByteArray &QrOrderServer::orderPage()
{
    static const QByteArray page = [] {
        QFile file(u":/qr_order/order_page.html"_s);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("the ordering page is missing from the resources");
        return file.readAll();
    }();
    return page;
}

QrOrderAlerts &QrOrderServer::alerts() const
{
    return m_alerts ? *m_alerts : QrOrderAlerts::instance();
}

void QrOrderServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        m_connections.insert(socket, Connection{});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_connections.remove(socket);
            socket->deleteLater();
        });
    }
}

void QrOrderServer::readFrom(QTcpSocket *socket)
{
    auto found = m_connections.find(socket);
    if (found == m_connections.end())
        return;
    Connection &connection = *found;
    connection.buffer += socket->readAll();
    if (connection.busy)
        return;

    const qsizetype headerEnd = connection.buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0) {
        if (connection.buffer.size() > MaxHeaderBytes) {
            m_connections.remove(socket);
            write(socket, Reply{431, JsonType, encode({{u"error"_s, u"Request too large"_s}}), true});
        }
        return;
    }
    if (headerEnd > MaxHeaderBytes) {
        m_connections.remove(socket);
        write(socket, Reply{431, JsonType, encode({{u"error"_s, u"Request too large"_s}}), true});
        return;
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
        m_connections.remove(socket);
        write(socket, Reply{400, JsonType, encode({{u"error"_s, u"Bad request"_s}}), true});
        return;
    }
    if (contentLength > MaxBodyBytes) {
        m_connections.remove(socket);
        write(socket, Reply{413, JsonType, encode({{u"error"_s, u"Request too large"_s}}), true});
        return;
    }
    const qsizetype bodyStart = headerEnd + 4;
    if (connection.buffer.size() - bodyStart < contentLength)
        return; // the rest of the body is still on its way
    request.body = connection.buffer.mid(bodyStart, contentLength);
    connection.buffer.remove(0, bodyStart + contentLength);
    connection.busy = true;
    serve(QPointer<QTcpSocket>(socket), std::move(request));
}

QCoro::Task<> QrOrderServer::serve(QPointer<QTcpSocket> socket, Request request)
{
    const QByteArray target = request.target;
    Reply reply;
    try {
        reply = co_await route(request);
    } catch (const std::exception &e) {
        qCDebug(logQrOrder).noquote()
            << u"⚠️ QR order server error on %1: %2"_s.arg(QUrl(QString::fromUtf8(target)).path(),
                                                          QString::fromUtf8(e.what()));
        reply = Reply{500, JsonType, encode({{u"error"_s, u"Something went wrong"_s}})};
    } catch (...) {
        qCDebug(logQrOrder).noquote() << u"⚠️ QR order server error on %1: unknown error"_s.arg(
            QUrl(QString::fromUtf8(target)).path());
        reply = Reply{500, JsonType, encode({{u"error"_s, u"Something went wrong"_s}})};
    }
    if (!socket)
        co_return;
    auto found = m_connections.find(socket.data());
    if (found == m_connections.end())
        co_return; // the server stopped meanwhile
    reply.close = request.closeAfter;
    found->busy = false;
    if (reply.close)
        m_connections.remove(socket.data());
    write(socket.data(), reply);
    if (!reply.close && m_connections.contains(socket.data()) &&
        !m_connections.value(socket.data()).buffer.isEmpty())
        readFrom(socket.data()); // a request that came in behind this one
}

QCoro::Task<QrOrderServer::Reply> QrOrderServer::route(const Request &request)
{
    const QUrl url(QString::fromUtf8(request.target));
    const QString path = url.path();
    const QStringList segments = path.split(u'/', Qt::SkipEmptyParts);
    if (request.method == "GET" && path == u"/order"_s)
        co_return Reply{200, "text/html; charset=utf-8", orderPage()};
    if (request.method == "GET" && path == u"/api/menu"_s)
        co_return Reply{200, JsonType, encode(m_shared.publicMenuJson())};
    if (request.method == "POST" && path == u"/api/orders"_s) {
        Reply reply = co_await placeOrder(request.body);
        co_return reply;
    }
    if (request.method == "GET" && segments.size() == 4 && segments[0] == u"api"_s &&
        segments[1] == u"orders"_s && segments[3] == u"status"_s)
        co_return orderStatus(segments[2], QUrlQuery(url).queryItemValue(u"t"_s, QUrl::FullyDecoded));
    if (request.method == "POST" && path == u"/api/waiter-call"_s)
        co_return callWaiter(request.body);
    co_return Reply{404, "text/plain; charset=utf-8", "Route not found"};
}

QCoro::Task<QrOrderServer::Reply> QrOrderServer::placeOrder(const QByteArray &body)
{
    const QJsonObject object = decodeObject(body);
    const std::optional<int> table = tableNumberOf(object.value(u"table"_s));
    if (!table)
        co_return Reply{400, JsonType, encode({{u"error"_s, u"Missing or invalid table number"_s}})};
    const QJsonValue items = object.value(u"items"_s);
    if (!items.isArray())
        co_return Reply{400, JsonType, encode({{u"error"_s, u"No items in order"_s}})};
    if (m_tables.getTable(*table) &&
        !m_shared.tokenMatchesTable(*table, object.value(u"token"_s).toString()))
        co_return Reply{403, JsonType, encode({{u"error"_s, u"Invalid table link"_s}})};

    QString refusal;
    std::optional<RestaurantOrder> order;
    try {
        QJsonArray lines = items.toArray();
        const int number = *table;
        auto placing = m_shared.createOrderFromCustomerItems(std::move(lines), number);
        order = co_await std::move(placing);
    } catch (const QrOrderValidationError &e) {
        refusal = e.message();
    }
    if (!order) {
        const int status = refusal.contains(u"not found"_s) ? 404 : 400;
        co_return Reply{status, JsonType, encode({{u"error"_s, refusal}})};
    }
    co_return Reply{200, JsonType,
                    encode({{u"orderId"_s, order->orderId}, {u"status"_s, u"success"_s}})};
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
    return Reply{200, JsonType,
                 encode({{u"orderId"_s, order->orderId}, {u"status"_s, Enums::name(order->status)}})};
}

QrOrderServer::Reply QrOrderServer::callWaiter(const QByteArray &body)
{
    const QJsonObject object = decodeObject(body);
    const std::optional<int> table = tableNumberOf(object.value(u"table"_s));
    if (!table || !m_tables.getTable(*table))
        return Reply{400, JsonType, encode({{u"error"_s, u"Missing or invalid table number"_s}})};
    if (!m_shared.tokenMatchesTable(*table, object.value(u"token"_s).toString()))
        return Reply{403, JsonType, encode({{u"error"_s, u"Invalid table link"_s}})};
    alerts().callWaiter(*table);
    return Reply{200, JsonType, encode({{u"status"_s, u"ok"_s}})};
}

void QrOrderServer::write(QTcpSocket *socket, const Reply &reply)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' +
                     reasonPhrase(reply.status) + "\r\n";
    out += "Content-Type: " + reply.contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    out += reply.close ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
    out += reply.body;
    socket->write(out);
    if (reply.close)
        socket->disconnectFromHost();
}
