#include "core/utils/business_day_helper.h"

#include <QTime>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
constexpr qint64 secondsPerDay = 24 * 60 * 60;
}

BusinessDayRange BusinessDayHelper::range(const QDateTime &moment, int startHour)
{
    startHour = std::clamp(startHour, 0, 23);
    QDateTime local = moment.toLocalTime();
    // Before the start hour the moment still belongs to yesterday's trading day.
    if (local.time().hour() < startHour)
        local = local.addSecs(-secondsPerDay);
    const QDateTime start(local.date(), QTime(startHour, 0, 0));
    return {start, start.addSecs(secondsPerDay - 1)};
}

BusinessDayRange BusinessDayHelper::current(int startHour, const Clock &now)
{
    return range(now ? now() : QDateTime::currentDateTime(), startHour);
}

QString BusinessDayHelper::keyFor(const QDateTime &moment)
{
    return keyFor(moment.date());
}

QString BusinessDayHelper::keyFor(QDate date)
{
    // Four-digit year, two-digit month and day, whatever the locale.
    return u"%1-%2-%3"_s.arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}
