/*
 * Settles orders through the checkout helper and checks what each run leaves behind: the paid
 * record in the month's store, the day's summary, the stock, the table, the copy pushed to the
 * account and the message to the guest. The usual path is a dish, an order on a table, its bill
 * with the tenders, then the settlement, after which the stores themselves are read back. A bill
 * that may not be settled comes back as an AppException and must leave no trace in the stores. An
 * order that is gone gives an empty result and a toast instead. Further tests cover repeated
 * settlements, kitchen tickets and the wording of the message.
 */
#include "checkout_fixture.h"

#include "core/exceptions/app_exception.h"
#include "core/utils/iso_time.h"

#include <QJsonArray>
#include <QTimer>

#include <qcoro/qcorotimer.h>

using namespace Qt::StringLiterals;

namespace {

// Waits without blocking: the coroutine is suspended while the event loop runs on, so another
// settlement can happen in the meantime. A plain sleep would hold up both.
QCoro::Task<> pause(int ms)
{
    // The timer lives in the coroutine's frame, so it survives the suspension it is waited on in.
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
}

} // namespace

class CheckoutTest : public CheckoutFixture
{
protected:
    [[nodiscard]] QJsonObject storedRecord(const QString &orderId) const
    {
        // Looks in the store for March 2026 only, the month of the fixture's clock. A record that
        // is not there gives an empty object, so the checks on its fields fail instead of
        // crashing.
        return history->openBoxIfNeeded(u"orders_2026_03"_s).value(orderId).toObject();
    }
    // The month stores that hold a record.
    [[nodiscard]] QStringList filedMonths() const { return history->getAllOrderBoxes(); }
    [[nodiscard]] int ordersOfTheDay() const
    {
        // Counts the day the clock shows now, so moving the clock moves the day as well. A day
        // without a summary reads as 0.
        return summaries->day(now).value(u"totalOrders"_s).toInt();
    }
};

