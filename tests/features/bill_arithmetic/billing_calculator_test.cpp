/*
 * Pins the arithmetic behind a bill: discount, then service charge on what remains, then GST on
 * both, then rounding down to whole rupees. Named rows go through BillingCalculator, and further
 * tests cover how DiscountInfo is read from stored fields and turned into text. One bill of 1000
 * runs through several tests, so its tax of 47.25, total of 992.25 and rounded 992 have to stay
 * consistent between them.
 */
#include "features/bill_arithmetic/billing_calculator.h"

#include <gtest/gtest.h>

#include <limits>

using namespace Qt::StringLiterals;

namespace {

DiscountInfo percent(double value)
{
    return {value, DiscountType::percentage};
}

DiscountInfo fixed(double value)
{
    return {value, DiscountType::fixed};
}

} // namespace

TEST(BillingCalculator, CalculateWithDiscount)
{
    struct Case
    {
        const char *name;
        DiscountInfo discount;
        bool gstEnabled;
        // taxIn is the GST on the full subtotal, before discount and service charge; the
        // calculator scales it to the amount really taxed.
        double taxIn, subtotal, servicePercent;
        BillingResult expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // First row: 10 % off 1000 leaves 900, 5 % service adds 45, and the tax input shrinks to 50 ×
    // 945 / 1000 = 47.25. The last two rows hinge on binary storage: 2.675 is held slightly below
    // the half and goes to 2.67, while 0.125 is held exactly and goes up to 0.13.
    const Case cases[] = {
        {"ten percent off, service charge, GST 5 %",
         percent(10),
         true,
         50,
         1000,
         5,
         {100, 900, 45, 47.25, 992.25}},
        {"fixed discount, GST 18 %", fixed(50), true, 90, 500, 0, {50, 450, 0, 81, 531}},
        {"empty bill, percentage", percent(10), true, 0, 0, 5, {0, 0, 0, 0, 0}},
        {"empty bill, fixed", fixed(20), true, 0, 0, 5, {0, 0, 0, 0, 0}},
        {"fixed discount above the subtotal takes it all",
         fixed(1500),
         true,
         50,
         1000,
         5,
         {1000, 0, 0, 0, 0}},
        {"negative fixed discount counts as 0",
         fixed(-50),
         false,
         0,
         1000,
         0,
         {0, 1000, 0, 0, 1000}},
        {"GST off ignores the tax input", percent(0), false, 50, 1000, 0, {0, 1000, 0, 0, 1000}},
        {"service charge without GST", percent(0), false, 0, 200, 10, {0, 200, 20, 0, 220}},
        // A stored or synced percent outside 0-100 is held within it: never a negative bill...
        {"percent above 100 takes the whole subtotal",
         percent(150),
         true,
         50,
         1000,
         5,
         {1000, 0, 0, 0, 0}},
        // ...and never a raised one.
        {"negative percent takes nothing", percent(-20), true, 50, 1000, 0, {0, 1000, 0, 50, 1050}},
        {"a discount that is not a number takes nothing",
         percent(nan),
         false,
         0,
         300,
         0,
         {0, 300, 0, 0, 300}},
        {"a tie below the half rounds down", percent(0), false, 0, 2.675, 0, {0, 2.67, 0, 0, 2.67}},
        {"an exact half rounds up", percent(0), false, 0, 0.125, 0, {0, 0.13, 0, 0, 0.13}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const BillingResult r = BillingCalculator::calculateWithDiscount(
            c.discount, c.gstEnabled, c.taxIn, c.subtotal, c.servicePercent);
        EXPECT_DOUBLE_EQ(r.discount, c.expected.discount);
        EXPECT_DOUBLE_EQ(r.afterDiscount, c.expected.afterDiscount);
        EXPECT_DOUBLE_EQ(r.serviceCharge, c.expected.serviceCharge);
        EXPECT_DOUBLE_EQ(r.tax, c.expected.tax);
        EXPECT_DOUBLE_EQ(r.total, c.expected.total);
    }
}

TEST(BillingCalculator, CalculateWithoutDiscount)
{
    EXPECT_EQ(BillingCalculator::calculate(true, 50, 1000), (BillingResult{0, 1000, 0, 50, 1050}));
    EXPECT_EQ(BillingCalculator::calculate(false, 50, 1000), (BillingResult{0, 1000, 0, 0, 1000}));
    // With a zero subtotal the tax input of 50 is dropped as well, so the whole result equals a
    // default one.
    EXPECT_EQ(BillingCalculator::calculate(true, 50, 0), (BillingResult{}));
}

TEST(BillingCalculator, RoundOffAlwaysGoesDown)
{
    struct Case
    {
        const char *name;
        double total, roundOff, rounded;
    };
    // The 199.99999999 row rules out a plain floor: the total must first settle to 200.00 at paisa
    // precision, or the bill would lose a rupee. Real paise still go down, as 10.99 does to 10.
    const Case cases[] = {
        {"457.60", 457.60, -0.60, 457},
        {"a whole total", 457.00, 0.0, 457},
        {"the worked example", 992.25, -0.25, 992},
        {"99 paise short of a rupee", 10.99, -0.99, 10},
        {"binary noise just under a rupee", 199.99999999, 0.0, 200},
        {"zero", 0.0, 0.0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const RoundOffResult r = BillingCalculator::applyRoundOff(c.total);
        EXPECT_DOUBLE_EQ(r.roundOff, c.roundOff);
        EXPECT_DOUBLE_EQ(r.rounded, c.rounded);
        // Minus zero compares equal to 0, here and in EXPECT_DOUBLE_EQ, so the sign bit needs its
        // own check.
        if (c.roundOff == 0) {
            EXPECT_FALSE(std::signbit(r.roundOff)); // never printed as "-0.00"
        }
    }
}

TEST(BillingCalculator, SplitRevenue)
{
    // Tax is worked out again as (900 + 45) × 5 % = 47.25, and net is the rest of the rounded
    // total, 992 - 47.25 = 944.75. The round-off therefore falls on net, not on tax.
    EXPECT_EQ(BillingCalculator::splitRevenue(true, 900, 992, 5, 45),
              (RevenueSplit{47.25, 944.75}));
    EXPECT_EQ(BillingCalculator::splitRevenue(true, 900, 992, 0, 45), (RevenueSplit{0, 992}));
    EXPECT_EQ(BillingCalculator::splitRevenue(false, 900, 992, 5, 45), (RevenueSplit{0, 992}));
    // With no tax the total passes through unrounded.
    EXPECT_EQ(BillingCalculator::splitRevenue(false, 0, 10.005, 5, 0).net, 10.005);
}

TEST(BillingCalculator, CgstAndSgstAddUpToTheGst)
{
    struct Case
    {
        const char *name;
        double gst, cgst, sgst;
    };
    // CGST is the half rounded to the paisa, 23.625 to 23.63, and SGST takes what is left, 23.62.
    // A single paisa thus goes whole to CGST.
    const Case cases[] = {
        {"odd paisa: halving each would print 23.63 twice", 47.25, 23.63, 23.62},
        {"even", 50.00, 25.00, 25.00},
        {"one paisa", 0.01, 0.01, 0.00},
        {"none", 0.0, 0.0, 0.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const GstSplit split = BillingCalculator::splitGst(c.gst);
        EXPECT_DOUBLE_EQ(split.cgst, c.cgst);
        EXPECT_DOUBLE_EQ(split.sgst, c.sgst);
        EXPECT_DOUBLE_EQ(BillingCalculator::round(split.cgst + split.sgst), c.gst);
    }
}

TEST(DiscountInfo, FromStored)
{
    struct Case
    {
        const char *name;
        // Without a type the amount decides: 50 reads as fixed, 0 falls back to the percent. A
        // stored type overrides that, so fixed with amount 0 stays fixed.
        std::optional<DiscountType> type;
        double amount, percent;
        DiscountInfo expected;
    };
    const Case cases[] = {
        {"no type, no amount: the percent", std::nullopt, 0, 12, percent(12)},
        {"no type, an amount: fixed whatever the percent", std::nullopt, 50, 12, fixed(50)},
        {"percentage type keeps the percent", DiscountType::percentage, 50, 12, percent(12)},
        {"fixed type keeps the amount", DiscountType::fixed, 0, 12, fixed(0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DiscountInfo::fromStored(c.type, c.amount, c.percent), c.expected);
    }
}

TEST(DiscountInfo, EffectivePercentAndText)
{
    EXPECT_DOUBLE_EQ(percent(15).effectivePercentOf(0), 15);
    EXPECT_DOUBLE_EQ(fixed(50).effectivePercentOf(200), 25);
    // A zero base cannot be divided by, so a fixed discount above zero counts as 100 % and a zero
    // one as 0 %.
    EXPECT_DOUBLE_EQ(fixed(20).effectivePercentOf(0), 100);
    EXPECT_DOUBLE_EQ(fixed(0).effectivePercentOf(0), 0);
    EXPECT_EQ(percent(10).toString(), u"10.0%"_s);
    EXPECT_EQ(percent(12.5).toString(), u"12.5%"_s);
    EXPECT_EQ(fixed(50).toString(), u"₹50.00"_s);
}
