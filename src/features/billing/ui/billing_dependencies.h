#pragma once

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class ActiveOrderService;
class TableOrderReconciler;
class CartService;
class OrderRepository;
class ProductService;
class TableService;

// The services the billing screen and the bill flow work with. A null service, or an unset
// source, means the process-wide one; tests hand in services over their own stores.
struct BillingDependencies
{
    ProductService *products = nullptr;
    CartService *cart = nullptr;
    OrderRepository *orders = nullptr;
    TableService *tables = nullptr;
    ActiveOrderService *activeOrders = nullptr;
    TableOrderReconciler *reconciler = nullptr;
    std::function<bool()> gstEnabled{};                          // the settings' tax switch
    std::function<QString()> gstin{};                            // the settings' GSTIN
    std::function<QList<QPair<QString, double>>()> topSellers{}; // the ten best sellers
    std::function<QDateTime()> now{};                            // local; default: the system clock
    // Runs `run` once after `delay` unless the owner is gone; default: a single-shot QTimer.
    std::function<void(QObject *owner, std::chrono::milliseconds delay, std::function<void()> run)>
        schedule{};

    [[nodiscard]] ProductService &productService() const;
    [[nodiscard]] CartService &cartService() const;
    [[nodiscard]] OrderRepository &orderRepository() const;
    [[nodiscard]] TableService &tableService() const;
    [[nodiscard]] ActiveOrderService &activeOrderService() const;
    [[nodiscard]] TableOrderReconciler &tableOrderReconciler() const;
    [[nodiscard]] bool isGstEnabled() const;
    [[nodiscard]] QString currentGstin() const;
    [[nodiscard]] QList<QPair<QString, double>> topSellingProducts() const;
    [[nodiscard]] QDateTime currentTime() const;
    void runLater(QObject *owner, std::chrono::milliseconds delay, std::function<void()> run) const;
};

// The home screen's navigation callback: tab number and an optional sub-tab.
using BillingNavigation = std::function<void(int tab, std::optional<int> tabIndex)>;