TEST_F(CheckoutTest, SettlingATableStoresThePaidOrderDeductsStockThanksTheGuestAndFreesTheTable)
{
    const Product paneer = dish(u"p-paneer"_s, u"Paneer Tikka"_s, 250, 10);
    const Product naan = dish(u"p-naan"_s, u"Butter Naan"_s, 50, 30);
    // 2 x 250 and 4 x 50 make the 700 before tax.
    const RestaurantOrder order = tableOrder(4, {line(paneer, 2), line(naan, 4)});
    const OrderSummary bill = paidInCash(order.orderId); // 700 + 5 % GST = 735
    ASSERT_DOUBLE_EQ(bill.grandTotal, 735.0);
    // Starts from the details the order already has, so only the name and the phone differ from
    // it.
    CustomerDetailsResult guest = CustomerDetailsResult::fromOrderContext(order.context);
    guest.name = u"Asha"_s;
    guest.phone = u"+919812345678"_s;

    const auto result = settle(order.orderId, bill, guest);

    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->alreadyPaid);
    EXPECT_DOUBLE_EQ(result->receipt.finalTotal, 735.0);
    EXPECT_EQ(result->receipt.customerName, u"Asha"_s);
    ASSERT_EQ(result->receipt.paymentEntries.size(), 1);

    // The paid record in March's store, with the documented keys.
    const QJsonObject record = storedRecord(order.orderId);
    EXPECT_EQ(record.value(u"status"_s).toString(), u"paid"_s);
    EXPECT_EQ(record.value(u"orderId"_s).toString(), order.orderId);
    // Local time of the fixture's clock, written without a zone.
    EXPECT_EQ(record.value(u"time"_s).toString(), u"2026-03-10T13:30:00.000"_s);
    EXPECT_EQ(record.value(u"items"_s).toArray().size(), 2);
    EXPECT_TRUE(record.value(u"gstEnabled"_s).toBool());
    EXPECT_DOUBLE_EQ(record.value(u"gstPercent"_s).toDouble(), 5.0);
    EXPECT_EQ(record.value(u"context"_s).toObject().value(u"customerName"_s).toString(),
              u"Asha"_s);
    const QJsonObject figures = record.value(u"financialSummary"_s).toObject();
    EXPECT_DOUBLE_EQ(figures.value(u"finalTotal"_s).toDouble(), 735.0);
    // The bill before tax and the tax on it are kept apart: 700 and 35 give the 735 above.
    EXPECT_DOUBLE_EQ(figures.value(u"originalSubtotal"_s).toDouble(), 700.0);
    EXPECT_DOUBLE_EQ(figures.value(u"discountedGst"_s).toDouble(), 35.0);

    // The day's summary, the stock, the cloud, the message and the analytics.
    EXPECT_EQ(ordersOfTheDay(), 1);
    EXPECT_DOUBLE_EQ(summaries->day(now).value(u"finalTotal"_s).toDouble(), 735.0);
    // 10 less the 2 sold, and below 30 less the 4 sold.
    EXPECT_EQ(stockOf(u"p-paneer"_s), 8);
    EXPECT_EQ(stockOf(u"p-naan"_s), 26);
    // The last push is the one that counts, since the order may also have been pushed while it was
    // running. The position serves for both lists, and must be checked first because a missing
    // entry gives -1.
    const qsizetype pushed = sync.pushed.lastIndexOf(u"order "_s + order.orderId);
    ASSERT_GE(pushed, 0);
    EXPECT_EQ(sync.pushedMaps.at(pushed).value(u"status"_s).toString(), u"paid"_s);
    EXPECT_FALSE(sync.pushedMaps.at(pushed).value(u"billedAt"_s).isNull());
    ASSERT_EQ(messages.sent.size(), 1);
    // The recorder puts the number in front of the text, so this one comparison covers the
    // receiver and the wording.
    EXPECT_EQ(messages.sent.first(),
              u"+919812345678 Hi Asha, thanks for dining at Spice Route! Your bill total was "
              u"₹735.00 (Order #%1). We hope to see you again soon."_s.arg(order.orderId));
    EXPECT_EQ(sales.orders, QStringList{order.orderId});

    // The settlement itself removed the order and freed its table and rooms; the caller opens
    // the next bill.
    EXPECT_FALSE(orders->getById(order.orderId).has_value());
    // The order itself is gone from the store, but its mark stays behind so that the closed order
    // remains final.
    EXPECT_TRUE(orders->hasTombstone(order.orderId));
    EXPECT_EQ(tables->getTable(4)->status, TableStatus::available);
    EXPECT_FALSE(tables->getTable(4)->activeOrderId.has_value());
    EXPECT_EQ(rooms.released, QStringList{order.orderId});
    const RestaurantOrder next = syncWait(helper->openNextQuickBill());
    EXPECT_NE(next.orderId, order.orderId);
    EXPECT_EQ(next.context.type, OrderType::quickBill);
    // The new bill also becomes the current one; creating it is a separate call that the
    // settlement does not make.
    EXPECT_EQ(active->currentOrderId(), next.orderId);
    EXPECT_TRUE(screen.toasts.isEmpty());
}

// Double F9 or two windows: the second run comes while the first is still printing its bill.
// The order is stored, counted, deducted and messaged once; the second finds it settled.
TEST_F(CheckoutTest, TwoOverlappingSettlementsOfOneOrderTakeEffectOnce)
{
    const Product tea = dish(u"p-tea"_s, u"Masala Tea"_s, 40, 20);
    const RestaurantOrder order = tableOrder(2, {line(tea, 3)});
    const OrderSummary bill = paidInCash(order.orderId);
    CustomerDetailsResult guest = CustomerDetailsResult::fromOrderContext(order.context);
    guest.phone = u"+919800000001"_s;

    // Takes one entry for each run that got a result. A run that finds no order adds nothing, so
    // the list also tells how many settlements went through.
    QList<bool> repeats;
    // As the cart panel settles: checkout, print (a wait), release.
    auto settleAndPrint = [&](int printMs) -> QCoro::Task<> {
        // The settlement has no wait in it, so its effects are complete before the pause that
        // stands for printing begins.
        const auto result = settle(order.orderId, bill, guest);
        if (!result)
            co_return;
        repeats << result->alreadyPaid;
        co_await pause(printMs);
    };
    // A task runs at once up to its first wait, so the first order is settled here and then prints
    // for 30 ms. The second starts during that time, finds the order gone and ends without
    // printing. The lambda must outlive both tasks, because they reach its captures through it.
    auto first = settleAndPrint(30);
    auto second = settleAndPrint(10);
    syncWait(std::move(first));
    syncWait(std::move(second));

    EXPECT_EQ(repeats, (QList<bool>{false}));
    EXPECT_EQ(screen.toasts, QStringList{u"error: Order not found. Please reopen table"_s});
    EXPECT_EQ(ordersOfTheDay(), 1);
    EXPECT_DOUBLE_EQ(summaries->day(now).value(u"finalTotal"_s).toDouble(), bill.grandTotal);
    // 20 less 3, deducted once; a second run would have left 14.
    EXPECT_EQ(stockOf(u"p-tea"_s), 17);
    EXPECT_EQ(messages.sent.size(), 1);
    EXPECT_EQ(sales.orders.size(), 1);
    qsizetype paidPushes = 0;
    // Adds 1 for each pushed map with the status paid. Pushes of the order while it was running
    // are passed over.
    for (const QJsonObject &map : sync.pushedMaps)
        paidPushes += map.value(u"status"_s).toString() == u"paid"_s;
    EXPECT_EQ(paidPushes, 1);
    EXPECT_EQ(history->getOrderById(order.orderId)->status, u"paid"_s);
}

