/*
 * Passes product sales on to the dashboard's service unless another recorder is registered.
 * instance() looks at the registered pointer on each call, so a swap takes effect at the next
 * lookup, and clearing it brings the dashboard back.
 */
#include "features/checkout/product_sales_recorder.h"

#include "features/reports/dashboard_service.h"

namespace {

// The dashboard's all-time product sales in the settings record.
class DashboardSales final : public ProductSalesRecorder
{
public:
    void updateAllTimeTopProducts(const QList<RestaurantOrder> &orders) override
    {
        DashboardService::updateAllTimeTopProducts(orders);
    }
};

ProductSalesRecorder *registered = nullptr;

} // namespace

ProductSalesRecorder &ProductSalesRecorder::instance()
{
    static DashboardSales dashboard;
    return registered ? *registered : dashboard;
}

void ProductSalesRecorder::setInstance(ProductSalesRecorder *recorder)
{
    registered = recorder;
}
