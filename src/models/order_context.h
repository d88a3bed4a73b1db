#pragma once

#include "core/enums/enums.h"
#include "core/utils/json_view.h"
#include "models/field_change.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// How and for whom an order is served. Its map is embedded in the running order and in the paid
// order's history record.
struct OrderContext
{
    OrderType type = OrderType::dineIn;
    std::optional<QString> customerName; // for a room order: the guest
    std::optional<QString> customerPhone;
    std::optional<QString> tableNo; // the table number in decimal
    std::optional<QString> roomNo;
    std::optional<QString> bookingId; // the room stay the order is charged to
    std::optional<QString> attendantName;
    std::optional<QString> customerAddress;
    std::optional<int> customerCount;
    std::optional<QString> riderName;
    std::optional<QString> riderPhone;
    // Only ever read from stored or remote maps; nothing here fills them in.
    std::optional<QString> aggregatorPlatform;
    std::optional<QString> aggregatorOrderRef;

    [[nodiscard]] static OrderContext quickBill();
    [[nodiscard]] static OrderContext dineIn(const QString &tableNo);
    [[nodiscard]] static OrderContext roomService(std::optional<QString> bookingId,
                                                  std::optional<QString> guestName,
                                                  std::optional<QString> roomNo);

    // An unknown or missing type reads as dineIn; every other key must be text (customerCount a
    // whole number) or null, else AppException.
    [[nodiscard]] static OrderContext fromMap(JsonView map);
    [[nodiscard]] QJsonObject toMap() const; // all 13 keys, nulls included

    // Left out keeps a field and std::nullopt clears it. `type` passed as nothing keeps the type.
    // The room, booking and aggregator fields always carry over.
    struct Changes
    {
        std::optional<OrderType> type{};
        FieldChange<QString> customerName{};
        FieldChange<QString> customerPhone{};
        FieldChange<QString> tableNo{};
        FieldChange<QString> attendantName{};
        FieldChange<QString> customerAddress{};
        FieldChange<int> customerCount{};
        FieldChange<QString> riderName{};
        FieldChange<QString> riderPhone{};
    };
    [[nodiscard]] OrderContext copyWith(const Changes &changes) const;

    // Set and not empty; a single blank counts.
    [[nodiscard]] bool isAggregatorOrder() const
    {
        return aggregatorPlatform && !aggregatorPlatform->isEmpty();
    }

    friend bool operator==(const OrderContext &, const OrderContext &) = default;
};
