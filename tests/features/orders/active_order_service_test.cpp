#include "orders_fixture.h"

#include "core/storage/atomic_step.h"
#include "core/sync/sync_guard.h"
#include "features/orders/active_order_storage.h"
#include "features/orders/device_id_service.h"
#include "support/queued_calls.h"

#include <QUuid>

#include <qcoro/qcorotimer.h>

#include <chrono>
#include <coroutine>
#include <functional>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

Product product(const QString &id, double price)
{
    Product p;
    p.id = id;
    p.name = u"Item "_s + id;
    p.price = price;
    return p;
}

CartItem line(const QString &productId, double price = 100.0, int qty = 1)
{
    CartItem item;
    item.product = product(productId, price);
    item.qty = qty;
    return item;
}

class ActiveOrderServiceTest : public OrdersFixture
{
protected:
    RestaurantOrder start(OrderContext context = OrderContext::quickBill())
    {
        return syncWait(service->startOrder(std::move(context)));
    }
    std::optional<QString> storedCurrentId() const
    {
        return ActiveOrderStorage::restoreActiveOrderId();
    }
};

} // namespace

TEST_F(ActiveOrderServiceTest, OrderIdsCountTheDayAndCarryTheDevice)
{
    EXPECT_EQ(start().orderId, u"ORD-261214-3F2A9C-001"_s);
    EXPECT_EQ(repository->getMeta(u"order_seq_261214"_s).toInteger(), 1);
    for (int i = 2; i < 10; ++i)
        start();
    EXPECT_EQ(start().orderId, u"ORD-261214-3F2A9C-010"_s);

    struct Case
    {
        const char *name;
        QDate day;
        const char *device;
        int counterBefore; // -1: no counter stored
        const char *id;
    };
    const Case cases[] = {
        {"a new day starts again at 1", {2026, 12, 15}, "3f2a9c1e-77aa", -1,
         "ORD-261215-3F2A9C-001"},
        {"a hyphen inside the first six", {2026, 12, 15}, "ab-cdef12-0000", 1,
         "ORD-261215-ABCDEF-002"},
        {"the thousandth of a day", {2027, 1, 2}, "3f2a9c1e", 999, "ORD-270102-3F2A9C-1000"},
        {"a year before 2010", {2005, 3, 4}, "3f2a9c1e", -1, "ORD-50304-3F2A9C-001"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        localNow = QDateTime(c.day, QTime(8, 0), Qt::LocalTime);
        deviceId = QString::fromLatin1(c.device);
        const QString key = u"order_seq_"_s + QString::fromLatin1(c.id).section(u'-', 1, 1);
        if (c.counterBefore >= 0)
            repository->saveMeta(key, c.counterBefore);
        EXPECT_EQ(start().orderId, QString::fromLatin1(c.id));
    }
}

// A counter rolled back (a restore of an older file) never gives a new bill the id of one that
// runs here, was closed here or went here: those numbers are passed over.
TEST_F(ActiveOrderServiceTest, AnIdUsedHereIsNeverGivenAgain)
{
    const RestaurantOrder running = start();  // 001
    const RestaurantOrder settled = start();  // 002
    repository->close(settled, OrderStatus::paid);
    repository->remove(settled.orderId);
    const RestaurantOrder deleted = start(); // 003
    repository->remove(deleted.orderId);
    repository->saveMeta(u"order_seq_261214"_s, 0); // as an older file had it

    EXPECT_EQ(start().orderId, u"ORD-261214-3F2A9C-004"_s);
    EXPECT_EQ(repository->getMeta(u"order_seq_261214"_s).toInteger(), 4);
    EXPECT_TRUE(repository->getById(running.orderId).has_value());
}

TEST_F(ActiveOrderServiceTest, OneTableStartAtATime)
{
    addTable(5);
    service->setDeviceIdSource([this]() -> QCoro::Task<QString> {
        co_await QCoro::sleepFor(20ms); // the first look-up of the device id waits
        co_return QString(deviceId); // a copy: co_return would move the member out
    });
    auto first = service->startTableOrder(5);
    auto second = service->startTableOrder(5);
    try {
        syncWait(std::move(second));
        ADD_FAILURE() << "the second start did not fail";
    } catch (const DuplicateOrderCreationException &e) {
        EXPECT_EQ(e.message(), u"An order is already being created for table 5"_s);
        EXPECT_EQ(e.tableNumber(), 5);
    }
    const RestaurantOrder order = syncWait(std::move(first));
    EXPECT_EQ(order.context.type, OrderType::dineIn);
    EXPECT_EQ(order.context.tableNo, u"5"_s);
    EXPECT_EQ(service->currentOrderId(), order.orderId);

    const TableModel table = *tables->getTable(5);
    EXPECT_EQ(table.status, TableStatus::running);
    EXPECT_EQ(table.activeOrderId, order.orderId);
    EXPECT_EQ(table.startedAt, order.createdAt);

    // Once the first has ended, the table's running order is answered; the current order stays.
    service->setCurrentOrder(u"ORD-other"_s);
    EXPECT_EQ(syncWait(service->startTableOrder(5)).orderId, order.orderId);
    EXPECT_EQ(service->currentOrderId(), u"ORD-other"_s);
    EXPECT_EQ(repository->getActiveOrders().size(), 1);
}

TEST_F(ActiveOrderServiceTest, APaidOrderOnTheTableDoesNotCount)
{
    addTable(3);
    RestaurantOrder paid = start(OrderContext::dineIn(u"3"_s));
    repository->save(paid.copyWith({.status = OrderStatus::paid}));
    const RestaurantOrder order = syncWait(service->startTableOrder(3));
    EXPECT_NE(order.orderId, paid.orderId);
}

// Customer items that arrive while an order is being made for the table (a table start, or
// another customer's items) wait for it and join the order it made: one order, every line kept.
TEST_F(ActiveOrderServiceTest, CustomerItemsJoinTheOrderBeingMadeForTheTable)
{
    addTable(5);
    addTable(6);
    service->setDeviceIdSource([this]() -> QCoro::Task<QString> {
        co_await QCoro::sleepFor(20ms); // each look-up of the device id waits
        co_return QString(deviceId); // a copy: co_return would move the member out
    });

    // A table start first: the customer joins it; a second start meanwhile is still refused.
    auto starting = service->startTableOrder(5);
    auto joining = service->appendItemsFromCustomer({line(u"tea"_s)}, 5);
    EXPECT_THROW(syncWait(service->startTableOrder(5)), DuplicateOrderCreationException);
    const RestaurantOrder started = syncWait(std::move(starting));
    const RestaurantOrder joined = syncWait(std::move(joining));
    EXPECT_EQ(joined.orderId, started.orderId);
    EXPECT_EQ(joined.items.size(), 1);

    // Three customers of a table without an order, together: the first makes it, the others join.
    auto first = service->appendItemsFromCustomer({line(u"tea"_s)}, 6);
    auto second = service->appendItemsFromCustomer({line(u"bun"_s), line(u"jam"_s)}, 6);
    auto third = service->appendItemsFromCustomer({line(u"dal"_s)}, 6);
    // Awaited in one go: each result is named, since a finished task's result taken inside a
    // larger co_await expression is destroyed twice (GCC 12).
    const auto all = [&]() -> QCoro::Task<QStringList> {
        const RestaurantOrder a = co_await std::move(first);
        const RestaurantOrder b = co_await std::move(second);
        const RestaurantOrder c = co_await std::move(third);
        co_return QStringList{a.orderId, b.orderId, c.orderId};
    };
    const QStringList ids = syncWait(all());
    const QString madeId = ids.value(0);
    EXPECT_EQ(ids, (QStringList{madeId, madeId, madeId}));
    QStringList products;
    for (const CartItem &item : repository->getById(madeId)->items)
        products << item.product.id;
    EXPECT_EQ(products, (QStringList{u"tea"_s, u"bun"_s, u"jam"_s, u"dal"_s}));
    EXPECT_EQ(tables->getTable(6)->activeOrderId, madeId);
    EXPECT_EQ(repository->getActiveOrders().size(), 2); // one per table
}

// Items waiting for the table's order to be made: the service going meanwhile (a sign-out) ends
// the wait with a refusal, instead of leaving the caller waiting for good.
TEST_F(ActiveOrderServiceTest, ItemsWaitingForTheTablesNewOrderAreRefusedWhenTheServiceGoes)
{
    addTable(5);
    service->setDeviceIdSource([]() -> QCoro::Task<QString> {
        co_await std::suspend_always{}; // the table's order is never made
        co_return QString();
    });
    auto starting = service->startTableOrder(5);
    auto joining = service->appendItemsFromCustomer({line(u"tea"_s)}, 5);
    ASSERT_TRUE(runQueuedCalls());
    ASSERT_FALSE(joining.isReady());

    service.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return joining.isReady(); }, 5000));
    try {
        syncWait(std::move(joining));
        ADD_FAILURE() << "placed on a service that went";
    } catch (const AppException &e) {
        EXPECT_EQ(e.message(), u"Table 5 is not taking orders"_s);
    }
}

