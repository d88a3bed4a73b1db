// A settlement is one transaction: the paid record with its day summary, stock and movements,
// analytics, the running order's removal with its tombstone, the table's and rooms' release and
// the cloud's outbox entry land together, or nothing does.
#include "checkout_fixture.h"
#include "core/utils/iso_time.h"

#include "core/exceptions/app_exception.h"
#include "core/storage/store_error.h"
#include "features/cloud/outbox.h"
#include "features/cloud/vendor_data_sync_service.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace {

class SettleTransactionTest : public CheckoutFixture
{
protected:
    [[nodiscard]] int ordersOfTheDay() const
    {
        return summaries->day(now).value(u"totalOrders"_s).toInt();
    }
    [[nodiscard]] int movementCount() const
    {
        return box(StockMovementService::BoxName).length();
    }
};

} // namespace

// The settlement frees the table and removes the order itself: no caller's later step (which a
// closed screen or a crash would skip) is needed.
TEST_F(SettleTransactionTest, ASettlementRemovesTheOrderAndFreesItsTableAndRooms)
{
    const Product paneer = dish(u"p-paneer"_s, u"Paneer Tikka"_s, 250, 10);
    const RestaurantOrder order = tableOrder(4, {line(paneer, 2)});
    ASSERT_EQ(active->currentOrderId(), order.orderId);

    const auto result = settle(order.orderId, paidInCash(order.orderId));

    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(history->getOrderById(order.orderId)->status, u"paid"_s);
    EXPECT_FALSE(orders->getById(order.orderId).has_value());
    EXPECT_TRUE(orders->hasTombstone(order.orderId));
    const TableModel table = *tables->getTable(4);
    EXPECT_EQ(table.status, TableStatus::available);
    EXPECT_FALSE(table.activeOrderId.has_value());
    EXPECT_EQ(rooms.released, QStringList{order.orderId});
    EXPECT_FALSE(active->currentOrderId().has_value());
    EXPECT_EQ(stockOf(u"p-paneer"_s), 8);
}

// A store that fails part-way (here the stock movements) leaves everything as it was: no paid
// record without its stock, no freed table for an unpaid order, no thank-you text.
TEST_F(SettleTransactionTest, ASettlementThatCannotFinishStoresNothing)
{
    const Product paneer = dish(u"p-paneer"_s, u"Paneer Tikka"_s, 250, 10);
    const Product naan = dish(u"p-naan"_s, u"Butter Naan"_s, 50, 30);
    const RestaurantOrder order = tableOrder(4, {line(paneer, 2), line(naan, 4)});
    const OrderSummary bill = paidInCash(order.orderId);
    CustomerDetailsResult guest = CustomerDetailsResult::fromOrderContext(order.context);
    guest.phone = u"+919812345678"_s;
    const int movementsBefore = movementCount();
    box(StockMovementService::BoxName).close();

    EXPECT_THROW(settle(order.orderId, bill, guest), StoreError);

    EXPECT_FALSE(history->getOrderById(order.orderId).has_value());
    EXPECT_TRUE(history->getAllOrderBoxes().isEmpty());
    EXPECT_EQ(ordersOfTheDay(), 0);
    EXPECT_EQ(stockOf(u"p-paneer"_s), 10);
    EXPECT_EQ(stockOf(u"p-naan"_s), 30);
    ASSERT_TRUE(orders->getById(order.orderId).has_value());
    EXPECT_EQ(orders->getById(order.orderId)->items.size(), 2);
    EXPECT_FALSE(orders->hasTombstone(order.orderId));
    EXPECT_EQ(tables->getTable(4)->status, TableStatus::running);
    EXPECT_EQ(tables->getTable(4)->activeOrderId, order.orderId);
    EXPECT_TRUE(rooms.released.isEmpty());
    EXPECT_TRUE(sales.orders.isEmpty());
    EXPECT_TRUE(messages.sent.isEmpty());

    // After a restart the same bill settles whole.
    TearDown();
    SetUp();
    EXPECT_EQ(movementCount(), movementsBefore);
    ASSERT_TRUE(settle(order.orderId, bill, guest).has_value());
    EXPECT_EQ(ordersOfTheDay(), 1);
    EXPECT_EQ(stockOf(u"p-paneer"_s), 8);
    EXPECT_EQ(stockOf(u"p-naan"_s), 26);
    EXPECT_EQ(movementCount(), movementsBefore + 2);
    EXPECT_EQ(tables->getTable(4)->status, TableStatus::available);
}

