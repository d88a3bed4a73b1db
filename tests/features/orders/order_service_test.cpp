/*
 * Drives the order service over real stores: kitchen stages, rider changes, cancelling, and a
 * table that two devices opened. A typical test stores an order, hands the service a copy that may
 * be out of date, and then checks what the repository holds; where it matters it also checks
 * history, audit log, tables and the recorded pushes. The services built here borrow the base
 * fixture's repository, tables and rooms, so they are created after it and dropped before it. Time
 * stands still until a test moves localNow, which lets stamps be compared exactly.
 */
#include "orders_fixture.h"

#include "support/caught_up_status.h"

#include "features/history/daily_summary_service.h"
#include "features/history/order_history_events.h"
#include "features/history/order_storage_service.h"
#include "features/orders/order_service.h"
#include "features/orders/table_order_reconciler.h"
#include "core/sync/sync_guard.h"
#include "features/staff/audit_log_service.h"
#include "models/audit_log_entry.h"

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// Puts history, daily summaries and the audit log on top of the base fixture, so a cancel can be
// followed into everything it writes.
class OrderServiceTest : public OrdersFixture
{
protected:
    void SetUp() override
    {
        // Must come first: it opens the stores that box() looks up and creates the repository,
        // tables and service passed on below.
        OrdersFixture::SetUp();
        // Built before the history, which takes it by reference.
        summaries = std::make_unique<DailySummaryService>(box(DailySummaryService::BoxName));
        history = std::make_unique<OrderStorageService>(
            box(OrderStorageService::MetadataBoxName), *summaries, OrderStorageService::Opener{},
            &events);
        audit = std::make_unique<AuditLogService>(box(AuditLogService::BoxName), &sync);
        // The order service gets plain pointers and owns none of these, so each of them has to
        // outlive it.
        orders = std::make_unique<OrderService>(*repository, history.get(), audit.get(),
                                                tables.get(), service.get(), &rooms);
        // The lambda reads localNow at every call, so a test that moves localNow changes the
        // stamps of later steps without setting the clock again.
        orders->setClock([this] { return localNow; });
    }
    void TearDown() override
    {
        // Users go before what they use: orders points at audit and history, and history refers to
        // summaries. The base comes last because it drops the repository and resets the stores
        // beneath them all.
        orders.reset();
        audit.reset();
        history.reset();
        summaries.reset();
        OrdersFixture::TearDown();
    }

    // Only for an order that is known to be running, since the optional is dereferenced unchecked.
    // Tests that expect an order to be gone ask getById themselves.
    RestaurantOrder stored(const QString &id) { return *repository->getById(id); }
    // Stores an order directly in the wanted status, without walking it through the steps, so the
    // helper sets no stage times. Creation lies ten minutes before localNow and cannot be mistaken
    // for a stamp taken by a step. The returned value is the caller's own copy; later saves do not
    // change it.
    RestaurantOrder saved(OrderStatus status, OrderContext context = OrderContext::quickBill())
    {
        RestaurantOrder o = RestaurantOrder::create(u"ORD-%1"_s.arg(++count), std::move(context),
                                                    localNow.addSecs(-600));
        o.status = status;
        repository->save(o);
        return o;
    }

    // Numbers the ids from ORD-1 upwards, so orders saved in one test do not overwrite each other.
    int count = 0;
    CaughtUpStatus caughtUp;
    // Declared ahead of history, which keeps its address, so it is also destroyed after it.
    OrderHistoryEvents events;
    std::unique_ptr<DailySummaryService> summaries;
    std::unique_ptr<OrderStorageService> history;
    std::unique_ptr<AuditLogService> audit;
    std::unique_ptr<OrderService> orders;
};

} // namespace

