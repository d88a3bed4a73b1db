#pragma once

#include "models/order_record.h"
#include "models/restaurant_order.h"

#include <QDateTime>
#include <QList>

class OrderStorageService;
class SettingsService;

// The sales figures of one business period.
struct DayMetrics
{
    double revenue = 0.0; // net of GST, less refunds
    int roomServiceOrders = 0;
    int quickBillOrders = 0;
    QList<OrderRecord> orders; // the period's paid orders as read, newest first
};

struct DashboardMetrics
{
    DayMetrics today;
    DayMetrics yesterday;
    DayMetrics thisWeek;
    bool showYesterday = false; // nothing sold yet today, something yesterday
};

// The table dashboard's day figures (today, yesterday, this week, in business days) and the
// all-time sales per product that checkout adds each settled bill to. No state of its own.
class DashboardService final
{
public:
    DashboardService() = delete;

    static constexpr int DayPageSize = 1000;
    static constexpr int WeekPageSize = 2000;

    // Reads the three periods around `now` (one page each: the newest orders of a busier period
    // count). A failing history read reaches the caller.
    [[nodiscard]] static DashboardMetrics load(const QDateTime &now, int startHour,
                                               OrderStorageService &history);
    // Now, with the settings' start hour, over the process-wide history.
    [[nodiscard]] static DashboardMetrics load();

    // Adds each line's value (unit price with add-ons × quantity) to the product's all-time sales
    // under its trimmed name, in one settings update (also when nothing was added). A failed
    // update reaches the caller.
    static void updateAllTimeTopProducts(const QList<RestaurantOrder> &orders,
                                         SettingsService &settings);
    static void updateAllTimeTopProducts(const QList<RestaurantOrder> &orders);

private:
    [[nodiscard]] static DayMetrics buildMetrics(QList<OrderRecord> orders);
};
