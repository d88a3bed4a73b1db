#pragma once

#include "features/reports/dashboard_service.h"
#include "features/tables/dashboard_cockpit.h"
#include "models/restaurant_order.h"

#include <QDateTime>

#include <qcoro/qcorotask.h>

#include <functional>

class ActiveOrderService;
class AuditLogService;
class CartService;
class FloorService;
class OrderRepository;
class ProductService;
class QObject;
class QWidget;
class SettingsService;
class Store;
class TableService;

// Settles a running order without opening it: takes the payment, stores the paid order and
// frees its tables; answers whether it was settled. Quick settle plugs in here.
class TableSettler
{
public:
    virtual ~TableSettler() = default;
    virtual QCoro::Task<bool> settle(QWidget *context, RestaurantOrder order) = 0;
};

// Until quick settle exists: nothing is settled (the order stays running and can be settled
// from the bill).
class QuickSettleStandIn final : public TableSettler
{
public:
    QCoro::Task<bool> settle(QWidget *context, RestaurantOrder order) override;
};

// What the table dashboard works with. A null service or an unset function means the
// process-wide one (or the default behaviour); tests hand in their own.
struct TableDashboardDependencies
{
    TableService *tables = nullptr;
    FloorService *floors = nullptr;
    OrderRepository *orders = nullptr;
    ActiveOrderService *activeOrders = nullptr;
    ProductService *products = nullptr;
    CartService *cart = nullptr;
    Store *floorOrder = nullptr;
    AuditLogService *audit = nullptr;
    SettingsService *settings = nullptr;
    DashboardCockpitSource *cockpit = nullptr; // default: DashboardCockpitService::instance()
    TableSettler *settler = nullptr;           // default: a stand-in that settles nothing (the app plugs quick settle in)
    std::function<DashboardMetrics()> loadDayMetrics{}; // default: DashboardService::load
    std::function<QDateTime()> now{};                   // local
    // Starts the 30-second tick for the owner; default: a QTimer of the owner.
    std::function<void(QObject *owner, std::function<void()> tick)> startTicker{};
    // The home screen's navigation callback.
    std::function<void(int tab)> navigate{};
    // Opens a running order in the Billing tab.
    std::function<QCoro::Task<>(RestaurantOrder order)> openOrder{};

    [[nodiscard]] TableService &tableService() const;
    [[nodiscard]] FloorService &floorService() const;
    [[nodiscard]] OrderRepository &orderRepository() const;
    [[nodiscard]] ActiveOrderService &activeOrderService() const;
    [[nodiscard]] ProductService &productService() const;
    [[nodiscard]] CartService &cartService() const;
    [[nodiscard]] Store &floorOrderStore() const;
    [[nodiscard]] AuditLogService &auditLog() const;
    [[nodiscard]] SettingsService &settingsService() const;
    [[nodiscard]] DashboardCockpitSource &cockpitSource() const;
    [[nodiscard]] TableSettler &tableSettler() const;
    [[nodiscard]] DashboardMetrics dayMetrics() const;
    [[nodiscard]] QDateTime currentTime() const;
};
