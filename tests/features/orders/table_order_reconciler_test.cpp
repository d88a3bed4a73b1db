// The table-order check acts only on whole news: after the first complete download, on orders
// recorded as made here, onto the running order of the same table, once things have settled,
// and as one step that is never made twice.
#include "features/bill_arithmetic/order_summary_helper.h"
#include "orders_fixture.h"

#include "core/exceptions/app_exception.h"
#include "core/storage/atomic_step.h"
#include "core/sync/sync_guard.h"
#include "features/history/daily_summary_service.h"
#include "features/history/order_history_events.h"
#include "features/history/order_storage_service.h"
#include "features/tables/order_merge.h"
#include "features/orders/order_service.h"
#include "features/orders/orders_made_here.h"
#include "features/orders/table_order_reconciler.h"
#include "features/staff/audit_log_service.h"
#include "support/caught_up_status.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QThread>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

constexpr auto Quiet = std::chrono::milliseconds(200);

class TableOrderReconcilerTest : public OrdersFixture
{
protected:
    void SetUp() override
    {
        OrdersFixture::SetUp();
        summaries = std::make_unique<DailySummaryService>(box(DailySummaryService::BoxName));
        history = std::make_unique<OrderStorageService>(
            box(OrderStorageService::MetadataBoxName), *summaries,
            [this](const QString &name) -> Store & {
                if (diskFull)
                    throw AppException(u"Disk full"_s);
                return HiveService::openReadThroughBox(name);
            },
            &events);
        audit = std::make_unique<AuditLogService>(box(AuditLogService::BoxName), &sync);
        orders = std::make_unique<OrderService>(*repository, history.get(), audit.get(),
                                                tables.get(), service.get());
        orders->setClock([this] { return localNow; });
        for (int number = 1; number <= 6; ++number)
            addTable(number);
    }
    void TearDown() override
    {
        orders.reset();
        audit.reset();
        history.reset();
        summaries.reset();
        OrdersFixture::TearDown();
    }

    std::unique_ptr<TableOrderReconciler> makeReconciler()
    {
        auto reconciler =
            std::make_unique<TableOrderReconciler>(*repository, *tables, orders.get(), &status);
        reconciler->setClock([this] { return checkNow; });
        reconciler->setQuietPeriod(Quiet);
        return reconciler;
    }

    // A check started once everything from elsewhere has settled, run until it comes to rest.
    std::unique_ptr<TableOrderReconciler> settledCheck()
    {
        auto reconciler = makeReconciler();
        syncWait(reconciler->start());
        checkNow = checkNow.addMSecs(Quiet.count());
        EXPECT_TRUE(settles(*reconciler));
        return reconciler;
    }

    // Until the check has nothing queued or waiting.
    static bool settles(const TableOrderReconciler &reconciler)
    {
        QDeadlineTimer deadline(20000);
        while (!reconciler.idle() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(5);
        }
        return reconciler.idle();
    }

    static CartItem line(const QString &productId, int qty = 1)
    {
        CartItem item;
        item.product.id = productId;
        item.product.name = productId;
        item.qty = qty;
        return item;
    }

    // This device's order on the table, with these lines.
    RestaurantOrder mine(int table, const QList<CartItem> &items)
    {
        const RestaurantOrder order = syncWait(service->startTableOrder(table));
        service->replaceOrderItems(order.orderId, items);
        return *repository->getById(order.orderId);
    }

