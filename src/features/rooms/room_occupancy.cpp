#include "features/rooms/room_occupancy.h"

namespace {

RoomOccupancy *registered = nullptr;

} // namespace

RoomOccupancy &RoomOccupancy::instance()
{
    static RoomOccupancy *standIn = new RoomOccupancy; // lives for the process
    return registered ? *registered : *standIn;
}

void RoomOccupancy::setInstance(RoomOccupancy *rooms)
{
    registered = rooms;
}
