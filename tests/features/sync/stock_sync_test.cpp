// Stock that both tills change: a sale on one and a delivery and some wastage on the other, each
// made on its own copy of the product before it heard of the other's, leave every copy at the
// starting stock plus the sum of the movements once the tills and the account are quiet.
#include "till_harness.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace tills;

namespace stock_sync {

enum class When
{
    cloudDown,  // both tills offline while they change it
    sameMoment, // both online, the two changes sent at once
};

void PrintTo(When when, std::ostream *out)
{
    *out << (when == When::cloudDown ? "while the cloud is down" : "at the same moment");
}

} // namespace stock_sync

using namespace stock_sync;

class TwoDevicesStock : public ::testing::TestWithParam<When>
{
};

TEST_P(TwoDevicesStock, CopiesEndAtTheStartingStockPlusEveryMovement)
{
    const When when = GetParam();
    Shop shop;
    ASSERT_NO_FATAL_FAILURE(shop.open());
    Till &a = shop.a;
    Till &b = shop.b;
    ASSERT_EQ(a.ask("stock p-dal").toStdString(), "1000");
    ASSERT_EQ(b.ask("stock p-dal").toStdString(), "1000");

    if (when == When::cloudDown) {
        shop.cloud.stop();
        ASSERT_TRUE(Shop::offline(a)) << a.report();
        ASSERT_TRUE(Shop::offline(b)) << b.report();
    }
    // A sells 3; B takes a delivery of 10 and throws 2 away.
    a.send("sale p-dal 3");
    b.send("delivery p-dal 10");
    ASSERT_EQ(a.answer().toStdString(), "ok") << a.report();
    ASSERT_EQ(b.answer().toStdString(), "ok") << b.report();
    ASSERT_EQ(b.ask("wastage p-dal 2").toStdString(), "ok") << b.report();
    if (when == When::cloudDown) {
        ASSERT_TRUE(shop.cloud.restart()) << shop.cloud.log().toStdString();
    }

    ASSERT_EQ(a.ask("refresh-every 2000").toStdString(), "ok");
    ASSERT_EQ(b.ask("refresh-every 2000").toStdString(), "ok");
    const QString expected = u"120.00 1005"_s; // 1000 - 3 + 10 - 2
    EXPECT_TRUE(pollUntil(
        [&] {
            return tillCopy(a.state()).products.value(u"p-dal"_s) == expected &&
                   tillCopy(b.state()).products.value(u"p-dal"_s) == expected &&
                   accountCopy(*shop.account).products.value(u"p-dal"_s) == expected;
        },
        90000, 1000))
        << "A " << a.ask("stock p-dal").toStdString() << ", B "
        << b.ask("stock p-dal").toStdString() << ", the account "
        << accountCopy(*shop.account).products.value(u"p-dal"_s).toStdString()
        << "; expected 1005\n"
        << shop.report();
    EXPECT_TRUE(Shop::drained(a, 30000)) << a.report();
    EXPECT_TRUE(Shop::drained(b, 30000)) << b.report();
}

INSTANTIATE_TEST_SUITE_P(TwoDevices, TwoDevicesStock,
                         ::testing::Values(When::cloudDown, When::sameMoment),
                         [](const ::testing::TestParamInfo<When> &info) {
                             return info.param == When::cloudDown
                                        ? std::string("WhileTheCloudIsDown")
                                        : std::string("AtTheSameMoment");
                         });
