/*
 * Checks the date ranges, labels, number formats and groupings that sales reports are built from,
 * each against values worked out by hand. Ranges are computed from a passed-in "now" and start
 * hour, so the results don't depend on the clock. The grouping tests feed in records made from
 * JSON maps, so the parsing of the time and void reason is exercised along with the counting.
 * Times without a zone are local; one test fixes the zone to check that a UTC time moves to
 * another day.
 */
#include "features/reports/report_formats.h"
#include "features/reports/report_period.h"

#include "core/utils/json_view.h"
#include "../rooms/local_zone.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

QDateTime at(int y, int m, int d, int h, int min = 0, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min, s, ms));
}

// Order ids are derived from the time, so records in one list need distinct times to have distinct
// ids. With the default null reason, the voidReason key is left out of the map altogether.
OrderRecord record(const QString &time, double finalTotal, const QString &voidReason = {})
{
    QJsonObject map{{u"orderId"_s, QString(u"O"_s + time)},
                    {u"time"_s, time},
                    {u"financialSummary"_s, QJsonObject{{u"finalTotal"_s, finalTotal}}}};
    // Tests for null, not empty: an empty but non-null reason would still be written.
    if (!voidReason.isNull())
        map.insert(u"voidReason"_s, voidReason);
    return OrderRecord::fromMap(JsonDocument::fromObject(map).root());
}

} // namespace

TEST(ReportPeriodsTest, PresetsFollowBusinessDaysAndCustomRangesWholeDays)
{
    // With start hour 11, 09:00 on 5 March still belongs to the business day of 4 March, so
    // "today" runs from 4 March 11:00 to 5 March 10:59:59. Likewise Monday 3 March at 09:00 falls
    // in the week begun on 24 February. On 1 April at 09:00 the month covers just the one business
    // day from 31 March 11:00.
    struct Case
    {
        const char *name;
        ReportRangePreset preset;
        QDateTime now;
        // Set only in the custom rows; the presets pass a null date and no end.
        QDate from;
        std::optional<QDate> to;
        QDateTime start;
        std::optional<QDateTime> end;
    };
    // Start hour 11; 5 March 2025 is a Wednesday.
    const QList<Case> cases{
        {"today before the start hour", ReportRangePreset::today, at(2025, 3, 5, 9), {}, {},
         at(2025, 3, 4, 11), at(2025, 3, 5, 10, 59, 59)},
        {"yesterday", ReportRangePreset::yesterday, at(2025, 3, 5, 9), {}, {}, at(2025, 3, 3, 11),
         at(2025, 3, 4, 10, 59, 59)},
        {"week on a Monday morning belongs to Sunday", ReportRangePreset::week, at(2025, 3, 3, 9),
         {}, {}, at(2025, 2, 24, 11), at(2025, 3, 3, 10, 59, 59)},
        {"week on Wednesday afternoon", ReportRangePreset::week, at(2025, 3, 5, 15), {}, {},
         at(2025, 3, 3, 11), at(2025, 3, 6, 10, 59, 59)},
        {"month on the 1st before the start hour", ReportRangePreset::month, at(2025, 4, 1, 9), {},
         {}, at(2025, 3, 31, 11), at(2025, 4, 1, 10, 59, 59)},
        {"month mid-month", ReportRangePreset::month, at(2025, 3, 15, 12), {}, {},
         at(2025, 3, 1, 11), at(2025, 3, 16, 10, 59, 59)},
        {"custom whole days", ReportRangePreset::custom, at(2025, 3, 15, 12), QDate(2025, 3, 5),
         QDate(2025, 3, 9), at(2025, 3, 5, 0), at(2025, 3, 9, 23, 59, 59, 999)},
        {"custom end before start", ReportRangePreset::custom, at(2025, 3, 15, 12),
         QDate(2025, 3, 10), QDate(2025, 3, 5), at(2025, 3, 10, 0), at(2025, 3, 10, 23, 59, 59, 999)},
        {"custom open end", ReportRangePreset::custom, at(2025, 3, 15, 12), QDate(2025, 3, 10),
         std::nullopt, at(2025, 3, 10, 0), std::nullopt},
    };
    for (const Case &c : cases) {
        // Custom rows start at midnight despite the start hour of 11, and an end before the start
        // gives the whole start day.
        const ReportPeriod p = ReportPeriods::rangeFor(c.preset, c.now, 11, c.from, c.to);
        EXPECT_EQ(p.start, c.start) << c.name;
        EXPECT_EQ(p.end, c.end) << c.name;
    }
}

TEST(ReportPeriodsTest, LabelsAndFileNames)
{
    EXPECT_EQ(ReportPeriods::periodLabel(ReportRangePreset::week, {}), u"This Week"_s);
    EXPECT_EQ(ReportPeriods::periodLabel(ReportRangePreset::custom,
                                         {at(2025, 3, 5, 0), at(2025, 3, 9, 23, 59, 59)}),
              u"05/03/2025 - 09/03/2025"_s);
    // A range within one day shows a single date, as does an open end below.
    EXPECT_EQ(ReportPeriods::periodLabel(ReportRangePreset::custom,
                                         {at(2025, 3, 5, 0), at(2025, 3, 5, 23, 59, 59)}),
              u"05/03/2025"_s);
    EXPECT_EQ(ReportPeriods::periodLabel(ReportRangePreset::custom, {at(2025, 3, 5, 0), std::nullopt}),
              u"05/03/2025"_s);
    // Hour and minute are zero-padded and joined by a hyphen, since Windows forbids colons in file
    // names.
    EXPECT_EQ(ReportPeriods::safeFileName(at(2025, 3, 5, 14, 7)), u"sales_report_2025-03-05_14-07.pdf"_s);
    EXPECT_EQ(ReportPeriods::safeFileName(at(2025, 12, 1, 9, 5)), u"sales_report_2025-12-01_09-05.pdf"_s);
}