// An order the history already holds as paid (an older version's interrupted settlement left it
// running): the same lines again are answered as paid and the release is finished; lines added
// since are refused, so no money is taken without a record.
TEST_F(SettleTransactionTest, ASecondCheckoutOfAPaidOrderWithOtherLinesIsRefused)
{
    const Product tea = dish(u"p-tea"_s, u"Masala Tea"_s, 40, 20);
    const Product cake = dish(u"p-cake"_s, u"Carrot Cake"_s, 120, 5);
    const RestaurantOrder order = tableOrder(6, {line(tea, 2)});
    const RestaurantOrder running = *orders->getById(order.orderId);
    ASSERT_TRUE(settle(order.orderId, paidInCash(order.orderId)).has_value());
    const QJsonObject paidRecord =
        history->openBoxIfNeeded(u"orders_2026_03"_s).value(order.orderId).toObject();

    struct Case
    {
        const char *name;
        QList<CartItem> lines;
        bool refused;
    };
    const Case cases[] = {
        {"the next guest's line added to the paid order", {line(tea, 2), line(cake, 1)}, true},
        {"one more unit of a paid line", {line(tea, 3)}, true},
        {"the lines that were paid", {line(tea, 2)}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The running copy as an interrupted settlement left it, on its table.
        leaveRunning(running.copyWith({.items = c.lines}));
        tables->linkOrderToTable(running, 6);
        const OrderSummary bill = paidInCash(order.orderId);
        if (c.refused) {
            try {
                settle(order.orderId, bill);
                ADD_FAILURE() << "answered";
            } catch (const AppException &e) {
                EXPECT_EQ(e.message(), u"Order changed — please review the bill"_s);
            }
            EXPECT_TRUE(orders->getById(order.orderId).has_value());
            EXPECT_EQ(tables->getTable(6)->status, TableStatus::running);
        } else {
            const auto result = settle(order.orderId, bill);
            ASSERT_TRUE(result.has_value());
            EXPECT_TRUE(result->alreadyPaid);
            EXPECT_FALSE(orders->getById(order.orderId).has_value());
            EXPECT_EQ(tables->getTable(6)->status, TableStatus::available);
        }
        // Nothing paid, counted or deducted a second time, the record untouched.
        EXPECT_EQ(history->openBoxIfNeeded(u"orders_2026_03"_s).value(order.orderId).toObject(),
                  paidRecord);
        EXPECT_EQ(ordersOfTheDay(), 1);
        EXPECT_EQ(stockOf(u"p-tea"_s), 18);
        EXPECT_EQ(stockOf(u"p-cake"_s), 5);
        EXPECT_EQ(messages.sent.size(), 0);
    }
}

// The cloud learns of the paid order through the outbox entry written in the settlement's own
// transaction, with the paid map as the order's snapshot: a process ended right after the commit
// still owes the paid order to the cloud.
TEST_F(SettleTransactionTest, ThePaidOrderIsOwedToTheCloudFromTheSameTransaction)
{
    VendorDataSyncService cloudSync(nullptr, {}, []() -> QCoro::Task<bool> { co_return false; });
    CheckoutService checkoutWithOutbox(*orders, *history, *products, &messages);
    checkoutWithOutbox.setClock([this] { return now; });
    checkoutWithOutbox.setSettingsSource([this] { return settings; });
    CheckoutHelper helperWithOutbox(checkoutWithOutbox, *orders, *active, *tables, &rooms, &sales);

    const Product tea = dish(u"p-tea"_s, u"Masala Tea"_s, 40, 20);
    const RestaurantOrder order = tableOrder(2, {line(tea, 1)});
    const OrderSummary bill = paidInCash(order.orderId);
    const QString key = Outbox::upsertKey(u"order"_s, order.orderId);
    Store &outbox = box(Outbox::BoxName);

    // A failed settlement owes nothing.
    box(StockMovementService::BoxName).close();
    EXPECT_THROW(helperWithOutbox.processCheckout(&screen, std::nullopt, true, true,
                                                  order.orderId, ReceiptType::customer, bill),
                 StoreError);
    EXPECT_FALSE(cloudSync.outbox().pending().contains(key));
    EXPECT_FALSE(outbox.containsKey(QString::fromLatin1(VendorDataSyncService::SnapshotPrefix) +
                                    order.orderId));
    TearDown();
    SetUp();
    VendorDataSyncService reopened(nullptr, {}, []() -> QCoro::Task<bool> { co_return false; });
    // The paid copy is pushed by the running orders' owner, which closes the order.
    OrderRepository ordersAgain(box(OrderRepository::BoxName),
                                box(OrderRepository::TombstonesBoxName), &reopened, &sync);
    ordersAgain.setClock([this] { return now.toUTC(); });
    CheckoutService checkoutAgain(ordersAgain, *history, *products, &messages);
    checkoutAgain.setClock([this] { return now; });
    checkoutAgain.setSettingsSource([this] { return settings; });
    CheckoutHelper helperAgain(checkoutAgain, ordersAgain, *active, *tables, &rooms, &sales);

    ASSERT_TRUE(helperAgain
                    .processCheckout(&screen, std::nullopt, true, true, order.orderId,
                                     ReceiptType::customer, bill)
                    .has_value());
    // The settlement stored the order's figures (stamped) before it closed it: the paid copy is
    // stamped after that, or the account would refuse it as older for ever.
    QString lastRunningStamp;
    for (const QJsonObject &map : std::as_const(sync.broadcastMaps)) {
        // The other tills also get the closed copy itself: only the running ones count here.
        if (map.value(u"orderId"_s) == order.orderId && map.value(u"status"_s) != u"paid"_s)
            lastRunningStamp = map.value(u"updatedAt"_s).toString();
    }
    ASSERT_FALSE(lastRunningStamp.isEmpty());

    // Read back from the file, as the next start would.
    TearDown();
    SetUp();
    Store &stored = box(Outbox::BoxName);
    EXPECT_TRUE(stored.value(QString::fromLatin1(Outbox::PendingKey))
                    .toArray()
                    .contains(QJsonValue(key)));
    const QJsonObject snapshot =
        stored.value(QString::fromLatin1(VendorDataSyncService::SnapshotPrefix) + order.orderId)
            .toObject();
    EXPECT_EQ(snapshot.value(u"status"_s).toString(), u"paid"_s);
    EXPECT_EQ(snapshot.value(u"orderId"_s).toString(), order.orderId);
    EXPECT_GT(IsoTime::parse(snapshot.value(u"updatedAt"_s).toString()),
              IsoTime::parse(lastRunningStamp));
}
