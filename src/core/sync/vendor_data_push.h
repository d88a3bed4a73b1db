#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <utility>

// The cloud account's record push, as the record owners use it: each local change of a running
// order, table, floor, product, room, stay, stock movement, drawer count or audit entry is handed
// over as its map, after it has been stored. None of these ever fails towards the caller; the
// push keeps what it could not send in its outbox.
//
// Orders, tables and audit entries are handed over and not waited for. A floor push and a floor
// delete are awaited by the floor owner, which broadcasts the floor only after them.
//
// The vendor-data push service registers itself with setInstance(); until then the stand-in is
// this base class, which sends nothing.
class VendorDataPush
{
public:
    virtual ~VendorDataPush() = default;

    virtual void pushOrder(const QString & /*orderId*/, const QJsonObject & /*order*/) {}
    virtual void pushTable(int /*tableNumber*/, const QJsonObject & /*table*/) {}
    virtual void deleteTable(int /*tableNumber*/) {}
    virtual QCoro::Task<> pushFloor(const QString & /*floorId*/, const QJsonObject & /*floor*/)
    {
        co_return;
    }
    virtual QCoro::Task<> deleteFloor(const QString & /*floorId*/) { co_return; }
    virtual void pushActivityLogEntry(const QJsonObject & /*entry*/) {}
    // Catalogue: the outbox keys are "product:" + id and "product:" + id + ":delete".
    virtual void pushProduct(const QString & /*productId*/, const QJsonObject & /*product*/) {}
    // A batch of products (id, map) saved in one step; by default pushed one by one.
    virtual void pushProducts(const QList<std::pair<QString, QJsonObject>> &products)
    {
        for (const auto &[id, map] : products)
            pushProduct(id, map);
    }
    virtual void deleteProduct(const QString & /*productId*/) {}
    // Queued as a pending event of kind "stock_movement" when the upload fails.
    virtual void pushStockMovement(const QJsonObject & /*movement*/) {}
    // Movements stored together; by default pushed one by one.
    virtual void pushStockMovements(const QList<QJsonObject> &movements)
    {
        for (const QJsonObject &movement : movements)
            pushStockMovement(movement);
    }
    // Rooms: the outbox keys are "room:" + room number and "room_booking:" + booking id (each
    // with ":delete" for a delete).
    virtual void pushRoom(const QString & /*roomNumber*/, const QJsonObject & /*room*/) {}
    virtual void deleteRoom(const QString & /*roomNumber*/) {}
    virtual void pushRoomBooking(const QString & /*bookingId*/, const QJsonObject & /*stay*/) {}
    virtual void deleteRoomBooking(const QString & /*bookingId*/) {}
    // Queued as a pending event of kind "cash_reconciliation" when the upload fails.
    virtual void pushCashReconciliation(const QJsonObject & /*count*/) {}
    // A cash-out as stored (a removed one included), stamped; queued like the drawer count.
    virtual void pushCashOut(const QJsonObject & /*cashOut*/) {}
    // A closed order's {"orderId", "voided", "voidReason", "voidedBy", "voidedAt", "refunds"};
    // queued as a pending event of kind "void_refund" when the upload fails.
    virtual void pushVoidRefundState(const QJsonObject & /*state*/) {}

    // Whether this device still owes the account a change of the record (its upsert or its
    // delete is queued: "order", "table", "floor", "product", "room", "room_booking"). A copy or
    // a delete from elsewhere does not replace or remove such a record (RemoteCopyRule): the
    // pending change is sent first and the account's answer decides. The stand-in owes nothing.
    [[nodiscard]] virtual bool owes(const QString & /*kind*/, const QString & /*id*/) const
    {
        return false;
    }

    static VendorDataPush &instance();
    // nullptr restores the stand-in. The push service must outlive its registration.
    static void setInstance(VendorDataPush *push);
};
