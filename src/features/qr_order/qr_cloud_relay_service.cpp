/*
 * Runs the till's end of the cloud ordering WebSocket. connectNow() reads the token and open()
 * creates the socket, whose signals lead to onOpened(), handleMessage() and onClosed(); a loss
 * goes through scheduleReconnect() back to connectNow(). Each socket handler compares its own
 * socket with m_socket, so a dropped socket cannot disturb its successor. Orders pass through
 * handleOrder(), which settles repeats, and answerOrder(), which takes rations, places the order
 * and builds the ack. An ack goes out on whichever socket is open when it is ready, not
 * necessarily the one that brought the order.
 */
#include "features/qr_order/qr_cloud_relay_service.h"

#include "core/exceptions/app_exception.h"
#include "core/storage/secure_storage.h"
#include "core/utils/log_channels.h"
#include "features/cloud/api_client.h"
#include "features/qr_order/qr_menu_sync_service.h"
#include "features/qr_order/qr_order_alerts.h"
#include "features/qr_order/qr_order_shared.h"
#include "features/tables/table_service.h"
#include "models/restaurant_order.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QWebSocket>

#include <algorithm>
#include <chrono>

using namespace Qt::StringLiterals;

namespace {

QJsonObject ackOf(const QString &requestId)
{
    return QJsonObject{{u"type"_s, u"order_ack"_s}, {u"request_id"_s, requestId}};
}

} // namespace

QrCloudRelayService &QrCloudRelayService::instance()
{
    // The application object is the parent and deletes the service, so the first call must come
    // after that object is created and the reference must not be used once it is gone.
    static auto *service =
        new QrCloudRelayService(QrOrderShared::instance(), TableService::instance(),
                                &QrMenuSyncService::instance(), nullptr, {}, {},
                                QCoreApplication::instance());
    return *service;
}

QrCloudRelayService::QrCloudRelayService(QrOrderShared &shared, TableService &tables,
                                         QrMenuSyncService *menu, QrOrderAlerts *alerts,
                                         OneShotTimerFactory timers, JitterSource jitter,
                                         QObject *parent)
    : QObject(parent), m_shared(shared), m_tables(tables), m_menu(menu), m_alerts(alerts),
      m_jitter(jitter ? std::move(jitter)
                      : JitterSource([] { return int(QRandomGenerator::global()->bounded(3)); })),
      m_reconnectTimer(timers ? timers() : makeEventLoopTimer())
{
    // The idle timer fires once per silence. It takes the same path as a lost connection, so the
    // socket is dropped and the usual back-off applies. The limit is logged in seconds: 60000 ms
    // reads as 60.
    m_idle.setSingleShot(true);
    connect(&m_idle, &QTimer::timeout, this, [this] {
        if (!m_socket)
            return;
        qCWarning(logQrOrder).noquote()
            << u"QR cloud relay: nothing heard for %1 s, reconnecting"_s.arg(
                   QString::number(double(m_idleLimit.count()) / 1000));
        onClosed(m_socket);
    });
}

QrCloudRelayService::~QrCloudRelayService()
{
    ++m_generation;
    dropSocket();
}

QUrl QrCloudRelayService::socketAddress(const QString &apiRoot)
{
    // Only the host, port and any user part of the root survive: setPath replaces a path such as
    // "/v1" instead of appending to it, and query and fragment are emptied.
    QUrl url(apiRoot);
    url.setScheme(url.scheme() == u"https"_s ? u"wss"_s : u"ws"_s);
    url.setPath(u"/ws/pos"_s);
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

void QrCloudRelayService::start()
{
    if (m_running)
        return;
    m_running = true;
    // A fresh start forgets earlier failures, so its first retry again waits only 4 seconds plus
    // the jitter.
    m_reconnectAttempts = 0;
    ++m_generation;
    connectNow();
}

void QrCloudRelayService::stop()
{
    m_running = false;
    ++m_generation;
    m_reconnectTimer->stop();
    dropSocket();
    setState(State::stopped);
}

void QrCloudRelayService::send(const QJsonObject &message)
{
    if (!m_socket || !m_open)
        return;
    m_socket->sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
}

QCoro::Task<> QrCloudRelayService::connectNow()
{
    // Kept across the token read below, during which stop() and even another start() may run.
    const quint64 generation = m_generation;
    if (!m_running)
        co_return;
    setState(State::connecting);
    // Read afresh on every attempt: the account may have signed in or refreshed since.
    std::optional<QString> token;
    try {
        token = co_await SecureStorage::getToken();
    } catch (...) {
        // An unreadable token counts as none: the attempt ends in a scheduled retry instead of an
        // exception that no caller awaits.
        token.reset();
    }
    // m_running alone is not enough. After a stop() and a start() during the read it is true
    // again, and this older attempt would open a second socket beside the one of the newer
    // attempt.
    if (!m_running || generation != m_generation)
        co_return;
    // Being signed out is not final: the back-off keeps running, and the first attempt after a
    // sign-in finds the token.
    if (!token || token->isEmpty()) {
        scheduleReconnect();
        co_return;
    }
    open(*token);
}

void QrCloudRelayService::open(const QString &token)
{
    auto *socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    // The socket refuses bigger messages (and closes) before they are held in memory.
    socket->setMaxAllowedIncomingFrameSize(MaxMessageBytes);
    socket->setMaxAllowedIncomingMessageSize(MaxMessageBytes);
    m_socket = socket;
    m_open = false;
    // The handlers capture the socket they belong to, and all are connected before open() is
    // called, so no signal of the attempt is missed.
    connect(socket, &QWebSocket::connected, this, [this, socket, token] { onOpened(socket, token); });
    connect(socket, &QWebSocket::disconnected, this, [this, socket] { onClosed(socket); });
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this, socket] { onClosed(socket); });
    connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString &text) {
        // Frames of a replaced socket are ignored and do not prolong the idle limit of the current
        // one.
        if (socket != m_socket || !m_open)
            return;
        m_idle.start(m_idleLimit);
        handleMessage(text);
    });
    // Any other frame shows the connection alive as well.
    const auto heard = [this, socket] {
        if (socket == m_socket && m_open)
            m_idle.start(m_idleLimit);
    };
    connect(socket, &QWebSocket::binaryMessageReceived, this, heard);
    connect(socket, &QWebSocket::pong, this, heard);
    socket->open(socketAddress(ApiClient::cloudApiRoot()));
}

