#pragma once

#include "core/enums/enums.h"
#include "core/sync/remote_copy_rule.h"
#include "features/bill_arithmetic/order_summary_helper.h"
#include "features/tables/order_merge.h"
#include "models/restaurant_order.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

class DeviceSyncBroadcaster;
class Store;
class VendorDataPush;

// The one store of running orders (`activeOrdersBox`, keyed by order id), with the tombstones of
// deleted orders (`orderTombstonesBox`: id -> UTC deletion time). Every order lives here from its
// creation until it is paid, cancelled, discarded or cleaned up; everybody reads and writes
// running orders through it.
//
// A local save stamps `updatedAt` (UTC), removes the order's tombstone and hands the map to the
// device broadcast and the cloud push (neither awaited). Inside a remote apply (SyncGuard) an
// incoming copy is stored as it is, and only when it is newer than both the tombstone and the
// stored copy (last writer wins, RemoteCopyRule) and this device owes the account no change of
// it; nothing is stamped, pushed or broadcast.
//
// Lines are the exception to the whole copy: each save puts what it changed of the lines down to
// this device (RestaurantOrder::lineUnits), and a copy from elsewhere that both sides count is
// joined with the stored one, whichever stands: the standing copy takes the units the other
// holds and it never saw (two tills added to one bill while they could not hear of each other).
// Such a join is this device's change, stamped, pushed and broadcast once the apply is over.
//
// A paid or cancelled order is final. close() marks it so (its tombstone becomes
// {"at": time, "status": status word} instead of the plain deletion time) and pushes the closed
// copy; from then on no
// running copy of that id is stored, pushed or broadcast here, whatever its stamp. A closed copy
// arriving from elsewhere closes the order here too.
//
// The same store keeps the order-id generator's day counters ("order_seq_" + yyMMdd); they are
// meta values, read and written only through getMeta and saveMeta, and listings skip them.
//
// Decoded orders are cached per key; the store's change signal drops a key from the cache, so a
// listing decodes only what changed since the last one. All operations are synchronous: a write
// is durable when it returns and throws StoreError when the store fails.
class OrderRepository final : public QObject
{
    Q_OBJECT
public:
    static constexpr auto BoxName = "activeOrdersBox";
    static constexpr auto TombstonesBoxName = "orderTombstonesBox";
    static constexpr auto SequenceKeyPrefix = "order_seq_";
    // The counter of the bills' numbers of the day ("order_seq_day_" + yyMMdd), a meta value
    // like the id counters, which a restore never rolls back either.
    static constexpr auto DayNumberKeyPrefix = "order_seq_day_";
    // The mark of an untouched counter bill saved here and sent nowhere yet
    // ("order_seq_kept_here_" + id: 1), a meta value beside the bill, so that a restart still
    // keeps the bill here alone.
    static constexpr auto SentNowhereKeyPrefix = "order_seq_kept_here_";

    // UTC now, for updatedAt stamps and tombstones.
    using Clock = std::function<QDateTime()>;

    // Over the stores opened at start-up; created on first use.
    static OrderRepository &instance();
    // Each null dependency means the process-wide one, looked up at each use.
    OrderRepository(Store &orders, Store &tombstones, VendorDataPush *cloud = nullptr,
                    DeviceSyncBroadcaster *devices = nullptr, QObject *parent = nullptr);
    ~OrderRepository() override;

    void setClock(Clock clock);
    // This installation's id, which the counts of the lines it puts on an order go under.
    void setDeviceId(std::function<QString()> deviceId);
    // Whether an order was made on this device: such a bill takes this device's number of the
    // day with its first line, as does one made elsewhere that this device held empty. The
    // open-order service sets it.
    void setMadeHere(std::function<bool(const QString &orderId)> madeHere);
    // This till's prefix of its numbers of the day (KitchenPrefix's, chosen with the first
    // number when none is set yet, by default).
    void setDayPrefixSource(std::function<QString()> prefix);
    // The tax settings a joined copy's figures are computed with (the settings' by default).
    void setGstSource(std::function<GstSettings()> source);

