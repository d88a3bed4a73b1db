#pragma once

#include "models/restaurant_order.h"

#include <QList>

// Adds the lines of settled orders to the all-time product sales that the dashboard ranks
// (unit price with add-ons times quantity, under the product's trimmed name).
//
// The process-wide one is the dashboard's (DashboardService::updateAllTimeTopProducts, into the
// settings record); tests register a recorder with setInstance() or pass one to the helper.
class ProductSalesRecorder
{
public:
    virtual ~ProductSalesRecorder() = default;

    virtual void updateAllTimeTopProducts(const QList<RestaurantOrder> & /*orders*/) {}

    static ProductSalesRecorder &instance();
    // nullptr restores the stand-in. The recorder must outlive its registration.
    static void setInstance(ProductSalesRecorder *recorder);
};
