/*
 * Checks the map a receipt is written to and the copies made from it, both starting from one small
 * sample. The optional fields checked here show up as null when unset, and the display figures,
 * which methods return, stay out of the map. Copies are compared with the sample field by field
 * or, when nothing was changed, by map.
 */
#include "models/receipt_data.h"

#include <gtest/gtest.h>

#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace {

// 490 + 24.5 = 514.5, and the round-off of -0.5 brings it to 514, the same sum as the UPI payment.
// Fields not named keep their defaults.
ReceiptData sample()
{
    ReceiptItem line;
    line.name = u"Masala Dosa"_s;
    line.qty = 2;
    line.price = 120;
    return ReceiptData{
        .orderId = u"ORD-1"_s,
        .time = QDateTime(QDate(2026, 12, 14), QTime(19, 30, 5)),
        .restaurantName = u"Spice Route"_s,
        .items = {line},
        .originalSubtotal = 490,
        .originalGst = 24.5,
        .originalTotal = 514.5,
        .finalTotal = 514,
        .paymentEntries = {PaymentEntry{PaymentMethod::upi, 514}},
        .roundOff = -0.5,
    };
}

} // namespace

TEST(ReceiptData, MapHasTheThirtyEightKeys)
{
    const QJsonObject map = sample().toMap();
    EXPECT_EQ(map.size(), 38);
    for (const char *absent : {"displaySubtotal", "displayGst", "displayTotal"})
        EXPECT_FALSE(map.contains(QLatin1String(absent))) << absent;
    EXPECT_EQ(map[u"time"_s], u"2026-12-14T19:30:05.000"_s); // local, no zone
    EXPECT_TRUE(map[u"orderType"_s].isNull());
    EXPECT_TRUE(map[u"discountType"_s].isNull());
    EXPECT_TRUE(map[u"gstin"_s].isNull());
    EXPECT_EQ(map[u"upiVpaId"_s], u""_s);
    EXPECT_EQ(map[u"roundOff"_s].toDouble(), -0.5);
    // 2 x 120, worked out from quantity and price.
    EXPECT_EQ(map[u"items"_s].toArray().first().toObject()[u"amount"_s].toDouble(), 240);
    EXPECT_EQ(map[u"paymentEntries"_s],
              QJsonArray({QJsonObject{{u"method"_s, u"upi"_s}, {u"amount"_s, 514}}}));

    ReceiptData typed = sample();
    typed.orderType = OrderType::roomService;
    typed.discountType = DiscountType::fixed;
    EXPECT_EQ(typed.toMap()[u"orderType"_s], u"roomService"_s);
    EXPECT_EQ(typed.toMap()[u"discountType"_s], u"fixed"_s);
}

TEST(ReceiptData, CopyKeepsWhatIsNotNamedAndTheDisplayFigures)
{
    const ReceiptData base = sample();
    // An empty items list counts as given, so it replaces the sample's line; a field left out
    // keeps its old value.
    const ReceiptData copy = base.copyWith({.gstEnabled = true,
                                            .gstin = u"29ABCDE1234F1Z5"_s,
                                            .items = QList<ReceiptItem>{},
                                            .orderComments = u"no onion"_s,
                                            .restaurantName = u"New Name"_s,
                                            .upiVpaId = u"shop@upi"_s});
    EXPECT_TRUE(copy.gstEnabled);
    EXPECT_EQ(copy.gstin, u"29ABCDE1234F1Z5"_s);
    EXPECT_TRUE(copy.items.isEmpty());
    EXPECT_EQ(copy.orderComments, u"no onion"_s);
    EXPECT_EQ(copy.restaurantName, u"New Name"_s);
    EXPECT_EQ(copy.upiVpaId, u"shop@upi"_s);
    EXPECT_EQ(copy.paymentEntries, base.paymentEntries);
    EXPECT_EQ(copy.orderId, base.orderId);
    EXPECT_EQ(copy.time, base.time);
    // These follow the original figures, 514.5 before round-off and not the final 514, and
    // emptying the items leaves them alone.
    EXPECT_EQ(copy.displaySubtotal(), 490);
    EXPECT_EQ(copy.displayGst(), 24.5);
    EXPECT_EQ(copy.displayTotal(), 514.5);

    const ReceiptData unchanged = base.copyWith({});
    EXPECT_EQ(unchanged.toMap(), base.toMap());
}
