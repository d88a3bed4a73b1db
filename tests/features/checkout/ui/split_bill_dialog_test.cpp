/*
 * Drives the split-bill dialog the way a cashier would and compares what it shows with what it
 * returns. Each test opens the dialog with a bill total and cart lines, taps widgets found by
 * object name, then reads the check texts. The dialog runs as a task whose result lands in the
 * fixture's shared answer, so a test can look at it only after a tap has settled. The total is
 * passed separately from the lines and need not equal their sum, which the by-item cases rely on.
 */
#include "checkout_ui_fixture.h"

#include "features/checkout/ui/checkout_chip.h"
#include "features/checkout/ui/scaled_split_bill_dialog.h"

#include <QScrollArea>

using namespace Qt::StringLiterals;

namespace {

class SplitBillDialogTest : public ::testing::Test
{
protected:
    ScaledSplitBillDialog *openDialog(double total, QList<CartItem> items)
    {
        answer = startTask(ScaledSplitBillDialog::show(host.window, total, std::move(items)));
        settleEvents();
        auto *d = host.open<ScaledSplitBillDialog>();
        // ASSERT_NE needs a function returning void, so a missing dialog is recorded here and the
        // null is still returned.
        EXPECT_NE(d, nullptr);
        return d;
    }
    // The name doubles as the product id, and a variant carries the same price as its product.
    static CartItem line(const QString &name, double price, int qty,
                         std::optional<QString> variant = std::nullopt)
    {
        CartItem item;
        item.product.id = name;
        item.product.name = name;
        item.product.price = price;
        item.qty = qty;
        if (variant)
            item.variant = ProductVariant{*variant, price};
        return item;
    }
    static QStringList checks(ScaledSplitBillDialog *d)
    {
        QStringList out;
        // Stops at the first missing index, so comparing the list also checks how many checks are
        // shown.
        for (int g = 0; child(d, u"check_"_s + QString::number(g)); ++g)
            out << shownText(d, u"checkLabel_"_s + QString::number(g)) + u" "_s +
                       shownText(d, u"checkAmount_"_s + QString::number(g));
        return out;
    }
    static FlatDialogButton *continueButton(ScaledSplitBillDialog *d)
    {
        return child<FlatDialogButton>(d, u"continueToPayment"_s);
    }
    static void tap(ScaledSplitBillDialog *d, const QString &name)
    {
        click(child(d, name));
        settleEvents();
    }

