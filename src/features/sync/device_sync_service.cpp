/*
 * Keeps one web socket open to the sync channel and passes changes between this device and the
 * account's others. connectNow fetches the token and opens the socket, sendAuth introduces the
 * device, and the server's "connected" message starts the catch-up: queued changes go up, then a
 * snapshot and a fresh download come in. Incoming changes run from handleMessage to the services
 * that own the records; the broadcast methods all leave through broadcastStateChange. m_socket
 * names the live connection, and callbacks from an earlier one are ignored by comparing against
 * it. Any loss goes through handleDisconnect, which schedules the next attempt.
 */
#include "features/sync/device_sync_service.h"

#include "core/exceptions/app_exception.h"
#include "core/storage/atomic_step.h"
#include "core/storage/secure_storage.h"
#include "core/sync/remote_copy_rule.h"
#include "core/sync/sync_guard.h"
#include "core/utils/iso_time.h"
#include "core/utils/json_view.h"
#include "core/utils/signal_await.h"
#include "features/catalogue/product_service.h"
#include "features/cloud/api_client.h"
#include "features/cloud/outbox.h"
#include "features/cloud/session_epoch.h"
#include "features/cloud/vendor_data_sync_service.h"
#include "features/inventory/cash_out_service.h"
#include "features/inventory/cash_reconciliation_service.h"
#include "features/orders/device_id_service.h"
#include "features/rooms/room_booking_service.h"
#include "features/rooms/room_service.h"
#include "features/settings/settings_service.h"
#include "features/sync/vendor_data_bootstrap_service.h"
#include "features/tables/floor_service.h"
#include "features/tables/order_repository.h"
#include "features/tables/table_service.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QWebSocket>

#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

Q_LOGGING_CATEGORY(deviceSyncLog, "device_sync")

QByteArray compact(const QJsonValue &value)
{
    // QJsonDocument takes an object or an array at its top level, so those are written directly
    // and other values take the detour below.
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    // A plain value is written inside a one-element array and the brackets are cut off: auth
    // becomes ["auth"] and then "auth", with quoting and escaping done by Qt.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

// An object with its members in the order given (QJsonObject sorts them).
QByteArray orderedObject(std::initializer_list<std::pair<const char *, QJsonValue>> members)
{
    QByteArray out = "{";
    for (const auto &[name, value] : members) {
        // Anything longer than the opening brace means a member has been written, so a comma is
        // due.
        if (out.size() > 1)
            out += ',';
        out += compact(QString::fromLatin1(name)) + ':' + compact(value);
    }
    return out + '}';
}

// The answer used when no other device replied; requestSnapshotCatchup recognises it by no_peers
// and applies nothing.
QJsonObject noPeers()
{
    return {{u"tables"_s, QJsonArray{}}, {u"orders"_s, QJsonArray{}}, {u"no_peers"_s, true}};
}

} // namespace

// One snapshot request waiting for its answer.
class SnapshotAnswer final : public QObject
{
    Q_OBJECT
public:
    bool answered = false;
    void answer(const QJsonObject &message)
    {
        // The first answer wins: a later one, from another device or from stop(), is dropped, so
        // done is emitted at most once.
        if (answered)
            return;
        answered = true;
        emit done(message);
    }
signals:
    void done(const QJsonObject &message);
};

// Shared between m_pending and the coroutine that waits on it, so taking it out of the map does
// not destroy the object being awaited.
struct DeviceSyncService::PendingSnapshot
{
    SnapshotAnswer answer;
};

DeviceSyncService &DeviceSyncService::instance()
{
    // Parented to the application object, which deletes it along with its other children while Qt
    // is still up, rather than at static destruction.
    static DeviceSyncService *service = new DeviceSyncService(Options{}, SyncOwners{}, QCoreApplication::instance());
    return *service;
}

// Publishes the same object in both roles: the channel that changes are sent through and the
// source of the connection's status.
void DeviceSyncService::registerShared()
{
    DeviceSyncBroadcaster::setInstance(&instance());
    DeviceSyncStatus::setInstance(&instance());
}