TEST_F(ActiveOrderServiceTest, CustomerItemsAreAppendedAsTheirOwnLines)
{
    addTable(2);
    service->setCurrentOrder(u"ORD-counter"_s);
    tables->setGstSource([] { return GstSettings{true, 5.0}; });

    const RestaurantOrder created =
        syncWait(service->appendItemsFromCustomer({line(u"tea"_s, 40, 2)}, 2));
    EXPECT_EQ(created.context.tableNo, u"2"_s);
    EXPECT_EQ(service->currentOrderId(), u"ORD-counter"_s); // not made current
    EXPECT_EQ(tables->getTable(2)->activeOrderId, created.orderId);

    localNow = localNow.addSecs(300);
    const RestaurantOrder again =
        syncWait(service->appendItemsFromCustomer({line(u"tea"_s, 40), line(u"bun"_s, 30)}, 2));
    ASSERT_EQ(again.orderId, created.orderId);
    ASSERT_EQ(again.items.size(), 3); // never merged with the line of the same product
    for (const CartItem &item : again.items)
        EXPECT_TRUE(item.fromQrOrder);
    EXPECT_EQ(again.items.at(1).product.id, u"tea"_s);
    EXPECT_EQ(again.items.at(2).addedAt, localNow);
    EXPECT_DOUBLE_EQ(tables->getTable(2)->amount, 157.0); // 150 + 5% GST, down to the rupee

    try {
        syncWait(service->appendItemsFromCustomer({line(u"tea"_s)}, 9));
        ADD_FAILURE() << "no error for a missing table";
    } catch (const AppException &e) {
        EXPECT_EQ(e.message(), u"Table 9 does not exist"_s);
    }
}

