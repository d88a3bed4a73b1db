#pragma once

#include "core/enums/enums.h"
#include "models/app_settings.h"
#include "models/order_record.h"
#include "models/receipt_data.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

class AuditLogService;
class OrderStorageService;
class ProductService;

// One add-on of a past order's line after equal add-ons are put together.
struct GroupedAddOn
{
    QString key; // the add-on's name: history lines keep no add-on id
    QString name;
    double unitPrice = 0.0;
    int quantity = 0;
    double total = 0.0;
    bool isTaxable = false;
    double gstPercent = 0.0;
    friend bool operator==(const GroupedAddOn &, const GroupedAddOn &) = default;
};

// What the past-order sheet shows and prints of a record, worked out without widgets.
namespace PastOrderFormat {
// "₹" and two decimals; a negative amount keeps its minus after the symbol ("₹-5.00").
[[nodiscard]] QString formatCurrency(double amount);
// "Today, 9:05 AM", "Yesterday, 12:30 PM", "5 Mar, 11:45 PM" (withYear: "5 Mar 2025, 9:05 PM").
[[nodiscard]] QString formatFullDateTime(const QDateTime &time, const QDateTime &now,
                                         bool withYear);
// Equal add-ons of one line (by name) as one, in the order they first appear.
[[nodiscard]] QList<GroupedAddOn> groupAddons(const QList<OrderRecordAddOn> &addOns);
// "GST (5%)" at the order's own rate; the settings' rate when the order has none; else "GST".
[[nodiscard]] QString gstLabel(const OrderRecord &record, const AppSettings &settings);
// "Discount (₹50)", "Discount (12.5%)", "Discount (10.0%)" or "Discount".
[[nodiscard]] QString discountLabel(const OrderRecord &record);
// A line's quantity as a refund names it: 2 reads "2.0", 1.5 reads "1.5".
[[nodiscard]] QString decimalQuantity(double quantity);
// A line as a refund names it: "2.0x Paneer Tikka".
[[nodiscard]] QString lineDescription(const OrderRecordItem &line);
// Positions in the record's items of the lines its refunds took back: the lines each refund
// recorded, else those its description names ("Full order": every line); every line once the
// bill is wholly refunded.
[[nodiscard]] QSet<int> refundedLines(const OrderRecord &record);
// Who gives a refund or voids a bill, on its record and its audit entry: the member at the till.
[[nodiscard]] QString actorName(const AppSettings &settings);
} // namespace PastOrderFormat

// The changes the past-order sheet makes to a stored closed order, after its dialogs and PIN:
// each reads the order again first, so a change made meanwhile (here or on another device) is
// never overwritten or repeated. Synchronous: they touch only local stores.
class PastOrderService final
{
public:
    enum class Outcome
    {
        done,          // stored; `record` is the order as read back (none if it vanished)
        changed,       // the order changed meanwhile: nothing stored; `record` is the fresh one
        alreadyVoided, // nothing stored; `record` is the fresh one
        failed,        // nothing (or not all) stored; `message` says what to show
    };
    struct Result
    {
        Outcome outcome = Outcome::failed;
        std::optional<OrderRecord> record;
        QString message; // the toast for the outcome
    };

    struct RefundRequest
    {
        double amount = 0.0;
        PaymentMethod method = PaymentMethod::cash;
        QString reason;
        QString itemsDescription;
        QList<int> lines; // indexes of the record's lines whose units go back to stock
    };

    // Null: the process-wide services, looked up at each use.
    explicit PastOrderService(OrderStorageService *history = nullptr,
                              ProductService *products = nullptr,
                              AuditLogService *audit = nullptr);

    // Stores one refund. The order is read again: voided, or with less left than the amount,
    // nothing is stored ("changed"). Stock goes back only for units no refund or void has given
    // back yet; a failed stock return or audit entry after the refund is stored is logged, the
    // refund still counts as done.
    Result refund(const QString &orderId, const RefundRequest &request, const QString &actor);
    // Voids the order unless it was voided meanwhile ("alreadyVoided", no audit entry).
    Result voidOrder(const QString &orderId, QString reason, const QString &actor);
    // Takes the saved service charge off the stored bill, unless the order is gone or voided.
    Result removeServiceCharge(const QString &orderId);

    // The receipt of a past order for printing and sharing: the base receipt of ReceiptBuilder
    // with the business details of the given (current) settings, the record's comments, lines
    // and payments; no FSSAI number, logo or discount kind. The GST switch stays the order's, and
    // so does its GSTIN where the bill names the one it was billed under.
    [[nodiscard]] static ReceiptData buildReceiptData(const OrderRecord &record,
                                                      bool includeServiceCharge,
                                                      const AppSettings &settings);

private:
    OrderStorageService &history() const;
    ProductService &products() const;
    AuditLogService &audit() const;

    OrderStorageService *m_history;
    ProductService *m_products;
    AuditLogService *m_audit;
};