// Each function the caller left empty gets its default here, so the rest of the class calls them
// without checking. A function the caller supplied is kept.
DeviceSyncService::DeviceSyncService(Options options, SyncOwners owners, QObject *parent)
    : DeviceSyncStatus(parent), m_options(std::move(options)), m_owners(owners)
{
    if (!m_options.token) {
        m_options.token = []() -> QCoro::Task<QString> {
            const SecureStorage::ReadResult read =
                co_await SecureStorage::readEntry(QString::fromLatin1(SecureStorage::SessionToken));
            // A missing entry becomes an empty token, which connectNow takes as a reason to try
            // again later.
            co_return read.value.value_or(QString());
        };
    }
    if (!m_options.deviceId)
        m_options.deviceId = [] { return DeviceIdService::getOrCreateDeviceId(); };
    if (!m_options.wait)
        m_options.wait = [](Wait wait) { return wait; };
    // Adds 0, 1 or 2 seconds, so devices cut off together do not all return at the same moment.
    if (!m_options.jitterSeconds)
        m_options.jitterSeconds = [] { return int(QRandomGenerator::global()->bounded(3)); };
    if (!m_options.flush)
        m_options.flush = [] { return VendorDataSyncService::instance().flushPending(); };
    if (!m_options.refresh)
        m_options.refresh = [] { return VendorDataBootstrapService::instance().refreshNow(); };
    if (!m_options.localNow)
        m_options.localNow = [] { return QDateTime::currentDateTime(); };
    m_reconnect.setSingleShot(true);
    connect(&m_reconnect, &QTimer::timeout, this, [this] { connectNow(); });
    m_idle.setSingleShot(true);
    // Restarted by whatever is heard from the server. When it runs out the connection is treated
    // as lost even though the socket reported nothing, as happens when a network path dies
    // silently.
    connect(&m_idle, &QTimer::timeout, this, [this] {
        if (!m_socket)
            return;
        qCWarning(deviceSyncLog).noquote()
            << u"Device sync: nothing heard for %1 s, reconnecting"_s.arg(
                   QString::number(double(m_options.idleLimit.count()) / 1000));
        handleDisconnect(m_socket);
    });
}

DeviceSyncService::~DeviceSyncService()
{
    // Cleared first so that nothing during teardown schedules another attempt.
    m_running = false;
    dropSocket();
}

// Keeps the host and port of the API root and replaces the rest: an https root on port 8443 with
// path /api becomes wss on port 8443 with path /ws/sync. Any scheme other than https gives ws.
QUrl DeviceSyncService::addressFor(const QString &apiRoot)
{
    QUrl url(apiRoot);
    url.setScheme(url.scheme() == u"https"_s ? u"wss"_s : u"ws"_s);
    url.setPath(u"/ws/sync"_s);
    url.setQuery(QString());
    return url;
}

void DeviceSyncService::start()
{
    // A second call while running changes nothing; in particular it does not reset the back-off.
    if (m_running)
        return;
    m_running = true;
    m_attempts = 0;
    connectNow();
}

void DeviceSyncService::stop()
{
    m_running = false;
    m_reconnect.stop();
    dropSocket();
    setConnected(false);
    // The map is emptied before anyone is answered, because an answer may resume a waiting
    // requestSnapshotCatchup, which removes its own entry from m_pending. Answering at all lets
    // those waits end now instead of at their timeout.
    const auto pending = std::exchange(m_pending, {});
    for (const auto &entry : pending)
        entry->answer.answer(noPeers());
}

