/*
 * Checks settling a table's order straight from a screen: the service opens the payment dialog for
 * the order as stored, and on completion stores the paid record, removes the running order and
 * frees its table. Each test puts an order on a table, starts the settlement, answers the dialog
 * and then compares the stores with the task's result. True means paid, false means nothing was
 * settled, and an error means the order changed while the dialog was open.
 */
#include "checkout_ui_fixture.h"

#include "features/checkout/ui/payment_confirmation_dialog.h"
#include "features/checkout/ui/quick_settle_service.h"

using namespace Qt::StringLiterals;

namespace {

class QuickSettleTest : public CheckoutUiFixture
{
protected:
    PaymentConfirmationDialog *dialog() const
    {
        return host->open<PaymentConfirmationDialog>();
    }
    [[nodiscard]] QJsonObject storedRecord(const QString &orderId) const
    {
        // Reads one month's box only. An order stored under another month gives an empty object,
        // so the status checks would fail.
        return history->openBoxIfNeeded(u"orders_2026_03"_s).value(orderId).toObject();
    }
    [[nodiscard]] TableStatus tableStatus(int number) const
    {
        // The table number must exist, since the result is used without a check.
        return tables->getTable(number)->status;
    }
};

TEST_F(QuickSettleTest, ACancelledDialogLeavesTheTableRunning)
{
    const Product paneer = dish(u"p-paneer"_s, u"Paneer Tikka"_s, 250);
    const RestaurantOrder order = tableOrder(4, {line(paneer, 2)});
    // Both ways out use the same order, which works only because the first one leaves it stored
    // and running.
    for (const char *way : {"cancel", "close button"}) {
        SCOPED_TRACE(way);
        auto settled = startTask(QuickSettleService::settle(host->window, order));
        settleEvents();
        PaymentConfirmationDialog *d = dialog();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->titleBar()->title(), u"Confirm Payment"_s);
        click(std::string_view(way) == "cancel"
                  ? child(d, u"cancelPaymentButton"_s)
                  : d->titleBar()->findChild<QWidget *>(u"dialogCloseButton"_s));
        settleEvents();
        ASSERT_TRUE(settled->done);
        EXPECT_EQ(settled->value, std::optional<bool>(false));
        EXPECT_TRUE(orders->getById(order.orderId).has_value());
        EXPECT_EQ(tableStatus(4), TableStatus::running);
        EXPECT_TRUE(history->getAllOrderBoxes().isEmpty());
    }
}

TEST_F(QuickSettleTest, ThePaidOrderIsStoredAndItsTableAndRoomsFreed)
{
    const Product paneer = dish(u"p-paneer"_s, u"Paneer Tikka"_s, 250);
    const Product naan = dish(u"p-naan"_s, u"Butter Naan"_s, 50);
    // The caller holds a copy drawn before the naan was added: the bill is the stored order's.
    const RestaurantOrder early = tableOrder(5, {line(paneer, 2)});
    // The stored order now comes to 2 x 250 plus 4 x 50, which is 700, and 5% GST makes 735. The
    // caller's old copy would have given 525.
    active->replaceOrderItems(early.orderId, {line(paneer, 2), line(naan, 4)});

    auto settled = startTask(QuickSettleService::settle(host->window, early));
    settleEvents();
    PaymentConfirmationDialog *d = dialog();
    ASSERT_NE(d, nullptr);
    EXPECT_DOUBLE_EQ(d->inputs().grandTotal, 735.0); // 700 + 5 % GST
    EXPECT_DOUBLE_EQ(d->inputs().tax, 35.0);
    click(child(d, u"methodTile_upi"_s));
    click(child(d, u"completePaymentButton"_s));
    settleEvents();

    ASSERT_TRUE(settled->done) << settled->error.toStdString();
    EXPECT_EQ(settled->value, std::optional<bool>(true));
    const QJsonObject record = storedRecord(early.orderId);
    EXPECT_EQ(record.value(u"status"_s).toString(), u"paid"_s);
    EXPECT_FALSE(orders->getById(early.orderId).has_value());
    EXPECT_EQ(tableStatus(5), TableStatus::available);
    // The rooms are released under the order's ID, and exactly once.
    EXPECT_EQ(rooms.released, QStringList{early.orderId});
    // Toasts never time out in these tests, so one shown at any point while settling would still
    // be listed.
    EXPECT_TRUE(host->toasts().isEmpty());
}