void QrCloudRelayService::onOpened(QWebSocket *socket, const QString &token)
{
    if (socket != m_socket)
        return;
    // Set before the auth message is sent, because send() drops everything while m_open is false.
    m_open = true;
    m_idle.start(m_idleLimit);
    setState(State::connected);
    send(QJsonObject{{u"type"_s, u"auth"_s}, {u"access_token"_s, token}});
}

void QrCloudRelayService::onClosed(QWebSocket *socket)
{
    if (socket != m_socket) // handled already (an error is followed by the close)
        return;
    // Both values are read before dropSocket(), which clears m_open and aborts the socket.
    const bool wasOpen = m_open;
    const QString reason = socket->errorString();
    dropSocket();
    if (!wasOpen)
        qCWarning(logQrOrder).noquote() << u"QR cloud relay connect failed: "_s + reason;
    // After stop() the connection stays down. While running, every loss or failed attempt leads to
    // exactly one scheduled retry, since a second signal of the same socket no longer matches
    // m_socket.
    if (m_running)
        scheduleReconnect();
}

void QrCloudRelayService::dropSocket()
{
    // m_socket is cleared first, so whatever runs during the teardown already sees no connection
    // and send() drops its message.
    QWebSocket *socket = m_socket;
    m_socket.clear();
    m_open = false;
    m_idle.stop();
    if (!socket)
        return;
    // Disconnected before the abort, whose own signals would otherwise come back into this object.
    // The deletion is deferred because this may be running inside one of the socket's signals.
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void QrCloudRelayService::scheduleReconnect()
{
    m_reconnectTimer->stop();
    ++m_reconnectAttempts;
    // The count is already raised, so the first failure gives n = 1 and 1 << 2 = 4 seconds. From
    // the fifth on n stays 5, where 1 << 6 = 64 is cut to 60; the clamp also keeps the shift small
    // however long the cloud is away.
    const int n = std::clamp(m_reconnectAttempts, 0, 5);
    const int seconds = std::min(1 << (n + 1), 60) + m_jitter();
    setState(State::waiting);
    m_reconnectTimer->start(std::chrono::seconds(seconds), [this] { connectNow(); });
}

void QrCloudRelayService::setState(State state)
{
    if (state == m_state)
        return;
    m_state = state;
    Q_EMIT stateChanged(state);
}

void QrCloudRelayService::handleMessage(const QString &text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return;
    const QJsonObject message = document.object();
    const QString type = message.value(u"type"_s).toString();
    try {
        if (type == u"connected"_s) {
            // Reset by the cloud's own message and not when the socket opens, so a connection that
            // opens but is closed before this greeting keeps lengthening the wait.
            m_reconnectAttempts = 0;
            if (m_menu)
                m_menu->syncNow();
        } else if (type == u"ping"_s) {
            send(QJsonObject{{u"type"_s, u"pong"_s}});
        } else if (type == u"waiter_call"_s) {
            const QString token = message.value(u"table_token"_s).toString();
            if (token.isEmpty())
                return;
            // The table is looked up before a ration is taken, because calls are counted by table
            // number; an unknown token uses up nothing.
            const std::optional<TableModel> table = m_tables.getTableByQrToken(token);
            if (!table)
                return;
            if (const std::optional<QrOrderRations::Refusal> refusal =
                    m_rations.takeCall(table->tableNumber, message.value(u"sender"_s).toString())) {
                qCDebug(logQrOrder).noquote()
                    << u"QR cloud waiter call of table %1 not passed on: %2"_s.arg(
                           QString::number(table->tableNumber), refusal->message);
                return;
            }
            alerts().callWaiter(table->tableNumber);
        } else if (type == u"order"_s) {
            // Not awaited: further frames, pings included, are handled while the order is being
            // placed.
            handleOrder(message);
        }
    } catch (...) {
        qCWarning(logQrOrder).noquote()
            << u"QR cloud message failed: "_s + AppException::from(std::current_exception()).message();
    }
}

// The message is taken by value because the coroutine may outlive the frame handler that passed
// it.
QCoro::Task<> QrCloudRelayService::handleOrder(QJsonObject message)
{
    const QString requestId = message.value(u"request_id"_s).toString();
    if (requestId.isEmpty())
        co_return; // nothing to answer to
    // Finished requests are looked up first, then those in progress. Only a request found in
    // neither is placed, so a repeat never makes a second order in either phase.
    if (const std::optional<QJsonObject> answered = m_answers.find(requestId)) {
        const QJsonObject ack = *answered;
        send(ack);
        Q_EMIT orderAnswered(ack);
        co_return;
    }
    if (const auto placing = m_placing.find(requestId); placing != m_placing.end()) {
        ++*placing; // answered with the first one's ack when it is placed
        co_return;
    }
    // Entered before the first suspension, so a repeat arriving during the placing finds it. With
    // two such repeats the count reaches 3 and the ack is sent three times.
    m_placing.insert(requestId, 1);
    const QJsonObject ack = co_await answerOrder(requestId, message);
    const int answers = m_placing.take(requestId);
    // A refusal for now only: the same request sent again later is placed.
    if (!ack.contains(u"retry_after"_s))
        m_answers.remember(requestId, ack);
    // The answer is remembered before it is sent. If the connection is gone by now, send() drops
    // the ack, and the cloud's repeat is answered from m_answers; orderAnswered is emitted either
    // way.
    for (int i = 0; i < answers; ++i) {
        send(ack);
        Q_EMIT orderAnswered(ack);
    }
}

// Every path ends in an ack: a ration refusal returns at once, while exceptions become a refusal
// text that is added at the end.
QCoro::Task<QJsonObject> QrCloudRelayService::answerOrder(QString requestId, QJsonObject message)
{
    QJsonObject ack = ackOf(requestId);
    QString refusal;
    const QString sender = message.value(u"sender"_s).toString();
    std::optional<std::pair<int, int>> counted; // the table and units taken from the rations
    try {
        const QString token = message.value(u"table_token"_s).toString();
        if (token.isEmpty())
            throw QrOrderValidationError(u"Missing table token"_s);
        const std::optional<TableModel> table = m_tables.getTableByQrToken(token);
        if (!table)
            throw QrOrderValidationError(u"Table not found"_s);
        const QJsonValue value = message.value(u"items"_s);
        // Named first: GCC 12 destroys a conditional's temporary twice inside a co_await.
        const QJsonArray items = value.isArray() ? value.toArray() : QJsonArray();
        const int tableNumber = table->tableNumber;
        const int units = QrOrderRations::unitsOf(items);
        // Taken before the order is placed, so orders that are in progress together all count
        // towards the caps.
        if (const std::optional<QrOrderRations::Refusal> rationed =
                m_rations.takeOrder(tableNumber, sender, units)) {
            ack.insert(u"success"_s, false);
            ack.insert(u"error"_s, rationed->message);
            // Without a wait the ack carries no retry_after, so handleOrder() remembers the
            // refusal and gives it again to repeats.
            if (rationed->wait.count() > 0)
                ack.insert(u"retry_after"_s, qint64(rationed->wait.count()));
            co_return ack;
        }
        // Set only once the rations are really taken; an earlier failure must give nothing back.
        counted = std::pair{tableNumber, units};
        const RestaurantOrder order =
            co_await m_shared.createOrderFromCustomerItems(items, tableNumber);
        ack.insert(u"success"_s, true);
        ack.insert(u"order_id"_s, order.orderId);
        co_return ack;
    } catch (const QrOrderValidationError &e) {
        // Validation messages go to the customer as they are. Any other error is logged with its
        // detail, and the customer gets a general sentence.
        refusal = e.message();
    } catch (...) {
        qCWarning(logQrOrder).noquote()
            << u"QR cloud order failed: "_s + AppException::from(std::current_exception()).message();
        refusal = u"Could not process this order"_s;
    }
    // For example, 3 units taken for table 5 are returned to that table and sender when creating
    // the order throws, so a failed order does not use up the customer's share.
    if (counted) // nothing was placed
        m_rations.giveBack(counted->first, sender, counted->second);
    ack.insert(u"success"_s, false);
    ack.insert(u"error"_s, refusal);
    co_return ack;
}

QrOrderAlerts &QrCloudRelayService::alerts() const
{
    // Looked up at each use, so a later QrOrderAlerts::setInstance() takes effect here too.
    return m_alerts ? *m_alerts : QrOrderAlerts::instance();
}
