#include "features/rooms/room_links.h"

#include "features/rooms/room_booking_service.h"
#include "features/rooms/room_service.h"

#include <QCoreApplication>

RoomOrderLinkService::RoomOrderLinkService(RoomService *rooms, RoomBookingService *bookings)
    : m_rooms(rooms), m_bookings(bookings)
{
}

RoomOrderLinkService &RoomOrderLinkService::instance()
{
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

RoomOccupancyService::RoomOccupancyService(RoomService &rooms, QObject *parent)
    : RoomOccupancy(parent), m_rooms(&rooms)
{
    connect(m_rooms, &RoomService::roomsChanged, this, &RoomOccupancy::roomsChanged);
}

RoomOccupancyService &RoomOccupancyService::instance()
{
    static RoomOccupancyService *service =
        new RoomOccupancyService(RoomService::instance(), QCoreApplication::instance());
    return *service;
}

RoomOccupancy::Counts RoomOccupancyService::counts() const
{
    Counts counts;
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
}

} // namespace RoomLinks
