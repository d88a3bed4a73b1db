#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>

// The one admit step of every record owner kept by its updatedAt (UTC): whether a copy of a
// record, or a delete of it, that arrived from the cloud account or another device is taken.
// Upserts and deletes alike, in this order:
//
// - What this device still owes the account for the record (its upsert or delete is in the
//   outbox) is not replaced or deleted: the pending change is sent first and the account's
//   answer decides.
// - A copy stamped well ahead of the account's clock (AheadToleranceMs) is refused and logged:
//   were it stored, it would win over every honest copy after it. Every device stamps by the
//   account's clock (SyncClock), so an honest copy is never that far ahead.
// - Without a stored copy, or when the stored copy carries no stamp, the copy is taken.
// - A copy without a usable stamp never replaces a stamped one.
// - Otherwise the later stamp stands. At an equal stamp a delete is taken, and of two copies the
//   one CopyTie ranks first, the same way on every device and at the account.
//
// A delete carries the stamp of the deleting device's hybrid clock ("updatedAt" of the change):
// it removes only a copy stamped at or before it.
namespace RemoteCopyRule {

enum class Verdict
{
    take,      // store it (or remove the record, for a delete)
    notNewer,  // the stored copy stands
    unstamped, // no usable stamp, and the stored copy has one
    future,    // stamped well ahead of the account's clock
    owed,      // this device owes the account a change of the record
};

// How far ahead of the account's clock a stamp may be before it is refused.
constexpr qint64 AheadToleranceMs = 5LL * 60 * 1000;

// One side of the comparison: its stamp, and its content, read only at an equal stamp.
struct Copy
{
    std::optional<QDateTime> stamp;
    std::function<QJsonObject()> content = {};
};

enum class Change
{
    upsert,
    remove
};

// The verdict alone.
[[nodiscard]] Verdict judge(Change change, const Copy &incoming, const std::optional<Copy> &stored,
                            bool owed, const QDateTime &accountNowUtc);

// The owners' step: judge() at the account's time (SyncClock) of the owner's now, the incoming
// stamp noted as seen for the record (a later local save is stamped after it), and a refusal
// worth a line logged.
[[nodiscard]] Verdict admit(const QString &kind, const QString &id, Change change,
                            const Copy &incoming, const std::optional<Copy> &stored, bool owed,
                            const QDateTime &deviceNowUtc);

// A copy's stamp read straight from its map's "updatedAt" text (null, missing or unparseable
// counts as no stamp).
[[nodiscard]] std::optional<QDateTime> stampOf(const QString &text);

[[nodiscard]] bool isFuture(const std::optional<QDateTime> &stamp, const QDateTime &accountNowUtc);

// Logs a refused copy that is worth a line (a stamp well ahead, or a missing one over a stamped
// copy) on the channel `sync_rules`: "Refused <kind> <id> from elsewhere: <why>". Plain "not
// newer" and owed copies are the everyday case and are not logged.
void logRefused(Verdict verdict, const QString &kind, const QString &id,
                const std::optional<QDateTime> &incoming);

} // namespace RemoteCopyRule
