// Which copy of a record wins between the tills and the account: a copy without an updated-at
// stamp, or stamped a year ahead, never replaces a stamped one, whether a rogue client posts it
// to the account or sends it over the sync channel; and what a till still owes the account is
// not replaced by the account's older copy when the till downloads.
#include "till_harness.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace tills;

namespace stamp_rules {

QJsonObject recordOf(const QJsonArray &list, const QString &key, const QJsonValue &id)
{
    for (const QJsonValue &value : list) {
        if (value.toObject().value(key) == id)
            return value.toObject();
    }
    return {};
}

QString nextYear()
{
    return QDateTime::currentDateTimeUtc().addYears(1).toString(Qt::ISODateWithMs);
}

// Nine bowls of naan in place of the order's lines.
QJsonObject withNineNaan(QJsonObject order, const QJsonObject &naan)
{
    order.insert(u"items"_s, QJsonArray{QJsonObject{{u"product"_s, naan},
                                                    {u"variant"_s, QJsonValue::Null},
                                                    {u"addOns"_s, QJsonArray{}},
                                                    {u"qty"_s, 9},
                                                    {u"printedQty"_s, 0},
                                                    {u"specialNotes"_s, QJsonValue::Null}}});
    return order;
}

QJsonObject freed(QJsonObject table)
{
    table.insert(u"status"_s, u"available"_s);
    table.insert(u"activeOrderId"_s, QJsonValue::Null);
    table.insert(u"amount"_s, 0);
    table.insert(u"startedAt"_s, QJsonValue::Null);
    return table;
}

enum class Road
{
    account, // posted to the account's upsert paths
    socket,  // sent to the tills over the sync channel
};

void PrintTo(Road road, std::ostream *out)
{
    *out << (road == Road::account ? "posted to the account" : "sent over the sync channel");
}

} // namespace stamp_rules

using namespace stamp_rules;

class TwoDevicesRogueCopies : public ::testing::TestWithParam<Road>
{
};

