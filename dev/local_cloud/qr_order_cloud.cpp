/*
 * Relays orders and waiter calls from HTTP requests to the tills' WebSocket connections, and keeps
 * the menus that accounts publish. The constructor registers the routes; each new socket enters
 * m_tills unauthenticated, and onMessage marks it authenticated once its first message carries an
 * accepted token. For a request, tableOf resolves the table token to an account and sendTo writes
 * to the authenticated tills with that owner. Acks come back later through onMessage to the
 * m_onAck callback, not to the HTTP caller, who has by then been given the request id and the
 * number of tills.
 */
#include "local_cloud/qr_order_cloud.h"

#include "local_cloud/cloud_accounts.h"
#include "local_cloud/cloud_vendor_data.h"
#include "local_cloud/loopback_cloud_server.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QWebSocket>

#include <algorithm>

using namespace Qt::StringLiterals;

QrOrderCloud::QrOrderCloud(LoopbackCloudServer &cloud, QObject *parent)
    : QObject(parent), m_cloud(cloud)
{
    using Request = LoopbackCloudServer::Request;
    using Reply = LoopbackCloudServer::Reply;
    m_cloud.route("POST", u"/qr-order/menu-sync"_s, [this](const Request &r) {
        const QJsonObject body = r.json();
        if (!body.value(u"restaurant_name"_s).isString() || !body.value(u"categories"_s).isArray())
            return Reply::error(422, u"restaurant_name and categories are required"_s);
        // A second upload replaces the account's menu but still counts, so two uploads leave one
        // menu and a count of 2. A body refused above changes neither.
        m_menus.insert(ownerOf(r.header("Authorization")), body);
        ++m_menuUploads;
        return Reply::json(QJsonObject{{u"ok"_s, true}});
    });
    m_cloud.socketRoute(u"/ws/pos"_s, [this](QWebSocket *socket) { accept(socket); });
    connect(&m_ping, &QTimer::timeout, this, [this] { send(QJsonObject{{u"type"_s, u"ping"_s}}); });
    m_ping.start(std::chrono::seconds(30));
    m_cloud.route("POST", u"/dev/qr-order/order"_s, [this](const Request &r) {
        const QJsonObject body = r.json();
        const TableOfAccount table = tableOf(body);
        if (table.status != 200)
            return Reply::error(table.status, table.detail);
        // The number is taken after the table is resolved, so a refused request uses none up: the
        // first accepted order is req-1. sendOrder draws on the same counter.
        const QString id = u"req-%1"_s.arg(m_nextRequest++);
        const int sent =
            sendTo(table.account, QJsonObject{{u"type"_s, u"order"_s},
                                              {u"request_id"_s, id},
                                              {u"table_token"_s, table.token},
                                              {u"items"_s, body.value(u"items"_s).toArray()},
                                              {u"sender"_s, r.peer}});
        return Reply::json(QJsonObject{{u"request_id"_s, id}, {u"sent"_s, sent}});
    });
    m_cloud.route("POST", u"/dev/qr-order/waiter-call"_s, [this](const Request &r) {
        const TableOfAccount table = tableOf(r.json());
        if (table.status != 200)
            return Reply::error(table.status, table.detail);
        const int sent = sendTo(table.account, QJsonObject{{u"type"_s, u"waiter_call"_s},
                                                           {u"table_token"_s, table.token},
                                                           {u"sender"_s, r.peer}});
        return Reply::json(QJsonObject{{u"sent"_s, sent}});
    });
    m_cloud.route("GET", u"/dev/qr-order/menu"_s, [this](const Request &r) {
        const QString account = r.query.queryItemValue(u"vendor_id"_s, QUrl::FullyDecoded);
        // A missing and an empty vendor_id look alike here, so this route does not serve a menu
        // stored under "" (an upload without an account); menuOf() does.
        if (account.isEmpty())
            return Reply::error(422, u"Name the account: ?vendor_id=<id>"_s);
        if (const std::optional<QJsonObject> menu = menuOf(account))
            return Reply::json(*menu);
        return Reply::error(404, u"No menu published"_s);
    });
}

QrOrderCloud::~QrOrderCloud()
{
    // The cloud owns the sockets, so they can outlive this object. Cutting their signals first
    // keeps the handlers from touching m_tills while the members are being destroyed.
    for (const Till &till : std::as_const(m_tills)) {
        if (till.socket)
            till.socket->disconnect(this);
    }
}

void QrOrderCloud::accept(QWebSocket *socket)
{
    ++m_accepted;
    m_tills.append(Till{socket, false, {}});
    connect(socket, &QWebSocket::textMessageReceived, this,
            [this, socket](const QString &text) { onMessage(socket, text); });
    connect(socket, &QWebSocket::disconnected, this, [this, socket] {
        // The till is found by its socket, not by a remembered position, because positions shift
        // when other tills leave.
        m_tills.removeIf([socket](const Till &till) { return till.socket == socket; });
    });
}

