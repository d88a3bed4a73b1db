#pragma once

#include "models/order_record.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

#include <array>
#include <optional>
#include <utility>

// The number and text formats of the report cards and the PDF sales report, and the small
// presentation sums they share (daily buckets, the peak hour, void reasons). Every rounding
// takes halves away from zero.
namespace ReportFormats {

// "₹" and the whole rupees: 1249.5 gives "₹1250", -20 gives "₹-20".
[[nodiscard]] QString wholeRupees(double amount);
// "₹" and the value truncated toward zero: 2999.9 gives "₹2999".
[[nodiscard]] QString axisRupees(double value);
// No decimals: 33.5 gives "34".
[[nodiscard]] QString wholePercent(double value);
// One decimal: 7.25 gives "7.3".
[[nodiscard]] QString oneDecimal(double value);
// Two decimals, no grouping: 240 gives "240.00"; -0 gives "0.00".
[[nodiscard]] QString twoDecimals(double value);
// "₹" and two decimals, the minus sign first: -240 gives "-₹240.00".
[[nodiscard]] QString signedMoney(double amount);

// 0 gives "12AM", 9 "9AM", 12 "12PM", 23 "11PM".
[[nodiscard]] QString hourLabel(int hour);
// The first hour (0..23) with the highest count, none when every count is 0.
[[nodiscard]] std::optional<int> peakHour(const std::array<int, 24> &counts);

// Per local calendar date of the orders' times, the sum of their final totals less their
// refunds, dates ascending; dates without orders have no entry.
[[nodiscard]] QList<std::pair<QDate, double>> dailyRevenue(const QList<OrderRecord> &orders);
// "5/12" for 5 December.
[[nodiscard]] QString dayMonthLabel(QDate date);

// "?" for an empty name, the first letter of a one-word name, else the first letters of the
// first and the last word, upper-cased.
[[nodiscard]] QString initials(const QString &name);

struct ReasonCount
{
    QString reason;
    int count = 0;
    friend bool operator==(const ReasonCount &, const ReasonCount &) = default;
};
// The trimmed, non-empty void reasons (exact text) with their counts, most first; equal counts
// keep the order in which they were first met.
[[nodiscard]] QList<ReasonCount> voidReasons(const QList<OrderRecord> &voided);
[[nodiscard]] double finalTotalOf(const QList<OrderRecord> &orders);

// "05/12/2025" and "09:05" from the local fields of a time.
[[nodiscard]] QString formatDate(const QDateTime &time);
[[nodiscard]] QString formatTime(const QDateTime &time);

} // namespace ReportFormats
