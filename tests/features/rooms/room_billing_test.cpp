/*
 * Checks how many nights a stay is billed for and what the two billing strategies charge for them.
 * Nights are differences between local calendar dates, so each test fixes the time zone first and
 * then mixes UTC and local times. The same bookings go through both strategies with different
 * leaving times, which shows where they part.
 */
#include "features/rooms/room_billing.h"
#include "local_zone.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

QDateTime utcAt(int month, int day, int hour, int minute = 0)
{
    return QDateTime(QDate(2026, month, day), QTime(hour, minute), Qt::UTC);
}

QDateTime localAt(int month, int day, int hour, int minute = 0)
{
    return QDateTime(QDate(2026, month, day), QTime(hour, minute), Qt::LocalTime);
}

RoomBookingModel stay(const QDateTime &checkIn, std::optional<QDateTime> checkOut,
                      double rate = 2000.0)
{
    RoomBookingModel booking;
    booking.bookingId = u"b1"_s;
    booking.roomNumber = u"5"_s;
    booking.checkIn = checkIn;
    booking.checkOut = checkOut;
    booking.ratePerNightSnapshot = rate;
    booking.status = RoomBookingStatus::checkedIn;
    return booking;
}

} // namespace

TEST(RoomBillingTest, NightsCountLocalDatesAcrossMidnightInIndia)
{
    // Comes before any date is built, because Qt::LocalTime values are read in the process's zone;
    // the old zone returns when the test ends.
    const LocalZone india("Asia/Kolkata");
    struct Case
    {
        const char *name;
        QDateTime from;
        QDateTime to;
        int nights;
    };
    // By UTC dates the first case would run from 9 to 11 January and give 2 nights. A stay within
    // one date, or one that ends before it starts, still counts as one night.
    const Case cases[] = {
        // 01:00 on 10 January in India is still 9 January in UTC.
        {"check-in after local midnight", utcAt(1, 9, 19, 30), localAt(1, 11, 10), 1},
        {"same date", localAt(1, 10, 9), localAt(1, 10, 23, 59), 1},
        {"out before in", localAt(1, 12, 9), localAt(1, 10, 9), 1},
        {"two dates apart, under 48 hours", localAt(1, 10, 23), localAt(1, 12, 1), 2},
        {"UTC times a local day apart", utcAt(1, 10, 10), utcAt(1, 12, 10), 2},
    };
    for (const Case &c : cases)
        EXPECT_EQ(nightsBetween(c.from, c.to), c.nights) << c.name;
}

TEST(RoomBillingTest, ADayShortenedByTheClockChangeStillCountsAsANight)
{
    // Summer time starts in London on 29 March 2026: midnight 28th to midnight 30th is 47 hours.
    const LocalZone london("Europe/London");
    // Whole 24-hour periods in those 47 hours would give only 1 night; counting dates gives 2.
    EXPECT_EQ(nightsBetween(localAt(3, 28, 14), localAt(3, 30, 11)), 2);
    EXPECT_EQ(nightsBetween(localAt(10, 24, 14), localAt(10, 26, 11)), 2); // a 49-hour span
}

TEST(RoomBillingTest, FullAndActualStayCharges)
{
    const LocalZone india("Asia/Kolkata");
    const FullStayBillingStrategy full;
    const ActualStayBillingStrategy actual;

    // Booked 10 to 12 January, leaving on the 11th at noon.
    const RoomBookingModel early = stay(utcAt(1, 10, 10), utcAt(1, 12, 10));
    EXPECT_EQ(full.nightsFor(early, localAt(1, 11, 12)), 2);
    EXPECT_DOUBLE_EQ(full.chargeFor(early, localAt(1, 11, 12)), 4000.0);
    EXPECT_DOUBLE_EQ(actual.chargeFor(early, localAt(1, 11, 12)), 2000.0);

    // Leaving late, on the 14th: the nights as booked (kept as documented).
    EXPECT_DOUBLE_EQ(full.chargeFor(early, localAt(1, 14, 12)), 4000.0);
    // The actual stay follows the leaving date past the plan: 10 to 14 January is 4 nights at
    // 2000.
    EXPECT_DOUBLE_EQ(actual.chargeFor(early, localAt(1, 14, 12)), 8000.0);

    // No planned check-out: both count up to now.
    const RoomBookingModel open = stay(utcAt(1, 10, 10), std::nullopt, 1500.0);
    // From the 10th to the 13th is 3 nights at 1500.
    EXPECT_DOUBLE_EQ(full.chargeFor(open, localAt(1, 13, 9)), 4500.0);
    EXPECT_DOUBLE_EQ(actual.chargeFor(open, localAt(1, 13, 9)), 4500.0);

    // 2000 proves the choice of strategy, as the full stay would charge 4000 here.
    EXPECT_DOUBLE_EQ(RoomBillingStrategy::forMode(RoomBillingMode::actualStay)
                         ->chargeFor(early, localAt(1, 11, 12)),
                     2000.0);
}
