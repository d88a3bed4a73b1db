/*
 * Resolves what the table dashboard works with at the moment it is asked for. Each accessor looks
 * at its own field first and falls back to the process-wide service or default function only when
 * that field is null or unset, so a test that sets a field never touches the matching global. The
 * references returned point at objects this struct does not own, so whoever sets a field must keep
 * that object alive while the dashboard runs.
 */
#include "features/tables/ui/table_dashboard_dependencies.h"

#include "core/storage/hive_service.h"
#include "features/billing/cart_service.h"
#include "features/catalogue/product_service.h"
#include "features/orders/active_order_service.h"
#include "features/reports/dashboard_cockpit_service.h"
#include "features/settings/settings_service.h"
#include "features/staff/audit_log_service.h"
#include "features/tables/floor_service.h"
#include "features/tables/order_repository.h"
#include "features/tables/table_dashboard_figures.h"
#include "features/tables/table_service.h"

#include <QDebug>

using namespace Qt::StringLiterals;

QCoro::Task<bool> QuickSettleStandIn::settle(QWidget *, RestaurantOrder order)
{
    qDebug().noquote() << u"Quick settle is not available yet: "_s + order.orderId;
    co_return false;
}

TableService &TableDashboardDependencies::tableService() const
{
    return tables ? *tables : TableService::instance();
}

FloorService &TableDashboardDependencies::floorService() const
{
    return floors ? *floors : FloorService::instance();
}

OrderRepository &TableDashboardDependencies::orderRepository() const
{
    return orders ? *orders : OrderRepository::instance();
}

ActiveOrderService &TableDashboardDependencies::activeOrderService() const
{
    return activeOrders ? *activeOrders : ActiveOrderService::instance();
}

ProductService &TableDashboardDependencies::productService() const
{
    return products ? *products : ProductService::instance();
}

CartService &TableDashboardDependencies::cartService() const
{
    return cart ? *cart : CartService::instance();
}

// The box is looked up only when no store was set, so a caller that sets one does not need the box
// at all.
Store &TableDashboardDependencies::floorOrderStore() const
{
    return floorOrder ? *floorOrder
                      : HiveService::requireBox(QString::fromLatin1(FloorDisplayOrder::BoxName));
}

AuditLogService &TableDashboardDependencies::auditLog() const
{
    return audit ? *audit : AuditLogService::instance();
}

SettingsService &TableDashboardDependencies::settingsService() const
{
    return settings ? *settings : SettingsService::instance();
}

DashboardCockpitSource &TableDashboardDependencies::cockpitSource() const
{
    return cockpit ? *cockpit : DashboardCockpitService::instance();
}

TableSettler &TableDashboardDependencies::tableSettler() const
{
    static QuickSettleStandIn standIn;
    return settler ? *settler : standIn;
}

DashboardMetrics TableDashboardDependencies::dayMetrics() const
{
    return loadDayMetrics ? loadDayMetrics() : DashboardService::load();
}

QDateTime TableDashboardDependencies::currentTime() const
{
    return now ? now() : QDateTime::currentDateTime();
}
