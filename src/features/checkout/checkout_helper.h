#pragma once

#include "core/enums/enums.h"
#include "features/checkout/checkout_result.h"
#include "models/cart_item.h"
#include "models/customer_details_result.h"
#include "models/order_summary.h"
#include "models/restaurant_order.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class ActiveOrderService;
class CheckoutService;
class OrderRepository;
class ProductSalesRecorder;
class RoomOrderLink;
class ScreenContext;
class TableService;

// The one entry of the cart's prints and of every settlement: picks the lines to print, runs the
// checkout and feeds the all-time product sales; a kitchen ticket's lines are marked sent once
// the caller knows the ticket printed (markTicketSent). A
// settlement is one transaction: the paid record with everything it changes, the running
// order's removal (with its tombstone) and the release of its tables and rooms. Callers release
// nothing themselves; after it they print the receipt it answers and, at the counter, open the
// next quick bill (openNextQuickBill).
class CheckoutHelper final
{
public:
    static CheckoutHelper &instance();
    // Null rooms and sales: the process-wide ones, looked up at each use.
    CheckoutHelper(CheckoutService &checkout, OrderRepository &orders,
                   ActiveOrderService &active, TableService &tables,
                   RoomOrderLink *rooms = nullptr, ProductSalesRecorder *sales = nullptr);

    // None after a toast on the context (when given): "Order not found. Please reopen table" for
    // a missing order, "No new items to print" for a kitchen ticket with nothing new. An error
    // of the checkout (AppException with its message) is not caught: it reaches the caller.
    // `gstEnabled` false bills without tax.
    std::optional<CheckoutResult> processCheckout(ScreenContext *context,
                                                  const std::optional<CustomerDetailsResult> &customer,
                                                  bool gstEnabled, bool isFinal,
                                                  const QString &orderId, ReceiptType receiptType,
                                                  const OrderSummary &summary,
                                                  std::optional<int> customerCount = std::nullopt);

    // The units a kitchen ticket of processCheckout carried count as sent, on the order as it is
    // stored now: a line changed or gone since is left as it is, and nothing is marked back.
    // They are stamped as reaching the kitchen now; units added to a line the kitchen already
    // had part of become a line of their own.
    void markTicketSent(const QString &orderId, const CheckoutResult &ticket);
    // The kitchen ticket of the order as it is stored now (a retry of one that did not print):
    // `receipt` with only the units still unsent on its kitchen part, timed now. None when the
    // order is gone or the kitchen has had every unit.
    [[nodiscard]] std::optional<CheckoutResult> kitchenTicketNow(const QString &orderId,
                                                                 const ReceiptData &receipt) const;
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

    // The running order is deleted and its tables and rooms are freed, in one transaction.
    // processCheckout does it for every settlement; the start-up check for one a crash left.
    void releaseSettledOrder(const QString &orderId);
    // The next bill at the counter: the current order while it is an untouched draft, else a new
    // quick-bill order, made current.
    QCoro::Task<RestaurantOrder> openNextQuickBill();

private:
    // The positions of the lines to print; none when a kitchen ticket has nothing new.
    [[nodiscard]] static std::optional<QList<qsizetype>>
    resolveItemsToPrint(const QList<CartItem> &lines, ReceiptType receiptType);
    void handleAnalytics(const RestaurantOrder &order, bool isFinal);

    RoomOrderLink &rooms() const;
    ProductSalesRecorder &sales() const;
    [[nodiscard]] QDateTime now() const;

    CheckoutService *m_checkout;
    OrderRepository *m_orders;
    ActiveOrderService *m_active;
    TableService *m_tables;
    RoomOrderLink *m_rooms;
    ProductSalesRecorder *m_sales;
    std::function<QDateTime()> m_clock;
};