    DialogHost host;
    // Replaced by each openDialog call. The value has two layers: the inner optional is empty when
    // the dialog was cancelled, so both are tested before the list is read.
    std::shared_ptr<Running<std::optional<QList<SplitGroup>>>> answer;
};

TEST_F(SplitBillDialogTest, AnEvenSplitAddsUpToTheBill)
{
    auto *d = openDialog(100, {line(u"Thali"_s, 100, 1)});
    EXPECT_EQ(d->titleBar()->title(), u"Split Bill"_s);
    EXPECT_TRUE(child<CheckoutChip>(d, u"modeEven"_s)->isSelected());
    EXPECT_EQ(checks(d), (QStringList{u"Guest 1 ₹50.00"_s, u"Guest 2 ₹50.00"_s}));
    tap(d, u"moreGuests"_s);
    EXPECT_EQ(shownText(d, u"guestCount"_s), u"3"_s);
    // Three times 33.33 is 99.99, so the last check takes the remaining 0.01.
    EXPECT_EQ(checks(d),
              (QStringList{u"Guest 1 ₹33.33"_s, u"Guest 2 ₹33.33"_s, u"Guest 3 ₹33.34"_s}));
    EXPECT_EQ(continueButton(d)->text(), u"Continue to Payment (3)"_s);
    tap(d, u"continueToPayment"_s);
    ASSERT_TRUE(answer->done);
    ASSERT_TRUE(answer->value && *answer->value);
    EXPECT_EQ(**answer->value, (QList<SplitGroup>{{u"Guest 1"_s, 33.33},
                                                  {u"Guest 2"_s, 33.33},
                                                  {u"Guest 3"_s, 33.34}}));
}

TEST_F(SplitBillDialogTest, TwentyThreeAmongFiveIsFourSixtyEach)
{
    auto *d = openDialog(23, {line(u"Tea"_s, 23, 1)});
    d->setGuestCount(5);
    settleEvents();
    EXPECT_EQ(checks(d), (QStringList{u"Guest 1 ₹4.60"_s, u"Guest 2 ₹4.60"_s, u"Guest 3 ₹4.60"_s,
                                      u"Guest 4 ₹4.60"_s, u"Guest 5 ₹4.60"_s}));
}

TEST_F(SplitBillDialogTest, ByItemTheChecksFollowTheLines)
{
    // The lines sum to 1000 but the bill is 992, so each check is a share of the bill: 600 / 1000
    // * 992 = 595.20 and 400 / 1000 * 992 = 396.80.
    auto *d = openDialog(992, {line(u"Paneer Thali"_s, 300, 2, u"Large"_s), line(u"Lassi"_s, 100, 4)});
    tap(d, u"modeByItem"_s);
    EXPECT_EQ(shownText(d, u"itemName_0"_s), u"Paneer Thali (Large)"_s);
    EXPECT_EQ(shownText(d, u"itemQty_0"_s), u"Qty 2 · ₹600.00"_s);
    // Both lines fit in the list: it is sized to its rows.
    auto *scroll = child<QScrollArea>(d, u"itemScroll"_s);
    QWidget *lastRow = child(d, u"itemRow_1"_s);
    ASSERT_TRUE(lastRow->isVisible());
    // The last row's bottom edge, in viewport coordinates, must not fall below the viewport.
    EXPECT_LE(lastRow->mapTo(scroll->viewport(), QPoint(0, lastRow->height())).y(),
              scroll->viewport()->height());
    // Every line starts on guest 1: one check, and one check cannot go on.
    EXPECT_EQ(checks(d), (QStringList{u"Guest 1 ₹992.00"_s, u"Guest 2 No items"_s}));
    EXPECT_FALSE(continueButton(d)->isInteractive());
    // Names read assign_line_guest, both counted from 0: this gives the Lassi to Guest 2.
    tap(d, u"assign_1_1"_s);
    EXPECT_TRUE(child<SplitGuestButton>(d, u"assign_1_1"_s)->isAssigned());
    EXPECT_EQ(checks(d), (QStringList{u"Guest 1 ₹595.20"_s, u"Guest 2 ₹396.80"_s}));
    EXPECT_TRUE(continueButton(d)->isInteractive());

    tap(d, u"moreGuests"_s);
    tap(d, u"assign_1_0"_s);
    EXPECT_EQ(checks(d), (QStringList{u"Guest 1 ₹992.00"_s, u"Guest 2 No items"_s,
                                      u"Guest 3 No items"_s}));
    EXPECT_EQ(continueButton(d)->text(), u"Continue to Payment (1)"_s);
    EXPECT_FALSE(continueButton(d)->isInteractive());
    // Tapping the inactive button must leave the task running.
    tap(d, u"continueToPayment"_s);
    EXPECT_FALSE(answer->done);
}

TEST_F(SplitBillDialogTest, AFourthGuestWithoutItemsGetsNoCheck)
{
    auto *d = openDialog(100, {line(u"A"_s, 100, 1), line(u"B"_s, 100, 1), line(u"C"_s, 100, 1)});
    tap(d, u"modeByItem"_s);
    d->setGuestCount(4);
    settleEvents();
    tap(d, u"assign_1_1"_s);
    tap(d, u"assign_2_2"_s);
    // The odd 0.01 goes to the last guest who has items, not to the empty Guest 4.
    EXPECT_EQ(checks(d), (QStringList{u"Guest 1 ₹33.33"_s, u"Guest 2 ₹33.33"_s,
                                      u"Guest 3 ₹33.34"_s, u"Guest 4 No items"_s}));
    tap(d, u"continueToPayment"_s);
    ASSERT_TRUE(answer->value && *answer->value);
    EXPECT_EQ((*answer->value)->size(), 3);
}

TEST_F(SplitBillDialogTest, TheGuestCountStaysWithinTwoToTen)
{
    auto *d = openDialog(1000, {line(u"A"_s, 100, 1), line(u"B"_s, 100, 1), line(u"C"_s, 100, 1),
                                line(u"D"_s, 100, 1)});
    tap(d, u"modeByItem"_s);
    d->setGuestCount(4);
    settleEvents();
    for (int i = 0; i < 4; ++i)
        tap(d, u"assign_%1_%2"_s.arg(i).arg(i));
    tap(d, u"fewerGuests"_s);
    tap(d, u"fewerGuests"_s);
    // Lines of removed guests move to the last one left: guests 0, 1, 2, 3 become 0, 1, 1, 1.
    EXPECT_EQ(d->itemGuest(), (QList<int>{0, 1, 1, 1}));
    tap(d, u"fewerGuests"_s); // at 2 already
    EXPECT_EQ(d->guestCount(), 2);
    d->setGuestCount(10);
    settleEvents();
    tap(d, u"moreGuests"_s);
    EXPECT_EQ(d->guestCount(), 10);
    EXPECT_EQ(shownText(d, u"guestCount"_s), u"10"_s);
}

TEST_F(SplitBillDialogTest, FreeLinesAndAZeroBill)
{
    auto *d = openDialog(100, {line(u"Water"_s, 0, 2)});
    tap(d, u"modeByItem"_s);
    // Lines worth 0 give no proportions to share by, so the bill is split evenly even in by-item
    // mode.
    EXPECT_EQ(checks(d), (QStringList{u"Guest 1 ₹50.00"_s, u"Guest 2 ₹50.00"_s}));
    d->closeWithoutValue();
    settleEvents();

    d = openDialog(0, {line(u"Water"_s, 0, 2)});
    // With nothing to pay, the checks read as empty without by-item mode being chosen.
    EXPECT_EQ(checks(d), (QStringList{u"Guest 1 No items"_s, u"Guest 2 No items"_s}));
    EXPECT_FALSE(continueButton(d)->isInteractive());
    tap(d, u"cancelSplit"_s);
    ASSERT_TRUE(answer->done);
    // Cancelling finishes the task with an empty inner optional rather than an empty list.
    EXPECT_FALSE(answer->value->has_value());
}

} // namespace
