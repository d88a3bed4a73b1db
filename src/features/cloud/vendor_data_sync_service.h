#pragma once

#include "core/sync/vendor_data_push.h"
#include "features/cloud/outbox.h"
#include "features/cloud/vendor_data_repository.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class CancelToken;

// Every push, delete, event and history read of the cloud account's vendor data.
//
// Record pushes (table, floor, product, room, room_booking, order) first queue the record's
// outbox key, then send the record's map; an applied upsert takes the key off the queue, a failed
// one leaves it for the next flush (an order also keeps its map as the order snapshot). A refused
// upsert means the account holds a newer copy: the key leaves and the account's copy is taken by
// the next download; for orders, a paid or cancelled copy the account holds as running (or a
// paid one it holds cancelled) is sent again stamped after the account's copy, and a running copy
// of an order the account holds closed closes it here. A running copy of an order closed here is
// never sent. An applied upsert takes off only the key it was sent for: a change made while the
// copy travelled keeps the key (and an order its snapshot) owed. Deletes are sent at once and
// queue their delete key only when they fail. Events (void/refund states, stock movements,
// drawer counts, audit entries) are queued under `pending_events` before they are sent (inside
// a step, in the step's transaction), each with an id, and that event leaves the queue when the
// cloud accepts it. A void/refund state goes only after its order: while this device owes the
// order's copy it waits in the queue (the flush sends keys before events), and one the account
// answers it does not hold the order for is kept aside until this device sends that order.
//
// flushPending() re-sends every queued key from the current local record (or the order
// snapshot), one at a time in queue order, then replays the queued events; a replay removes
// only the events it sent, so events queued while it waits survive. Flushes are single-flight:
// a flush asked for while one runs waits for it, and that flush then runs once more.
//
// Nothing is sent while no account is signed in (CloudSession): keys stay queued and failed
// events are queued without a log line, to be sent after the next sign-in. An answer that
// arrives after the session it was sent under ended (SessionEpoch) changes nothing: what it
// answered stays owed, and no copy it carries is taken. None of the pushes,
// deletes or flushes fails to its caller; the reads throw the repository's AppException.
//
// The record owners call the pushes only for local changes (SyncGuard), never inside a remote
// apply.
class VendorDataSyncService final : public QObject, public VendorDataPush
{
    Q_OBJECT
public:
    static constexpr auto PendingEventsKey = "pending_events";
    static constexpr auto SnapshotPrefix = "order_snapshot:";
    // Marks a queued void/refund state kept aside until its order is sent.
    static constexpr QLatin1StringView HeldKey{"held"};
    static constexpr int BatchSize = 100; // sent keys per durable write of the outbox
    static constexpr int SendWindow = 6;  // records of a batch push in flight at once

    // The local record of a kind by id, as its map; none when it is gone.
    using Lookup = std::function<std::optional<QJsonObject>(const QString &id)>;
    using SessionCheck = std::function<QCoro::Task<bool>()>;

    static VendorDataSyncService &instance();
    // Registers the shared instance as the record owners' push, the void/refund push included.
    static void registerAsPush();

    // Null/empty: the shared client, the process-wide outbox store and CloudSession.
    explicit VendorDataSyncService(ApiClient *client = nullptr, Outbox::StoreSource store = {},
                                   SessionCheck session = {}, QObject *parent = nullptr);
    ~VendorDataSyncService() override;

    // The record sources of the flush, per kind. The owners of the records register theirs
    // with the shared instance at start-up: the application for tables, floors, products and
    // running orders (AppInitializer), the rooms for rooms and stays.
    void setLookup(const QString &kind, Lookup lookup);
    // Told each void/refund state the cloud accepted (sent at once or replayed), so that its
    // owner clears the order's pending mark.
    void setVoidRefundAccepted(std::function<void(const QJsonObject &state)> accepted)
    {
        m_voidRefundAccepted = std::move(accepted);
    }

