#pragma once

#include <QString>

#include <optional>

// The id of the open order across restarts: "active_order_id" in `settingsBox`. Writes never
// fail towards the caller; a store failure is one log line.
class ActiveOrderStorage final
{
public:
    ActiveOrderStorage() = delete;

    static constexpr auto BoxName = "settingsBox";
    static constexpr auto Key = "active_order_id";

    static void saveActiveOrderId(const QString &orderId);
    // The stored text, or none (also when the store is not open).
    [[nodiscard]] static std::optional<QString> restoreActiveOrderId();
    static void clearActiveOrderId();
};
