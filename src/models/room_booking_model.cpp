/*
 * Turns a hotel stay and its companions into JSON maps and back, and builds changed copies of a
 * stay. Reading works in two manners: the id, the room number and the check-in times accept any
 * value as text, while the other texts, the numbers and the guest list go through StrictMapReader
 * and throw on a wrong kind. Writing puts out the keys that reading looks for, with null for what
 * is not set. A copy starts as the whole stay and then takes over what its Changes holds.
 */
#include "models/room_booking_model.h"

#include "core/utils/iso_time.h"
#include "models/room_model.h"
#include "models/strict_map_reader.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace {

// Any value turned to text, so an id or room number stored as a number is still read; missing or
// null gives "".
QString anyText(JsonView value)
{
    return value.isNullOrMissing() ? QString() : value.textForm();
}

// Any value turned to text and parsed; missing, null or unparsable gives none.
std::optional<QDateTime> anyTime(JsonView value)
{
    if (value.isNullOrMissing())
        return std::nullopt;
    return IsoTime::parse(value.textForm());
}

// An unset text is written as null, not left out, and reads back as unset. A text that is set but
// empty stays a text.
QJsonValue orNull(const std::optional<QString> &text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

} // namespace

RoomGuestModel RoomGuestModel::fromMap(JsonView map)
{
    const StrictMapReader read(map, "guest");
    // The two fields differ in strictness: a name stored as a number is turned to text, a phone
    // stored as a number throws.
    return RoomGuestModel{anyText(map["name"]), read.text("phone")};
}

QJsonObject RoomGuestModel::toMap() const
{
    return QJsonObject{{u"name"_s, name}, {u"phone"_s, orNull(phone)}};
}

RoomBookingModel RoomBookingModel::fromMap(JsonView map)
{
    const StrictMapReader read(map, "room booking");
    RoomBookingModel stay;
    stay.bookingId = anyText(map["bookingId"]);
    stay.roomNumber = anyText(map["roomNumber"]);
    // Strict, unlike the name of a companion: a number here throws, and only missing or null gives
    // "".
    stay.guestName = read.text("guestName").value_or(QString());
    stay.guestPhone = read.text("guestPhone");
    // The fallback also covers text that does not parse. It is taken at the moment of reading, so
    // two reads of one such map give different check-ins and the two stays compare unequal.
    stay.checkIn = anyTime(map["checkIn"]).value_or(QDateTime::currentDateTime());
    stay.checkOut = read.lenientTime("checkOut");
    stay.status = Enums::fromJson(map["status"], RoomBookingStatus::booked);
    stay.ratePerNightSnapshot = read.number("ratePerNightSnapshot").value_or(0.0);
    stay.notes = read.text("notes");
    stay.updatedAt = read.lenientTime("updatedAt");
    if (const std::optional<JsonView> guests = read.list("additionalGuests")) {
        for (const JsonView guest : guests->elements()) {
            // One entry that is not a map rejects the whole stay. `fail` never returns, so the
            // append below is reached only with a map.
            if (!guest.isObject())
                read.fail("additionalGuests", guest, "a list of maps");
            stay.additionalGuests.append(RoomGuestModel::fromMap(guest));
        }
    }
    // Unlike checkOut above, a value that is not text does not throw here: its text form is
    // parsed, and a failed parse leaves the time unset.
    stay.actualCheckIn = anyTime(map["actualCheckIn"]);
    stay.actualCheckOut = anyTime(map["actualCheckOut"]);
    const JsonView mode = map["billingMode"];
    // Checked before the enum is read, so that a stay without a mode keeps none instead of taking
    // the fullStay fallback.
    if (!mode.isNullOrMissing())
        stay.billingMode = Enums::fromJson(mode, RoomBillingMode::fullStay);
    stay.finalRoomCharge = read.number("finalRoomCharge");
    return stay;
}

QJsonObject RoomBookingModel::toMap() const
{
    QJsonArray guests;
    for (const RoomGuestModel &guest : additionalGuests)
        guests.append(guest.toMap());
    return QJsonObject{
        {u"bookingId"_s, bookingId},
        {u"roomNumber"_s, roomNumber},
        {u"guestName"_s, guestName},
        {u"guestPhone"_s, orNull(guestPhone)},
        {u"checkIn"_s, RoomTimes::format(checkIn)},
        {u"checkOut"_s, RoomTimes::toJson(checkOut)},
        {u"status"_s, Enums::name(status)},
        {u"ratePerNightSnapshot"_s, ratePerNightSnapshot},
        {u"notes"_s, orNull(notes)},
        {u"updatedAt"_s, RoomTimes::toJson(updatedAt)},
        {u"additionalGuests"_s, guests},
        {u"actualCheckIn"_s, RoomTimes::toJson(actualCheckIn)},
        {u"actualCheckOut"_s, RoomTimes::toJson(actualCheckOut)},
        {u"billingMode"_s,
         billingMode ? QJsonValue(Enums::name(*billingMode)) : QJsonValue(QJsonValue::Null)},
        {u"finalRoomCharge"_s,
         finalRoomCharge ? QJsonValue(*finalRoomCharge) : QJsonValue(QJsonValue::Null)},
    };
}

RoomBookingModel RoomBookingModel::copyWith(const Changes &c) const
{
    RoomBookingModel copy = *this;
    if (c.actualCheckIn)
        copy.actualCheckIn = c.actualCheckIn;
    if (c.actualCheckOut)
        copy.actualCheckOut = c.actualCheckOut;
    // An empty list counts as given and replaces the old one; only a field left out keeps the
    // guests.
    if (c.additionalGuests)
        copy.additionalGuests = *c.additionalGuests;
    if (c.billingMode)
        copy.billingMode = c.billingMode;
    if (c.checkIn)
        copy.checkIn = *c.checkIn;
    if (c.checkOut)
        copy.checkOut = c.checkOut;
    if (c.finalRoomCharge)
        copy.finalRoomCharge = c.finalRoomCharge;
    if (c.guestName)
        copy.guestName = *c.guestName;
    if (c.guestPhone)
        copy.guestPhone = c.guestPhone;
    if (c.notes)
        copy.notes = c.notes;
    if (c.ratePerNightSnapshot)
        copy.ratePerNightSnapshot = *c.ratePerNightSnapshot;
    if (c.status)
        copy.status = *c.status;
    return copy;
}
