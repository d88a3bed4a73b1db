/*
 * Checks how tables and floors are read from stored JSON and written back, and how a table's state
 * changes when it is reserved or starts running. JSON text goes through JsonDocument into fromMap,
 * and the round-trip tests pass the result of toMap back through the same path and compare whole
 * objects. The two types differ in strictness: a table replaces many malformed values with
 * defaults, while a floor throws AppException for a missing key or a wrong type. Each test builds
 * its own objects, so the tests can run in any order.
 */
#include "models/table_model.h"

#include "core/exceptions/app_exception.h"
#include "features/tables/floor.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// An exception from the parse or from fromMap passes straight to the caller, which the
// EXPECT_THROW checks rely on.
TableModel read(const QByteArray &json)
{
    const JsonDocument doc = JsonDocument::parse(json);
    return TableModel::fromMap(doc.root());
}

Floor readFloor(const QByteArray &json)
{
    const JsonDocument doc = JsonDocument::parse(json);
    return Floor::fromMap(doc.root());
}

} // namespace

TEST(TableModel, ReadsStoredMapsLeniently)
{
    const TableModel t = read(R"({"tableNumber":"12","amount":"250.5","status":"booked",
        "startedAt":"yesterday","reservedGuests":"4","reservedAt":"2026-12-14T09:05:00.000",
        "activeOrderId":null,"qrToken":"tok"})");
    EXPECT_EQ(t.tableNumber, 12);
    EXPECT_DOUBLE_EQ(t.amount, 250.5);
    // "booked" is no known status, so it falls back to available, and "yesterday" yields no start
    // time instead of failing the whole read.
    EXPECT_EQ(t.status, TableStatus::available);
    EXPECT_EQ(t.startedAt, std::nullopt);
    EXPECT_EQ(t.reservedGuests, 4);
    EXPECT_EQ(t.qrToken, u"tok"_s);
    // The hour loses its leading zero while the minutes keep theirs: 09:05 becomes 9:05.
    EXPECT_EQ(t.reservationLabel(), u"9:05"_s);

    struct Case
    {
        const char *json;
        int number;
        double amount;
        std::optional<int> guests;
        TableStatus status;
    };
    // A bad value costs just its own field. 7.5 becomes 0 and is not cut to 7, true does not count
    // as an amount of 1, and "four" leaves the guests unset.
    const Case cases[] = {
        {R"({"tableNumber":"x1"})", 0, 0.0, std::nullopt, TableStatus::available},
        {R"({"tableNumber":7.5,"amount":300})", 0, 300.0, std::nullopt, TableStatus::available},
        {R"({"tableNumber":7,"amount":true,"reservedGuests":"four"})", 7, 0.0, std::nullopt,
         TableStatus::available},
        {R"({"tableNumber":8,"reservedGuests":6,"status":"print"})", 8, 0.0, 6,
         TableStatus::print},
        {R"({"tableNumber":9,"status":3})", 9, 0.0, std::nullopt, TableStatus::available},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        const TableModel r = read(c.json);
        EXPECT_EQ(r.tableNumber, c.number);
        EXPECT_DOUBLE_EQ(r.amount, c.amount);
        EXPECT_EQ(r.reservedGuests, c.guests);
        EXPECT_EQ(r.status, c.status);
    }

    // The text fields take text or null only.
    EXPECT_THROW(read(R"({"tableNumber":1,"reservedName":42})"), AppException);
    EXPECT_THROW(read(R"({"tableNumber":1,"floorId":["floor_1"]})"), AppException);
}

TEST(TableModel, MapFormWritesAllSixteenKeys)
{
    TableModel t;
    t.tableNumber = 4;
    t.floorId = u"floor_1"_s;
    t.markRunning(u"ORD-1"_s, QDateTime(QDate(2026, 12, 14), QTime(19, 5), Qt::LocalTime));
    t.updatedAt = QDateTime(QDate(2026, 12, 14), QTime(13, 35, 0, 120), Qt::UTC);
    const QJsonObject map = t.toMap();

    EXPECT_EQ(map.size(), 16);
    // Local time is written without a suffix and UTC with a Z, so the reader can restore the same
    // instant. Milliseconds are written even when they are zero.
    EXPECT_EQ(map.value(u"startedAt"_s).toString(), u"2026-12-14T19:05:00.000"_s);
    EXPECT_EQ(map.value(u"updatedAt"_s).toString(), u"2026-12-14T13:35:00.120Z"_s);
    EXPECT_EQ(map.value(u"status"_s).toString(), u"running"_s);
    // Unset fields are written as null, not left out. A missing key would give an undefined value,
    // for which isNull() is false.
    EXPECT_TRUE(map.value(u"reservedGuests"_s).isNull());
    EXPECT_TRUE(map.value(u"groupOrderId"_s).isNull());
    EXPECT_EQ(TableModel::fromMap(JsonDocument::fromObject(map).root()), t);
}

