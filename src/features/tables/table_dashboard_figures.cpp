/*
 * Turns tables, floors and order data into the texts, groups and ordering that a table dashboard
 * shows. The functions in the namespace work on their arguments alone, with the current time
 * passed in, so the same input gives the same result. tablesAsShown can clear a table's order,
 * which changes the group groupTables puts it in, so the order of those two matters.
 * FloorDisplayOrder is the part that touches a store: it keeps the list of floor ids in the form
 * floorsInDisplayOrder accepts.
 */
#include "features/tables/table_dashboard_figures.h"

#include "core/storage/store.h"
#include "core/utils/money.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace TableFigures {

QString occupancyLine(const QList<TableModel> &tables)
{
    // Also keeps the percentage below from dividing by zero.
    if (tables.isEmpty())
        return {};
    int running = 0;
    int reserved = 0;
    int open = 0;
    for (const TableModel &t : tables) {
        running += t.status == TableStatus::running;
        reserved += t.status == TableStatus::reserved;
        open += t.status == TableStatus::running || t.status == TableStatus::print;
    }
    // Tables with a printed bill count as occupied but not as running. With 8 tables, 2 running
    // and 1 printed, the line says 2 RUNNING and 38% (37.5 rounded).
    const long percent = std::lround(100.0 * open / tables.size());
    return u"%1 TABLES  ·  %2 RUNNING  ·  %3 RESERVED  ·  %4% OCCUPANCY"_s.arg(tables.size())
        .arg(running)
        .arg(reserved)
        .arg(percent);
}

// 1500 today against 2000 yesterday is a change of -25, shown as a down arrow with 25%.
PaceLine paceLine(double today, double yesterday)
{
    double change = 0;
    // Without takings yesterday there is nothing to divide by, so any takings today count as 100%
    // and none as 0%.
    if (yesterday > 0)
        change = (today - yesterday) / yesterday * 100.0;
    else if (today > 0)
        change = 100;
    PaceLine line;
    // No change counts as up. The arrow carries the sign, which is why the percentage is printed
    // without one.
    line.up = change >= 0;
    line.text = (line.up ? u"↑"_s : u"↓"_s) + u" ₹"_s + QString::number(Money::round(today, 0), 'f', 0) +
                u" TODAY · "_s + QString::number(Money::round(std::abs(change), 0), 'f', 0) +
                u"% VS YESTERDAY"_s;
    return line;
}

QStringList attentionEntries(const QList<TableModel> &tables, const QDateTime &now,
                             const QList<AttentionItem> &cockpitItems)
{
    // Sorts a copy, leaving the caller's list alone. Each pass below walks it, so entries are
    // grouped by kind and ordered by table number within a kind.
    QList<TableModel> sorted = tables;
    std::sort(sorted.begin(), sorted.end(),
              [](const TableModel &a, const TableModel &b) { return a.tableNumber < b.tableNumber; });
    QStringList out;
    for (const TableModel &t : sorted) {
        if (t.status != TableStatus::running)
            continue;
        // The cast drops started minutes: 44 min 59 s is 44 and not listed, and entries begin at
        // 45.
        const qint64 minutes =
            std::chrono::duration_cast<std::chrono::minutes>(t.runningDuration(now)).count();
        if (minutes > 44)
            out << u"TABLE %1 — RUNNING %2 MIN, CHECK IN"_s.arg(t.tableNumber).arg(minutes);
    }
    for (const TableModel &t : sorted)
        if (t.status == TableStatus::print)
            out << u"TABLE %1 — BILL PRINTED, COLLECT PAYMENT"_s.arg(t.tableNumber);
    const QDateTime horizon = now.addSecs(60 * 60);
    for (const TableModel &t : sorted) {
        if (t.status != TableStatus::reserved || !t.reservedAt)
            continue;
        const QDateTime at = *t.reservedAt;
        // The window excludes now and includes its end. At 18:00 a reservation for 19:00 is
        // listed, but one for 18:00 or 19:01 is not.
        if (!(at > now) || at > horizon)
            continue;
        QString entry = u"TABLE %1 — RESERVED %2:%3"_s.arg(t.tableNumber)
                            .arg(at.time().hour())
                            .arg(at.time().minute(), 2, 10, QLatin1Char('0'));
        if (t.reservedGuests)
            entry += u", %1 GUESTS"_s.arg(*t.reservedGuests);
        out << entry;
    }
    for (const AttentionItem &item : cockpitItems) {
        // Other kinds of item are left out of this list.
        if (item.kind != AttentionKind::kitchenOverdue &&
            item.kind != AttentionKind::qrOrdersWaiting && item.kind != AttentionKind::lowStock)
            continue;
        // Collecting the parts first means the dash appears only between a title and a detail that
        // are both present.
        QStringList parts;
        if (!item.title.isEmpty())
            parts << item.title.toUpper();
        if (!item.detail.isEmpty())
            parts << item.detail.toUpper();
        out << parts.join(u" — "_s);
    }
    return out;
}

// With floors a, b, c stored and the order c, x, c, the result is c, a, b: unknown and repeated
// ids are skipped, and floors the order doesn't name follow by id.
QList<Floor> floorsInDisplayOrder(const QList<Floor> &stored, const QStringList &order)
{
    QList<Floor> out;
    QSet<QString> shown;
    for (const QString &id : order) {
        if (shown.contains(id))
            continue;
        const auto it = std::find_if(stored.cbegin(), stored.cend(),
                                     [&](const Floor &f) { return f.id == id; });
        if (it == stored.cend())
            continue;
        out << *it;
        shown.insert(id);
    }
    QList<Floor> rest;
    for (const Floor &f : stored)
        if (!shown.contains(f.id))
            rest << f;
    std::sort(rest.begin(), rest.end(), [](const Floor &a, const Floor &b) { return a.id < b.id; });
    return out + rest;
}