    // The orders closed here (answers the status word, "paid" or "cancelled", or none).
    // Registered by the application with the running orders' owner; until then no order counts
    // as closed here.
    using ClosedCheck = std::function<std::optional<QString>(const QString &orderId)>;
    void setClosedOrders(ClosedCheck closed) { m_closedHere = std::move(closed); }
    // Told each record the account refused (it holds a copy that stands over the one sent), with
    // the account's copy when its answer carries one, once the refused key is off the queue:
    // the application takes the account's copy at once, so that no edit is made here meanwhile
    // on the copy that lost (without a copy, it downloads the account's data). An order's copy
    // is told whatever its status (the owner's merge rule decides on it), except a closed copy
    // of this device sent again; told without a copy when the answer says closed but carries no
    // readable copy of the order.
    using RefusedCopy = std::function<void(const QString &kind, const QString &id,
                                           const std::optional<QJsonObject> &current)>;
    void setRefusedCopy(RefusedCopy refused) { m_refusedCopy = std::move(refused); }
    // UTC now, for the fresh stamp of a closed order sent again.
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

    [[nodiscard]] bool owes(const QString &kind, const QString &id) const override
    {
        return m_outbox.owes(kind, id);
    }

    [[nodiscard]] Outbox &outbox() { return m_outbox; }
    [[nodiscard]] VendorDataRepository &repository() { return m_repository; }

    // --- the record owners' push (started, not awaited) ---------------------------------
    void pushOrder(const QString &orderId, const QJsonObject &order) override;
    void pushTable(int tableNumber, const QJsonObject &table) override;
    void deleteTable(int tableNumber) override;
    QCoro::Task<> pushFloor(const QString &floorId, const QJsonObject &floor) override;
    QCoro::Task<> deleteFloor(const QString &floorId) override;
    void pushProduct(const QString &productId, const QJsonObject &product) override;
    // More than one product: every key queued in one write, then the products sent SendWindow
    // at a time (stopping after a window in which one failed; the rest wait for the next flush).
    void pushProducts(const QList<std::pair<QString, QJsonObject>> &products) override;
    void deleteProduct(const QString &productId) override;
    void pushRoom(const QString &roomNumber, const QJsonObject &room) override;
    void deleteRoom(const QString &roomNumber) override;
    void pushRoomBooking(const QString &bookingId, const QJsonObject &stay) override;
    void deleteRoomBooking(const QString &bookingId) override;
    void pushActivityLogEntry(const QJsonObject &entry) override;
    void pushStockMovement(const QJsonObject &movement) override;
    // More than one: queued in one write, sent one after another (stopping at the first that
    // fails) and taken off the queue in batches.
    void pushStockMovements(const QList<QJsonObject> &movements) override;
    void pushCashReconciliation(const QJsonObject &count) override;
    void pushCashOut(const QJsonObject &cashOut) override;
    void pushVoidRefundState(const QJsonObject &state) override;

    // --- the same, awaitable -------------------------------------------------------------
    // kind: "table", "floor", "product", "room", "room_booking".
    QCoro::Task<> sendRecord(QString kind, QString id, QJsonObject map);
    QCoro::Task<> sendOrder(QString orderId, QJsonObject order);
    // kind as above, or "order".
    QCoro::Task<> sendDelete(QString kind, QString id);
    // kind: "void_refund", "activity_log", "cash_reconciliation", "stock_movement", "cash_out".
    QCoro::Task<> sendEvent(QString kind, QJsonObject payload);

