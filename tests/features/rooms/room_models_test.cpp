/*
 * Pins down how rooms and stays are read from JSON and written back. Text goes through
 * JsonDocument into a model's fromMap, and the tests look at the fields that come out, the
 * fallbacks for odd values and the kinds that throw AppException. The other way, a filled model
 * goes through toMap, becomes text and is read again, which shows that the two directions agree.
 * copyWith and the mark methods are tried on models in memory.
 */
#include "core/exceptions/app_exception.h"
#include "core/utils/json_view.h"
#include "models/room_booking_model.h"
#include "models/room_model.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

RoomModel readRoom(const QByteArray &json)
{
    const JsonDocument doc = JsonDocument::parse(json);
    return RoomModel::fromMap(doc.root());
}

RoomBookingModel readStay(const QByteArray &json)
{
    const JsonDocument doc = JsonDocument::parse(json);
    return RoomBookingModel::fromMap(doc.root());
}

} // namespace

TEST(RoomModelTest, ReadsLenientNumbersAndExactStatusNames)
{
    // One object tries several rules: the number 101 becomes the text "101", a null roomType an
    // empty string, "Occupied" with its capital falls back to vacant, and the whole number 1500 is
    // read as a double.
    const RoomModel room =
        readRoom(R"({"roomNumber":101,"roomType":null,"status":"Occupied","ratePerNight":1500})");
    EXPECT_EQ(room.roomNumber, u"101"_s);
    EXPECT_EQ(room.roomType, QString());
    EXPECT_EQ(room.status, RoomStatus::vacant); // names are case-sensitive
    EXPECT_DOUBLE_EQ(room.ratePerNight, 1500.0);
    EXPECT_FALSE(room.floorOrWing.has_value());

    EXPECT_EQ(readRoom(R"({"roomNumber":"7","status":"maintenance"})").status,
              RoomStatus::maintenance);
    EXPECT_EQ(readRoom(R"({})").roomNumber, QString());
}

TEST(RoomModelTest, ValuesOfTheWrongKindFailTheRead)
{
    // Leniency depends on the field: roomNumber takes a number but roomType does not, and a rate
    // given as text throws even though "1500" could be converted.
    EXPECT_THROW(readRoom(R"({"roomNumber":"1","ratePerNight":"1500"})"), AppException);
    EXPECT_THROW(readRoom(R"({"roomNumber":"1","roomType":5})"), AppException);
    EXPECT_THROW(readRoom(R"({"roomNumber":"1","occupiedSince":12})"), AppException);
    // Text that is not a time only leaves the field empty.
    EXPECT_FALSE(readRoom(R"({"roomNumber":"1","occupiedSince":"soon"})").occupiedSince);
}

TEST(RoomModelTest, TimesAreWrittenAsUtcAndReadBackAsTheSameInstant)
{
    RoomModel room;
    room.roomNumber = u"12"_s;
    // The 250 ms catch a format that drops fractions: the instant read back would then differ from
    // this one.
    const QDateTime local = QDateTime(QDate(2026, 1, 10), QTime(9, 15, 30, 250), Qt::LocalTime);
    room.occupiedSince = local;
    const QJsonObject map = room.toMap();
    EXPECT_EQ(map.value(u"occupiedSince"_s).toString(),
              local.toUTC().toString(Qt::ISODateWithMs));
    EXPECT_TRUE(map.value(u"occupiedSince"_s).toString().endsWith(u"Z"_s));
    // A time that was not set is written as null and keeps its key, so the eight keys below
    // include unset fields.
    EXPECT_TRUE(map.value(u"updatedAt"_s).isNull());
    EXPECT_EQ(map.keys().size(), 8);

    const RoomModel back = readRoom(QJsonDocument(map).toJson(QJsonDocument::Compact));
    // QDateTime's == compares instants whatever their time spec, so UTC has to be checked apart
    // from equality.
    EXPECT_EQ(back.occupiedSince->timeSpec(), Qt::UTC);
    EXPECT_EQ(*back.occupiedSince, local);
}

TEST(RoomModelTest, CopyNeverClearsTheOrderButMarkVacantDoes)
{
    RoomModel room;
    room.roomNumber = u"5"_s;
    room.activeOrderId = u"ORD-1"_s;
    room.markOccupied(QDateTime::currentDateTime());
    // An empty optional means "keep what is there" to copyWith, so a copy can replace ORD-1 with
    // ORD-2 but cannot remove it. Clearing the order is left to markVacant.
    EXPECT_EQ(room.copyWith(std::nullopt, RoomStatus::dirty).activeOrderId, u"ORD-1"_s);
    EXPECT_EQ(room.copyWith(u"ORD-2"_s).activeOrderId, u"ORD-2"_s);
    room.markVacant();
    EXPECT_EQ(room.status, RoomStatus::vacant);
    EXPECT_FALSE(room.activeOrderId || room.occupiedSince);
}

