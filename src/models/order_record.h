#pragma once

#include "core/enums/enums.h"
#include "core/utils/json_view.h"
#include "models/payment_entry.h"
#include "models/refund_entry.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// One add-on of a completed order's line, as read back from the history.
struct OrderRecordAddOn
{
    QString name = QStringLiteral("Add-on");
    double unitPrice = 0.0;
    double quantity = 0.0;
    double total = 0.0;
    friend bool operator==(const OrderRecordAddOn &, const OrderRecordAddOn &) = default;
};

// One line of a completed order, normalised from the stored line map.
struct OrderRecordItem
{
    std::optional<QString> productId;
    QString displayName; // "Tea (Large)", or the product name without a variant
    QString productName = QStringLiteral("Item");
    std::optional<QString> variantName;
    double quantity = 0.0; // line quantities stay reals
    double unitPrice = 0.0;
    double lineTotal = 0.0; // with the line's GST, where the bill charged it
    // The line before GST, as the bill prints it: the stored "taxableAmount", else lineTotal.
    double amountBeforeTax = 0.0;
    std::optional<QList<OrderRecordAddOn>> addons; // nothing when the stored line had no list
    bool hasAddons = false;
    std::optional<QString> specialNotes;

    // The element of a stored "items" list (keys productId, productName, variantName, quantity,
    // variantPrice or basePrice, lineTotal, taxableAmount, addons, specialNotes), or a running
    // order's line as a cancelled record keeps it (product, variant, qty, addOns); lenient,
    // never fails.
    [[nodiscard]] static OrderRecordItem fromMap(JsonView line);
    // The stored line of a running order's line ("product", "variant", "qty", "addOns"), as the
    // account lists it: the unit price is the variant's price, else the product's; the line
    // total leaves the add-ons out; each add-on counts once.
    [[nodiscard]] static QJsonObject storedLineOf(const QJsonObject &cartLine);
    // The lines as the printed bill lists them: one per dish, the units of every kitchen round
    // summed, in the order each dish first appears. Lines that differ in anything shown (name,
    // variant, price, add-ons, note) stay apart.
    [[nodiscard]] static QList<OrderRecordItem> perDish(const QList<OrderRecordItem> &items);

    friend bool operator==(const OrderRecordItem &, const OrderRecordItem &) = default;
};

// The read model of one closed order (paid, cancelled or voided) as the history stores hold it.
// Every history list, report, bill search and dashboard figure works on these, never on the
// stored maps.
// Lines the table check had moved onto a bill from another of the same table, whose own bill
// was then paid on another device too: that bill, and what the lines came to (rupees).
struct LinesPaidTwice
{
    QString paidOrderId;
    double amount = 0.0;
    friend bool operator==(const LinesPaidTwice &, const LinesPaidTwice &) = default;
};

struct OrderRecord
{
    QString id;
    QDateTime time; // local: a stored time with a zone is taken as the same moment, locally
    QString status = QStringLiteral("paid");
    // The cloud's differing status of a bill paid here (the history pull keeps "paid").
    std::optional<QString> cloudStatus;
    std::optional<int> customerCount; // absent only in the error record
    std::optional<QList<OrderRecordItem>> items;
    std::optional<QString> customerName;
    std::optional<QString> customerPhone;
    std::optional<QString> customerAddress;
    bool isDineIn = false;
    std::optional<QString> tableNo;
    std::optional<QString> roomNo;
    std::optional<QString> attendantName;
    std::optional<OrderType> orderType;
    std::optional<QString> riderName;
    std::optional<QString> riderPhone;
    double discountPercent = 0.0;
    double discountAmount = 0.0;
    std::optional<DiscountType> discountType;
    double finalTotal = 0.0; // the amount billed
    double roundOff = 0.0;
    QList<PaymentEntry> paymentEntries;
    double originalSubtotal = 0.0;
    double originalGst = 0.0;
    double originalTotal = 0.0;
    double discountedSubtotal = 0.0; // taxable amount after discount
    double discountedGst = 0.0;
    double serviceChargePercent = 0.0;
    double serviceChargeAmount = 0.0;
    double gstPercent = 0.0;
    bool gstEnabled = false;
    // The GSTIN the bill was billed under ("" for none), where the stored bill names it; a bill
    // of an older till that does not leaves it absent.
    std::optional<QString> gstin;
    std::optional<QString> orderComments;
    std::optional<QString> aggregatorPlatform;
    std::optional<QString> aggregatorOrderRef;
    bool voided = false;
    std::optional<QString> voidReason;
    QList<RefundEntry> refunds;
    // A bill of an earlier period, read with a period's bills for the refunds made in that
    // period (its `refunds` are those alone): its sale belongs to its own period. Never stored.
    bool refundsOnly = false;
    // The bill was also settled on another device (the two could not hear of each other's
    // settle in time): that settle's billed time.
    std::optional<QDateTime> alsoSettledAt;
    // Lines moved onto this bill were paid on another bill as well (kept on this device only).
    std::optional<LinesPaidTwice> linesAlsoPaid;
    // Filed from the account's copy (a bill closed on another device), not by a settle here.
    bool fromAccount = false;

    // Never fails: values it cannot use fall back to defaults, and a map it cannot read at all
    // (a mistyped guest count, payment list or refund amount) gives a record whose status is
    // "error".
    [[nodiscard]] static OrderRecord fromMap(JsonView map);

    [[nodiscard]] double totalRefunded() const;
    [[nodiscard]] bool isRefunded() const { return !refunds.isEmpty(); }
    [[nodiscard]] bool isFullyRefunded() const { return totalRefunded() >= finalTotal - 0.01; }
    [[nodiscard]] bool isPaid() const { return status.toLower() == u"paid"; }
    // Its own type, else dine-in with a table and quick bill without.
    [[nodiscard]] OrderType effectiveType() const
    {
        return orderType ? *orderType : (isDineIn ? OrderType::dineIn : OrderType::quickBill);
    }
    [[nodiscard]] bool isAggregatorOrder() const
    {
        return aggregatorPlatform && !aggregatorPlatform->isEmpty();
    }

    // The reader's number rule, also for line and add-on figures: numbers as themselves; texts
    // without "₹", "$", "Rs."/"Rs", commas and white space, parsed as a finite decimal; anything
    // else, "inf" and "nan" included, 0.
    [[nodiscard]] static double parseDouble(JsonView value);

    friend bool operator==(const OrderRecord &, const OrderRecord &) = default;

private:
    [[nodiscard]] static QString generateStableFallbackId(JsonView map);
    [[nodiscard]] static OrderRecord errorRecord(JsonView map);
    [[nodiscard]] static OrderRecord read(JsonView map);
};