TEST_F(ActiveOrderServiceTest, QuickBillReusesTheUntouchedDraftOnly)
{
    addTable(4);
    const RestaurantOrder draft = syncWait(service->startQuickBillOrder());
    EXPECT_EQ(draft.context.type, OrderType::quickBill);
    EXPECT_EQ(syncWait(service->startQuickBillOrder()).orderId, draft.orderId);

    struct Case
    {
        const char *name;
        std::function<void(const QString &)> touch;
    };
    const Case cases[] = {
        {"a line", [&](const QString &id) { service->replaceOrderItems(id, {line(u"tea"_s)}); }},
        {"a customer name",
         [&](const QString &id) {
             service->updateOrderContext(
                 id, service->getOrderContext(id)->copyWith({.customerName = u"Asha"_s}));
         }},
        {"a table number", [&](const QString &id) { service->assignTableToOrder(id, 4); }},
        {"a comment", [&](const QString &id) { service->updateOrderComments(id, u"no ice"_s); }},
    };
    QString current = draft.orderId;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.touch(current);
        const QString next = syncWait(service->startQuickBillOrder()).orderId;
        EXPECT_NE(next, current);
        EXPECT_EQ(storedCurrentId(), next);
        current = next;
    }
}

// After each KOT or settle the counter opens a fresh takeaway bill, forgetting the one before: 20
// empty bills were stored after a rush, each with a number of the day. The counter's next bill is
// an empty one made here when there is one, current or not.
TEST_F(ActiveOrderServiceTest, EmptyQuickBillsDoNotPileUp)
{
    const RestaurantOrder draft = syncWait(service->startQuickBillOrder());
    for (int round = 0; round < 3; ++round) {
        service->clearCurrentOrder(); // the bill before it was sent to the kitchen
        EXPECT_EQ(syncWait(service->startQuickBillOrder()).orderId, draft.orderId);
        EXPECT_EQ(storedCurrentId(), draft.orderId);
    }
    EXPECT_EQ(repository->getActiveOrders().size(), 1);
    EXPECT_EQ(repository->getMeta(u"order_seq_261214"_s).toInteger(), 1);

    // One from another till is not taken over.
    RestaurantOrder elsewhere =
        RestaurantOrder::create(u"ORD-261214-0B0B0B-004"_s, OrderContext::quickBill(), localNow);
    service->replaceOrderItems(draft.orderId, {line(u"tea"_s)});
    repository->save(elsewhere);
    service->clearCurrentOrder();
    const QString next = syncWait(service->startQuickBillOrder()).orderId;
    EXPECT_NE(next, elsewhere.orderId);
    EXPECT_NE(next, draft.orderId);
}