TEST_P(TwoDevicesRogueCopies, CopiesWithoutAStampOrStampedAYearAheadReplaceNothing)
{
    const Road road = GetParam();
    Shop shop;
    ASSERT_NO_FATAL_FAILURE(shop.open());
    const QString x = shop.openTable(shop.a, shop.b, 5, "p-tea");
    const QString y = shop.openTable(shop.b, shop.a, 3, "p-tea");
    ASSERT_FALSE(x.isEmpty() || y.isEmpty()) << shop.report();
    std::optional<QJsonObject> held;
    ASSERT_TRUE(pollUntil(
        [&] {
            held = shop.account->bootstrap();
            const Copy copy = accountCopy(*shop.account);
            return held && copy.tableRuns(5, x) && copy.tableRuns(3, y) &&
                   copy.orders.value(x) == u"p-tea*1"_s && copy.orders.value(y) == u"p-tea*1"_s;
        },
        60000, 500))
        << shop.report();

    // The rogue copies, made from the account's own: table 5 freed without a stamp, table 3
    // freed a year ahead, X's lines replaced a year ahead, Y's without a stamp.
    const QJsonArray tables = held->value(u"tables"_s).toArray();
    const QJsonArray orders = held->value(u"activeOrders"_s).toArray();
    const QJsonObject naan = recordOf(held->value(u"products"_s).toArray(), u"id"_s, u"p-naan"_s);
    QJsonObject table5 = freed(recordOf(tables, u"tableNumber"_s, 5));
    table5.remove(u"updatedAt"_s);
    QJsonObject table3 = freed(recordOf(tables, u"tableNumber"_s, 3));
    table3.insert(u"updatedAt"_s, nextYear());
    QJsonObject orderX = withNineNaan(recordOf(orders, u"orderId"_s, x), naan);
    orderX.insert(u"updatedAt"_s, nextYear());
    QJsonObject orderY = withNineNaan(recordOf(orders, u"orderId"_s, y), naan);
    orderY.insert(u"updatedAt"_s, QJsonValue::Null);
    ASSERT_FALSE(naan.isEmpty() || table5.isEmpty() || table3.isEmpty() ||
                 orderX.value(u"orderId"_s) != x || orderY.value(u"orderId"_s) != y)
        << compact(*held).toStdString();

    if (road == Road::account) {
        for (const auto &[path, map] : {std::pair{u"/vendor-data/tables/upsert"_s, table5},
                                        std::pair{u"/vendor-data/tables/upsert"_s, table3},
                                        std::pair{u"/vendor-data/orders/upsert"_s, orderX},
                                        std::pair{u"/vendor-data/orders/upsert"_s, orderY}}) {
            const Account::Reply reply = shop.account->call("POST", path, map);
            ASSERT_EQ(reply.status, 200)
                << path.toStdString() << " " << compact(reply.body).toStdString();
        }
        // Both tills download now, as their periodic refresh does.
        ASSERT_EQ(shop.a.ask("refresh").toStdString(), "ok") << shop.a.report();
        ASSERT_EQ(shop.b.ask("refresh").toStdString(), "ok") << shop.b.report();
    } else {
        RogueSocket rogue;
        ASSERT_TRUE(rogue.open(shop.cloud.root(), shop.account->token())) << shop.report();
        rogue.sendChange(u"table"_s, u"5"_s, table5);
        rogue.sendChange(u"table"_s, u"3"_s, table3);
        rogue.sendChange(u"order"_s, x, orderX);
        rogue.sendChange(u"order"_s, y, orderY);
        // A last, well-formed change: once both tills have it, they have handled the rest.
        QJsonObject marker = naan;
        marker.insert(u"id"_s, u"p-marker"_s);
        marker.insert(u"name"_s, u"Marker"_s);
        marker.insert(u"updatedAt"_s, QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
        rogue.sendChange(u"product"_s, u"p-marker"_s, marker);
        for (Till *till : {&shop.a, &shop.b}) {
            ASSERT_TRUE(till->waitFor(
                [](const QJsonObject &s) { return tillCopy(s).products.contains(u"p-marker"_s); },
                60000))
                << till->report();
        }
    }

    // Nothing was replaced: on both tills, and in the account, tables 5 and 3 run X and Y with
    // their own lines.
    const auto unchanged = [&](const Copy &copy) {
        return copy.tableRuns(5, x) && copy.tableRuns(3, y) &&
               copy.orders.value(x) == u"p-tea*1"_s && copy.orders.value(y) == u"p-tea*1"_s;
    };
    EXPECT_TRUE(unchanged(tillCopy(shop.a.state()))) << shop.report();
    EXPECT_TRUE(unchanged(tillCopy(shop.b.state()))) << shop.report();
    EXPECT_TRUE(unchanged(accountCopy(*shop.account))) << shop.report();

    // A real edit made now still travels: the copy stamped a year ahead holds nothing back.
    ASSERT_EQ(shop.a.ask("add 5 p-naan").toStdString(), "ok") << shop.a.report();
    ASSERT_EQ(shop.a.ask("refresh-every 2000").toStdString(), "ok");
    ASSERT_EQ(shop.b.ask("refresh-every 2000").toStdString(), "ok");
    const auto edited = [&](const Copy &copy) {
        return copy.read && copy.tableRuns(5, x) && copy.orders.value(x) == u"p-tea*1 p-naan*1"_s;
    };
    EXPECT_TRUE(pollUntil(
        [&] {
            return edited(tillCopy(shop.a.state())) && edited(tillCopy(shop.b.state())) &&
                   edited(accountCopy(*shop.account));
        },
        60000, 1000))
        << shop.report();
}

INSTANTIATE_TEST_SUITE_P(TwoDevices, TwoDevicesRogueCopies,
                         ::testing::Values(Road::account, Road::socket),
                         [](const ::testing::TestParamInfo<Road> &info) {
                             return info.param == Road::account
                                        ? std::string("PostedToTheAccount")
                                        : std::string("SentOverTheSyncChannel");
                         });

// What the till owes the account when it downloads: a product's new price, or a line added to a
// running order.
struct OwedEdit
{
    const char *name;
    QByteArray command;    // made on B while the cloud is down
    QByteArray pendingKey; // B's outbox key for it ("%1" is the order id)
    std::function<bool(const Copy &, const QString &orderId)> holds;
};

void PrintTo(const OwedEdit &edit, std::ostream *out)
{
    *out << edit.name;
}

class TwoDevicesOwedEdit : public ::testing::TestWithParam<OwedEdit>
{
};

TEST_P(TwoDevicesOwedEdit, EditStillOwedSurvivesADownloadAndReachesTheAccount)
{
    const OwedEdit &edit = GetParam();
    Shop shop;
    ASSERT_NO_FATAL_FAILURE(shop.open());
    const QString orderId = shop.openTable(shop.a, shop.b, 5, "p-tea");
    ASSERT_FALSE(orderId.isEmpty()) << shop.report();
    ASSERT_TRUE(Shop::drained(shop.a)) << shop.a.report();
    ASSERT_TRUE(
        pollUntil([&] { return accountCopy(*shop.account).tableRuns(5, orderId); }, 60000, 500))
        << shop.report();

    // The cloud goes down; B makes the edit, which it now owes the account.
    shop.cloud.stop();
    ASSERT_TRUE(Shop::offline(shop.b)) << shop.b.report();
    ASSERT_EQ(shop.b.ask(edit.command).toStdString(), "ok") << shop.b.report();
    QString key = QString::fromUtf8(edit.pendingKey);
    key.replace(u"%1"_s, orderId);
    ASSERT_TRUE(tillCopy(shop.b.state()).pendingKeys.contains(key)) << shop.b.report();

    // The cloud is back with its older copy, and B downloads before it has sent what it owes
    // (a periodic refresh downloads first and flushes after).
    ASSERT_TRUE(shop.cloud.restart()) << shop.cloud.log().toStdString();
    const Copy before = tillCopy(shop.b.state());
    ASSERT_EQ(shop.b.ask("refresh").toStdString(), "ok") << shop.b.report();
    const Copy after = tillCopy(shop.b.state());
    if (before.pendingKeys.contains(key)) { // else the reconnect sent it first: nothing to show
        EXPECT_TRUE(edit.holds(after, orderId))
            << "the download replaced the owed edit\n  " << describe(after);
    }

    // Once quiet, the edit is on both tills and in the account.
    ASSERT_EQ(shop.a.ask("refresh-every 2000").toStdString(), "ok");
    ASSERT_EQ(shop.b.ask("refresh-every 2000").toStdString(), "ok");
    EXPECT_TRUE(pollUntil(
        [&] {
            return edit.holds(tillCopy(shop.a.state()), orderId) &&
                   edit.holds(tillCopy(shop.b.state()), orderId) &&
                   edit.holds(accountCopy(*shop.account), orderId);
        },
        60000, 1000))
        << shop.report();
    EXPECT_TRUE(Shop::drained(shop.b, 30000)) << shop.b.report();
}

INSTANTIATE_TEST_SUITE_P(
    TwoDevices, TwoDevicesOwedEdit,
    ::testing::Values(OwedEdit{"ProductPrice", "price p-tea 35", "product:p-tea",
                               [](const Copy &copy, const QString &) {
                                   return copy.products.value(u"p-tea"_s) == u"35.00 -"_s;
                               }},
                      OwedEdit{"OrderLine", "add 5 p-naan", "order:%1",
                               [](const Copy &copy, const QString &orderId) {
                                   return copy.orders.value(orderId) == u"p-tea*1 p-naan*1"_s;
                               }}),
    [](const ::testing::TestParamInfo<OwedEdit> &info) { return std::string(info.param.name); });
