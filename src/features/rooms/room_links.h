#pragma once

#include "features/orders/room_order_link.h"
#include "features/rooms/room_occupancy.h"

class RoomBookingService;
class RoomFolioService;
class RoomService;

// The hotel rooms behind what the open-order service, checkout and the billing screen ask of
// them (RoomOrderLink): the room's active stay, the room's link to its running order, and the
// payment of a room-service order on its own (the folio's markFolioOrderPaid).
class RoomOrderLinkService final : public RoomOrderLink
{
public:
    // Null services: the process-wide ones, looked up at each use.
    explicit RoomOrderLinkService(RoomService *rooms = nullptr,
                                  RoomBookingService *bookings = nullptr,
                                  RoomFolioService *folio = nullptr);
    static RoomOrderLinkService &instance();

    std::optional<ActiveStay> activeStayForRoom(const QString &roomNo) override;
    void linkOrderToRoom(const QString &orderId, const QString &roomNo) override;
    void releaseRoomsForOrder(const QString &orderId) override;
    // Throws what the payment throws (the callers show their own error).
    bool markFolioOrderPaid(const RestaurantOrder &order, PaymentMethod method) override;

private:
    RoomService &rooms() const;
    RoomBookingService &bookings() const;
    RoomFolioService &folio() const;

    RoomService *m_rooms;
    RoomBookingService *m_bookings;
    RoomFolioService *m_folio;
};

// The room counts of the status footer, read from the rooms store, with a change signal on every
// change of it.
class RoomOccupancyService final : public RoomOccupancy
{
    Q_OBJECT
public:
    explicit RoomOccupancyService(RoomService &rooms, QObject *parent = nullptr);
    static RoomOccupancyService &instance();

    [[nodiscard]] Counts counts() const override;

private:
    RoomService *m_rooms;
};

namespace RoomLinks {
// Puts the hotel rooms behind RoomOrderLink and RoomOccupancy (after the stores are open), and
// the cloud account behind the folio that check-out reads.
void registerWithOrders();
} // namespace RoomLinks
