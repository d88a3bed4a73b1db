#pragma once

#include "models/app_settings.h"
#include "models/order_summary.h"
#include "models/restaurant_order.h"

// The tax settings a bill is computed with: the settings' GST switch and rate, read by the caller
// at the moment it builds the bill.
struct GstSettings
{
    bool gstEnabled = false;
    double gstRate = 0.0; // percent; 0 when none is configured

    [[nodiscard]] static GstSettings from(const AppSettings &settings)
    {
        return {settings.gstEnabled, settings.gstRate.value_or(0.0)};
    }
};

// The figures of a running order ready for payment.
class OrderSummaryHelper final
{
public:
    OrderSummaryHelper() = delete;

    // Subtotal of the lines, GST at the configured rate on the undiscounted subtotal (when on),
    // the order's stored discount and service-charge percent, then BillingCalculator and the
    // round-off. No payments.
    [[nodiscard]] static OrderSummary buildSummary(const RestaurantOrder &order,
                                                   const GstSettings &gst);

    // Sum of the lines' unit price times quantity, unrounded.
    [[nodiscard]] static double subtotalOf(const QList<CartItem> &items);
};
