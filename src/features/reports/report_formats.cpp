/*
 * Turns amounts, hours, names and times into display text and condenses order lists into small
 * sums. Rounded numbers pass through roundAway before they are printed, so the printing step has
 * no halves left to decide. Nothing is kept between calls, and the list functions only read the
 * orders they are given. Times are converted to local time before a date or hour is taken from
 * them.
 */
#include "features/reports/report_formats.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace ReportFormats {

namespace {

// Rounds to `decimals` places, halves away from zero; a tiny nudge keeps values like 7.25,
// held as 7.2499999…, on the side they were written on.
double roundAway(double value, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    const double scaled = value * scale;
    // The nudge comes after scaling, so it is measured in units of the last kept place: 1.005 to
    // two places scales to 100.49999999999999, is pushed past 100.5 and comes out as 1.01.
    const double nudged = scaled + (scaled >= 0 ? 1e-9 : -1e-9);
    const double rounded = std::round(nudged) / scale;
    return rounded == 0.0 ? 0.0 : rounded; // no negative zero
}

QString fixed(double value, int decimals)
{
    return QString::number(roundAway(value, decimals), 'f', decimals);
}

} // namespace

QString wholeRupees(double amount)
{
    return u"₹"_s + fixed(amount, 0);
}

QString axisRupees(double value)
{
    const double truncated = std::trunc(value);
    // Truncating -0.4 gives negative zero, which would print as "-0"; it compares equal to 0.0 and
    // is replaced.
    return u"₹"_s + QString::number(truncated == 0.0 ? 0.0 : truncated, 'f', 0);
}

QString wholePercent(double value)
{
    return fixed(value, 0);
}

QString oneDecimal(double value)
{
    return fixed(value, 1);
}

QString twoDecimals(double value)
{
    return fixed(value, 2);
}

QString signedMoney(double amount)
{
    const double rounded = roundAway(amount, 2);
    // The sign is taken from the rounded value, so -0.001 shows as "₹0.00" without a minus.
    return (rounded < 0 ? u"-₹"_s : u"₹"_s) + QString::number(std::abs(rounded), 'f', 2);
}

QString hourLabel(int hour)
{
    // Hours 0 and 12 both leave 0 here, which the next step turns into 12.
    int h = ((hour % 12) + 12) % 12;
    if (h == 0)
        h = 12;
    return QString::number(h) + (hour > 11 ? u"PM"_s : u"AM"_s);
}

std::optional<int> peakHour(const std::array<int, 24> &counts)
{
    const int max = *std::max_element(counts.begin(), counts.end());
    if (max <= 0)
        return std::nullopt;
    for (int h = 0; h < 24; ++h)
        if (counts[std::size_t(h)] == max)
            return h;
    return std::nullopt;
}

QList<std::pair<QDate, double>> dailyRevenue(const QList<OrderRecord> &orders)
{
    // Buckets follow the calendar date, not the business day: a bill at 01:00 local time counts on
    // the new date.
    QHash<QDate, double> sums;
    for (const OrderRecord &order : orders)
        sums[order.time.toLocalTime().date()] += order.finalTotal - order.totalRefunded();
    QList<std::pair<QDate, double>> out;
    out.reserve(sums.size());
    for (auto it = sums.cbegin(); it != sums.cend(); ++it)
        out.append({it.key(), it.value()});
    // QHash has no dependable order, so the dates are sorted here.
    std::sort(out.begin(), out.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    return out;
}

QString dayMonthLabel(QDate date)
{
    return u"%1/%2"_s.arg(date.day()).arg(date.month());
}

QString initials(const QString &name)
{
    const QStringList parts = name.trimmed().split(QRegularExpression(u"\\s+"_s),
                                                   Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return u"?"_s;
    if (parts.size() == 1)
        return parts.first().left(1).toUpper();
    return (parts.first().left(1) + parts.last().left(1)).toUpper();
}

QList<ReasonCount> voidReasons(const QList<OrderRecord> &voided)
{
    QList<ReasonCount> out;
    // Maps each reason to its position in out. The positions hold because out only grows until the
    // sort, after which index is not read again.
    QHash<QString, qsizetype> index;
    for (const OrderRecord &order : voided) {
        const QString reason = order.voidReason.value_or(QString()).trimmed();
        if (reason.isEmpty())
            continue;
        const auto it = index.constFind(reason);
        if (it != index.cend()) {
            ++out[*it].count;
            continue;
        }
        index.insert(reason, out.size());
        out.append({reason, 1});
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const ReasonCount &a, const ReasonCount &b) { return a.count > b.count; });
    return out;
}

double finalTotalOf(const QList<OrderRecord> &orders)
{
    // Refunds are not deducted here, unlike in dailyRevenue.
    double total = 0.0;
    for (const OrderRecord &order : orders)
        total += order.finalTotal;
    return total;
}

QString formatDate(const QDateTime &time)
{
    const QDate d = time.toLocalTime().date();
    return u"%1/%2/%3"_s.arg(d.day(), 2, 10, QChar(u'0'))
        .arg(d.month(), 2, 10, QChar(u'0'))
        .arg(d.year());
}

QString formatTime(const QDateTime &time)
{
    const QTime t = time.toLocalTime().time();
    return u"%1:%2"_s.arg(t.hour(), 2, 10, QChar(u'0')).arg(t.minute(), 2, 10, QChar(u'0'));
}

} // namespace ReportFormats
