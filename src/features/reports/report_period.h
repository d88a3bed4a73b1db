#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

#include <optional>

// The periods the Reports tab offers, in the order of its chips.
enum class ReportRangePreset
{
    today,
    yesterday,
    week,
    month,
    custom
};

struct ReportPeriod
{
    QDateTime start;
    std::optional<QDateTime> end; // absent only for a custom range without an end date
    friend bool operator==(const ReportPeriod &, const ReportPeriod &) = default;
};

// The presets follow business days (start hour from the settings; weeks start at Monday's
// business-day start); a custom range takes whole calendar days.
namespace ReportPeriods {

[[nodiscard]] QString label(ReportRangePreset preset);

[[nodiscard]] ReportPeriod rangeFor(ReportRangePreset preset, const QDateTime &now, int startHour,
                                    QDate fromDate, const std::optional<QDate> &toDate);

// The preset's label, or for a custom range "05/03/2025" or "05/03/2025 - 09/03/2025".
[[nodiscard]] QString periodLabel(ReportRangePreset preset, const ReportPeriod &period);

// "sales_report_2025-03-05_14-07.pdf" for an export at 14:07 on 5 March 2025 (local time).
[[nodiscard]] QString safeFileName(const QDateTime &now);

} // namespace ReportPeriods
