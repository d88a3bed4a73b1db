/*
 * Checks that a whole order becomes the right bill summary: cart lines add up to a subtotal, the
 * stored discount and service charge apply, GST follows, and the total is rounded down to rupees.
 * Small builders make the carts, so a test sets just the order fields it is about before calling
 * buildSummary. Fixed examples pin exact figures, and a final randomized test checks relations
 * that must hold between the figures for whatever cart comes up.
 */
#include "features/bill_arithmetic/billing_calculator.h"
#include "features/bill_arithmetic/order_summary_helper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace Qt::StringLiterals;

namespace {

// A variant price replaces the product price in the line's unit price, while add-on prices are
// added to it.
CartItem line(double price, int qty, QList<double> addOnPrices = {},
              std::optional<double> variantPrice = std::nullopt)
{
    CartItem item;
    item.product = Product(u"Item"_s, price, u"Mains"_s, u"Food"_s, FoodType::veg);
    if (variantPrice)
        item.variant = ProductVariant(u"Full"_s, *variantPrice);
    for (const double addOnPrice : addOnPrices)
        item.addOns.append(ProductAddOn(u"Extra"_s, addOnPrice));
    item.qty = qty;
    return item;
}

RestaurantOrder orderOf(QList<CartItem> items)
{
    // A fixed id and date keep the order independent of the clock.
    RestaurantOrder order = RestaurantOrder::create(u"ORD-1"_s, OrderContext::quickBill(),
                                                    QDateTime(QDate(2026, 12, 14), QTime(13, 0)));
    order.items = std::move(items);
    return order;
}

} // namespace

TEST(OrderSummaryHelper, LineWithVariantAndAddOnsAddsItsUnitPriceTimesQuantity)
{
    // Unit price is 120 + 20 + 10 = 150, times 2 gives 300. Were the product's own 100 used, the
    // subtotal would be 260.
    const OrderSummary summary =
        OrderSummaryHelper::buildSummary(orderOf({line(100, 2, {20, 10}, 120)}), {});
    EXPECT_DOUBLE_EQ(summary.subtotal, 300);
}

TEST(OrderSummaryHelper, WorkedExample)
{
    RestaurantOrder order = orderOf({line(400, 2), line(100, 2)}); // 1000
    order.discountPercent = 10;
    order.serviceChargePercent = 5;
    // No discount type is set, so the 10 is read as a percent: 1000 - 100 = 900, plus 45 service,
    // plus 5 % of 945 = 47.25, makes 992.25 and rounds down to 992.
    const OrderSummary s = OrderSummaryHelper::buildSummary(order, {true, 5});
    EXPECT_DOUBLE_EQ(s.subtotal, 1000);
    EXPECT_EQ(s.discountType, DiscountType::percentage);
    EXPECT_DOUBLE_EQ(s.discountPercent, 10);
    EXPECT_DOUBLE_EQ(s.discountAmount, 100);
    EXPECT_DOUBLE_EQ(s.afterDiscount, 900);
    EXPECT_DOUBLE_EQ(s.serviceChargePercent, 5);
    EXPECT_DOUBLE_EQ(s.serviceChargeAmount, 45);
    EXPECT_DOUBLE_EQ(s.tax, 47.25);
    EXPECT_DOUBLE_EQ(s.roundOff, -0.25);
    EXPECT_DOUBLE_EQ(s.grandTotal, 992);
    EXPECT_DOUBLE_EQ(s.gstRate, 5);
    EXPECT_TRUE(s.payments.isEmpty());

    // Payments are added on a copy; the bill's figures carry over unchanged.
    const OrderSummary paid = s.copyWith({{PaymentMethod::upi, 992}});
    EXPECT_EQ(paid.payments, (QList<PaymentEntry>{{PaymentMethod::upi, 992}}));
    EXPECT_DOUBLE_EQ(paid.grandTotal, 992);
}

TEST(OrderSummaryHelper, StoredDiscounts)
{
    struct Case
    {
        const char *name;
        std::optional<DiscountType> type;
        std::optional<double> amount, percent;
        DiscountType expectedType;
        double expectedPercent, expectedAmount, expectedGrandTotal;
    };
    // The subtotal is 500 and the empty GST settings add no tax. In the first row the stored 12 %
    // is ignored and the summary reports 0 %, with 500 - 50 = 450. Out-of-range percents are
    // reported as limited, 150 as 100 and -30 as 0, not as stored.
    const Case cases[] = {
        {"no type with an amount reads as fixed", std::nullopt, 50, 12, DiscountType::fixed, 0, 50,
         450},
        {"no type without an amount reads as the percent", std::nullopt, std::nullopt, 12,
         DiscountType::percentage, 12, 60, 440},
        {"nothing stored", std::nullopt, std::nullopt, std::nullopt, DiscountType::percentage, 0, 0,
         500},
        // A synced percent of 150 must not produce a negative bill.
        {"percent above 100", DiscountType::percentage, std::nullopt, 150, DiscountType::percentage,
         100, 500, 0},
        {"negative percent", DiscountType::percentage, std::nullopt, -30, DiscountType::percentage,
         0, 0, 500},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RestaurantOrder order = orderOf({line(250, 2)});
        order.discountType = c.type;
        order.discountAmount = c.amount;
        order.discountPercent = c.percent;
        const OrderSummary s = OrderSummaryHelper::buildSummary(order, {});
        EXPECT_EQ(s.discountType, c.expectedType);
        EXPECT_DOUBLE_EQ(s.discountPercent, c.expectedPercent);
        EXPECT_DOUBLE_EQ(s.discountAmount, c.expectedAmount);
        EXPECT_DOUBLE_EQ(s.grandTotal, c.expectedGrandTotal);
    }
}