void DeviceSyncService::dropSocket()
{
    m_idle.stop();
    if (QWebSocket *socket = m_socket.data()) {
        // The order matters: with m_socket cleared and the signals cut, abort() cannot lead back
        // into handleDisconnect. Deletion is deferred because this can run inside one of the
        // socket's own signals.
        m_socket.clear();
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

// Opens a socket unless the service is stopped or already has one. Called by start() and by the
// reconnect timer.
QCoro::Task<> DeviceSyncService::connectNow()
{
    if (!m_running)
        co_return;
    QPointer self(this);
    QString token;
    // A token that cannot be read leaves the string empty and is handled like a missing one.
    try {
        token = co_await m_options.token();
    } catch (...) {
    }
    // While the token was being read the service may have been destroyed or stopped, or another
    // call may have opened a socket. self is tested first, since the other two are members.
    if (!self || !m_running || m_socket)
        co_return;
    // Without a token there is nothing to authenticate with, so the wait starts again and counts
    // as an attempt.
    if (token.isEmpty()) {
        scheduleReconnect();
        co_return;
    }
    const QUrl address =
        m_options.address.isEmpty() ? addressFor(ApiClient::cloudApiRoot()) : m_options.address;
    // The socket speaks for the session it was opened under, and for no later one.
    m_socketSession = SessionEpoch::instance().current();
    auto *socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    socket->setMaxAllowedIncomingFrameSize(quint64(m_options.maxFrameBytes));
    socket->setMaxAllowedIncomingMessageSize(quint64(m_options.maxFrameBytes));
    // Set before the handlers are connected and the socket opened, as each of them compares its
    // own socket with this one.
    m_socket = socket;
    connect(socket, &QWebSocket::connected, this, [this, socket, token] {
        if (socket != m_socket)
            return;
        // Started before authentication, so a server that accepts the connection and then says
        // nothing is given up as well.
        m_idle.start(m_options.idleLimit);
        sendAuth(socket, token);
    });
    connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString &text) {
        if (socket != m_socket)
            return;
        if (!SessionEpoch::instance().isCurrent(m_socketSession)) {
            // Its session ended: nothing it brings is applied, and the next one opens afresh.
            handleDisconnect(socket);
            return;
        }
        m_idle.start(m_options.idleLimit);
        handleMessage(text);
    });
    // Any other frame shows the connection alive as well.
    const auto heard = [this, socket] {
        if (socket == m_socket)
            m_idle.start(m_options.idleLimit);
    };
    connect(socket, &QWebSocket::binaryMessageReceived, this, heard);
    connect(socket, &QWebSocket::pong, this, heard);
    // A failure may raise both error and disconnected. The first to arrive clears m_socket, so the
    // other finds no match and one loss counts as one attempt.
    connect(socket, &QWebSocket::disconnected, this, [this, socket] { handleDisconnect(socket); });
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this, socket](QAbstractSocket::SocketError) {
        if (socket != m_socket)
            return;
        qCWarning(deviceSyncLog).noquote() << u"Device sync connect failed: "_s + socket->errorString();
        handleDisconnect(socket);
    });
    socket->open(address);
}

// A member coroutine, not a capturing lambda: the socket (and the connection holding such a
// lambda) may be gone when the device id arrives, while this frame keeps its own copies.
QCoro::Task<> DeviceSyncService::sendAuth(QPointer<QWebSocket> socket, QString token)
{
    QPointer self(this);
    try {
        const QString deviceId = co_await m_options.deviceId();
        // Reading the id may have taken long enough for the connection to be replaced; the token
        // belongs with the socket it was fetched for and is not sent on another.
        if (!self || !socket || socket != m_socket)
            co_return;
        if (!m_running) {
            dropSocket();
            co_return;
        }
        send(orderedObject({{"type", u"auth"_s},
                            {"access_token", token},
                            {"device_id", deviceId},
                            {"device_label", u"Windows Desktop"_s}}));
    } catch (...) {
        // The same test as above, since the failure may also arrive after the service or its
        // socket has gone.
        if (!self || !socket || socket != m_socket)
            co_return;
        qCWarning(deviceSyncLog).noquote()
            << u"Device sync connect failed: "_s + syncErrorText(std::current_exception());
        handleDisconnect(socket);
    }
}

// The one way out of a live connection other than stop() and destruction. The state is set to
// disconnected before the next attempt is planned, and a stopped service plans none.
void DeviceSyncService::handleDisconnect(QWebSocket *socket)
{
    if (socket != m_socket)
        return;
    dropSocket();
    setConnected(false);
    if (m_running)
        scheduleReconnect();
}

