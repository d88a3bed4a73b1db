/*
 * Settles whether a copy or delete from elsewhere replaces the stored record. admit() converts the
 * device's time to the account's, lets judge() compare both sides, notes the stamp in the shared
 * SyncClock and passes the verdict to logRefused(). Nothing here stores or removes a record; the
 * verdict is only returned.
 */
#include "core/sync/remote_copy_rule.h"

#include "core/sync/copy_tie.h"
#include "core/sync/sync_clock.h"
#include "core/utils/iso_time.h"

#include <QLoggingCategory>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(syncRulesLog, "sync_rules")

namespace RemoteCopyRule {

bool isFuture(const std::optional<QDateTime> &stamp, const QDateTime &accountNowUtc)
{
    // The limit itself still passes: 300000 ms ahead is accepted, 300001 is not.
    return stamp && stamp->isValid() && accountNowUtc.msecsTo(*stamp) > AheadToleranceMs;
}

Verdict judge(Change change, const Copy &incoming, const std::optional<Copy> &stored, bool owed,
              const QDateTime &accountNowUtc)
{
    if (owed)
        return Verdict::owed;
    const bool usable = incoming.stamp && incoming.stamp->isValid();
    if (usable && isFuture(incoming.stamp, accountNowUtc))
        return Verdict::future;
    if (!stored || !stored->stamp || !stored->stamp->isValid())
        return Verdict::take;
    // The stored copy has a valid stamp from here on, so an unstamped delete is refused just like
    // an unstamped upsert.
    if (!usable)
        return Verdict::unstamped;
    const QDateTime &in = *incoming.stamp;
    const QDateTime &was = *stored->stamp;
    if (in != was)
        return in > was ? Verdict::take : Verdict::notNewer;
    if (change == Change::remove)
        return Verdict::take;
    // If either side supplies no content function, the tie cannot be ranked and the stored copy
    // stays.
    const bool wins = incoming.content && stored->content &&
                      CopyTie::incomingWins(incoming.content(), stored->content());
    return wins ? Verdict::take : Verdict::notNewer;
}

Verdict admit(const QString &kind, const QString &id, Change change, const Copy &incoming,
              const std::optional<Copy> &stored, bool owed, const QDateTime &deviceNowUtc)
{
    SyncClock &clock = SyncClock::instance();
    const Verdict verdict = judge(change, incoming, stored, owed, clock.accountTime(deviceNowUtc));
    // A far-future stamp must not be noted: stampAfter() would stamp the next local save past it
    // and so carry the wrong time on.
    if (verdict != Verdict::future)
        clock.noteSeen(kind + u':' + id, incoming.stamp);
    logRefused(verdict, kind, id, incoming.stamp);
    return verdict;
}

std::optional<QDateTime> stampOf(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    std::optional<QDateTime> stamp = IsoTime::parse(text);
    if (!stamp || !stamp->isValid())
        return std::nullopt;
    return stamp;
}

void logRefused(Verdict verdict, const QString &kind, const QString &id,
                const std::optional<QDateTime> &incoming)
{
    if (verdict == Verdict::future) {
        // Dereferencing is sound because judge() gives this verdict only for a valid stamp.
        qCWarning(syncRulesLog).noquote()
            << u"Refused %1 %2 from elsewhere: stamped %3, more than 5 minutes ahead of the "
               "account's clock"_s.arg(kind, id, IsoTime::format(*incoming));
    } else if (verdict == Verdict::unstamped) {
        qCWarning(syncRulesLog).noquote()
            << u"Refused %1 %2 from elsewhere: it carries no usable updatedAt and the copy "
               "here does"_s.arg(kind, id);
    }
}

} // namespace RemoteCopyRule
