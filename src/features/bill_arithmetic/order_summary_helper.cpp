/*
 * Turns a running order and the tax settings into the figures for payment. The lines give the
 * subtotal, the subtotal gives the tax before discount, and BillingCalculator applies the stored
 * discount and service charge. The total is then rounded down to the rupee, and that rounded
 * figure becomes the grand total. Nothing is stored, so the result holds only for the order and
 * settings passed in.
 */
#include "features/bill_arithmetic/order_summary_helper.h"

#include "features/bill_arithmetic/billing_calculator.h"

#include <algorithm>
#include <cmath>

double OrderSummaryHelper::subtotalOf(const QList<CartItem> &items)
{
    double subtotal = 0.0;
    for (const CartItem &item : items)
        subtotal += item.subtotal();
    return subtotal;
}

OrderSummary OrderSummaryHelper::buildSummary(const RestaurantOrder &order, const GstSettings &gst)
{
    const double subtotal = subtotalOf(order.items);
    // This is the tax before any discount; the calculator uses it only to recover the rate.
    const double taxIn = gst.gstEnabled ? subtotal * gst.gstRate / 100.0 : 0.0;
    const DiscountInfo discount =
        DiscountInfo::fromStored(order.discountType, order.discountAmount.value_or(0.0),
                                 order.discountPercent.value_or(0.0));
    const double serviceChargePercent = order.serviceChargePercent.value_or(0.0);

    const BillingResult bill = BillingCalculator::calculateWithDiscount(
        discount, gst.gstEnabled, taxIn, subtotal, serviceChargePercent);
    const RoundOffResult roundOff = BillingCalculator::applyRoundOff(bill.total);

    OrderSummary summary;
    // The percent shown is the one charged: a stored percent outside 0-100 was held within it.
    summary.discountPercent =
        discount.discountType == DiscountType::percentage
            ? std::clamp(std::isfinite(discount.value) ? discount.value : 0.0, 0.0, 100.0)
            : 0.0;
    summary.discountAmount = bill.discount;
    summary.discountType = discount.discountType;
    summary.afterDiscount = bill.afterDiscount;
    summary.tax = bill.tax;
    summary.serviceChargePercent = serviceChargePercent;
    summary.serviceChargeAmount = bill.serviceCharge;
    // A total below zero, possible only when the lines or the charge are off, is shown as nothing
    // to pay.
    summary.grandTotal = roundOff.rounded < 0 ? 0.0 : roundOff.rounded;
    // The subtotal stays unrounded, while the bill's other amounts were already rounded by the
    // calculator.
    summary.subtotal = subtotal;
    summary.gstRate = gst.gstRate;
    summary.roundOff = roundOff.roundOff;
    return summary;
}