TEST_F(ActiveOrderServiceTest, DraftTest)
{
    struct Case
    {
        const char *name;
        std::function<void(RestaurantOrder &)> change;
        bool draft;
    };
    const Case cases[] = {
        {"new quick bill", [](RestaurantOrder &) {}, true},
        {"blank customer name", [](RestaurantOrder &o) { o.context.customerName = u"  "_s; }, true},
        {"head count only", [](RestaurantOrder &o) { o.context.customerCount = 4; }, true},
        {"room order without guest",
         [](RestaurantOrder &o) { o.context = OrderContext::roomService({}, {}, u"101"_s); }, true},
        {"discount only", [](RestaurantOrder &o) { o.discountPercent = 10; }, true},
        {"a line", [](RestaurantOrder &o) { o.items = {line(u"tea"_s)}; }, false},
        {"preparing", [](RestaurantOrder &o) { o.status = OrderStatus::preparing; }, false},
        {"table number", [](RestaurantOrder &o) { o.context.tableNo = u"3"_s; }, false},
        {"phone", [](RestaurantOrder &o) { o.context.customerPhone = u"+919876543210"_s; }, false},
        {"address", [](RestaurantOrder &o) { o.context.customerAddress = u"MG Road"_s; }, false},
        {"empty comment", [](RestaurantOrder &o) { o.comments = u""_s; }, true},
        {"comment", [](RestaurantOrder &o) { o.comments = u"less spicy"_s; }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RestaurantOrder o = RestaurantOrder::create(u"ORD-1"_s, OrderContext::quickBill(), localNow);
        c.change(o);
        EXPECT_EQ(ActiveOrderService::isEmptyUntouchedDraft(o), c.draft);
    }
}

TEST_F(ActiveOrderServiceTest, CleanupDiscardsDraftsOlderThanThirtyMinutes)
{
    const QDateTime base = localNow;
    auto startedMinutesAgo = [&](int minutes, OrderContext context) {
        localNow = base.addSecs(-60 * minutes);
        return start(std::move(context)).orderId;
    };
    const QString fresh = startedMinutesAgo(29, OrderContext::quickBill());
    const QString exact = startedMinutesAgo(30, OrderContext::quickBill());
    const QString old = startedMinutesAgo(31, OrderContext::quickBill());
    const QString room = startedMinutesAgo(45, OrderContext::roomService({}, {}, u"101"_s));
    const QString withLine = startedMinutesAgo(600, OrderContext::quickBill());
    service->replaceOrderItems(withLine, {line(u"tea"_s)});
    service->setCurrentOrder(old);
    localNow = base;

    service->cleanupAbandonedQuickBills();

    EXPECT_TRUE(repository->getById(fresh));
    EXPECT_TRUE(repository->getById(exact));
    EXPECT_TRUE(repository->getById(withLine));
    EXPECT_FALSE(repository->getById(old));
    EXPECT_FALSE(repository->getById(room));
    EXPECT_TRUE(repository->hasTombstone(old));
    EXPECT_FALSE(service->currentOrderId());
    EXPECT_FALSE(storedCurrentId());
    // The room that held the discarded draft is let go of it.
    EXPECT_TRUE(rooms.calls.contains(u"release "_s + room));
}

// Letting go of an empty draft frees what it held: no table stays running on a deleted order. A
// bill with lines or payments leaves only by a filed cancel: a let-go keeps it running on its
// table (its deletion was never sent to the account, and the other tills brought it back).
TEST_F(ActiveOrderServiceTest, DiscardLetsGoOnlyAnEmptyDraft)
{
    struct Case
    {
        const char *name;
        QList<CartItem> lines;
        QList<PaymentEntry> payments;
        bool kept;
        int table;
    };
    const Case cases[] = {
        {"an empty draft", {}, {}, false, 4},
        {"a bill with a line", {line(u"tea"_s)}, {}, true, 5},
        {"a bill with a payment", {}, {PaymentEntry{PaymentMethod::cash, 50.0}}, true, 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        addTable(c.table);
        const RestaurantOrder order = syncWait(service->startTableOrder(c.table));
        if (!c.lines.isEmpty())
            service->replaceOrderItems(order.orderId, c.lines);
        if (!c.payments.isEmpty())
            repository->save(
                repository->getById(order.orderId)->copyWith({.paymentEntries = c.payments}));
        ASSERT_EQ(tables->getTable(c.table)->status, TableStatus::running);
        const RestaurantOrder before = *repository->getById(order.orderId);
        rooms.calls.clear();
        sync.clear();

        service->discardOrder(order.orderId);

        const TableModel table = *tables->getTable(c.table);
        if (c.kept) {
            const std::optional<RestaurantOrder> after = repository->getById(order.orderId);
            ASSERT_TRUE(after.has_value());
            EXPECT_EQ(after->toMap(), before.toMap());
            EXPECT_FALSE(repository->hasTombstone(order.orderId));
            EXPECT_FALSE(repository->closedStatus(order.orderId).has_value());
            EXPECT_EQ(table.status, TableStatus::running);
            EXPECT_EQ(table.activeOrderId, order.orderId);
            EXPECT_TRUE(rooms.calls.isEmpty()) << rooms.calls.join(u", "_s).toStdString();
            EXPECT_TRUE(sync.broadcast.isEmpty()) << sync.broadcast.join(u", "_s).toStdString();
            EXPECT_TRUE(sync.pushed.isEmpty()) << sync.pushed.join(u", "_s).toStdString();
        } else {
            EXPECT_FALSE(repository->getById(order.orderId));
            EXPECT_EQ(table.status, TableStatus::available);
            EXPECT_FALSE(table.activeOrderId);
            EXPECT_EQ(rooms.calls, QStringList{u"release "_s + order.orderId});
        }
    }
}

TEST_F(ActiveOrderServiceTest, AssigningATableMovesTheOrder)
{
    addTable(3);
    addTable(4);
    const RestaurantOrder order = syncWait(service->startTableOrder(3));

    RestaurantOrder moved = service->assignTableToOrder(order.orderId, 4);
    EXPECT_EQ(moved.context.tableNo, u"4"_s);
    EXPECT_EQ(tables->getTable(3)->status, TableStatus::available);
    EXPECT_EQ(tables->getTable(4)->activeOrderId, order.orderId);

    sync.clear();
    moved = service->assignTableToOrder(order.orderId, 4); // the table it already has
    EXPECT_FALSE(sync.pushed.contains(u"table 3"_s));
    EXPECT_EQ(tables->getTable(4)->status, TableStatus::running);

    const RestaurantOrder quick = start();
    EXPECT_EQ(service->assignTableToOrder(quick.orderId, 3).context.type, OrderType::dineIn);

    try {
        service->assignTableToOrder(u"ORD-x"_s, 3);
        ADD_FAILURE() << "no error for a missing order";
    } catch (const AppException &e) {
        EXPECT_EQ(e.message(), u"Order ORD-x not found"_s);
    }
}

// A bill opened at a table names the sitting it belongs to by the bill that ended the sitting
// before it there, however it opens the table; no clock takes part. Bills of one sitting name
// the same bill, and the next party's names the bill just closed.
TEST_F(ActiveOrderServiceTest, ABillOpenedAtATableFollowsTheBillClosedThereBefore)
{
    struct Case
    {
        const char *name;
        // Ends the table's sitting (or not); answers the bill the next one follows.
        std::function<std::optional<QString>(int table)> before;
        std::function<RestaurantOrder(int table)> open;
    };
    const auto tableStart = [&](int table) { return syncWait(service->startTableOrder(table)); };
    const auto settledHere = [&](int table) -> std::optional<QString> {
        const RestaurantOrder bill = tableStart(table);
        AtomicStep step;
        repository->close(bill, OrderStatus::paid);
        tables->settleOrder(bill.orderId);
        step.commit();
        return bill.orderId;
    };
    const auto closedElsewhere = [&](int table) -> std::optional<QString> {
        const RestaurantOrder bill = tableStart(table);
        RestaurantOrder closed = bill.copyWith({.status = OrderStatus::cancelled});
        closed.updatedAt = bill.updatedAt->addSecs(5);
        SyncGuard::runAsRemote([&] { repository->save(closed); });
        return bill.orderId; // the table may show it still: its release comes after the apply
    };
    const Case cases[] = {
        {"a table that never freed a bill", [](int) { return std::optional<QString>(); },
         tableStart},
        {"the bill settled here before", settledHere, tableStart},
        {"a bill closed elsewhere just before", closedElsewhere, tableStart},
        {"a customer's items open the table", settledHere,
         [&](int table) {
             return syncWait(service->appendItemsFromCustomer({line(u"p1"_s)}, table));
         }},
        {"a counter bill is seated at the table", settledHere,
         [&](int table) { return service->assignTableToOrder(start().orderId, table); }},
    };
    int table = 20;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        addTable(++table);
        const std::optional<QString> previous = c.before(table);
        const RestaurantOrder opened = c.open(table);
        EXPECT_NE(std::optional(opened.orderId), previous);
        EXPECT_EQ(repository->getById(opened.orderId)->follows, previous);
        EXPECT_EQ(tables->getTable(table)->activeOrderId, opened.orderId);
        // Every later bill of the sitting follows the same bill, after the table's release too.
        QCoreApplication::processEvents();
        EXPECT_EQ(tables->getTable(table)->activeOrderId, opened.orderId);
        EXPECT_EQ(tableStart(table).orderId, opened.orderId);
    }
    // A bill closed here frees its table naming it, and that travels with the table.
    const RestaurantOrder last = syncWait(service->startTableOrder(table));
    tables->releaseTablesForOrder(last.orderId);
    EXPECT_EQ(tables->getTable(table)->lastClosedOrderId, last.orderId);
    EXPECT_EQ(TableModel::fromMap(JsonDocument::fromObject(tables->getTable(table)->toMap()).root())
                  .lastClosedOrderId,
              last.orderId);
}

// The table list the cashier chose from can be old by the time the choice comes back: a table
// taken meanwhile (a customer's QR order here, another device there) or removed is refused, and
// the order keeps the table it had.
TEST_F(ActiveOrderServiceTest, AssigningATableTakenMeanwhileIsRefused)
{
    struct Case
    {
        const char *name;
        std::function<void(int table)> take;
    };
    const Case cases[] = {
        {"a customer's QR order",
         [&](int table) { syncWait(service->appendItemsFromCustomer({line(u"tea"_s)}, table)); }},
        {"another device's order, its table not linked here yet",
         [&](int table) {
             repository->save(RestaurantOrder::create(u"ORD-261214-OTHER1-%1"_s.arg(table),
                                                      OrderContext::dineIn(QString::number(table)),
                                                      localNow));
         }},
        {"the table removed", [&](int table) { tables->remove(table); }},
    };
    int from = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int to = from + 1;
        addTable(from);
        addTable(to);
        const RestaurantOrder mine = syncWait(service->startTableOrder(from));
        c.take(to);

        try {
            service->assignTableToOrder(mine.orderId, to);
            ADD_FAILURE() << "the taken table was assigned";
        } catch (const TableUnavailableException &e) {
            EXPECT_EQ(e.message(), u"Table %1 is no longer available"_s.arg(to));
        }
        EXPECT_EQ(repository->getById(mine.orderId)->context.tableNo, QString::number(from));
        EXPECT_EQ(tables->getTable(from)->activeOrderId, mine.orderId);
        if (const std::optional<TableModel> taken = tables->getTable(to)) {
            EXPECT_NE(taken->activeOrderId, mine.orderId);
        }
        from += 2;
    }
}

