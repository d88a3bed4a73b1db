#pragma once

#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>

// How much guests may place through one channel (the LAN server, the cloud relay) in a minute,
// per table link and per sender (an address, which behind a router is the whole floor). Orders
// are counted by the units they place, so a party of twelve phones each ordering a round fits
// while a flood of large orders does not; a count of orders beside it stops a flood of small
// ones. Waiter calls have caps of their own. A refusal says when there will be room again.
class QrOrderRations
{
public:
    using Clock = std::chrono::steady_clock;

    struct Caps
    {
        int unitsPerTable = 150;
        int ordersPerTable = 30;
        int unitsPerSender = 400;
        int ordersPerSender = 60;
        int callsPerTable = 6;
        int callsPerSender = 30;
        std::chrono::milliseconds window{60'000};
    };

    struct Refusal
    {
        QString message;           // for the guest, with when to try again when waiting helps
        std::chrono::seconds wait; // 0: waiting does not help (the order alone is over a cap)
    };

    QrOrderRations() = default;
    explicit QrOrderRations(const Caps &caps) : m_caps(caps) {}
    void setCaps(const Caps &caps) { m_caps = caps; }
    [[nodiscard]] const Caps &caps() const { return m_caps; }

    // The units a customer's items ask for: each item's quantity when it is a whole number in
    // range, else 1 (the intake refuses it anyway).
    [[nodiscard]] static int unitsOf(const QJsonArray &items);

    // Counts the order against the table's and the sender's caps, or refuses it and counts
    // nothing. An order that is then not placed is handed back with giveBack.
    [[nodiscard]] std::optional<Refusal> takeOrder(int table, const QString &sender, int units);
    void giveBack(int table, const QString &sender, int units);
    // Counts a waiter call, or refuses it.
    [[nodiscard]] std::optional<Refusal> takeCall(int table, const QString &sender);

private:
    struct Entry
    {
        Clock::time_point at;
        int units = 0;
    };
    using Log = QList<Entry>;
    // Entries older than the window are dropped; an empty log is forgotten.
    void prune(QHash<QString, Log> &logs, const QString &key, Clock::time_point now) const;
    // When an entry of `units` fits under the caps of the log, as a wait from now (0: now).
    [[nodiscard]] std::optional<Clock::duration> waitFor(const Log &log, int units, int unitCap,
                                                         int countCap, Clock::time_point now) const;
    static QString tableKey(int table) { return QString::number(table); }

    Caps m_caps;
    QHash<QString, Log> m_ordersOfTable;
    QHash<QString, Log> m_ordersFrom;
    QHash<QString, Log> m_callsOfTable;
    QHash<QString, Log> m_callsFrom;
};
