#pragma once

#include "features/checkout/checkout_result.h"
#include "models/app_settings.h"
#include "models/cart_item.h"
#include "models/customer_details_result.h"
#include "models/order_record.h"
#include "models/order_summary.h"
#include "models/receipt_data.h"
#include "models/restaurant_order.h"

#include <QDateTime>
#include <QJsonArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class OrderRepository;
class OrderStorageService;
class ProductService;
class TextMessageSender;

// What one checkout run is asked to do.
struct CheckoutRequest
{
    QString orderId{};
    std::optional<QList<CartItem>> items{}; // the lines to process; none: all the order's lines
    std::optional<int> customerCount{};      // none keeps the order's head count
    std::optional<CustomerDetailsResult> customer{}; // none leaves the order's context alone
    // The bill's figures and, for a settlement, its tenders. Its tax is already 0 when the
    // caller bills without GST.
    OrderSummary summary{};
    bool isFinal = false; // a settlement: the order is stored as paid
};

// Turns a running order into its receipt and, for a settlement, into a paid order: checks the
// tenders against the bill, makes the receipt lines and the stored line maps, saves the order's
// figures and customer details, and when final files the paid record in the month's history
// store (with its day summary), queues the paid order for the cloud and deducts stock, all in
// one AtomicStep (the caller's, when it has one open: CheckoutHelper adds the order's removal
// and the release of its tables and rooms). The thank-you text and the cloud send start after
// the commit. Printing and the next bill are the caller's.
//
// A settlement happens once per order: the "already paid" check and the filing of the record run
// with no wait in between, and a repeated settlement (a second F9, a second window) with the
// lines that were paid answers the receipt without storing, deducting or messaging again.
//
// Local stores only, so a run is synchronous; the cloud push and the message are started and not
// awaited. Failures the user can meet throw AppException; nothing is stored before the checks,
// and a store failure stores nothing.
class CheckoutService final
{
public:
    using Clock = std::function<QDateTime()>;         // now (local)
    using SettingsSource = std::function<AppSettings()>; // the current settings

    static CheckoutService &instance();
    // Null sender: the process-wide one, looked up at each use.
    CheckoutService(OrderRepository &orders, OrderStorageService &history,
                    ProductService &products, TextMessageSender *messages = nullptr);

    void setClock(Clock clock) { m_clock = std::move(clock); }
    void setSettingsSource(SettingsSource source) { m_settings = std::move(source); }

    // Throws AppException: "Order not found: <id>"; "Payment total (₹<paid>) does not match the
    // bill (₹<total>)"; for a settlement also "No payment recorded for this bill" and "Order
    // changed — please review the bill" (the bill rebuilt from the stored order no longer
    // matches the tenders, or the order is already paid with other lines), and RestoreGate's
    // message on a till restored and not downloaded since. A store failure reaches the caller.
    CheckoutOutcome checkout(const CheckoutRequest &request);

    // The thank-you text of a paid receipt, or none when the settings do not notify customers or
    // the receipt has no phone.
    [[nodiscard]] static std::optional<QString> thankYouMessage(const ReceiptData &receipt,
                                                                const AppSettings &settings);

private:
    struct CalcResult
    {
        double taxableTotal = 0.0;
        double gstTotal = 0.0;
        double total = 0.0;
        QList<ReceiptItem> receiptItems;
        QJsonArray lineMaps;
    };
    [[nodiscard]] static CalcResult processItems(const QList<CartItem> &lines, bool gstEnabled,
                                                 double gstRate);
    RestaurantOrder applyCustomerContext(const RestaurantOrder &order,
                                         const std::optional<CustomerDetailsResult> &customer,
                                         const std::optional<int> &customerCount);
    [[nodiscard]] static OrderRecord buildOrderRecord(const RestaurantOrder &order,
                                                      const OrderSummary &summary,
                                                      const CalcResult &calc,
                                                      const QDateTime &moment,
                                                      const AppSettings &settings);
    [[nodiscard]] static ReceiptData buildReceipt(const OrderRecord &record,
                                                  const AppSettings &settings,
                                                  const QList<ReceiptItem> &items,
                                                  const std::optional<QString> &comments);
    // The order's paid record, in whichever month it is filed; none when it is not paid.
    [[nodiscard]] std::optional<OrderRecord> paidRecord(const QString &orderId,
                                                        const QDateTime &moment) const;
    [[nodiscard]] static bool sameLines(const std::optional<QList<OrderRecordItem>> &paid,
                                        const QJsonArray &lines);
    void handleOrderPersistence(const RestaurantOrder &order, const ReceiptData &receipt,
                                const QJsonArray &lineMaps, const QDateTime &moment,
                                const AppSettings &settings);
    void deductStock(const QList<CartItem> &lines, const QString &orderId);
    void sendReceiptNotification(const ReceiptData &receipt, const AppSettings &settings);

    [[nodiscard]] QDateTime now() const;
    [[nodiscard]] AppSettings settings() const;
    TextMessageSender &messages() const;

    OrderRepository *m_orders;
    OrderStorageService *m_history;
    ProductService *m_products;
    TextMessageSender *m_messages;
    Clock m_clock;
    SettingsSource m_settings;
};
