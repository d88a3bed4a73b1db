/*
 * Pins how a moment and a start hour turn into a business day: a range from the start hour to one
 * second before the next start, and a year-month-day key taken from the range's first moment. The
 * table test sends moments on both sides of midnight and of the start hour through range and
 * keyFor. The later tests cover the gap between two ranges, a clock handed in by the caller, key
 * padding and hours that are no clock hours. Times are fixed values, so no result depends on the
 * real clock.
 */
#include "core/utils/business_day_helper.h"

#include <QDateTime>
#include <QTime>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// A QDateTime built without a zone is in local time, so inputs and expected values share the zone
// of the machine running the test.
QDateTime at(int y, int mo, int d, int h, int mi, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

} // namespace

TEST(BusinessDayHelper, RangesAroundMidnightAndTheStartHour)
{
    struct Case
    {
        const char *name;
        QDateTime moment;
        int startHour;
        QDateTime start;
        QDateTime end;
        const char *key;
    };
    const Case cases[] = {
        // start hour 0: the calendar day
        {"0: first moment of the day", at(2026, 3, 5, 0, 0), 0, at(2026, 3, 5, 0, 0),
         at(2026, 3, 5, 23, 59, 59), "2026-03-05"},
        {"0: last second before midnight", at(2026, 3, 5, 23, 59, 59), 0, at(2026, 3, 5, 0, 0),
         at(2026, 3, 5, 23, 59, 59), "2026-03-05"},
        {"0: new year", at(2027, 1, 1, 0, 0, 1), 0, at(2027, 1, 1, 0, 0),
         at(2027, 1, 1, 23, 59, 59), "2027-01-01"},
        // start hour 4: the small hours count for the previous day
        {"4: just after midnight", at(2026, 3, 5, 0, 0, 30), 4, at(2026, 3, 4, 4, 0),
         at(2026, 3, 5, 3, 59, 59), "2026-03-04"},
        {"4: one second before the start", at(2026, 3, 5, 3, 59, 59), 4, at(2026, 3, 4, 4, 0),
         at(2026, 3, 5, 3, 59, 59), "2026-03-04"},
        {"4: at the start", at(2026, 3, 5, 4, 0), 4, at(2026, 3, 5, 4, 0),
         at(2026, 3, 6, 3, 59, 59), "2026-03-05"},
        {"4: just before midnight", at(2026, 3, 5, 23, 59), 4, at(2026, 3, 5, 4, 0),
         at(2026, 3, 6, 3, 59, 59), "2026-03-05"},
        {"4: 01:30 on new year's day", at(2027, 1, 1, 1, 30), 4, at(2026, 12, 31, 4, 0),
         at(2027, 1, 1, 3, 59, 59), "2026-12-31"},
        {"4: over the end of February", at(2028, 3, 1, 2, 0), 4, at(2028, 2, 29, 4, 0),
         at(2028, 3, 1, 3, 59, 59), "2028-02-29"},
        // start hour 11, the default
        {"11: 10:59 belongs to yesterday", at(2026, 3, 5, 10, 59), 11, at(2026, 3, 4, 11, 0),
         at(2026, 3, 5, 10, 59, 59), "2026-03-04"},
        {"11: 11:00 starts today", at(2026, 3, 5, 11, 0), 11, at(2026, 3, 5, 11, 0),
         at(2026, 3, 6, 10, 59, 59), "2026-03-05"},
        {"11: just after midnight", at(2026, 3, 6, 0, 5), 11, at(2026, 3, 5, 11, 0),
         at(2026, 3, 6, 10, 59, 59), "2026-03-05"},
        {"11: just before midnight", at(2026, 3, 5, 23, 59, 59), 11, at(2026, 3, 5, 11, 0),
         at(2026, 3, 6, 10, 59, 59), "2026-03-05"},
        // start hour 23
        {"23: 22:59 belongs to the day begun yesterday", at(2026, 3, 5, 22, 59), 23,
         at(2026, 3, 4, 23, 0), at(2026, 3, 5, 22, 59, 59), "2026-03-04"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const BusinessDayRange r = BusinessDayHelper::range(c.moment, c.startHour);
        EXPECT_EQ(r.start, c.start);
        EXPECT_EQ(r.end, c.end);
        // The key comes from the start of the range, not from the moment: 01:30 on 1 January 2027
        // with start hour 4 lies in the range begun on 31 December, so its key is 2026-12-31.
        EXPECT_EQ(BusinessDayHelper::keyFor(r.start), QString::fromLatin1(c.key));
        // The moment lies inside the range it was given.
        EXPECT_LE(r.start, c.moment);
        // The end is inclusive but held in whole seconds. This check holds for the table because
        // its moments have no fraction of a second.
        EXPECT_GE(r.end, c.moment);
    }
}

TEST(BusinessDayHelper, LastSecondOfADayFallsBetweenTwoRanges)
{
    // 10:59:59.500 is later than the end at 10:59:59 and earlier than the next start at 11:00.
    // range still assigns it to the day begun on 5 March, but a comparison with start and end
    // finds it in neither range.
    const QDateTime moment = at(2026, 3, 6, 10, 59, 59).addMSecs(500);
    const BusinessDayRange day = BusinessDayHelper::range(moment, 11);
    EXPECT_EQ(day.start, at(2026, 3, 5, 11, 0));
    EXPECT_GT(moment, day.end);
    EXPECT_LT(moment, BusinessDayHelper::range(at(2026, 3, 6, 11, 0), 11).start);
}

TEST(BusinessDayHelper, CurrentUsesTheGivenClock)
{
    struct Case
    {
        const char *name;
        QDateTime now;
        int startHour;
        const char *key;
    };
    const Case cases[] = {
        {"midnight at 0", at(2026, 12, 15, 0, 0), 0, "2026-12-15"},
        {"midnight at 4", at(2026, 12, 15, 0, 0), 4, "2026-12-14"},
        {"midnight at 11", at(2026, 12, 15, 0, 0), 11, "2026-12-14"},
        {"start hour at 4", at(2026, 12, 15, 4, 0), 4, "2026-12-15"},
        {"start hour at 11", at(2026, 12, 15, 11, 0), 11, "2026-12-15"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The clock is a callable, so midnight and the start hour can be hit exactly.
        const auto r = BusinessDayHelper::current(c.startHour, [&] { return c.now; });
        EXPECT_EQ(BusinessDayHelper::keyFor(r.start), QString::fromLatin1(c.key));
    }
}

TEST(BusinessDayHelper, KeysPadYearMonthAndDay)
{
    EXPECT_EQ(BusinessDayHelper::keyFor(QDate(2026, 3, 5)), u"2026-03-05"_s);
    // Year 987 gains a leading zero; with fixed widths, keys sort as text in date order.
    EXPECT_EQ(BusinessDayHelper::keyFor(QDate(987, 11, 30)), u"0987-11-30"_s);
}

TEST(BusinessDayHelper, StartHourOutsideTheClockIsClamped)
{
    const QDateTime moment = at(2026, 3, 5, 12, 0);
    EXPECT_EQ(BusinessDayHelper::range(moment, 30), BusinessDayHelper::range(moment, 23));
    EXPECT_EQ(BusinessDayHelper::range(moment, -2), BusinessDayHelper::range(moment, 0));
    // Equality would also hold between two invalid ranges, so validity is checked separately.
    EXPECT_TRUE(BusinessDayHelper::range(moment, 30).start.isValid());
}
