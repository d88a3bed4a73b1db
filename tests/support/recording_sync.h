/*
 * Stands in for both the cloud push and the device broadcast, so a test can read back what was
 * sent and in what order. Pushes and broadcasts go to separate lists, which keeps the order within
 * each channel but not between the two. Upserts add a line and a map, while deletes add a line
 * without a map, and broadcast deletes keep their time as well. Two fields work the other way: the
 * test fills them beforehand to make a table push fail or to answer what is still owed. Nothing is
 * locked, so calls and reads must not overlap across threads.
 */
#pragma once

#include "core/storage/store_error.h"
#include "core/sync/device_sync_broadcaster.h"
#include "core/sync/vendor_data_push.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QStringList>

// Records what the record owners hand to the cloud push and the device broadcast, one line per
// call ("order ORD-1", "table delete 7", "floor floor_1", "activity_log <id>"), with the maps.
class RecordingSync final : public VendorDataPush, public DeviceSyncBroadcaster
{
public:
    QStringList pushed;    // cloud
    QStringList broadcast; // devices
    // Not index-aligned with `pushed` once a delete is recorded: table 7 pushed, table 7 deleted
    // and table 8 pushed give three lines but two maps, so the line of table 8 is at index 2 and
    // its map at index 1.
    QList<QJsonObject> pushedMaps;
    QList<QJsonObject> broadcastMaps;
    // Shared by the deletes of every record kind, so the stamp of the third broadcast delete is at
    // index 2 whatever was deleted before it.
    QList<QDateTime> deleteStamps; // of the broadcast deletes, in order
    // A push recorded as this line fails as a store write would (a step that cannot finish).
    QString failPushOf;
    // The records this device still owes the account ("order:ORD-1", "table:7").
    QSet<QString> owed;

    // Empties the recordings but leaves `failPushOf` and `owed` as set, so a test can clear after
    // its setup and keep the planned failure.
    void clear()
    {
        pushed.clear();
        broadcast.clear();
        pushedMaps.clear();
        broadcastMaps.clear();
        deleteStamps.clear();
    }

    // VendorDataPush
    void pushOrder(const QString &orderId, const QJsonObject &order) override
    {
        pushed << QStringLiteral("order ") + orderId;
        pushedMaps << order;
    }
    void pushTable(int tableNumber, const QJsonObject &table) override
    {
        // Checked before anything is recorded, so a failed push leaves neither a line nor a map.
        // With `failPushOf` set to "table 7", table 7 throws and table 8 is recorded as usual. The
        // other pushes do not look at this field.
        if (failPushOf == QStringLiteral("table %1").arg(tableNumber))
            throw StoreError(StoreError::Kind::DiskFull, QStringLiteral("the disk is full"));
        pushed << QStringLiteral("table %1").arg(tableNumber);
        pushedMaps << table;
    }
    void deleteTable(int tableNumber) override
    {
        pushed << QStringLiteral("table delete %1").arg(tableNumber);
    }
    // A QCoro::Task starts running at the call, so the line is there even before the caller awaits
    // it. The co_return makes the body a coroutine, already finished when the task is handed back.
    QCoro::Task<> pushFloor(const QString &floorId, const QJsonObject &floor) override
    {
        pushed << QStringLiteral("floor ") + floorId;
        pushedMaps << floor;
        co_return;
    }
    QCoro::Task<> deleteFloor(const QString &floorId) override
    {
        pushed << QStringLiteral("floor delete ") + floorId;
        co_return;
    }
    void pushActivityLogEntry(const QJsonObject &entry) override
    {
        // The id is read from the entry itself; when it is missing or not a string, the line is
        // just the prefix.
        pushed << QStringLiteral("activity_log ") + entry.value(QStringLiteral("id")).toString();
        pushedMaps << entry;
    }
    void pushProduct(const QString &productId, const QJsonObject &product) override
    {
        pushed << QStringLiteral("product ") + productId;
        pushedMaps << product;
    }
    void deleteProduct(const QString &productId) override
    {
        pushed << QStringLiteral("product delete ") + productId;
    }
    void pushStockMovement(const QJsonObject &movement) override
    {
        pushed << QStringLiteral("stock_movement ") + movement.value(QStringLiteral("id")).toString();
        pushedMaps << movement;
    }

