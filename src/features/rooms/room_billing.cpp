#include "features/rooms/room_billing.h"

#include "core/utils/iso_time.h"

#include <algorithm>

int nightsBetween(const QDateTime &from, const QDateTime &to)
{
    const QDate first = IsoTime::toLocal(from).date();
    const QDate last = IsoTime::toLocal(to).date();
    return static_cast<int>(std::max<qint64>(1, first.daysTo(last)));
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
