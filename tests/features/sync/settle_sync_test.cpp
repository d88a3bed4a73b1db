// A bill settled on one till of the account, checked on the other till and in the account's own
// copy: the table is free everywhere, the order runs nowhere, the account holds it as paid and
// the till that settled it owes the account nothing, also when the other till edited the order
// before it heard of the settle (its line then runs on a bill of its own), and when the settling
// till died before it could send anything.
#include "till_harness.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace tills;

namespace settle_sync {

// The bill is closed in the account and on both tills: paid in the account, running nowhere, no
// table holds it (and, `freed`, its table is free).
bool settledEverywhere(Shop &shop, const QString &orderId, int table, bool freed = true)
{
    return accountCopy(*shop.account).paid.contains(orderId) &&
           shop.runsNowhere(orderId, table, freed);
}

} // namespace settle_sync

using namespace settle_sync;

// How B hears of A's settle: live over the sync channel, or from the account's download once
// its link, cut while A settled, is back.
class TwoDevicesSettle : public ::testing::TestWithParam<bool>
{
};

TEST_P(TwoDevicesSettle, SettleOnOneTillFreesTheTableOnTheOtherAndReachesTheAccountAsPaid)
{
    const bool live = GetParam();
    Shop shop;
    ASSERT_NO_FATAL_FAILURE(shop.open());
    const QString orderId = shop.openTable(shop.a, shop.b, 5, "p-tea");
    ASSERT_FALSE(orderId.isEmpty()) << shop.report();

    if (!live) {
        shop.linkOf(shop.b).cut();
        ASSERT_TRUE(Shop::offline(shop.b)) << shop.b.report();
    }
    ASSERT_EQ(shop.a.ask("settle 5").toStdString(), "ok " + orderId.toStdString())
        << shop.a.report();
    if (!live) {
        ASSERT_TRUE(Shop::drained(shop.a, 30000)) << shop.a.report();
        shop.linkOf(shop.b).restore();
        ASSERT_TRUE(Shop::online(shop.b)) << shop.b.report();
        ASSERT_EQ(shop.b.ask("refresh").toStdString(), "ok") << shop.b.report();
    }

    // B shows the table free and the order gone, and knows the bill was paid, not merely that
    // it went (its day's figures follow a paid bill).
    EXPECT_TRUE(shop.b.waitFor(
        [&](const QJsonObject &s) {
            const Copy copy = tillCopy(s);
            return copy.tableFree(5) && !copy.orders.contains(orderId);
        },
        60000))
        << shop.b.report();
    EXPECT_EQ(shop.b.ask("closed " + orderId.toUtf8()).toStdString(), "paid") << shop.b.report();
    // The account holds it as paid and runs it nowhere.
    EXPECT_TRUE(pollUntil(
        [&] {
            const Copy account = accountCopy(*shop.account);
            return account.paid.contains(orderId) && !account.orders.contains(orderId) &&
                   !account.tableRuns(5, orderId);
        },
        60000, 500))
        << shop.report();
    // B's history, pulled from the account, has the bill as paid; A owes nothing.
    QByteArray history;
    EXPECT_TRUE(pollUntil(
        [&] {
            history = shop.b.ask("history");
            return tillCopy({}, QJsonDocument::fromJson(history).object()).paid.contains(orderId);
        },
        30000, 1000))
        << history.toStdString();
    EXPECT_TRUE(Shop::drained(shop.a, 30000)) << shop.a.report();
}

INSTANTIATE_TEST_SUITE_P(TwoDevices, TwoDevicesSettle, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? std::string("Live") : std::string("Download");
                         });

// Which copy of the order reaches the account first once the cloud is back: the bill A settled,
// or B's running copy with the line it added after the settle, before it heard of it.
class TwoDevicesLateEdit : public ::testing::TestWithParam<bool>
{
};

