/*
 * Checks how a stored order map becomes an OrderRecord, from id and times down to lines, payments
 * and refunds. Two helpers feed OrderRecord::fromMap, one from a QJsonObject and one from JSON
 * text, which keeps number spellings such as 2.0 apart from 2. Missing keys get defaults, but a
 * value of the wrong kind in some keys turns the whole record into a fixed error record. The tests
 * share no data; the one that changes the process time zone restores it when its guard object goes
 * out of scope.
 */
#include "models/order_record.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QRegularExpression>

#include <ctime>

using namespace Qt::StringLiterals;

namespace {

// The JsonDocument is a temporary that lives until the return expression is done, so fromMap has
// to finish with the view before it returns.
OrderRecord read(const QJsonObject &map)
{
    return OrderRecord::fromMap(JsonDocument::fromObject(map).root());
}

OrderRecord readText(const char *json)
{
    return OrderRecord::fromMap(JsonDocument::parse(json).root());
}

// Shape of an id made up at reading: digits, an underscore, then exactly six digits, as in
// 17_004211. The anchors keep extra text on either side from matching.
const QRegularExpression fallbackId(u"^\\d+_\\d{6}$"_s);

// Runs the test body in the counter's zone (IST, UTC+5:30), so local and UTC hours differ.
class IndiaTime
{
public:
    IndiaTime() : m_old(qgetenv("TZ"))
    {
        qputenv("TZ", "Asia/Kolkata");
        // tzset makes the C library read TZ again; setting the variable alone could leave local
        // time conversions on the earlier zone.
        tzset();
    }
    ~IndiaTime()
    {
        // qgetenv gives an empty array for an unset variable and for an empty one, so both end up
        // unset here.
        if (m_old.isEmpty())
            qunsetenv("TZ");
        else
            qputenv("TZ", m_old);
        tzset();
    }

private:
    QByteArray m_old;
};

} // namespace

TEST(OrderRecord, Ids)
{
    // A blank orderId gives way to id, but the id taken keeps its outer spaces: the blank test
    // ignores them, the stored text does not.
    EXPECT_EQ(read({{u"orderId"_s, u"   "_s}, {u"id"_s, u" ORD-9 "_s}}).id, u" ORD-9 "_s);
    EXPECT_EQ(read({{u"orderId"_s, u"ORD-1"_s}, {u"id"_s, u"ORD-2"_s}}).id, u"ORD-1"_s);
    EXPECT_EQ(read({{u"orderId"_s, 42}}).id, u"42"_s);

    const QJsonObject noId{
        {u"orderId"_s, u" "_s}, {u"id"_s, u""_s}, {u"time"_s, u"2026-12-14T10:00:00.000"_s}};
    const QString first = read(noId).id;
    const QString second = read(noId).id;
    EXPECT_TRUE(fallbackId.match(first).hasMatch()) << first.toStdString();
    // The six digits after the underscore may differ between two reads and are not compared; 0, 0
    // picks just the part before it.
    EXPECT_EQ(first.section(u'_', 0, 0), second.section(u'_', 0, 0)); // stable part
}

TEST(OrderRecord, TimesAreLocal)
{
    const OrderRecord local = read({{u"time"_s, u"2026-12-14T21:30:00.000"_s}});
    EXPECT_EQ(local.time, QDateTime(QDate(2026, 12, 14), QTime(21, 30)));
    EXPECT_EQ(local.time.timeSpec(), Qt::LocalTime);

    // Records built by the cloud carry a zone: hours and dates must be read in local time. At
    // 20:00 UTC it is already the next day at the counter.
    const IndiaTime india;
    // Both texts name one moment: 20:00 UTC plus 5:30 is 01:30 on the 15th, so one set of expected
    // values serves for both.
    for (const char *zoned : {"2026-12-14T20:00:00Z", "2026-12-15T01:30:00+05:30"}) {
        SCOPED_TRACE(zoned);
        const OrderRecord record = read({{u"time"_s, QString::fromLatin1(zoned)}});
        EXPECT_EQ(record.time.timeSpec(), Qt::LocalTime);
        EXPECT_EQ(record.time.date(), QDate(2026, 12, 15));
        EXPECT_EQ(record.time.time(), QTime(1, 30));
    }

    const OrderRecord unreadable = read({{u"time"_s, u"last tuesday"_s}});
    EXPECT_EQ(unreadable.time.toMSecsSinceEpoch(), 0);
    EXPECT_EQ(unreadable.time.timeSpec(), Qt::LocalTime);
}

