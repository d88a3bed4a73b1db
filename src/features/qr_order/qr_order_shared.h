#pragma once

#include "core/exceptions/app_exception.h"
#include "models/product.h"
#include "models/restaurant_order.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

class ActiveOrderService;
class ProductService;
class QrOrderAlerts;
class TableService;

// A refusal meant for the customer: its message is shown on the phone as it is.
class QrOrderValidationError : public AppException
{
public:
    using AppException::AppException;
};

// The customer ordering channels' shared logic: the public menu a phone shows, and the intake
// that turns a customer's items for one table into lines of that table's running order. It keeps
// no state: every call reads the current catalogue, settings and tables.
//
// Everything a phone sends is data: ids are only looked up, never echoed into messages, and
// quantities are checked as numbers before they become integers.
class QrOrderShared
{
public:
    static constexpr int MaxItemsPerOrder = 50;
    static constexpr int MaxQuantity = 99;

    using NameSource = std::function<QString()>; // the restaurant's name shown on the menu

    static QrOrderShared &instance();
    // Null alerts: the process-wide ones, looked up at each order.
    QrOrderShared(ProductService &products, TableService &tables, ActiveOrderService &orders,
                  QrOrderAlerts *alerts, NameSource restaurantName);

    // {restaurantName, categories: [{name, products: [publicProduct...]}]}; only orderable
    // products (active, and not tracked with no stock) and only categories that keep one.
    [[nodiscard]] QJsonObject publicMenuJson() const;
    [[nodiscard]] static QJsonObject publicProduct(const Product &product);

    // Appends the items to the table's running order (or a new dine-in order), all or nothing,
    // then raises the new-order alert. Throws QrOrderValidationError for what the customer can
    // mend: a quantity that is not a whole number from 1 to MaxQuantity, a product offered in
    // options without one chosen, a choice or add-on the product does not have, an item that is
    // not an object, a product id that is not a text or add-ons that are not a list.
    QCoro::Task<RestaurantOrder> createOrderFromCustomerItems(QJsonArray items, int tableNumber);

    // Whether `token` is the table's own QR token (a table without one accepts none).
    [[nodiscard]] bool tokenMatchesTable(int tableNumber, const QString &token) const;

private:
    ProductService &m_products;
    TableService &m_tables;
    ActiveOrderService &m_orders;
    QrOrderAlerts *m_alerts;
    NameSource m_restaurantName;
};