// The move is one step: when the new table's link cannot be written, the order stays on its old
// table and that table stays running, rather than an order on a table that does not know it.
TEST_F(ActiveOrderServiceTest, AMoveThatCannotFinishChangesNothing)
{
    addTable(3);
    addTable(4);
    const RestaurantOrder order = syncWait(service->startTableOrder(3));
    sync.failPushOf = u"table 4"_s;

    EXPECT_THROW(service->assignTableToOrder(order.orderId, 4), StoreError);

    EXPECT_EQ(repository->getById(order.orderId)->context.tableNo, u"3"_s);
    EXPECT_EQ(tables->getTable(3)->status, TableStatus::running);
    EXPECT_EQ(tables->getTable(3)->activeOrderId, order.orderId);
    EXPECT_FALSE(tables->getTable(4)->hasActiveOrder());
}

TEST_F(ActiveOrderServiceTest, CommentsAndContextUpdates)
{
    const QString id = start().orderId;
    service->updateOrderComments(id, u"no onion"_s);
    EXPECT_EQ(service->getOrderComments(id), u"no onion"_s);
    service->updateOrderComments(id, u""_s);
    EXPECT_EQ(service->getOrderComments(id), u""_s);
    service->updateOrderComments(id, std::nullopt);
    EXPECT_EQ(service->getOrderComments(id), std::nullopt);

    service->updateOrderComments(u"ORD-missing"_s, u"x"_s);
    EXPECT_FALSE(repository->getById(u"ORD-missing"_s));
    EXPECT_FALSE(service->getOrderContext(u"ORD-missing"_s));
}