// A paid order settled again later (a running copy an interrupted settlement of an older
// version left) is found paid in whatever month the first settlement filed it.
TEST_F(CheckoutTest, ARepeatedSettlementAfterMidnightAtTheMonthsEndStillFindsItPaid)
{
    const Product tea = dish(u"p-tea"_s, u"Masala Tea"_s, 40, 20);
    const RestaurantOrder order = tableOrder(2, {line(tea, 1)});
    const OrderSummary bill = paidInCash(order.orderId);
    // Copied before the settlement, which removes the order from the store; the copy is what
    // leaveRunning puts back.
    const RestaurantOrder running = *orders->getById(order.orderId);
    // The last second of March. The second settlement comes two seconds later, when the current
    // month is already April.
    now = QDateTime(QDate(2026, 3, 31), QTime(23, 59, 59));
    ASSERT_FALSE(settle(order.orderId, bill)->alreadyPaid);
    leaveRunning(running);
    now = QDateTime(QDate(2026, 4, 1), QTime(0, 0, 1));
    // Only the March store holds the record, so a look at the current month alone would miss it
    // and sell the order a second time.
    EXPECT_TRUE(settle(order.orderId, bill)->alreadyPaid);
    EXPECT_FALSE(orders->getById(order.orderId).has_value()); // finished this time
    // 20 less 1: the repeated run finished the order but did not deduct again.
    EXPECT_EQ(stockOf(u"p-tea"_s), 19);
    // No April store with a second record has come into being.
    EXPECT_EQ(filedMonths(), QStringList{u"orders_2026_03"_s});
}

// The bill was settled on another till (the history holds the account's record) while this
// till still runs it, a dish of its own on it that looks like one of the other till's. The
// settle here answers "already paid" and leaves the running order to the account's closed copy,
// which keeps that dish aside; it is not released here on the strength of a look-alike bill.
TEST_F(CheckoutTest, ABillPaidOnAnotherTillIsLeftToTheAccountsClose)
{
    const Product tea = dish(u"p-tea"_s, u"Masala Tea"_s, 40, 20);
    const RestaurantOrder order = tableOrder(2, {line(tea, 2)});
    const OrderSummary bill = paidInCash(order.orderId);
    // Plays the record the other till would have sent: the same order with the status paid and a
    // billing time. It goes into the history only, so this till's running order is untouched.
    QJsonObject paid = order.copyWith({.status = OrderStatus::paid}).toMap();
    paid.insert(u"billedAt"_s, IsoTime::format(now));
    history->applyRemoteHistoryOrder(paid);

    const std::optional<CheckoutResult> result = settle(order.orderId, bill);
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->alreadyPaid);
    // In the test above a repeated settlement removed the running order. Here the paid record came
    // from the account, so the order and its table stay as they are.
    EXPECT_TRUE(orders->getById(order.orderId).has_value());
    EXPECT_EQ(tables->getTable(2)->activeOrderId, order.orderId);
    EXPECT_EQ(stockOf(u"p-tea"_s), 20); // the other till's sale
}

