// A till stopped inside applying a dish the other till added (before the apply's write, or after
// it and before anything else runs), as the kill run stops tills: started again, it holds the
// dish, as the other till and the account do, and owes nothing.
#include "till_harness.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace tills;

// The durable write of the apply the till dies before (2: the apply's one write lands).
class TwoDevicesStoppedApply : public ::testing::TestWithParam<int>
{
};

TEST_P(TwoDevicesStoppedApply, TillStoppedInsideAnApplyHoldsTheDishOnceStartedAgain)
{
    Shop shop;
    ASSERT_NO_FATAL_FAILURE(shop.open());
    const QString orderId = shop.openTable(shop.a, shop.b, 2, "p-tea");
    ASSERT_FALSE(orderId.isEmpty()) << shop.report();
    ASSERT_TRUE(Shop::drained(shop.a)) << shop.a.report();

    ASSERT_EQ(shop.a.ask("die-in-apply " + QByteArray::number(GetParam())).toStdString(), "ok")
        << shop.a.report();
    shop.a.toldToDie();
    ASSERT_EQ(shop.b.ask("add-to 2 p-naan").toStdString(), "ok " + orderId.toStdString())
        << shop.b.report();
    ASSERT_TRUE(pollUntil([&] { return !shop.a.running(); }, 30000)) << shop.a.report();
    EXPECT_TRUE(shop.a.endedByItself().isEmpty())
        << shop.a.endedByItself().join(u'\n').toStdString();

    ASSERT_TRUE(shop.a.restart()) << shop.a.report();
    const auto holdsTheDish = [&](const Copy &copy) {
        return copy.read && copy.orders.value(orderId) == u"p-tea*1 p-naan*1"_s &&
               copy.tableRuns(2, orderId) && copy.pending == 0;
    };
    EXPECT_TRUE(pollUntil(
        [&] {
            return holdsTheDish(tillCopy(shop.a.state())) &&
                   holdsTheDish(tillCopy(shop.b.state())) &&
                   holdsTheDish(accountCopy(*shop.account));
        },
        60000, 500))
        << shop.report();
}

INSTANTIATE_TEST_SUITE_P(TwoDevices, TwoDevicesStoppedApply, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return info.param == 1 ? std::string("BeforeItsWrite")
                                                    : std::string("AfterItsWrite");
                         });
