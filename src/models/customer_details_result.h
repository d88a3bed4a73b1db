#pragma once

#include "core/enums/enums.h"
#include "models/order_context.h"

#include <QDateTime>
#include <QString>

#include <optional>

// The answer of the customer-details dialog: who the order is for and how it is served. A new
// one has every field empty except those set. The checkout applies it to the order's context.
struct CustomerDetailsResult
{
    QString name{};
    std::optional<QString> phone{}; // "+91" and 10 digits
    std::optional<QString> tableNo{};
    std::optional<QString> attendant{};
    bool isDining = false;
    std::optional<QString> address{};
    std::optional<OrderType> orderType{}; // none when not chosen
    std::optional<int> guests{};
    std::optional<QDateTime> reservationTime{};
    std::optional<QDateTime> reservationDate{};
    std::optional<QString> notes{};

    // The context's customer name and phone, table number (none when empty), attendant, dining
    // for dine-in orders, address and order type.
    [[nodiscard]] static CustomerDetailsResult fromOrderContext(const OrderContext &context);

    friend bool operator==(const CustomerDetailsResult &, const CustomerDetailsResult &) = default;
};
