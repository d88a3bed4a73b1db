#include "features/bill_arithmetic/line_refund.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

struct Bill
{
    QList<double> lines; // before tax and discount
    double discountedSubtotal = 0, discountAmount = 0, serviceCharge = 0, gstPercent = 0;
};

OrderRecord record(const Bill &b)
{
    OrderRecord r;
    QList<OrderRecordItem> items;
    for (const double amount : b.lines) {
        OrderRecordItem item;
        item.amountBeforeTax = amount;
        item.lineTotal = amount * (1 + b.gstPercent / 100); // as the line was stored, undiscounted
        items.append(item);
        r.originalSubtotal += amount;
    }
    r.items = items;
    r.discountedSubtotal = b.discountedSubtotal;
    r.discountAmount = b.discountAmount;
    r.serviceChargeAmount = b.serviceCharge;
    r.gstEnabled = b.gstPercent > 0;
    r.gstPercent = b.gstPercent;
    return r;
}

} // namespace

// A line gives back what the guest paid for it: after the bill's discount, with its share of the
// service charge and its GST, never its stored total before the discount.
TEST(LineRefund, ALineGivesBackItsShareOfWhatTheBillAsked)
{
    struct Case
    {
        const char *name;
        Bill bill;
        QList<int> lines;
        double net, tax;
    };
    // Butter Chicken 340, Garlic Naan x2 140, Mango Shake 140, 10 % off, GST 5 % (585.90, billed
    // 585).
    const Bill tenOff{{340, 140, 140}, 558, 62, 0, 5};
    const Case cases[] = {
        {"one line of a discounted bill", tenOff, {0}, 306.00, 15.30},
        {"two lines together", tenOff, {1, 2}, 252.00, 12.60},
        {"every line is the whole bill before round-off", tenOff, {0, 1, 2}, 558.00, 27.90},
        {"a line the bill does not have counts as none", tenOff, {0, 7, -1}, 306.00, 15.30},
        {"no discount", {{340, 150, 80}, 570, 0, 0, 5}, {0}, 340.00, 17.00},
        {"service charge after the discount", {{600, 400}, 900, 100, 45, 5}, {0}, 567.00, 28.35},
        {"a fixed discount an older copy stores only as an amount",
         {{300, 200}, 0, 100, 0, 5},
         {1},
         160.00,
         8.00},
        {"GST off", {{340, 140, 140}, 558, 62, 0, 0}, {0}, 306.00, 0.00},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const OrderRecord bill = record(c.bill);
        const RevenueSplit split = LineRefund::of(bill, c.lines);
        EXPECT_DOUBLE_EQ(split.net, c.net);
        EXPECT_DOUBLE_EQ(split.tax, c.tax);
        EXPECT_DOUBLE_EQ(LineRefund::amountOf(bill, c.lines),
                         BillingCalculator::round(c.net + c.tax));
    }
}
