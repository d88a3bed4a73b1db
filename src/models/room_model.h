#pragma once

#include "core/enums/enums.h"
#include "core/utils/json_view.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

// The state of a hotel room. Stored by name; an unrecognised name reads as vacant.
enum class RoomStatus
{
    vacant,      // free and bookable
    occupied,    // the guest has checked in
    reserved,    // holds a stay that has not checked in
    dirty,       // checked out, waiting for housekeeping
    maintenance, // out of service (only ever arrives with stored or synchronised rooms)
};

template <> struct EnumTraits<RoomStatus>
{
    static constexpr std::string_view typeName = "RoomStatus";
    static constexpr auto names = std::to_array<std::string_view>(
        {"vacant", "occupied", "reserved", "dirty", "maintenance"});
    static constexpr RoomStatus fallback = RoomStatus::vacant;
};

// One hotel room, keyed by its number in the store `rooms`. Mutable: markVacant, markOccupied
// and RoomService::save change the object they are given. Its map is also its cloud and
// device-sync form.
struct RoomModel
{
    QString roomNumber;
    QString roomType;
    std::optional<QString> floorOrWing; // grouping label of the ledger
    RoomStatus status = RoomStatus::vacant;
    std::optional<QString> activeOrderId; // the running room-service order linked to the room
    std::optional<QDateTime> occupiedSince;
    double ratePerNight = 0.0; // rupees, offered as the rate of a new stay
    std::optional<QDateTime> updatedAt; // UTC, moment of the last local save

    // The number is read as any value turned to text; the type and the two optional texts must
    // be text (or null), the rate a number (or null): another kind throws AppException. A time
    // that is not text throws; text that does not parse reads as none.
    [[nodiscard]] static RoomModel fromMap(JsonView map);
    // The eight keys; times as UTC ISO-8601 with milliseconds and "Z", or null.
    [[nodiscard]] QJsonObject toMap() const;

    // Copy with the order or the status replaced; a null argument keeps the current value, so a
    // copy never clears the order (markVacant or an assignment does).
    [[nodiscard]] RoomModel copyWith(const std::optional<QString> &activeOrderId = std::nullopt,
                                     std::optional<RoomStatus> status = std::nullopt) const;

    // Vacant, without order and without occupied-since.
    void markVacant();
    void markOccupied(const QDateTime &since);
    [[nodiscard]] bool hasActiveOrder() const { return activeOrderId && !activeOrderId->isEmpty(); }

    friend bool operator==(const RoomModel &, const RoomModel &) = default;
};

namespace RoomTimes {
// The text of a room or stay time: the UTC instant with milliseconds and "Z".
[[nodiscard]] QString format(const QDateTime &time);
[[nodiscard]] QJsonValue toJson(const std::optional<QDateTime> &time);
} // namespace RoomTimes
