// What a paid bill carries from the till that settled it to the account and the other till: its
// tenders, so both tills count the same payments; a bill settled on both tills while they could
// not hear of each other, told on both; and a backup restored after a settle, which leaves the
// bill closed.
#include "till_harness.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace tills;

namespace paid_copy_sync {

QJsonObject figuresOf(Till &till)
{
    return QJsonDocument::fromJson(till.ask("figures")).object();
}

// The account's closed copy of an order (empty when it holds none).
QJsonObject accountPaidCopy(Account &account, const QString &orderId)
{
    for (const QJsonObject &order : account.closedOrders().value_or(QList<QJsonObject>{}))
        if (order.value(u"orderId"_s).toString() == orderId)
            return order;
    return {};
}

QString settleTime(const QJsonValue &billedAt)
{
    return QDateTime::fromString(billedAt.toString(), Qt::ISODateWithMs)
        .toLocalTime()
        .toString(u"HH:mm"_s);
}

QString notice(const QString &table, const QJsonValue &otherBilledAt)
{
    return u"Table %1's bill was also settled on another device at %2 — check the payment"_s.arg(
        table, settleTime(otherBilledAt));
}

bool toastShown(Till &till, const QString &text)
{
    return QJsonDocument::fromJson(till.ask("toasts")).array().contains(text);
}

} // namespace paid_copy_sync

using namespace paid_copy_sync;

TEST(TwoDevices, SplitBillReachesTheAccountAndTheOtherTillWithItsTenders)
{
    Shop shop;
    ASSERT_NO_FATAL_FAILURE(shop.open());
    // B settles a bill of its own in cash; A settles a split bill, part cash and part UPI.
    const QString own = shop.openTable(shop.b, shop.a, 3, "p-tea");
    ASSERT_FALSE(own.isEmpty()) << shop.report();
    ASSERT_EQ(shop.b.ask("settle 3").toStdString(), "ok " + own.toStdString()) << shop.b.report();
    const QString split = shop.openTable(shop.a, shop.b, 5, "p-dal");
    ASSERT_FALSE(split.isEmpty()) << shop.report();
    ASSERT_EQ(shop.a.ask("add 5 p-dal").toStdString(), "ok");
    ASSERT_EQ(shop.a.ask("add 5 p-naan").toStdString(), "ok");
    ASSERT_EQ(shop.a.ask("split 5 100").toStdString(), "ok " + split.toStdString())
        << shop.a.report();
    ASSERT_TRUE(Shop::drained(shop.a)) << shop.a.report();
    ASSERT_TRUE(Shop::drained(shop.b)) << shop.b.report();

    // The account's paid copy carries the tenders, as A's history record does.
    const QJsonObject paid = accountPaidCopy(*shop.account, split);
    const QJsonArray tenders = paid.value(u"paymentEntries"_s).toArray();
    ASSERT_EQ(tenders.size(), 2) << tills::compact(paid).toStdString();
    EXPECT_EQ(tenders.at(0).toObject().value(u"method"_s).toString(), u"cash"_s);
    EXPECT_EQ(tenders.at(0).toObject().value(u"amount"_s).toDouble(), 100.0);
    EXPECT_EQ(tenders.at(1).toObject().value(u"method"_s).toString(), u"upi"_s);
    EXPECT_FALSE(paid.value(u"billedAt"_s).toString().isEmpty());

    // Both tills read the same two bills with the same tenders: the same split by payment
    // method in the reports. Each drawer holds the cash of the bills settled on its till, so
    // the two drawers together hold the day's cash, none of it twice.
    const QJsonObject onA = figuresOf(shop.a);
    const QJsonObject onB = figuresOf(shop.b);
    ASSERT_EQ(onA.value(u"bills"_s).toObject().size(), 2) << tills::compact(onA).toStdString();
    EXPECT_TRUE(onA.value(u"bills"_s).toObject().value(split).toString().startsWith(
        u"cash:100.00 upi:"_s))
        << tills::compact(onA).toStdString();
    EXPECT_EQ(onB.value(u"bills"_s), onA.value(u"bills"_s))
        << "A: " << tills::compact(onA).toStdString() << "\nB: " << tills::compact(onB).toStdString();
    EXPECT_EQ(onB.value(u"methods"_s), onA.value(u"methods"_s))
        << "A: " << tills::compact(onA).toStdString() << "\nB: " << tills::compact(onB).toStdString();
    EXPECT_EQ(onA.value(u"drawerCash"_s).toString().toDouble() +
                  onB.value(u"drawerCash"_s).toString().toDouble(),
              onA.value(u"methods"_s).toObject().value(u"cash"_s).toString().toDouble())
        << "A: " << tills::compact(onA).toStdString()
        << "\nB: " << tills::compact(onB).toStdString();
    EXPECT_EQ(onA.value(u"drawerCash"_s).toString(), u"100.00"_s) // the split's cash tender
        << tills::compact(onA).toStdString();
}

