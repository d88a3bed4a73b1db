/*
 * Keeps room stays in a store and moves each through booking, check-in, check-out or cancellation.
 * Reads go through a cache of decoded records, and writes go through save or remove, which split
 * on whether a remote change is being applied: local writes are stamped, stored, then sent to
 * other devices and the cloud, while remote ones must pass the admit step and are not sent on. The
 * transitions save the stay first and touch the room afterwards, so a stay refused by an exception
 * leaves the room as it was.
 */
#include "features/rooms/room_booking_service.h"

#include "core/exceptions/app_exception.h"
#include "core/storage/hive_service.h"
#include "core/storage/store.h"
#include "core/sync/device_sync_broadcaster.h"
#include "core/sync/remote_copy_rule.h"
#include "core/sync/sync_clock.h"
#include "core/sync/sync_guard.h"
#include "core/sync/vendor_data_push.h"
#include "core/utils/json_view.h"
#include "features/orders/order_service.h"
#include "features/rooms/room_service.h"
#include "features/settings/settings_service.h"
#include "features/tables/order_repository.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

// Created on first use and parented to the application object, which deletes it along with its
// other children. The null collaborators are resolved by the accessors below at each call, so
// building this service does not build them too.
RoomBookingService &RoomBookingService::instance()
{
    static RoomBookingService *service = new RoomBookingService(
        HiveService::requireBox(QString::fromLatin1(BoxName)), RoomService::instance(), nullptr,
        nullptr, nullptr, nullptr, QCoreApplication::instance());
    return *service;
}

// The record cache gets a callback into decode, which reads through m_bookings. Both store signals
// are forwarded as bookingsChanged, so listeners hear of local and remote writes alike; an empty
// id means the whole store was cleared.
RoomBookingService::RoomBookingService(Store &bookings, RoomService &rooms, OrderRepository *orders,
                                       OrderService *orderService, VendorDataPush *cloud,
                                       DeviceSyncBroadcaster *devices, QObject *parent)
    : QObject(parent), m_bookings(&bookings), m_rooms(&rooms), m_orders(orders),
      m_orderService(orderService), m_cloud(cloud), m_devices(devices),
      m_clock([] { return SyncClock::instance().deviceNowUtc().toLocalTime(); }),
      m_actor([] { return SettingsService::instance().getSettings().memberAtTill(); }),
      m_records(bookings, this, [this](const QString &key) { return decode(key); })
{
    connect(m_bookings, &Store::changed, this, &RoomBookingService::bookingsChanged);
    connect(m_bookings, &Store::cleared, this, [this] { emit bookingsChanged(QString()); });
}

RoomBookingService::~RoomBookingService() = default;

void RoomBookingService::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

void RoomBookingService::setActorSource(ActorSource source)
{
    m_actor = std::move(source);
}

QDateTime RoomBookingService::now() const
{
    return m_clock();
}

VendorDataPush &RoomBookingService::cloud() const
{
    return m_cloud ? *m_cloud : VendorDataPush::instance();
}

DeviceSyncBroadcaster &RoomBookingService::devices() const
{
    return m_devices ? *m_devices : DeviceSyncBroadcaster::instance();
}

OrderRepository &RoomBookingService::orders() const
{
    return m_orders ? *m_orders : OrderRepository::instance();
}

OrderService &RoomBookingService::orderService() const
{
    return m_orderService ? *m_orderService : OrderService::instance();
}

// An absent key gives no value, whereas a stored text that is not a JSON object throws, so damaged
// data is not mistaken for a missing stay.
std::optional<RoomBookingModel> RoomBookingService::decode(const QString &key) const
{
    const std::optional<QByteArray> text = m_bookings->get(key);
    if (!text)
        return std::nullopt;
    const JsonDocument doc = JsonDocument::parse(*text);
    if (!doc.root().isObject())
        throw AppException(u"Room booking %1 is not stored as a map"_s.arg(key));
    return RoomBookingModel::fromMap(doc.root());
}

std::optional<RoomBookingModel> RoomBookingService::read(const QString &key) const
{
    return m_records.get(key);
}

QJsonObject RoomBookingService::storedMap(const QString &bookingId) const
{
    return m_records.mapOf(bookingId);
}