TEST_F(QuickSettleTest, AZeroBillIsPaidWithOneCashEntryOfZero)
{
    const Product water = dish(u"p-water"_s, u"Water"_s, 0);
    const RestaurantOrder order = tableOrder(3, {line(water, 2)});
    auto settled = startTask(QuickSettleService::settle(host->window, order));
    settleEvents();
    PaymentConfirmationDialog *d = dialog();
    ASSERT_NE(d, nullptr);
    click(child(d, u"completePaymentButton"_s));
    settleEvents();
    ASSERT_TRUE(settled->done) << settled->error.toStdString();
    EXPECT_EQ(settled->value, std::optional<bool>(true));
    const QJsonObject record = storedRecord(order.orderId);
    EXPECT_EQ(record.value(u"status"_s).toString(), u"paid"_s);
    const QJsonArray payments =
        record.value(u"financialSummary"_s).toObject().value(u"paymentEntries"_s).toArray();
    // The stored record keeps the zero payment, so the order still shows a method, cash, and an
    // amount of 0.
    ASSERT_EQ(payments.size(), 1);
    EXPECT_EQ(payments.at(0).toObject().value(u"method"_s).toString(), u"cash"_s);
    EXPECT_DOUBLE_EQ(payments.at(0).toObject().value(u"amount"_s).toDouble(), 0.0);
}

TEST_F(QuickSettleTest, ALineAddedWhileTheDialogIsOpenIsRefusedAndNothingStored)
{
    const Product tea = dish(u"p-tea"_s, u"Masala Tea"_s, 40, 20);
    const Product cake = dish(u"p-cake"_s, u"Carrot Cake"_s, 120, 5);
    const RestaurantOrder order = tableOrder(6, {line(tea, 2)});
    auto settled = startTask(QuickSettleService::settle(host->window, order));
    settleEvents();
    PaymentConfirmationDialog *d = dialog();
    ASSERT_NE(d, nullptr);
    // The dialog still holds the bill for two teas, while the stored order now has a cake as well.
    // Completing must notice the difference instead of recording a payment for the old bill.
    active->replaceOrderItems(order.orderId, {line(tea, 2), line(cake, 1)}); // another window
    click(child(d, u"completePaymentButton"_s));
    settleEvents();

    ASSERT_TRUE(settled->done);
    // The task ended with an error, so it has no value at all, unlike the false of a cancelled
    // dialog.
    EXPECT_FALSE(settled->value.has_value());
    EXPECT_EQ(settled->error, u"Order changed — please review the bill"_s);
    EXPECT_TRUE(history->getAllOrderBoxes().isEmpty());
    EXPECT_TRUE(orders->getById(order.orderId).has_value());
    EXPECT_EQ(tableStatus(6), TableStatus::running);
    // The stock is still the 5 it started with, so the refusal came before anything was deducted.
    EXPECT_EQ(stockOf(u"p-cake"_s), 5);
}

TEST_F(QuickSettleTest, AnOrderNoLongerStoredAnswersFalseWithoutADialog)
{
    const Product tea = dish(u"p-tea"_s, u"Masala Tea"_s, 40);
    RestaurantOrder order = tableOrder(7, {line(tea, 1)});
    // Only the local copy gets the new ID. The service looks the order up by it, finds nothing and
    // ends without asking for payment.
    order.orderId = u"ORD-gone"_s;
    auto settled = startTask(QuickSettleService::settle(host->window, order));
    settleEvents();
    EXPECT_EQ(dialog(), nullptr);
    ASSERT_TRUE(settled->done);
    EXPECT_EQ(settled->value, std::optional<bool>(false));
}

TEST_F(QuickSettleTest, AScreenGoneWhileTheDialogWasOpenSettlesNothing)
{
    const Product tea = dish(u"p-tea"_s, u"Masala Tea"_s, 40);
    const RestaurantOrder order = tableOrder(8, {line(tea, 1)});
    // The screen is a child of the host's window, so it can be deleted by itself while the window
    // stays.
    auto *screen = new QWidget(host->window);
    screen->show();
    auto settled = startTask(QuickSettleService::settle(screen, order));
    settleEvents();
    PaymentConfirmationDialog *d = dialog();
    ASSERT_NE(d, nullptr);
    // The dialog must outlive the screen that asked for it, since it is clicked afterwards.
    // Completing it then answers false and leaves the order stored.
    delete screen;
    click(child(d, u"completePaymentButton"_s));
    settleEvents();
    ASSERT_TRUE(settled->done);
    EXPECT_EQ(settled->value, std::optional<bool>(false));
    EXPECT_TRUE(orders->getById(order.orderId).has_value());
}

} // namespace
