#pragma once

#include "features/tables/dashboard_cockpit.h"

#include <QDateTime>

#include <functional>

class OrderRepository;
class OrderStorageService;
class PendingWaiterCalls;
class ProductService;
class TableService;

// Builds the table dashboard's cockpit from the stored tables and running orders, the pending
// waiter calls, the low-stock products and the paid history (for the sales pace of the same
// weekday over six weeks). Reads only; nothing is caught.
class DashboardCockpitService final : public DashboardCockpitSource
{
public:
    static constexpr int PacePageSize = 1000;

    using Clock = std::function<QDateTime()>;  // local now
    using StartHour = std::function<int()>;    // the settings' business-day start hour

    struct Dependencies
    {
        TableService *tables = nullptr;
        OrderRepository *orders = nullptr;
        PendingWaiterCalls *waiterCalls = nullptr;
        ProductService *products = nullptr;
        OrderStorageService *history = nullptr;
        StartHour startHour;
        Clock now;
    };

    // Null members: the process-wide services, the settings and the system clock.
    DashboardCockpitService();
    explicit DashboardCockpitService(Dependencies deps);
    static DashboardCockpitService &instance();

    [[nodiscard]] CockpitMetrics build(const QList<OrderRecord> &todaysOrders) override;

private:
    [[nodiscard]] std::optional<AttentionItem> buildLowStockAttention(const QDateTime &now,
                                                                      const QList<OrderRecord> &todaysOrders) const;
    [[nodiscard]] PaceComparison buildPaceComparison(const QDateTime &now) const;

    Dependencies m_deps;
};
