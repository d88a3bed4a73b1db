// An empty bill let go on one till of the account, a bill with lines let go, and an order
// deleted elsewhere, checked on both tills and in the account's own copy: the discarded draft
// runs nowhere, a dish the other till added to it meanwhile is never lost, a bill with lines runs
// on, and no table shows an order that is gone.
#include "till_harness.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace tills;

namespace discard_sync {

// The order runs on both tills and in the account with exactly these lines, and table 5 shows
// it everywhere; neither till owes the account anything.
bool runsEverywhere(Shop &shop, const QString &orderId, const QString &lines)
{
    const Copy account = accountCopy(*shop.account);
    if (!account.read || account.orders.value(orderId) != lines || !account.tableRuns(5, orderId))
        return false;
    for (Till *till : {&shop.a, &shop.b}) {
        const Copy copy = tillCopy(till->state());
        if (!copy.read || copy.orders.value(orderId) != lines || !copy.tableRuns(5, orderId) ||
            copy.pending != 0)
            return false;
    }
    return true;
}

} // namespace discard_sync

using namespace discard_sync;

TEST(TwoDevices, EmptyBillLetGoReachesTheAccountClosedAndFreesTheTableEverywhere)
{
    Shop shop;
    ASSERT_NO_FATAL_FAILURE(shop.open());
    const QString orderId = shop.openTable(shop.a, shop.b, 5);
    ASSERT_FALSE(orderId.isEmpty()) << shop.report();
    ASSERT_TRUE(
        pollUntil([&] { return accountCopy(*shop.account).orders.contains(orderId); }, 60000, 500))
        << shop.report();

    ASSERT_EQ(shop.a.ask("discard 5").toStdString(), "ok " + orderId.toStdString())
        << shop.a.report();

    // The account lists no running order for it, nor a bill: it was never one. A download (a
    // till installed again, say) brings no ghost back. B let it go and freed the table at once.
    EXPECT_TRUE(pollUntil(
        [&] {
            return shop.runsNowhere(orderId, 5) &&
                   !accountCopy(*shop.account).closedLines.contains(orderId);
        },
        60000, 500))
        << shop.report();
    EXPECT_TRUE(Shop::drained(shop.a, 30000)) << shop.a.report();
    // Downloads change nothing of it.
    ASSERT_EQ(shop.a.ask("refresh").toStdString(), "ok") << shop.a.report();
    ASSERT_EQ(shop.b.ask("refresh").toStdString(), "ok") << shop.b.report();
    EXPECT_TRUE(shop.runsNowhere(orderId, 5)) << shop.report();
}

// Which copy reaches the account first once the cloud is back: A's discard of its empty draft of
// table 5, or B's copy with the dish it added before it could hear of the discard.
class TwoDevicesDiscardRace : public ::testing::TestWithParam<bool>
{
};

TEST_P(TwoDevicesDiscardRace, DishAddedElsewhereOutlivesTheDiscardOfTheEmptyDraft)
{
    const bool discardFirst = GetParam();
    Shop shop;
    ASSERT_NO_FATAL_FAILURE(shop.open());
    const QString orderId = shop.openTable(shop.a, shop.b, 5);
    ASSERT_FALSE(orderId.isEmpty()) << shop.report();
    ASSERT_TRUE(Shop::drained(shop.a)) << shop.a.report();

    // The cloud goes down: B adds a dish to the table's order, then A, which cannot know, lets
    // its empty bill go.
    shop.cloud.stop();
    ASSERT_TRUE(Shop::offline(shop.a)) << shop.a.report();
    ASSERT_TRUE(Shop::offline(shop.b)) << shop.b.report();
    ASSERT_EQ(shop.b.ask("add 5 p-naan").toStdString(), "ok") << shop.b.report();
    ASSERT_EQ(shop.a.ask("discard 5").toStdString(), "ok " + orderId.toStdString())
        << shop.a.report();

    // One till is closed while the other sends what it owes to the cloud, back up; then the
    // closed one starts again and sends its own.
    Till &first = discardFirst ? shop.a : shop.b;
    Till &second = discardFirst ? shop.b : shop.a;
    second.quit();
    ASSERT_TRUE(shop.cloud.restart()) << shop.cloud.log().toStdString();
    ASSERT_TRUE(Shop::online(first)) << first.report();
    EXPECT_TRUE(Shop::drained(first, 60000)) << first.report();
    ASSERT_TRUE(second.restart()) << second.report();
    ASSERT_TRUE(Shop::online(second)) << second.report();
    ASSERT_EQ(shop.a.ask("refresh-every 2000").toStdString(), "ok");
    ASSERT_EQ(shop.b.ask("refresh-every 2000").toStdString(), "ok");

    // Once quiet, the order runs with B's dish on both tills and in the account, and table 5
    // shows it everywhere.
    EXPECT_TRUE(
        pollUntil([&] { return runsEverywhere(shop, orderId, u"p-naan*1"_s); }, 90000, 1000))
        << shop.report();
}

