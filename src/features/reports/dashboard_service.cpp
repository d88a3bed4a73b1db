/*
 * Sums paid orders into revenue and order counts for the current business day, the one before it
 * and the week since Monday, and adds settled bills to the all-time sales per product kept in the
 * settings. The day boundaries come from BusinessDayHelper, the orders from OrderQueryService and
 * the revenue from ReportService, with buildMetrics turning each period's orders into figures. The
 * overloads without a service argument pass on the process-wide ones.
 */
#include "features/reports/dashboard_service.h"

#include "core/utils/business_day_helper.h"
#include "features/history/order_storage_service.h"
#include "features/reports/report_service.h"
#include "features/settings/settings_service.h"

#include <QMap>

namespace {
constexpr qint64 SecondsPerDay = 86400;
}

DashboardMetrics DashboardService::load(const QDateTime &now, int startHour,
                                        OrderStorageService &history)
{
    const BusinessDayRange today = BusinessDayHelper::range(now, startHour);
    // One day back from today's start lands in the previous business day, for which range() then
    // gives the start and end.
    const BusinessDayRange yesterday =
        BusinessDayHelper::range(today.start.addSecs(-SecondsPerDay), startHour);
    const int weekday = today.start.date().dayOfWeek(); // Monday 1 ... Sunday 7
    // On a Wednesday weekday is 3, so the week starts two days before today's start; on a Monday
    // it is today's start itself.
    const QDateTime weekStart = today.start.addSecs(-(weekday - 1) * SecondsPerDay);

    // A business day's `end` is its last whole second; a bill paid within that second (times
    // carry milliseconds) still belongs to the day, so each read runs to just before the next
    // day's start.
    const QDateTime todayEnd = today.end.addMSecs(999);
    const QDateTime yesterdayEnd = yesterday.end.addMSecs(999);

    DashboardMetrics metrics;
    metrics.today = buildMetrics(
        OrderQueryService::getOrders(today.start, 0, DayPageSize, todayEnd, history));
    metrics.yesterday = buildMetrics(
        OrderQueryService::getOrders(yesterday.start, 0, DayPageSize, yesterdayEnd, history));
    metrics.thisWeek = buildMetrics(
        OrderQueryService::getOrders(weekStart, 0, WeekPageSize, todayEnd, history));
    metrics.showYesterday = metrics.today.orders.isEmpty() && !metrics.yesterday.orders.isEmpty();
    return metrics;
}

DashboardMetrics DashboardService::load()
{
    return load(QDateTime::currentDateTime(),
                SettingsService::instance().getSettings().businessStartHour,
                OrderStorageService::instance());
}

DayMetrics DashboardService::buildMetrics(QList<OrderRecord> orders)
{
    DayMetrics metrics;
    metrics.revenue = ReportService::getRevenue(orders);
    for (const OrderRecord &o : orders) {
        if (o.orderType == OrderType::roomService)
            ++metrics.roomServiceOrders;
        if (ReportService::effectiveType(o) == OrderType::quickBill)
            ++metrics.quickBillOrders;
    }
    // Moved last, as the revenue and the counts above still read the list.
    metrics.orders = std::move(orders);
    return metrics;
}

void DashboardService::updateAllTimeTopProducts(const QList<RestaurantOrder> &orders,
                                                SettingsService &settings)
{
    QMap<QString, double> added;
    for (const RestaurantOrder &order : orders)
        for (const CartItem &line : order.items)
            added[line.product.name.trimmed()] += line.totalUnitPrice() * line.qty;
    settings.updateSettings([added](const AppSettings &current) {
        // Starts from the settings handed in, so the sums add to the totals held there: 500 held
        // and 120 added give 620.
        QMap<QString, double> sales = current.allTimeProductSales;
        for (auto it = added.cbegin(); it != added.cend(); ++it)
            sales[it.key()] += it.value();
        return current.copyWith({.allTimeProductSales = sales});
    });
}

void DashboardService::updateAllTimeTopProducts(const QList<RestaurantOrder> &orders)
{
    updateAllTimeTopProducts(orders, SettingsService::instance());
}