TEST_F(ActiveOrderServiceTest, CurrentOrderFollowsDeletesAndSettlement)
{
    const RestaurantOrder order = start();
    EXPECT_EQ(storedCurrentId(), order.orderId);

    repository->remove(order.orderId); // deleted elsewhere (the board, a peer)
    EXPECT_FALSE(service->getCurrentActiveOrder());
    EXPECT_FALSE(storedCurrentId());

    addTable(6);
    const RestaurantOrder table = syncWait(service->startTableOrder(6));
    EXPECT_EQ(service->currentOrderId(), table.orderId);
    tables->settleOrder(table.orderId);
    EXPECT_FALSE(service->currentOrderId());
    EXPECT_EQ(tables->getTable(6)->status, TableStatus::available);

    // The current order is gone from the store without a signal: the next read forgets it.
    const RestaurantOrder another = start();
    box(OrderRepository::BoxName).remove(another.orderId);
    EXPECT_FALSE(service->getCurrentActiveOrder());
    EXPECT_FALSE(storedCurrentId());
}

TEST_F(ActiveOrderServiceTest, RoomOrdersReuseOnlyAnOpenOrder)
{
    rooms.stay = RoomOrderLink::ActiveStay{u"BK-1"_s, u"Ravi"_s};
    const RestaurantOrder first = syncWait(service->startRoomOrder(u"101"_s));
    EXPECT_EQ(first.context.type, OrderType::roomService);
    EXPECT_EQ(first.context.bookingId, u"BK-1"_s);
    EXPECT_EQ(first.context.customerName, u"Ravi"_s);
    EXPECT_EQ(syncWait(service->startRoomOrder(u"101"_s)).orderId, first.orderId);

    repository->save(first.copyWith({.status = OrderStatus::preparing}));
    const RestaurantOrder second = syncWait(service->startRoomOrder(u"101"_s));
    EXPECT_NE(second.orderId, first.orderId);
    EXPECT_EQ(rooms.calls,
              (QStringList{u"link 101 "_s + first.orderId, u"link 101 "_s + first.orderId,
                           u"link 101 "_s + second.orderId}));
}