INSTANTIATE_TEST_SUITE_P(TwoDevices, TwoDevicesDiscardRace, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? std::string("DiscardArrivesFirst")
                                               : std::string("DishArrivesFirst");
                         });

// How the delete of a running order reaches B: live from another device of the account, or
// through the account's delete.
enum class DeleteRoad
{
    live,
    download,
};

class TwoDevicesDeletedOrder : public ::testing::TestWithParam<DeleteRoad>
{
};

// A bill that holds lines leaves no till by a delete, however it comes: the tills refuse it and
// the account does too, so the tea stays on its bill of table 5 everywhere.
TEST_P(TwoDevicesDeletedOrder, ADeleteNeverTakesABillThatHoldsLines)
{
    Shop shop;
    ASSERT_NO_FATAL_FAILURE(shop.open());
    const QString orderId = shop.openTable(shop.a, shop.b, 5, "p-tea");
    ASSERT_FALSE(orderId.isEmpty()) << shop.report();
    ASSERT_TRUE(Shop::drained(shop.a)) << shop.a.report();
    ASSERT_TRUE(
        pollUntil([&] { return accountCopy(*shop.account).tableRuns(5, orderId); }, 60000, 500))
        << shop.report();

    if (GetParam() == DeleteRoad::live) {
        RogueSocket rogue;
        ASSERT_TRUE(rogue.open(shop.cloud.root(), shop.account->token())) << shop.report();
        rogue.sendDelete(u"order"_s, orderId);
        // B's log says it refused the delete (the refusal is all that happens).
        const auto refused = [&](Till &till) {
            QFile log(till.log());
            return log.open(QIODevice::ReadOnly) &&
                   log.readAll().contains(
                       (u"Refused the delete of order %1 from elsewhere: it holds lines"_s.arg(
                            orderId))
                           .toUtf8());
        };
        ASSERT_TRUE(pollUntil([&] { return refused(shop.b); }, 60000, 200)) << shop.b.report();
    } else {
        const Account::Reply reply = shop.account->call("POST", u"/vendor-data/orders/delete"_s,
                                                        QJsonObject{{u"orderId"_s, orderId}});
        EXPECT_EQ(reply.status, 409) << compact(reply.body).toStdString();
        ASSERT_EQ(shop.a.ask("refresh").toStdString(), "ok") << shop.a.report();
        ASSERT_EQ(shop.b.ask("refresh").toStdString(), "ok") << shop.b.report();
    }

    // Both tills run the bill with its tea on table 5, and so does the account.
    const auto runs = [&] {
        for (Till *till : {&shop.a, &shop.b}) {
            const Copy copy = tillCopy(till->state());
            if (!copy.read || !copy.orders.value(orderId).contains(u"p-tea"_s) ||
                !copy.tableRuns(5, orderId))
                return false;
        }
        const Copy account = accountCopy(*shop.account);
        return account.read && account.orders.value(orderId).contains(u"p-tea"_s) &&
               account.tableRuns(5, orderId);
    };
    EXPECT_TRUE(pollUntil(runs, 60000, 500)) << shop.report();
    EXPECT_TRUE(Shop::drained(shop.a, 30000)) << shop.a.report();
    EXPECT_TRUE(Shop::drained(shop.b, 30000)) << shop.b.report();
}