    void pushRoom(const QString &roomNumber, const QJsonObject &room) override
    {
        pushed << QStringLiteral("room ") + roomNumber;
        pushedMaps << room;
    }
    void deleteRoom(const QString &roomNumber) override
    {
        pushed << QStringLiteral("room delete ") + roomNumber;
    }
    void pushRoomBooking(const QString &bookingId, const QJsonObject &booking) override
    {
        pushed << QStringLiteral("room_booking ") + bookingId;
        pushedMaps << booking;
    }
    void deleteRoomBooking(const QString &bookingId) override
    {
        pushed << QStringLiteral("room_booking delete ") + bookingId;
    }

    [[nodiscard]] bool owes(const QString &kind, const QString &id) const override
    {
        // Kind "table" with id "7" looks up "table:7", so a test must fill `owed` with keys in
        // exactly that form.
        return owed.contains(kind + QLatin1Char(':') + id);
    }

    // DeviceSyncBroadcaster
    void broadcastSettingsUpdate(const QJsonObject &data) override
    {
        // Settings have no id to name, so each update records the same line and its content is
        // found only in the map.
        broadcast << QStringLiteral("settings");
        broadcastMaps << data;
    }
    void broadcastOrderUpsert(const QJsonObject &order) override
    {
        broadcast << QStringLiteral("order ") + order.value(QStringLiteral("orderId")).toString();
        broadcastMaps << order;
    }
    void broadcastOrderDelete(const QString &orderId, const QDateTime &at) override
    {
        deleteStamps << at;
        broadcast << QStringLiteral("order delete ") + orderId;
    }
    void broadcastTableUpsert(const QJsonObject &table) override
    {
        // toInt reads a JSON number only: a missing `tableNumber`, or one held as the text "7", is
        // recorded as "table 0".
        broadcast << QStringLiteral("table %1").arg(table.value(QStringLiteral("tableNumber")).toInt());
        broadcastMaps << table;
    }
    void broadcastTableDelete(const QString &tableNumber, const QDateTime &at) override
    {
        // The number arrives as text here but as an int in the cloud delete; both give the line
        // "table delete 7".
        deleteStamps << at;
        broadcast << QStringLiteral("table delete ") + tableNumber;
    }
    void broadcastFloorUpsert(const QJsonObject &floor) override
    {
        broadcast << QStringLiteral("floor ") + floor.value(QStringLiteral("id")).toString();
        broadcastMaps << floor;
    }
    void broadcastFloorDelete(const QString &floorId, const QDateTime &at) override
    {
        deleteStamps << at;
        broadcast << QStringLiteral("floor delete ") + floorId;
    }
    void broadcastProductUpsert(const QJsonObject &product) override
    {
        broadcast << QStringLiteral("product ") + product.value(QStringLiteral("id")).toString();
        broadcastMaps << product;
    }
    void broadcastProductDelete(const QString &productId, const QDateTime &at) override
    {
        deleteStamps << at;
        broadcast << QStringLiteral("product delete ") + productId;
    }
    void broadcastRoomUpsert(const QJsonObject &room) override
    {
        // Unlike `tableNumber`, the room number must be a JSON string; a numeric one leaves the
        // line without a number.
        broadcast << QStringLiteral("room ") + room.value(QStringLiteral("roomNumber")).toString();
        broadcastMaps << room;
    }
    void broadcastRoomDelete(const QString &roomNumber, const QDateTime &at) override
    {
        deleteStamps << at;
        broadcast << QStringLiteral("room delete ") + roomNumber;
    }
    void broadcastRoomBookingUpsert(const QJsonObject &booking) override
    {
        broadcast << QStringLiteral("room_booking ") +
                         booking.value(QStringLiteral("bookingId")).toString();
        broadcastMaps << booking;
    }
    void broadcastRoomBookingDelete(const QString &bookingId, const QDateTime &at) override
    {
        deleteStamps << at;
        broadcast << QStringLiteral("room_booking delete ") + bookingId;
    }
};
