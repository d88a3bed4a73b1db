// Tables and their orders on two tills when news from the other till comes in pieces: a till back
// from being closed hears of the other till's table before its own download tells it that its
// bill was settled there, and a table move made elsewhere arrives one change at a time. Neither
// moves a dish onto the wrong bill nor shows one bill on two tables.
#include "till_harness.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace tills;

namespace table_news {

// The account's copy of one table or running order, as the account lists it.
QJsonObject accountRecord(Account &account, const char *list, const QString &key,
                          const QString &value)
{
    const std::optional<QJsonObject> answer = account.bootstrap();
    if (!answer)
        return {};
    for (const QJsonValue &element : answer->value(QLatin1StringView(list)).toArray()) {
        const QJsonObject record = element.toObject();
        const QJsonValue id = record.value(key);
        if ((id.isString() ? id.toString() : QString::number(id.toInteger())) == value)
            return record;
    }
    return {};
}

QString stampNow()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

} // namespace table_news

using namespace table_news;

// A is closed while B settles A's bill on table 5 and seats new guests there. A comes back, and
// B's table reaches it before A's own download (held back here by a slow answer) says the bill
// was paid: A moves nothing onto the new guests' bill, which holds their dish alone everywhere.
TEST(TwoDevices, ATillBackAfterItsBillWasSettledElsewhereLeavesTheNextGuestsBillAlone)
{
    Shop shop;
    ASSERT_NO_FATAL_FAILURE(shop.open());
    Till &a = shop.a;
    Till &b = shop.b;
    const QString x = shop.openTable(a, b, 5, "p-tea");
    ASSERT_FALSE(x.isEmpty()) << shop.report();
    ASSERT_TRUE(Shop::drained(a)) << a.report();
    a.quit();

    ASSERT_EQ(b.ask("settle 5").toStdString(), "ok " + x.toStdString()) << b.report();
    const QByteArray opened = b.ask("open 5 p-naan");
    ASSERT_TRUE(opened.startsWith("ok ")) << b.report();
    const QString y = QString::fromUtf8(opened.mid(3));
    ASSERT_TRUE(Shop::drained(b)) << b.report();

    const Account::Reply slow =
        shop.account->call("POST", u"/dev/slow"_s,
                           QJsonObject{{u"path"_s, u"/vendor-data/bootstrap"_s}, {u"ms"_s, 4000}});
    ASSERT_EQ(slow.status, 200);
    ASSERT_TRUE(a.restart()) << a.report();

    // A hears of the settle by its download: its bill is gone, the table runs the new bill.
    EXPECT_TRUE(a.waitFor(
        [&](const QJsonObject &s) {
            const Copy copy = tillCopy(s);
            return copy.online && !copy.orders.contains(x) && copy.tableRuns(5, y) &&
                   copy.pending == 0;
        },
        120000))
        << shop.report();
    const auto nextGuestsAlone = [&](const Copy &copy) {
        return copy.read && copy.orders.value(y) == u"p-naan*1"_s && copy.tableRuns(5, y) &&
               !copy.orders.contains(x);
    };
    EXPECT_TRUE(nextGuestsAlone(tillCopy(a.state()))) << shop.report();
    EXPECT_TRUE(
        b.waitFor([&](const QJsonObject &s) { return nextGuestsAlone(tillCopy(s)); }, 60000))
        << shop.report();
    EXPECT_TRUE(pollUntil(
        [&] {
            const Copy account = accountCopy(*shop.account);
            return nextGuestsAlone(account) && account.paid.contains(x) &&
                   !account.cancelled.contains(x);
        },
        60000, 500))
        << shop.report();
}