    // Another device's copies, each stamped after everything before it.
    QDateTime later() { return elsewhereAt = elsewhereAt.addSecs(1); }
    void fromElsewhere(const std::function<void()> &apply) { SyncGuard::runAsRemote(apply); }
    // Another device's order, which the account listed in a whole download (`listed`) or which
    // came only in that device's live frames.
    RestaurantOrder theirs(const QString &id, int table, const QList<CartItem> &items,
                           bool listed = true)
    {
        RestaurantOrder order =
            RestaurantOrder::create(id, OrderContext::dineIn(QString::number(table)), localNow);
        order.items = items;
        order.updatedAt = later();
        fromElsewhere([&] { repository->save(order); });
        if (listed) {
            m_listed.insert(id);
            DeviceSyncStatus::noteListedOrders(m_listed);
        }
        return order;
    }
    QSet<QString> m_listed;
    void tableShows(int table, const std::optional<QString> &orderId)
    {
        TableModel copy = *tables->getTable(table);
        if (orderId) {
            copy.markRunning(*orderId, localNow);
        } else {
            copy.activeOrderId.reset();
            copy.startedAt.reset();
            copy.status = TableStatus::available;
        }
        copy.updatedAt = later();
        fromElsewhere([&] { tables->save(copy); });
    }
    QStringList linesOf(const QString &orderId)
    {
        QStringList lines;
        if (const std::optional<RestaurantOrder> order = repository->getById(orderId)) {
            for (const CartItem &item : order->items)
                lines << item.product.id + u"*"_s + QString::number(item.qty);
        }
        return lines;
    }

    bool diskFull = false;
    QDateTime elsewhereAt = utc(12, 1); // ahead of this clock, within what the account allows
    QDateTime checkNow = utc(12, 0);
    CaughtUpStatus status;
    OrderHistoryEvents events;
    std::unique_ptr<DailySummaryService> summaries;
    std::unique_ptr<OrderStorageService> history;
    std::unique_ptr<AuditLogService> audit;
    std::unique_ptr<OrderService> orders;
};

} // namespace