// Shows one unit, rounded down: 59 min 59 s is "59 min", 90 minutes "1 hr" and 25 hours "1 day".
QString formatElapsedTime(const std::optional<QDateTime> &start, const QDateTime &now)
{
    if (!start)
        return u"0 min"_s;
    const qint64 seconds = start->secsTo(now);
    if (seconds >= 24 * 3600)
        return u"%1 day"_s.arg(seconds / (24 * 3600));
    if (seconds < 3600)
        return u"%1 min"_s.arg(seconds / 60);
    return u"%1 hr"_s.arg(seconds / 3600);
}

int gridColumns(double width)
{
    // A width of 1000 gives 8 columns; 200 would give 1 and is raised to 3, and 1500 would give 12
    // and is cut to 10.
    const int columns = static_cast<int>(std::floor(width / 120.7));
    return std::clamp(columns, 3, 10);
}

bool TableGroup::holds(int tableNumber) const
{
    return std::any_of(tables.cbegin(), tables.cend(),
                       [&](const TableModel &t) { return t.tableNumber == tableNumber; });
}

QList<TableGroup> groupTables(const QList<TableModel> &tables)
{
    QList<TableGroup> groups;
    // Maps a key to an index in groups rather than to a pointer, since appending can move the
    // elements. Groups keep the order in which their first table appears.
    QHash<QString, int> byKey;
    for (const TableModel &t : tables) {
        QString key;
        // Order ids on an available table are ignored, so it stands alone. Otherwise the group
        // order id goes before the table's own order id.
        if (t.status != TableStatus::available) {
            if (t.groupOrderId && !t.groupOrderId->isEmpty())
                key = *t.groupOrderId;
            else if (t.activeOrderId && !t.activeOrderId->isEmpty())
                key = *t.activeOrderId;
        }
        if (key.isEmpty())
            key = u"single_%1"_s.arg(t.tableNumber);
        const auto it = byKey.constFind(key);
        if (it == byKey.cend()) {
            byKey.insert(key, groups.size());
            groups.append(TableGroup{{t}, 0, TableStatus::available});
        } else {
            groups[*it].tables.append(t);
        }
    }
    for (TableGroup &g : groups) {
        bool running = false;
        bool printed = false;
        // The group shows its largest table amount, not the sum: two tables at 500 give 500.
        // Starting from the first table is possible because a group is created with one.
        g.amount = g.tables.first().amount;
        for (const TableModel &t : g.tables) {
            g.amount = std::max(g.amount, t.amount);
            running |= t.status == TableStatus::running;
            printed |= t.status == TableStatus::print;
        }
        // One running table makes the whole group running, ahead of a printed one. A group with
        // neither is available, even if its table is reserved.
        g.status = running ? TableStatus::running
                           : (printed ? TableStatus::print : TableStatus::available);
    }
    return groups;
}

// Shows a table as available when its order names another table: if table 3 holds an order whose
// table number is "5", table 3 is cleared. The list is a by-value copy, so the caller's tables
// don't change.
QList<TableModel>
tablesAsShown(QList<TableModel> tables,
              const std::function<std::optional<QString>(const QString &orderId)> &tableNoOf)
{
    for (TableModel &t : tables) {
        // Tables in a group order are passed over, whatever table number their order names.
        if (!t.hasActiveOrder() || (t.groupOrderId && !t.groupOrderId->isEmpty()))
            continue;
        const std::optional<QString> tableNo = tableNoOf(*t.activeOrderId);
        // An order without a known table number is no proof of a mismatch, so the table stays as
        // it is.
        if (!tableNo || *tableNo == QString::number(t.tableNumber))
            continue;
        t.activeOrderId.reset();
        t.startedAt.reset();
        t.amount = 0;
        t.status = TableStatus::available;
    }
    return tables;
}

// Lists at most three numbers in the order given: tables 2, 5, 7, 9 and 11 become "2, 5, 7 +2".
QString groupText(const QList<TableModel> &tables)
{
    if (tables.size() < 2)
        return tables.isEmpty() ? QString() : QString::number(tables.first().tableNumber);
    QStringList numbers;
    for (int i = 0; i < std::min<qsizetype>(3, tables.size()); ++i)
        numbers << QString::number(tables[i].tableNumber);
    QString text = numbers.join(u", "_s);
    if (tables.size() >= 4)
        text += u" +%1"_s.arg(tables.size() - 3);
    return text;
}

QString rupees(double amount)
{
    // Money::round does the rounding, so the formatting only prints a whole number.
    return u"₹"_s + QString::number(Money::round(amount, 0), 'f', 0);
}

} // namespace TableFigures

QStringList FloorDisplayOrder::ids() const
{
    const QJsonValue value = m_store->value(u"order"_s);
    QStringList out;
    // No saved order yields an empty list, with which floorsInDisplayOrder sorts all floors by id.
    if (!value.isArray())
        return out;
    for (const QJsonValue &id : value.toArray())
        if (id.isString())
            out << id.toString();
    return out;
}

// Replaces the whole saved order, so callers pass the full list and not just the ids that moved.
void FloorDisplayOrder::setIds(const QStringList &ids)
{
    m_store->putValue(u"order"_s, QJsonArray::fromStringList(ids));
}
