#pragma once

#include "models/room_booking_model.h"

#include <QDateTime>
#include <QString>

#include <memory>

// Nights between two moments: the local calendar dates of the two (a stored UTC time is taken in
// local time) counted with QDate::daysTo, so a day that a clock change makes 23 or 25 hours long
// still counts as one night. At least 1 (same date, or `to` before `from`).
[[nodiscard]] int nightsBetween(const QDateTime &from, const QDateTime &to);

// A price as bills show it: "₹" and the rupees, with the paise when there are any ("₹2500",
// "₹1499.50"); a rate is never shown rounded to another figure.
[[nodiscard]] QString roomRupees(double amount);
// An amount to collect as bills show it: "₹" and whole rupees.
[[nodiscard]] QString wholeRoomRupees(double amount);
// What is collected for a room charge: whole rupees with the bill's round-off, so the figure the
// check-out shows is the one filed and paid.
[[nodiscard]] double collectedRoomCharge(double charge);

// The room charge of a stay at a moment (rupees, not rounded). Stateless; one is made per use.
class RoomBillingStrategy
{
public:
    virtual ~RoomBillingStrategy() = default;
    [[nodiscard]] virtual double chargeFor(const RoomBookingModel &booking,
                                           const QDateTime &at) const = 0;

    [[nodiscard]] static std::unique_ptr<RoomBillingStrategy> forMode(RoomBillingMode mode);
};

// The nights as booked: check-in to the planned check-out (to `at` when none is planned). A late
// check-out still bills the nights as booked.
class FullStayBillingStrategy final : public RoomBillingStrategy
{
public:
    [[nodiscard]] int nightsFor(const RoomBookingModel &booking, const QDateTime &at) const;
    [[nodiscard]] double chargeFor(const RoomBookingModel &booking,
                                   const QDateTime &at) const override;
};

// The nights up to the moment of check-out.
class ActualStayBillingStrategy final : public RoomBillingStrategy
{
public:
    [[nodiscard]] double chargeFor(const RoomBookingModel &booking,
                                   const QDateTime &at) const override;
};