TEST(ReportFormatsTest, NumbersRoundHalvesAwayFromZero)
{
    using namespace ReportFormats;
    // Inputs such as 1234.5 and 0.125 are exact in binary, so they are true ties: half-to-even
    // would give 1234 and 0.12. Axis labels truncate instead, 2999.9 becoming 2999. A value that
    // rounds to zero loses its minus sign.
    const QList<std::pair<QString, QString>> cases{
        {wholeRupees(1249.5), u"₹1250"_s},  {wholeRupees(1234.5), u"₹1235"_s},
        {wholeRupees(-20.0), u"₹-20"_s},    {wholeRupees(-0.2), u"₹0"_s},
        {axisRupees(2999.9), u"₹2999"_s},   {wholePercent(33.5), u"34"_s},
        {wholePercent(200.0 / 3), u"67"_s}, {oneDecimal(7.25), u"7.3"_s},
        {twoDecimals(0.125), u"0.13"_s},    {signedMoney(-240), u"-₹240.00"_s},
        {signedMoney(-0.0), u"₹0.00"_s},    {signedMoney(-20), u"-₹20.00"_s},
        {hourLabel(0), u"12AM"_s},          {hourLabel(9), u"9AM"_s},
        {hourLabel(12), u"12PM"_s},         {hourLabel(23), u"11PM"_s},
        {initials(u"  ravi  "_s), u"R"_s},  {initials(u"Asha Rani Kumar"_s), u"AK"_s},
        {initials(u"   "_s), u"?"_s},
    };
    for (const auto &[got, want] : cases)
        EXPECT_EQ(got, want);
}

TEST(ReportFormatsTest, PeakHourIsTheEarliestBusiest)
{
    std::array<int, 24> counts{};
    // All-zero counts must give no peak, not hour 0.
    EXPECT_EQ(ReportFormats::peakHour(counts), std::nullopt);
    counts[9] = 3;
    counts[14] = 3;
    counts[20] = 1;
    EXPECT_EQ(ReportFormats::peakHour(counts), 9);
}

TEST(ReportFormatsTest, DailyBucketsTakeLocalDatesAndSortAcrossTheYearEnd)
{
    const auto buckets = ReportFormats::dailyRevenue({
        record(u"2025-12-04T23:30:00"_s, 100), record(u"2025-12-05T00:15:00"_s, 50),
        record(u"2025-12-05T12:00:00"_s, 25), record(u"2026-01-01T10:00:00"_s, 10),
        record(u"2025-12-31T10:00:00"_s, 5)});
    QStringList labels;
    QList<double> sums;
    for (const auto &[date, sum] : buckets) {
        labels << ReportFormats::dayMonthLabel(date);
        sums << sum;
    }
    // Order follows the full date: sorted by label or by day and month, 1/1 would come before
    // 31/12.
    EXPECT_EQ(labels, (QStringList{u"4/12"_s, u"5/12"_s, u"31/12"_s, u"1/1"_s}));
    EXPECT_EQ(sums, (QList<double>{100, 75, 5, 10}));
}

TEST(ReportFormatsTest, ACloudRecordInUtcCountsOnItsLocalDayAndHour)
{
    // Must be declared before the record is built and outlive the checks, as both parsing and
    // formatting depend on the local zone.
    const LocalZone zone("Asia/Kolkata");
    // 20:00 UTC on 4 December is 01:30 on 5 December in India.
    const OrderRecord pulled = record(u"2025-12-04T20:00:00.000Z"_s, 300);
    const auto buckets = ReportFormats::dailyRevenue({pulled});
    // Stops the test here on a wrong size, because first() must not be called on an empty list.
    ASSERT_EQ(buckets.size(), 1);
    EXPECT_EQ(ReportFormats::dayMonthLabel(buckets.first().first), u"5/12"_s);
    EXPECT_EQ(ReportFormats::formatDate(pulled.time), u"05/12/2025"_s);
    EXPECT_EQ(ReportFormats::formatTime(pulled.time), u"01:30"_s);
    EXPECT_EQ(pulled.time.time().hour(), 1); // what the hourly counts read
}

TEST(ReportFormatsTest, VoidReasonsCountExactTextsMostFirst)
{
    const QList<OrderRecord> voided{
        record(u"2025-03-05T10:00:00"_s, 100, u"wrong item "_s),
        record(u"2025-03-05T10:01:00"_s, 100, u"Wrong item"_s),
        record(u"2025-03-05T10:02:00"_s, 100, QString()),
        record(u"2025-03-05T10:03:00"_s, 100, u"Late"_s),
        record(u"2025-03-05T10:04:00"_s, 100, u"Late"_s)};
    // The trailing space is trimmed but case still separates reasons, and the record without a
    // reason isn't counted. The two tied reasons stay in the order they were met.
    const QList<ReportFormats::ReasonCount> want{
        {u"Late"_s, 2}, {u"wrong item"_s, 1}, {u"Wrong item"_s, 1}};
    EXPECT_EQ(ReportFormats::voidReasons(voided), want);
}
