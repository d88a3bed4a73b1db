#pragma once

#include "core/sync/device_sync_broadcaster.h"
#include "core/utils/json_view.h"
#include "features/cloud/device_sync_status.h"
#include "features/sync/sync_owners.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QWebSocket;

// The live channel between the devices of one cloud account, on the cloud's socket "/ws/sync".
//
// Every local change of a table, running order, product, floor, room, stay or the shared
// settings is sent at once as a "state_change" while the channel is connected (nothing is sent,
// nor kept for later, while it is not, or while a received change is being applied); the cloud
// passes it on to the account's other devices, and what they send is applied here through the
// record owners inside the remote mark (SyncGuard), through each owner's admit step
// (RemoteCopyRule), deletes included: a delete carries its stamp as "updatedAt". A product's
// stock figure is never taken from another device (stock travels as movements, through the
// account).
//
// Connecting: the stored access token (none: no socket, try again later), the socket, then the
// first frame {"type": "auth", "access_token", "device_id", "device_label": "Windows Desktop"}.
// The cloud's "connected" makes the channel connected (the footer's "Online") and starts the
// catch-up: the outbox is flushed, the other devices are asked for their tables and running
// orders (answered within 8 s or taken as "no_peers") and the account's data is downloaded. A
// lost connection, a refused open or a missing token is tried again after 4, 8, 16, 32, 60,
// 60... s (counted from a start or a "connected"), each plus 0-2 s, and so is a connection on
// which no frame (ping included) arrived for two ping intervals. "ping" is answered
// {"type": "pong"}; a "snapshot_request" with this device's tables and running orders.
//
// Every failure is logged on `device_sync` and swallowed. Single event loop.
class DeviceSyncService final : public DeviceSyncStatus, public DeviceSyncBroadcaster
{
    Q_OBJECT
public:
    using Wait = std::chrono::milliseconds;
    struct Options
    {
        // The stored access token ("" when there is none).
        std::function<QCoro::Task<QString>()> token;
        std::function<QCoro::Task<QString>()> deviceId;
        // The socket's address; empty: from the cloud API root.
        QUrl address;
        // How long to really wait for a wait the schedule asks (tests shorten it).
        std::function<Wait(Wait)> wait;
        // The extra whole seconds of a reconnect wait, 0 to 2.
        std::function<int()> jitterSeconds;
        Wait snapshotTimeout{std::chrono::seconds(8)};
        // A connection that brings no frame (the cloud's pings included) for this long is taken
        // as dead: two of the cloud's 30-second ping intervals.
        Wait idleLimit{std::chrono::seconds(60)};
        // A frame above this is refused by the socket (which then closes and reconnects)
        // before it is held in memory: room for a busy outlet's whole snapshot.
        qint64 maxFrameBytes = 16LL * 1024 * 1024;
        // The catch-up after "connected": the outbox flush and the download.
        std::function<QCoro::Task<>()> flush;
        std::function<QCoro::Task<>()> refresh;
        std::function<QDateTime()> localNow; // "client_ts" and the snapshot request ids
    };

    static DeviceSyncService &instance();
    // Registers the shared instance as the owners' broadcaster and the footer's status.
    static void registerShared();

    // Unset options take the process-wide sources.
    DeviceSyncService(Options options, SyncOwners owners,
                               QObject *parent = nullptr);
    ~DeviceSyncService() override;

    // "wss" for an "https" root, "ws" otherwise, and the path "/ws/sync".
    [[nodiscard]] static QUrl addressFor(const QString &apiRoot);

    void start(); // nothing when running
    void stop();
    [[nodiscard]] bool isRunning() const { return m_running; }

    // --- the owners' broadcasts ------------------------------------------------------------
    void broadcastSettingsUpdate(const QJsonObject &data) override;
    void broadcastOrderUpsert(const QJsonObject &order) override;
    void broadcastOrderDelete(const QString &orderId, const QDateTime &at) override;
    void broadcastTableUpsert(const QJsonObject &table) override;
    void broadcastTableDelete(const QString &tableNumber, const QDateTime &at) override;
    void broadcastFloorUpsert(const QJsonObject &floor) override;
    void broadcastFloorDelete(const QString &floorId, const QDateTime &at) override;
    void broadcastProductUpsert(const QJsonObject &product) override;
    void broadcastProductDelete(const QString &productId, const QDateTime &at) override;
    void broadcastRoomUpsert(const QJsonObject &room) override;
    void broadcastRoomDelete(const QString &roomNumber, const QDateTime &at) override;
    void broadcastRoomBookingUpsert(const QJsonObject &booking) override;
    void broadcastCashOut(const QJsonObject &entry) override;
    void broadcastCashCount(const QJsonObject &count) override;
    void broadcastRoomBookingDelete(const QString &bookingId, const QDateTime &at) override;
    // A closed bill voided or refunded here, once the account holds the change: the other
    // devices bring the account's copy in (entity "closed_order"; a device that does not know
    // the entity ignores it).
    void broadcastClosedOrderChange(const QString &orderId, const QJsonObject &state);

    // {"tables", "orders"} through the owners inside the remote mark (also the download's).
    void applyRemoteTablesAndOrders(const QJsonObject &map);
    // One received "state_change"; throws what its owner throws.
    QCoro::Task<> applyRemoteStateChange(QJsonObject message);
    // Asks the other devices for their tables and running orders and applies the answer.
    QCoro::Task<> requestSnapshotCatchup();

signals:
    // A "state_change" was applied (or failed and was logged).
    void stateChangeHandled();
    void snapshotCatchupFinished();
    // Another device voided or refunded a closed bill; the account holds the change.
    void closedOrderChangedElsewhere(const QString &orderId);

private:
    struct PendingSnapshot;

    QCoro::Task<> connectNow();
    // The "auth" frame once the device id is known.
    QCoro::Task<> sendAuth(QPointer<QWebSocket> socket, QString token);
    void handleDisconnect(QWebSocket *socket);
    void scheduleReconnect();
    void handleMessage(const QString &text);
    QCoro::Task<> onReconnected();
    QCoro::Task<> applyLogged(QJsonObject message);
    void replyWithSnapshot(const QJsonObject &message);
    void resolveSnapshot(const QJsonObject &message);
    // A delete carries its stamp as "updatedAt".
    void broadcastStateChange(const QJsonValue &data, const QString &entity, const QString &id,
                              const QString &op, const QDateTime &deletedAt = {});
    void send(const QByteArray &json);
    void dropSocket();

    Options m_options;
    SyncOwners m_owners;
    bool m_running = false;
    int m_attempts = 0;
    QTimer m_reconnect;
    QTimer m_idle; // restarted by every frame of the open socket
    QPointer<QWebSocket> m_socket;
    quint64 m_socketSession = 0; // the session the socket was opened under
    QHash<QString, std::shared_ptr<PendingSnapshot>> m_pending;
};
