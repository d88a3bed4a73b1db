#pragma once

#include "core/enums/enums.h"
#include "core/utils/json_view.h"
#include "models/cart_item.h"
#include "models/line_units.h"
#include "models/order_context.h"
#include "models/payment_entry.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <algorithm>

#include <optional>

// A running order: opened for a quick bill, a table, a room or a QR order and not yet settled or
// cancelled. Its map is its one form everywhere: the value under the order id in the running-order
// store, the cloud upsert body and the device-sync broadcast. Never changed in place: every change
// builds a copy and saves it whole.
struct RestaurantOrder
{
    QString orderId;
    OrderContext context;
    QList<CartItem> items; // in the order they were added
    QDateTime createdAt;   // local
    OrderStatus status = OrderStatus::open;
    std::optional<double> discountPercent;
    std::optional<double> discountAmount;
    std::optional<double> finalTotal; // last computed grand total
    std::optional<DiscountType> discountType;
    std::optional<double> serviceChargePercent;
    std::optional<double> serviceChargeAmount;
    QList<PaymentEntry> paymentEntries;
    std::optional<QString> comments;
    std::optional<QDateTime> preparingSince;
    std::optional<QDateTime> readyAt;
    std::optional<QDateTime> fulfilledAt; // served, completed or dispatched
    std::optional<QDateTime> billedAt;
    std::optional<QDateTime> updatedAt; // UTC; stamped by the running-order store
    // Who put which units on the order, kept by the running-order store ("lineUnits", written
    // only when there are counts).
    LineUnits lineUnits;
    // The bill's number of the day, taken when it first holds a line ("dayNumber", written only
    // when it has one): the number the kitchen and the board go by. Bills let go empty never
    // take one, so the kitchen's numbers run without gaps; the id stays the bill's identity.
    std::optional<int> dayNumber;
    // The prefix of the till that took `dayNumber` ("dayPrefix", written only with a number):
    // each till counts its own numbers, so two tills apart never hand out the same one. A bill
    // numbered before tills had prefixes has none and goes by its number alone.
    std::optional<QString> dayPrefix;
    // The sitting a table's bill belongs to, named by the bill that ended the sitting before it
    // at its table (TableModel::lastClosedOrderId when it was opened there; "follows", written
    // only when it has one, and read as none when it is not text). Bills of one sitting follow
    // the same bill; a bill opened after another was closed there follows that one, or one
    // closed after it. No clock decides it: two tills' clocks need not agree.
    std::optional<QString> follows;
    // The till that paid or cancelled the bill, as people call it ("Till B"; "closedOn",
    // written only on a closed copy that names one): a till whose bill went tells its cashier
    // where it went.
    std::optional<QString> closedOn;

    // Open, no lines, no payments, nothing else set.
    [[nodiscard]] static RestaurantOrder create(QString orderId, OrderContext context,
                                                QDateTime createdAt);

    // Throws AppException on a map that lacks a required field or carries a value of the wrong
    // kind (a bad line included). Times other than createdAt that are not date-times read as
    // nothing; an unknown status reads as open.
    [[nodiscard]] static RestaurantOrder fromMap(JsonView map);
    // All 18 keys, nulls included, "lineUnits" when the order has counts, "dayNumber",
    // "follows" and "closedOn" when it has one, "dayPrefix" with a number that has one; times
    // as held (local without a zone, UTC with "Z").
    [[nodiscard]] QJsonObject toMap() const;

    // Every field left out keeps its value, so nothing but the comment can be cleared through a
    // copy: clearComments empties it whatever `comments` says. The id and creation time never
    // change.
    struct Changes
    {
        std::optional<OrderContext> context{};
        std::optional<QList<CartItem>> items{};
        std::optional<OrderStatus> status{};
        std::optional<double> discountPercent{};
        std::optional<double> discountAmount{};
        std::optional<double> finalTotal{};
        std::optional<DiscountType> discountType{};
        std::optional<double> serviceChargePercent{};
        std::optional<double> serviceChargeAmount{};
        std::optional<QList<PaymentEntry>> paymentEntries{};
        std::optional<QString> comments{};
        bool clearComments = false;
        std::optional<QDateTime> preparingSince{};
        std::optional<QDateTime> readyAt{};
        std::optional<QDateTime> fulfilledAt{};
        std::optional<QDateTime> billedAt{};
        std::optional<QDateTime> updatedAt{};
        std::optional<LineUnits> lineUnits{};
        std::optional<int> dayNumber{};
        std::optional<QString> follows{};
        std::optional<QString> dayPrefix{};
    };
    [[nodiscard]] RestaurantOrder copyWith(const Changes &changes) const;

    // Units on the bill the kitchen has not been sent, whatever the bill's state.
    [[nodiscard]] int unsentUnits() const
    {
        int units = 0;
        for (const CartItem &item : items)
            units += std::max(0, item.qty - item.printedQty);
        return units;
    }

    // The number the kitchen goes by: "A-12", "12" without a prefix, none without a number.
    [[nodiscard]] std::optional<QString> kitchenNumber() const
    {
        return kitchenNumberOf(dayPrefix, dayNumber);
    }
    [[nodiscard]] static std::optional<QString>
    kitchenNumberOf(const std::optional<QString> &prefix, std::optional<int> number);

    // A cancelled copy without lines or payments: what letting an empty bill go sends. Not final
    // as a bill's close is: it gives way to a copy with lines it never saw.
    [[nodiscard]] bool isDiscardedDraft() const
    {
        return status == OrderStatus::cancelled && items.isEmpty() && paymentEntries.isEmpty();
    }

    // No equality, as its lines have none: compare the maps where two orders must agree.
};
