#include "features/bill_arithmetic/order_summary_helper.h"
#include "orders_fixture.h"

#include "core/sync/sync_guard.h"
#include "features/orders/left_over_lines.h"
#include "features/orders/orders_made_here.h"
#include "features/tables/order_merge.h"
#include "support/log_capture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>

using namespace Qt::StringLiterals;

namespace {

class LeftOverLinesTest : public OrdersFixture
{
protected:
    void SetUp() override
    {
        OrdersFixture::SetUp();
        repository->setDeviceId([] { return u"till-A"_s; });
        lines = std::make_unique<LeftOverLines>(*repository, service.get());
        lines->start();
    }
    void TearDown() override
    {
        lines.reset();
        OrdersFixture::TearDown();
    }

    // Runs the event loop until every kept line is placed and the placing is over (at most
    // five seconds).
    void settle()
    {
        QElapsedTimer timer;
        timer.start();
        while ((!lines->idle() || !OrdersMadeHere::leftOverToPlace().isEmpty()) &&
               timer.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    // Another till closes `seen` (the copy it last heard of) as paid, a little later; or, as
    // it held no line, lets the empty bill go.
    // `billedAt`: the other till's clock when it settled.
    bool closeElsewhere(const RestaurantOrder &seen, OrderStatus status = OrderStatus::paid,
                        std::optional<QDateTime> billedAt = std::nullopt)
    {
        RestaurantOrder closed = seen.copyWith({.status = status});
        closed.updatedAt = seen.updatedAt->addSecs(30);
        closed.billedAt = billedAt;
        if (status == OrderStatus::paid) // paid in full for what it holds
            closed.paymentEntries = {
                PaymentEntry{PaymentMethod::cash,
                             OrderSummaryHelper::buildSummary(closed, GstSettings{}).grandTotal}};
        return SyncGuard::runAsRemote([&] { return repository->save(closed); });
    }

    std::unique_ptr<LeftOverLines> lines;
};

} // namespace

// A dish put on a table's bill here while another till settled the bill without hearing of it,
// and dishes moved here onto a bill the other till then closed without them: neither is lost.
// The table is free once its bill is closed, so no bill of that sitting runs: they go on a bill
// of their own, on no table, that names the closed bill and its table, kitchen marks kept, and
// the cashier is told; a close that saw every line keeps nothing aside.
TEST_F(LeftOverLinesTest, LinesAClosedBillNeverSawGoOnABillOfTheirOwn)
{
    // The copy the other till closes: the one it heard of, that copy without its unit counts
    // (an older build's), or the latest one here without them; or the other till lets go the
    // empty copy it heard of, stamped after the line here (its stamp is its last save's).
    enum class Closing
    {
        seen,
        seenUncounted,
        latestUncounted,
        letGoEmpty,
        refusedUncounted
    };
    struct Case
    {
        const char *name;
        bool madeHere;                  // the bill was made on this till
        QList<CartItem> first;          // the lines of the copy the other till heard of
        QList<CartItem> addedHereAfter; // after it
        QString leftOver;               // on the table's running bill afterwards; empty: none
        Closing closing = Closing::seen;
    };
    const QList<CartItem> tea{dish(u"Tea"_s, 1, 1)};
    const Case cases[] = {
        {"added here while the other settled",
         true,
         tea,
         {dish(u"Samosa"_s, 1, 1)},
         u"Samosa 1 (1 sent)"_s},
        {"moved here onto the other's bill",
         false,
         tea,
         {dish(u"Naan"_s, 2), dish(u"Dal"_s)},
         u"Naan 2, Dal 1"_s},
        {"raised here while the other settled", true, tea, {dish(u"Tea"_s, 2, 1)}, u"Tea 1"_s},
        {"the other saw every line", true, tea, {}, QString()},
        // A paid copy that counts no units proves no unit here taken off: it closes the bill
        // only when it pays for all of it.
        {"the other settled it empty, before the first line",
         true,
         {},
         {dish(u"Dal"_s)},
         u"Dal 1"_s,
         Closing::refusedUncounted},
        {"an older build closed it without the line",
         true,
         tea,
         {dish(u"Dal"_s)},
         u"Tea 1 (1 sent), Dal 1"_s,
         Closing::refusedUncounted},
        {"an older build closed it with every line",
         true,
         tea,
         {dish(u"Dal"_s)},
         QString(),
         Closing::latestUncounted},
        {"the other let the empty bill go after the first line here (it runs on)",
         true,
         {},
         {dish(u"Dal"_s)},
         u"Dal 1"_s,
         Closing::letGoEmpty},
    };
    QSignalSpy apart(lines.get(), &LeftOverLines::keptApart);
    int table = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        addTable(++table);
        RestaurantOrder bill = syncWait(service->startTableOrder(table));
        service->clearCurrentOrder();
        const QList<CartItem> &first = c.first;
        bill = bill.copyWith({.items = first});
        if (c.madeHere) {
            ASSERT_TRUE(repository->save(bill));
        } else { // made on the other till, heard of here
            bill.lineUnits = LineUnits{}.noted(first, u"till-B"_s);
            bill.updatedAt = utcNow;
            ASSERT_TRUE(SyncGuard::runAsRemote([&] { return repository->save(bill); }));
        }
        RestaurantOrder seen = *repository->getById(bill.orderId);
        if (!c.addedHereAfter.isEmpty()) {
            QList<CartItem> items = seen.items;
            if (c.addedHereAfter.first().product.id == u"Tea"_s)
                items = c.addedHereAfter;
            else
                items.append(c.addedHereAfter);
            ASSERT_TRUE(repository->save(seen.copyWith({.items = items})));
        }
        if (c.closing == Closing::latestUncounted)
            seen = repository->getById(bill.orderId)->copyWith({.updatedAt = seen.updatedAt});
        if (c.closing != Closing::seen)
            seen.lineUnits = LineUnits{};

        if (c.closing == Closing::letGoEmpty) {
            // Letting the empty bill go closed no dish: the bill runs on with the dish here,
            // sent again so that the other till and the account take it back.
            sync.clear();
            EXPECT_FALSE(closeElsewhere(seen, OrderStatus::cancelled));
            // Sent again once the apply is over.
            QElapsedTimer waited;
            waited.start();
            while (!sync.pushed.contains(u"order "_s + bill.orderId) && waited.elapsed() < 5000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            settle();
            ASSERT_TRUE(repository->getById(bill.orderId).has_value());
            EXPECT_EQ(linesOf(*repository->getById(bill.orderId)), c.leftOver);
            EXPECT_TRUE(sync.pushed.contains(u"order "_s + bill.orderId));
            EXPECT_FALSE(OrdersMadeHere::leftOverPlaced().contains(bill.orderId));
            continue;
        }
        if (c.closing == Closing::refusedUncounted) {
            // Refused, the bill runs on with every line, and the cashier is told.
            QSignalSpy told(repository.get(), &OrderRepository::shortPaymentRefused);
            EXPECT_FALSE(closeElsewhere(seen, OrderStatus::paid));
            settle();
            ASSERT_TRUE(repository->getById(bill.orderId).has_value());
            EXPECT_EQ(linesOf(*repository->getById(bill.orderId)), c.leftOver);
            EXPECT_FALSE(repository->closedStatus(bill.orderId).has_value());
            EXPECT_EQ(told.count(), 1);
            continue;
        }
        ASSERT_TRUE(closeElsewhere(seen, OrderStatus::paid));
        settle();

        EXPECT_FALSE(repository->getById(bill.orderId).has_value());
        EXPECT_EQ(repository->closedStatus(bill.orderId), OrderStatus::paid);
        // The next party may sit at the table: it is not given these lines.
        EXPECT_FALSE(repository->getActiveOrderForTable(table).has_value());
        const QString on = OrdersMadeHere::leftOverPlaced().value(bill.orderId);
        if (c.leftOver.isEmpty()) {
            EXPECT_TRUE(on.isEmpty());
            EXPECT_EQ(apart.count(), 0);
            continue;
        }
        const std::optional<RestaurantOrder> placed = repository->getById(on);
        ASSERT_TRUE(placed.has_value());
        EXPECT_NE(placed->orderId, bill.orderId);
        EXPECT_EQ(placed->context.type, OrderType::quickBill);
        EXPECT_FALSE(placed->context.tableNo.has_value());
        EXPECT_NE(tables->getTable(table)->activeOrderId, placed->orderId);
        EXPECT_EQ(linesOf(*placed), c.leftOver);
        EXPECT_EQ(placed->comments, u"Lines of order %1 (table %2), closed elsewhere without them"_s
                                        .arg(bill.orderId)
                                        .arg(table));
        EXPECT_TRUE(OrdersMadeHere::leftOverToPlace().isEmpty());
        EXPECT_NE(service->currentOrderId(), placed->orderId); // the screen is left alone
        ASSERT_EQ(apart.count(), 1);
        EXPECT_EQ(apart.takeFirst().at(1).value<RestaurantOrder>().orderId, placed->orderId);
    }
}

// A quick bill (no table) settled elsewhere without a line added here: the line goes on a new
// bill like it. Left-overs kept just before the till stopped are placed at its next start.
TEST_F(LeftOverLinesTest, AQuickBillsLeftOverGoesOnANewBillAlsoAfterARestart)
{
    // The till stops right after the close: the lines are kept, not placed.
    lines = std::make_unique<LeftOverLines>(*repository, service.get());
    RestaurantOrder bill = syncWait(service->startOrder(OrderContext::quickBill()));
    bill = bill.copyWith({.items = QList<CartItem>{dish(u"Tea"_s)}});
    ASSERT_TRUE(repository->save(bill));
    const RestaurantOrder seen = *repository->getById(bill.orderId);
    ASSERT_TRUE(repository->save(
        seen.copyWith({.items = QList<CartItem>{dish(u"Tea"_s), dish(u"Lassi"_s, 1, 1)}})));
    ASSERT_TRUE(closeElsewhere(seen));
    ASSERT_EQ(OrdersMadeHere::leftOverToPlace().size(), 1); // kept in the close's own step

    lines = std::make_unique<LeftOverLines>(*repository, service.get());
    lines->start();
    settle();

    const QString on = OrdersMadeHere::leftOverPlaced().value(bill.orderId);
    ASSERT_FALSE(on.isEmpty());
    const std::optional<RestaurantOrder> placed = repository->getById(on);
    ASSERT_TRUE(placed.has_value());
    EXPECT_EQ(placed->context.type, OrderType::quickBill);
    EXPECT_EQ(linesOf(*placed), u"Lassi 1 (1 sent)"_s);
}

// A lassi put on a quick bill here while another till cancelled it is kept aside; a third till
// then settled the bill with the lassi, and the account holds that paid bill over the cancel.
// The lassi was paid for there: it leaves the bill it was kept on, or the record while it waits.
TEST_F(LeftOverLinesTest, LinesKeptAsideForACancelThatLostLeaveTheirBillOnceThePaidBillStands)
{
    for (const bool placedFirst : {true, false}) {
        SCOPED_TRACE(placedFirst ? "placed before the paid bill arrives" : "still waiting");
        if (!placedFirst) // a till that stopped right after the cancel: nothing placed yet
            lines = std::make_unique<LeftOverLines>(*repository, service.get());
        RestaurantOrder bill = syncWait(service->startOrder(OrderContext::quickBill()));
        service->clearCurrentOrder();
        ASSERT_TRUE(repository->save(bill.copyWith({.items = QList<CartItem>{dish(u"Tea"_s)}})));
        const RestaurantOrder seen = *repository->getById(bill.orderId);
        ASSERT_TRUE(repository->save(
            seen.copyWith({.items = QList<CartItem>{dish(u"Tea"_s), dish(u"Lassi"_s)}})));
        const RestaurantOrder latest = *repository->getById(bill.orderId);

        RestaurantOrder cancelled = seen.copyWith({.status = OrderStatus::cancelled});
        cancelled.updatedAt = seen.updatedAt->addSecs(30);
        ASSERT_TRUE(repository->applyAccountClose(cancelled));
        if (placedFirst)
            settle();
        const QString on = OrdersMadeHere::leftOverPlaced().value(bill.orderId);
        ASSERT_EQ(on.isEmpty(), !placedFirst);
        if (placedFirst)
            ASSERT_EQ(linesOf(*repository->getById(on)), u"Lassi 1"_s);
        EXPECT_EQ(repository->keptAsideOf(bill.orderId).size(), 1);

        QSignalSpy told(repository.get(), &OrderRepository::paidAfterCancelHere);
        RestaurantOrder paid = latest.copyWith({.status = OrderStatus::paid});
        paid.updatedAt = seen.updatedAt->addSecs(40);
        paid.paymentEntries = {PaymentEntry{
            PaymentMethod::cash, OrderSummaryHelper::buildSummary(paid, GstSettings{}).grandTotal}};
        repository->applyAccountClose(paid);
        if (placedFirst) {
            QElapsedTimer waited;
            waited.start();
            while (!linesOf(*repository->getById(on)).isEmpty() && waited.elapsed() < 5000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            EXPECT_EQ(linesOf(*repository->getById(on)), QString());
        } else {
            lines->start();
            settle();
            EXPECT_TRUE(OrdersMadeHere::leftOverToPlace().isEmpty());
            EXPECT_FALSE(OrdersMadeHere::leftOverPlaced().contains(bill.orderId));
        }
        EXPECT_TRUE(repository->keptAsideOf(bill.orderId).isEmpty());
        EXPECT_EQ(told.count(), 1);
        EXPECT_EQ(repository->closedStatus(bill.orderId), OrderStatus::cancelled);
    }
}

// A room's bill settled elsewhere without a line added here: the line goes on the room's
// running bill that ran before that close, else on a bill of its own, in no room.
TEST_F(LeftOverLinesTest, ARoomBillsLeftOverStaysWithTheRoom)
{
    for (const bool roomRunsAnother : {false, true}) {
        SCOPED_TRACE(roomRunsAnother ? "the room runs another bill" : "the room runs none");
        const QString room = roomRunsAnother ? u"102"_s : u"101"_s;
        RestaurantOrder bill = syncWait(service->startRoomOrder(room));
        service->clearCurrentOrder();
        ASSERT_TRUE(repository->save(bill.copyWith({.items = QList<CartItem>{dish(u"Tea"_s)}})));
        const RestaurantOrder seen = *repository->getById(bill.orderId);
        ASSERT_TRUE(repository->save(
            seen.copyWith({.items = QList<CartItem>{dish(u"Tea"_s), dish(u"Soup"_s)}})));
        std::optional<RestaurantOrder> other;
        if (roomRunsAnother) { // a second bill of the room, made here while the first ran
            other = RestaurantOrder::create(u"ORD-ROOM-2"_s,
                                            OrderContext::roomService(std::nullopt, std::nullopt,
                                                                      room),
                                            localNow)
                        .copyWith({.items = QList<CartItem>{dish(u"Dal"_s)}});
            ASSERT_TRUE(repository->save(*other));
        }
        rooms.calls.clear();

        ASSERT_TRUE(closeElsewhere(seen));
        settle();

        const QString on = OrdersMadeHere::leftOverPlaced().value(bill.orderId);
        ASSERT_FALSE(on.isEmpty());
        if (roomRunsAnother) {
            EXPECT_EQ(on, other->orderId);
        }
        const std::optional<RestaurantOrder> placed = repository->getById(on);
        ASSERT_TRUE(placed.has_value());
        EXPECT_EQ(linesOf(*placed), roomRunsAnother ? u"Dal 1, Soup 1"_s : u"Soup 1"_s);
        if (roomRunsAnother) {
            EXPECT_EQ(placed->context.type, OrderType::roomService);
            EXPECT_EQ(placed->context.roomNo, room);
            EXPECT_TRUE(rooms.calls.contains(u"link %1 %2"_s.arg(room, on)))
                << rooms.calls.join(u"; "_s).toStdString();
        } else {
            EXPECT_EQ(placed->context.type, OrderType::quickBill);
            EXPECT_FALSE(placed->context.roomNo.has_value());
            EXPECT_EQ(placed->comments,
                      u"Lines of order %1 (room %2), closed elsewhere without them"_s.arg(
                          bill.orderId, room));
        }
    }
}

// The dish added here to a table's bill while another till settled it goes on a bill of the
// same sitting only: a bill that already ran on the table before that close. The next party's
// bill, opened after the close, never gets it, whatever the tills' clocks say: the settling
// till's may run ahead of the one that opens the next bill, and the till that opened a bill of
// the same sitting may run ahead of the settling one. Placed, the lines are logged as placed,
// never as waiting.
TEST_F(LeftOverLinesTest, LeftOverLinesGoOnlyOnABillOfTheSameSitting)
{
    struct Case
    {
        const char *name;
        bool nextParty;
        int settlingTillAhead;  // minutes
        int otherBillTillAhead; // minutes: the till that opened the table's other bill
    };
    const Case cases[] = {
        {"the next party's bill", true, 0, 0},
        {"a bill of the same sitting", false, 0, 0},
        {"the next party's bill, the settling till 10 minutes fast", true, 10, 0},
        {"a bill of the same sitting opened on a till 10 minutes fast", false, 0, 10},
    };
    int table = 10;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const bool nextParty = c.nextParty;
        addTable(++table);
        // The till is off while the other settles: the lines are placed when it starts.
        lines = std::make_unique<LeftOverLines>(*repository, service.get());
        RestaurantOrder bill = syncWait(service->startTableOrder(table));
        service->clearCurrentOrder();
        ASSERT_TRUE(repository->save(bill.copyWith({.items = QList<CartItem>{dish(u"Coffee"_s, 2, 2)}})));
        const RestaurantOrder seen = *repository->getById(bill.orderId);
        ASSERT_TRUE(repository->save(seen.copyWith(
            {.items = QList<CartItem>{dish(u"Coffee"_s, 2, 2), dish(u"Kulfi"_s, 1, 1)}})));
        std::optional<RestaurantOrder> other;
        if (!nextParty) { // a second bill of the table, running before the close
            other = RestaurantOrder::create(u"ORD-SAME-%1"_s.arg(table),
                                            OrderContext::dineIn(QString::number(table)),
                                            localNow.addSecs(60 * c.otherBillTillAhead))
                        .copyWith({.items = QList<CartItem>{dish(u"Tea"_s)}});
            ASSERT_TRUE(repository->save(*other));
        }
        ASSERT_TRUE(
            closeElsewhere(seen, OrderStatus::paid, localNow.addSecs(60 * c.settlingTillAhead)));
        ASSERT_EQ(OrdersMadeHere::leftOverToPlace().size(), 1);

        if (nextParty) { // the table is taken again after the close
            localNow = localNow.addSecs(300);
            utcNow = utcNow.addSecs(300);
            other = syncWait(service->startTableOrder(table));
            service->clearCurrentOrder();
            ASSERT_TRUE(repository->save(
                other->copyWith({.items = QList<CartItem>{dish(u"Coffee"_s, 2, 2)}})));
        } else {
            tables->linkOrderToTable(*other, table);
        }
        QSignalSpy apart(lines.get(), &LeftOverLines::keptApart);
        const LogCapture log;
        lines->start();
        settle();

        const QString on = OrdersMadeHere::leftOverPlaced().value(bill.orderId);
        ASSERT_FALSE(on.isEmpty());
        const RestaurantOrder running = *repository->getById(other->orderId);
        if (nextParty) {
            EXPECT_NE(on, other->orderId);
            EXPECT_EQ(linesOf(running), u"Coffee 2 (2 sent)"_s);
            EXPECT_EQ(linesOf(*repository->getById(on)), u"Kulfi 1 (1 sent)"_s);
            EXPECT_EQ(apart.count(), 1);
        } else {
            EXPECT_EQ(on, other->orderId);
            EXPECT_EQ(linesOf(running), u"Tea 1, Kulfi 1 (1 sent)"_s);
            EXPECT_EQ(apart.count(), 0);
        }
        EXPECT_EQ(log.matching(u"not placed yet"_s), QStringList());
        EXPECT_EQ(log.matching(u"are on order "_s + on).size(), 1);
    }
}

// Till B put three teas on a bill and this till heard of all three; B then restored a backup
// from when it had two and settled for two. The third tea is on no bill unless this till keeps
// it: it goes on the bill kept apart for it, with its identity, sent to the account in the same
// step, and the cashier is told; the same tea kept apart on another till joins it as one tea. A
// restore that B names only after its close (its first download since) keeps it apart then.
TEST_F(LeftOverLinesTest, ATeaForgottenByARestoreOfItsTillIsKeptApartOnOneBill)
{
    const QString tea = LineUnits::kindOf(dish(u"Tea"_s));
    for (const bool namedByTheClose : {true, false}) {
        SCOPED_TRACE(namedByTheClose ? "B settles after its restore"
                                     : "another till settles; B names its restore later");
        // A till of its own for each case: a restore heard of once is known here for good.
        const QString other = namedByTheClose ? u"till-B"_s : u"till-E"_s;
        RestaurantOrder bill = syncWait(service->startOrder(OrderContext::quickBill()));
        service->clearCurrentOrder();
        const auto copyFrom = [&](const QString &source, int teas, int seconds) {
            RestaurantOrder copy = bill.copyWith({.items = QList<CartItem>{dish(u"Tea"_s, teas)}});
            copy.lineUnits = LineUnits{}.noted(copy.items, source);
            copy.updatedAt = bill.updatedAt->addSecs(seconds);
            return copy;
        };
        const RestaurantOrder threeTeas = copyFrom(other, 3, 10);
        ASSERT_TRUE(SyncGuard::runAsRemote([&] { return repository->save(threeTeas); }));

        RestaurantOrder paid = copyFrom(other, 2, 30).copyWith({.status = OrderStatus::paid});
        if (namedByTheClose)
            paid.lineUnits = paid.lineUnits.withSource(other + u"@1"_s);
        paid.paymentEntries = {PaymentEntry{
            PaymentMethod::cash, OrderSummaryHelper::buildSummary(paid, GstSettings{}).grandTotal}};
        QSignalSpy told(lines.get(), &LeftOverLines::keptApart);
        sync.clear();
        ASSERT_TRUE(SyncGuard::runAsRemote([&] { return repository->save(paid); }));
        EXPECT_EQ(repository->closedStatus(bill.orderId), OrderStatus::paid);
        const QString apartId = OrderMerge::keptApartId(bill.orderId);
        if (!namedByTheClose) {
            EXPECT_FALSE(repository->getById(apartId)) << "B keeps its own units until it is "
                                                          "known to have forgotten them";
            // B's first download since its restore names it on the copy B still ran.
            RestaurantOrder named = copyFrom(other, 2, 20);
            named.lineUnits = named.lineUnits.withSource(other + u"@1"_s);
            SyncGuard::runAsRemote([&] { return repository->save(named); });
        }
        const std::optional<RestaurantOrder> apart = repository->getById(apartId);
        ASSERT_TRUE(apart);
        EXPECT_EQ(linesOf(*apart), u"Tea 1"_s);
        EXPECT_EQ(apart->lineUnits.unitIds(tea), QStringList{other + u"#3"_s});
        EXPECT_TRUE(sync.pushed.contains(u"order "_s + apartId));
        EXPECT_EQ(told.count(), 1);

        // Another till kept the same tea apart: one tea.
        RestaurantOrder fromC = *apart;
        fromC.updatedAt = apart->updatedAt->addSecs(5);
        SyncGuard::runAsRemote([&] { return repository->save(fromC); });
        EXPECT_EQ(linesOf(*repository->getById(apartId)), u"Tea 1"_s);
        // Heard again, the copy from before the close keeps nothing more.
        SyncGuard::runAsRemote([&] { return repository->save(threeTeas); });
        EXPECT_EQ(linesOf(*repository->getById(apartId)), u"Tea 1"_s);
        EXPECT_EQ(told.count(), 1);
    }
}
