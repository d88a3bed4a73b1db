#pragma once

#include "models/billing_result.h"
#include "models/discount_info.h"

// The round-off of a bill: the total taken down to the whole rupee.
struct RoundOffResult
{
    double roundOff = 0.0; // zero or negative
    double rounded = 0.0;  // whole rupees
    friend bool operator==(const RoundOffResult &, const RoundOffResult &) = default;
};

// A collected total split into its GST part and the net revenue.
struct RevenueSplit
{
    double tax = 0.0;
    double net = 0.0;
    friend bool operator==(const RevenueSplit &, const RevenueSplit &) = default;
};

// The two halves of GST printed on a tax invoice; they always add up to the GST itself.
struct GstSplit
{
    double cgst = 0.0;
    double sgst = 0.0;
    friend bool operator==(const GstSplit &, const GstSplit &) = default;
};

// The bill arithmetic shared by the cart, the checkout, quick settle, receipts, the board and the
// reports, so one order gives the same figures everywhere. Plain arithmetic: no store, no
// settings, no allocation.
class BillingCalculator final
{
public:
    BillingCalculator() = delete;

    // `taxIn` is the GST the caller worked out on the undiscounted subtotal; it is turned back
    // into a rate and charged on what is left after discount, service charge included. A
    // percentage discount is held within 0-100 and a fixed one within 0 and the subtotal, so a
    // stored or synced discount can never raise the bill or make it negative.
    [[nodiscard]] static BillingResult calculateWithDiscount(const DiscountInfo &discount,
                                                             bool gstEnabled, double taxIn,
                                                             double subtotal,
                                                             double serviceChargePercent);
    // No discount and no service charge.
    [[nodiscard]] static BillingResult calculate(bool gstEnabled, double taxIn, double subtotal);

    // Always down to the whole rupee: 457.60 gives (-0.60, 457).
    [[nodiscard]] static RoundOffResult applyRoundOff(double total);

    // Two decimals, ties away from zero on the exact binary value (Money::round).
    [[nodiscard]] static double round(double value);

    // For reports: with GST off or no rate the whole total is net.
    [[nodiscard]] static RevenueSplit splitRevenue(bool gstEnabled, double taxable, double total,
                                                   double ratePercent, double serviceCharge);

    // CGST is half the GST rounded to the paisa and SGST the rest, so 47.25 splits into 23.63 and
    // 23.62 rather than two halves of 23.63 that would print more than was charged.
    [[nodiscard]] static GstSplit splitGst(double gst);
};