class DeviceIdTest : public OrdersFixture
{
protected:
    void SetUp() override
    {
        OrdersFixture::SetUp();
        DeviceIdService::resetForTesting();
    }
    void TearDown() override
    {
        DeviceIdService::resetForTesting();
        OrdersFixture::TearDown();
    }
    static Store &metadata() { return box(DeviceIdService::MetadataBoxName); }
};

TEST_F(DeviceIdTest, StoredIdWinsThenCredentialStoreThenANewOne)
{
    metadata().putValue(u"stable_device_id"_s, u"dev-stored"_s);
    EXPECT_EQ(syncWait(DeviceIdService::getOrCreateDeviceId()), u"dev-stored"_s);

    DeviceIdService::resetForTesting();
    metadata().remove(u"stable_device_id"_s);
    keychain.failReads = false;
    keychain.entries.insert(u"device_id"_s, u"dev-from-keychain"_s);
    EXPECT_EQ(syncWait(DeviceIdService::getOrCreateDeviceId()), u"dev-from-keychain"_s);
    EXPECT_EQ(metadata().value(u"stable_device_id"_s).toString(), u"dev-from-keychain"_s);

    DeviceIdService::resetForTesting();
    metadata().remove(u"stable_device_id"_s);
    keychain.entries.clear();
    const QString made = syncWait(DeviceIdService::getOrCreateDeviceId());
    EXPECT_EQ(QUuid::fromString(made).version(), QUuid::Random);
    EXPECT_EQ(metadata().value(u"stable_device_id"_s).toString(), made);
}