QList<RoomBookingModel> RoomBookingService::getAll() const
{
    QList<RoomBookingModel> stays;
    for (const QString &key : m_bookings->keys())
        stays.append(*read(key));
    return stays;
}

std::optional<RoomBookingModel> RoomBookingService::getById(const QString &bookingId) const
{
    return read(bookingId);
}

QList<RoomBookingModel> RoomBookingService::getForRoom(const QString &roomNumber) const
{
    QList<RoomBookingModel> stays;
    for (const RoomBookingModel &stay : getAll()) {
        if (stay.roomNumber == roomNumber)
            stays.append(stay);
    }
    std::stable_sort(stays.begin(), stays.end(),
                     [](const RoomBookingModel &a, const RoomBookingModel &b) {
                         // Comparing milliseconds since the epoch orders the moments themselves,
                         // whatever time zone each is held in. The stable sort leaves stays with
                         // equal check-ins in store order.
                         return a.checkIn.toMSecsSinceEpoch() > b.checkIn.toMSecsSinceEpoch();
                     });
    return stays;
}

std::optional<RoomBookingModel>
RoomBookingService::getActiveForRoom(const QString &roomNumber) const
{
    // The list is newest first, so the first hit is the newest active stay: with a checked-out
    // stay from 10 May and a booked one from 8 May, the 8 May stay is returned.
    for (const RoomBookingModel &stay : getForRoom(roomNumber)) {
        if (stay.isActive())
            return stay;
    }
    return std::nullopt;
}

// Returns false only when the admit step turns a remote copy down; a local save either returns
// true or throws. The caller's object receives the new updatedAt, so it matches what was stored.
bool RoomBookingService::save(RoomBookingModel &booking)
{
    const bool remote = SyncGuard::isApplyingRemote();
    if (remote) {
        if (!admitRemote(&booking, booking.bookingId, std::nullopt))
            return false;
    } else {
        // Written as a negated >= so that NaN, which fails every comparison, is refused as well;
        // isfinite then catches infinity.
        if (!(booking.ratePerNightSnapshot >= 0.0) || !std::isfinite(booking.ratePerNightSnapshot))
            throw AppException(u"Rate per night cannot be negative"_s);
        // Only active stays are held to this. A guest let in early may leave before the planned
        // check-in, and that checked-out stay must still be storable.
        if (booking.isActive() && booking.checkOut && *booking.checkOut <= booking.checkIn)
            throw AppException(QString::fromLatin1(CheckoutBeforeCheckinMessage));
        const std::optional<RoomBookingModel> stored = read(booking.bookingId);
        // The stamp is taken against the stored copy's updatedAt, not the one on the object passed
        // in, which may come from an older read. It must be set before toMap, since that map is
        // what gets stored, broadcast and pushed.
        booking.updatedAt =
            SyncClock::instance().stampAfter(u"room_booking:"_s + booking.bookingId, now(),
                                             stored ? stored->updatedAt : std::nullopt);
    }
    const QJsonObject map = booking.toMap();
    m_bookings->put(booking.bookingId, Store::toJsonText(map));
    if (!remote) {
        devices().broadcastRoomBookingUpsert(map);
        cloud().pushRoomBooking(booking.bookingId, map);
    }
    return true;
}

bool RoomBookingService::remove(const QString &bookingId, const std::optional<QDateTime> &deletedAt)
{
    if (SyncGuard::isApplyingRemote()) {
        if (!admitRemote(nullptr, bookingId, deletedAt))
            return false;
        m_bookings->remove(bookingId);
        return true;
    }
    // The stored copy has to be read before the removal, because its updatedAt is what the
    // delete's stamp must follow. A local delete returns true even when no such stay was stored.
    const std::optional<RoomBookingModel> stored = read(bookingId);
    const QDateTime at = SyncClock::instance().stampAfter(
        u"room_booking:"_s + bookingId, now(), stored ? stored->updatedAt : std::nullopt);
    m_bookings->remove(bookingId);
    devices().broadcastRoomBookingDelete(bookingId, at);
    cloud().deleteRoomBooking(bookingId);
    return true;
}