INSTANTIATE_TEST_SUITE_P(TwoDevices, TwoDevicesDeletedOrder,
                         ::testing::Values(DeleteRoad::live, DeleteRoad::download),
                         [](const ::testing::TestParamInfo<DeleteRoad> &info) {
                             return info.param == DeleteRoad::live ? std::string("Live")
                                                                   : std::string("Download");
                         });

// A bill with lines is let go on A while B is closed: A keeps it. Its delete never reached the
// account, and A held nothing for good while B and the account ran the bill. Once B is back,
// both tills and the account run the tea on table 5.
TEST(TwoDevices, ABillWithLinesLetGoStaysOnItsTableEverywhere)
{
    Shop shop;
    ASSERT_NO_FATAL_FAILURE(shop.open());
    const QString orderId = shop.openTable(shop.a, shop.b, 5, "p-tea");
    ASSERT_FALSE(orderId.isEmpty()) << shop.report();
    ASSERT_TRUE(Shop::drained(shop.a)) << shop.a.report();
    ASSERT_TRUE(Shop::drained(shop.b)) << shop.b.report();

    shop.b.quit();
    ASSERT_EQ(shop.a.ask("discard 5").toStdString(), "ok " + orderId.toStdString())
        << shop.a.report();
    ASSERT_TRUE(Shop::drained(shop.a)) << shop.a.report();
    ASSERT_EQ(shop.a.ask("refresh").toStdString(), "ok") << shop.a.report();
    ASSERT_TRUE(shop.b.restart()) << shop.b.report();
    ASSERT_TRUE(Shop::online(shop.b)) << shop.b.report();
    ASSERT_EQ(shop.b.ask("refresh").toStdString(), "ok") << shop.b.report();

    EXPECT_TRUE(pollUntil([&] { return runsEverywhere(shop, orderId, u"p-tea*1"_s); }, 60000, 500))
        << shop.report();
}

// Both tills online: on each of tables 1-4, B adds a dish to the order A started while A lets
// its empty bill go, the two at the same moment. Whichever comes first, a dish B was told it
// added runs on both tills and in the account, on its table; a table whose dish never went on
// ends free everywhere.
TEST(TwoDevices, DishAddedAsTheEmptyBillIsLetGoElsewhereIsNeverLost)
{
    Shop shop;
    ASSERT_NO_FATAL_FAILURE(shop.open());
    ASSERT_EQ(shop.a.ask("refresh-every 2000").toStdString(), "ok");
    ASSERT_EQ(shop.b.ask("refresh-every 2000").toStdString(), "ok");
    const QList<int> tables{1, 2, 3, 4};
    QMap<int, QString> orders;
    for (const int table : tables) {
        const QByteArray started = shop.a.ask("start " + QByteArray::number(table));
        ASSERT_TRUE(started.startsWith("ok ")) << shop.a.report();
        orders.insert(table, QString::fromUtf8(started.mid(3)));
    }
    ASSERT_TRUE(shop.b.waitFor(
        [&](const QJsonObject &s) {
            const Copy copy = tillCopy(s);
            return std::all_of(tables.cbegin(), tables.cend(),
                               [&](int t) { return copy.tableRuns(t, orders.value(t)); });
        },
        60000))
        << shop.b.report();

    for (const int table : tables) {
        shop.b.send("add " + QByteArray::number(table) + " p-naan");
        shop.a.send("discard " + QByteArray::number(table));
    }
    QSet<int> added;
    for (const int table : tables) {
        if (shop.b.answer() == "ok")
            added.insert(table);
    }
    for (int n = 0; n < tables.size(); ++n)
        ASSERT_TRUE(shop.a.answer().startsWith("ok ")) << shop.a.report();
    QStringList addedList;
    for (const int table : tables) {
        if (added.contains(table))
            addedList << QString::number(table);
    }
    const QString addedText = addedList.join(u' ');

    const auto settled = [&](const Copy &copy) {
        for (const int table : tables) {
            const QString id = orders.value(table);
            const bool kept =
                added.contains(table)
                    ? copy.orders.value(id) == u"p-naan*1"_s && copy.tableRuns(table, id)
                    : !copy.orders.contains(id) && !copy.tables.value(table).endsWith(id);
            if (!kept)
                return false;
        }
        return true;
    };
    EXPECT_TRUE(pollUntil(
        [&] {
            const Copy account = accountCopy(*shop.account);
            const Copy a = tillCopy(shop.a.state());
            const Copy b = tillCopy(shop.b.state());
            return account.read && a.read && b.read && settled(account) && settled(a) &&
                   settled(b) && a.pending == 0 && b.pending == 0;
        },
        90000, 1000))
        << "dishes added on tables " << addedText.toStdString() << "\n"
        << shop.report();
}

