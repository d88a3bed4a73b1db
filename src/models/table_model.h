#pragma once

#include "core/enums/enums.h"
#include "core/utils/json_view.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <chrono>
#include <optional>

// One dining table, keyed by its number (unique over all floors). It carries the running order
// that sits on it with its amount, its status and the details of a reservation. A table is
// mutable: markRunning, markReserved, clearReservation and TableService::save change the object
// they are given.
struct TableModel
{
    int tableNumber = 0;
    std::optional<QString> activeOrderId;
    // An order shared by several tables: only ever read from maps, copied and cleared on release.
    std::optional<QString> groupOrderId;
    std::optional<QDateTime> startedAt; // creation time of the running order (local)
    double amount = 0.0;                // the running order's grand total, whole rupees
    TableStatus status = TableStatus::available;
    // The reservation fields.
    std::optional<QDateTime> reservedAt; // its hour and minute are what is shown
    std::optional<QDateTime> reservationDate;
    std::optional<QString> reservedName;
    std::optional<QString> reservedPhone;
    std::optional<int> reservedGuests;
    std::optional<QString> reservedNotes;
    std::optional<QString> reservationGroupId;

    // The bill that last ended its sitting at the table (closed or let go, freeing it): the
    // bills opened there next follow it (RestaurantOrder::follows). None on a table that never
    // freed a bill, and on tables saved before it was kept.
    std::optional<QString> lastClosedOrderId;

    std::optional<QString> qrToken; // names the table in QR-ordering links
    std::optional<QString> floorId;
    std::optional<QDateTime> updatedAt; // UTC, time of the last local save

    // Lenient about the number ("12" reads as 12, anything unreadable as 0), the amount (a text
    // real reads), the head count, the times (unreadable: none), the status (unknown:
    // available) and the last closed bill (anything but text: none). The eight other text
    // fields must be text or null: anything else throws AppException.
    [[nodiscard]] static TableModel fromMap(JsonView map);
    // All sixteen keys, null for an absent value, and "lastClosedOrderId" when there is one.
    [[nodiscard]] QJsonObject toMap() const;

    // Copy with the given fields replaced; nothing can be cleared through it.
    struct Changes
    {
        std::optional<int> tableNumber{};
        std::optional<double> amount{};
        std::optional<TableStatus> status{};
        std::optional<QString> qrToken{};
        std::optional<QString> floorId{};
    };
    [[nodiscard]] TableModel copyWith(const Changes &changes) const;

    // The order sits down: running with amount 0, reservation cleared. Group order, QR token and
    // floor stay.
    void markRunning(const QString &orderId, const QDateTime &startTime);
    void markReserved(const std::optional<QDateTime> &reservationDate,
                      const std::optional<QString> &groupId, std::optional<int> guests,
                      const std::optional<QString> &name, const std::optional<QString> &phone,
                      const std::optional<QDateTime> &reservedAt,
                      const std::optional<QString> &notes = std::nullopt);
    // The seven reservation fields become none; the status stays.
    void clearReservation();

    // now - startedAt; zero without a start time.
    [[nodiscard]] std::chrono::milliseconds
    runningDuration(const QDateTime &now = QDateTime::currentDateTime()) const;
    // "9:05" for a reservation at 09:05; "" without a reserved time.
    [[nodiscard]] QString reservationLabel() const;
    [[nodiscard]] bool hasActiveOrder() const { return activeOrderId && !activeOrderId->isEmpty(); }

    // For log lines.
    [[nodiscard]] QString toString() const;

    friend bool operator==(const TableModel &, const TableModel &) = default;
};