// A device that speaks the protocol as it was moves A's order from table 5 to table 6 with three
// changes: table 5 freed, the order on table 6, table 6 taken, spaced out here as a slow link
// would space them. A, the order's creator, does not take the freed table for one freed under
// its running order: table 5 stays free and the order runs on table 6 alone, on both tills.
TEST(TwoDevices, ATableMoveSeenHalfWayLeavesTheOldTableFree)
{
    Shop shop;
    ASSERT_NO_FATAL_FAILURE(shop.open());
    Till &a = shop.a;
    Till &b = shop.b;
    const QString order = shop.openTable(a, b, 5, "p-tea");
    ASSERT_FALSE(order.isEmpty()) << shop.report();
    ASSERT_TRUE(Shop::drained(a)) << a.report();

    QJsonObject table5 = accountRecord(*shop.account, "tables", u"tableNumber"_s, u"5"_s);
    QJsonObject table6 = accountRecord(*shop.account, "tables", u"tableNumber"_s, u"6"_s);
    QJsonObject moved = accountRecord(*shop.account, "activeOrders", u"orderId"_s, order);
    ASSERT_EQ(table5.value(u"activeOrderId"_s).toString(), order) << shop.report();
    ASSERT_FALSE(table6.isEmpty());
    ASSERT_FALSE(moved.isEmpty());

    RogueSocket other;
    ASSERT_TRUE(other.open(shop.cloud.root(), shop.account->token()));
    const QJsonValue startedAt = table5.value(u"startedAt"_s);
    table5.remove(u"activeOrderId"_s);
    table5.remove(u"startedAt"_s);
    table5.insert(u"status"_s, u"available"_s);
    table5.insert(u"amount"_s, 0.0);
    table5.insert(u"updatedAt"_s, stampNow());
    other.sendChange(u"table"_s, u"5"_s, table5);
    pause(800);
    QJsonObject context = moved.value(u"context"_s).toObject();
    context.insert(u"tableNo"_s, u"6"_s);
    moved.insert(u"context"_s, context);
    moved.insert(u"updatedAt"_s, stampNow());
    other.sendChange(u"order"_s, order, moved);
    pause(800);
    table6.insert(u"activeOrderId"_s, order);
    table6.insert(u"startedAt"_s, startedAt);
    table6.insert(u"status"_s, u"running"_s);
    table6.insert(u"updatedAt"_s, stampNow());
    other.sendChange(u"table"_s, u"6"_s, table6);

    for (Till *till : {&a, &b}) {
        EXPECT_TRUE(till->waitFor(
            [&](const QJsonObject &s) {
                const Copy copy = tillCopy(s);
                return copy.tableRuns(6, order) && copy.orderTables.value(order) == u"6"_s;
            },
            60000))
            << shop.report();
    }
    // A's own changes reach B as well: both are quiet before the old table is read.
    ASSERT_TRUE(Shop::drained(a)) << a.report();
    for (Till *till : {&a, &b})
        EXPECT_TRUE(tillCopy(till->state()).tableFree(5)) << shop.report();
}

// A table move made on one till ends with the order on its new table and the old table free on
// both tills and in the account.
TEST(TwoDevices, ATableMoveOnOneTillEndsOnTheNewTableEverywhere)
{
    Shop shop;
    ASSERT_NO_FATAL_FAILURE(shop.open());
    const QString order = shop.openTable(shop.a, shop.b, 5, "p-tea");
    ASSERT_FALSE(order.isEmpty()) << shop.report();

    ASSERT_EQ(shop.b.ask("move 5 6").toStdString(), "ok " + order.toStdString()) << shop.report();
    const auto movedIn = [&](const Copy &copy) {
        return copy.read && copy.tableFree(5) && copy.tableRuns(6, order) &&
               copy.orderTables.value(order) == u"6"_s;
    };
    for (Till *till : {&shop.a, &shop.b})
        EXPECT_TRUE(
            till->waitFor([&](const QJsonObject &s) { return movedIn(tillCopy(s)); }, 60000))
            << shop.report();
    EXPECT_TRUE(pollUntil([&] { return movedIn(accountCopy(*shop.account)); }, 60000, 500))
        << shop.report();
}
