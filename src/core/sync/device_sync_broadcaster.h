#pragma once

#include <QDateTime>
#include <QJsonObject>

// The device-sync channel's broadcasts, as the record owners use them.
//
// broadcastSettingsUpdate(data) returns at once and never throws: it sends one message to the
// account's other devices ({"type": "state_change", "entity": "settings", "op": "upsert",
// "id": "settings", "data": data, "client_ts": local ISO-8601 time}), and sends nothing while a
// remote change is being applied (SyncGuard) or while the link is not connected. A failed send is
// logged on `device_sync` as "Device sync broadcast failed: <error>".
//
// The record broadcasts send one state change each (entity "order", "table", "floor", "product",
// "room" or "room_booking"; the id; operation "upsert" with the record's map as data, or "delete"
// with "updatedAt": the delete's stamp, later than the copy it removes). Callers do not wait for
// them and they never throw; until the device-sync service overrides them they send nothing.
//
// The device-sync service registers itself with setInstance(); until then the stand-in is a link
// that is never connected, so nothing is sent.
class DeviceSyncBroadcaster
{
public:
    virtual ~DeviceSyncBroadcaster() = default;

    virtual void broadcastSettingsUpdate(const QJsonObject &data) = 0;

    virtual void broadcastOrderUpsert(const QJsonObject & /*order*/) {}      // id: "orderId"
    virtual void broadcastOrderDelete(const QString & /*orderId*/, const QDateTime & /*at*/) {}
    virtual void broadcastTableUpsert(const QJsonObject & /*table*/) {}      // id: "tableNumber"
    // The table number in decimal.
    virtual void broadcastTableDelete(const QString & /*number*/, const QDateTime & /*at*/) {}
    virtual void broadcastFloorUpsert(const QJsonObject & /*floor*/) {}      // id: "id"
    virtual void broadcastFloorDelete(const QString & /*floorId*/, const QDateTime & /*at*/) {}
    virtual void broadcastProductUpsert(const QJsonObject & /*product*/) {}  // id: "id"
    virtual void broadcastProductDelete(const QString & /*productId*/, const QDateTime & /*at*/) {}
    virtual void broadcastRoomUpsert(const QJsonObject & /*room*/) {}          // id: "roomNumber"
    virtual void broadcastRoomDelete(const QString & /*roomNumber*/, const QDateTime & /*at*/) {}
    virtual void broadcastRoomBookingUpsert(const QJsonObject & /*booking*/) {} // id: "bookingId"
    virtual void broadcastRoomBookingDelete(const QString & /*id*/, const QDateTime & /*at*/) {}
    // The drawer's records reach the other tills as bills do: a cash-out (entity "cash_out", id:
    // "id", removed ones included) and a drawer count (entity "cash_count", id: "countId", else
    // the day key). Tills that know neither entity pass them by.
    virtual void broadcastCashOut(const QJsonObject & /*entry*/) {}
    virtual void broadcastCashCount(const QJsonObject & /*count*/) {}

    static DeviceSyncBroadcaster &instance();
    // nullptr restores the stand-in. The broadcaster must outlive its registration.
    static void setInstance(DeviceSyncBroadcaster *broadcaster);
};