// The wait doubles with each failure: attempts 1 to 4 give 4, 8, 16 and 32 seconds, and from the
// fifth on 64 is capped to 60, each plus the jitter. Restarting the single timer means at most one
// attempt is pending.
void DeviceSyncService::scheduleReconnect()
{
    m_reconnect.stop();
    ++m_attempts;
    const int n = std::clamp(m_attempts, 0, 5);
    const auto base = std::min(std::chrono::seconds(1LL << (n + 1)), std::chrono::seconds(60));
    const Wait wait = base + std::chrono::seconds(m_options.jitterSeconds());
    m_reconnect.start(m_options.wait(wait));
}

// Text that is not a JSON object and messages of an unknown type are ignored without closing the
// connection.
void DeviceSyncService::handleMessage(const QString &text)
{
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isObject())
        return;
    const QJsonObject message = doc.object();
    const QString type = message.value(u"type"_s).toString();
    // The channel counts as connected from this message, not from the socket's own signal; until
    // then broadcasts are withheld. The back-off is reset here too, so a server that accepts
    // sockets but rejects the login still meets growing waits.
    if (type == u"connected"_s) {
        setConnected(true);
        m_attempts = 0;
        onReconnected();
    } else if (type == u"state_change"_s) {
        // Started but not awaited, so a change that has to wait does not hold up the messages
        // after it.
        applyLogged(message);
    } else if (type == u"snapshot_request"_s) {
        replyWithSnapshot(message);
    } else if (type == u"snapshot_response"_s) {
        resolveSnapshot(message);
    } else if (type == u"ping"_s) {
        send(orderedObject({{"type", u"pong"_s}}));
    }
}

// Local changes go up before anything is fetched, so the download can already include them. A
// failed flush does not stop the catch-up, but a session that ended meanwhile does.
QCoro::Task<> DeviceSyncService::onReconnected()
{
    QPointer self(this);
    const quint64 session = SessionEpoch::instance().current();
    try {
        co_await m_options.flush();
    } catch (...) {
    }
    if (!self || !SessionEpoch::instance().isCurrent(session))
        co_return;
    // The connection is noted before the download begins, so downloadApplied can tell whether it
    // is still the same one when the download ends.
    const quint64 asked = connection();
    // Not awaited: the snapshot from other devices and the download from the account run side by
    // side.
    requestSnapshotCatchup();
    try {
        co_await m_options.refresh();
    } catch (...) {
        qCWarning(deviceSyncLog).noquote()
            << u"Reconnect refresh failed: "_s + syncErrorText(std::current_exception());
        // A failed refresh leaves without reporting a download for this connection.
        co_return;
    }
    // Only a download of this very connection counts: one that began before a drop misses
    // what was sent while the channel was down.
    if (self)
        downloadApplied(asked);
}

// The last stop for errors from a remote change: they are logged, and stateChangeHandled is
// emitted after success and failure alike.
QCoro::Task<> DeviceSyncService::applyLogged(QJsonObject message)
{
    QPointer self(this);
    try {
        co_await applyRemoteStateChange(std::move(message));
    } catch (...) {
        qCWarning(deviceSyncLog).noquote()
            << u"Device sync apply failed: "_s + syncErrorText(std::current_exception());
    }
    if (self)
        emit stateChangeHandled();
}

