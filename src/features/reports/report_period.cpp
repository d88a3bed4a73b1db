/*
 * Turns a chosen report range into start and end times and a label, and names the PDF file by the
 * time given. The presets are built on the business day that BusinessDayHelper returns for now,
 * while a custom range uses plain calendar days and ignores the start hour.
 */
#include "features/reports/report_period.h"

#include "core/utils/business_day_helper.h"
#include "features/reports/report_formats.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace ReportPeriods {

QString label(ReportRangePreset preset)
{
    switch (preset) {
    case ReportRangePreset::today:
        return u"Today"_s;
    case ReportRangePreset::yesterday:
        return u"Yesterday"_s;
    case ReportRangePreset::week:
        return u"This Week"_s;
    case ReportRangePreset::month:
        return u"This Month"_s;
    case ReportRangePreset::custom:
        break;
    }
    return u"Custom"_s;
}

ReportPeriod rangeFor(ReportRangePreset preset, const QDateTime &now, int startHour,
                      QDate fromDate, const std::optional<QDate> &toDate)
{
    const BusinessDayRange day = BusinessDayHelper::range(now, startHour);
    switch (preset) {
    case ReportRangePreset::today:
        return {day.start, day.end};
    case ReportRangePreset::yesterday: {
        const BusinessDayRange before = BusinessDayHelper::range(day.start.addSecs(-86400), startHour);
        return {before.start, before.end};
    }
    case ReportRangePreset::week: {
        const int weekday = day.start.date().dayOfWeek(); // Monday 1 … Sunday 7
        // The weekday is that of the business day's start, not of now: a Wednesday start is 3 and
        // steps back two days to Monday.
        return {day.start.addSecs(-qint64(weekday - 1) * 86400), day.end};
    }
    case ReportRangePreset::month: {
        const QDate first(now.date().year(), now.date().month(), 1);
        const QDateTime firstAtStart(first, QTime(std::clamp(startHour, 0, 23), 0));
        // If day.start still lies in the previous month early on the 1st, the minimum keeps the
        // whole current business day in the period.
        return {std::min(firstAtStart, day.start), day.end};
    }
    case ReportRangePreset::custom:
        break;
    }
    const QDateTime start(fromDate, QTime(0, 0));
    if (!toDate)
        return {start, std::nullopt};
    QDateTime end(*toDate, QTime(23, 59, 59, 999));
    // A to date before the from date shrinks the range to the whole of the from date.
    if (end < start)
        end = QDateTime(fromDate, QTime(23, 59, 59, 999));
    return {start, end};
}

QString periodLabel(ReportRangePreset preset, const ReportPeriod &period)
{
    if (preset != ReportRangePreset::custom)
        return label(preset);
    const QString from = ReportFormats::formatDate(period.start);
    if (!period.end || period.end->date() == period.start.date())
        return from;
    return from + u" - "_s + ReportFormats::formatDate(*period.end);
}

QString safeFileName(const QDateTime &now)
{
    // The time is written with a hyphen because Windows does not allow colons in file names.
    return u"sales_report_"_s + now.toString(u"yyyy-MM-dd_HH-mm"_s) + u".pdf"_s;
}

} // namespace ReportPeriods
