#pragma once

#include "core/storage/decoded_records.h"
#include "models/room_booking_model.h"

#include <QJsonObject>

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

class DeviceSyncBroadcaster;
class OrderRepository;
class OrderService;
class RoomService;
class Store;
class VendorDataPush;

// The stays of the hotel rooms (store `roomBookings`, keyed by bookingId) and their transitions:
// booked -> checked in -> checked out, booked or checked in -> cancelled. A stay is active while
// it is booked or checked in; a room's active stay is its newest active stay.
//
// Saving follows RoomService: a local save stamps `updatedAt` (UTC) on the stay passed in,
// stores it, broadcasts it and queues it for the cloud; a remote one is stored only when it is
// newer (last writer wins) and sends nothing. A local save refuses, with AppException and before
// anything is stored, a negative rate and an active stay whose planned check-out is not after
// its check-in ("Check-out must be after check-in").
//
// All operations are synchronous; the transitions store one step after the other.
class RoomBookingService final : public QObject
{
    Q_OBJECT
public:
    static constexpr auto BoxName = "roomBookings";
    static constexpr auto CheckoutBeforeCheckinMessage = "Check-out must be after check-in";
    static constexpr auto CheckedOutCancelReason =
        "Room checked out with an unpaid order still open";

    using Clock = std::function<QDateTime()>;       // now (local)
    using ActorSource = std::function<QString()>;   // the staff member on record

    static RoomBookingService &instance();
    // Null dependencies mean the process-wide ones, looked up at each use.
    RoomBookingService(Store &bookings, RoomService &rooms, OrderRepository *orders = nullptr,
                       OrderService *orderService = nullptr, VendorDataPush *cloud = nullptr,
                       DeviceSyncBroadcaster *devices = nullptr, QObject *parent = nullptr);
    ~RoomBookingService() override;

    void setClock(Clock clock);
    void setActorSource(ActorSource source);

    // Every stored stay, in store order.
    [[nodiscard]] QList<RoomBookingModel> getAll() const;
    [[nodiscard]] std::optional<RoomBookingModel> getById(const QString &bookingId) const;
    // The stored stay's map form (empty when there is none), kept until the record changes: a
    // refresh compares every stay of the account's answer with it.
    [[nodiscard]] QJsonObject storedMap(const QString &bookingId) const;
    // The stays of the room (exact number), newest check-in first.
    [[nodiscard]] QList<RoomBookingModel> getForRoom(const QString &roomNumber) const;
    // The first booked or checked-in stay of getForRoom, or none.
    [[nodiscard]] std::optional<RoomBookingModel> getActiveForRoom(const QString &roomNumber) const;

    bool save(RoomBookingModel &booking);
    // A delete from elsewhere (under the remote mark, stamped `deletedAt`) goes through the admit
    // step; a local one is broadcast stamped after the stored copy. Answers whether it went.
    bool remove(const QString &bookingId, const std::optional<QDateTime> &deletedAt = std::nullopt);

    // The stay becomes cancelled; its room, when reserved, becomes vacant.
    void cancel(const RoomBookingModel &booking);
    // The stay becomes checked in now; its room becomes occupied since now.
    void checkIn(const RoomBookingModel &booking);
    // The stay becomes checked out at `at` with the billing mode and the room charge (the
    // planned check-out stays; `at` fills it when there was none); the room becomes dirty
    // without its order; a running order still on the room is cancelled. A moment on or
    // before the check-in is refused with AppException("Check-out must be after check-in").
    // The orders of `leaveOpen` (paid elsewhere, as the caller learnt) are never cancelled.
    void checkOut(const RoomBookingModel &booking, const QDateTime &at, RoomBillingMode mode,
                  double charge, const QSet<QString> &leaveOpen = {});
    // The refusals of checkOut, for a caller that must make them before it collects anything.
    // Throws AppException("Check-out must be after check-in").
    static void ensureCanCheckOut(const RoomBookingModel &booking, const QDateTime &at);

signals:
    void bookingsChanged(const QString &bookingId);

private:
    // RemoteCopyRule's admit step for a copy of the record (or, with none, its delete).
    [[nodiscard]] bool admitRemote(const RoomBookingModel *incoming, const QString &id,
                                   const std::optional<QDateTime> &deletedAt) const;
    [[nodiscard]] std::optional<RoomBookingModel> read(const QString &key) const;
    [[nodiscard]] std::optional<RoomBookingModel> decode(const QString &key) const; // from the store
    [[nodiscard]] QDateTime now() const;
    VendorDataPush &cloud() const;
    DeviceSyncBroadcaster &devices() const;
    OrderRepository &orders() const;
    OrderService &orderService() const;

    Store *m_bookings;
    RoomService *m_rooms;
    OrderRepository *m_orders;
    OrderService *m_orderService;
    VendorDataPush *m_cloud;
    DeviceSyncBroadcaster *m_devices;
    Clock m_clock;
    ActorSource m_actor;
    DecodedRecords<RoomBookingModel> m_records;
};