// How A's settle was kept from B: the cloud was down between the two settles, or A died right
// after its settle, before it could send anything.
enum class OutOfReach
{
    cloudDown,
    settlingTillKilled,
};

class TwoDevicesSettledTwice : public ::testing::TestWithParam<OutOfReach>
{
};

TEST_P(TwoDevicesSettledTwice, BothTillsSayTheBillWasSettledTwice)
{
    Shop shop;
    ASSERT_NO_FATAL_FAILURE(shop.open());
    const QString orderId = shop.openTable(shop.a, shop.b, 5, "p-tea");
    ASSERT_FALSE(orderId.isEmpty()) << shop.report();

    // Both settle table 5, neither hearing of the other's settle. The account hears of one
    // settle first (`first`); the other's (`refused`) reaches it later.
    Till *first = nullptr;
    Till *refused = nullptr;
    if (GetParam() == OutOfReach::cloudDown) {
        shop.cloud.stop();
        ASSERT_TRUE(Shop::offline(shop.a)) << shop.a.report();
        ASSERT_TRUE(Shop::offline(shop.b)) << shop.b.report();
        ASSERT_EQ(shop.a.ask("split 5 10").toStdString(), "ok " + orderId.toStdString());
        ASSERT_EQ(shop.b.ask("settle 5").toStdString(), "ok " + orderId.toStdString());
        shop.b.quit();
        ASSERT_TRUE(shop.cloud.restart()) << shop.cloud.log().toStdString();
        ASSERT_TRUE(Shop::online(shop.a)) << shop.a.report();
        ASSERT_TRUE(Shop::drained(shop.a)) << shop.a.report();
        ASSERT_TRUE(shop.b.restart()) << shop.b.report();
        first = &shop.a;
        refused = &shop.b;
    } else {
        ASSERT_EQ(shop.a.ask("die-after-settle 5").toStdString(), "ok " + orderId.toStdString());
        ASSERT_TRUE(shop.a.waitEnded()) << shop.a.report();
        ASSERT_EQ(shop.b.ask("settle 5").toStdString(), "ok " + orderId.toStdString())
            << shop.b.report();
        ASSERT_TRUE(Shop::drained(shop.b)) << shop.b.report();
        ASSERT_TRUE(shop.a.restart()) << shop.a.report();
        first = &shop.b;
        refused = &shop.a;
    }
    ASSERT_TRUE(Shop::online(*refused)) << refused->report();
    ASSERT_TRUE(Shop::drained(*refused)) << refused->report();

    // The account keeps the first settle, paid, and notes the other.
    const QJsonObject paid = accountPaidCopy(*shop.account, orderId);
    ASSERT_EQ(paid.value(u"status"_s).toString(), u"paid"_s) << shop.report();
    const QJsonArray others = paid.value(u"alsoSettled"_s).toArray();
    ASSERT_EQ(others.size(), 1) << tills::compact(paid).toStdString();
    const QJsonValue firstAt = paid.value(u"billedAt"_s);
    const QJsonValue refusedAt = others.at(0).toObject().value(u"billedAt"_s);
    ASSERT_NE(settleTime(firstAt), QString()) << tills::compact(paid).toStdString();

    // The till whose settle was refused tells the cashier, with the other settle's time, and
    // its bill's details say so.
    const QString toRefused = notice(u"5"_s, firstAt);
    EXPECT_TRUE(pollUntil([&] { return toastShown(*refused, toRefused); }, 30000, 500))
        << toRefused.toStdString() << "\n" << refused->ask("toasts").toStdString();
    EXPECT_EQ(QString::fromUtf8(refused->ask("details " + orderId.toUtf8())), toRefused);

    // The other till's details say so once it reads the bill from the account.
    const QString toFirst = notice(u"5"_s, refusedAt);
    EXPECT_TRUE(pollUntil(
        [&] {
            first->ask("history");
            return QString::fromUtf8(first->ask("details " + orderId.toUtf8())) == toFirst;
        },
        30000, 1000))
        << toFirst.toStdString() << "\n" << first->ask("details " + orderId.toUtf8()).toStdString();
    // Its own settle is nothing to tell the cashier of.
    EXPECT_FALSE(toastShown(*first, toFirst));
    EXPECT_FALSE(toastShown(*first, toRefused));
}