    QCoro::Task<> flushPending();
    // Waits for a flush at most `timeout`; the flush itself runs on to its end.
    QCoro::Task<> flushPendingNow(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    [[nodiscard]] bool isFlushing() const { return m_flushing; }

    // --- the store of queued events and order snapshots -------------------------------------
    [[nodiscard]] QList<QJsonObject> pendingEvents() const;
    // Returns the queued event's id.
    QString queueEvent(const QString &kind, const QJsonObject &payload);
    // Several events of one kind in one write; returns their ids in order.
    QStringList queueEvents(const QString &kind, const QList<QJsonObject> &payloads);
    [[nodiscard]] static QString snapshotKey(const QString &orderId);
    void saveOrderSnapshot(const QJsonObject &order);
    [[nodiscard]] std::optional<QJsonObject> getOrderSnapshot(const QString &orderId) const;
    void clearOrderSnapshot(const QString &orderId);

    // --- history reads (throw AppException) --------------------------------------------------
    QCoro::Task<QJsonObject> bootstrap(std::optional<qint64> since = std::nullopt);
    // One page (of VendorDataApi::PageSize) of the closed orders between from and to.
    QCoro::Task<QList<QJsonObject>> fetchOrderHistory(QDateTime from, QDateTime to, int page = 0);
    QCoro::Task<QList<QJsonObject>> fetchActivityLogHistory(QDateTime from, QDateTime to);
    QCoro::Task<QList<QJsonObject>> fetchStockMovementHistory(
        QDateTime from, QDateTime to, std::shared_ptr<CancelToken> cancelToken = {});
    QCoro::Task<QList<QJsonObject>> fetchRoomBookingHistory();
    QCoro::Task<QJsonObject> fetchRoomBookingFolio(QString bookingId);
    QCoro::Task<QList<QJsonObject>> fetchCashReconciliationHistory();
    QCoro::Task<QList<QJsonObject>> fetchCashOutHistory(QDateTime from, QDateTime to);

Q_SIGNALS:
    void flushFinished();
    // A paid copy of this device was refused because the account holds the bill paid by
    // another settle (another device's, made while the two could not hear of each other):
    // the bill was settled twice. `own` is the copy sent, `account` the account's copy.
    void settledTwice(const QString &orderId, const QJsonObject &own, const QJsonObject &account);

private:
    void pushRecordAfterStep(const QString &kind, const QString &id, const QJsonObject &map);
    void pushRecordsAfterStep(const QString &kind,
                              const QList<std::pair<QString, QJsonObject>> &records);
    void pushEventAfterStep(const QString &kind, const QJsonObject &payload);
    // Sends a record whose key is queued; false when it could not be sent (no session, a
    // failure), true when the cloud answered (applied or refused, the key handled).
    QCoro::Task<bool> sendQueuedRecord(QString kind, QString id, QJsonObject map);
    QCoro::Task<> sendQueuedRecords(QString kind, QList<std::pair<QString, QJsonObject>> records);
    // The account's closed copy of an order (none when it holds none); throws when the read
    // fails.
    QCoro::Task<std::optional<QJsonObject>> accountCopyOf(const QJsonObject &order);
    // Whether the account's copy is paid by another settle than this copy (another billed time).
    [[nodiscard]] static bool isOtherSettle(const QJsonObject &own, const QJsonObject &account);
    QCoro::Task<> flushOnce();
    QCoro::Task<> flushOne(QString key);
    QCoro::Task<> replayPendingEvents();
    // False when the account does not hold the order a void/refund state belongs to.
    QCoro::Task<bool> sendEventNow(const QString &kind, const QJsonObject &payload);
    // A void/refund state whose order this device still owes the account waits for it.
    [[nodiscard]] bool waitsForItsOrder(const QString &kind, const QJsonObject &payload) const;
    // The queued event is not sent again until its order has been sent (releaseHeldState),
    // unless an order was sent since `releasesBefore` (m_releases when the state left).
    void keepAside(const QString &id, const QJsonObject &payload, quint64 releasesBefore);
    void releaseHeldState(const QString &orderId);
    void markHeld(const std::function<bool(const QJsonObject &)> &which, bool held);
    QCoro::Task<> sendQueuedEvent(QString id, QString kind, QJsonObject payload);
    QCoro::Task<> sendQueuedEvents(QStringList ids, QString kind, QList<QJsonObject> payloads);
    void eventAccepted(const QString &kind, const QJsonObject &payload);
    void removeEvents(const QStringList &ids);
    [[nodiscard]] Store *openStore() const;

    Outbox::StoreSource m_store;
    Outbox m_outbox;
    VendorDataRepository m_repository;
    SessionCheck m_session;
    QHash<QString, Lookup> m_lookups;
    std::function<void(const QJsonObject &)> m_voidRefundAccepted;
    ClosedCheck m_closedHere;
    RefusedCopy m_refusedCopy;
    std::function<QDateTime()> m_clock;
    quint64 m_releases = 0; // orders the account answered for, counted by releaseHeldState
    bool m_flushing = false;
    bool m_flushAgain = false;
};
