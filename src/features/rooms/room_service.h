#pragma once

#include "models/room_model.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <functional>
#include <optional>

class DeviceSyncBroadcaster;
class Store;
class VendorDataPush;

// The hotel rooms (store `rooms`, keyed by the room number text) and the link between a room and
// its running room-service order.
//
// A local save stamps `updatedAt` (UTC) on the very room passed in, stores it and hands its map to
// the device broadcast and the cloud push (neither awaited). Inside a remote apply (SyncGuard) a
// room is stored only when there is no stored copy, either side lacks an updated-at time, or the
// incoming one is strictly later (last writer wins); nothing is stamped or sent. A delete has no
// last-writer test.
//
// Every read builds fresh rooms from the store. All operations are synchronous; store failures
// and a stored value that is not a map throw.
class RoomService final : public QObject
{
    Q_OBJECT
public:
    static constexpr auto BoxName = "rooms";
    static constexpr auto UnassignedWing = "Unassigned";

    using Clock = std::function<QDateTime()>; // now (UTC)

    static RoomService &instance();
    // Null push and broadcast: the process-wide ones.
    explicit RoomService(Store &rooms, VendorDataPush *cloud = nullptr,
                         DeviceSyncBroadcaster *devices = nullptr, QObject *parent = nullptr);
    ~RoomService() override;

    void setClock(Clock clock);

    // Every stored room in room order (byRoomNumber).
    [[nodiscard]] QList<RoomModel> getRooms() const;
    [[nodiscard]] std::optional<RoomModel> getRoom(const QString &roomNumber) const;

    // Answers whether the room was stored (a remote copy that is not newer is not). A local
    // room with a negative (or unreadable) rate is refused with AppException before anything
    // is stored.
    bool save(RoomModel &room);
    // A delete from elsewhere (under the remote mark, stamped `deletedAt`) goes through the admit
    // step; a local one is broadcast stamped after the stored copy. Answers whether it went.
    bool remove(const QString &roomNumber,
                const std::optional<QDateTime> &deletedAt = std::nullopt);

    // Every room holding the order loses it, one after the other in room order; statuses stay.
    void releaseRoomsForOrder(const QString &orderId);
    // The room's order becomes this one; a room that is not stored is ignored.
    void linkOrderToRoom(const QString &orderId, const QString &roomNumber);

    // Wing label -> its rooms: the trimmed wing when not empty (the key is the untrimmed text),
    // else "Unassigned". Groups follow the order of their first rooms.
    [[nodiscard]] QList<QPair<QString, QList<RoomModel>>> getRoomsByFloorOrWing() const;

    // Room order: both numbers whole decimal integers (a sign allowed) compare as integers,
    // otherwise the texts compare by character code. 2 < 10 < A1.
    [[nodiscard]] static bool byRoomNumber(const RoomModel &a, const RoomModel &b);

signals:
    // A room was put or removed (the store's change notifier).
    void roomsChanged(const QString &roomNumber);

private:
    // RemoteCopyRule's admit step for a copy of the record (or, with none, its delete).
    [[nodiscard]] bool admitRemote(const RoomModel *incoming, const QString &id,
                                   const std::optional<QDateTime> &deletedAt) const;
    [[nodiscard]] std::optional<RoomModel> read(const QString &key) const;
    VendorDataPush &cloud() const;
    DeviceSyncBroadcaster &devices() const;

    Store *m_rooms;
    VendorDataPush *m_cloud;
    DeviceSyncBroadcaster *m_devices;
    Clock m_clock;
};