TEST_F(OrderServiceTest, StageStepsActOnlyFromTheirStatus)
{
    using Step = void (OrderService::*)(const RestaurantOrder &);
    // One step tried on one stored order. Where expected equals from, the step has to refuse.
    struct Case
    {
        const char *name;
        Step step;
        OrderStatus from;
        OrderType type;
        OrderStatus expected;
    };
    // Serving starts from ready in four rows and differs only by order type: a quick bill is
    // completed, a delivery dispatched, a table or room served. Billing takes an open quick bill
    // but leaves a preparing one as it is.
    const Case cases[] = {
        {"prepare an open order", &OrderService::startPreparing, OrderStatus::open,
         OrderType::quickBill, OrderStatus::preparing},
        {"prepare a preparing order", &OrderService::startPreparing, OrderStatus::preparing,
         OrderType::quickBill, OrderStatus::preparing},
        {"ready an open order", &OrderService::markReady, OrderStatus::open, OrderType::quickBill,
         OrderStatus::open},
        {"ready a preparing order", &OrderService::markReady, OrderStatus::preparing,
         OrderType::quickBill, OrderStatus::ready},
        {"serve a quick bill", &OrderService::serveOrComplete, OrderStatus::ready,
         OrderType::quickBill, OrderStatus::completed},
        {"serve a delivery", &OrderService::serveOrComplete, OrderStatus::ready,
         OrderType::delivery, OrderStatus::dispatched},
        {"serve a table", &OrderService::serveOrComplete, OrderStatus::ready, OrderType::dineIn,
         OrderStatus::served},
        {"serve a room", &OrderService::serveOrComplete, OrderStatus::ready,
         OrderType::roomService, OrderStatus::served},
        {"bill an open order", &OrderService::markBilled, OrderStatus::open,
         OrderType::quickBill, OrderStatus::billed},
        {"bill a preparing order", &OrderService::markBilled, OrderStatus::preparing,
         OrderType::quickBill, OrderStatus::preparing},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // All rows share the quick bill context apart from the type, so a different outcome of the
        // same step comes from the type alone.
        OrderContext context = OrderContext::quickBill();
        context.type = c.type;
        const RestaurantOrder before = saved(c.from, context);
        const RestaurantOrder storedBefore = stored(before.orderId);
        // A minute on, so a stamp equal to localNow can only have been taken by this step.
        localNow = localNow.addSecs(60);
        // A stale copy that still says open must not matter: the stored state decides.
        RestaurantOrder stale = before;
        // In the row that readies a preparing order, the copy says open while the store says
        // preparing. Judged by the copy, markReady would do nothing, as the row before it shows.
        stale.status = OrderStatus::open;
        (orders.get()->*c.step)(stale);
        const RestaurantOrder after = stored(before.orderId);
        EXPECT_EQ(after.status, c.expected);
        // A refused step may not write at all, so the whole order is compared and not just its
        // status.
        if (c.expected == c.from) {
            EXPECT_EQ(after.toMap(), storedBefore.toMap());
            continue;
        }
        // Picks the time that belongs to the new status. Completed, dispatched and served share
        // fulfilledAt.
        const std::optional<QDateTime> stamp =
            c.expected == OrderStatus::preparing ? after.preparingSince
            : c.expected == OrderStatus::ready   ? after.readyAt
            : c.expected == OrderStatus::billed  ? after.billedAt
                                                 : after.fulfilledAt;
        // An empty optional never equals a time, so a missing stamp fails here too.
        EXPECT_EQ(stamp, localNow);
    }
}

// A second round sent for an order the kitchen had marked ready (or the table had been served)
// stayed ready: the kitchen display, which shows preparing orders, never showed the new dishes.
TEST_F(OrderServiceTest, AKitchenTicketSendsAReadyOrServedOrderBackToPreparing)
{
    // Fixed before the loop, while localNow moves on a minute per case, so the first round's times
    // never coincide with the current clock.
    const QDateTime firstRound = localNow.addSecs(-300);
    // Billed and completed orders are past the kitchen and must not be pulled back by a ticket.
    const struct
    {
        OrderStatus from;
        OrderStatus expected;
    } cases[] = {
        {OrderStatus::open, OrderStatus::preparing},
        {OrderStatus::preparing, OrderStatus::preparing},
        {OrderStatus::ready, OrderStatus::preparing},
        {OrderStatus::served, OrderStatus::preparing},
        {OrderStatus::billed, OrderStatus::billed},
        {OrderStatus::completed, OrderStatus::completed},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QString::number(int(c.from)).toStdString());
        RestaurantOrder before = saved(c.from, OrderContext::dineIn(u"2"_s));
        // saved() sets only the status, so an order that has already been to the kitchen is given
        // its first round's times here and stored again.
        if (c.from != OrderStatus::open) {
            before.preparingSince = firstRound;
            before.readyAt = firstRound.addSecs(120);
            repository->save(before);
        }
        // Read after the second save, so the comparison below includes those times.
        const RestaurantOrder storedBefore = stored(before.orderId);
        localNow = localNow.addSecs(60);
        orders->sendToKitchen(before);
        const RestaurantOrder after = stored(before.orderId);
        EXPECT_EQ(after.status, c.expected);
        // For an open order this is the first round, so preparing starts at the current clock.
        if (c.from == OrderStatus::open) {
            EXPECT_EQ(after.preparingSince, localNow);
        } else if (c.expected == c.from) {
            EXPECT_EQ(after.toMap(), storedBefore.toMap());
        } else {
            // The first round's times stay: the new lines read as added after the last ready.
            EXPECT_EQ(after.preparingSince, firstRound);
            // For the ready order, with the clock starting at 12:00 UTC: sent at 11:55, ready at
            // 11:57, second ticket at 12:03. Both early times must survive the change of status.
            EXPECT_EQ(after.readyAt, firstRound.addSecs(120));
        }
    }
}

