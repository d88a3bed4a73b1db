/*
 * Checks how a running order and its context are read, written and copied. Several tests start
 * from a three-key map or a filled order, change one thing, and pass it through
 * RestaurantOrder::fromMap and toMap. Unknown words and unreadable optional times give way to
 * fallbacks, while values of the wrong kind in the main keys throw AppException. The keys for line
 * units, the followed bill and the kitchen prefix are read leniently and written just when there
 * is something to write. Whole orders are compared as map text.
 */
#include "core/exceptions/app_exception.h"
#include "json_text.h"
#include "models/restaurant_order.h"

#include <gtest/gtest.h>

#include <QJsonArray>

#include <concepts>

using namespace Qt::StringLiterals;

// Orders compare through their maps: their lines have no equality of their own.
static_assert(!std::equality_comparable<RestaurantOrder>);

namespace {

// The three keys set here are enough to read an order. The map is built anew per call, so a test
// can change or remove a key without touching the next case.
QJsonObject minimalMap()
{
    return {{u"orderId"_s, u"ORD-261214-ABCDEF-001"_s},
            {u"context"_s, QJsonObject{{u"type"_s, u"quickBill"_s}}},
            {u"createdAt"_s, u"2026-12-14T13:00:00.000"_s}};
}

RestaurantOrder read(const QJsonObject &map)
{
    return RestaurantOrder::fromMap(JsonDocument::fromObject(map).root());
}

// 30 for two teas, less 10 percent (3), is 27, which the UPI payment covers. readyAt, fulfilledAt
// and billedAt stay unset, so a round trip meets both filled and empty times.
RestaurantOrder fullOrder()
{
    RestaurantOrder order =
        RestaurantOrder::create(u"ORD-261214-ABCDEF-007"_s, OrderContext::dineIn(u"12"_s),
                                QDateTime(QDate(2026, 12, 14), QTime(12, 30, 15, 250)));
    order.context.customerName = u"Meera"_s;
    order.context.customerCount = 4;
    CartItem line;
    line.product = Product(u"Tea"_s, 15, u"Drinks"_s, u"Food"_s, FoodType::veg);
    line.qty = 2;
    order.items = {line};
    order.status = OrderStatus::preparing;
    order.discountPercent = 10;
    order.discountAmount = 3;
    order.finalTotal = 27;
    order.discountType = DiscountType::percentage;
    order.serviceChargePercent = 0;
    order.serviceChargeAmount = 0;
    order.paymentEntries = {{PaymentMethod::upi, 27}};
    order.comments = u"Window seat"_s;
    order.preparingSince = QDateTime(QDate(2026, 12, 14), QTime(12, 35));
    // In UTC where the other times are local, so that a round trip has both kinds to keep.
    order.updatedAt = QDateTime(QDate(2026, 12, 14), QTime(7, 5), Qt::UTC);
    return order;
}

} // namespace

TEST(RestaurantOrder, NewOrderAndItsMap)
{
    const RestaurantOrder order = RestaurantOrder::create(
        u"ORD-1"_s, OrderContext::quickBill(), QDateTime(QDate(2026, 12, 14), QTime(9, 0)));
    const QJsonObject map = order.toMap();
    // The 18 keys of a new order. Line units, the followed bill and the kitchen number are not
    // among them, as they are left out when unset.
    const QStringList keys{u"orderId"_s,
                           u"context"_s,
                           u"items"_s,
                           u"createdAt"_s,
                           u"status"_s,
                           u"discountPercent"_s,
                           u"discountAmount"_s,
                           u"finalTotal"_s,
                           u"discountType"_s,
                           u"serviceChargePercent"_s,
                           u"serviceChargeAmount"_s,
                           u"paymentEntries"_s,
                           u"comments"_s,
                           u"preparingSince"_s,
                           u"readyAt"_s,
                           u"fulfilledAt"_s,
                           u"billedAt"_s,
                           u"updatedAt"_s};
    QStringList sorted = keys;
    sorted.sort();
    EXPECT_EQ(map.keys(), sorted);
    EXPECT_EQ(map[u"status"_s], u"open"_s);
    EXPECT_EQ(map[u"createdAt"_s], u"2026-12-14T09:00:00.000"_s);
    EXPECT_TRUE(map[u"discountType"_s].isNull());
    // An unset time is written as null, so its key is still there.
    EXPECT_TRUE(map[u"updatedAt"_s].isNull());
    EXPECT_EQ(map[u"items"_s], QJsonArray());
    EXPECT_EQ(map[u"context"_s].toObject().size(), 13);
}

