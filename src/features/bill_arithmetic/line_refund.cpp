/*
 * Works out what chosen lines of a paid bill are worth in a refund, by carrying the bill's own
 * proportions over to them. The lines' amounts before tax shrink by the discount, gain their part
 * of the service charge and are then taxed. The amount to pay back is built from that same split,
 * so both agree to the paisa.
 */
#include "features/bill_arithmetic/line_refund.h"

#include <algorithm>

namespace LineRefund {

RevenueSplit of(const OrderRecord &bill, const QList<int> &lines)
{
    const QList<OrderRecordItem> items = bill.items.value_or(QList<OrderRecordItem>{});
    double before = 0.0;
    double allBefore = 0.0;
    for (const OrderRecordItem &item : items)
        allBefore += item.amountBeforeTax;
    // A position listed twice is added twice, so each line must be named once.
    for (const int i : lines)
        if (i >= 0 && i < items.size())
            before += items.at(i).amountBeforeTax;

    // The bill's own subtotal before discount, else what its lines add up to (older copies).
    const double subtotal = bill.originalSubtotal > 0 ? bill.originalSubtotal : allBefore;
    // A subtotal of 1000 discounted to 900 keeps 0.9. The stored discounted subtotal is preferred,
    // then the discount amount; with neither, nothing is taken off.
    double kept = 1.0; // the part of each rupee the discount left
    if (subtotal > 0 && bill.discountedSubtotal > 0)
        kept = std::clamp(bill.discountedSubtotal / subtotal, 0.0, 1.0);
    else if (subtotal > 0 && bill.discountAmount > 0)
        kept = std::clamp((subtotal - bill.discountAmount) / subtotal, 0.0, 1.0);
    const double afterDiscount = before * kept;
    const double billAfterDiscount = subtotal * kept;
    // Continuing with 0.9: a line of 200 becomes 180, and of a service charge of 90 on 900 it
    // takes 18. Net is 198, and GST at 5% is 9.90.
    const double service = billAfterDiscount > 0 && bill.serviceChargeAmount > 0
                               ? afterDiscount * bill.serviceChargeAmount / billAfterDiscount
                               : 0.0;
    const double net = afterDiscount + service;
    const double rate = bill.gstEnabled ? bill.gstPercent : 0.0;
    const double tax = rate > 0 ? net * rate / 100.0 : 0.0;
    return {BillingCalculator::round(tax), BillingCalculator::round(net)};
}

double amountOf(const OrderRecord &bill, const QList<int> &lines)
{
    const RevenueSplit split = of(bill, lines);
    return BillingCalculator::round(split.net + split.tax);
}

} // namespace LineRefund
