// The start-up check against data folders damaged by hand as an interrupted settle, void or
// refund of an older version left them.
#include "checkout_fixture.h"

#include "core/utils/iso_time.h"
#include "features/checkout/startup_repair.h"
#include "support/log_capture.h"

#include <QJsonArray>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

class StartupRepairTest : public CheckoutFixture
{
protected:
    // Builds a new StartupRepair for each run, so a second run knows of the first only through
    // what the services hold. The clock is the fixture's, so the result does not hang on the real
    // date.
    StartupRepair::Report runRepair()
    {
        StartupRepair repair(*orders, *history, *tables, *products, *movements, *summaries,
                             &rooms);
        repair.setClock([this] { return now; });
        return repair.run();
    }
    // A table order settled in full, then put back as an older version's crash left it: paid in
    // the history and still running on its table.
    RestaurantOrder paidButRunning(int tableNumber, const Product &product, int qty)
    {
        const RestaurantOrder order = tableOrder(tableNumber, {line(product, qty)});
        // Copied before the settlement, which removes the order from the running ones and would
        // leave nothing to put back.
        const RestaurantOrder running = *orders->getById(order.orderId);
        // EXPECT, not ASSERT: gtest's fatal checks return without a value and do not compile in a
        // function that answers one. The damage steps below use it for the same reason.
        EXPECT_TRUE(settle(order.orderId, paidInCash(order.orderId)).has_value());
        leaveRunning(running);
        tables->linkOrderToTable(running, tableNumber);
        // The settlement has already released the rooms; cleared so that only a release made by
        // the repair is seen.
        rooms.released.clear();
        return running;
    }
    // Reads the stored map straight from the month's box and gives an empty object when the order
    // has no record there. The box name is fixed, so only bills filed under March 2026 are found.
    QJsonObject record(const QString &orderId)
    {
        return history->openBoxIfNeeded(u"orders_2026_03"_s).value(orderId).toObject();
    }
    // Writes past the history's own methods, so the record changes while day summary and stock
    // stay as they were: that gap is the damage.
    void storeRecord(const QString &orderId, const QJsonObject &map)
    {
        history->openBoxIfNeeded(u"orders_2026_03"_s).putValue(orderId, map);
    }
    [[nodiscard]] QJsonObject dayOf(const QDateTime &time) const { return summaries->day(time); }
};

} // namespace

