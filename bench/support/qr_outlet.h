#pragma once

#include "features/qr_order/qr_order_alerts.h"

#include <QStringList>

#include <memory>

class ActiveOrderService;
class OrderRepository;
class ProductService;
class QrOrderShared;
class TableService;

// An outlet that takes QR orders, over the real stores of the benchmark's data folder (opened
// before it is made): a menu of `products` products spread over `categories` categories, every
// `variantsEvery`th with a half and a full portion and every fifth with two add-ons, and tables
// 1..`tables` on one floor, each with its QR token. The alerts it raises are dropped.
struct QrOutlet
{
    struct Shape
    {
        int products = 128;
        int categories = 8;
        int variantsEvery = 4;
        int tables = 0;
    };

    class SilentAlerts final : public QrOrderAlerts
    {
    public:
        void notifyNewOrder(int, const QString &, int) override {}
        void callWaiter(int) override {}
    };

    explicit QrOutlet(const Shape &shape);
    ~QrOutlet();
    QrOutlet(const QrOutlet &) = delete;
    QrOutlet &operator=(const QrOutlet &) = delete;

    std::unique_ptr<OrderRepository> orders;
    std::unique_ptr<TableService> tables;
    std::unique_ptr<ProductService> products;
    std::unique_ptr<ActiveOrderService> active;
    SilentAlerts alerts;
    std::unique_ptr<QrOrderShared> shared;
    QStringList tokens; // of tables 1..shape.tables
};

// A message handler that drops every message, for the noisy set-up of a benchmark.
void quietMessages(QtMsgType, const QMessageLogContext &, const QString &);