TEST(OrderRecord, StatusContextAndGuests)
{
    struct Case
    {
        const char *name;
        QJsonObject map;
        QString status;
        bool isPaid;
        // Not the same as orderType being dineIn: the type takeaway reads as OrderType::dineIn yet
        // leaves this false, while a bare table number sets this and leaves orderType empty.
        bool isDineIn;
        std::optional<OrderType> orderType;
        // Expected guest count by precedence: the top-level count (6 over the context's 3), then
        // the one in context, then 2 when there is a table number, else 1.
        int customerCount;
    };
    const Case cases[] = {
        {"defaults", {}, u"paid"_s, true, false, std::nullopt, 1},
        {"status in capitals", {{u"status"_s, u"PAID"_s}}, u"PAID"_s, true, false, std::nullopt, 1},
        {"empty status stays", {{u"status"_s, u""_s}}, u""_s, false, false, std::nullopt, 1},
        {"table number without type",
         {{u"context"_s, QJsonObject{{u"tableNo"_s, 5}}}},
         u"paid"_s,
         true,
         true,
         std::nullopt,
         2},
        {"delivery",
         {{u"context"_s, QJsonObject{{u"type"_s, u"delivery"_s}}}},
         u"paid"_s,
         true,
         false,
         OrderType::delivery,
         1},
        {"unknown type",
         {{u"context"_s, QJsonObject{{u"type"_s, u"takeaway"_s}}}},
         u"paid"_s,
         true,
         false,
         OrderType::dineIn,
         1},
        {"guests on top",
         {{u"customerCount"_s, 6}, {u"context"_s, QJsonObject{{u"customerCount"_s, 3}}}},
         u"paid"_s,
         true,
         false,
         std::nullopt,
         6},
        {"guests in context",
         {{u"context"_s, QJsonObject{{u"customerCount"_s, 3}}}},
         u"paid"_s,
         true,
         false,
         std::nullopt,
         3},
        {"context not a map",
         {{u"context"_s, u"dineIn"_s}},
         u"paid"_s,
         true,
         false,
         std::nullopt,
         1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const OrderRecord r = read(c.map);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.isPaid(), c.isPaid);
        EXPECT_EQ(r.isDineIn, c.isDineIn);
        EXPECT_EQ(r.orderType, c.orderType);
        // customerCount is optional; compared with an int it is unequal when empty, so this also
        // proves that a count was read.
        EXPECT_EQ(r.customerCount, c.customerCount);
    }
    EXPECT_EQ(read({{u"context"_s, QJsonObject{{u"tableNo"_s, 5}}}}).tableNo, u"5"_s);
}

TEST(OrderRecord, UnreadableMapsGiveTheErrorRecord)
{
    // Each text has a usable orderId and one unfit value. 2.0 is written as a real, and
    // 99999999999 is whole but past the 2147483647 of a 32-bit int. A payment entry that is no map
    // spoils the record, whereas a stray text among refunds is passed over.
    const char *cases[] = {
        R"({"orderId":"ORD-1","customerCount":"3"})",
        R"({"orderId":"ORD-1","customerCount":2.0})",
        R"({"orderId":"ORD-1","context":{"customerCount":1e30}})",
        R"({"orderId":"ORD-1","customerCount":99999999999})",
        R"({"orderId":"ORD-1","financialSummary":{"paymentEntries":{"cash":5}}})",
        R"({"orderId":"ORD-1","financialSummary":{"paymentEntries":[5]}})",
        R"({"orderId":"ORD-1","financialSummary":{"paymentEntries":[{"amount":"5"}]}})",
        R"({"orderId":"ORD-1","refunds":[{"amount":"5"}]})",
    };
    for (const char *json : cases) {
        SCOPED_TRACE(json);
        const OrderRecord r = readText(json);
        EXPECT_EQ(r.status, u"error"_s);
        EXPECT_TRUE(fallbackId.match(r.id).hasMatch()); // even with a usable orderId
        EXPECT_FALSE(r.customerCount.has_value());
        EXPECT_EQ(r.time.toMSecsSinceEpoch(), 0);
        EXPECT_EQ(r.finalTotal, 0);
        EXPECT_FALSE(r.isDineIn);
    }
}

