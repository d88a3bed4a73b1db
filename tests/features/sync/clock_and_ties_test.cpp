// Two tills whose copies meet at the account: a till whose clock is behind keeps its edits and
// takes the other's, copies stamped alike end the same everywhere, and a till whose push the
// account refused takes the account's copy at once, so that its next edit builds on it.
#include "core/sync/copy_tie.h"
#include "core/utils/json_view.h"
#include "models/restaurant_order.h"
#include "till_harness.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace tills;

namespace clock_and_ties {

QJsonObject recordOf(const QJsonArray &list, const QString &key, const QJsonValue &id)
{
    for (const QJsonValue &value : list) {
        if (value.toObject().value(key) == id)
            return value.toObject();
    }
    return {};
}

// The order's lines with one more: a bowl of the product.
QJsonObject withLine(QJsonObject order, const QJsonObject &product, int qty = 1)
{
    QJsonArray items = order.value(u"items"_s).toArray();
    items.append(QJsonObject{{u"product"_s, product},
                             {u"variant"_s, QJsonValue::Null},
                             {u"addOns"_s, QJsonArray{}},
                             {u"qty"_s, qty},
                             {u"printedQty"_s, 0},
                             {u"specialNotes"_s, QJsonValue::Null}});
    order.insert(u"items"_s, items);
    return order;
}

// The order's unit counts brought up to its lines, as the device that changed them counts them:
// a copy whose lines do not show its units is read by its units.
QJsonObject counted(QJsonObject order, const QString &source = u"till-C"_s)
{
    const JsonDocument doc = JsonDocument::fromObject(order);
    const RestaurantOrder read = RestaurantOrder::fromMap(doc.root());
    order.insert(u"lineUnits"_s, read.lineUnits.noted(read.items, source).toMap());
    return order;
}

QString stampText(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

struct Skew
{
    const char *name;
    qint64 shiftMs;        // B's clock against the machine's
    QByteArray clockShown; // what B shows about it
};

void PrintTo(const Skew &skew, std::ostream *out)
{
    *out << skew.name;
}

} // namespace clock_and_ties

using namespace clock_and_ties;

class TwoDevicesClockBehind : public ::testing::TestWithParam<Skew>
{
};

TEST_P(TwoDevicesClockBehind, TillWhoseClockIsBehindKeepsItsEditsAndTakesTheOthers)
{
    const Skew &skew = GetParam();
    Shop shop;
    shop.b.setClockShift(skew.shiftMs);
    ASSERT_NO_FATAL_FAILURE(shop.open());

    // A's table reaches B, however far behind B's clock is.
    const QString orderId = shop.openTable(shop.a, shop.b, 5, "p-tea");
    ASSERT_FALSE(orderId.isEmpty()) << "B never took A's table\n" << shop.report();

    // B adds a dish and prints the bill: its edit stands on A and at the account.
    ASSERT_EQ(shop.b.ask("add 5 p-naan").toStdString(), "ok") << shop.b.report();
    ASSERT_EQ(shop.b.ask("print 5").toStdString(), "ok") << shop.b.report();
    const auto edited = [&](const Copy &copy) {
        return copy.read && copy.orders.value(orderId) == u"p-tea*1 p-naan*1"_s &&
               copy.tables.value(5) == u"print "_s + orderId;
    };
    EXPECT_TRUE(pollUntil(
        [&] {
            return edited(tillCopy(shop.a.state())) && edited(tillCopy(shop.b.state())) &&
                   edited(accountCopy(*shop.account));
        },
        60000, 500))
        << shop.report();
    ASSERT_TRUE(Shop::drained(shop.b)) << shop.b.report();

    // B's next download keeps the printed dish.
    ASSERT_EQ(shop.b.ask("refresh").toStdString(), "ok") << shop.b.report();
    EXPECT_TRUE(edited(tillCopy(shop.b.state()))) << shop.report();

    // The person at B is told when the clock is far off.
    EXPECT_EQ(shop.b.ask("clock").toStdString(), skew.clockShown.toStdString());
    EXPECT_EQ(shop.a.ask("clock").toStdString(), "-");
}

INSTANTIATE_TEST_SUITE_P(
    TwoDevices, TwoDevicesClockBehind,
    ::testing::Values(Skew{"TwoMinutes", -2LL * 60 * 1000, "-"},
                      Skew{"TwoDays", -2LL * 24 * 3600 * 1000,
                           "This computer's clock is 2880 minutes behind the account's — set "
                           "the correct time"}),
    [](const ::testing::TestParamInfo<Skew> &info) { return std::string(info.param.name); });

// A copy of a running order stamped exactly as the account's copy, with other content (another
// till's change in the same millisecond): the account and both tills end with the same copy,
// which keeps the units both copies count.
struct TiedCopy
{
    const char *name;
    std::function<QJsonObject(const QJsonObject &order, const QJsonObject &naan)> change;
    const char *lines; // what every place holds then
};

void PrintTo(const TiedCopy &tie, std::ostream *out)
{
    *out << tie.name;
}

class TwoDevicesTiedCopies : public ::testing::TestWithParam<TiedCopy>
{
};

TEST_P(TwoDevicesTiedCopies, CopiesStampedAlikeEndTheSameEverywhere)
{
    Shop shop;
    ASSERT_NO_FATAL_FAILURE(shop.open());
    const QString orderId = shop.openTable(shop.a, shop.b, 5, "p-tea");
    ASSERT_FALSE(orderId.isEmpty()) << shop.report();
    ASSERT_TRUE(Shop::drained(shop.a)) << shop.a.report();
    std::optional<QJsonObject> held;
    ASSERT_TRUE(pollUntil(
        [&] {
            held = shop.account->bootstrap();
            return held && accountCopy(*shop.account).orders.value(orderId) == u"p-tea*1"_s;
        },
        60000, 500))
        << shop.report();
    const QJsonObject order =
        recordOf(held->value(u"activeOrders"_s).toArray(), u"orderId"_s, orderId);
    const QJsonObject naan = recordOf(held->value(u"products"_s).toArray(), u"id"_s, u"p-naan"_s);
    ASSERT_FALSE(order.isEmpty() || naan.isEmpty()) << compact(*held).toStdString();

    // The other copy, stamped as the account's, reaches the account; both tills download.
    const QJsonObject tied = GetParam().change(order, naan);
    ASSERT_EQ(tied.value(u"updatedAt"_s), order.value(u"updatedAt"_s));
    const Account::Reply reply = shop.account->call("POST", u"/vendor-data/orders/upsert"_s, tied);
    ASSERT_EQ(reply.status, 200) << compact(reply.body).toStdString();
    ASSERT_EQ(shop.a.ask("refresh").toStdString(), "ok") << shop.a.report();
    ASSERT_EQ(shop.b.ask("refresh").toStdString(), "ok") << shop.b.report();

    // One copy everywhere, whichever copy the shared tie-break ranks first.
    const QString expected = QString::fromLatin1(GetParam().lines);
    const Copy onA = tillCopy(shop.a.state());
    const Copy onB = tillCopy(shop.b.state());
    const Copy atAccount = accountCopy(*shop.account);
    EXPECT_EQ(atAccount.orders.value(orderId), expected) << shop.report();
    EXPECT_EQ(onA.orders.value(orderId), expected) << shop.report();
    EXPECT_EQ(onB.orders.value(orderId), expected) << shop.report();
}

INSTANTIATE_TEST_SUITE_P(
    TwoDevices, TwoDevicesTiedCopies,
    ::testing::Values(TiedCopy{"NaanAdded",
                               [](const QJsonObject &order, const QJsonObject &naan) {
                                   return counted(withLine(order, naan));
                               },
                               "p-tea*1 p-naan*1"},
                      TiedCopy{"TeaFor3",
                               [](const QJsonObject &order, const QJsonObject &) {
                                   QJsonObject changed = order;
                                   QJsonArray items = changed.value(u"items"_s).toArray();
                                   QJsonObject tea = items.at(0).toObject();
                                   tea.insert(u"qty"_s, 3);
                                   items.replace(0, tea);
                                   changed.insert(u"items"_s, items);
                                   return counted(changed);
                               },
                               "p-tea*3"}),
    [](const ::testing::TestParamInfo<TiedCopy> &info) { return std::string(info.param.name); });

// Another till's change reached the account but not B (its live message was lost); B's edit of
// the older copy is refused there. B takes the account's copy at once, without waiting for its
// periodic download, with its own line on it, and sends that: neither till's line is lost, and
// B's next edit builds on it.
TEST(TwoDevicesRefusedPush, RefusedTillJoinsItsLineWithTheAccountsCopyAtOnce)
{
    Shop shop;
    ASSERT_NO_FATAL_FAILURE(shop.open());
    const QString orderId = shop.openTable(shop.a, shop.b, 5, "p-tea");
    ASSERT_FALSE(orderId.isEmpty()) << shop.report();
    ASSERT_TRUE(Shop::drained(shop.a)) << shop.a.report();
    std::optional<QJsonObject> held;
    ASSERT_TRUE(pollUntil(
        [&] {
            held = shop.account->bootstrap();
            return held && accountCopy(*shop.account).orders.value(orderId) == u"p-tea*1"_s;
        },
        60000, 500))
        << shop.report();
    const QJsonObject order =
        recordOf(held->value(u"activeOrders"_s).toArray(), u"orderId"_s, orderId);
    const QJsonObject dal = recordOf(held->value(u"products"_s).toArray(), u"id"_s, u"p-dal"_s);
    ASSERT_FALSE(order.isEmpty() || dal.isEmpty()) << compact(*held).toStdString();

    // The other till's change: a dal, stamped a minute on (its clock a little ahead).
    QJsonObject theirs = withLine(order, dal);
    theirs.insert(u"updatedAt"_s, stampText(QDateTime::currentDateTimeUtc().addSecs(60)));
    const Account::Reply posted =
        shop.account->call("POST", u"/vendor-data/orders/upsert"_s, theirs);
    ASSERT_EQ(posted.status, 200) << compact(posted.body).toStdString();
    ASSERT_EQ(accountCopy(*shop.account).orders.value(orderId), u"p-tea*1 p-dal*1"_s);

    // B adds a naan to its older copy: the account refuses it, and B's download is a hundred
    // seconds away; B joins its naan with the account's copy at once and sends it.
    ASSERT_EQ(shop.b.ask("add 5 p-naan").toStdString(), "ok") << shop.b.report();
    // Both tills and the account hold these lines of the order, within a minute.
    const auto everywhere = [&](const QString &lines) {
        const auto holds = [&](const Copy &copy) {
            return copy.read && copy.orders.value(orderId) == lines;
        };
        return pollUntil(
            [&] {
                return holds(tillCopy(shop.a.state())) && holds(tillCopy(shop.b.state())) &&
                       holds(accountCopy(*shop.account));
            },
            60000, 500);
    };
    EXPECT_TRUE(everywhere(u"p-tea*1 p-dal*1 p-naan*1"_s))
        << "B's naan or the other till's dal was lost\n"
        << shop.report();

    // B's next edit builds on it and stands everywhere.
    ASSERT_EQ(shop.b.ask("add 5 p-naan").toStdString(), "ok") << shop.b.report();
    EXPECT_TRUE(everywhere(u"p-tea*1 p-dal*1 p-naan*2"_s)) << shop.report();
}
