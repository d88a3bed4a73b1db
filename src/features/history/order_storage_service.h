#pragma once

#include "models/order_record.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QJsonObject>
#include <QList>
#include <QStringList>

#include <QObject>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class DailySummaryService;
class OrderHistoryEvents;
class Store;
struct StoreIndexer;

// Where a void or refund goes to the cloud account: the order's whole void/refund state
// {"orderId", "voided", "voidReason", "voidedBy", "voidedAt", "refunds"}. Started, not awaited;
// it reports its own failures.
class VoidRefundPush
{
public:
    virtual ~VoidRefundPush() = default;
    virtual void pushVoidRefundState(const QJsonObject &state) = 0;
};

// Gives a voided order's units back to stock (only products that track stock change).
class VoidStockReturn
{
public:
    virtual ~VoidStockReturn() = default;
    virtual void returnToStock(const QString &productId, int quantity, const QString &orderId) = 0;
};

// The closed orders (paid and cancelled), one store per calendar month ("orders_2026_03"),
// listed under "orders_boxes" in `metadataBox` in the order each first received a record. The
// month stores are read through the database on demand. Each keeps an index beside it, written
// with every record in the same transaction (each key's time, status and void flag, and the days
// of its refunds); what is held of a month once it has been read is that index, so a range read
// decodes only the records it returns, and a day's refunds are read without the rest.
// Files, lists, finds and patches history records, voids and refunds them, and applies closed
// orders from the cloud account.
class OrderStorageService final
{
public:
    static constexpr auto MetadataBoxName = "metadataBox";
    static constexpr auto OrderBoxesKey = "orders_boxes";
    static constexpr int VoidedLimit = 500;
    // Decoded records kept for reads that repeat (the footer, the dashboard, report pages): a
    // few MB, so a year of history never sits in memory.
    static constexpr qsizetype DecodedLimit = 8000;

    using Clock = std::function<QDateTime()>;                 // local now
    using Opener = std::function<Store &(const QString &)>; // a month store, opened when needed

    // Null dependencies mean the process-wide ones: the catalogue's stock (CatalogueStockReturn)
    // and the process-wide cloud push (VendorDataPush::instance()).
    OrderStorageService(Store &metadata, DailySummaryService &summaries, Opener opener = {},
                        OrderHistoryEvents *events = nullptr, VoidRefundPush *cloud = nullptr,
                        VoidStockReturn *stock = nullptr);
    static OrderStorageService &instance();

    void setClock(Clock clock) { m_clock = std::move(clock); }

    [[nodiscard]] static QString boxNameForMonth(const QDateTime &time);
    [[nodiscard]] static std::optional<QDate> extractMonthFromBox(const QString &name);
    [[nodiscard]] QStringList getAllOrderBoxes() const;
    // The store that lists the month stores.
    [[nodiscard]] const Store &metadataStore() const noexcept { return *m_metadata; }
    Store &openBoxIfNeeded(const QString &name);
    // Opens the current month's store and the two before it, and indexes those that hold
    // records: an index that is missing is built off the UI thread, so the splash goes on.
    QCoro::Task<> preloadRecentMonths();
    // Every listed month's index checked, one month after another, and one that is missing
    // built off the UI thread, so that no later read builds it on the UI thread. Started after
    // the preload, not awaited; a failure is logged and the next month goes on.
    QCoro::Task<> indexListedMonthsInBackground();

    // Whether the order is filed as paid (voided bills included) in any month store: the month
    // of `time` is asked first, where a payment is usually filed.
    [[nodiscard]] bool isAlreadyPaid(const QString &orderId, const QDateTime &time);
    // Whether any month store holds a record under the id, whatever its status and even when it
    // cannot be read.
    [[nodiscard]] bool holds(const QString &orderId);
    // Files a paid record in the month of `time`; a day summary counts it only the first time.
    void savePaidOrder(const QString &orderId, const QDateTime &time, QJsonObject record);
    // Files a cancelled record with its reason, who cancelled and when; answers it as filed.
    QJsonObject saveCancelledOrder(const QString &actorName, const QString &orderId,
                                   const QDateTime &time, const QString &reason,
                                   QJsonObject record);

