/*
 * Reads and writes the map of a hotel room, changes its state, and holds the time format that
 * rooms and stays share. fromMap checks kinds through StrictMapReader, and toMap sends its times
 * through RoomTimes. markVacant and markOccupied change the room they are called on, while
 * copyWith leaves it alone; none of the three touches updatedAt.
 */
#include "models/room_model.h"

#include "core/utils/iso_time.h"
#include "models/strict_map_reader.h"

using namespace Qt::StringLiterals;

namespace {

// Any value turned to text; missing or null gives "".
QString anyText(JsonView value)
{
    return value.isNullOrMissing() ? QString() : value.textForm();
}

QJsonValue orNull(const std::optional<QString> &text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

} // namespace

namespace RoomTimes {

QString format(const QDateTime &time)
{
    // The shift to UTC comes first, as it makes the text end in "Z": 14:00 local at UTC+05:30
    // becomes 08:30 with ".000Z".
    return time.toUTC().toString(Qt::ISODateWithMs);
}

QJsonValue toJson(const std::optional<QDateTime> &time)
{
    // A time that is set but invalid is also written as null, since formatting it would give an
    // empty text.
    if (!time || !time->isValid())
        return QJsonValue(QJsonValue::Null);
    return format(*time);
}

} // namespace RoomTimes

RoomModel RoomModel::fromMap(JsonView map)
{
    const StrictMapReader read(map, "room");
    RoomModel room;
    room.roomNumber = anyText(map["roomNumber"]);
    room.roomType = read.text("roomType").value_or(QString());
    room.floorOrWing = read.text("floorOrWing");
    room.status = Enums::fromJson(map["status"], RoomStatus::vacant);
    room.activeOrderId = read.text("activeOrderId");
    room.occupiedSince = read.lenientTime("occupiedSince");
    room.ratePerNight = read.number("ratePerNight").value_or(0.0);
    room.updatedAt = read.lenientTime("updatedAt");
    return room;
}

QJsonObject RoomModel::toMap() const
{
    return QJsonObject{
        {u"roomNumber"_s, roomNumber},
        {u"roomType"_s, roomType},
        {u"floorOrWing"_s, orNull(floorOrWing)},
        {u"status"_s, Enums::name(status)},
        {u"activeOrderId"_s, orNull(activeOrderId)},
        {u"occupiedSince"_s, RoomTimes::toJson(occupiedSince)},
        {u"ratePerNight"_s, ratePerNight},
        {u"updatedAt"_s, RoomTimes::toJson(updatedAt)},
    };
}

RoomModel RoomModel::copyWith(const std::optional<QString> &newOrderId,
                              std::optional<RoomStatus> newStatus) const
{
    RoomModel copy = *this;
    // A given but empty id does replace the old one, and hasActiveOrder then answers false.
    if (newOrderId)
        copy.activeOrderId = newOrderId;
    if (newStatus)
        copy.status = *newStatus;
    return copy;
}

void RoomModel::markVacant()
{
    status = RoomStatus::vacant;
    occupiedSince.reset();
    activeOrderId.reset();
}

// Leaves the linked order as it is and overwrites an earlier occupied-since.
void RoomModel::markOccupied(const QDateTime &since)
{
    status = RoomStatus::occupied;
    occupiedSince = since;
}
