#pragma once

#include "core/enums/enums.h"
#include "core/utils/json_view.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// The stage of a stay. Stored by name; an unrecognised or missing name reads as booked.
enum class RoomBookingStatus
{
    booked,
    checkedIn,
    checkedOut,
    cancelled,
};

// How the room of a stay is billed at check-out: the nights as booked, or the nights up to the
// moment of check-out. Missing or null reads as no mode; an unrecognised name as fullStay.
enum class RoomBillingMode
{
    fullStay,
    actualStay,
};

template <> struct EnumTraits<RoomBookingStatus>
{
    static constexpr std::string_view typeName = "RoomBookingStatus";
    static constexpr auto names =
        std::to_array<std::string_view>({"booked", "checkedIn", "checkedOut", "cancelled"});
    static constexpr RoomBookingStatus fallback = RoomBookingStatus::booked;
};

template <> struct EnumTraits<RoomBillingMode>
{
    static constexpr std::string_view typeName = "RoomBillingMode";
    static constexpr auto names = std::to_array<std::string_view>({"fullStay", "actualStay"});
    static constexpr RoomBillingMode fallback = RoomBillingMode::fullStay;
};

// A companion of a stay's main guest.
struct RoomGuestModel
{
    QString name;
    std::optional<QString> phone;

    // The name as any value turned to text (missing: ""); the phone text or null.
    [[nodiscard]] static RoomGuestModel fromMap(JsonView map);
    [[nodiscard]] QJsonObject toMap() const;

    friend bool operator==(const RoomGuestModel &, const RoomGuestModel &) = default;
};

// One stay of one guest party in one room, keyed by its bookingId in the store `roomBookings`.
// Its map is also its cloud and device-sync form. Times read from a map are UTC values; screens
// and the nights rule take them in local time.
struct RoomBookingModel
{
    QString bookingId; // a version-4 UUID for stays made on this device
    QString roomNumber;
    QString guestName;
    std::optional<QString> guestPhone;
    QDateTime checkIn;                // planned arrival
    std::optional<QDateTime> checkOut; // planned departure; the actual one when it had none
    RoomBookingStatus status = RoomBookingStatus::booked;
    double ratePerNightSnapshot = 0.0; // the tariff agreed for this stay
    std::optional<QString> notes;
    std::optional<QDateTime> updatedAt; // UTC, moment of the last local save
    QList<RoomGuestModel> additionalGuests;
    std::optional<QDateTime> actualCheckIn;
    std::optional<QDateTime> actualCheckOut;
    std::optional<RoomBillingMode> billingMode; // chosen at check-out
    std::optional<double> finalRoomCharge;       // fixed at check-out

    // Id and room number as any value turned to text; a missing or unreadable checkIn reads as
    // the current local time. A value of the wrong kind where text, a number or a list is
    // asked for throws AppException.
    [[nodiscard]] static RoomBookingModel fromMap(JsonView map);
    // All fifteen keys; times as UTC ISO-8601 with "Z" (null when empty).
    [[nodiscard]] QJsonObject toMap() const;

    // Every field left out keeps its value: nothing can be cleared through a copy. The id, the
    // room and updatedAt never change.
    struct Changes
    {
        std::optional<QDateTime> actualCheckIn{};
        std::optional<QDateTime> actualCheckOut{};
        std::optional<QList<RoomGuestModel>> additionalGuests{};
        std::optional<RoomBillingMode> billingMode{};
        std::optional<QDateTime> checkIn{};
        std::optional<QDateTime> checkOut{};
        std::optional<double> finalRoomCharge{};
        std::optional<QString> guestName{};
        std::optional<QString> guestPhone{};
        std::optional<QString> notes{};
        std::optional<double> ratePerNightSnapshot{};
        std::optional<RoomBookingStatus> status{};
    };
    [[nodiscard]] RoomBookingModel copyWith(const Changes &changes) const;

    // Booked or checked in.
    [[nodiscard]] bool isActive() const
    {
        return status == RoomBookingStatus::booked || status == RoomBookingStatus::checkedIn;
    }

    friend bool operator==(const RoomBookingModel &, const RoomBookingModel &) = default;
};