    // None when absent, and also when the stored value is not a readable order.
    [[nodiscard]] std::optional<RestaurantOrder> getById(const QString &orderId) const;
    // The stored order's map form (getById's order through toMap), kept until the order changes:
    // a download compares what it brings against it. Empty when there is no readable order.
    [[nodiscard]] QJsonObject storedMap(const QString &orderId) const;
    // Every readable order whose status is not paid, in ascending id order.
    [[nodiscard]] QList<RestaurantOrder> getActiveOrders() const;
    // Every readable order whose status is one of these.
    [[nodiscard]] QList<RestaurantOrder> getByStatus(const QList<OrderStatus> &statuses) const;
    // The first active order whose table number is exactly the number in decimal ("07" is not 7).
    [[nodiscard]] std::optional<RestaurantOrder> getActiveOrderForTable(int tableNumber) const;
    [[nodiscard]] std::optional<RestaurantOrder> getActiveOrderForRoom(const QString &roomNo) const;
    // As getActiveOrderForRoom, passing over orders that are not open.
    [[nodiscard]] std::optional<RestaurantOrder> getOpenOrderForRoom(const QString &roomNo) const;

    // Local: stores a copy stamped with now (the given order is not changed), and gives a bill
    // made here that holds its first line the next number of the day with it; refused (false)
    // for an order closed here. Remote: stores the order as it is unless the closed mark, the
    // tombstone, the stored copy or a change still owed to the account says otherwise; a paid
    // or cancelled copy closes the order here instead. Answers whether the order was stored.
    bool save(const RestaurantOrder &order);
    // Closes the order for good as paid or cancelled, inside the caller's step: the closed copy
    // is stamped later than any copy stored here, marked closed and handed to the cloud push,
    // and returned. It names this till by its kitchen prefix ("Till A"), chosen now when it has
    // none yet. The
    // running copy stays for the caller to remove in the same step. `billRecord` is the history
    // record the step filed: a settle's figures, lines and tax settings ("financialSummary",
    // "billItems", "gstEnabled", "gstPercent") and a cancel's "voidReason", "voidedBy" and
    // "voidedAt" travel with the closed copy, so the account and the other devices hold the bill as
    // this device does.
    RestaurantOrder close(const RestaurantOrder &order, OrderStatus status,
                          const QJsonObject &billRecord = {});
    // The status of an order closed here (paid or cancelled), or none.
    [[nodiscard]] std::optional<OrderStatus> closedStatus(const QString &orderId) const;
    // The last number of the day this till gave a bill, with its prefix ("A-12"); none before
    // its first bill of the day.
    [[nodiscard]] std::optional<QString> lastKitchenNumber() const;
    // The till that closed an order closed here, as its closed copy named it ("Till B"); none
    // when the copy named none or the order is not closed.
    [[nodiscard]] std::optional<QString> closedOn(const QString &orderId) const;
    // The units kept aside of a closed or let-go order, by kind, by identity: kept on its mark.
    [[nodiscard]] QMap<QString, QStringList>
    keptAsideOf(const QString &orderId, const QString &key = QStringLiteral("keptAside")) const;
    // Removes the order (when stored), writes its tombstone, signals orderDeleted and, for a
    // local delete, broadcasts it stamped after the stored copy. No cloud request is made for a
    // delete. A delete from elsewhere (under the remote mark, stamped `deletedAt`) goes through
    // the admit step: it removes nothing this device owes the account, nor a copy stamped after
    // it; its tombstone carries its stamp. Answers whether the order went.
    bool remove(const QString &orderId, const std::optional<QDateTime> &deletedAt = std::nullopt);
    // Lets go of a draft that is empty here (no lines, no payments), inside the caller's step:
    // the running copy goes, and its closed copy, a discarded draft, goes to the account and the
    // other devices, so that no ghost of it runs anywhere (an untouched counter bill, never
    // sent, only goes here). It is stamped 1 ms after the empty
    // copy it closes, not now: a copy with lines saved elsewhere after that copy was seen is
    // stamped at or after it and keeps the order running, here too (the tombstone keeps the
    // empty copy's stamp, so that copy is taken back). False, with nothing changed, for an order
    // that is not stored, is closed, or has lines or payments.
    bool discard(const QString &orderId);
    // A counter bill that never held a line and has nothing put on it (the next quick bill a
    // settle opens): it stays on this device, neither pushed nor broadcast, until it is given
    // something, and letting it go sends nothing, as no other device or the account knows it.
    [[nodiscard]] static bool isUntouchedCounterBill(const RestaurantOrder &order);
    // Such a bill saved here and sent nowhere yet.
    [[nodiscard]] bool isKnownHereAlone(const QString &orderId) const;
    // The account holds the order closed (its news of closes, or its answer to a push of the
    // order): through the merge rule as a close that is final there, unless this device owes the
    // account a change of it (sent first; the answer decides). A discarded draft goes as a
    // discard from elsewhere does. Answers whether the order changed here.
    bool applyAccountClose(const RestaurantOrder &order,
                           const std::optional<RestaurantOrder> &beyond = std::nullopt);
    // The account's closed record's "beyondClose" (OrderMerge::Incoming::beyond), if readable.
    [[nodiscard]] static std::optional<RestaurantOrder> beyondCloseOf(const QJsonObject &record);
    // The account's running copy in its answer to this device's push (a copy it joined units
    // into, or one that stood): through the merge rule as any copy, and when stored here, passed
    // on to the other devices, which would hear of the account's copy only at their next
    // download. Answers whether the order changed here.
    bool applyAccountAnswer(const RestaurantOrder &order);
    [[nodiscard]] static bool isClosedStatus(OrderStatus status)
    {
        return status == OrderStatus::paid || status == OrderStatus::cancelled;
    }


