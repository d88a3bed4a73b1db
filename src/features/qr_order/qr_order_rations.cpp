/*
 * Decides whether a guest's order or waiter call fits a sliding time window, from logs kept per
 * table and per sender. takeOrder and takeCall drop expired entries, ask waitFor about both logs,
 * and append to both only when neither refuses. giveBack takes an entry out of both order logs
 * again. No lock guards the logs, so calls must not overlap between threads.
 */
#include "features/qr_order/qr_order_rations.h"

#include "features/qr_order/qr_order_shared.h"

#include <QJsonValue>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Past this many tables and senders followed, the logs of all are pruned: senders that never come
// back are not kept for the till's life.
constexpr qsizetype PruneAllPast = 256;

QString inSeconds(std::chrono::seconds wait)
{
    return wait.count() == 1 ? u"1 second"_s : u"%1 seconds"_s.arg(wait.count());
}

std::chrono::seconds wholeSeconds(QrOrderRations::Clock::duration wait)
{
    // Rounds up, so that a retry after the stated time is not early: 1.2 s left is told as 2 s.
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(wait);
    return std::max(seconds, std::chrono::seconds(1));
}

} // namespace

int QrOrderRations::unitsOf(const QJsonArray &items)
{
    int units = 0;
    for (const QJsonValue &item : items) {
        const QJsonValue qty = item.toObject().value(u"qty"_s);
        const double value = qty.toDouble(1);
        // The range is tested before the cast, so a huge number cannot overflow int. A qty of 3
        // counts 3; 2.5, a text or a missing qty counts 1.
        units += (qty.isDouble() && value >= 1 && value <= QrOrderShared::MaxQuantity &&
                  value == std::floor(value))
                     ? int(value)
                     : 1;
    }
    return units;
}

void QrOrderRations::prune(QHash<QString, Log> &logs, const QString &key,
                           Clock::time_point now) const
{
    const auto found = logs.find(key);
    if (found == logs.end())
        return;
    // An entry exactly one window old goes, which matches waitFor: once the wait it gave has
    // passed, the entry no longer counts.
    found->removeIf([&](const Entry &entry) { return now - entry.at >= m_caps.window; });
    if (found->isEmpty())
        logs.erase(found);
}

std::optional<QrOrderRations::Clock::duration> QrOrderRations::waitFor(const Log &log, int units,
                                                                       int unitCap, int countCap,
                                                                       Clock::time_point now) const
{
    // Such an entry would not fit even an empty log. Past this check the loop below must end
    // before log[dropped] runs out of range.
    if (units > unitCap || countCap < 1)
        return std::nullopt;
    int held = 0;
    for (const Entry &entry : log)
        held += entry.units;
    // The oldest entries leave the window first: drop them until the new one fits.
    qsizetype dropped = 0;
    while (held + units > unitCap || log.size() - dropped + 1 > countCap) {
        held -= log[dropped].units;
        ++dropped;
    }
    if (dropped == 0)
        return Clock::duration::zero();
    // The wait lasts until the last dropped entry expires. With a cap of 150 units, a 60 s window
    // and entries of 100 at 0 s and 40 at 20 s, 60 more units at 30 s need only the first gone: 0
    // + 60 - 30 = 30 s.
    return log[dropped - 1].at + m_caps.window - now;
}

std::optional<QrOrderRations::Refusal> QrOrderRations::takeOrder(int table, const QString &sender,
                                                                 int units)
{
    const auto now = Clock::now();
    if (m_ordersOfTable.size() + m_ordersFrom.size() > PruneAllPast) {
        // keys() returns a separate list, so prune may erase from the hash during the loop.
        for (const QString &key : m_ordersOfTable.keys())
            prune(m_ordersOfTable, key, now);
        for (const QString &key : m_ordersFrom.keys())
            prune(m_ordersFrom, key, now);
    }
    const QString tableAt = tableKey(table);
    prune(m_ordersOfTable, tableAt, now);
    prune(m_ordersFrom, sender, now);
    // value() reads an absent key as an empty log without inserting it, so a refusal leaves no
    // empty log behind.
    const auto forTable = waitFor(m_ordersOfTable.value(tableAt), units, m_caps.unitsPerTable,
                                  m_caps.ordersPerTable, now);
    const auto forSender = waitFor(m_ordersFrom.value(sender), units, m_caps.unitsPerSender,
                                   m_caps.ordersPerSender, now);
    if (!forTable || !forSender)
        return Refusal{u"An order can hold at most %1 items. Please ask a waiter for more."_s.arg(
                           std::min(m_caps.unitsPerTable, m_caps.unitsPerSender)),
                       std::chrono::seconds(0)};
    // Both logs need room, so the longer wait is reported; a tie names the table.
    if (*forTable > Clock::duration::zero() && *forTable >= *forSender) {
        const auto wait = wholeSeconds(*forTable);
        return Refusal{
            u"Too many orders from this table. Please try again in %1."_s.arg(inSeconds(wait)),
            wait};
    }
    if (*forSender > Clock::duration::zero()) {
        const auto wait = wholeSeconds(*forSender);
        return Refusal{
            u"Too many orders from your network. Please try again in %1."_s.arg(inSeconds(wait)),
            wait};
    }
    // Appending keeps each log in time order, which waitFor relies on to drop the oldest first.
    m_ordersOfTable[tableAt].append(Entry{now, units});
    m_ordersFrom[sender].append(Entry{now, units});
    return std::nullopt;
}

void QrOrderRations::giveBack(int table, const QString &sender, int units)
{
    const auto takeLast = [units](QHash<QString, Log> &logs, const QString &key) {
        const auto found = logs.find(key);
        if (found == logs.end())
            return;
        // Other orders may have been logged since, so the newest entry with the same units goes:
        // from 5, 3, 5, 2, giving back 5 removes the third.
        for (qsizetype i = found->size() - 1; i >= 0; --i) {
            if ((*found)[i].units == units) {
                found->removeAt(i);
                break;
            }
        }
        if (found->isEmpty())
            logs.erase(found);
    };
    takeLast(m_ordersOfTable, tableKey(table));
    takeLast(m_ordersFrom, sender);
}

std::optional<QrOrderRations::Refusal> QrOrderRations::takeCall(int table, const QString &sender)
{
    const auto now = Clock::now();
    if (m_callsOfTable.size() + m_callsFrom.size() > PruneAllPast) {
        for (const QString &key : m_callsOfTable.keys())
            prune(m_callsOfTable, key, now);
        for (const QString &key : m_callsFrom.keys())
            prune(m_callsFrom, key, now);
    }
    const QString tableAt = tableKey(table);
    prune(m_callsOfTable, tableAt, now);
    prune(m_callsFrom, sender, now);
    // Calls carry 0 units against a unit cap of 0, so only their count can refuse them.
    const auto forTable = waitFor(m_callsOfTable.value(tableAt), 0, 0, m_caps.callsPerTable, now);
    const auto forSender = waitFor(m_callsFrom.value(sender), 0, 0, m_caps.callsPerSender, now);
    // waitFor gives nothing here only for a call cap below 1; the whole window then serves as the
    // wait.
    const Clock::duration never = m_caps.window;
    const auto wait = std::max(forTable.value_or(never), forSender.value_or(never));
    if (wait > Clock::duration::zero()) {
        const auto seconds = wholeSeconds(wait);
        return Refusal{u"The staff have been called already. Please try again in %1."_s.arg(
                           inSeconds(seconds)),
                       seconds};
    }
    m_callsOfTable[tableAt].append(Entry{now, 0});
    m_callsFrom[sender].append(Entry{now, 0});
    return std::nullopt;
}
