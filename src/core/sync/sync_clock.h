#pragma once

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// The stamps of records shared between devices.
//
// "Now" is the device's clock corrected by the account's: the account tells its time in the
// `Date` of every answer (observeAccountTime), and the difference is kept. Stamps of local
// saves come from stampAfter(), a hybrid clock: later than that corrected now, than the stored
// copy and than any copy of the record seen from elsewhere, so that a device whose clock is
// behind never loses an edit to an older copy.
//
// Process-wide (instance()); tests construct their own or reset the shared one. Single thread.
class SyncClock final : public QObject
{
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>; // UTC now

    // A device clock further than this from the account's is shown to the person.
    static constexpr qint64 ShownOffsetMs = 5LL * 60 * 1000;
    // An offset this small is the `Date`'s resolution and the answer's travel: none.
    static constexpr qint64 AgreeingMs = 2000;

    static SyncClock &instance();
    // The shared clock back to the system clock, with nothing learned.
    static void resetForTesting();

    explicit SyncClock(QObject *parent = nullptr);

    void setDeviceClock(Clock clock);
    [[nodiscard]] QDateTime deviceNowUtc() const;

    // The account's time as its answer told it (one-second resolution).
    void observeAccountTime(const QDateTime &accountUtc);
    // Account time less device time, once an answer told it.
    [[nodiscard]] std::optional<qint64> offsetMs() const { return m_offsetMs; }
    // The device's time moved onto the account's (unchanged while no answer told it).
    [[nodiscard]] QDateTime accountTime(const QDateTime &deviceUtc) const;
    [[nodiscard]] QDateTime accountNowUtc() const { return accountTime(deviceNowUtc()); }
    // "This computer's clock is N minutes behind the account's — set the correct time" (or
    // "ahead of"), or empty while it is within ShownOffsetMs.
    [[nodiscard]] QString offsetWarning() const;

    // A copy of the record (key "<kind>:<id>") was seen from elsewhere with this stamp.
    void noteSeen(const QString &key, const std::optional<QDateTime> &stamp);
    // The stamp of a local save of the record at device time `deviceNowUtc`.
    [[nodiscard]] QDateTime stampAfter(const QString &key, const QDateTime &deviceNowUtc,
                                       const std::optional<QDateTime> &stored) const;

signals:
    // The offset from the account's clock changed by more than the `Date`'s resolution.
    void offsetChanged();

private:
    Clock m_device;
    std::optional<qint64> m_offsetMs;
    // Only stamps still ahead of this clock are worth keeping: a later now covers the rest.
    QHash<QString, QDateTime> m_seen;
};