    // The deletion time of a deleted order; none without a tombstone or when it does not parse.
    [[nodiscard]] std::optional<QDateTime> tombstoneOf(const QString &orderId) const;
    [[nodiscard]] bool hasTombstone(const QString &orderId) const;

    // Raw meta values of the store (an undefined value when absent).
    void saveMeta(const QString &key, const QJsonValue &value);
    [[nodiscard]] QJsonValue getMeta(const QString &key) const;
    [[nodiscard]] static bool isMetaKey(const QString &key);

    // After this till's first full download since a restore: every running bill with lines names
    // the restore (LineUnits::withSource), sent as this till's change, so a device holding
    // units this till forgot in it learns that they are forgotten (OrderMerge::keepApart).
    void nameRestore();
    // Bills closed here holding units beyond their close, after a restore heard of: what their
    // devices forgot is kept apart now (OrderMerge::review).
    void reviewClosedBills();
    // A restore was heard of and the review of closed bills it asks is not over (a stop came
    // between): LeftOverLines reviews at start.
    [[nodiscard]] bool reviewOwed() const;
    // After a download: each running order the account listed (`listed`, as it listed them)
    // that lacks what this till holds of it is sent again (OrderMerge::owesAccount).
    void sendWhatTheAccountLacks(const QList<RestaurantOrder> &listed);

signals:
    // An order key was put or removed (meta keys are left out). Screens redraw on it.
    void ordersChanged(const QString &orderId);
    // After remove(), local and remote alike.
    void orderDeleted(const QString &orderId);
    // The order was deleted or discarded elsewhere and is gone here now (after orderDeleted).
    void deletedElsewhere(const QString &orderId);
    // The order was paid or cancelled elsewhere (a closed copy arrived, or the account holds it
    // closed) and is closed here now.
    void closedElsewhere(const QString &orderId);
    // An order is being closed elsewhere without lines this device had put on it: `lines` is
    // the order as it ran here holding only those. Emitted before the running copy goes, so a
    // listener (directly connected) can keep them in the same step.
    void linesLeftOver(const RestaurantOrder &lines);
    // Units kept aside of an order (linesLeftOver; by kind) that the close standing at the
    // account saw after all: they leave the bill they were kept for. Inside the step that
    // decides it.
    void linesTakenBack(const QString &fromOrderId, const QMap<QString, qint64> &units);
    // An order (`from`, as it ran) was closed elsewhere without units their own device forgot
    // in a restore: they are on `on`, the bill of OrderMerge::keptApartId, for the cashier to
    // collect or cancel. After the step.
    void linesKeptApart(const RestaurantOrder &from, const RestaurantOrder &on);
    // A paid copy (its payments adding up to its bill) of an order this device cancelled: the
    // bill was settled elsewhere while it was cancelled here. Closed here is final; a listener
    // may still undo what the cancel did.
    void paidAfterCancelHere(const RestaurantOrder &paid);
    // A paid copy from elsewhere whose payments do not cover what the bill comes to here: it
    // was refused and the bill runs on here. The cashier is told.
    void shortPaymentRefused(const RestaurantOrder &paid);
    // A running copy of an order closed here, made elsewhere before the close was heard of:
    // what it did to the units of the order moved on elsewhere follows them.
    void copyAfterCloseHere(const RestaurantOrder &copy);

private:
    struct Decoded
    {
        std::optional<RestaurantOrder> order;
        QString error;       // why it is not an order
        bool logged = false; // the listing has logged this stored value
        std::optional<QJsonObject> map; // the order's map form, made when first asked
    };
    // Decodes (or takes from the cache) the order under a key that is present.
    Decoded &decoded(const QString &key) const;
    template <typename Keep> QList<RestaurantOrder> listWhere(Keep keep) const;
    [[nodiscard]] QDateTime now() const;
    // The next number of the day (local date), counted in the store.
    [[nodiscard]] int takeDayNumber(const QString &prefix);
    // This till's prefix; when none is set yet, one no bill here carries is chosen and kept.
    [[nodiscard]] QString dayPrefix() const;
    bool applyRemote(const RestaurantOrder &order);
    // The other devices hear of the running copy stored here once the apply that stored it is
    // over (a broadcast under the remote mark is not sent).
    void passOnLater(const QString &orderId);
    // What this device holds of the order, as the merge rule reads it.
    [[nodiscard]] OrderMerge::Held held(const QString &orderId) const;
    // The merge rule's decision on what arrived, applied in one step. Answers whether the
    // order changed here.
    bool apply(const OrderMerge::Incoming &incoming);
    // Stamps, stores and pushes the order as it is (counts included), and broadcasts it unless
    // told not to (an apply broadcasts once it is over).
    void storeLocal(const RestaurantOrder &order, const std::optional<RestaurantOrder> &stored,
                    bool broadcast = true);
    [[nodiscard]] static QString sentNowhereKey(const QString &orderId);
    [[nodiscard]] bool isSentNowhere(const QString &orderId) const;
    void forgetSentNowhere(const QString &orderId);
    // Removes the running copy and leaves the tombstone (unless closed), signalling the delete.
    void erase(const QString &orderId, const QDateTime &at, const LineUnits &units = {});
    // A deletion's tombstone, with the units the removed copy counted.
    void putTombstone(const QString &orderId, const QDateTime &at, const LineUnits &units);
    [[nodiscard]] LineUnits tombstoneUnitsOf(const QString &orderId) const;
    void noteKeptAside(const QString &orderId, const QMap<QString, QStringList> &units, bool kept,
                       const QString &key = QStringLiteral("keptAside"));
    // X's units kept aside here for X's sitting, when `orderId` is keptApartId(X).
    [[nodiscard]] QMap<QString, QStringList> keptOnASittingFor(const QString &orderId) const;
    // The stamp of a local change of the order (SyncClock's hybrid clock).
    [[nodiscard]] QDateTime stampAfter(const QString &orderId,
                                       const std::optional<QDateTime> &stored) const;
    // Lets go (linesLeftOver) of lines the merge rule kept aside.
    void letGoLeftOver(const QString &orderId, const std::optional<RestaurantOrder> &lines);
    // The closed mark, with the till that closed it (when told), what the close counted and the
    // running copy as it stood, when it held units the close never saw.
    void markClosed(const QString &orderId, OrderStatus status, const QDateTime &at,
                    const std::optional<QString> &closedOn, const LineUnits &units,
                    const std::optional<RestaurantOrder> &closedFrom = std::nullopt);
    [[nodiscard]] std::optional<RestaurantOrder> closedFromOf(const QString &orderId) const;
    void noteClosedFrom(const QString &orderId, const RestaurantOrder &running);
    // By device, the latest restore generation heard of here (OrderMerge::restoresNamed).
    [[nodiscard]] QMap<QString, qint64> restoresHeard() const;
    // Notes the restores `copy` names; answers whether one was news here.
    bool hearRestores(const RestaurantOrder &copy);
    // Applies a keepApart effect of order `fromOrderId` in the open step; answers the bill.
    std::optional<RestaurantOrder> applyKeepApart(const QString &fromOrderId,
                                                  const OrderMerge::Effect &effect);
    // Joins what a close the account holds counted into the order's mark.
    void noteClosedUnits(const QString &orderId, const LineUnits &units);
    // Joins `bill` (OrderMerge's keepApart) into that bill here, as this device's change;
    // answers the bill as stored, none when nothing changed (it holds them, or it is closed).
    std::optional<RestaurantOrder> keepApart(const RestaurantOrder &bill);
    // Units kept apart (by kind, by identity) that a close saw after all come off the bill they
    // were kept apart on; answers the units of each kind not found there.
    QMap<QString, QStringList> takeBackApart(const QString &fromOrderId,
                                             const QMap<QString, QStringList> &ids);
    VendorDataPush &cloud() const;
    DeviceSyncBroadcaster &devices() const;

    Store *m_orders;
    Store *m_tombstones;
    VendorDataPush *m_cloud;
    DeviceSyncBroadcaster *m_devices;
    Clock m_clock;
    std::function<bool(const QString &)> m_madeHere;
    std::function<QString()> m_dayPrefix;
    std::function<QString()> m_deviceId;
    std::function<GstSettings()> m_gst;
    // The bill's payable total from its lines, with the tax settings of the till.
    [[nodiscard]] double billTotal(const RestaurantOrder &order) const;
    [[nodiscard]] static bool chargedLinesChanged(const QList<CartItem> &before,
                                                  const QList<CartItem> &after);
    mutable QHash<QString, Decoded> m_cache;
};
