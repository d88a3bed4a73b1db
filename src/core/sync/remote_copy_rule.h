#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// Which copy of a record wins when a copy arrives from the cloud account or another device: the
// one rule of every owner that keeps its records by their updatedAt (UTC).
//
// - A copy stamped more than a day ahead of this device's clock is refused (and logged): were it
//   stored, it would win over every honest copy after it.
// - Without a stored copy, or when the stored copy carries no stamp, the copy is taken.
// - A copy without a usable stamp never replaces a stamped one.
// - Otherwise the copy is taken only when it is strictly later than the stored one.
namespace RemoteCopyRule {

enum class Verdict {
    take,      // store it
    notNewer,  // the stored copy is as new or newer
    unstamped, // no usable stamp, and the stored copy has one
    future,    // stamped more than a day ahead of this clock
};

// How far ahead of this clock a stamp may be before it is refused.
constexpr qint64 FutureToleranceMs = 24LL * 60 * 60 * 1000;

[[nodiscard]] Verdict judge(const std::optional<QDateTime> &incoming, bool hasStored,
                            const std::optional<QDateTime> &stored,
                            const QDateTime &nowUtc = QDateTime::currentDateTimeUtc());

// The same for a copy read straight from its map's "updatedAt" text (null, missing or
// unparseable counts as no stamp).
[[nodiscard]] std::optional<QDateTime> stampOf(const QString &text);

[[nodiscard]] bool isFuture(const std::optional<QDateTime> &stamp,
                            const QDateTime &nowUtc = QDateTime::currentDateTimeUtc());

// Logs a refused copy that is worth a line (a future or missing stamp over a stamped copy) on the
// channel `sync_rules`: "Refused <kind> <id> from elsewhere: <why>". Plain "not newer" copies
// are the everyday case and are not logged.
void logRefused(Verdict verdict, const QString &kind, const QString &id,
                const std::optional<QDateTime> &incoming);

} // namespace RemoteCopyRule
