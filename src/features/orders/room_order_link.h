#pragma once

#include "core/enums/enums.h"

#include <QString>

#include <optional>

struct RestaurantOrder;

// What the open-order service needs of the hotel rooms: the stay a new room order is charged to,
// and the room's link to its running order. The room service registers itself with
// setInstance(); until then the stand-in knows no rooms: no stay, links change nothing, and
// no room order can be marked paid.
class RoomOrderLink
{
public:
    virtual ~RoomOrderLink() = default;

    struct ActiveStay
    {
        QString bookingId;
        std::optional<QString> guestName;
    };
    // The room's newest stay that is booked or checked in.
    [[nodiscard]] virtual std::optional<ActiveStay> activeStayForRoom(const QString & /*roomNo*/)
    {
        return std::nullopt;
    }
    // The room's active order becomes this order.
    virtual void linkOrderToRoom(const QString & /*orderId*/, const QString & /*roomNo*/) {}
    // Every room whose active order is this order loses it (its status stays).
    virtual void releaseRoomsForOrder(const QString & /*orderId*/) {}
    // A room-service order paid at once: stored as paid with one payment of its grand total by
    // the method, its table and rooms settled. False when nothing was stored (the stand-in
    // stores nothing).
    virtual bool markFolioOrderPaid(const RestaurantOrder & /*order*/, PaymentMethod /*method*/)
    {
        return false;
    }

    static RoomOrderLink &instance();
    // nullptr restores the stand-in. The room service must outlive its registration.
    static void setInstance(RoomOrderLink *rooms);
};
