#pragma once

#include "core/enums/enums.h"
#include "core/utils/json_view.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>

// One tender of a bill. Its map {"method": name, "amount": number} travels inside running
// orders, the paid order's financial summary and the cloud copies.
struct PaymentEntry
{
    PaymentMethod method = PaymentMethod::cash;
    double amount = 0.0; // rupees, as tendered (never rounded here)

    // An unknown or missing method reads as cash, a missing or null amount as 0. Throws
    // AppException when "amount" holds anything but a number.
    [[nodiscard]] static PaymentEntry fromMap(JsonView map);
    [[nodiscard]] QJsonObject toMap() const;

    // Null or missing gives an empty list. Throws AppException when the value is neither a list
    // nor null, when an element is not a map, or when an entry cannot be read.
    [[nodiscard]] static QList<PaymentEntry> listFromMap(JsonView list);
    [[nodiscard]] static QJsonArray listToMap(const QList<PaymentEntry> &entries);

    friend bool operator==(const PaymentEntry &, const PaymentEntry &) = default;
};