TEST_F(DeviceIdTest, ConcurrentFirstCallsShareOneLookUp)
{
    int writes = 0;
    QObject::connect(&metadata(), &Store::changed, [&](const QString &key) {
        if (key == u"stable_device_id"_s)
            ++writes;
    });
    auto a = DeviceIdService::getOrCreateDeviceId();
    auto b = DeviceIdService::getOrCreateDeviceId();
    const QString first = syncWait(std::move(a));
    EXPECT_EQ(syncWait(std::move(b)), first);
    EXPECT_EQ(writes, 1);
}

// 36 of 55 numbers of a rush went to empty bills let go, so the kitchen read #1, #3, #5, ... A
// bill takes its number of the day with its first line: empty bills made and let go between
// real ones leave no gap, and every bill keeps an id of its own that is never given again.
// Bills that ran before the day had numbers of their own (the update came mid-service) are read
// by their id's number; the first number the day hands out comes after the highest of them, so
// the kitchen never reads one number twice.
TEST_F(ActiveOrderServiceTest, TheFirstNumberOfTheDayComesAfterTheBillsAlreadyRunning)
{
    const RestaurantOrder first = start();
    const QString prefix = first.orderId.left(first.orderId.lastIndexOf(u'-') + 1);
    // A bill started before the update, with lines and no number of the day.
    RestaurantOrder before =
        RestaurantOrder::create(prefix + u"007"_s, OrderContext::quickBill(), first.createdAt);
    before.items = {line(u"tea"_s)};
    ASSERT_TRUE(repository->save(before));
    ASSERT_FALSE(repository->getById(before.orderId)->dayNumber);

    service->replaceOrderItems(first.orderId, {line(u"tea"_s)});
    EXPECT_EQ(repository->getById(first.orderId)->dayNumber, 8);
}

TEST_F(ActiveOrderServiceTest, TheKitchenNumbersOnlyBillsThatHeldALine)
{
    addTable(3);
    QStringList ids;
    QList<std::optional<int>> numbers;
    const auto holdAndSettle = [&](const RestaurantOrder &bill) {
        service->replaceOrderItems(bill.orderId, {line(u"tea"_s)});
        const RestaurantOrder stored = *repository->getById(bill.orderId);
        numbers << stored.dayNumber;
        ids << bill.orderId;
        repository->close(stored, OrderStatus::paid);
        repository->remove(bill.orderId);
        service->onOrderPaid(bill.orderId);
    };
    holdAndSettle(syncWait(service->startQuickBillOrder()));
    // The counter's round: after a settle an empty quick bill opens, the cashier opens a table
    // instead, and the quick bill is let go.
    for (int round = 0; round < 3; ++round) {
        const RestaurantOrder empty = syncWait(service->startQuickBillOrder());
        ids << empty.orderId;
        EXPECT_FALSE(repository->getById(empty.orderId)->dayNumber);
        const RestaurantOrder table = syncWait(service->startTableOrder(3));
        service->discardOrder(empty.orderId);
        ASSERT_FALSE(repository->getById(empty.orderId));
        holdAndSettle(table);
    }
    EXPECT_EQ(numbers, (QList<std::optional<int>>{1, 2, 3, 4}));
    EXPECT_EQ(QSet<QString>(ids.cbegin(), ids.cend()).size(), ids.size());

    // The id counter rolled back (a restore of an older file): no id of those bills is given
    // again, and the numbers of the day go on.
    repository->saveMeta(u"order_seq_261214"_s, 0);
    const RestaurantOrder next = start();
    EXPECT_FALSE(ids.contains(next.orderId)) << next.orderId.toStdString();
    holdAndSettle(next);
    EXPECT_EQ(numbers.last(), 5);
}
