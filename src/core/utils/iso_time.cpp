/*
 * Reads and writes record times, passing both directions through heldForm() so that a time is
 * either local or UTC.
 */
#include "core/utils/iso_time.h"

namespace IsoTime {

std::optional<QDateTime> parse(QStringView text)
{
    if (text.isEmpty())
        return std::nullopt;
    const QDateTime time = QDateTime::fromString(text.toString(), Qt::ISODateWithMs);
    if (!time.isValid())
        return std::nullopt;
    return heldForm(time);
}

QDateTime heldForm(const QDateTime &time)
{
    if (!time.isValid() || time.timeSpec() == Qt::LocalTime || time.timeSpec() == Qt::UTC)
        return time;
    // 19:30 at +05:30 becomes 14:00 UTC; the original offset is not kept.
    return time.toUTC();
}

QString format(const QDateTime &time)
{
    return heldForm(time).toString(Qt::ISODateWithMs);
}

QJsonValue toJson(const std::optional<QDateTime> &time)
{
    // An invalid time is written as null too, not as an empty text.
    if (!time || !time->isValid())
        return QJsonValue(QJsonValue::Null);
    return format(*time);
}

QDateTime toLocal(const QDateTime &time)
{
    if (!time.isValid() || time.timeSpec() == Qt::LocalTime)
        return time;
    return time.toLocalTime();
}

} // namespace IsoTime