TEST(OrderRecord, Numbers)
{
    struct Case
    {
        const char *name;
        const char *json;
        double expected;
    };
    // Currency marks, commas and spaces don't count: ₹1,250.50 gives 1250.5. For Rs. the dot has
    // to go with the letters, or .1250 would be left. Text without a finite number reads as 0,
    // including 1e400, which is beyond a double's range of about 1.8e308.
    const Case cases[] = {
        {"whole", "1250", 1250},
        {"real", "1250.5", 1250.5},
        {"rupee text", R"("₹1,250.50")", 1250.5},
        {"spaces inside", R"("12 34")", 1234},
        {"Rs. prefix", R"("Rs.1250")", 1250}, // not 0.125
        {"Rs prefix", R"("Rs 99.5")", 99.5},
        {"dollar", R"("$7")", 7},
        {"not a number", R"("abc")", 0},
        {"infinity text", R"("inf")", 0},
        {"nan text", R"("nan")", 0},
        {"overflowing text", R"("1e400")", 0},
        {"flag", "true", 0},
        {"list", "[1]", 0},
        {"null", "null", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(OrderRecord::parseDouble(JsonDocument::parse(c.json).root()), c.expected);
    }
    EXPECT_EQ(OrderRecord::parseDouble(JsonView()), 0);
}

TEST(OrderRecord, FinancialSummaryAndTopLevel)
{
    const OrderRecord r = readText(R"({
        "orderId": "ORD-5", "gstPercent": 5, "gstEnabled": true, "voided": "true",
        "voidReason": "Wrong table", "gstin": "29ABCDE1234F1Z5",
        "financialSummary": {
            "originalSubtotal": 1000, "originalGst": 50, "originalTotal": 1050,
            "discountedSubtotal": 900, "discountedGst": 47.25, "finalTotal": "992",
            "roundOff": -0.25, "orderComments": "Birthday", "discountPercent": 10,
            "discountAmount": 100, "discountType": 1, "serviceChargePercent": 5,
            "serviceChargeAmount": 45, "gstPercent": 18,
            "paymentEntries": [{"method": "card", "amount": 500}, {"method": "upi", "amount": 492}]
        },
        "refunds": [{"amount": 100, "reason": "Late", "refundedBy": "Asha",
                     "refundedAt": "2026-12-14T11:00:00.000"}, "junk",
                    {"amount": 891.995, "refundedAt": "2026-12-14T12:00:00.000"}]
    })");
    EXPECT_EQ(r.status, u"paid"_s);
    EXPECT_EQ(r.originalSubtotal, 1000);
    EXPECT_EQ(r.discountedGst, 47.25);
    EXPECT_EQ(r.finalTotal, 992);
    EXPECT_EQ(r.roundOff, -0.25);
    EXPECT_EQ(r.orderComments, u"Birthday"_s);
    EXPECT_EQ(r.discountType, DiscountType::percentage); // a number matches no name
    EXPECT_EQ(r.serviceChargeAmount, 45);
    EXPECT_EQ(r.gstPercent, 5); // from the top level, not the summary
    EXPECT_TRUE(r.gstEnabled);
    EXPECT_FALSE(r.voided); // only the flag true counts
    EXPECT_EQ(r.voidReason, u"Wrong table"_s);
    EXPECT_EQ(r.paymentEntries,
              (QList<PaymentEntry>{{PaymentMethod::card, 500}, {PaymentMethod::upi, 492}}));
    ASSERT_EQ(r.refunds.size(), 2);
    // 100 + 891.995 is 0.005 short of the 992 billed, a gap that the full-refund check below
    // allows.
    EXPECT_DOUBLE_EQ(r.totalRefunded(), 991.995);
    EXPECT_TRUE(r.isRefunded());
    EXPECT_TRUE(r.isFullyRefunded()); // within a paisa of the final total

    // An empty optional is unequal to a value too, so this fails both for a wrong type and for
    // none.
    EXPECT_FALSE(readText(R"({"financialSummary":{"discountType":"fixed"}})").discountType !=
                 DiscountType::fixed);
    EXPECT_FALSE(readText(R"({"financialSummary":{}})").discountType.has_value());
    EXPECT_FALSE(readText(R"({"gstEnabled":"true"})").gstEnabled);
    const OrderRecord free = readText("{}");
    EXPECT_TRUE(free.isFullyRefunded()); // a bill of 0 counts as refunded
    EXPECT_FALSE(free.isRefunded());
}

