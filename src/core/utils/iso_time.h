#pragma once

#include <QDateTime>
#include <QJsonValue>
#include <QString>
#include <QStringView>

#include <optional>

// ISO-8601 texts of the stored records. A time is written as held: a local time without a zone
// designator ("2026-12-14T19:30:00.000"), a UTC time ending in "Z"; reading keeps that kind. A
// text with any other zone ("+05:30", as records built by the cloud account carry) is held as
// the same moment in UTC, and so is written back ending in "Z".
namespace IsoTime {

// Nothing when the text is not an ISO-8601 date or date-time.
[[nodiscard]] std::optional<QDateTime> parse(QStringView text);

// The time as records hold it: local and UTC times as they are, a time with any other zone or
// offset as the same moment in UTC.
[[nodiscard]] QDateTime heldForm(const QDateTime &time);

// The ISO-8601 text of the held form.
[[nodiscard]] QString format(const QDateTime &time);

// The text of a time, or null.
[[nodiscard]] QJsonValue toJson(const std::optional<QDateTime> &time);

// The same moment as a local time: times that carry a zone (UTC or an offset, as in records built
// by the cloud account) must be made local before an hour or a date is read from them.
[[nodiscard]] QDateTime toLocal(const QDateTime &time);

} // namespace IsoTime