    // Paid (and with includeCancelled cancelled) records that are not voided, newest month and
    // newest id first, whose time lies within the given bounds (both inclusive).
    [[nodiscard]] QList<OrderRecord> fetchOrders(const std::optional<QDateTime> &start, int page,
                                                 int pageSize,
                                                 const std::optional<QDateTime> &end,
                                                 bool includeCancelled = false);
    [[nodiscard]] QList<OrderRecord> fetchVoided(const QDateTime &start,
                                                 const std::optional<QDateTime> &end);
    [[nodiscard]] std::optional<OrderRecord> getOrderById(const QString &orderId);
    // Merges figures into the record's "financialSummary". Throws AppException
    // "Order not found: <id>".
    void updateOrder(const QString &orderId, const QJsonObject &figures);
    // Takes the service charge off a paid bill, recomputing its figures; the day's summary
    // follows and the history is bumped.
    void removeServiceCharge(const OrderRecord &record);
    // A copy that carries the settling device's record ("financialSummary", "billItems",
    // "billedAt") is filed as that device filed it; a stored record without tenders takes that
    // device's figures. A copy whose "alsoSettled" lists another settle of the bill marks the
    // record as settled twice (the other settle being the one this record is not).
    // The received refunds replace the stored ones, matched by "refundId" (entries without one
    // by amount, time to the second and reason); a match keeps the stored id and returned units
    // when the cloud copy lacks them. A bill stored as paid keeps "paid" whatever the cloud
    // says; a differing cloud status is logged and kept as "cloudStatus" until the cloud agrees.
    void applyRemoteHistoryOrder(const QJsonObject &map);
    // The bill filed here was also settled on another device, at `otherSettle` (its billed
    // time): noted on the record ("alsoSettledAt") for its details. Nothing for a bill not filed.
    void markSettledTwice(const QString &orderId, const QDateTime &otherSettle);
    // Lines the table check had moved onto the bill filed here were paid on `paidOrderId` (settled
    // on another device) as well, for `amount`: noted on the record ("linesAlsoPaid") for its
    // details, on this device only. Nothing for a bill not filed.
    void markLinesPaidTwice(const QString &orderId, const QString &paidOrderId, double amount);
    // The cloud account has the order's void/refund state: later cloud copies may replace it.
    void markVoidRefundSynced(const QString &orderId);
    // The same, for the state the cloud accepted: a void or refund made while that state
    // travelled keeps the order pending until its own state is accepted.
    void markVoidRefundSynced(const QString &orderId, const QJsonObject &acceptedState);

    // Throws AppException "Order not found: <id>". The voided record, the day's summary and
    // the stock return commit together. A retry of a void that an older version left half-way
    // finishes it; nothing is stored twice.
    void voidOrder(const QString &orderId, const QString &reason, const QString &actorName);
    // `amount` must be finite, not negative and at most what is left of the bill (AppException
    // otherwise); a voided bill takes no refund (AppException "This bill was voided"). Every
    // refund is stored with its own "refundId": the one given, which makes a retry harmless (a
    // refund of that id is stored once), else a new UUID.
    // `returnedUnits` (product id -> units) are the units the refund gave back to stock, so that
    // a later void gives back only the rest. `lines` (positions in the bill's items) are the
    // lines the refund takes back, kept as the entry's "lines" so that reports can take them off
    // what was sold.
    void refundOrder(const QString &orderId, const std::optional<QString> &itemsDescription,
                     const QString &method, const QString &reason, const QString &refundedBy,
                     double amount, const QString &refundId = {},
                     const QHash<QString, int> &returnedUnits = {},
                     const std::optional<QList<int>> &lines = std::nullopt);
    // Per product id, the units of the order's lines not yet given back to stock by its refunds
    // or its void (none for an order that is not stored). Product ids in line order.
    [[nodiscard]] std::vector<std::pair<QString, int>> unitsLeftToReturn(const QString &orderId);
    [[nodiscard]] QList<RefundEntry> fetchRefundsInRange(const QDateTime &start,
                                                         const QDateTime &end);

    // The start-up check's view of what an interrupted step left in the months from `since`
    // on: voids whose summary or stock return never happened, and per order the units the
    // refunds made on `madeOn` say they gave back to stock (product id -> units). A refund
    // carries the id of the device that made it ("deviceId", when known there); with a device
    // given, those of other devices, and of none, are left out.
    [[nodiscard]] QStringList unfinishedVoids(const QDate &since);

    // A refund belongs to the period it was made in, as a credit note does. Drops from the
    // period's `bills` the refunds made after `end`, and appends every paid, unvoided bill of an
    // earlier period that had refunds made between `start` and `end`, holding those refunds
    // alone and marked `refundsOnly`.
    void attributeRefundsToPeriod(QList<OrderRecord> &bills, const QDateTime &start,
                                  const std::optional<QDateTime> &end);
    [[nodiscard]] QHash<QString, QHash<QString, int>>
    refundedUnits(const QDate &since, const std::optional<QString> &madeOn);

