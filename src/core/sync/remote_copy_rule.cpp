#include "core/sync/remote_copy_rule.h"

#include "core/utils/iso_time.h"

#include <QLoggingCategory>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(syncRulesLog, "sync_rules")

namespace RemoteCopyRule {

bool isFuture(const std::optional<QDateTime> &stamp, const QDateTime &nowUtc)
{
    return stamp && stamp->isValid() && nowUtc.msecsTo(*stamp) > FutureToleranceMs;
}

Verdict judge(const std::optional<QDateTime> &incoming, bool hasStored,
              const std::optional<QDateTime> &stored, const QDateTime &nowUtc)
{
    const bool usable = incoming && incoming->isValid();
    if (usable && isFuture(incoming, nowUtc))
        return Verdict::future;
    const bool storedStamped = hasStored && stored && stored->isValid();
    if (!storedStamped)
        return Verdict::take;
    if (!usable)
        return Verdict::unstamped;
    return *incoming > *stored ? Verdict::take : Verdict::notNewer;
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
        qCWarning(syncRulesLog).noquote()
            << u"Refused %1 %2 from elsewhere: stamped %3, more than a day ahead of this "
               "device's clock"_s.arg(kind, id, IsoTime::format(*incoming));
    } else if (verdict == Verdict::unstamped) {
        qCWarning(syncRulesLog).noquote()
            << u"Refused %1 %2 from elsewhere: it carries no usable updatedAt and the copy "
               "here does"_s.arg(kind, id);
    }
}

} // namespace RemoteCopyRule
