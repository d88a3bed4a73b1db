#pragma once

#include "core/enums/enums.h"
#include "core/utils/json_view.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

// One change of a tracked product's stock: who, by how much, to what, why and for which order.
// Its map is both the stored form in `stockMovementsBox` and the cloud form.
struct StockMovement
{
    QString id;
    QDateTime timestamp; // local
    QString productId;
    QString productName;
    int delta = 0; // new stock minus previous stock
    int resultingQuantity = 0;
    StockChangeReason reason = StockChangeReason::manualEdit;
    QString actorName;
    std::optional<QString> orderId;
    std::optional<QString> note;

    // Lenient: never fails; unreadable fields take their defaults (epoch time, "Unknown" actor,
    // zero counts, manualEdit).
    [[nodiscard]] static StockMovement fromMap(JsonView map);
    // The ten keys, orderId and note as null when absent.
    [[nodiscard]] QJsonObject toMap() const;

    friend bool operator==(const StockMovement &, const StockMovement &) = default;
};

// The label a screen shows for a movement's reason; sales and reversals name their order
// (" — Order #" and the id) when they have one.
[[nodiscard]] QString reasonLabel(StockChangeReason reason,
                                  const std::optional<QString> &orderId = std::nullopt);
