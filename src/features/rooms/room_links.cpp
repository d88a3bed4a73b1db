/*
 * Lets the order side reach the hotel rooms. The order link forwards each request to the room,
 * booking or folio service, using the ones it was given or else looking up the process-wide ones,
 * and the occupancy service counts the rooms on demand and passes on their change signal.
 * registerWithOrders installs the process-wide sources and gives the cloud sync a way to read a
 * room or stay by key.
 */
#include "features/rooms/room_links.h"

#include "features/cloud/vendor_data_sync_service.h"
#include "features/rooms/cloud_room_folio_source.h"
#include "features/rooms/room_booking_service.h"
#include "features/rooms/room_folio_service.h"
#include "features/rooms/room_service.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

RoomOrderLinkService::RoomOrderLinkService(RoomService *rooms, RoomBookingService *bookings,
                                           RoomFolioService *folio)
    : m_rooms(rooms), m_bookings(bookings), m_folio(folio)
{
}

RoomOrderLinkService &RoomOrderLinkService::instance()
{
    // Built with null services, so the room, booking and folio services are not created here but
    // at the first call that needs them.
    static RoomOrderLinkService service;
    return service;
}

RoomService &RoomOrderLinkService::rooms() const
{
    return m_rooms ? *m_rooms : RoomService::instance();
}

RoomBookingService &RoomOrderLinkService::bookings() const
{
    return m_bookings ? *m_bookings : RoomBookingService::instance();
}

RoomFolioService &RoomOrderLinkService::folio() const
{
    return m_folio ? *m_folio : RoomFolioService::instance();
}

std::optional<RoomOrderLink::ActiveStay>
RoomOrderLinkService::activeStayForRoom(const QString &roomNo)
{
    const std::optional<RoomBookingModel> stay = bookings().getActiveForRoom(roomNo);
    if (!stay)
        return std::nullopt;
    return ActiveStay{stay->bookingId, stay->guestName};
}

void RoomOrderLinkService::linkOrderToRoom(const QString &orderId, const QString &roomNo)
{
    rooms().linkOrderToRoom(orderId, roomNo);
}

void RoomOrderLinkService::releaseRoomsForOrder(const QString &orderId)
{
    rooms().releaseRoomsForOrder(orderId);
}

bool RoomOrderLinkService::markFolioOrderPaid(const RestaurantOrder &order, PaymentMethod method)
{
    folio().markFolioOrderPaid(order.toMap(), method);
    // A failed payment leaves as an exception from the line above, so this method never returns
    // false.
    return true;
}

RoomOccupancyService::RoomOccupancyService(RoomService &rooms, QObject *parent)
    : RoomOccupancy(parent), m_rooms(&rooms)
{
    // The store's signal carries a room number and the occupancy signal has no parameter, so Qt
    // drops it; listeners must call counts() again to learn what changed.
    connect(m_rooms, &RoomService::roomsChanged, this, &RoomOccupancy::roomsChanged);
}

RoomOccupancyService &RoomOccupancyService::instance()
{
    // Parented to the application object, which deletes it on shutdown, so the first call has to
    // come after that object exists.
    static RoomOccupancyService *service =
        new RoomOccupancyService(RoomService::instance(), QCoreApplication::instance());
    return *service;
}

RoomOccupancy::Counts RoomOccupancyService::counts() const
{
    Counts counts;
    // Counted afresh from the store on each call: three rooms with one occupied give rooms 3 and
    // occupied 1.
    for (const RoomModel &room : m_rooms->getRooms()) {
        ++counts.rooms;
        if (room.status == RoomStatus::occupied)
            ++counts.occupied;
    }
    return counts;
}

namespace RoomLinks {

void registerWithOrders()
{
    RoomOrderLink::setInstance(&RoomOrderLinkService::instance());
    RoomOccupancy::setInstance(&RoomOccupancyService::instance());
    RoomFolioSource::setInstance(&CloudRoomFolioSource::instance());
    // The outbox re-reads a pending room or stay by key when it flushes.
    VendorDataSyncService &cloud = VendorDataSyncService::instance();
    // The lookups capture nothing and find their service when called, so the answer is the record
    // as stored at that moment, or nothing once it is gone.
    cloud.setLookup(u"room"_s, [](const QString &number) -> std::optional<QJsonObject> {
        if (const std::optional<RoomModel> room = RoomService::instance().getRoom(number))
            return room->toMap();
        return std::nullopt;
    });
    cloud.setLookup(u"room_booking"_s, [](const QString &id) -> std::optional<QJsonObject> {
        if (const std::optional<RoomBookingModel> stay = RoomBookingService::instance().getById(id))
            return stay->toMap();
        return std::nullopt;
    });
}

} // namespace RoomLinks
