#include "features/orders/room_order_link.h"

namespace {
RoomOrderLink *registered = nullptr;
} // namespace

RoomOrderLink &RoomOrderLink::instance()
{
    static RoomOrderLink standIn;
    return registered ? *registered : standIn;
}

void RoomOrderLink::setInstance(RoomOrderLink *rooms)
{
    registered = rooms;
}
