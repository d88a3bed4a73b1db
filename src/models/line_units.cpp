#include "models/line_units.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// No till puts a million units of one kind on a bill; a larger count is not read.
constexpr qint64 MostUnits = 1'000'000;

LineUnitsCounts readCounts(JsonView map)
{
    LineUnitsCounts counts;
    if (!map.isObject())
        return counts;
    for (const JsonMember &member : map.members()) {
        const std::optional<qint64> count = member.value.asWhole();
        if (count && *count >= 0 && *count <= MostUnits)
            counts.insert(member.key(), *count);
    }
    return counts;
}

QJsonObject writeCounts(const LineUnitsCounts &counts)
{
    QJsonObject map;
    for (auto it = counts.begin(); it != counts.end(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

void joinInto(LineUnitsCounts &into, const LineUnitsCounts &from)
{
    for (auto it = from.begin(); it != from.end(); ++it) {
        qint64 &count = into[it.key()];
        count = std::max(count, it.value());
    }
}

bool countsCover(const LineUnitsCounts &counts, const LineUnitsCounts &other)
{
    for (auto it = other.begin(); it != other.end(); ++it) {
        if (counts.value(it.key()) < it.value())
            return false;
    }
    return true;
}

struct Held
{
    qint64 units = 0;
    qint64 sent = 0;
};

QMap<QString, Held> heldBy(const QList<CartItem> &lines)
{
    QMap<QString, Held> held;
    for (const CartItem &line : lines) {
        Held &kind = held[LineUnits::kindOf(line)];
        kind.units += std::max(line.qty, 0);
        kind.sent += std::clamp(line.printedQty, 0, std::max(line.qty, 0));
    }
    return held;
}

} // namespace

LineUnits LineUnits::fromMap(JsonView map)
{
    LineUnits units;
    if (!map.isObject())
        return units;
    for (const JsonMember &member : map.members()) {
        if (!member.value.isObject())
            continue;
        Kind kind{readCounts(member.value["added"]), readCounts(member.value["removed"]),
                  readCounts(member.value["sent"]), readCounts(member.value["unsent"])};
        units.m_kinds.insert(member.key(), std::move(kind));
    }
    return units;
}

QJsonObject LineUnits::toMap() const
{
    QJsonObject map;
    for (auto it = m_kinds.begin(); it != m_kinds.end(); ++it)
        map.insert(it.key(), QJsonObject{{u"added"_s, writeCounts(it->added)},
                                         {u"removed"_s, writeCounts(it->removed)},
                                         {u"sent"_s, writeCounts(it->sent)},
                                         {u"unsent"_s, writeCounts(it->unsent)}});
    return map;
}

QString LineUnits::kindOf(const CartItem &line)
{
    const CartItem::LineKey key = line.lineKey();
    QJsonArray parts{key.productId, key.variantId};
    for (const QString &addOn : key.addOnIds)
        parts.append(addOn);
    return QString::fromUtf8(QJsonDocument(parts).toJson(QJsonDocument::Compact));
}

qint64 LineUnits::total(const LineUnitsCounts &counts)
{
    qint64 sum = 0;
    for (const qint64 count : counts)
        sum += count;
    return sum;
}

qint64 LineUnits::units(const QString &kind) const
{
    const auto it = m_kinds.constFind(kind);
    if (it == m_kinds.cend())
        return 0;
    return std::max<qint64>(total(it->added) - total(it->removed), 0);
}

qint64 LineUnits::sent(const QString &kind) const
{
    const auto it = m_kinds.constFind(kind);
    if (it == m_kinds.cend())
        return 0;
    return std::clamp<qint64>(total(it->sent) - total(it->unsent), 0, units(kind));
}

LineUnits LineUnits::noted(const QList<CartItem> &lines, const QString &device) const
{
    LineUnits after = *this;
    const QMap<QString, Held> held = heldBy(lines);
    QStringList kinds = m_kinds.keys();
    for (auto it = held.begin(); it != held.end(); ++it)
        if (!m_kinds.contains(it.key()))
            kinds << it.key();
    for (const QString &name : std::as_const(kinds)) {
        const Held now = held.value(name);
        Kind &kind = after.m_kinds[name];
        // Against the raw sums: units two tills both took off read as none, and a unit added
        // after that must still count.
        const qint64 units = total(kind.added) - total(kind.removed);
        if (now.units > units)
            kind.added[device] += now.units - units;
        else if (now.units < units)
            kind.removed[device] += units - now.units;
        const qint64 sent = total(kind.sent) - total(kind.unsent);
        if (now.sent > sent)
            kind.sent[device] += now.sent - sent;
        else if (now.sent < sent)
            kind.unsent[device] += sent - now.sent;
    }
    return after;
}

LineUnits LineUnits::joined(const LineUnits &a, const LineUnits &b)
{
    LineUnits out = a;
    for (auto it = b.m_kinds.begin(); it != b.m_kinds.end(); ++it) {
        Kind &kind = out.m_kinds[it.key()];
        joinInto(kind.added, it->added);
        joinInto(kind.removed, it->removed);
        joinInto(kind.sent, it->sent);
        joinInto(kind.unsent, it->unsent);
    }
    return out;
}

bool LineUnits::covers(const LineUnits &other) const
{
    for (auto it = other.m_kinds.begin(); it != other.m_kinds.end(); ++it) {
        const auto mine = m_kinds.constFind(it.key());
        const Kind none;
        const Kind &kind = mine == m_kinds.cend() ? none : *mine;
        if (!countsCover(kind.added, it->added) || !countsCover(kind.removed, it->removed) ||
            !countsCover(kind.sent, it->sent) || !countsCover(kind.unsent, it->unsent))
            return false;
    }
    return true;
}

QList<CartItem> LineUnits::fitted(QList<CartItem> lines, const QList<CartItem> &others) const
{
    const QMap<QString, Held> held = heldBy(lines);
    for (auto it = m_kinds.begin(); it != m_kinds.end(); ++it) {
        const QString &name = it.key();
        const qint64 want = units(name);
        const qint64 wantSent = sent(name);
        const Held has = held.value(name);
        if (has.units == want && has.sent == wantSent)
            continue;
        if (has.units < want) {
            // The missing units as a line like the last one of the kind that holds them.
            const auto lastOf = [&](const QList<CartItem> &list) -> const CartItem * {
                for (qsizetype i = list.size() - 1; i >= 0; --i)
                    if (kindOf(list.at(i)) == name)
                        return &list.at(i);
                return nullptr;
            };
            const CartItem *like = lastOf(others);
            const CartItem *last = lastOf(lines);
            if (!like)
                like = last;
            if (!like)
                continue; // nothing to make it from
            const int missing = int(want - has.units);
            if (last && last->fromQrOrder == like->fromQrOrder &&
                last->specialNotes == like->specialNotes) {
                // More of the same line: it is raised, as adding the dish here would.
                const qsizetype at = last - lines.constData();
                const CartItem raised = last->copyWith({.qty = last->qty + missing});
                lines[at] = raised;
            } else {
                lines.append(like->copyWith({.qty = missing, .printedQty = 0}));
            }
        } else if (has.units > want) {
            lines = withoutLastUnits(std::move(lines), {{name, has.units - want}});
        }
        // The kitchen was sent the first units of the kind.
        qint64 toMark = wantSent;
        for (CartItem &line : lines) {
            if (kindOf(line) != name)
                continue;
            const int mark = int(std::min<qint64>(toMark, std::max(line.qty, 0)));
            toMark -= mark;
            if (line.printedQty != mark)
                line = line.copyWith({.printedQty = mark});
        }
    }
    return lines;
}

QMap<QString, qint64> LineUnits::beyond(const LineUnits &closed, const QString &device) const
{
    QMap<QString, qint64> out;
    const LineUnits both = joined(*this, closed);
    for (auto it = m_kinds.begin(); it != m_kinds.end(); ++it) {
        const auto seen = closed.m_kinds.constFind(it.key());
        const qint64 seenByDevice = seen == closed.m_kinds.cend() ? 0 : seen->added.value(device);
        const qint64 mine = it->added.value(device) - seenByDevice;
        const qint64 unseen = both.units(it.key()) - closed.units(it.key());
        if (const qint64 units = std::min(mine, unseen); units > 0)
            out.insert(it.key(), units);
    }
    return out;
}

QList<CartItem> LineUnits::lastUnits(const QList<CartItem> &lines,
                                     const QMap<QString, qint64> &units)
{
    QMap<QString, qint64> left = units;
    QList<CartItem> out;
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        const CartItem &line = lines.at(i);
        qint64 &wanted = left[kindOf(line)];
        const int take = int(std::min<qint64>(wanted, std::max(line.qty, 0)));
        if (take <= 0)
            continue;
        wanted -= take;
        // The line's newest units: its unsent ones first.
        const int sent = std::max(0, std::clamp(line.printedQty, 0, line.qty) - (line.qty - take));
        out.prepend(line.copyWith({.qty = take, .printedQty = sent}));
    }
    return out;
}

QList<CartItem> LineUnits::withoutLastUnits(QList<CartItem> lines, QMap<QString, qint64> units)
{
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        const auto wanted = units.find(kindOf(lines.at(i)));
        if (wanted == units.end())
            continue;
        const int take = int(std::min<qint64>(*wanted, std::max(lines.at(i).qty, 0)));
        if (take <= 0)
            continue;
        *wanted -= take;
        const int left = lines.at(i).qty - take;
        if (left <= 0)
            lines.removeAt(i);
        else
            lines[i] = lines.at(i).copyWith(
                {.qty = left, .printedQty = std::min(lines.at(i).printedQty, left)});
    }
    return lines;
}

QMap<QString, qint64> LineUnits::unitsByKind(const QList<CartItem> &lines)
{
    QMap<QString, qint64> units;
    for (const CartItem &line : lines)
        units[kindOf(line)] += std::max(line.qty, 0);
    return units;
}
