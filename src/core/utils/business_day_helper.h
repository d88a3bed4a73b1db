#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

#include <functional>

// The first and last moments (local clock) of one business day. `end` is a whole second, so a
// moment inside the day's last second lies after `end`.
struct BusinessDayRange
{
    QDateTime start;
    QDateTime end;

    friend bool operator==(const BusinessDayRange &, const BusinessDayRange &) = default;
};

// A trading day that starts at a configured hour and runs 24 hours: a moment earlier than the
// start hour belongs to the previous calendar day's business day. Used by reports, history,
// the dashboard and the drawer count with the settings record's `businessStartHour`.
class BusinessDayHelper final
{
public:
    BusinessDayHelper() = delete;

    using Clock = std::function<QDateTime()>;

    // The business day that `moment` belongs to. A start hour outside 0..23 (a damaged record)
    // is clamped into it rather than producing an invalid time.
    [[nodiscard]] static BusinessDayRange range(const QDateTime &moment, int startHour);

    // The business day running now; `now` defaults to the local clock (tests pass their own).
    [[nodiscard]] static BusinessDayRange current(int startHour, const Clock &now = {});

    // "yyyy-MM-dd" of the date; callers pass a range's `start` to key a business day.
    [[nodiscard]] static QString keyFor(const QDateTime &moment);
    [[nodiscard]] static QString keyFor(QDate date);
};