// A null `incoming` stands for a delete, judged by `deletedAt` in place of a copy's updatedAt. The
// rule also gets the stored copy, if any, and whether the cloud push still owes this record; every
// verdict but take means the store stays untouched.
bool RoomBookingService::admitRemote(const RoomBookingModel *incoming, const QString &id,
                                     const std::optional<QDateTime> &deletedAt) const
{
    const std::optional<RoomBookingModel> stored = read(id);
    const auto copyOf = [](const RoomBookingModel &copy) {
        // The lambda holds its own copy of the stay, so the map can be built later, and only if
        // the rule asks for it.
        return RemoteCopyRule::Copy{copy.updatedAt, [copy] { return copy.toMap(); }};
    };
    const auto verdict = RemoteCopyRule::admit(
        u"room_booking"_s, id,
        incoming ? RemoteCopyRule::Change::upsert : RemoteCopyRule::Change::remove,
        incoming ? copyOf(*incoming) : RemoteCopyRule::Copy{deletedAt},
        stored ? std::optional(copyOf(*stored)) : std::nullopt, cloud().owes(u"room_booking"_s, id),
        now());
    return verdict == RemoteCopyRule::Verdict::take;
}

// Works on a copy, so the caller's object keeps its old status. Only a reserved room is released;
// a room in another status, or one that no longer exists, is left alone.
void RoomBookingService::cancel(const RoomBookingModel &booking)
{
    RoomBookingModel cancelled = booking.copyWith({.status = RoomBookingStatus::cancelled});
    save(cancelled);
    std::optional<RoomModel> room = m_rooms->getRoom(booking.roomNumber);
    if (room && room->status == RoomStatus::reserved) {
        room->markVacant();
        m_rooms->save(*room);
    }
}

void RoomBookingService::checkIn(const RoomBookingModel &booking)
{
    // The planned check-in stays as booked and the real arrival goes into actualCheckIn, which
    // ensureCanCheckOut later prefers.
    RoomBookingModel checkedIn =
        booking.copyWith({.actualCheckIn = now(), .status = RoomBookingStatus::checkedIn});
    save(checkedIn);
    std::optional<RoomModel> room = m_rooms->getRoom(booking.roomNumber);
    if (room) {
        room->markOccupied(now());
        m_rooms->save(*room);
    }
}

void RoomBookingService::ensureCanCheckOut(const RoomBookingModel &booking, const QDateTime &at)
{
    // A guest let in before the planned arrival leaves after the moment of arrival.
    const QDateTime arrived = booking.actualCheckIn.value_or(booking.checkIn);
    // With arrival planned for 14:00 but a check-in at 11:00, leaving at 12:00 is accepted and
    // leaving at 11:00 is refused.
    if (at <= arrived)
        throw AppException(QString::fromLatin1(CheckoutBeforeCheckinMessage));
}

void RoomBookingService::checkOut(const RoomBookingModel &booking, const QDateTime &at,
                                  RoomBillingMode mode, double charge,
                                  const QSet<QString> &leaveOpen)
{
    // Comes before every write, so a refused moment changes neither stay, room nor order.
    ensureCanCheckOut(booking, at);

    // The charge is stored as given, not computed from `mode`, so the caller must pass the figure
    // it settled on. Planned check-out is filled with `at` only when it was empty.
    RoomBookingModel checkedOut = booking.copyWith({.actualCheckOut = at,
                                                    .billingMode = mode,
                                                    .checkOut = booking.checkOut.value_or(at),
                                                    .finalRoomCharge = charge,
                                                    .status = RoomBookingStatus::checkedOut});
    save(checkedOut);

    std::optional<RoomModel> room = m_rooms->getRoom(booking.roomNumber);
    if (room) {
        room->status = RoomStatus::dirty;
        room->activeOrderId.reset();
        m_rooms->save(*room);
    }

    // The room's first running order that is not to be left open.
    for (const RestaurantOrder &open : orders().getActiveOrders()) {
        // Skipped orders do not use up the single cancellation: with A in leaveOpen and B and C
        // also running on the room, B is cancelled and the loop ends there.
        if (open.context.roomNo != booking.roomNumber || leaveOpen.contains(open.orderId))
            continue;
        orderService().cancel(open, m_actor(), QString::fromLatin1(CheckedOutCancelReason));
        break;
    }
}
