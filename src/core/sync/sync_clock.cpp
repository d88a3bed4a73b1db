/*
 * Keeps the learned offset between device and account time, and derives stamps for local saves
 * from it. observeAccountTime() sets the offset, accountTime() applies it, and noteSeen() collects
 * stamps ahead of that corrected time for stampAfter() to pass. With no offset learned yet, device
 * time is used as it is.
 */
#include "core/sync/sync_clock.h"

#include <QCoreApplication>

#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

SyncClock *&shared()
{
    static SyncClock *clock = nullptr;
    return clock;
}

} // namespace

SyncClock &SyncClock::instance()
{
    SyncClock *&clock = shared();
    if (!clock)
        clock = new SyncClock(QCoreApplication::instance());
    return *clock;
}

void SyncClock::resetForTesting()
{
    SyncClock &clock = instance();
    clock.m_device = [] { return QDateTime::currentDateTimeUtc(); };
    clock.m_offsetMs.reset();
    clock.m_seen.clear();
}

SyncClock::SyncClock(QObject *parent)
    : QObject(parent), m_device([] { return QDateTime::currentDateTimeUtc(); })
{
}

void SyncClock::setDeviceClock(Clock clock)
{
    m_device = std::move(clock);
}

QDateTime SyncClock::deviceNowUtc() const
{
    return m_device().toUTC();
}

void SyncClock::observeAccountTime(const QDateTime &accountUtc)
{
    if (!accountUtc.isValid())
        return;
    // The `Date` drops the milliseconds: the account's time lies within the second after it.
    // Closer than that, and the way there, the clocks agree as far as anyone can tell.
    qint64 offset = deviceNowUtc().msecsTo(accountUtc.toUTC()) + 500;
    // With the account 1000 ms ahead, the offset is 1000 + 500 = 1500 and counts as 0.
    if (std::llabs(offset) <= AgreeingMs)
        offset = 0;
    // The first answer is stored even when its offset is 0. Later ones must differ by more than
    // 1500 ms: with 10000 stored, 11200 is dropped without a signal.
    const bool moved = !m_offsetMs || std::llabs(*m_offsetMs - offset) > 1500;
    if (!moved)
        return;
    m_offsetMs = offset;
    emit offsetChanged();
}

QDateTime SyncClock::accountTime(const QDateTime &deviceUtc) const
{
    return m_offsetMs ? deviceUtc.toUTC().addMSecs(*m_offsetMs) : deviceUtc.toUTC();
}

QString SyncClock::offsetWarning() const
{
    if (!m_offsetMs || std::llabs(*m_offsetMs) <= ShownOffsetMs)
        return {};
    // Rounds to the nearest minute: 330000 ms gives 360000 / 60000 = 6.
    const qint64 minutes = (std::llabs(*m_offsetMs) + 30000) / 60000;
    return u"This computer's clock is %1 minutes %2 the account's — set the correct time"_s.arg(
        QString::number(minutes), *m_offsetMs > 0 ? u"behind"_s : u"ahead of"_s);
}

void SyncClock::noteSeen(const QString &key, const std::optional<QDateTime> &stamp)
{
    if (!stamp || !stamp->isValid() || *stamp <= accountNowUtc())
        return;
    // Keeps the latest stamp per key, so copies arriving out of order cannot lower it.
    auto it = m_seen.find(key);
    if (it == m_seen.end())
        m_seen.insert(key, stamp->toUTC());
    else if (*it < *stamp)
        *it = stamp->toUTC();
}

QDateTime SyncClock::stampAfter(const QString &key, const QDateTime &deviceNowUtc,
                                const std::optional<QDateTime> &stored) const
{
    QDateTime stamp = accountTime(deviceNowUtc);
    // Equality also moves the stamp, which makes the result strictly later. With now at
    // 10:00:00.000, stored at 10:00:02.000 and seen at 10:00:05.000, the save gets 10:00:05.001.
    const auto after = [&stamp](const std::optional<QDateTime> &earlier) {
        if (earlier && earlier->isValid() && *earlier >= stamp)
            stamp = earlier->toUTC().addMSecs(1);
    };
    after(stored);
    if (const auto seen = m_seen.constFind(key); seen != m_seen.cend())
        after(*seen);
    return stamp;
}