QCoro::Task<> DeviceSyncService::applyRemoteStateChange(QJsonObject message)
{
    const QJsonValue idValue = message.value(u"id"_s);
    // Required for all kinds, even settings, whose handling does not use the id. That is why the
    // broadcast methods give each change a text id.
    if (!idValue.isString())
        throw AppException(u"The change has no id"_s);
    const QString id = idValue.toString();
    const QString entity = message.value(u"entity"_s).toString();
    // Anything other than "delete" is treated as an upsert. Settings, drawer records and closed
    // orders are handled before this flag is looked at.
    const bool isDelete = message.value(u"op"_s).toString() == u"delete"_s;
    const QJsonValue dataValue = message.value(u"data"_s);
    const bool hasData = dataValue.isObject();
    const QJsonObject data = dataValue.toObject();

    if (entity == u"settings"_s) {
        if (hasData)
            co_await m_owners.settingsService().applySharedSettingsFromApi(data);
        co_return;
    }
    if (entity == u"cash_out"_s || entity == u"cash_count"_s) {
        // Another till's drawer: stored beside this till's, never sent back.
        if (hasData)
            SyncGuard::runAsRemote([&] {
                if (entity == u"cash_out"_s)
                    m_owners.cashOutService().applyRemote(data);
                else
                    m_owners.drawerCountService().applyRemoteRecord(data);
            });
        co_return;
    }
    if (entity == u"closed_order"_s) {
        // Only news: what changed is read from the account, never taken from the frame.
        emit closedOrderChangedElsewhere(id);
        co_return;
    }
    static const QStringList records{u"table"_s, u"order"_s, u"product"_s,
                                     u"floor"_s, u"room"_s,  u"room_booking"_s};
    // A kind this device does not know is skipped quietly rather than reported as an error.
    if (!records.contains(entity))
        co_return;
    if (isDelete) {
        // Every owner takes a delete through its admit step: the delete's stamp against the
        // stored copy's, and nothing this device still owes the account.
        RemoteApply::remove(m_owners, entity, id,
                            RemoteCopyRule::stampOf(message.value(u"updatedAt"_s).toString()));
    } else if (hasData) {
        // An upsert without a data object never gets here; it is dropped without a message.
        RemoteApply::upsert(m_owners, entity, data);
    }
}

void DeviceSyncService::applyRemoteTablesAndOrders(const QJsonObject &map)
{
    RemoteApply::tablesAndOrders(m_owners, map, RemoteApply::queuedDeletes());
}

QCoro::Task<> DeviceSyncService::requestSnapshotCatchup()
{
    QPointer self(this);
    const quint64 session = SessionEpoch::instance().current();
    // Milliseconds times 1000 plus a random 0 to 999: at 1700000000000 ms with 42 drawn the id is
    // 1700000000000042. Two requests in the same millisecond are thus unlikely to collide.
    const QString requestId = QString::number(
        m_options.localNow().toMSecsSinceEpoch() * 1000 + QRandomGenerator::global()->bounded(1000));
    auto pending = std::make_shared<PendingSnapshot>();
    // Registered before the request goes out, so a reply finds its entry however fast it comes.
    m_pending.insert(requestId, pending);
    try {
        send(orderedObject({{"type", u"snapshot_request"_s}, {"request_id", requestId}}));
        // Ends with a reply, with the answer stop() gives, or empty at the timeout. A request that
        // send() dropped for want of a connection ends by one of the latter two.
        const std::optional<QJsonObject> reply = co_await SignalAwait(
            &pending->answer, &SnapshotAnswer::done, m_options.snapshotTimeout);
        if (!self)
            co_return;
        const QJsonObject answer = reply.value_or(noPeers());
        // Just a literal true marks an empty answer; a reply without the member is applied. A
        // snapshot that arrives after the session changed is discarded, so one account's tables
        // never land in the next.
        if (answer.value(u"no_peers"_s) != QJsonValue(true) &&
            SessionEpoch::instance().isCurrent(session))
            applyRemoteTablesAndOrders(answer);
    } catch (...) {
        if (self)
            qCWarning(deviceSyncLog).noquote()
                << u"Device sync snapshot request failed: "_s + syncErrorText(std::current_exception());
    }
    if (!self)
        co_return;
    // After a reply the entry has already been taken out and this does nothing; after a timeout or
    // an error it is what keeps the map from growing.
    m_pending.remove(requestId);
    // Emitted after a reply, a timeout or a failure, so it says that the catch-up is over, not
    // that anything was applied.
    emit snapshotCatchupFinished();
}