// The bill that last freed the table travels with it, written only when there is one; a table
// saved without it (an older build's), or with anything but a bill's id, names none.
TEST(TableModel, TheLastClosedBillTravelsAndReadsLeniently)
{
    TableModel t;
    t.tableNumber = 4;
    t.lastClosedOrderId = u"ORD-7"_s;
    const QJsonObject map = t.toMap();
    // The sixteen usual keys plus lastClosedOrderId.
    EXPECT_EQ(map.size(), 17);
    EXPECT_EQ(map.value(u"lastClosedOrderId"_s), u"ORD-7"_s);
    EXPECT_EQ(TableModel::fromMap(JsonDocument::fromObject(map).root()), t);
    t.markRunning(u"ORD-8"_s, QDateTime(QDate(2026, 12, 14), QTime(19, 5)));
    EXPECT_EQ(t.lastClosedOrderId, u"ORD-7"_s); // the sitting that runs follows it still
    // A number here is dropped quietly, whereas a number in reservedName throws.
    for (const QJsonValue &odd : {QJsonValue(7), QJsonValue(u""_s), QJsonValue(QJsonValue::Null)}) {
        QJsonObject withOdd = map;
        withOdd.insert(u"lastClosedOrderId"_s, odd);
        EXPECT_FALSE(TableModel::fromMap(JsonDocument::fromObject(withOdd).root())
                         .lastClosedOrderId.has_value());
    }
}

TEST(TableModel, RunningAndReservations)
{
    TableModel t;
    t.tableNumber = 3;
    t.groupOrderId = u"G-1"_s;
    t.qrToken = u"tok"_s;
    EXPECT_EQ(t.runningDuration().count(), 0);
    EXPECT_EQ(t.reservationLabel(), u""_s);

    // The label comes from the last argument, 21:30, and not from the midnight date passed first.
    t.markReserved(QDateTime(QDate(2026, 12, 15), QTime(0, 0)), u"RG-1"_s, 4, u"Asha"_s,
                   u"+919876543210"_s, QDateTime(QDate(2026, 12, 15), QTime(21, 30)));
    EXPECT_EQ(t.status, TableStatus::reserved);
    EXPECT_EQ(t.reservationLabel(), u"21:30"_s);
    EXPECT_FALSE(t.reservedNotes);

    const QDateTime start(QDate(2026, 12, 15), QTime(21, 40));
    t.markRunning(u"ORD-9"_s, start);
    EXPECT_EQ(t.status, TableStatus::running);
    // Starting to run clears the reservation's fields but keeps the group order and the QR token.
    EXPECT_FALSE(t.reservedName);
    EXPECT_FALSE(t.reservationGroupId);
    EXPECT_EQ(t.groupOrderId, u"G-1"_s);
    EXPECT_EQ(t.qrToken, u"tok"_s);
    // Passing the current time in keeps the result independent of the clock: 600 seconds are
    // 600,000 milliseconds.
    EXPECT_EQ(t.runningDuration(start.addSecs(600)).count(), 600'000);

    // An id that is set but empty counts as no order.
    t.activeOrderId = u""_s;
    EXPECT_FALSE(t.hasActiveOrder());
}

TEST(Floor, MapFormAndStrictKeys)
{
    const Floor f = readFloor(R"({"id":"floor_2","name":"First Floor","tableNumbers":[13,11,12],
        "updatedAt":"not a time"})");
    // Reading sorts the numbers, so 13, 11, 12 becomes 11, 12, 13.
    EXPECT_EQ(f.tableNumbers, (QList<int>{11, 12, 13}));
    EXPECT_EQ(f.updatedAt, std::nullopt);
    EXPECT_EQ(Floor::fromMap(JsonDocument::fromObject(f.toMap()).root()), f);
    EXPECT_EQ(f.copyWith(u"Terrace"_s).tableNumbers, f.tableNumbers);

    // Each entry breaks one rule: no id, no name, no tableNumbers, a number given as text, and a
    // numeric updatedAt. Unreadable text in updatedAt is tolerated above, but a wrong type is not.
    for (const char *bad : {R"({"name":"A","tableNumbers":[]})", R"({"id":"f","tableNumbers":[]})",
                            R"({"id":"f","name":"A"})", R"({"id":"f","name":"A","tableNumbers":["1"]})",
                            R"({"id":"f","name":"A","tableNumbers":[],"updatedAt":5})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(readFloor(bad), AppException);
    }
}
