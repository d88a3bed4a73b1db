// Every figure of the day on one till follows the bills closed on the other: its footer, the
// reports' payment methods and the cash its drawer expects, read from its own history with no
// pull asked for, within seconds of the settle.
#include "till_harness.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace tills;

namespace day_figures_sync {

QJsonObject localFigures(Till &till)
{
    return QJsonDocument::fromJson(till.ask("local-figures")).object();
}

} // namespace day_figures_sync

using namespace day_figures_sync;

TEST(TwoDevices, BillsSettledOnOneTillReachEveryFigureOfTheOther)
{
    Shop shop;
    ASSERT_NO_FATAL_FAILURE(shop.open());
    const QString first = shop.openTable(shop.b, shop.a, 3, "p-tea");
    ASSERT_FALSE(first.isEmpty()) << shop.report();
    ASSERT_EQ(shop.b.ask("settle 3").toStdString(), "ok " + first.toStdString()) << shop.b.report();
    const QString second = shop.openTable(shop.b, shop.a, 4, "p-dal");
    ASSERT_FALSE(second.isEmpty()) << shop.report();
    ASSERT_EQ(shop.b.ask("split 4 100").toStdString(), "ok " + second.toStdString())
        << shop.b.report();

    // A holds both bills as B does, with nobody opening History on it.
    QJsonObject onA;
    const QJsonObject onB = localFigures(shop.b);
    ASSERT_EQ(onB.value(u"bills"_s).toObject().size(), 2) << tills::compact(onB).toStdString();
    EXPECT_TRUE(pollUntil(
        [&] {
            onA = localFigures(shop.a);
            return onA.value(u"bills"_s) == onB.value(u"bills"_s);
        },
        30000, 250))
        << "A: " << tills::compact(onA).toStdString()
        << "\nB: " << tills::compact(onB).toStdString();
    for (const QString &key : {u"methods"_s, u"footerRevenue"_s})
        EXPECT_EQ(onA.value(key), onB.value(key))
            << key.toStdString() << "\nA: " << tills::compact(onA).toStdString()
            << "\nB: " << tills::compact(onB).toStdString();
    // Each drawer is its own till's: B took the cash of both bills, A none of it.
    EXPECT_EQ(onB.value(u"drawerCash"_s).toString(), u"130.00"_s)
        << tills::compact(onB).toStdString();
    EXPECT_EQ(onA.value(u"drawerCash"_s).toString(), u"0.00"_s)
        << tills::compact(onA).toStdString();
    EXPECT_EQ(onA.value(u"drawerExpected"_s).toString(), u"0.00"_s)
        << tills::compact(onA).toStdString();
}

// A void or a refund given on one till is money too: the other till's figures follow it with
// nobody opening History there (they kept the bill as paid in full before).
TEST(TwoDevices, AVoidOrRefundOnOneTillReachesEveryFigureOfTheOther)
{
    Shop shop;
    ASSERT_NO_FATAL_FAILURE(shop.open());
    const QString voided = shop.openTable(shop.a, shop.b, 3, "p-tea");
    ASSERT_FALSE(voided.isEmpty()) << shop.report();
    ASSERT_EQ(shop.a.ask("settle 3").toStdString(), "ok " + voided.toStdString()) << shop.a.report();
    const QString refunded = shop.openTable(shop.a, shop.b, 4, "p-dal");
    ASSERT_FALSE(refunded.isEmpty()) << shop.report();
    ASSERT_EQ(shop.a.ask("settle 4").toStdString(), "ok " + refunded.toStdString())
        << shop.a.report();
    QJsonObject onA;
    QJsonObject onB;
    // The day's figures are the restaurant's, the same on both tills; each drawer is its own
    // till's (every bill here went through A's).
    const auto agree = [&] {
        onA = localFigures(shop.a);
        onB = localFigures(shop.b);
        const auto shared = [](QJsonObject figures) {
            figures.remove(u"drawerCash"_s);
            figures.remove(u"drawerExpected"_s);
            return figures;
        };
        return shared(onA) == shared(onB) &&
               onB.value(u"drawerExpected"_s).toString() == u"0.00"_s &&
               onA.value(u"drawerExpected"_s) ==
                   onA.value(u"methods"_s).toObject().value(u"cash"_s);
    };
    ASSERT_TRUE(pollUntil(agree, 30000, 250)) << "A: " << tills::compact(onA).toStdString()
                                              << "\nB: " << tills::compact(onB).toStdString();
    ASSERT_EQ(onB.value(u"bills"_s).toObject().size(), 2) << tills::compact(onB).toStdString();

    ASSERT_EQ(shop.a.ask("void " + voided.toUtf8()).toStdString(), "ok") << shop.a.report();
    ASSERT_EQ(shop.a.ask("refund " + refunded.toUtf8() + " 20").toStdString(), "ok")
        << shop.a.report();
    EXPECT_TRUE(pollUntil(
        [&] { return agree() && onB.value(u"bills"_s).toObject().size() == 1; }, 30000, 250))
        << "A: " << tills::compact(onA).toStdString()
        << "\nB: " << tills::compact(onB).toStdString();
}

// Each till's drawer expects its own cash: a cash-out taken on one till comes out of that
// till's drawer, never the other's.
TEST(TwoDevices, EachTillsDrawerExpectsItsOwnCashOuts)
{
    Shop shop;
    ASSERT_NO_FATAL_FAILURE(shop.open());
    const QString bill = shop.openTable(shop.a, shop.b, 2, "p-dal");
    ASSERT_FALSE(bill.isEmpty()) << shop.report();
    ASSERT_EQ(shop.a.ask("settle 2").toStdString(), "ok " + bill.toStdString()) << shop.a.report();
    ASSERT_EQ(shop.a.ask("cash-out 40").toStdString(), "ok");
    ASSERT_EQ(shop.b.ask("cash-out 15").toStdString(), "ok");
    ASSERT_TRUE(Shop::drained(shop.a)) << shop.a.report();
    ASSERT_TRUE(Shop::drained(shop.b)) << shop.b.report();

    QJsonObject onA;
    QJsonObject onB;
    EXPECT_TRUE(pollUntil(
        [&] {
            onA = QJsonDocument::fromJson(shop.a.ask("drawer")).object();
            onB = QJsonDocument::fromJson(shop.b.ask("drawer")).object();
            return onA.value(u"bills"_s).toObject().size() == 1 &&
                   onA.value(u"bills"_s) == onB.value(u"bills"_s);
        },
        30000, 500))
        << "A: " << tills::compact(onA).toStdString()
        << "\nB: " << tills::compact(onB).toStdString();
    // 120 of dal in cash on A, 40 taken out there; 15 taken out of B's drawer.
    EXPECT_EQ(onA.value(u"drawerExpected"_s).toString(), u"80.00"_s)
        << tills::compact(onA).toStdString();
    EXPECT_EQ(onB.value(u"drawerExpected"_s).toString(), u"-15.00"_s)
        << tills::compact(onB).toStdString();
}