void DeviceSyncService::resolveSnapshot(const QJsonObject &message)
{
    const QJsonValue id = message.value(u"request_id"_s);
    if (!id.isString())
        return;
    // Taking the entry out means the first device to reply is used; a second reply, or one after
    // the timeout, finds a null pointer and is ignored.
    const auto pending = m_pending.take(id.toString());
    if (pending && !pending->answer.answered)
        pending->answer.answer(message);
}

void DeviceSyncService::replyWithSnapshot(const QJsonObject &message)
{
    // The asking device matches replies by this id, so a request without one could not be answered
    // usefully.
    if (!message.contains(u"request_id"_s))
        return;
    try {
        QJsonArray tables;
        for (const TableModel &table : m_owners.tableService().getTables())
            tables.append(table.toMap());
        QJsonArray orders;
        // Orders for which isKnownHereAlone holds are left out of what other devices receive.
        for (const RestaurantOrder &order : m_owners.orderRepository().getActiveOrders())
            if (!m_owners.orderRepository().isKnownHereAlone(order.orderId))
                orders.append(order.toMap());
        // The id is echoed as the JSON value it came as, keeping its type; resolveSnapshot accepts
        // text ids alone.
        send(orderedObject({{"type", u"snapshot_response"_s},
                            {"request_id", message.value(u"request_id"_s)},
                            {"tables", tables},
                            {"orders", orders}}));
    } catch (...) {
        qCWarning(deviceSyncLog).noquote()
            << u"Device sync snapshot reply failed: "_s + syncErrorText(std::current_exception());
    }
}

// Without an open connection the message is dropped, not queued. Missed changes are made up for by
// the catch-up in onReconnected.
void DeviceSyncService::send(const QByteArray &json)
{
    if (m_socket && m_socket->state() == QAbstractSocket::ConnectedState)
        m_socket->sendTextMessage(QString::fromUtf8(json));
}

void DeviceSyncService::broadcastStateChange(const QJsonValue &data, const QString &entity,
                                             const QString &id, const QString &op,
                                             const QDateTime &deletedAt)
{
    // A change being applied on behalf of another device must not go out again, or two devices
    // would keep sending it back and forth.
    if (SyncGuard::isApplyingRemote() || !connected())
        return;
    try {
        const QString clientTs = IsoTime::format(m_options.localNow().toLocalTime());
        // A valid deletedAt adds updatedAt in UTC, the stamp the receiver weighs against its
        // stored copy. The frame is built now, so it carries the data as it was at the call even
        // if it is sent later.
        QByteArray frame =
            deletedAt.isValid()
                ? orderedObject({{"type", u"state_change"_s},
                                 {"entity", entity},
                                 {"op", op},
                                 {"id", id},
                                 {"data", data},
                                 {"updatedAt", IsoTime::format(deletedAt.toUTC())},
                                 {"client_ts", clientTs}})
                : orderedObject({{"type", u"state_change"_s},
                                 {"entity", entity},
                                 {"op", op},
                                 {"id", id},
                                 {"data", data},
                                 {"client_ts", clientTs}});
        // A change made inside a step goes out once the step has landed: a step given up
        // sends nothing, so no other device holds a copy this device never stored.
        AtomicStep::afterCommit([self = QPointer(this), frame = std::move(frame)] {
            // The step may land after the service is gone, hence the guarded pointer; send() then
            // checks the connection afresh.
            if (self)
                self->send(frame);
        });
    } catch (...) {
        qCWarning(deviceSyncLog).noquote()
            << u"Device sync broadcast failed: "_s + syncErrorText(std::current_exception());
    }
}

namespace {
// Table and room numbers may be stored as a number or as text, while a change's id has to be text:
// 5 becomes "5" and "A5" stays as it is.
QString numberText(const QJsonValue &value)
{
    return value.isDouble() ? QString::number(value.toInteger()) : value.toString();
}
} // namespace