TEST_F(OrderServiceTest, AssignRiderStoresTheRiderAndAuditsNameAndPhone)
{
    OrderContext context = OrderContext::quickBill();
    context.type = OrderType::delivery;
    RestaurantOrder order = saved(OrderStatus::open, context);
    orders->assignRider(order, u"Asha"_s, u"Ravi"_s, u"9876543210"_s);
    EXPECT_EQ(stored(order.orderId).context.riderPhone, u"9876543210"_s);
    // The second rider comes without a phone. The number stored for the first must be cleared, or
    // the order would show Mohan with Ravi's phone.
    orders->assignRider(stored(order.orderId), u"Asha"_s, u"Mohan"_s, std::nullopt);
    EXPECT_EQ(stored(order.orderId).context.riderName, u"Mohan"_s);
    EXPECT_FALSE(stored(order.orderId).context.riderPhone.has_value());
    const auto entries = audit->getRecent();
    // Stops the test here if an entry is missing, because both are indexed next.
    ASSERT_EQ(entries.size(), 2);
    QStringList details{entries[0].details, entries[1].details};
    // Sorted so that the check does not depend on which entry getRecent lists first.
    details.sort();
    EXPECT_EQ(details, (QStringList{u"Mohan"_s, u"Ravi (9876543210)"_s}));
    EXPECT_EQ(entries[0].actionType, AuditActionType::riderAssigned);
}

// A tile drawn before the order was settled or cancelled elsewhere must not store it again; a
// rider set from a copy drawn before a line was added keeps that line.
TEST_F(OrderServiceTest, StepsAndRiderChangesWorkOnTheStoredCopyOnly)
{
    OrderContext context = OrderContext::quickBill();
    context.type = OrderType::delivery;
    using Step = void (OrderService::*)(const RestaurantOrder &);
    // Each step is paired with a status it would act on, so only the order's absence can hold it
    // back.
    const std::pair<const char *, std::pair<Step, OrderStatus>> steps[] = {
        {"prepare", {&OrderService::startPreparing, OrderStatus::open}},
        {"ready", {&OrderService::markReady, OrderStatus::preparing}},
        {"serve", {&OrderService::serveOrComplete, OrderStatus::ready}},
        {"bill", {&OrderService::markBilled, OrderStatus::open}},
    };
    for (const auto &[name, step] : steps) {
        SCOPED_TRACE(name);
        const RestaurantOrder drawn = saved(step.second, context);
        repository->remove(drawn.orderId); // settled meanwhile
        (orders.get()->*step.first)(drawn);
        // Saving the drawn copy would bring a settled order back among the running ones.
        EXPECT_FALSE(repository->getById(drawn.orderId).has_value());
    }

    const RestaurantOrder gone = saved(OrderStatus::ready, context);
    repository->remove(gone.orderId);
    orders->assignRider(gone, u"Asha"_s, u"Ravi"_s, std::nullopt);
    EXPECT_FALSE(repository->getById(gone.orderId).has_value());
    // A rider who was not stored must not be audited either. Nothing earlier in this test writes
    // an entry, so the log has to be empty.
    EXPECT_TRUE(audit->getRecent().isEmpty());

    const RestaurantOrder drawn = saved(OrderStatus::ready, context);
    // From here the store has a line that drawn lacks. Saving drawn with the rider set would lose
    // the tea, so the rider has to go onto the stored copy.
    RestaurantOrder grown = stored(drawn.orderId);
    CartItem tea;
    tea.product.id = u"p-tea"_s;
    tea.product.name = u"Tea"_s;
    grown.items.append(tea);
    repository->save(grown);
    orders->assignRider(drawn, u"Asha"_s, u"Ravi"_s, std::nullopt);
    EXPECT_EQ(stored(drawn.orderId).context.riderName, u"Ravi"_s);
    EXPECT_EQ(stored(drawn.orderId).items.size(), 1);
}