TEST(OrderRecord, Lines)
{
    // Four entries, of which the text is dropped, so positions 0, 1 and 2 below are the first,
    // third and fourth entry.
    const OrderRecord r = readText(R"({"items": [
        {"productId": 7, "productName": "Tea", "variantName": "Large", "quantity": "2",
         "basePrice": "₹15", "lineTotal": 30, "specialNotes": "Less sugar"},
        "junk",
        {"productName": "Tea", "variantName": "", "variantPrice": 12, "basePrice": 15,
         "addons": [{"price": 5, "quantity": 2, "total": 10}, 3, {"name": "Ginger", "unitPrice": 4}]},
        {"addons": []}
    ]})");
    ASSERT_TRUE(r.items.has_value());
    ASSERT_EQ(r.items->size(), 3);

    const OrderRecordItem &large = r.items->at(0);
    EXPECT_EQ(large.productId, u"7"_s);
    EXPECT_EQ(large.displayName, u"Tea (Large)"_s);
    EXPECT_EQ(large.quantity, 2.0);
    EXPECT_EQ(large.unitPrice, 15.0);
    EXPECT_EQ(large.lineTotal, 30.0);
    // No addons key leaves the optional empty, while the third line's empty list gives a list;
    // hasAddons is false for both.
    EXPECT_FALSE(large.addons.has_value());
    EXPECT_FALSE(large.hasAddons);
    EXPECT_EQ(large.specialNotes, u"Less sugar"_s);

    const OrderRecordItem &plain = r.items->at(1);
    EXPECT_EQ(plain.displayName, u"Tea"_s);
    EXPECT_EQ(plain.unitPrice, 12.0); // the variant price wins
    ASSERT_TRUE(plain.addons.has_value());
    // A missing name becomes Add-on, the 3 is dropped, and unitPrice stands in for a missing
    // price. Ginger's quantity and total read as 0 and are not worked out.
    EXPECT_EQ(*plain.addons,
              (QList<OrderRecordAddOn>{{u"Add-on"_s, 5, 2, 10}, {u"Ginger"_s, 4, 0, 0}}));
    EXPECT_TRUE(plain.hasAddons);

    const OrderRecordItem &unnamed = r.items->at(2);
    EXPECT_EQ(unnamed.productName, u"Item"_s);
    EXPECT_TRUE(unnamed.addons.has_value());
    EXPECT_FALSE(unnamed.hasAddons);

    // A cancelled bill keeps its running order's lines; they read as the account's copy of it.
    const OrderRecord cancelled = readText(R"({"status": "cancelled", "finalTotal": 60,
        "discountAmount": 5, "comments": "No onion", "items": [
        {"product": {"id": "tea", "name": "Tea", "price": 20}, "variant": {"name": "Large",
         "price": 30}, "qty": 2, "addOns": [{"name": "Ginger", "price": 5}]}
    ], "financialSummary": {}})");
    ASSERT_TRUE(cancelled.items.has_value());
    const OrderRecordItem &kept = cancelled.items->first();
    EXPECT_EQ(kept.productId, u"tea"_s);
    EXPECT_EQ(kept.displayName, u"Tea (Large)"_s);
    EXPECT_EQ(kept.quantity, 2.0);
    EXPECT_EQ(kept.unitPrice, 30.0);
    // Variant price 30 times qty 2; the 5 for the add-on is not in it.
    EXPECT_EQ(kept.lineTotal, 60.0);
    // In this shape a missing quantity counts as 1 and the total follows from it, 5 x 1, unlike
    // the zeros above.
    EXPECT_EQ(*kept.addons, (QList<OrderRecordAddOn>{{u"Ginger"_s, 5, 1, 5}}));
    // Its figures read as the account's copy builds them from the order's own.
    EXPECT_EQ(cancelled.finalTotal, 60.0);
    EXPECT_EQ(cancelled.originalSubtotal, 60.0);
    // The discount of 5 is kept as its own figure and is not taken off here.
    EXPECT_EQ(cancelled.discountedSubtotal, 60.0);
    EXPECT_EQ(cancelled.discountAmount, 5.0);
    EXPECT_EQ(cancelled.orderComments, u"No onion"_s);
    // Only a cancelled record takes the order's own total; a paid one keeps its receipt's.
    EXPECT_EQ(readText(R"({"finalTotal": 60, "financialSummary": {}})").finalTotal, 0.0);

    // An empty list, a list with no map in it and a value that is no list all read as no lines,
    // not as an empty list.
    EXPECT_FALSE(readText(R"({"items":[]})").items.has_value());
    EXPECT_FALSE(readText(R"({"items":["a","b"]})").items.has_value());
    EXPECT_FALSE(readText(R"({"items":{"a":1}})").items.has_value());
}
