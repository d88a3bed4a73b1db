#pragma once

// The figures of one bill calculation, each already rounded to the paisa.
struct BillingResult
{
    double discount = 0.0;      // rupees taken off
    double afterDiscount = 0.0; // subtotal less discount
    double serviceCharge = 0.0;
    double tax = 0.0;   // GST
    double total = 0.0; // rounded once from the unrounded sum of the parts

    friend bool operator==(const BillingResult &, const BillingResult &) = default;
};