// Situations in which a move would act on partial or foreign news: nothing moves, this
// device's order runs on with its lines, and the table keeps the order it shows.
TEST_F(TableOrderReconcilerTest, NothingMovesOnPartialOrForeignNews)
{
    struct Case
    {
        const char *name;
        // Sets the situation up; answers this device's order and the order the table shows.
        std::function<std::pair<QString, QString>()> make;
        QStringList tableLines;
    };
    const Case cases[] = {
        {"the close of this device's order has not arrived yet: the table shows the next guests",
         [&] {
             const RestaurantOrder x = mine(5, {line(u"p-tea"_s)});
             status.reconnect(); // back in touch, its download still on the way
             theirs(u"ORD-261214-BB0000-002"_s, 5, {line(u"p-naan"_s)});
             tableShows(5, u"ORD-261214-BB0000-002"_s);
             return std::pair{x.orderId, u"ORD-261214-BB0000-002"_s};
         },
         {u"p-naan*1"_s}},
        {"a table 2 copy names table 5's order",
         [&] {
             const RestaurantOrder x = mine(2, {line(u"p-dosa"_s, 3)});
             theirs(u"ORD-261214-BB0000-005"_s, 5, {line(u"p-naan"_s)});
             tableShows(5, u"ORD-261214-BB0000-005"_s);
             tableShows(2, u"ORD-261214-BB0000-005"_s);
             return std::pair{x.orderId, u"ORD-261214-BB0000-005"_s};
         },
         {u"p-naan*1"_s}},
        {"the table's order is known only from another device's live frames",
         [&] {
             const RestaurantOrder x = mine(6, {line(u"p-tea"_s, 2)});
             theirs(u"ORD-261214-BB0000-006"_s, 6, {}, false);
             tableShows(6, u"ORD-261214-BB0000-006"_s);
             return std::pair{x.orderId, u"ORD-261214-BB0000-006"_s};
         },
         {}},
        {"an order whose id names this device but which was not made here",
         [&] {
             const RestaurantOrder x = theirs(u"ORD-261214-3F2A9C-077"_s, 4, {line(u"p-dal"_s)});
             theirs(u"ORD-261214-BB0000-004"_s, 4, {line(u"p-naan"_s)});
             tableShows(4, u"ORD-261214-BB0000-004"_s);
             return std::pair{x.orderId, u"ORD-261214-BB0000-004"_s};
         },
         {u"p-naan*1"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        status.catchUp();
        const auto [x, shown] = c.make();
        const QStringList xLines = linesOf(x);
        const auto reconciler = makeReconciler();
        syncWait(reconciler->start());
        checkNow = checkNow.addMSecs(Quiet.count()); // anything from elsewhere has settled
        ASSERT_TRUE(settles(*reconciler));
        for (int table = 1; table <= 6; ++table)
            EXPECT_TRUE(reconciler->reconcileTable(table).isEmpty());

        EXPECT_EQ(linesOf(shown), c.tableLines);
        EXPECT_EQ(linesOf(x), xLines);
        EXPECT_FALSE(repository->closedStatus(x).has_value());
        const int table = repository->getById(x)->context.tableNo->toInt();
        EXPECT_EQ(tables->getTable(table)->activeOrderId, shown);

        for (const RestaurantOrder &left : repository->getActiveOrders())
            repository->remove(left.orderId); // cleared here for the next case
        for (int number = 1; number <= 6; ++number)
            tableShows(number, std::nullopt);
    }
}

// Reconnected while the other device settled this device's order and seated new guests: the
// download that says so comes after the other device's table. Nothing moves before it, and
// after it there is nothing left to move.
TEST_F(TableOrderReconcilerTest, AnOrderClosedElsewhereIsNotMovedBeforeTheDownloadSaysSo)
{
    const RestaurantOrder x = mine(5, {line(u"p-tea"_s, 2)});
    const auto reconciler = makeReconciler();
    syncWait(reconciler->start());
    ASSERT_TRUE(settles(*reconciler));
    status.reconnect();
    theirs(u"ORD-261214-BB0000-009"_s, 5, {line(u"p-naan"_s)});
    tableShows(5, u"ORD-261214-BB0000-009"_s);
    checkNow = checkNow.addMSecs(Quiet.count());
    ASSERT_TRUE(settles(*reconciler));
    EXPECT_TRUE(reconciler->reconcileTable(5).isEmpty());
    EXPECT_EQ(linesOf(u"ORD-261214-BB0000-009"_s), QStringList{u"p-naan*1"_s});

    // The download: the account holds this device's order paid.
    RestaurantOrder paid = repository->getById(x.orderId)->copyWith({.status = OrderStatus::paid});
    paid.updatedAt = later();
    paid.paymentEntries = {PaymentEntry{
        PaymentMethod::cash, OrderSummaryHelper::buildSummary(paid, GstSettings{}).grandTotal}};
    fromElsewhere([&] { repository->applyAccountClose(paid); });
    status.catchUp();
    checkNow = checkNow.addMSecs(Quiet.count());
    ASSERT_TRUE(settles(*reconciler));
    EXPECT_EQ(linesOf(u"ORD-261214-BB0000-009"_s), QStringList{u"p-naan*1"_s});
    EXPECT_EQ(tables->getTable(5)->activeOrderId, u"ORD-261214-BB0000-009"_s);
    EXPECT_EQ(repository->closedStatus(x.orderId), OrderStatus::paid); // not cancelled by a move
}

// A move that cannot finish (its cancel fails, or history already files the order as paid)
// leaves everything as it was and is not tried again; after a restart a move that can finish
// is made once, and never again.
TEST_F(TableOrderReconcilerTest, AMoveThatCannotFinishChangesNothingAndIsMadeOnlyOnce)
{
    struct Case
    {
        const char *name;
        std::function<void(const RestaurantOrder &)> hinder;
        std::function<void()> clear;
        bool movesAfterRestart;
    };
    const Case cases[] = {
        {"the cancel fails (disk full)", [&](const RestaurantOrder &) { diskFull = true; },
         [&] { diskFull = false; }, true},
        {"history already files the order as paid",
         [&](const RestaurantOrder &x) {
             history->savePaidOrder(
                 x.orderId, localNow,
                 QJsonObject{{u"orderId"_s, x.orderId},
                             {u"financialSummary"_s, QJsonObject{{u"finalTotal"_s, 90.0}}}});
         },
         [] {}, false},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int table = ++n;
        const RestaurantOrder x = mine(table, {line(u"p-dosa"_s, 3)});
        const QString y = u"ORD-261214-BB0000-10%1"_s.arg(n);
        theirs(y, table, {line(u"p-naan"_s)});
        tableShows(table, y);
        c.hinder(x);
        sync.clear();

        {
            const auto reconciler = makeReconciler();
            syncWait(reconciler->start());
            // Every change here queues the check again: it must come to rest.
            ASSERT_TRUE(settles(*reconciler));
            EXPECT_TRUE(reconciler->reconcileTable(table).isEmpty());
            ASSERT_TRUE(settles(*reconciler));
        }
        EXPECT_EQ(linesOf(y), QStringList{u"p-naan*1"_s});
        EXPECT_EQ(linesOf(x.orderId), QStringList{u"p-dosa*3"_s});

        // Started again.
        c.clear();
        const auto again = makeReconciler();
        syncWait(again->start());
        ASSERT_TRUE(settles(*again));
        const QStringList expected = c.movesAfterRestart ? QStringList{u"p-naan*1"_s, u"p-dosa*3"_s}
                                                         : QStringList{u"p-naan*1"_s};
        EXPECT_EQ(linesOf(y), expected);
        EXPECT_EQ(repository->getById(x.orderId).has_value(), !c.movesAfterRestart);
        // And once more: nothing moves twice.
        const auto third = makeReconciler();
        syncWait(third->start());
        ASSERT_TRUE(settles(*third));
        EXPECT_TRUE(third->reconcileTable(table).isEmpty());
        EXPECT_EQ(linesOf(y), expected);
    }
}

// A move done in one step: the table's order with the lines, the cancel and the record land
// together, so the record alone keeps a second move away.
TEST_F(TableOrderReconcilerTest, AMadeMoveIsRecordedWithIt)
{
    const RestaurantOrder x = mine(3, {line(u"p-tea"_s)});
    EXPECT_TRUE(OrdersMadeHere::contains(x.orderId));
    theirs(u"ORD-261214-BB0000-003"_s, 3, {line(u"p-naan"_s)});
    tableShows(3, u"ORD-261214-BB0000-003"_s);
    const auto reconciler = settledCheck();

    EXPECT_EQ(linesOf(u"ORD-261214-BB0000-003"_s), (QStringList{u"p-naan*1"_s, u"p-tea*1"_s}));
    EXPECT_EQ(repository->closedStatus(x.orderId), OrderStatus::cancelled);
    EXPECT_EQ(OrdersMadeHere::movedTo(x.orderId), u"ORD-261214-BB0000-003"_s);
    EXPECT_FALSE(OrdersMadeHere::contains(x.orderId));
}

// The order whose lines this device moved was settled on another till meanwhile (the account
// holds it paid, over the cancel the move made): what it was paid with comes off the order the
// lines went on, once, and a line the other till added to it alone stays where it is.
TEST_F(TableOrderReconcilerTest, MovedLinesOfABillPaidElsewhereComeOffAgain)
{
    const RestaurantOrder x = mine(3, {line(u"p-tea"_s)});
    theirs(u"ORD-261214-BB0000-003"_s, 3, {line(u"p-naan"_s)});
    tableShows(3, u"ORD-261214-BB0000-003"_s);
    const auto reconciler = settledCheck();
    ASSERT_EQ(linesOf(u"ORD-261214-BB0000-003"_s), (QStringList{u"p-naan*1"_s, u"p-tea*1"_s}));

    RestaurantOrder paid = x.copyWith({.items = QList<CartItem>{line(u"p-tea"_s), line(u"p-dal"_s)},
                                       .status = OrderStatus::paid,
                                       .finalTotal = 100.0,
                                       .paymentEntries = QList<PaymentEntry>{
                                           PaymentEntry{PaymentMethod::cash, 100.0}}});
    for (int arrival = 0; arrival < 2; ++arrival) {
        SCOPED_TRACE(arrival == 0 ? "first arrival" : "the same copy again");
        paid.updatedAt = later();
        fromElsewhere([&] { repository->save(paid); });
        EXPECT_TRUE(settles(*reconciler));
        // Taken off after the apply that brought the copy.
        QDeadlineTimer deadline(5000);
        while (linesOf(u"ORD-261214-BB0000-003"_s) != QStringList{u"p-naan*1"_s} &&
               !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_EQ(linesOf(u"ORD-261214-BB0000-003"_s), QStringList{u"p-naan*1"_s});
        EXPECT_EQ(repository->closedStatus(x.orderId), OrderStatus::cancelled);
    }
}

// A table opened here without a line while another device's order runs on it: the empty
// order is let go, and the table runs the other order alone.
TEST_F(TableOrderReconcilerTest, AnEmptyOrderOnATableRunningAnotherIsLetGo)
{
    const RestaurantOrder x = mine(4, {});
    theirs(u"ORD-261214-BB0000-004"_s, 4, {line(u"p-naan"_s)});
    tableShows(4, u"ORD-261214-BB0000-004"_s);
    const auto reconciler = settledCheck();

    EXPECT_FALSE(repository->getById(x.orderId).has_value());
    EXPECT_EQ(linesOf(u"ORD-261214-BB0000-004"_s), QStringList{u"p-naan*1"_s});
    EXPECT_EQ(tables->getTable(4)->activeOrderId, u"ORD-261214-BB0000-004"_s);
    EXPECT_EQ(OrdersMadeHere::movedTo(x.orderId), u"ORD-261214-BB0000-004"_s);
    // Not tried again: the check has nothing left to do on the table.
    EXPECT_TRUE(reconciler->reconcileTable(4).isEmpty());
}

// Another device moves this device's order from table 5 to table 6 and its changes arrive one
// at a time: the table freed first, the order and its new table after. Half of it looks like a
// table freed under a running order; the check waits until things have settled. A table freed
// elsewhere with nothing following still shows the order again.
TEST_F(TableOrderReconcilerTest, ATableMoveSeenHalfWayIsLeftAlone)
{
    struct Case
    {
        const char *name;
        bool restArrives;
    };
    for (const Case &c :
         {Case{"the rest of the move arrives", true}, Case{"nothing more arrives", false}}) {
        SCOPED_TRACE(c.name);
        const RestaurantOrder x = mine(5, {line(u"p-tea"_s)});
        const auto reconciler = makeReconciler();
        syncWait(reconciler->start());
        ASSERT_TRUE(settles(*reconciler));

        tableShows(5, std::nullopt);
        EXPECT_TRUE(reconciler->reconcileTable(5).isEmpty());
        EXPECT_FALSE(tables->getTable(5)->hasActiveOrder());
        if (c.restArrives) {
            RestaurantOrder moved =
                x.copyWith({.context = x.context.copyWith({.tableNo = u"6"_s})});
            moved.updatedAt = later();
            fromElsewhere([&] { repository->save(moved); });
            tableShows(6, x.orderId);
        }
        checkNow = checkNow.addMSecs(Quiet.count());
        ASSERT_TRUE(settles(*reconciler));

        if (c.restArrives) {
            EXPECT_FALSE(tables->getTable(5)->hasActiveOrder());
            EXPECT_EQ(tables->getTable(6)->activeOrderId, x.orderId);
        } else {
            EXPECT_EQ(tables->getTable(5)->activeOrderId, x.orderId);
        }
        EXPECT_EQ(linesOf(x.orderId), QStringList{u"p-tea*1"_s});

        SyncGuard::runAsRemote([&] { repository->remove(x.orderId, later()); });
        for (int number = 1; number <= 6; ++number)
            tableShows(number, std::nullopt);
        checkNow = checkNow.addMSecs(Quiet.count());
    }
}

// Table 6 opened on both tills while apart. The other till's order reached this one in its live
// frames before the account held it, so the first look moves nothing; the downloads that then
// list it change nothing stored here. The move is made once a download lists it, and once only.
TEST_F(TableOrderReconcilerTest, AnOrderFirstHeardLiveIsMovedOntoOnceADownloadListsIt)
{
    const RestaurantOrder x = mine(6, {line(u"p-naan"_s, 2)});
    const auto reconciler = makeReconciler();
    syncWait(reconciler->start());
    ASSERT_TRUE(settles(*reconciler));
    const QString y = u"ORD-261217-31E1A7-017"_s;
    theirs(y, 6, {line(u"p-tea"_s)}, false);
    tableShows(6, y);
    checkNow = checkNow.addMSecs(Quiet.count());
    ASSERT_TRUE(settles(*reconciler));
    ASSERT_EQ(linesOf(y), QStringList{u"p-tea*1"_s});
    ASSERT_EQ(linesOf(x.orderId), QStringList{u"p-naan*2"_s});

    for (int download = 0; download < 2; ++download) {
        SCOPED_TRACE(download == 0 ? "the download that lists it" : "the next one");
        DeviceSyncStatus::noteListedOrders({x.orderId, y});
        checkNow = checkNow.addMSecs(Quiet.count());
        ASSERT_TRUE(settles(*reconciler));
        EXPECT_EQ(linesOf(y), (QStringList{u"p-tea*1"_s, u"p-naan*2"_s}));
        EXPECT_EQ(repository->closedStatus(x.orderId), OrderStatus::cancelled);
        EXPECT_EQ(tables->getTable(6)->activeOrderId, y);
    }
    QStringList running;
    for (const RestaurantOrder &order : repository->getActiveOrders())
        running << order.orderId;
    EXPECT_EQ(running, QStringList{y});
}

// This device moved its order from table 1 to table 6 while the other till, out of reach, opened
// table 6 and opened table 1, which still showed the order there. Once in touch, table 6 shows
// the other till's order and table 1 this one: table 6 has two bills. The lines go onto table
// 6's bill once, and table 1 is freed with the cancel.
TEST_F(TableOrderReconcilerTest, AnOrderMovedHereWhileAnotherTableStillShowsItIsMovedOnto)
{
    const RestaurantOrder x = mine(1, {line(u"p-dal"_s), line(u"p-naan"_s)});
    service->assignTableToOrder(x.orderId, 6);
    const QString y = u"ORD-261217-1CE091-010"_s;
    theirs(y, 6, {line(u"p-naan"_s)});
    tableShows(6, y);
    tableShows(1, x.orderId);
    const auto reconciler = settledCheck();

    EXPECT_EQ(linesOf(y), (QStringList{u"p-naan*1"_s, u"p-dal*1"_s, u"p-naan*1"_s}));
    EXPECT_EQ(repository->closedStatus(x.orderId), OrderStatus::cancelled);
    EXPECT_EQ(tables->getTable(6)->activeOrderId, y);
    EXPECT_FALSE(tables->getTable(1)->hasActiveOrder());
    QStringList running;
    for (const RestaurantOrder &order : repository->getActiveOrders())
        running << order.orderId;
    EXPECT_EQ(running, QStringList{y});
    EXPECT_TRUE(reconciler->reconcileTable(6).isEmpty());
    EXPECT_EQ(linesOf(y), (QStringList{u"p-naan*1"_s, u"p-dal*1"_s, u"p-naan*1"_s}));
}

// The order whose lines this device moved was settled on another till, and the order they went
// on was settled here before that news came: the lines stand on both bills, and the cashier is
// told which two and for how much.
TEST_F(TableOrderReconcilerTest, MovedLinesPaidOnBothBillsAreTold)
{
    CartItem tea = line(u"p-tea"_s, 2);
    tea.product.price = 30.0;
    const RestaurantOrder x = mine(3, {tea});
    theirs(u"ORD-261214-BB0000-003"_s, 3, {line(u"p-naan"_s)});
    tableShows(3, u"ORD-261214-BB0000-003"_s);
    const auto reconciler = settledCheck();
    ASSERT_EQ(linesOf(u"ORD-261214-BB0000-003"_s), (QStringList{u"p-naan*1"_s, u"p-tea*2"_s}));
    QSignalSpy told(reconciler.get(), &TableOrderReconciler::movedLinesSettledTwice);

    // Settled here with the moved teas on it.
    {
        AtomicStep step;
        const RestaurantOrder onTable = *repository->getById(u"ORD-261214-BB0000-003"_s);
        repository->close(onTable, OrderStatus::paid);
        tables->settleOrder(onTable.orderId);
        step.commit();
    }
    ASSERT_EQ(repository->closedStatus(u"ORD-261214-BB0000-003"_s), OrderStatus::paid);

    // The other till settled this device's order with one of the two teas.
    CartItem oneTea = tea;
    oneTea.qty = 1;
    RestaurantOrder paid = x.copyWith(
        {.items = QList<CartItem>{oneTea},
         .status = OrderStatus::paid,
         .finalTotal = 30.0,
         .paymentEntries = QList<PaymentEntry>{PaymentEntry{PaymentMethod::cash, 30.0}}});
    paid.updatedAt = later();
    fromElsewhere([&] { repository->save(paid); });
    QDeadlineTimer deadline(5000);
    while (told.isEmpty() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told.at(0).at(0).toString(), x.orderId);
    EXPECT_EQ(told.at(0).at(1).toString(), u"ORD-261214-BB0000-003"_s);
    EXPECT_DOUBLE_EQ(told.at(0).at(2).toDouble(), 30.0);

    // Told once: the same copy again says nothing more.
    paid.updatedAt = later();
    fromElsewhere([&] { repository->save(paid); });
    ASSERT_TRUE(settles(*reconciler));
    QCoreApplication::processEvents();
    EXPECT_EQ(told.size(), 1);
}

// Another till moved bill X's tea onto table 3's bill Y, keeping the tea's identity; till B,
// before it heard of the move, changed its copy of X. What B did to the moved tea is carried
// onto Y, as this till's change: the guest does not pay for a tea sent back. Y's own tea, and a
// dish B added to X since (X's, left over when X's cancel reaches B), stay as they are.
TEST_F(TableOrderReconcilerTest, WhatAnotherTillDidToAMovedDishFollowsItOntoTheBillItWentOn)
{
    const QString xId = u"ORD-261214-AA0000-001"_s;
    const QList<CartItem> xTea{dish(u"Tea"_s, 1, 1)};
    const LineUnits xUnits = LineUnits{}.noted(xTea, u"till-A"_s);
    struct Case
    {
        const char *name;
        QList<CartItem> bLines; // B's copy of X
        QString yAfter;
    };
    const Case cases[] = {
        {"B took the tea off", {}, u"Naan 1, Tea 1 (1 sent)"_s},
        {"B took the tea's kitchen mark back", {dish(u"Tea"_s, 1)}, u"Naan 1, Tea 2 (1 sent)"_s},
        {"B added a dal", {dish(u"Tea"_s, 1, 1), dish(u"Dal"_s)}, u"Naan 1, Tea 2 (2 sent)"_s},
    };
    const auto reconciler = settledCheck();
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Y as the till that moved the tea sent it: its own naan and tea, and X's tea.
        const QList<CartItem> yOwn{dish(u"Naan"_s), dish(u"Tea"_s, 1, 1)};
        RestaurantOrder y = RestaurantOrder::create(u"ORD-261214-BB0000-10%1"_s.arg(++n),
                                                    OrderContext::dineIn(u"3"_s), localNow);
        y.items = {dish(u"Naan"_s), dish(u"Tea"_s, 2, 2)};
        y.lineUnits = LineUnits{}.noted(yOwn, u"till-B"_s).adopted(xUnits, xId, u"till-A"_s);
        y.updatedAt = later();
        fromElsewhere([&] { repository->save(y); });
        sync.clear();

        RestaurantOrder onB = RestaurantOrder::create(xId, OrderContext::dineIn(u"3"_s), localNow);
        onB.items = c.bLines;
        onB.lineUnits = xUnits.noted(c.bLines, u"till-B"_s);
        onB.updatedAt = later();
        for (int arrival = 0; arrival < 2; ++arrival) { // the same copy again changes nothing
            reconciler->carryMovedUnits(onB);
            EXPECT_EQ(::linesOf(*repository->getById(y.orderId)), c.yAfter);
        }
        const RestaurantOrder after = *repository->getById(y.orderId);
        EXPECT_EQ(after.lineUnits.units(LineUnits::kindOf(dish(u"Dal"_s))), 0);
        // Y's own tea is never the one taken off.
        EXPECT_TRUE(
            after.lineUnits.unitIds(LineUnits::kindOf(dish(u"Tea"_s))).contains(u"till-B#1"_s));
        const bool changed = c.yAfter != ::linesOf(y);
        EXPECT_EQ(sync.pushed.count(u"order "_s + y.orderId), changed ? 1 : 0);
        // A copy of a bill nothing was moved from carries nothing.
        RestaurantOrder other = onB;
        other.orderId = u"ORD-261214-AA0000-999"_s;
        other.lineUnits = LineUnits{}.noted({}, u"till-B"_s);
        reconciler->carryMovedUnits(other);
        EXPECT_EQ(::linesOf(*repository->getById(y.orderId)), c.yAfter);
    }
}

// This till moves its bill X's tea onto table 3's bill Y, made on till B. The tea keeps its
// identity on Y, no new dish of this till; till B, before it heard of the move, sent the tea
// back on its copy of X, and that copy arrives after the move: the tea comes off Y too, once.
TEST_F(TableOrderReconcilerTest, AMovedDishKeepsItsIdentitySoATakeOffMadeBeforeTheMoveFindsIt)
{
    repository->setDeviceId([] { return u"till-A"_s; });
    const RestaurantOrder x = mine(3, {dish(u"Tea"_s, 1, 1)});
    RestaurantOrder y =
        RestaurantOrder::create(u"ORD-261214-BB0000-003"_s, OrderContext::dineIn(u"3"_s), localNow);
    y.items = {dish(u"Naan"_s), dish(u"Tea"_s, 1, 1)};
    y.lineUnits = LineUnits{}.noted(y.items, u"till-B"_s);
    y.updatedAt = later();
    fromElsewhere([&] { repository->save(y); });
    m_listed.insert(y.orderId);
    DeviceSyncStatus::noteListedOrders(m_listed);
    tableShows(3, y.orderId);
    const auto reconciler = makeReconciler();
    reconciler->setUnitSource([] { return u"till-A"_s; });
    syncWait(reconciler->start());
    checkNow = checkNow.addMSecs(Quiet.count());
    ASSERT_TRUE(settles(*reconciler));
    ASSERT_EQ(repository->closedStatus(x.orderId), OrderStatus::cancelled);

    const QString tea = LineUnits::kindOf(dish(u"Tea"_s));
    EXPECT_EQ(::linesOf(*repository->getById(y.orderId)),
              u"Naan 1, Tea 1 (1 sent), Tea 1 (1 sent)"_s);
    EXPECT_EQ(repository->getById(y.orderId)->lineUnits.unitIds(tea),
              (QStringList{u"till-A/%1/till-A#1"_s.arg(x.orderId), u"till-B#1"_s}));

    RestaurantOrder onB = x.copyWith({.items = QList<CartItem>{}});
    onB.lineUnits = x.lineUnits.noted({}, u"till-B"_s);
    for (int arrival = 0; arrival < 2; ++arrival) {
        SCOPED_TRACE(arrival == 0 ? "B's copy arrives" : "the same copy again");
        onB.updatedAt = later();
        fromElsewhere([&] { repository->save(onB); });
        ASSERT_TRUE(settles(*reconciler));
        QDeadlineTimer deadline(5000);
        while (::linesOf(*repository->getById(y.orderId)) != u"Naan 1, Tea 1 (1 sent)"_s &&
               !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_EQ(::linesOf(*repository->getById(y.orderId)), u"Naan 1, Tea 1 (1 sent)"_s);
        EXPECT_EQ(repository->getById(y.orderId)->lineUnits.unitIds(tea),
                  QStringList{u"till-B#1"_s});
        EXPECT_EQ(repository->closedStatus(x.orderId), OrderStatus::cancelled);
    }
}