INSTANTIATE_TEST_SUITE_P(TwoDevices, TwoDevicesSettledTwice,
                         ::testing::Values(OutOfReach::cloudDown, OutOfReach::settlingTillKilled),
                         [](const ::testing::TestParamInfo<OutOfReach> &info) {
                             return info.param == OutOfReach::cloudDown
                                        ? std::string("CloudDownBetweenTheSettles")
                                        : std::string("SettlingTillKilledBeforeItsPush");
                         });

TEST(TwoDevices, BackupRestoredAfterASettleLeavesTheBillClosed)
{
    Shop shop;
    ASSERT_NO_FATAL_FAILURE(shop.open());
    const QString settled = shop.openTable(shop.a, shop.b, 5, "p-tea");
    ASSERT_FALSE(settled.isEmpty()) << shop.report();
    const QString running = shop.openTable(shop.a, shop.b, 2, "p-naan");
    ASSERT_FALSE(running.isEmpty()) << shop.report();

    // A backup with both orders running; then table 5 is settled, and the backup restored.
    ASSERT_EQ(shop.a.ask("backup").toStdString(), "ok") << shop.a.report();
    ASSERT_EQ(shop.a.ask("settle 5").toStdString(), "ok " + settled.toStdString());
    ASSERT_EQ(shop.a.ask("restore").toStdString(), "ok 1") << shop.a.report();

    // The paid bill does not run again; the running one is as it was.
    const Copy copy = tillCopy(shop.a.state());
    EXPECT_FALSE(copy.orders.contains(settled)) << describe(copy);
    EXPECT_TRUE(copy.orders.contains(running)) << describe(copy);
    EXPECT_TRUE(copy.tableFree(5)) << describe(copy);
    EXPECT_EQ(shop.a.ask("add 5 p-tea").toStdString(), "error Table 5 has no order");
    // Once the account is heard from again, nothing brought table 5 back on either till.
    ASSERT_EQ(shop.a.ask("refresh").toStdString(), "ok");
    ASSERT_EQ(shop.b.ask("refresh").toStdString(), "ok");
    for (Till *till : {&shop.a, &shop.b}) {
        const Copy after = tillCopy(till->state());
        EXPECT_FALSE(after.orders.contains(settled)) << till->report();
        EXPECT_TRUE(after.tableFree(5)) << till->report();
        EXPECT_TRUE(after.tableRuns(2, running)) << till->report();
    }
}