TEST_P(TwoDevicesLateEdit, EditMadeAfterTheSettleElsewhereNeverReopensTheBill)
{
    const bool paidFirst = GetParam();
    Shop shop;
    ASSERT_NO_FATAL_FAILURE(shop.open());
    const QString orderId = shop.openTable(shop.a, shop.b, 5, "p-tea");
    ASSERT_FALSE(orderId.isEmpty()) << shop.report();

    // The cloud goes down: A settles, then B, which cannot know, adds a line.
    shop.cloud.stop();
    ASSERT_TRUE(Shop::offline(shop.a)) << shop.a.report();
    ASSERT_TRUE(Shop::offline(shop.b)) << shop.b.report();
    ASSERT_EQ(shop.a.ask("settle 5").toStdString(), "ok " + orderId.toStdString())
        << shop.a.report();
    ASSERT_EQ(shop.b.ask("add 5 p-naan").toStdString(), "ok") << shop.b.report();

    // One till is closed while the other sends what it owes to the cloud, back up; then the
    // closed one starts again and sends its own.
    Till &first = paidFirst ? shop.a : shop.b;
    Till &second = paidFirst ? shop.b : shop.a;
    second.quit();
    ASSERT_TRUE(shop.cloud.restart()) << shop.cloud.log().toStdString();
    ASSERT_TRUE(Shop::online(first)) << first.report();
    EXPECT_TRUE(Shop::drained(first, 60000)) << first.report();
    ASSERT_TRUE(second.restart()) << second.report();
    ASSERT_TRUE(Shop::online(second)) << second.report();
    ASSERT_EQ(shop.a.ask("refresh-every 2000").toStdString(), "ok");
    ASSERT_EQ(shop.b.ask("refresh-every 2000").toStdString(), "ok");

    // Once quiet, the bill is paid in the account, runs on no till and in no copy, and no table
    // holds it.
    EXPECT_TRUE(
        pollUntil([&] { return settledEverywhere(shop, orderId, 5, false); }, 90000, 1000))
        << shop.report();
    // B's naan, which the settled bill never had, is not lost: it runs on a bill of its own, on
    // no table (table 5 is free for the next party), on both tills and in the account.
    QString leftOn;
    EXPECT_TRUE(pollUntil(
        [&] {
            leftOn = tillCopy({}, QJsonDocument::fromJson(shop.b.ask("history")).object())
                         .leftOverOn.value(orderId);
            const auto runsThere = [&](const Copy &copy) {
                return copy.read && copy.orders.value(leftOn) == u"p-naan*1"_s &&
                       copy.tableFree(5);
            };
            return !leftOn.isEmpty() && runsThere(tillCopy(shop.a.state())) &&
                   runsThere(tillCopy(shop.b.state())) && runsThere(accountCopy(*shop.account));
        },
        90000, 1000))
        << "the naan went on " << (leftOn.isEmpty() ? "no bill" : leftOn.toStdString()) << "\n"
        << shop.report();
    EXPECT_TRUE(Shop::drained(shop.a, 30000)) << shop.a.report();
    EXPECT_TRUE(Shop::drained(shop.b, 30000)) << shop.b.report();
}

INSTANTIATE_TEST_SUITE_P(TwoDevices, TwoDevicesLateEdit, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? std::string("PaidCopyArrivesFirst")
                                               : std::string("RunningCopyArrivesFirst");
                         });

TEST(TwoDevices, TillThatDiesBetweenSettleAndPushDeliversTheBillOnceStartedAgain)
{
    Shop shop;
    ASSERT_NO_FATAL_FAILURE(shop.open());
    const QString orderId = shop.openTable(shop.a, shop.b, 5, "p-tea");
    ASSERT_FALSE(orderId.isEmpty()) << shop.report();

    // The settle answers, and A is gone before its event loop turns once more.
    ASSERT_EQ(shop.a.ask("die-after-settle 5").toStdString(), "ok " + orderId.toStdString())
        << shop.a.report();
    ASSERT_TRUE(shop.a.waitEnded()) << shop.a.report();
    ASSERT_TRUE(shop.a.restart()) << shop.a.report();
    ASSERT_TRUE(Shop::online(shop.a)) << shop.a.report();
    ASSERT_EQ(shop.a.ask("refresh-every 2000").toStdString(), "ok");
    ASSERT_EQ(shop.b.ask("refresh-every 2000").toStdString(), "ok");

    EXPECT_TRUE(pollUntil([&] { return settledEverywhere(shop, orderId, 5); }, 90000, 1000))
        << shop.report();
    EXPECT_TRUE(Shop::drained(shop.a, 30000)) << shop.a.report();
}