TEST_F(CheckoutTest, ASettlementIsRefusedWhenTheOrderChangedAfterThePaymentWasTaken)
{
    const Product tea = dish(u"p-tea"_s, u"Masala Tea"_s, 40, 20);
    const Product cake = dish(u"p-cake"_s, u"Carrot Cake"_s, 120, 5);
    const RestaurantOrder order = tableOrder(6, {line(tea, 2)});
    // 2 x 40 is 80, with 4 GST. This summary keeps its total when the order changes below.
    const OrderSummary bill = paidInCash(order.orderId); // 84
    // Another window adds a line while the payment dialog is open.
    active->replaceOrderItems(order.orderId, {line(tea, 2), line(cake, 1)});

    try {
        // The summary says 84 while the stored order now comes to 210, so this must throw. If it
        // does not, FAIL ends the test before the checks below can mislead.
        settle(order.orderId, bill);
        FAIL() << "the stale bill was settled";
    } catch (const AppException &e) {
        EXPECT_EQ(e.message(), u"Order changed — please review the bill"_s);
    }
    // The refusal has to come before the first write: no record, no count for the day, no stock
    // taken and no message sent.
    EXPECT_TRUE(filedMonths().isEmpty());
    EXPECT_EQ(ordersOfTheDay(), 0);
    EXPECT_EQ(stockOf(u"p-tea"_s), 20);
    EXPECT_EQ(stockOf(u"p-cake"_s), 5);
    EXPECT_TRUE(messages.sent.isEmpty());

    // Paid again for the bill as it is now, it settles.
    const auto result = settle(order.orderId, paidInCash(order.orderId));
    // This summary was built from the stored order again, so it includes the cake and matches what
    // is being settled.
    ASSERT_TRUE(result.has_value());
    EXPECT_DOUBLE_EQ(result->receipt.finalTotal, 210.0); // 200 + 10 GST
    EXPECT_EQ(stockOf(u"p-cake"_s), 4);
}

TEST_F(CheckoutTest, TheTendersMustMeetTheBill)
{
    const Product thali = dish(u"p-thali"_s, u"Veg Thali"_s, 945, 50); // 992.25 with GST
    const RestaurantOrder order = tableOrder(1, {line(thali, 1)});
    // Built without tenders; each case below adds its own to the same bill.
    const OrderSummary bill = OrderSummaryHelper::buildSummary(*orders->getById(order.orderId),
                                                               GstSettings::from(settings));
    // 945 and 47.25 GST make 992.25, which the bill rounds to the whole rupee. The tenders are
    // measured against 992, not against the exact sum.
    ASSERT_DOUBLE_EQ(bill.grandTotal, 992.0);

    struct Case
    {
        const char *name;
        QList<PaymentEntry> payments;
        QString refusal; // empty: settles
    };
    // 500 + 491.98 is 0.02 short and refused, 500 + 491.99 is 0.01 short and passes. Too much is
    // refused as well as too little. The passing case has to stay last, because all cases share
    // one order and settling removes it.
    const Case cases[] = {
        {"no tender at all", {}, u"No payment recorded for this bill"_s},
        {"two paise short", {{PaymentMethod::cash, 500}, {PaymentMethod::upi, 491.98}},
         u"Payment total (₹991.98) does not match the bill (₹992.00)"_s},
        {"overpaid by eight rupees", {{PaymentMethod::cash, 1000}},
         u"Payment total (₹1000.00) does not match the bill (₹992.00)"_s},
        {"one paisa short passes", {{PaymentMethod::cash, 500}, {PaymentMethod::card, 491.99}},
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.refusal.isEmpty()) {
            EXPECT_TRUE(settle(order.orderId, bill.copyWith(c.payments)).has_value());
            EXPECT_EQ(ordersOfTheDay(), 1);
            // The checks below expect an unsold bill, so the case that settles must not reach
            // them.
            continue;
        }
        try {
            settle(order.orderId, bill.copyWith(c.payments));
            ADD_FAILURE() << "settled";
        } catch (const AppException &e) {
            EXPECT_EQ(e.message(), c.refusal);
        }
        // Checked after each refusal, so a case that left something behind is named by its trace
        // instead of showing up in a later one.
        EXPECT_EQ(ordersOfTheDay(), 0);
        EXPECT_EQ(stockOf(u"p-thali"_s), 50);
    }
}

TEST_F(CheckoutTest, AFreeBillSettlesWithoutATender)
{
    const Product water = dish(u"p-water"_s, u"Water"_s, 0);
    const RestaurantOrder order = tableOrder(3, {line(water, 2)});
    // Water costs 0, so the total is 0 with GST as well and there is no amount for a tender to
    // meet. The order has a line, which sets it apart from the empty bills in the next test.
    const auto result = settle(order.orderId, paidInCash(order.orderId).copyWith({}));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(storedRecord(order.orderId).value(u"status"_s).toString(), u"paid"_s);
}

