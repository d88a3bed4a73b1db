// A bill cancelled on one till of the account, read on the other till and at the account: the
// reason given with the cancel is kept everywhere, not only where the cancel was made.
#include "till_harness.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace tills;

TEST(TwoDevices, ACancelsReasonReachesTheAccountAndTheOtherTillsHistory)
{
    Shop shop;
    ASSERT_NO_FATAL_FAILURE(shop.open());
    const QString orderId = shop.openTable(shop.a, shop.b, 5, "p-tea");
    ASSERT_FALSE(orderId.isEmpty()) << shop.report();

    ASSERT_EQ(shop.a.ask("cancel 5").toStdString(), "ok " + orderId.toStdString())
        << shop.a.report();
    ASSERT_TRUE(Shop::drained(shop.a)) << shop.a.report();

    // The account's copy says why and who.
    std::optional<QJsonObject> held;
    ASSERT_TRUE(pollUntil(
        [&] {
            for (const QJsonObject &order :
                 shop.account->closedOrders().value_or(QList<QJsonObject>{}))
                if (order.value(u"orderId"_s).toString() == orderId)
                    held = order;
            return held.has_value();
        },
        60000, 500))
        << shop.report();
    EXPECT_EQ(held->value(u"status"_s).toString(), u"cancelled"_s);
    EXPECT_EQ(held->value(u"voidReason"_s).toString(), u"Guest left"_s);
    EXPECT_EQ(held->value(u"voidedBy"_s).toString(), u"Owner"_s);

    // B, which did not cancel, files the bill from the account's copy with the same reason.
    ASSERT_TRUE(shop.b.ask("history").startsWith("{")) << shop.b.report();
    const QJsonObject onB = QJsonDocument::fromJson(shop.b.ask("why " + orderId.toUtf8())).object();
    EXPECT_EQ(onB.value(u"status"_s).toString(), u"cancelled"_s) << shop.b.report();
    EXPECT_EQ(onB.value(u"voidReason"_s).toString(), u"Guest left"_s) << shop.b.report();
    const QJsonObject onA = QJsonDocument::fromJson(shop.a.ask("why " + orderId.toUtf8())).object();
    EXPECT_EQ(onA.value(u"voidReason"_s).toString(), u"Guest left"_s) << shop.a.report();
}
