#pragma once

#include "core/enums/enums.h"
#include "core/utils/json_view.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// One refund against a paid order, appended to the stored order's "refunds" list.
struct RefundEntry
{
    double amount = 0.0;
    QString reason;
    QString refundedBy; // staff name that gave the refund
    PaymentMethod method = PaymentMethod::cash;
    std::optional<QString> itemsDescription; // the refunded lines, when not a full refund
    QDateTime refundedAt;                    // local time
    // Positions in the bill's "items" of the lines this refund took back, when the till recorded
    // them (entries of older tills have only the description).
    std::optional<QList<int>> lines;
    // The installation that gave the refund ("deviceId"), whose drawer the cash left; absent in
    // entries of older tills.
    std::optional<QString> deviceId;

    // Lenient about every key but "amount", which must be a number when present (else
    // AppException). A missing or unreadable time reads as `now`; a time stored with a zone is
    // taken as the same moment in local time.
    [[nodiscard]] static RefundEntry fromMap(JsonView map,
                                             const QDateTime &now = QDateTime::currentDateTime());
    [[nodiscard]] QJsonObject toMap() const;

    friend bool operator==(const RefundEntry &, const RefundEntry &) = default;
};