TEST_F(CheckoutTest, ABillWithNoLinesIsNotSettled)
{
    // Opened and left empty, or emptied by take-offs: nothing is sold, so nothing is paid.
    const Product tea = dish(u"p-tea"_s, u"Tea"_s, 20);
    // Set up by hand rather than with tableOrder, which would replace the items. This order stays
    // just as it was started, while the second one gets a line and loses it again.
    TableModel table;
    table.tableNumber = 4;
    table.floorId = u"floor_1"_s;
    tables->save(table);
    const RestaurantOrder opened = syncWait(active->startTableOrder(4));
    const RestaurantOrder emptied = tableOrder(5, {line(tea, 1)});
    active->replaceOrderItems(emptied.orderId, {});
    for (const QString &id : {opened.orderId, emptied.orderId}) {
        SCOPED_TRACE(id.toStdString());
        ASSERT_TRUE(orders->getById(id).has_value());
        try {
            // The total is 0 here too, as on the free bill above that settles. The refusal
            // therefore has to come from the missing lines and not from the amount.
            settle(id, paidInCash(id).copyWith({}));
            ADD_FAILURE() << "settled";
        } catch (const AppException &e) {
            EXPECT_EQ(e.message(), u"Please add at least one item to the cart."_s);
        }
        // A refused empty bill stays stored and open, so dishes can still be added to it.
        ASSERT_TRUE(orders->getById(id).has_value());
        EXPECT_EQ(orders->getById(id)->status, OrderStatus::open);
    }
    EXPECT_EQ(ordersOfTheDay(), 0);
}

TEST_F(CheckoutTest, LineMapsCarryTheirAmountsWithAddOnsChargedPerUnit)
{
    Product biryani = dish(u"p-biryani"_s, u"Biryani"_s, 100);
    CartItem item = line(biryani, 2);
    // The variant's price takes the place of the base price: the line is charged 2 x 120 = 240,
    // not 2 x 100. The base price is still recorded beside it.
    item.variant = ProductVariant(u"Large"_s, 120);
    // Each add-on is charged for every unit of the dish: 2 x (20 + 10) = 60, which makes 300 with
    // the 240 of the dish.
    item.addOns = {ProductAddOn(u"Raita"_s, 20), ProductAddOn(u"Salan"_s, 10)};
    item.specialNotes = u"less spicy"_s;

    struct Case
    {
        const char *name;
        bool gstEnabled;
        // What depends on the GST switch; the other figures of the line are the same in both
        // cases.
        double gstAmount, lineTotal, recordGstPercent;
    };
    // With GST on, 5 % of 300 is 15 and the line comes to 315. With it off, the line stays at 300
    // and the record as a whole shows 0 percent.
    const Case cases[] = {{"GST on", true, 15, 315, 5.0}, {"GST off", false, 0, 300, 0.0}};
    int table = 10;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the order is opened and billed, so the bill and the settlement work with the
        // same switch.
        settings.gstEnabled = c.gstEnabled;
        // Each case gets a table of its own, 11 and then 12.
        const RestaurantOrder order = tableOrder(++table, {item});
        ASSERT_TRUE(settle(order.orderId, paidInCash(order.orderId)).has_value());
        const QJsonObject record = storedRecord(order.orderId);
        const QJsonObject map = record.value(u"items"_s).toArray().first().toObject();
        EXPECT_EQ(map.value(u"productName"_s).toString(), u"Biryani"_s);
        EXPECT_DOUBLE_EQ(map.value(u"basePrice"_s).toDouble(), 100);
        EXPECT_EQ(map.value(u"variantName"_s).toString(), u"Large"_s);
        EXPECT_DOUBLE_EQ(map.value(u"variantPrice"_s).toDouble(), 120);
        EXPECT_EQ(map.value(u"quantity"_s).toInt(), 2);
        EXPECT_DOUBLE_EQ(map.value(u"baseAmount"_s).toDouble(), 240);
        EXPECT_DOUBLE_EQ(map.value(u"addonsAmount"_s).toDouble(), 60);
        EXPECT_DOUBLE_EQ(map.value(u"taxableAmount"_s).toDouble(), 300);
        // The line keeps the rate of 5 with GST switched off as well; only its amount and the rate
        // of the whole record drop to 0.
        EXPECT_DOUBLE_EQ(map.value(u"gstPercent"_s).toDouble(), 5.0);
        EXPECT_DOUBLE_EQ(map.value(u"gstAmount"_s).toDouble(), c.gstAmount);
        EXPECT_DOUBLE_EQ(map.value(u"lineTotal"_s).toDouble(), c.lineTotal);
        EXPECT_EQ(map.value(u"specialNotes"_s).toString(), u"less spicy"_s);
        const QJsonArray addons = map.value(u"addons"_s).toArray();
        ASSERT_EQ(addons.size(), 2);
        // The add-on takes the quantity of its dish, so one Raita at 20 on 2 units is recorded as
        // 2 for 40.
        EXPECT_EQ(addons.at(0).toObject().value(u"quantity"_s).toInt(), 2);
        EXPECT_DOUBLE_EQ(addons.at(0).toObject().value(u"total"_s).toDouble(), 40);
        EXPECT_DOUBLE_EQ(record.value(u"gstPercent"_s).toDouble(), c.recordGstPercent);
    }
}

