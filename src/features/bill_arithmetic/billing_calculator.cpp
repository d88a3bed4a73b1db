/*
 * Computes discount, service charge, tax and round-off of a bill, and splits collected amounts for
 * reports and invoices. A bill runs in a fixed order: discount off the subtotal, service charge on
 * what is left, tax on both together. Non-finite inputs to the bill and round-off count as zero.
 * The steps work on unrounded values and round only the results.
 */
#include "features/bill_arithmetic/billing_calculator.h"

#include "core/utils/money.h"

#include <algorithm>
#include <cmath>

namespace {

// Stored and synced figures may carry anything; a non-finite one must not poison a bill.
double finiteOrZero(double value)
{
    return std::isfinite(value) ? value : 0.0;
}

double taxRate(double taxIn, double subtotal)
{
    return subtotal > 0 ? taxIn / subtotal * 100.0 : 0.0;
}

} // namespace

BillingResult BillingCalculator::calculateWithDiscount(const DiscountInfo &discount,
                                                       bool gstEnabled, double taxIn,
                                                       double subtotal, double serviceChargePercent)
{
    subtotal = finiteOrZero(subtotal);
    serviceChargePercent = finiteOrZero(serviceChargePercent);
    // Tax of 50 on a subtotal of 1000 is a rate of 5. With a 10% discount and a 10% service
    // charge, 900 is left, the charge is 90, the tax is 5% of 990 = 49.50 and the total 1039.50.
    const double rate = taxRate(finiteOrZero(taxIn), subtotal);
    const double value = finiteOrZero(discount.value);

    double discountRupees = 0.0;
    // For a fixed discount the max comes last, so a negative subtotal gives 0; std::clamp would
    // get bounds in the wrong order there.
    if (discount.discountType == DiscountType::percentage)
        discountRupees = std::clamp(value, 0.0, 100.0) / 100.0 * subtotal;
    else
        discountRupees = std::max(0.0, std::min(value, subtotal));

    const double afterDiscount = subtotal - discountRupees;
    const double serviceCharge =
        serviceChargePercent > 0 ? serviceChargePercent / 100.0 * afterDiscount : 0.0;
    const double tax = gstEnabled ? rate / 100.0 * (afterDiscount + serviceCharge) : 0.0;
    const double total = afterDiscount + serviceCharge + tax;

    // Each figure is rounded on its own from the exact value, so the rounded parts can differ from
    // the rounded total by a paisa.
    return {round(discountRupees), round(afterDiscount), round(serviceCharge), round(tax),
            round(total)};
}

BillingResult BillingCalculator::calculate(bool gstEnabled, double taxIn, double subtotal)
{
    subtotal = finiteOrZero(subtotal);
    const double rate = taxRate(finiteOrZero(taxIn), subtotal);
    const double tax = gstEnabled ? rate / 100.0 * subtotal : 0.0;
    return {0.0, round(subtotal), 0.0, round(tax), round(subtotal + tax)};
}

RoundOffResult BillingCalculator::applyRoundOff(double total)
{
    total = finiteOrZero(total);
    // Rounding to paise comes first, so a sum stored as 456.9999999 counts as 457 and does not
    // lose a rupee to the floor.
    const double paise = round(total);
    const double rounded = Money::floorRupees(paise);
    return {round(rounded - paise), rounded};
}

double BillingCalculator::round(double value)
{
    return Money::round(value, 2);
}

RevenueSplit BillingCalculator::splitRevenue(bool gstEnabled, double taxable, double total,
                                             double ratePercent, double serviceCharge)
{
    // The negated comparison also catches a rate that is not a number.
    if (!gstEnabled || !(ratePercent > 0))
        return {0.0, total};
    const double tax = round((taxable + serviceCharge) * ratePercent / 100.0);
    // Net is what remains after tax, so both parts add up to the total, and any round-off within
    // the total ends up in net.
    return {tax, round(total - tax)};
}

GstSplit BillingCalculator::splitGst(double gst)
{
    const double cgst = round(gst / 2.0);
    return {cgst, round(gst - cgst)};
}