TEST_F(OrderServiceTest, CancelFilesACancelledRecordAndFreesTheTable)
{
    addTable(4);
    RestaurantOrder order = syncWait(service->startTableOrder(4));
    CartItem tea;
    tea.product.id = u"tea"_s;
    tea.product.name = u"Tea"_s;
    tea.product.price = 20.0;
    tea.qty = 2;
    // Changes the stored order by its id; the local copy still has no lines, hence the fresh read
    // that follows.
    service->replaceOrderItems(order.orderId, {tea});
    order = stored(order.orderId);
    order.finalTotal = 40.0; // as the bill screen keeps it
    repository->save(order);
    // Without a running table to begin with, finding it available after the cancel would prove
    // nothing.
    ASSERT_EQ(tables->getTable(4)->status, TableStatus::running);
    orders->cancel(order, u"Asha"_s, u"guest left"_s);

    // The bill reads back with its dish and its value, as the other tills read the account's
    // cancelled copy of it (a line "Item ×0 ₹0.00" here and the dish there, before).
    const std::optional<OrderRecord> filed = history->getOrderById(order.orderId);
    // Both the record and its list of items are optional, and both are dereferenced below.
    ASSERT_TRUE(filed && filed->items);
    ASSERT_EQ(filed->items->size(), 1);
    EXPECT_EQ(filed->items->first().displayName, u"Tea"_s);
    EXPECT_EQ(filed->items->first().productId, u"tea"_s);
    EXPECT_DOUBLE_EQ(filed->items->first().quantity, 2.0);
    EXPECT_DOUBLE_EQ(filed->items->first().unitPrice, 20.0);
    // Two teas at 20 make 40, and with no discount the discounted subtotal and the final total are
    // 40 as well.
    EXPECT_DOUBLE_EQ(filed->items->first().lineTotal, 40.0);
    EXPECT_DOUBLE_EQ(filed->finalTotal, 40.0);
    EXPECT_DOUBLE_EQ(filed->discountedSubtotal, 40.0);

    EXPECT_FALSE(repository->getById(order.orderId).has_value());
    EXPECT_EQ(tables->getTable(4)->status, TableStatus::available);
    // Any room still pointing at it is let go of it as well.
    EXPECT_TRUE(rooms.calls.contains(u"release "_s + order.orderId))
        << rooms.calls.join(u", "_s).toStdString();
    // Looks at the raw record too, in the box of the month that localNow falls in.
    Store &month = HiveService::requireBox(OrderStorageService::boxNameForMonth(localNow));
    const QJsonObject record = month.value(order.orderId).toObject();
    EXPECT_EQ(record.value(u"status"_s).toString(), u"cancelled"_s);
    EXPECT_EQ(record.value(u"voidReason"_s).toString(), u"guest left"_s);
    // A missing key also reads as an empty object, so this holds whether the summary is absent or
    // empty. The amounts checked above therefore do not come from a payment summary.
    EXPECT_EQ(record.value(u"financialSummary"_s).toObject(), QJsonObject{});
    // A cancelled order must not count towards the day's figures.
    EXPECT_TRUE(summaries->day(localNow).isEmpty());
    EXPECT_TRUE(sync.pushed.contains(u"order "_s + order.orderId));
    // The id alone shows that the order was pushed, not in which state. Any recorded map with the
    // cancelled status will do, since other pushes may be recorded beside it.
    EXPECT_TRUE(std::any_of(sync.pushedMaps.begin(), sync.pushedMaps.end(), [](const QJsonObject &m) {
        return m.value(u"status"_s).toString() == u"cancelled"_s;
    }));
    const auto entries = audit->getRecent();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].actionType, AuditActionType::orderCancelled);
    EXPECT_EQ(entries[0].details, u"guest left"_s);
}

