#pragma once

#include "models/payment_entry.h"

#include <QList>

// The balance test of a settlement.
struct ReconciliationResult
{
    bool balanced = false;
    double paid = 0.0;       // what the tenders count for, to the paisa
    double difference = 0.0; // paid less the bill: positive overpaid, negative short
    friend bool operator==(const ReconciliationResult &, const ReconciliationResult &) = default;
};

// Every settlement passes this before anything is stored: the payment dialog enables its
// completion button with it, and the checkout repeats it.
class PaymentReconciliation final
{
public:
    PaymentReconciliation() = delete;

    // Balanced when the tenders meet the grand total within 0.01. Only tenders above 0 count: a
    // negative entry can never make up for an overpayment elsewhere, and a figure that is not a
    // number leaves the bill unbalanced.
    [[nodiscard]] static ReconciliationResult reconcile(const QList<PaymentEntry> &entries,
                                                        double grandTotal);
};