void DeviceSyncService::broadcastSettingsUpdate(const QJsonObject &data)
{
    // There is one settings record, so its id is a fixed word; the receiver would reject a change
    // without an id.
    broadcastStateChange(data, u"settings"_s, u"settings"_s, u"upsert"_s);
}
void DeviceSyncService::broadcastClosedOrderChange(const QString &orderId,
                                                   const QJsonObject &state)
{
    // The receiver reads just the id from this and announces it; the state is not applied there.
    broadcastStateChange(state, u"closed_order"_s, orderId, u"upsert"_s);
}
void DeviceSyncService::broadcastOrderUpsert(const QJsonObject &order)
{
    broadcastStateChange(order, u"order"_s, order.value(u"orderId"_s).toString(), u"upsert"_s);
}
void DeviceSyncService::broadcastOrderDelete(const QString &orderId, const QDateTime &at)
{
    // Deletes carry null data. Without a valid time the frame has no updatedAt, leaving the
    // receiver an empty text to take its stamp from.
    broadcastStateChange(QJsonValue::Null, u"order"_s, orderId, u"delete"_s, at);
}
void DeviceSyncService::broadcastTableUpsert(const QJsonObject &table)
{
    // Keyed by the table number, the same text broadcastTableDelete is given.
    broadcastStateChange(table, u"table"_s, numberText(table.value(u"tableNumber"_s)), u"upsert"_s);
}
void DeviceSyncService::broadcastTableDelete(const QString &tableNumber, const QDateTime &at)
{
    broadcastStateChange(QJsonValue::Null, u"table"_s, tableNumber, u"delete"_s, at);
}
void DeviceSyncService::broadcastFloorUpsert(const QJsonObject &floor)
{
    broadcastStateChange(floor, u"floor"_s, floor.value(u"id"_s).toString(), u"upsert"_s);
}
void DeviceSyncService::broadcastFloorDelete(const QString &floorId, const QDateTime &at)
{
    broadcastStateChange(QJsonValue::Null, u"floor"_s, floorId, u"delete"_s, at);
}
void DeviceSyncService::broadcastProductUpsert(const QJsonObject &product)
{
    broadcastStateChange(product, u"product"_s, product.value(u"id"_s).toString(), u"upsert"_s);
}
void DeviceSyncService::broadcastProductDelete(const QString &productId, const QDateTime &at)
{
    broadcastStateChange(QJsonValue::Null, u"product"_s, productId, u"delete"_s, at);
}
void DeviceSyncService::broadcastRoomUpsert(const QJsonObject &room)
{
    broadcastStateChange(room, u"room"_s, numberText(room.value(u"roomNumber"_s)), u"upsert"_s);
}
void DeviceSyncService::broadcastRoomDelete(const QString &roomNumber, const QDateTime &at)
{
    broadcastStateChange(QJsonValue::Null, u"room"_s, roomNumber, u"delete"_s, at);
}
void DeviceSyncService::broadcastRoomBookingUpsert(const QJsonObject &booking)
{
    broadcastStateChange(booking, u"room_booking"_s, booking.value(u"bookingId"_s).toString(),
                         u"upsert"_s);
}
void DeviceSyncService::broadcastRoomBookingDelete(const QString &bookingId, const QDateTime &at)
{
    broadcastStateChange(QJsonValue::Null, u"room_booking"_s, bookingId, u"delete"_s, at);
}

void DeviceSyncService::broadcastCashOut(const QJsonObject &entry)
{
    // Received through applyRemote on the other side, which stores it beside that till's own
    // entries.
    broadcastStateChange(entry, u"cash_out"_s, entry.value(u"id"_s).toString(), u"upsert"_s);
}

void DeviceSyncService::broadcastCashCount(const QJsonObject &count)
{
    // A count without a countId is identified by its business day instead, so the change does not
    // go out with an empty id.
    const QString id = count.value(u"countId"_s).toString();
    broadcastStateChange(count, u"cash_count"_s,
                         id.isEmpty() ? count.value(u"businessDayKey"_s).toString() : id,
                         u"upsert"_s);
}

#include "device_sync_service.moc"