// The next quick bill a settle opens, let go again as the counter moves on: one that never held
// a line reaches neither the account nor the other till, as a running bill or a closed one; one
// that held a line the other till saw, taken off again, is let go there and at the account.
class TwoDevicesLetGoQuickBill : public ::testing::TestWithParam<bool>
{
};

TEST_P(TwoDevicesLetGoQuickBill, AnEmptyQuickBillLetGoIsNoBillAnywhere)
{
    const bool heldALine = GetParam();
    Shop shop;
    ASSERT_NO_FATAL_FAILURE(shop.open());
    const QByteArray quick = shop.a.ask("quick p-tea");
    ASSERT_TRUE(quick.startsWith("ok ")) << shop.a.report();
    const QByteArray settled = quick.mid(3);
    ASSERT_EQ(shop.a.ask("settle " + settled).toStdString(), "ok " + settled.toStdString())
        << shop.a.report();
    const QByteArray next = shop.a.ask("next-quick");
    ASSERT_TRUE(next.startsWith("ok ")) << shop.a.report();
    const QByteArray draft = next.mid(3);
    const QString draftId = QString::fromUtf8(draft);
    if (heldALine) {
        ASSERT_EQ(shop.a.ask("add-to " + draft + " p-naan").toStdString(),
                  "ok " + draft.toStdString())
            << shop.a.report();
        ASSERT_TRUE(shop.b.waitFor(
            [&](const QJsonObject &s) { return tillCopy(s).orders.contains(draftId); }, 60000))
            << shop.b.report();
        ASSERT_EQ(shop.a.ask("off " + draft + " p-naan").toStdString(), "ok " + draft.toStdString())
            << shop.a.report();
    }
    ASSERT_TRUE(Shop::drained(shop.a)) << shop.a.report();
    ASSERT_TRUE(pollUntil(
        [&] { return accountCopy(*shop.account).paid.contains(QString::fromUtf8(settled)); }, 60000,
        500))
        << shop.report();
    if (!heldALine) {
        EXPECT_FALSE(accountCopy(*shop.account).orders.contains(draftId)) << shop.report();
        EXPECT_FALSE(tillCopy(shop.b.state()).orders.contains(draftId)) << shop.b.report();
    }

    ASSERT_EQ(shop.a.ask("let-go " + draft).toStdString(), "ok " + draft.toStdString())
        << shop.a.report();
    ASSERT_TRUE(Shop::drained(shop.a)) << shop.a.report();
    EXPECT_TRUE(pollUntil(
        [&] {
            const Copy account = accountCopy(*shop.account);
            const Copy a = tillCopy(shop.a.state());
            const Copy b = tillCopy(shop.b.state());
            return account.read && a.read && b.read && !account.orders.contains(draftId) &&
                   !account.closedLines.contains(draftId) && !a.orders.contains(draftId) &&
                   !b.orders.contains(draftId);
        },
        60000, 500))
        << shop.report();
    // Neither till's history lists it, as the history screen brings in the account's bills.
    for (Till *till : {&shop.a, &shop.b}) {
        const Copy history = tillCopy({}, QJsonDocument::fromJson(till->ask("history")).object());
        EXPECT_TRUE(history.paid.contains(QString::fromUtf8(settled))) << till->report();
        EXPECT_FALSE(history.cancelled.contains(draftId)) << till->report();
        EXPECT_FALSE(history.paid.contains(draftId)) << till->report();
    }
}

INSTANTIATE_TEST_SUITE_P(TwoDevices, TwoDevicesLetGoQuickBill, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? std::string("HeldALineTakenOff")
                                               : std::string("NeverHeldALine");
                         });