TEST_F(CheckoutTest, AKitchenTicketPrintsOnlyNewUnitsAndMarksThemSent)
{
    const Product dal = dish(u"p-dal"_s, u"Dal Makhani"_s, 180);
    const Product roti = dish(u"p-roti"_s, u"Tandoori Roti"_s, 25);
    // Of the 3 dal one is already in the kitchen, so 2 are new. Both roti have been sent, so that
    // line has nothing to print.
    const RestaurantOrder order = tableOrder(5, {line(dal, 3, 1), line(roti, 2, 2)});
    // Without tenders, since a kitchen ticket takes no payment.
    const OrderSummary bill = OrderSummaryHelper::buildSummary(*orders->getById(order.orderId),
                                                               GstSettings::from(settings));

    // Not final and of the kitchen kind: the order keeps running afterwards.
    const auto kot = helper->processCheckout(&screen, std::nullopt, true, false, order.orderId,
                                             ReceiptType::kot, bill);
    ASSERT_TRUE(kot.has_value());
    // The roti line is left out altogether instead of appearing with a quantity of 0.
    ASSERT_EQ(kot->printedItems.size(), 1);
    ASSERT_TRUE(kot->receipt.kotItems.has_value());
    ASSERT_EQ(kot->receipt.kotItems->size(), 1);
    EXPECT_EQ(kot->receipt.kotItems->first().name, u"Dal Makhani"_s);
    EXPECT_EQ(kot->receipt.kotItems->first().qty, 2); // the unit sent before is not cooked again
    // Nothing counts as sent before the ticket printed.
    EXPECT_EQ(orders->getById(order.orderId)->items.at(0).printedQty, 1);
    // A separate step for the caller to take once the ticket is out. It gets the result of the
    // checkout, which lists what that ticket printed.
    helper->markTicketSent(order.orderId, *kot);
    // The two new units reached the kitchen as a round of their own.
    const RestaurantOrder after = *orders->getById(order.orderId);
    // The dal line is split into the unit sent before and the 2 sent now, followed by the
    // untouched roti, so two lines become three.
    ASSERT_EQ(after.items.size(), 3);
    EXPECT_EQ(after.items.at(0).printedQty, 1);
    EXPECT_EQ(after.items.at(1).qty, 2);
    EXPECT_EQ(after.items.at(1).printedQty, 2);
    EXPECT_EQ(after.items.at(2).printedQty, 2);
    EXPECT_TRUE(filedMonths().isEmpty()); // a ticket stores no paid order
    EXPECT_TRUE(sales.orders.isEmpty());

    // Everything is in the kitchen now: a second ticket has nothing to print.
    const auto again = helper->processCheckout(&screen, std::nullopt, true, false, order.orderId,
                                               ReceiptType::kot, bill);
    // Having nothing to print is no error: the caller gets an empty result and the user an info
    // toast.
    EXPECT_FALSE(again.has_value());
    EXPECT_EQ(screen.toasts, QStringList{u"info: No new items to print"_s});
}

TEST_F(CheckoutTest, AMissingOrderIsToldOnTheScreen)
{
    // The order is looked up before the bill matters, so an empty summary will do here.
    EXPECT_FALSE(helper
                     ->processCheckout(&screen, std::nullopt, true, true, u"ORD-GONE"_s,
                                       ReceiptType::customer, OrderSummary{})
                     .has_value());
    EXPECT_EQ(screen.toasts, QStringList{u"error: Order not found. Please reopen table"_s});
    // The service below the helper has no screen to report to. For the same missing order it
    // throws, with the id in the message, where the helper shows a toast and returns nothing.
    try {
        (void)checkout->checkout({.orderId = u"ORD-GONE"_s, .isFinal = true});
        FAIL();
    } catch (const AppException &e) {
        EXPECT_EQ(e.message(), u"Order not found: ORD-GONE"_s);
    }
}