TEST(RestaurantOrder, RoundTripKeepsTimeKinds)
{
    const RestaurantOrder order = fullOrder();
    const RestaurantOrder back = read(order.toMap());
    EXPECT_EQ(jsonText(back.toMap()), jsonText(order.toMap()));
    EXPECT_EQ(back.createdAt.timeSpec(), Qt::LocalTime);
    EXPECT_EQ(back.updatedAt->timeSpec(), Qt::UTC);
    // The 250 milliseconds need the three decimals in the written text.
    EXPECT_EQ(back.createdAt.time().msec(), 250);
}

// An order built by the cloud account carries zoned times: each is held as the same moment in
// UTC and written back ending in "Z", never with the offset it came with.
TEST(RestaurantOrder, ZonedTimesAreWrittenBackInUtc)
{
    QJsonObject map = minimalMap();
    // 18:00 less 5:30 is 12:30 UTC; 08:15 at five hours behind UTC becomes 13:15.
    map[u"createdAt"_s] = u"2026-12-14T18:00:00.000+05:30"_s;
    map[u"preparingSince"_s] = u"2026-12-14T18:05:30+05:30"_s;
    map[u"readyAt"_s] = u"2026-12-14T13:00:00.000Z"_s;
    map[u"billedAt"_s] = u"2026-12-14T18:45:00.000"_s;
    map[u"updatedAt"_s] = u"2026-12-14T08:15:00-05:00"_s;

    const RestaurantOrder order = read(map);
    EXPECT_EQ(order.createdAt.timeSpec(), Qt::UTC);
    const QJsonObject written = order.toMap();
    EXPECT_EQ(written[u"createdAt"_s], u"2026-12-14T12:30:00.000Z"_s);
    EXPECT_EQ(written[u"preparingSince"_s], u"2026-12-14T12:35:30.000Z"_s);
    EXPECT_EQ(written[u"readyAt"_s], u"2026-12-14T13:00:00.000Z"_s);
    EXPECT_EQ(written[u"billedAt"_s], u"2026-12-14T18:45:00.000"_s); // local stays local
    EXPECT_EQ(written[u"updatedAt"_s], u"2026-12-14T13:15:00.000Z"_s);
    // Reading and writing again changes nothing, so repeated saves don't shift the times.
    EXPECT_EQ(jsonText(read(written).toMap()), jsonText(written));
}

