// Void or refund state for an order the account does not hold (a room charge filed on the
// checking-out till only, voided at History), sent by another device: the account refuses it
// instead of keeping it as a running order no till can read, and a till that signs in afterwards
// gets the account's tables and menu.
#include "till_harness.h"

using namespace tills;

TEST(TwoDevices, VoidStateOfAnOrderTheAccountDoesNotHoldStopsNoDownload)
{
    Shop shop;
    ASSERT_TRUE(shop.dir.isValid());
    ASSERT_TRUE(shop.cloud.addAccount(Email, Password));
    ASSERT_TRUE(shop.cloud.start(0)) << shop.cloud.log().toStdString();
    shop.account = std::make_unique<Account>(shop.cloud);
    shop.linkA = std::make_unique<LinkProxy>(shop.cloud.port());
    shop.linkB = std::make_unique<LinkProxy>(shop.cloud.port());
    Till &a = shop.a;
    Till &b = shop.b;
    ASSERT_TRUE(a.start(shop.linkA->root())) << a.report();
    ASSERT_TRUE(Shop::online(a)) << a.report();
    ASSERT_EQ(a.ask("seed").toStdString(), "ok") << a.report();
    ASSERT_TRUE(Shop::drained(a)) << a.report();

    const Account::Reply voided = shop.account->call(
        "POST", u"/vendor-data/orders/void-refund-state"_s,
        QJsonObject{{u"orderId"_s, u"ROOM-b1"_s},
                    {u"voided"_s, true},
                    {u"voidReason"_s, u"Charged twice"_s},
                    {u"voidedBy"_s, u"Owner"_s},
                    {u"voidedAt"_s, QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
                    {u"refunds"_s, QJsonArray{}}});
    EXPECT_EQ(voided.status, 404);

    ASSERT_TRUE(b.start(shop.linkB->root())) << b.report();
    EXPECT_TRUE(b.waitFor(
        [](const QJsonObject &s) {
            const Copy copy = tillCopy(s);
            return copy.tables.size() == TableCount && copy.products.contains(u"p-dal"_s);
        },
        120000))
        << shop.report();
    const std::optional<QJsonObject> listed = shop.account->bootstrap();
    ASSERT_TRUE(listed.has_value());
    EXPECT_TRUE(listed->value(u"activeOrders"_s).toArray().isEmpty());
}