TEST_F(CheckoutTest, TheThankYouMessageNeedsTheSwitchAndAPhone)
{
    // The text is made from the receipt and the settings alone, so no order has to be stored. The
    // name is blank and the phone has blanks around it, to show how both are read.
    const ReceiptData receipt{.orderId = u"ORD-1"_s,
                              .customerName = u"  "_s,
                              .customerPhone = u" +919800000002 "_s,
                              .finalTotal = 457};
    // A name of blanks counts as no name, so the greeting with "Hi" is dropped and the text starts
    // with a capital "Thanks". Blanks around the number do not prevent the message.
    EXPECT_EQ(CheckoutService::thankYouMessage(receipt, settings),
              u"Thanks for dining at Spice Route! Your bill total was ₹457.00 (Order #ORD-1). We "
              u"hope to see you again soon."_s);
    ReceiptData blankPhone = receipt;
    // A number made of blanks counts as none, so there is no message even though the switch is on.
    blankPhone.customerPhone = u"   "_s;
    EXPECT_FALSE(CheckoutService::thankYouMessage(blankPhone, settings).has_value());
    AppSettings off = settings;
    off.notifyCustomerEnabled = false;
    // Uses the receipt with the usable phone again, so only the switch can be the reason for the
    // missing message.
    EXPECT_FALSE(CheckoutService::thankYouMessage(receipt, off).has_value());
}

// The paid copy the account keeps is what every other device reads the bill from: it carries
// what the history record here carries, the split tenders first of all.
TEST_F(CheckoutTest, ThePaidCopySentToTheAccountCarriesTheHistoryRecordsTendersAndFigures)
{
    const Product thali = dish(u"p-thali"_s, u"Veg Thali"_s, 400);
    const RestaurantOrder order = tableOrder(6, {line(thali, 3)});
    OrderSummary bill = paidInCash(order.orderId); // 1200 + 5 % GST = 1260
    ASSERT_DOUBLE_EQ(bill.grandTotal, 1260.0);
    // The single cash entry is replaced by two that still add up to the bill: 520 + 740 = 1260.
    bill = bill.copyWith({PaymentEntry{PaymentMethod::cash, 520.0},
                          PaymentEntry{PaymentMethod::upi, 740.0}});

    ASSERT_TRUE(settle(order.orderId, bill).has_value());

    const QJsonObject record = storedRecord(order.orderId);
    // The latest push of this order, since earlier ones may show it still running.
    const qsizetype pushed = sync.pushed.lastIndexOf(u"order "_s + order.orderId);
    ASSERT_GE(pushed, 0);
    const QJsonObject paid = sync.pushedMaps.at(pushed);
    EXPECT_EQ(paid.value(u"status"_s).toString(), u"paid"_s);
    const QJsonArray tenders = paid.value(u"paymentEntries"_s).toArray();
    ASSERT_EQ(tenders.size(), 2);
    // The two lists are compared whole, so each tender has to agree in all its fields and in its
    // place. The UPI part stays second, as it was entered.
    EXPECT_EQ(tenders, record.value(u"financialSummary"_s).toObject().value(u"paymentEntries"_s));
    EXPECT_EQ(tenders.at(1).toObject().value(u"method"_s).toString(), u"upi"_s);
    EXPECT_DOUBLE_EQ(paid.value(u"finalTotal"_s).toDouble(), 1260.0);
    // The time of the record is called billedAt in the pushed copy; both must hold the same text,
    // not just the same moment.
    EXPECT_EQ(paid.value(u"billedAt"_s), record.value(u"time"_s));
    EXPECT_EQ(paid.value(u"financialSummary"_s), record.value(u"financialSummary"_s));
    // Likewise the record's items travel as billItems, with the amounts worked out for each line.
    EXPECT_EQ(paid.value(u"billItems"_s), record.value(u"items"_s));
    EXPECT_EQ(paid.value(u"gstPercent"_s), record.value(u"gstPercent"_s));
    EXPECT_EQ(paid.value(u"gstEnabled"_s), record.value(u"gstEnabled"_s));
}
