#pragma once

#include "core/storage/decoded_records.h"
#include "features/bill_arithmetic/order_summary_helper.h"
#include "models/restaurant_order.h"
#include "models/table_model.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <functional>
#include <optional>

class DeviceSyncBroadcaster;
class OrderRepository;
class Store;
class VendorDataPush;

// The dining tables (store `tables`, keyed by the table number in decimal) and the link between a
// table and the running order on it: start, bill printed, release after payment or cancellation,
// the running amount, the clean-up of forgotten tables and the QR tokens.
//
// A local save stamps `updatedAt` (UTC) on the very table passed in, stores it and hands its map
// to the device broadcast and the cloud push (neither awaited). Inside a remote apply (SyncGuard)
// a table is stored only when it is newer than the stored one (last writer wins; a missing time
// on either side lets it through) and nothing is stamped or sent. Tables leave no tombstone.
//
// Tables are read from the store at every call: every read sees the latest save. Reads throw
// AppException when a stored table cannot be read. All operations are synchronous.
class TableService final : public QObject
{
    Q_OBJECT
public:
    static constexpr auto BoxName = "tables";
    static constexpr auto ReservationsBoxName = "tableReservations";

    using Clock = std::function<QDateTime()>;      // now (UTC)
    using GstSource = std::function<GstSettings()>; // the tax settings at the moment of a bill

    static TableService &instance();
    // `floors` is read for the grouping by floor; `reservations` (may be null) loses the
    // reservation record of a released table. Null push and broadcast: the process-wide ones.
    TableService(Store &tables, Store &floors, OrderRepository &orders,
                 Store *reservations = nullptr, VendorDataPush *cloud = nullptr,
                 DeviceSyncBroadcaster *devices = nullptr, QObject *parent = nullptr);
    ~TableService() override;

    void setClock(Clock clock);
    void setGstSource(GstSource source);

    // Ascending number.
    [[nodiscard]] QList<TableModel> getTables() const;
    [[nodiscard]] std::optional<TableModel> getTable(int tableNumber) const;
    // The stored table's map form (empty when there is none), kept until the table changes: a
    // refresh compares every table of the account's answer with it.
    [[nodiscard]] QJsonObject storedMap(int tableNumber) const;
    // The tables standing on the floor, ascending number.
    [[nodiscard]] QList<TableModel> getTablesForFloor(const QString &floorId) const;
    // Floor name -> its available tables, for each floor in ascending id order; floors without an
    // available table are left out.
    [[nodiscard]] QList<QPair<QString, QList<TableModel>>> getAvailableTablesByFloor() const;

    // Answers whether the table was stored (a remote copy that is not newer is not). A local save
    // gives a table without a QR token a new one; a remote copy without a token keeps the stored
    // table's token.
    bool save(TableModel &table);
    // A table of the default layout: stored, sent to the account and to the other devices like a
    // local save, but stamped with DefaultLayoutTime, so that every copy the account or another
    // device holds (a running table among them) wins over it: a new device's defaults never
    // replace the account's tables.
    bool saveDefault(TableModel &table);
    // The time of the default layout's tables and floors: older than any real change.
    [[nodiscard]] static QDateTime defaultLayoutTime();
    // A local delete is broadcast stamped after the stored copy. A delete from elsewhere (under
    // the remote mark, stamped `deletedAt`) goes through the admit step: it removes nothing this
    // device owes the account, nor a copy stamped after it. Answers whether the table went.
    bool remove(int tableNumber, const std::optional<QDateTime> &deletedAt = std::nullopt);

    // The table becomes running with the order (its creation time, amount 0, no reservation).
    // A number without a table does nothing.
    void linkOrderToTable(const RestaurantOrder &order, int tableNumber);
    // The order is saved as open and its tables show "bill printed".
    void markOrderPrinted(const QString &orderId);
    // Only the tables holding the order show "bill printed"; the order keeps its status (a bill
    // that prints late never moves the kitchen's order back).
    void markTablesPrinted(const QString &orderId);
    // After payment: the running order is deleted (tombstone), orderSettled is signalled and its
    // tables are released. A missing order does nothing.
    void settleOrder(const QString &orderId);
    // Every table holding the order becomes available, without order, amount, start time or
    // reservation, and its reservation record goes. The order ended its sitting there: the
    // tables name it as their last closed bill.
    void releaseTablesForOrder(const QString &orderId);
    // The same for one table, whatever it holds (its last closed bill stays: a bill moved to
    // another table goes on there).
    void releaseTable(int tableNumber);
    // A table that is neither reserved nor holding an order becomes available with amount 0.
    void resetTable(int tableNumber);
    // The tables holding the order take its grand total as their running amount; nothing for
    // an order that is gone, paid or cancelled. A table whose printed bill no longer asks that
    // total runs again (billChangedAfterPrint): the guest's paper is out of date.
    void syncTableAmount(const QString &orderId);
    // Frees running tables whose order is gone (deleted elsewhere, or missing for more than 30
    // minutes since the table's last save) and deletes empty, zero-total orders older than 30
    // minutes with their tables released. Tables in print or reserved status are left alone.
    void cleanupEmptyRunningTables();

    // The table's QR token, made (a version-4 UUID) and saved when it has none. Throws
    // AppException("Table <n> not found") for a number without a table.
    QString getOrCreateQrToken(int tableNumber);
    [[nodiscard]] std::optional<TableModel> getTableByQrToken(const QString &token) const;
    // Gives every stored table without a QR token its own (a local save, pushed and broadcast),
    // for tables stored before tokens came with every table. Answers how many it gave.
    int ensureQrTokens();

    // The tables whose running order is this one.
    [[nodiscard]] QList<TableModel> tablesHolding(const QString &orderId) const;

signals:
    void tablesChanged(const QString &tableNumber);
    // settleOrder deleted this order (the open-order service forgets it).
    void orderSettled(const QString &orderId);
    // The bill printed for the table changed what it asks: the table runs again and the bill
    // must be printed again.
    void billChangedAfterPrint(int tableNumber, const QString &orderId);

private:
    // `ended`: the bill that ended its sitting there, named as the table's last closed bill.
    void releaseTable(int tableNumber, const std::optional<QString> &ended);
    // Frees the tables holding an order closed elsewhere once the current apply has returned.
    void releaseClosedOrderLater(const QString &orderId);
    // The same for an order deleted or discarded elsewhere, unless it is stored again by then.
    void releaseDeletedOrderLater(const QString &orderId);
    [[nodiscard]] std::optional<TableModel> read(const QString &key) const;
    [[nodiscard]] std::optional<TableModel> decode(const QString &key) const; // from the store
    [[nodiscard]] QDateTime now() const;
    bool saveStamped(TableModel &table, const QDateTime &stamp);
    // RemoteCopyRule's admit step for a copy of the table (or, with none, its delete).
    [[nodiscard]] bool admitRemote(const TableModel *incoming, int tableNumber,
                                   const std::optional<QDateTime> &deletedAt) const;
    VendorDataPush &cloud() const;
    DeviceSyncBroadcaster &devices() const;

    Store *m_tables;
    Store *m_floors;
    OrderRepository *m_orders;
    Store *m_reservations;
    VendorDataPush *m_cloud;
    DeviceSyncBroadcaster *m_devices;
    Clock m_clock;
    GstSource m_gst;
    DecodedRecords<TableModel> m_records;
    bool m_cleaningUp = false;
};
