#pragma once

#include "models/restaurant_order.h"
#include "models/table_model.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <optional>

class CashOutService;
class CashReconciliationService;
class FloorService;
class OrderRepository;
class ProductService;
class RoomBookingService;
class RoomService;
class SettingsService;
class TableService;

// The record owners that changes received from the cloud account or another device are applied
// through. Each null owner means the process-wide one, looked up at each use.
struct SyncOwners
{
    TableService *tables = nullptr;
    OrderRepository *orders = nullptr;
    ProductService *products = nullptr;
    FloorService *floors = nullptr;
    RoomService *rooms = nullptr;
    RoomBookingService *bookings = nullptr;
    SettingsService *settings = nullptr;
    CashOutService *cashOuts = nullptr;
    CashReconciliationService *drawerCounts = nullptr;

    [[nodiscard]] TableService &tableService() const;
    [[nodiscard]] OrderRepository &orderRepository() const;
    [[nodiscard]] ProductService &productService() const;
    [[nodiscard]] FloorService &floorService() const;
    [[nodiscard]] RoomService &roomService() const;
    [[nodiscard]] RoomBookingService &bookingService() const;
    [[nodiscard]] SettingsService &settingsService() const;
    [[nodiscard]] CashOutService &cashOutService() const;
    [[nodiscard]] CashReconciliationService &drawerCountService() const;
};

// What every remote apply shares.
namespace RemoteApply {

// The delete keys ("table:7:delete") owed to the cloud account now: a record whose delete is
// still owed was deleted here, and a copy that arrives meanwhile must not bring it back.
[[nodiscard]] QSet<QString> queuedDeletes();

// A table received from elsewhere, through its owner's newer-copy rule, inside the remote mark.
// When it was stored and comes neither reserved nor holding this device's reservation, the
// reservation record kept here for that table is filed in the history as cancelled: the other
// device freed or started the table, and the record would otherwise reserve it again at the
// next load pass (and push that to every device). Answers whether it was stored.
bool table(const SyncOwners &owners, TableModel table);
// A running order received from elsewhere, inside the remote mark.
bool order(const SyncOwners &owners, const RestaurantOrder &order);

// One copy of a record of any kind ("table", "order", "floor", "product", "room",
// "room_booking") from elsewhere, through its owner's admit step inside the remote mark. A
// product keeps the stock figure held here (stock travels as movements). A floor's store write
// is done when this returns. Throws what decoding the copy throws.
void upsert(const SyncOwners &owners, const QString &kind, const QJsonObject &map);
// A delete from elsewhere, stamped `deletedAt` (none: unstamped), through its owner's admit step
// inside the remote mark: it removes nothing this device owes the account, nor a copy stamped
// after it. Throws AppException for a table number that is not a number.
void remove(const SyncOwners &owners, const QString &kind, const QString &id,
            const std::optional<QDateTime> &deletedAt);
// The account refused this device's copy of a record: its own copy (`current`, when its answer
// carried one) is taken at once; a running order's copy taken goes on to the other devices (the
// account may have joined into it units they lack). Without one, or with one that names another
// record or cannot be read, nothing is taken and a download is asked for at once.
void refusedCopy(const SyncOwners &owners, const QString &kind, const QString &id,
                 const std::optional<QJsonObject> &current);

// Whether the owner of a record kept by its updated-at (table, running order, room, stay) would
// pass over this copy of it by its stamp (RemoteCopyRule): the stored copy has an updated-at and
// the copy's is missing, unreadable, earlier, or well ahead of the account's clock. An equal
// stamp is left to the owner (the tie is broken on the copies' content).
// Read from the map, before the copy is decoded: decoding a running order costs far more, and a
// refresh brings every record again.
[[nodiscard]] bool isNotNewer(const QJsonObject &map,
                              const std::optional<QDateTime> &storedUpdatedAt);

// One element of a list from elsewhere (a download, another device's snapshot), read and applied
// by `apply`: an element that cannot be read is skipped with one log line naming its kind, and
// the rest of the list goes on. Answers whether it was applied.
bool readOrSkip(const QString &kind, const std::function<void()> &apply);

// {"tables": [...], "orders": [...]} (a missing or null list: none): every table, then every
// order, through their owners inside the remote mark. A record whose delete key is in
// `queuedDeletes` is passed over, and so is a running order its owner would not store
// (isNotNewer). An element that is not a map, a table number that is not an integer or a record
// that cannot be read is skipped (readOrSkip).
void tablesAndOrders(const SyncOwners &owners, const QJsonObject &map,
                     const QSet<QString> &queuedDeletes);

} // namespace RemoteApply

// What a failed sync step says in the log: the error's own message.
[[nodiscard]] QString syncErrorText(std::exception_ptr error);
