/*
 * Adds up the tenders that count and measures them against the bill, rounding only the totals.
 */
#include "features/billing/payment_reconciliation.h"

#include "features/bill_arithmetic/billing_calculator.h"

#include <cmath>

ReconciliationResult PaymentReconciliation::reconcile(const QList<PaymentEntry> &entries,
                                                      double grandTotal)
{
    double paid = 0.0;
    for (const PaymentEntry &entry : entries) {
        // NaN fails every comparison, so it is tested by itself; tenders of 500 and -20 count as
        // 500.
        if (entry.amount > 0 || std::isnan(entry.amount))
            paid += entry.amount; // NaN (and +inf) propagate: such a bill stays unbalanced
    }
    const double difference = BillingCalculator::round(paid - grandTotal);
    const bool balanced = std::isfinite(difference) && std::fabs(difference) <= 0.01;
    return {balanced, BillingCalculator::round(paid), difference};
}