TEST(RestaurantOrder, LenientAndStrictReads)
{
    struct Case
    {
        const char *name;
        QString key;
        // Undefined stands for a key that isn't in the map, as opposed to one that holds null.
        QJsonValue value;
        bool reads;
        // Needed in rows that read, because calling an empty std::function throws. Rows that are
        // refused leave it out.
        std::function<void(const RestaurantOrder &)> check = nullptr;
    };
    // A word that isn't known gets a fallback, an unreadable optional time is dropped and a null
    // list is empty. A value of the wrong kind is refused: readyAt as a number throws, though
    // preparingSince as unreadable text doesn't. createdAt has no fallback, so leaving it out or
    // giving unreadable text throws as well, and one bad line refuses the whole order.
    const Case cases[] = {
        {"status paid", u"status"_s, u"paid"_s, true,
         [](const auto &o) { EXPECT_EQ(o.status, OrderStatus::paid); }},
        {"unknown status reads as open", u"status"_s, u"eaten"_s, true,
         [](const auto &o) { EXPECT_EQ(o.status, OrderStatus::open); }},
        {"unknown discount type reads as percentage", u"discountType"_s, u"bogo"_s, true,
         [](const auto &o) { EXPECT_EQ(o.discountType, DiscountType::percentage); }},
        {"fixed discount type", u"discountType"_s, u"fixed"_s, true,
         [](const auto &o) { EXPECT_EQ(o.discountType, DiscountType::fixed); }},
        {"unreadable preparing time reads as none", u"preparingSince"_s, u"soon"_s, true,
         [](const auto &o) { EXPECT_FALSE(o.preparingSince.has_value()); }},
        {"items null", u"items"_s, QJsonValue::Null, true,
         [](const auto &o) { EXPECT_TRUE(o.items.isEmpty()); }},
        {"whole-number figures are reals", u"finalTotal"_s, 450, true,
         [](const auto &o) { EXPECT_EQ(o.finalTotal, 450.0); }},
        {"payments null", u"paymentEntries"_s, QJsonValue::Null, true,
         [](const auto &o) { EXPECT_TRUE(o.paymentEntries.isEmpty()); }},
        {"createdAt not a date", u"createdAt"_s, u"yesterday"_s, false},
        {"createdAt missing", u"createdAt"_s, QJsonValue::Undefined, false},
        {"orderId not text", u"orderId"_s, 17, false},
        {"context not a map", u"context"_s, u"dineIn"_s, false},
        {"figure as text", u"discountAmount"_s, u"5"_s, false},
        {"comment not text", u"comments"_s, true, false},
        {"time not text", u"readyAt"_s, 1700000000, false},
        {"items not a list", u"items"_s, QJsonObject(), false},
        {"a bad line", u"items"_s, QJsonArray{QJsonObject{{u"qty"_s, 1}}}, false},
        {"payments not a list", u"paymentEntries"_s, u"cash"_s, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject map = minimalMap();
        if (c.value.isUndefined())
            map.remove(c.key);
        else
            map.insert(c.key, c.value);
        if (!c.reads) {
            EXPECT_THROW((void)read(map), AppException);
            continue;
        }
        const RestaurantOrder order = read(map);
        EXPECT_EQ(order.orderId, u"ORD-261214-ABCDEF-001"_s);
        c.check(order);
    }

    // Missing optional keys read as nothing.
    const RestaurantOrder bare = read(minimalMap());
    EXPECT_TRUE(bare.items.isEmpty());
    EXPECT_FALSE(bare.discountType.has_value());
    // No value, not 0, so an order without a total can be told from a free one.
    EXPECT_FALSE(bare.finalTotal.has_value());
    EXPECT_EQ(bare.context.type, OrderType::quickBill);
}

TEST(RestaurantOrder, CopyWith)
{
    const RestaurantOrder order = fullOrder();
    // nullopt means keep here, the same as leaving the field out, so removing a comment takes the
    // clear flag, which wins even when a new text comes with it.
    EXPECT_EQ(order.copyWith({.comments = std::nullopt}).comments, u"Window seat"_s);
    EXPECT_FALSE(order.copyWith({.clearComments = true}).comments.has_value());
    EXPECT_FALSE(order.copyWith({.comments = u"x"_s, .clearComments = true}).comments.has_value());
    EXPECT_EQ(order.copyWith({}).status, OrderStatus::preparing);
    const RestaurantOrder billed = order.copyWith(
        {.status = OrderStatus::billed, .billedAt = QDateTime(QDate(2026, 12, 14), QTime(13, 0))});
    EXPECT_EQ(billed.status, OrderStatus::billed);
    EXPECT_EQ(billed.orderId, order.orderId);
    EXPECT_EQ(billed.createdAt, order.createdAt);
    EXPECT_EQ(billed.comments, order.comments);
    EXPECT_EQ(jsonText(order.copyWith({}).toMap()), jsonText(order.toMap()));
}

TEST(OrderContext, ReadsAndCopies)
{
    // takeaway isn't a known type and reads as dineIn; the rest of the context is still taken.
    const JsonDocument unknown = JsonDocument::parse(R"({"type":"takeaway","tableNo":"4"})");
    const OrderContext ctx = OrderContext::fromMap(unknown.root());
    EXPECT_EQ(ctx.type, OrderType::dineIn);
    EXPECT_EQ(ctx.tableNo, u"4"_s);

    // Here kinds are strict: a table number must be text, and 2.0 is refused as a guest count
    // since it is written as a real. OrderRecord is looser and turns a numeric table number into
    // text.
    const char *unreadable[] = {R"({"tableNo":4})", R"({"customerCount":2.0})",
                                R"({"customerCount":"2"})", R"({"riderPhone":[]})"};
    for (const char *json : unreadable) {
        SCOPED_TRACE(json);
        EXPECT_THROW((void)OrderContext::fromMap(JsonDocument::parse(json).root()), AppException);
    }

    OrderContext room = OrderContext::roomService(u"B-1"_s, u"Guest"_s, u"204"_s);
    room.tableNo = u"7"_s;
    room.customerCount = 3;
    // For a context, nullopt given by name clears the field, while a field left out is kept. This
    // differs from the comments field in RestaurantOrder::copyWith, where nullopt keeps.
    EXPECT_FALSE(room.copyWith({.tableNo = std::nullopt}).tableNo.has_value());
    EXPECT_EQ(room.copyWith({.tableNo = u"9"_s}).tableNo, u"9"_s);
    EXPECT_EQ(room.copyWith({.customerCount = 5}).customerCount, 5);
    EXPECT_EQ(room.copyWith({}), room);
    // Changing the type doesn't clear what belonged to the old one: room and booking stay.
    const OrderContext moved = room.copyWith({.type = OrderType::delivery});
    EXPECT_EQ(moved.type, OrderType::delivery);
    EXPECT_EQ(moved.roomNo, u"204"_s);
    EXPECT_EQ(moved.bookingId, u"B-1"_s);

    const OrderContext back = OrderContext::fromMap(JsonDocument::fromObject(room.toMap()).root());
    EXPECT_EQ(back, room);

    OrderContext aggregator;
    EXPECT_FALSE(aggregator.isAggregatorOrder());
    aggregator.aggregatorPlatform = u""_s;
    EXPECT_FALSE(aggregator.isAggregatorOrder());
    // A single space counts, as the text isn't trimmed.
    aggregator.aggregatorPlatform = u" "_s;
    EXPECT_TRUE(aggregator.isAggregatorOrder());
}

// Who put which units on the order travels with it; a count that cannot be one is passed over,
// and the rest of the order still reads.
TEST(RestaurantOrder, LineUnitsTravelAndBadCountsArePassedOver)
{
    RestaurantOrder order = fullOrder();
    // noted counts the units on the lines for the till named, 2 teas here, under the key kindOf
    // gives for the line.
    order.lineUnits = LineUnits{}.noted(order.items, u"till-A"_s);
    const QString tea = LineUnits::kindOf(order.items.first());
    EXPECT_EQ(order.lineUnits.units(tea), 2);

    const QJsonObject map = order.toMap();
    EXPECT_EQ(map.value(u"lineUnits"_s).toObject().value(tea).toObject().value(u"added"_s),
              QJsonObject({{u"till-A"_s, 2}}));
    EXPECT_EQ(read(map).lineUnits, order.lineUnits);
    EXPECT_FALSE(minimalMap().contains(u"lineUnits"_s));
    EXPECT_FALSE(read(minimalMap()).toMap().contains(u"lineUnits"_s)); // none: none written

    QJsonObject hostile = map;
    // Only the 2 of till-A can be a count: -5 is negative, 1e12 is past a 32-bit int, 1.5 is a
    // fraction and 9 is text. The removed entry is no map and the last kind holds a bare number,
    // so these go too. Any other added count let through would move the total off 2.
    hostile.insert(
        u"lineUnits"_s,
        QJsonObject{{tea, QJsonObject{{u"added"_s, QJsonObject{{u"till-A"_s, 2},
                                                                {u"till-B"_s, -5},
                                                                {u"till-C"_s, 1e12},
                                                                {u"till-D"_s, 1.5},
                                                                {u"till-E"_s, u"9"_s}}},
                                      {u"removed"_s, u"all"_s}}},
                    {u"[\"Samosa\",\"\"]"_s, 7}});
    const RestaurantOrder back = read(hostile);
    EXPECT_EQ(back.lineUnits.units(tea), 2);
    EXPECT_EQ(back.items.size(), 1);
}

// The bill a table's bill follows travels with it; a record without it (an older build's), or
// with anything but a bill's id, reads as following none, and the rest of the order reads.
TEST(RestaurantOrder, TheBillItFollowsTravelsAndReadsLeniently)
{
    RestaurantOrder order = fullOrder();
    order.follows = u"ORD-261214-ABCDEF-006"_s;
    const QJsonObject map = order.toMap();
    EXPECT_EQ(map.value(u"follows"_s), u"ORD-261214-ABCDEF-006"_s);
    EXPECT_EQ(read(map).follows, order.follows);
    EXPECT_EQ(order.copyWith({.follows = u"ORD-2"_s}).follows, u"ORD-2"_s);
    EXPECT_EQ(order.copyWith({}).follows, order.follows);
    EXPECT_FALSE(read(minimalMap()).follows.has_value());
    // Left out when unset, unlike the optional keys that are written as null.
    EXPECT_FALSE(read(minimalMap()).toMap().contains(u"follows"_s));
    // A number, an empty text, a list and null: none can be a bill's id.
    for (const QJsonValue &odd : {QJsonValue(7), QJsonValue(u""_s), QJsonValue(QJsonArray{1}),
                                  QJsonValue(QJsonValue::Null)}) {
        QJsonObject withOdd = map;
        withOdd.insert(u"follows"_s, odd);
        const RestaurantOrder back = read(withOdd);
        EXPECT_FALSE(back.follows.has_value());
        EXPECT_EQ(back.items.size(), 1);
    }
}

// The kitchen number travels as the number and its till's prefix; a record of an older build
// (a number and no prefix) still reads and shows its number, and a prefix without a number is
// no number.
TEST(RestaurantOrder, TheKitchenNumberTravelsWithItsTillsPrefix)
{
    struct Case
    {
        const char *name;
        QJsonValue number;
        QJsonValue prefix; // undefined: not in the map
        // A-12 is prefix, dash and number; an empty prefix or one that is no text leaves the bare
        // 12.
        std::optional<QString> shown;
        // False wherever the prefix was dropped on reading, so an unusable one is not passed on.
        bool prefixWritten;
    };
    const Case cases[] = {
        {"number and prefix", 12, u"A"_s, u"A-12"_s, true},
        {"an older build's number", 12, QJsonValue(QJsonValue::Undefined), u"12"_s, false},
        {"an empty prefix", 12, u""_s, u"12"_s, false},
        {"a prefix that is no text", 12, 3, u"12"_s, false},
        {"a prefix without a number", QJsonValue(QJsonValue::Undefined), u"B"_s, std::nullopt,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject map = minimalMap();
        if (!c.number.isUndefined())
            map.insert(u"dayNumber"_s, c.number);
        if (!c.prefix.isUndefined())
            map.insert(u"dayPrefix"_s, c.prefix);
        const RestaurantOrder back = read(map);
        EXPECT_EQ(back.kitchenNumber(), c.shown);
        EXPECT_EQ(back.toMap().contains(u"dayPrefix"_s), c.prefixWritten);
        // A second trip shows the same number, so leaving the prefix out of the map loses nothing
        // that was shown.
        EXPECT_EQ(read(back.toMap()).kitchenNumber(), c.shown);
    }
}