// A table tapped by mistake had only Cancel as its way out, which filed "CANCELLED ₹0.00". An
// empty bill is let go as Esc lets it go: its table is free and nothing is filed or audited.
TEST_F(OrderServiceTest, CancellingAnEmptyBillFilesNothing)
{
    addTable(6);
    // No lines are added, which is what makes this bill empty and sets it apart from the cancel
    // test above.
    const RestaurantOrder order = syncWait(service->startTableOrder(6));
    orders->cancel(order, u"Asha"_s, u"tapped by mistake"_s);
    EXPECT_FALSE(repository->getById(order.orderId).has_value());
    EXPECT_EQ(tables->getTable(6)->status, TableStatus::available);
    EXPECT_FALSE(history->getOrderById(order.orderId).has_value());
    EXPECT_TRUE(audit->getRecent().isEmpty());
}

// A stale copy of an order that was paid meanwhile, or is gone, is never cancelled: the paid
// record stays as filed and nothing is sent or audited.
TEST_F(OrderServiceTest, CancelLeavesAPaidOrGoneOrderAlone)
{
    // make() puts the stores into the state under test and hands back the copy an outdated screen
    // would still hold.
    struct Case
    {
        const char *name;
        std::function<RestaurantOrder()> make; // answers the stale copy
    };
    // Filed under the id passed to savePaidOrder, not the one inside it. It has no status of its
    // own, yet is expected to read back as paid.
    const QJsonObject paidRecord{{u"orderId"_s, u"x"_s},
                                 {u"financialSummary"_s, QJsonObject{{u"finalTotal"_s, 210.0}}}};
    const Case cases[] = {
        {"filed as paid (settled at the counter), still running here",
         [&] {
             const RestaurantOrder o = saved(OrderStatus::ready);
             history->savePaidOrder(o.orderId, localNow, paidRecord);
             return o;
         }},
        {"running as paid",
         [this] { return saved(OrderStatus::paid); }},
        {"gone since (settled and removed)",
         [&] {
             const RestaurantOrder o = saved(OrderStatus::open);
             history->savePaidOrder(o.orderId, localNow, paidRecord);
             repository->remove(o.orderId);
             return o;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const RestaurantOrder stale = c.make();
        // The order that is running as paid has no filed record, so the test compares presence
        // before and after, and checks the status only where a record exists.
        const std::optional<OrderRecord> before = history->getOrderById(stale.orderId);
        // Setting up the case may have pushed something itself; from here only the cancel can.
        sync.pushed.clear();
        orders->cancel(stale, u"Asha"_s, u"guest left"_s);
        const std::optional<OrderRecord> after = history->getOrderById(stale.orderId);
        EXPECT_EQ(after.has_value(), before.has_value());
        if (after) {
            EXPECT_EQ(after->status, u"paid"_s);
        }
        EXPECT_TRUE(sync.pushed.isEmpty());
        // The log is not emptied between cases, so this also covers the cases before.
        EXPECT_TRUE(audit->getRecent().isEmpty());
    }
}

// Two devices that could not reach each other opened table 5. The account kept the other
// device's table copy (newer): this device's own order runs on with no table showing it.
TEST_F(OrderServiceTest, ATableOpenedOnTwoDevicesEndsWithOneBillHoldingEveryLine)
{
    addTable(5);
    const RestaurantOrder mine = syncWait(service->startTableOrder(5));
    CartItem tea;
    tea.product.id = u"p-tea"_s;
    tea.product.name = u"Tea"_s;
    tea.qty = 2;
    tea.printedQty = 2; // the kitchen has it
    service->replaceOrderItems(mine.orderId, {tea});

    // Built by hand instead of through the service, because it has to carry the other device's id
    // and not occupy the table by itself.
    RestaurantOrder theirs = RestaurantOrder::create(
        u"ORD-261214-BB0000-001"_s, OrderContext::dineIn(u"5"_s), localNow);
    CartItem naan;
    naan.product.id = u"p-naan"_s;
    naan.product.name = u"Naan"_s;
    theirs.items = {naan};
    theirs.updatedAt = utc(12, 1);
    // The table is pointed at their order with a time of 12:01, later than the fixture's 12:00. My
    // order still names table 5, but the table no longer names my order.
    TableModel table = *tables->getTable(5);
    table.markRunning(theirs.orderId, localNow);
    table.updatedAt = utc(12, 1);
    SyncGuard::runAsRemote([&] {
        repository->save(theirs);
        tables->save(table);
    });
    DeviceSyncStatus::noteListedOrders({theirs.orderId}); // the account listed it in a download
    // An order another device made, on a table showing another order, is its creator's to move.
    RestaurantOrder strangers = RestaurantOrder::create(
        u"ORD-261214-CC0000-001"_s, OrderContext::dineIn(u"5"_s), localNow);
    // The newest of the three at 12:02, and it must still stay: being on the same table is not
    // enough reason to move it.
    strangers.updatedAt = utc(12, 2);
    SyncGuard::runAsRemote([&] { repository->save(strangers); });
    // Drops what the setup pushed, so the pushes checked at the end are the reconciler's own.
    sync.clear();

    TableOrderReconciler reconciler(*repository, *tables, orders.get(),
                                    &caughtUp);
    syncWait(reconciler.start());
    // Lets work that was queued on the event loop during the start run before the results are
    // read.
    QCoreApplication::processEvents();

    const RestaurantOrder bill = stored(theirs.orderId);
    // Their naan keeps its place and my tea is appended, so the tea is found at index 1.
    ASSERT_EQ(bill.items.size(), 2);
    EXPECT_EQ(bill.items.at(1).product.id, u"p-tea"_s);
    EXPECT_EQ(bill.items.at(1).printedQty, 2); // not sent to the kitchen again
    EXPECT_FALSE(repository->getById(mine.orderId).has_value());
    // The order is no longer running, but the repository still knows how it ended.
    EXPECT_EQ(repository->closedStatus(mine.orderId), OrderStatus::cancelled);
    EXPECT_TRUE(repository->getById(strangers.orderId).has_value());
    EXPECT_EQ(tables->getTable(5)->activeOrderId, theirs.orderId);
    Store &month = HiveService::requireBox(OrderStorageService::boxNameForMonth(localNow));
    EXPECT_EQ(month.value(mine.orderId).toObject().value(u"voidReason"_s).toString(),
              u"Moved to order ORD-261214-BB0000-001: table 5 was opened on two devices"_s);
    // The move is this device's change: the bill and the cancelled order go out.
    EXPECT_TRUE(sync.pushed.contains(u"order "_s + theirs.orderId));
    EXPECT_TRUE(sync.pushed.contains(u"order "_s + mine.orderId));

    // Nothing is moved twice.
    EXPECT_TRUE(reconciler.reconcileTable(5).isEmpty());
    // Moving the tea a second time would leave three lines, or more than two units.
    EXPECT_EQ(stored(theirs.orderId).items.size(), 2);
}

// The other device freed table 6 (its copy won) while this device's order still ran on it.
TEST_F(OrderServiceTest, ATableFreedElsewhereShowsTheOrderThatStillRunsOnIt)
{
    addTable(6);
    const RestaurantOrder mine = syncWait(service->startTableOrder(6));
    TableModel freed = *tables->getTable(6);
    // Order, start time and status are cleared together, as a freed table has none of them, and
    // 12:05 makes this copy the newer one.
    freed.activeOrderId.reset();
    freed.startedAt.reset();
    freed.status = TableStatus::available;
    freed.updatedAt = utc(12, 5);
    SyncGuard::runAsRemote([&] { tables->save(freed); });
    // Confirms that the freed copy was stored, so the running status seen later is the
    // reconciler's work.
    ASSERT_EQ(tables->getTable(6)->status, TableStatus::available);

    TableOrderReconciler reconciler(*repository, *tables, orders.get(),
                                    &caughtUp);
    syncWait(reconciler.start());
    QCoreApplication::processEvents();

    EXPECT_EQ(tables->getTable(6)->status, TableStatus::running);
    // No other order holds the table, so nothing is merged or cancelled: the table simply gets its
    // own order back.
    EXPECT_EQ(tables->getTable(6)->activeOrderId, mine.orderId);
    EXPECT_TRUE(repository->getById(mine.orderId).has_value());
}