void QrOrderCloud::onMessage(QWebSocket *socket, const QString &text)
{
    // Text that is not a JSON object becomes an empty object: before authentication its missing
    // type closes the socket, afterwards it is ignored. While recording is on, it is kept either
    // way, as are refused "auth" messages.
    const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
    if (m_recording)
        m_received.append(message);
    const auto till = std::find_if(m_tills.begin(), m_tills.end(),
                                   [socket](const Till &t) { return t.socket == socket; });
    if (till == m_tills.end())
        return;
    if (till->authenticated) {
        if (message.value(u"type"_s).toString() == u"order_ack"_s && m_onAck)
            m_onAck(message);
        return;
    }
    if (message.value(u"type"_s).toString() != u"auth"_s ||
        !accepts(message.value(u"access_token"_s).toString())) {
        socket->close(QWebSocketProtocol::CloseCodePolicyViolated, u"Invalid token"_s);
        return;
    }
    // The owner is "" when the cloud requires a fixed token that belongs to no account; such a
    // till still connects.
    const QString owner = ownerOf(message.value(u"access_token"_s).toString().toUtf8());
    if (!LoopbackCloudServer::socketSignedIn(socket, owner))
        return;
    // The till is marked before the callback runs, so a message sent from the callback already
    // reaches it, after "connected".
    till->authenticated = true;
    till->owner = owner;
    socket->sendTextMessage(u"{\"type\":\"connected\"}"_s);
    if (m_onTillConnected)
        m_onTillConnected(till->owner);
}

bool QrOrderCloud::accepts(const QString &token) const
{
    if (token.isEmpty())
        return false;
    // A token set on the cloud replaces the account lookup: an account's own token is then refused
    // unless it equals the set one.
    if (!m_cloud.accessToken().isEmpty())
        return token == m_cloud.accessToken();
    return m_cloud.accounts().accountOf(token.toUtf8()).has_value();
}

QString QrOrderCloud::ownerOf(const QByteArray &accessToken) const
{
    return m_cloud.accounts().accountOf(accessToken).value_or(QString());
}

std::optional<QString> QrOrderCloud::accountOfToken(const QString &tableToken) const
{
    return m_cloud.vendorData().accountOfTableToken(tableToken);
}

QrOrderCloud::TableOfAccount QrOrderCloud::tableOf(const QJsonObject &request) const
{
    // The account and the table number are public (the menu and the page's address carry
    // them): only the token of the table's QR code lets a guest order or call.
    const QString token = request.value(u"table_token"_s).toString();
    if (token.isEmpty())
        return {422, u"Name the table by its token (table_token)"_s, {}, {}};
    const std::optional<QString> account = accountOfToken(token);
    const QJsonValue vendor = request.value(u"vendor_id"_s);
    // For a token held by account "7", a vendor_id of "7" or none passes, while "8" gets the same
    // 404 as an unknown token. A null or numeric vendor_id reads as "" and so does not match "7"
    // either.
    if (!account || (!vendor.isUndefined() && vendor.toString() != *account))
        return {404, u"No table has this token"_s, {}, {}};
    return {200, {}, *account, token};
}

std::optional<QJsonObject> QrOrderCloud::menuOf(const QString &account) const
{
    const auto found = m_menus.constFind(account);
    if (found == m_menus.cend())
        return std::nullopt;
    return *found;
}

int QrOrderCloud::send(const QJsonObject &message)
{
    return sendTo(std::nullopt, message);
}

int QrOrderCloud::sendTo(const std::optional<QString> &account, const QJsonObject &message)
{
    const QString text = QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact));
    int sent = 0;
    for (const Till &till : std::as_const(m_tills)) {
        // No account means every authenticated till, whereas "" means just those whose token has
        // no account. With tills of "7", "7" and "", sending to "7" answers 2, to "" 1 and to
        // nullopt 3. The count is of messages handed to sockets, not of receipts.
        if (till.socket && till.authenticated && (!account || till.owner == *account)) {
            till.socket->sendTextMessage(text);
            ++sent;
        }
    }
    return sent;
}

QString QrOrderCloud::sendOrder(const QString &tableToken, const QJsonArray &items,
                                std::optional<QString> requestId)
{
    // The argument of value_or is evaluated first, so the counter advances even when the caller
    // gives an id.
    const QString id = requestId.value_or(u"req-%1"_s.arg(m_nextRequest++));
    // An unknown table token does not stop the order as it does in the route: it goes to the tills
    // without an account, and the id is returned even if none was reached.
    sendTo(accountOfToken(tableToken).value_or(QString()),
           QJsonObject{{u"type"_s, u"order"_s},
                       {u"request_id"_s, id},
                       {u"table_token"_s, tableToken},
                       {u"items"_s, items}});
    return id;
}

void QrOrderCloud::dropTills()
{
    // Aborting removes the till from the list.
    QList<QPointer<QWebSocket>> sockets;
    // The sockets are copied first because abort() runs the disconnected handler, which would
    // change m_tills in the middle of a loop over it. A QPointer in the copy turns null if its
    // socket is deleted meanwhile.
    for (const Till &till : std::as_const(m_tills))
        sockets.append(till.socket);
    for (const QPointer<QWebSocket> &socket : sockets) {
        if (socket)
            socket->abort();
    }
}

int QrOrderCloud::tillsConnected() const
{
    int count = 0;
    for (const Till &till : m_tills)
        count += (till.socket && till.authenticated) ? 1 : 0;
    return count;
}

QList<QJsonObject> QrOrderCloud::receivedOfType(const QString &type) const
{
    QList<QJsonObject> matching;
    for (const QJsonObject &message : m_received) {
        if (message.value(u"type"_s).toString() == type)
            matching.append(message);
    }
    return matching;
}

bool QrOrderCloud::waitUntil(const std::function<bool()> &done, std::chrono::milliseconds deadline)
{
    QDeadlineTimer timer(deadline);
    while (!done() && !timer.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    // Asking once more counts a condition that came true in the last round of events. So `done`
    // can be called again after it held and must bear repeating.
    return done();
}
