/*
 * Turns a stay into a night count, a charge and the text or whole-rupee sum shown for it. A
 * billing mode picks the strategy, both strategies multiply nights by the rate stored on the stay,
 * and rounding is left to the separate money helpers.
 */
#include "features/rooms/room_billing.h"

#include "core/utils/iso_time.h"
#include "core/utils/money.h"
#include "features/bill_arithmetic/billing_calculator.h"

#include <algorithm>

int nightsBetween(const QDateTime &from, const QDateTime &to)
{
    const QDate first = IsoTime::toLocal(from).date();
    const QDate last = IsoTime::toLocal(to).date();
    // 1 May 23:00 to 2 May 01:00 is one night; an earlier `to` gives a negative count, lifted to
    // 1.
    return static_cast<int>(std::max<qint64>(1, first.daysTo(last)));
}

QString roomRupees(double amount)
{
    const double paise = Money::round(amount, 2);
    // Tested after rounding to paise, so 2499.999 becomes 2500 and prints without decimals.
    const bool whole = Money::round(paise, 0) == paise;
    return QStringLiteral("₹") + QString::number(paise, 'f', whole ? 0 : 2);
}

QString wholeRoomRupees(double amount)
{
    return QStringLiteral("₹") + QString::number(Money::round(amount, 0), 'f', 0);
}

double collectedRoomCharge(double charge)
{
    return BillingCalculator::applyRoundOff(charge).rounded;
}

std::unique_ptr<RoomBillingStrategy> RoomBillingStrategy::forMode(RoomBillingMode mode)
{
    if (mode == RoomBillingMode::actualStay)
        return std::make_unique<ActualStayBillingStrategy>();
    return std::make_unique<FullStayBillingStrategy>();
}

int FullStayBillingStrategy::nightsFor(const RoomBookingModel &booking, const QDateTime &at) const
{
    return nightsBetween(booking.checkIn, booking.checkOut.value_or(at));
}

double FullStayBillingStrategy::chargeFor(const RoomBookingModel &booking,
                                          const QDateTime &at) const
{
    return nightsFor(booking, at) * booking.ratePerNightSnapshot;
}

double ActualStayBillingStrategy::chargeFor(const RoomBookingModel &booking,
                                            const QDateTime &at) const
{
    return nightsBetween(booking.checkIn, at) * booking.ratePerNightSnapshot;
}
