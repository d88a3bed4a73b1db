#include "core/utils/iso_time.h"

namespace IsoTime {

std::optional<QDateTime> parse(QStringView text)
{
    if (text.isEmpty())
        return std::nullopt;
    QDateTime time = QDateTime::fromString(text.toString(), Qt::ISODateWithMs);
    if (!time.isValid())
        return std::nullopt;
    return time;
}

QString format(const QDateTime &time)
{
    return time.toString(Qt::ISODateWithMs);
}

QJsonValue toJson(const std::optional<QDateTime> &time)
{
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