TEST(RoomBookingModelTest, ReadsStatusAndBillingModeWithTheirFallbacks)
{
    struct Case
    {
        QByteArray json;
        RoomBookingStatus status;
        std::optional<RoomBillingMode> mode;
    };
    // The two fields fall back differently. An unknown status such as "gone" and a missing one
    // both give booked, while an unknown mode gives fullStay but a null or missing mode stays
    // empty.
    const Case cases[] = {
        {R"({"status":"checkedIn","billingMode":"actualStay"})", RoomBookingStatus::checkedIn,
         RoomBillingMode::actualStay},
        {R"({"status":"gone","billingMode":"halfStay"})", RoomBookingStatus::booked,
         RoomBillingMode::fullStay},
        {R"({"status":"cancelled","billingMode":null})", RoomBookingStatus::cancelled,
         std::nullopt},
        {R"({})", RoomBookingStatus::booked, std::nullopt},
    };
    for (const Case &c : cases) {
        const RoomBookingModel stay = readStay(c.json);
        EXPECT_EQ(stay.status, c.status) << c.json.constData();
        EXPECT_EQ(stay.billingMode, c.mode) << c.json.constData();
    }
}

TEST(RoomBookingModelTest, RoundTripsEveryKeyWithUtcTimes)
{
    RoomBookingModel stay;
    stay.bookingId = u"b1"_s;
    stay.roomNumber = u"204"_s;
    stay.guestName = u"Meera"_s;
    stay.guestPhone = u"+919876543210"_s;
    stay.checkIn = QDateTime(QDate(2026, 1, 10), QTime(14, 0), Qt::LocalTime);
    stay.checkOut = QDateTime(QDate(2026, 1, 12), QTime(11, 0), Qt::LocalTime);
    stay.status = RoomBookingStatus::checkedOut;
    stay.ratePerNightSnapshot = 2499.5;
    stay.additionalGuests = {RoomGuestModel{u"Arun"_s, std::nullopt}};
    stay.billingMode = RoomBillingMode::actualStay;
    stay.finalRoomCharge = 2499.5;
    const QJsonObject map = stay.toMap();
    EXPECT_EQ(map.keys().size(), 15);
    EXPECT_TRUE(map.value(u"checkIn"_s).toString().endsWith(u"Z"_s));
    EXPECT_TRUE(map.value(u"actualCheckIn"_s).isNull());
    EXPECT_EQ(map.value(u"billingMode"_s).toString(), u"actualStay"_s);

    const RoomBookingModel back = readStay(QJsonDocument(map).toJson(QJsonDocument::Compact));
    EXPECT_EQ(back.checkIn, stay.checkIn);
    EXPECT_EQ(back.checkIn.timeSpec(), Qt::UTC);
    EXPECT_EQ(back.checkOut, stay.checkOut);
    EXPECT_EQ(back.additionalGuests, stay.additionalGuests);
    EXPECT_EQ(back.finalRoomCharge, 2499.5);
    EXPECT_EQ(back.guestPhone, stay.guestPhone);
}

TEST(RoomBookingModelTest, WrongKindsFailButUnreadableTimesDoNot)
{
    EXPECT_THROW(readStay(R"({"ratePerNightSnapshot":"2000"})"), AppException);
    // The guests must be a list of objects: a bare object in place of the list throws, and so does
    // a list that holds text.
    EXPECT_THROW(readStay(R"({"additionalGuests":{"name":"x"}})"), AppException);
    EXPECT_THROW(readStay(R"({"additionalGuests":["x"]})"), AppException);
    EXPECT_THROW(readStay(R"({"guestName":3})"), AppException);

    // Taken ahead of the read, so that a check-in filled in during the read cannot be earlier than
    // this.
    const QDateTime before = QDateTime::currentDateTime();
    const RoomBookingModel stay =
        readStay(R"({"bookingId":77,"checkIn":"someday","checkOut":"later"})");
    EXPECT_EQ(stay.bookingId, u"77"_s);
    EXPECT_GE(stay.checkIn, before); // an unreadable check-in is the moment of reading
    EXPECT_FALSE(stay.checkOut);
}

TEST(RoomBookingModelTest, CopyKeepsIdentityAndClearsNothing)
{
    RoomBookingModel stay;
    stay.bookingId = u"b1"_s;
    stay.roomNumber = u"3"_s;
    stay.notes = u"late arrival"_s;
    // Designated initialisers must follow the order in which the members are declared, so
    // finalRoomCharge has to come before status. Fields left out keep the value of the original.
    const RoomBookingModel copy =
        stay.copyWith({.finalRoomCharge = 100.0, .status = RoomBookingStatus::checkedOut});
    EXPECT_EQ(copy.bookingId, u"b1"_s);
    EXPECT_EQ(copy.roomNumber, u"3"_s);
    EXPECT_EQ(copy.notes, u"late arrival"_s);
    EXPECT_EQ(copy.status, RoomBookingStatus::checkedOut);
    EXPECT_EQ(copy.finalRoomCharge, 100.0);
}