TEST(OrderSummaryHelper, GstOffStillCarriesTheConfiguredRate)
{
    AppSettings settings;
    settings.gstEnabled = false;
    settings.gstRate = 18;
    const OrderSummary s =
        OrderSummaryHelper::buildSummary(orderOf({line(99.5, 1)}), GstSettings::from(settings));
    EXPECT_DOUBLE_EQ(s.tax, 0);
    // The rate is kept for the summary although no tax is charged.
    EXPECT_DOUBLE_EQ(s.gstRate, 18);
    EXPECT_DOUBLE_EQ(s.roundOff, -0.5);
    EXPECT_DOUBLE_EQ(s.grandTotal, 99);

    settings.gstRate.reset(); // no rate configured reads as 0
    EXPECT_EQ(GstSettings::from(settings).gstRate, 0);
}

// Over random carts the printed figures always add up: subtotal - discount + service charge +
// GST + round-off is the grand total within a paisa, and CGST + SGST is the GST.
TEST(OrderSummaryHelper, FiguresAddUpOverRandomCarts)
{
    // The constant seed repeats the same carts on each run of one build, so a failing cart number
    // can be found again.
    std::mt19937 random(20261214);
    // Draws whole paise and then divides, so prices fall on paisa steps from 0.00 up to and
    // including maxRupees.
    const auto paise = [&](int maxRupees) {
        return std::uniform_int_distribution<int>(0, maxRupees * 100)(random) / 100.0;
    };
    const auto pick = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    const double rates[] = {0, 5, 12, 18, 28};

    for (int round = 0; round < 3000; ++round) {
        QList<CartItem> items;
        const int lines = pick(1, 30);
        for (int i = 0; i < lines; ++i) {
            QList<double> addOns;
            // The number of add-ons, 0 to 3, is drawn once, when the loop starts.
            for (int a = pick(0, 3); a > 0; --a)
                addOns.append(paise(80));
            const std::optional<double> variant =
                pick(0, 1) ? std::optional<double>(paise(900)) : std::nullopt;
            items.append(line(paise(900), pick(1, 12), addOns, variant));
        }
        RestaurantOrder order = orderOf(items);
        if (pick(0, 1)) {
            order.discountType = DiscountType::percentage;
            // Reaches below 0 and above 100 on purpose, so the limits on the percent are exercised
            // too.
            order.discountPercent = pick(-20, 130);
        } else {
            order.discountType = DiscountType::fixed;
            // Runs from -100 to 2900, which covers negative amounts and discounts larger than a
            // small cart.
            order.discountAmount = paise(3000) - 100;
        }
        order.serviceChargePercent = pick(0, 1) ? pick(0, 15) : 0;
        // GST is on in about three carts of four; both ends of pick are inclusive, so 0 to 4
        // covers the five rates.
        const GstSettings gst{pick(0, 3) > 0, rates[pick(0, 4)]};

        const OrderSummary s = OrderSummaryHelper::buildSummary(order, gst);
        SCOPED_TRACE(testing::Message() << "cart " << round << " subtotal " << s.subtotal);

        const double sum =
            s.subtotal - s.discountAmount + s.serviceChargeAmount + s.tax + s.roundOff;
        // The figures are rounded to the paisa and the round-off ignores noise below that, hence
        // one paisa of slack; 1e-9 absorbs binary error in the sum.
        EXPECT_NEAR(sum, s.grandTotal, 0.01 + 1e-9);
        EXPECT_GE(s.discountAmount, 0);
        EXPECT_LE(s.discountAmount, s.subtotal + 1e-9);
        EXPECT_GE(s.grandTotal, 0);
        EXPECT_EQ(s.grandTotal, std::floor(s.grandTotal));
        EXPECT_LE(s.roundOff, 0);
        // Strictly above -1, since a full rupee off would mean the total was rounded down too far.
        EXPECT_GT(s.roundOff, -1);
        // Never more than the undiscounted bill.
        const double undiscounted = s.subtotal * (1 + s.serviceChargePercent / 100.0) *
                                    (1 + (gst.gstEnabled ? gst.gstRate : 0) / 100.0);
        // The ceiling compounds service charge and GST on the full subtotal; the 0.01 allows for
        // paisa rounding.
        EXPECT_LE(s.grandTotal, undiscounted + 0.01);

        const GstSplit split = BillingCalculator::splitGst(s.tax);
        EXPECT_DOUBLE_EQ(BillingCalculator::round(split.cgst + split.sgst), s.tax);
        EXPECT_NEAR(split.cgst + split.sgst, s.tax, 1e-9);
    }
}
