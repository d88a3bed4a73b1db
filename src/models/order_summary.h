#pragma once

#include "core/enums/enums.h"
#include "models/payment_entry.h"

#include <QList>

// The figures of one bill as the payment screens and the checkout need them. Built by the cart
// panel or OrderSummaryHelper::buildSummary; never changed, only copied with new payments.
struct OrderSummary
{
    double discountPercent = 0.0; // the percent of a percentage discount, else 0
    double discountAmount = 0.0;  // rupees
    DiscountType discountType = DiscountType::percentage;
    double afterDiscount = 0.0;
    double tax = 0.0;
    double serviceChargePercent = 0.0;
    double serviceChargeAmount = 0.0;
    double grandTotal = 0.0; // whole rupees to collect, never below 0
    double subtotal = 0.0;   // sum of the lines before discount, not rounded
    double gstRate = 0.0;    // the configured rate, also when GST is off
    double roundOff = 0.0;   // zero or negative, two decimals
    QList<PaymentEntry> payments;

    [[nodiscard]] OrderSummary copyWith(QList<PaymentEntry> newPayments) const
    {
        OrderSummary copy = *this;
        copy.payments = std::move(newPayments);
        return copy;
    }

    friend bool operator==(const OrderSummary &, const OrderSummary &) = default;
};