TEST_F(StartupRepairTest, EachDamageIsRepairedOnceAndLogged)
{
    struct Case
    {
        const char *name;
        std::function<QString()> damage; // answers the order id (or table, or day) involved
        std::function<void(const QString &)> check;
        // Counts left out are zero and are compared too, so a repair booked under the wrong
        // heading fails the case.
        StartupRepair::Report expected;
        QString logLine; // with %1 for the order id or table
    };
    // The steps are only stored here. They run inside the loop, after SetUp has opened that case's
    // folder, and reach the services through this at that moment.
    const Case cases[] = {
        {"paid and still running on its table",
         [this] {
             const Product tea = dish(u"p-tea"_s, u"Masala Tea"_s, 40, 20);
             return paidButRunning(4, tea, 2).orderId;
         },
         [this](const QString &id) {
             EXPECT_FALSE(orders->getById(id).has_value());
             EXPECT_TRUE(orders->hasTombstone(id));
             EXPECT_EQ(tables->getTable(4)->status, TableStatus::available);
             EXPECT_EQ(rooms.released, QStringList{id});
             EXPECT_EQ(stockOf(u"p-tea"_s), 18); // deducted once, by the settlement
         },
         {.bills = 1},
         u"Start-up check: order %1 is paid: removed from the running orders, its tables and "
         "rooms freed"_s},
        {"closed elsewhere, still running here under its closed mark",
         [this] {
             // An older build stopped between the closed mark and the removal of a close from
             // elsewhere: every later save of the bill is refused, as it is closed.
             const Product tea = dish(u"p-tea"_s, u"Masala Tea"_s, 40, 20);
             // Never settled here, unlike the case before: the closed mark written next is what
             // says that the bill is paid.
             const RestaurantOrder running = tableOrder(8, {line(tea, 2)});
             box(OrderRepository::TombstonesBoxName)
                 .putValue(running.orderId, QJsonObject{{u"at"_s, IsoTime::format(now.toUTC())},
                                                        {u"status"_s, u"paid"_s}});
             rooms.released.clear();
             return running.orderId;
         },
         [this](const QString &id) {
             EXPECT_FALSE(orders->getById(id).has_value());
             EXPECT_EQ(orders->closedStatus(id), OrderStatus::paid);
             EXPECT_EQ(tables->getTable(8)->status, TableStatus::available);
             EXPECT_FALSE(tables->getTable(8)->activeOrderId.has_value());
             EXPECT_EQ(rooms.released, QStringList{id});
         },
         {.bills = 1},
         u"Start-up check: order %1 is paid: removed from the running orders, its tables and "
         "rooms freed"_s},
        {"paid on another till, still running here",
         [this] {
             // The history holds the account's paid copy (pulled); the close has not reached
             // the running orders yet. It is the account's close to make, not this check's.
             const Product tea = dish(u"p-tea"_s, u"Masala Tea"_s, 40, 20);
             const RestaurantOrder running = tableOrder(6, {line(tea, 2)});
             QJsonObject paid = running.copyWith({.status = OrderStatus::paid}).toMap();
             paid.insert(u"billedAt"_s, IsoTime::format(now));
             history->applyRemoteHistoryOrder(paid);
             return running.orderId;
         },
         [this](const QString &id) {
             // The opposite outcome to the first case, though the history says paid in both: bill
             // and table stay, and no bill is counted.
             EXPECT_TRUE(orders->getById(id).has_value());
             EXPECT_EQ(tables->getTable(6)->activeOrderId, id);
             EXPECT_EQ(tables->getTable(6)->status, TableStatus::running);
         },
         {.days = 1}, // the day is counted again with the pulled bill
         {}},
        {"bill printed on a table whose paid order is gone",
         [this] {
             const Product tea = dish(u"p-tea"_s, u"Masala Tea"_s, 40, 20);
             const RestaurantOrder order = tableOrder(7, {line(tea, 1)});
             EXPECT_TRUE(settle(order.orderId, paidInCash(order.orderId)).has_value());
             // The settlement has freed table 7, so it is occupied again by hand under the paid
             // order's id. The print status is set after markRunning so that it is the one saved.
             TableModel table = *tables->getTable(7);
             table.markRunning(order.orderId, order.createdAt);
             table.status = TableStatus::print;
             tables->save(table);
             return u"7"_s;
         },
         [this](const QString &) {
             EXPECT_EQ(tables->getTable(7)->status, TableStatus::available);
             EXPECT_FALSE(tables->getTable(7)->activeOrderId.has_value());
         },
         {.tables = 1},
         u"Start-up check: table %1 freed: its order is gone or paid"_s},
        {"running table whose order was removed before its tombstone",
         [this] {
             const RestaurantOrder order = tableOrder(9, {});
             box(OrderRepository::BoxName).remove(order.orderId); // no tombstone
             return u"9"_s;
         },
         [this](const QString &) {
             // This order was never paid: one that can no longer be found is enough to free its
             // table.
             EXPECT_EQ(tables->getTable(9)->status, TableStatus::available);
         },
         {.tables = 1},
         u"Start-up check: table %1 freed: its order is gone or paid"_s},
        {"void cut off after its record",
         [this] {
             const Product tea = dish(u"p-tea"_s, u"Masala Tea"_s, 40, 20);
             const RestaurantOrder order = tableOrder(2, {line(tea, 3)});
             EXPECT_TRUE(settle(order.orderId, paidInCash(order.orderId)).has_value());
             QJsonObject map = record(order.orderId);
             map.insert(u"voided"_s, true);
             map.insert(u"voidReason"_s, u"wrong table"_s);
             // The void is on record but not carried through: the bill still counts in the day
             // summary and its 3 teas are still out of stock. The check must leave this flag true.
             map.insert(u"voidSettled"_s, false);
             storeRecord(order.orderId, map);
             return order.orderId;
         },
         [this](const QString &id) {
             // 20 - 3 sold is 17, and the void gives the 3 back. The day falls from one order to
             // none in the same repair, which is counted under bills and not again under days.
             EXPECT_EQ(stockOf(u"p-tea"_s), 20);
             EXPECT_EQ(dayOf(now).value(u"totalOrders"_s).toInteger(), 0);
             EXPECT_DOUBLE_EQ(dayOf(now).value(u"finalTotal"_s).toDouble(), 0.0);
             EXPECT_TRUE(record(id).value(u"voidSettled"_s).toBool());
             EXPECT_EQ(record(id).value(u"voidReason"_s).toString(), u"wrong table"_s);
         },
         {.bills = 1},
         u"Start-up check: void of order %1 finished: day summary and stock brought in line"_s},
        {"refund cut off before its units reached stock",
         [this] {
             const Product tea = dish(u"p-tea"_s, u"Masala Tea"_s, 40, 20);
             const RestaurantOrder order = tableOrder(3, {line(tea, 3)});
             EXPECT_TRUE(settle(order.orderId, paidInCash(order.orderId)).has_value());
             // Stored with its summary change; the stock return never happened.
             box("metadataBox").putValue(u"stable_device_id"_s, u"till-a"_s);
             // Files the refund on this till, whose id was stored just before, with one tea to
             // return. Stock stands at 17 after the sale; the check must bring it to 18.
             history->refundOrder(order.orderId, u"1 x Masala Tea"_s, u"cash"_s, u"cold"_s,
                                    u"Asha"_s, 42.0, u"ref-1"_s, {{u"p-tea"_s, 1}});
             return order.orderId;
         },
         [this](const QString &id) {
             EXPECT_EQ(stockOf(u"p-tea"_s), 18);
             const QList<StockMovement> moves = movements->getForProduct(u"p-tea"_s);
             ASSERT_FALSE(moves.isEmpty());
             // The newest movement comes first, so this is the return and not the earlier sale.
             EXPECT_EQ(moves.first().reason, StockChangeReason::refundReversal);
             EXPECT_EQ(moves.first().orderId, id);
             EXPECT_EQ(moves.first().delta, 1);
         },
         {.bills = 1},
         u"Start-up check: refund of order %1 finished: its returned units given back to "
         "stock"_s},
        {"refund made on another till, pulled with the units it gave back there",
         [this] {
             box("metadataBox").putValue(u"stable_device_id"_s, u"till-a"_s);
             const Product tea = dish(u"p-tea"_s, u"Masala Tea"_s, 40, 20);
             const RestaurantOrder order = tableOrder(3, {line(tea, 3)});
             EXPECT_TRUE(settle(order.orderId, paidInCash(order.orderId)).has_value());
             QJsonObject map = record(order.orderId);
             // The same unit and amount as in the case before, but the refund names till-b while
             // this till is till-a, so the check must leave the stock alone.
             map.insert(u"refunds"_s,
                        QJsonArray{QJsonObject{{u"amount"_s, 42.0},
                                               {u"reason"_s, u"cold"_s},
                                               {u"method"_s, u"cash"_s},
                                               {u"refundId"_s, u"ref-b"_s},
                                               {u"returnedUnits"_s, QJsonObject{{u"p-tea"_s, 1}}},
                                               {u"deviceId"_s, u"till-b"_s}}});
             storeRecord(order.orderId, map);
             return order.orderId;
         },
         [this](const QString &) {
             // Its unit came back on till B and reaches this stock through the account.
             EXPECT_EQ(stockOf(u"p-tea"_s), 17);
             for (const StockMovement &move : movements->getForProduct(u"p-tea"_s))
                 EXPECT_NE(move.reason, StockChangeReason::refundReversal);
         },
         {.days = 1}, // the refund came without its day summary change, stored by hand here
         {}},
        {"day summary cut off from its records",
         [this] {
             const Product tea = dish(u"p-tea"_s, u"Masala Tea"_s, 40, 20);
             const RestaurantOrder order = tableOrder(5, {line(tea, 5)}); // 210
             EXPECT_TRUE(settle(order.orderId, paidInCash(order.orderId)).has_value());
             // A refund filed, its summary change lost; an older day counting a bill twice.
             QJsonObject map = record(order.orderId);
             // No returned units are named, so there is nothing to give back to stock and no bill
             // is counted as finished.
             map.insert(u"refunds"_s, QJsonArray{QJsonObject{{u"amount"_s, 10.0},
                                                             {u"reason"_s, u"late"_s},
                                                             {u"method"_s, u"cash"_s}}});
             storeRecord(order.orderId, map);
             // Copied while today still reads 1 order and 210. Under 8 March, which has no paid
             // record of its own, the same figures are pure surplus.
             QJsonObject earlier = dayOf(now);
             earlier.insert(u"date"_s, u"2026-03-08"_s);
             summaries->replaceDay(QDate(2026, 3, 8), earlier);
             // Both days are repaired, but the log text is looked up only for this one; today's
             // shows in the line count of 2.
             return u"2026-03-08"_s;
         },
         [this](const QString &) {
             EXPECT_EQ(dayOf(now).value(u"totalOrders"_s).toInteger(), 1);
             // 5 teas at 40 plus 10 tax made 210; the refund of 10 leaves 200. It lowers both
             // totals but not gstTotal, which stays at 10.
             EXPECT_DOUBLE_EQ(dayOf(now).value(u"finalTotal"_s).toDouble(), 200.0);
             EXPECT_DOUBLE_EQ(dayOf(now).value(u"grossTotal"_s).toDouble(), 200.0);
             EXPECT_DOUBLE_EQ(dayOf(now).value(u"gstTotal"_s).toDouble(), 10.0);
             // An empty time stands for midnight of that day. With no records behind it, the
             // recount comes to zero.
             const QJsonObject earlier = summaries->day(QDateTime(QDate(2026, 3, 8), {}));
             EXPECT_EQ(earlier.value(u"totalOrders"_s).toInteger(), 0);
             EXPECT_DOUBLE_EQ(earlier.value(u"finalTotal"_s).toDouble(), 0.0);
         },
         {.days = 2},
         u"Start-up check: day summary of %1 recomputed from its paid records"_s},
        {"a sound folder: a running bill and a free table",
         [this] {
             const Product tea = dish(u"p-tea"_s, u"Masala Tea"_s, 40, 20);
             const RestaurantOrder order = tableOrder(1, {line(tea, 2)});
             const RestaurantOrder done = tableOrder(2, {line(tea, 1)});
             EXPECT_TRUE(settle(done.orderId, paidInCash(done.orderId)).has_value());
             return order.orderId;
         },
         [this](const QString &id) {
             EXPECT_TRUE(orders->getById(id).has_value());
             EXPECT_EQ(tables->getTable(1)->status, TableStatus::running);
             // 20 - 1: the settled bill took its tea, while the 2 on the running bill are not
             // deducted yet.
             EXPECT_EQ(stockOf(u"p-tea"_s), 19);
         },
         {},
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // gtest has already called SetUp for the test body, so that fixture is closed before the
        // folder is changed.
        TearDown();
        TempDataFolder damaged; // a fresh folder per case
        SetUp();
        const QString id = c.damage();
        // Capture begins after the damage, so lines logged while it was made do not count.
        LogCapture log;
        const StartupRepair::Report report = runRepair();
        EXPECT_EQ(report.bills, c.expected.bills);
        EXPECT_EQ(report.tables, c.expected.tables);
        EXPECT_EQ(report.days, c.expected.days);
        const QStringList lines = log.matching(u"Start-up check: "_s);
        EXPECT_EQ(lines.size(), c.expected.total()) << lines.join(u'\n').toStdString();
        if (!c.logLine.isEmpty()) {
            EXPECT_TRUE(lines.contains(c.logLine.arg(id))) << lines.join(u'\n').toStdString();
        }
        c.check(id);

        // Repaired once: a second start finds nothing to do.
        LogCapture again;
        // The folder is the same and only the StartupRepair is new: a repair whose result was not
        // kept would be counted here again.
        EXPECT_EQ(runRepair().total(), 0);
        EXPECT_TRUE(again.matching(u"Start-up check: "_s).isEmpty());
        // Closes the fixture while the case's folder object still exists: damaged goes out of
        // scope at the end of this block.
        TearDown();
    }
    // gtest calls TearDown once more after the body, and the loop has left the fixture closed, so
    // it is opened again.
    SetUp();
}

TEST(StartupRepairNotice, CountsTheBillsItFinished)
{
    // Only finished bills give a notice: 3 freed tables and a recounted day yield no text, and
    // beside bills they are not mentioned. One bill takes the singular wording, two the plural.
    EXPECT_EQ(StartupRepair::notice({}), std::nullopt);
    EXPECT_EQ(StartupRepair::notice({.tables = 3, .days = 1}), std::nullopt);
    EXPECT_EQ(StartupRepair::notice({.bills = 1}),
              u"Kavrel finished 1 bill that was interrupted last time."_s);
    EXPECT_EQ(StartupRepair::notice({.bills = 2, .tables = 1}),
              u"Kavrel finished 2 bills that were interrupted last time."_s);
}