    // The change counter this history bumps on every filing, void, refund or cloud apply.
    [[nodiscard]] OrderHistoryEvents &events() const;

private:
    // The records indexed under `term` in the month stores from `since`'s month on.
    void visitMonthsFrom(const QDate &since, const QString &term,
                         const std::function<void(const QString &, const QByteArray &)> &visit);
    struct Found
    {
        Store *store = nullptr;
        QJsonObject record;
        bool readable = false;
    };
    [[nodiscard]] std::optional<Found> find(const QString &orderId);
    Found require(const QString &orderId);
    void voidInStep(const QString &orderId, const QString &reason, const QString &actorName);
    void saveSnapshot(const QString &orderId, const QDateTime &time, const QString &status,
                      QJsonObject &record);
    void listBox(const QString &name);
    void pushState(const QString &orderId, const QJsonObject &record);
    void finishVoid(Store &store, const QString &orderId, QJsonObject &record);
    // The keys of `store` whose bills had a refund on a day of the range (UTC days).
    [[nodiscard]] static QStringList keysRefundedIn(Store &store, const QDateTime &start,
                                                    const QDateTime &end);
    [[nodiscard]] QDateTime now() const;

    // What a range read needs to know of one stored record without decoding it.
    struct IndexEntry
    {
        enum Flag : quint8 { Paid = 1, Cancelled = 2, Voided = 4 };
        QString key;
        qint64 timeMs = 0; // the record's time as its reader takes it
        quint8 flags = 0;  // none for a value that is not a readable map
    };
    struct Decoded
    {
        OrderRecord record;
        quint64 lastUse = 0;
    };
    struct MonthIndex
    {
        const Store *store = nullptr;
        std::vector<IndexEntry> entries; // ascending key
        QHash<QString, Decoded> decoded; // records read lately, dropped when their key changes
        [[nodiscard]] bool contains(const QString &key) const;
    };
    MonthIndex &indexOf(const QString &name);
    void reindex(const QString &name, const QString &key);
    void forgetIndex(const QString &name);
    [[nodiscard]] static IndexEntry indexEntry(const QString &key, const QByteArray &json);
    // The index each month store keeps beside it (times, status, void flags, refund days).
    [[nodiscard]] static StoreIndexer monthIndexer();
    [[nodiscard]] static QString refundDayTerm(const QDate &utcDay);
    [[nodiscard]] std::optional<OrderRecord> decode(MonthIndex &index, const QString &key);
    void trimDecoded();

    Store *m_metadata;
    DailySummaryService *m_summaries;
    Opener m_opener;
    OrderHistoryEvents *m_events;
    VoidRefundPush *m_cloud;
    VoidStockReturn *m_stock;
    Clock m_clock;
    std::map<QString, MonthIndex> m_indexes;  // by store name; references stay valid
    qsizetype m_decodedCount = 0;             // records held decoded, over every month
    quint64 m_uses = 0;
    std::unique_ptr<QObject> m_watch;          // receives the month stores' change signals
    QSet<QString> m_undatedRefundsLogged;      // refunds without a readable time, logged once
};

// The history's read entry points for the dashboard, reconciliation and footer figures.
namespace OrderQueryService {
[[nodiscard]] QList<OrderRecord> getOrders(const std::optional<QDateTime> &start, int page,
                                           int pageSize, const std::optional<QDateTime> &end,
                                           OrderStorageService &history =
                                               OrderStorageService::instance());
// Today (the local calendar day of `now`) from 00:00:00 to 23:59:59.
[[nodiscard]] QList<OrderRecord> getTodayOrders(const QDateTime &now,
                                                OrderStorageService &history =
                                                    OrderStorageService::instance());
[[nodiscard]] QList<RefundEntry> fetchRefundsInRange(const QDateTime &start, const QDateTime &end,
                                                     OrderStorageService &history =
                                                         OrderStorageService::instance());
} // namespace OrderQueryService

// The history's change entry points for the order-details sheet.
namespace OrderMutationService {
[[nodiscard]] std::optional<OrderRecord>
getOrderById(const QString &orderId,
             OrderStorageService &history = OrderStorageService::instance());
void removeServiceCharge(const OrderRecord &record,
                         OrderStorageService &history = OrderStorageService::instance());
} // namespace OrderMutationService
