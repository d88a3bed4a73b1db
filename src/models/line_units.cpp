/*
 * Keeps the units of an order's lines as marks that several devices can change and merge without
 * counting a unit twice. A unit is a source and an ordinal: added holds how many ordinals a source
 * has given out, off which are gone, and sent against unsent whether the kitchen has them. Joining
 * two copies takes the larger of each number, so changes raise numbers instead of lowering them.
 * noted brings changed lines into the marks, joined merges copies, and fitted turns the result
 * back into lines. Live units are those added and not taken off.
 */
#include "models/line_units.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <functional>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// No till puts a million units of one kind on a bill; a larger count is not read.
constexpr qint64 MostUnits = 1'000'000;

// Members that are not whole numbers from 0 to MostUnits are left out one by one. The upper limit
// also bounds the loops elsewhere that step through each ordinal from 1 to a count.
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

// A map of units by source: {"<ordinal>": times} (or, for units taken off, a list of
// ordinals) for each source.
using UnitMarks = QMap<QString, QMap<qint64, qint64>>;

// The list [2, 5] gives ordinals 2 and 5 one time each, while the object {"2": 3} gives ordinal 2
// three times. Ordinals or times outside 1 to MostUnits are dropped, and a source left without
// marks gets no entry.
UnitMarks readMarks(JsonView map)
{
    UnitMarks marks;
    if (!map.isObject())
        return marks;
    for (const JsonMember &member : map.members()) {
        QMap<qint64, qint64> units;
        const auto keep = [&](std::optional<qint64> ordinal, std::optional<qint64> times) {
            if (ordinal && *ordinal >= 1 && *ordinal <= MostUnits && times && *times >= 1 &&
                *times <= MostUnits)
                units.insert(*ordinal, *times);
        };
        if (member.value.isArray()) {
            for (JsonView ordinal : member.value.elements())
                keep(ordinal.asWhole(), 1);
        } else if (member.value.isObject()) {
            for (const JsonMember &unit : member.value.members()) {
                bool ok = false;
                const qint64 ordinal = unit.key().toLongLong(&ok);
                keep(ok ? std::optional(ordinal) : std::nullopt, unit.value.asWhole());
            }
        }
        if (!units.isEmpty())
            marks.insert(member.key(), units);
    }
    return marks;
}

// The list form drops the times, which is enough for units taken off: live only asks whether the
// ordinal is there.
QJsonObject writeMarks(const UnitMarks &marks, bool asList)
{
    QJsonObject map;
    for (auto it = marks.begin(); it != marks.end(); ++it) {
        if (asList) {
            QJsonArray ordinals;
            for (auto unit = it->begin(); unit != it->end(); ++unit)
                ordinals.append(unit.key());
            map.insert(it.key(), ordinals);
        } else {
            QJsonObject units;
            for (auto unit = it->begin(); unit != it->end(); ++unit)
                units.insert(QString::number(unit.key()), unit.value());
            map.insert(it.key(), units);
        }
    }
    return map;
}

// Takes the maximum and not the sum, so a join can be repeated and done in either order: 3 joined
// with 2 stays 3. A missing source starts at 0.
void joinInto(LineUnitsCounts &into, const LineUnitsCounts &from)
{
    for (auto it = from.begin(); it != from.end(); ++it) {
        qint64 &count = into[it.key()];
        count = std::max(count, it.value());
    }
}

void joinInto(UnitMarks &into, const UnitMarks &from)
{
    for (auto it = from.begin(); it != from.end(); ++it) {
        QMap<qint64, qint64> &units = into[it.key()];
        for (auto unit = it->begin(); unit != it->end(); ++unit) {
            qint64 &times = units[unit.key()];
            times = std::max(times, unit.value());
        }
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

bool marksCover(const UnitMarks &marks, const UnitMarks &other)
{
    for (auto it = other.begin(); it != other.end(); ++it) {
        const QMap<qint64, qint64> units = marks.value(it.key());
        for (auto unit = it->begin(); unit != it->end(); ++unit)
            if (units.value(unit.key()) < unit.value())
                return false;
    }
    return true;
}

qint64 total(const LineUnitsCounts &counts)
{
    qint64 sum = 0;
    for (const qint64 count : counts)
        sum += count;
    return sum;
}

struct Held
{
    qint64 units = 0;
    qint64 sent = 0;
};

// Adds up by kind, since several lines may hold the same one. A negative qty counts as 0, which
// also keeps the clamp's upper bound from falling below its lower one, as std::clamp requires.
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
        const JsonView value = member.value;
        if (!value.isObject())
            continue;
        if (member.key() == RestoredKey) {
            // Called on a temporary, asKeyValueRange moves the map into the range, so it lives
            // through the loop.
            for (const auto &[device, generation] : readCounts(value).asKeyValueRange())
                if (generation > 0)
                    units.m_restored.insert(device, generation);
            continue;
        }
        Kind kind{readCounts(value["added"]), readMarks(value["off"]),
                  readMarks(value["sentUnits"]), readMarks(value["unsentUnits"])};
        if (!value.contains("off") && !value.contains("sentUnits")) {
            // Written before units had identities: its removals and kitchen marks were counts.
            // Read the same way on every device: the newest units taken off, the oldest sent.
            qint64 removed = total(readCounts(value["removed"]));
            // This list hides the outer units until the block ends. With added A: 2 and B: 1 the
            // live order is A1, B1, A2, so a removed count of 1 takes A2 off and a sent count of 2
            // marks A1 and B1.
            QList<Unit> units = live(kind);
            while (removed-- > 0 && !units.isEmpty()) {
                const Unit unit = units.takeLast();
                kind.off[unit.source].insert(unit.ordinal, 1);
            }
            const qint64 sent = std::clamp<qint64>(
                total(readCounts(value["sent"])) - total(readCounts(value["unsent"])), 0,
                units.size());
            for (qint64 i = 0; i < sent; ++i)
                kind.sent[units.at(i).source].insert(units.at(i).ordinal, 1);
        }
        units.m_kinds.insert(member.key(), std::move(kind));
    }
    return units;
}

// A kind whose units are all gone is still written, since its off marks must reach copies that
// have those units live.
QJsonObject LineUnits::toMap() const
{
    QJsonObject map;
    for (auto it = m_kinds.begin(); it != m_kinds.end(); ++it) {
        QJsonObject kind{{u"added"_s, writeCounts(it->added)}};
        if (!it->off.isEmpty())
            kind.insert(u"off"_s, writeMarks(it->off, true));
        // Always written, so that a reader tells this form from the older counts.
        kind.insert(u"sentUnits"_s, writeMarks(it->sent, false));
        if (!it->unsent.isEmpty())
            kind.insert(u"unsentUnits"_s, writeMarks(it->unsent, false));
        map.insert(it.key(), kind);
    }
    if (!m_restored.isEmpty())
        map.insert(RestoredKey, writeCounts(m_restored));
    return map;
}

// A generation above 0 gets a source of its own, such as till@2, so its ordinals start from 1
// without meeting those of till.
QString LineUnits::sourceOf(const QString &device, qint64 restoreGeneration)
{
    return restoreGeneration > 0 ? device + u'@' + QString::number(restoreGeneration) : device;
}

// Gives till for till@2, and B for the adopted source A/o1/B. Only the last part is searched for
// @, so a generation in an earlier part is not taken for this one's.
QString LineUnits::deviceOf(const QString &source)
{
    // An adopted unit's source ends with the adopter's.
    const QString own = source.mid(source.lastIndexOf(u'/') + 1);
    const qsizetype at = own.lastIndexOf(u'@');
    return at < 0 ? own : own.left(at);
}

qint64 LineUnits::generationOf(const QString &source)
{
    const QString own = source.mid(source.lastIndexOf(u'/') + 1);
    const qsizetype at = own.lastIndexOf(u'@');
    return at < 0 ? 0 : std::max<qint64>(own.mid(at + 1).toLongLong(), 0);
}

// Joins the recorded generations with those seen in source names, keeping the highest for each
// device. Sources whose units are all taken off count too, because added still lists them.
QMap<QString, qint64> LineUnits::restoredGenerations() const
{
    QMap<QString, qint64> out = m_restored;
    for (const Kind &kind : m_kinds)
        for (auto it = kind.added.begin(); it != kind.added.end(); ++it)
            if (const qint64 generation = generationOf(it.key()); generation > 0) {
                qint64 &named = out[deviceOf(it.key())];
                named = std::max(named, generation);
            }
    return out;
}

// Records the source's generation, so it stays known even where no unit carries its name. Without
// any kinds nothing is recorded, and empty marks stay empty.
LineUnits LineUnits::withSource(const QString &source) const
{
    LineUnits out = *this;
    if (const qint64 generation = generationOf(source); generation > 0 && !m_kinds.isEmpty()) {
        qint64 &named = out.m_restored[deviceOf(source)];
        named = std::max(named, generation);
    }
    return out;
}

// Lists the units from oldest to newest by ordinal, with the source name breaking ties. The order
// depends on the marks alone, so devices holding the same marks pick the same unit as newest.
// Callers rely on it when they take from the end or mark from the front.
QList<LineUnits::Unit> LineUnits::live(const Kind &kind)
{
    QList<Unit> units;
    for (auto it = kind.added.begin(); it != kind.added.end(); ++it) {
        const QMap<qint64, qint64> off = kind.off.value(it.key());
        for (qint64 ordinal = 1; ordinal <= it.value(); ++ordinal)
            if (!off.contains(ordinal))
                units.append({it.key(), ordinal});
    }
    std::stable_sort(units.begin(), units.end(), [](const Unit &a, const Unit &b) {
        return a.ordinal != b.ordinal ? a.ordinal < b.ordinal : a.source < b.source;
    });
    return units;
}

// The two numbers form a switch that can be flipped repeatedly while both only grow: 1 against 0
// is sent, 1 against 1 taken back, 2 against 1 sent again. An unmarked unit reads 0 against 0 and
// is not sent.
bool LineUnits::isSent(const Kind &kind, const Unit &unit)
{
    return kind.sent.value(unit.source).value(unit.ordinal) >
           kind.unsent.value(unit.source).value(unit.ordinal);
}

// Gives text such as ["p1","","a1","a1"]. The JSON quoting keeps ids apart whatever characters
// they contain. This text is the key in the stored map, so another form would cut stored units off
// from their lines.
QString LineUnits::kindOf(const CartItem &line)
{
    const CartItem::LineKey key = line.lineKey();
    QJsonArray parts{key.productId, key.variantId};
    for (const QString &addOn : key.addOnIds)
        parts.append(addOn);
    return QString::fromUtf8(QJsonDocument(parts).toJson(QJsonDocument::Compact));
}

qint64 LineUnits::units(const QString &kind) const
{
    const auto it = m_kinds.constFind(kind);
    return it == m_kinds.cend() ? 0 : live(*it).size();
}

// Taking a unit off leaves its sent mark in place, so this can count what the kitchen was sent but
// the order no longer holds.
qint64 LineUnits::sentTakenOff(const QString &kind) const
{
    const auto it = m_kinds.constFind(kind);
    if (it == m_kinds.cend())
        return 0;
    qint64 count = 0;
    for (auto source = it->off.begin(); source != it->off.end(); ++source)
        for (auto unit = source->begin(); unit != source->end(); ++unit)
            count += isSent(*it, Unit{source.key(), unit.key()}) ? 1 : 0;
    return count;
}

QString LineUnits::productIdOf(const QString &kind)
{
    const QJsonArray parts = QJsonDocument::fromJson(kind.toUtf8()).array();
    return parts.isEmpty() ? QString() : parts.first().toString();
}

qint64 LineUnits::sent(const QString &kind) const
{
    const auto it = m_kinds.constFind(kind);
    if (it == m_kinds.cend())
        return 0;
    const QList<Unit> units = live(*it);
    return std::count_if(units.begin(), units.end(),
                         [&](const Unit &unit) { return isSent(*it, unit); });
}

qint64 LineUnits::totalUnits() const
{
    qint64 sum = 0;
    for (auto it = m_kinds.begin(); it != m_kinds.end(); ++it)
        sum += live(*it).size();
    return sum;
}

QStringList LineUnits::unitIds(const QString &kind) const
{
    QStringList ids;
    const auto it = m_kinds.constFind(kind);
    if (it != m_kinds.cend())
        for (const Unit &unit : live(*it))
            ids << unit.source + u'#' + QString::number(unit.ordinal);
    return ids;
}

// Unlike unitIds, this includes units taken off and goes source by source.
QStringList LineUnits::knownIds(const QString &kind) const
{
    QStringList ids;
    const auto it = m_kinds.constFind(kind);
    if (it != m_kinds.cend())
        for (auto added = it->added.begin(); added != it->added.end(); ++added)
            for (qint64 ordinal = 1; ordinal <= added.value(); ++ordinal)
                ids << added.key() + u'#' + QString::number(ordinal);
    return ids;
}

// Brings the marks in line with the lines as they stand now. For each kind it settles the number
// of units first and the kitchen marks second, so the second step works on units that remain. New
// units are credited to source, while removals and kitchen marks may fall on units of any source.
LineUnits LineUnits::noted(const QList<CartItem> &lines, const QString &source) const
{
    LineUnits after = *this;
    const QMap<QString, Held> held = heldBy(lines);
    // Kinds from both sides are needed: one that no line holds any more has 0 units now and loses
    // all its live ones.
    QStringList kinds = m_kinds.keys();
    for (auto it = held.begin(); it != held.end(); ++it)
        if (!m_kinds.contains(it.key()))
            kinds << it.key();
    for (const QString &name : std::as_const(kinds)) {
        const Held now = held.value(name);
        Kind &kind = after.m_kinds[name];
        QList<Unit> units = live(kind);
        if (now.units < units.size()) {
            // The newest units seen here go, the unsent ones first, unless the sent units too
            // are fewer now than the kitchen has.
            qint64 sentNow = std::count_if(units.begin(), units.end(),
                                           [&](const Unit &u) { return isSent(kind, u); });
            // Take three live units, two of them sent. If the lines now hold two, both sent, then
            // sentToGo is 0 and unsentToGo 1, and the unsent unit goes. If they hold two with one
            // sent, sentToGo is 1 and unsentToGo 0, and the newest sent unit goes.
            qint64 sentToGo = std::max<qint64>(sentNow - now.sent, 0);
            qint64 toGo = units.size() - now.units;
            qint64 unsentToGo = std::max<qint64>(toGo - sentToGo, 0);
            for (qsizetype i = units.size() - 1; i >= 0 && toGo > 0; --i) {
                const bool sent = isSent(kind, units.at(i));
                if (sent ? sentToGo <= 0 : unsentToGo <= 0)
                    continue;
                (sent ? sentToGo : unsentToGo)--;
                --toGo;
                kind.off[units.at(i).source].insert(units.at(i).ordinal, 1);
            }
            // Not enough of the kind asked for: any newest units make up the rest.
            units = live(kind);
            while (toGo-- > 0 && !units.isEmpty()) {
                const Unit unit = units.takeLast();
                kind.off[unit.source].insert(unit.ordinal, 1);
            }
        } else if (now.units > units.size()) {
            // Ordinals go on from the highest this source has used, so a removed unit's ordinal is
            // not used again. With 3 added, 1 of them off, and 4 units in the lines, added becomes
            // 5 and the new units are 4 and 5.
            kind.added[source] += now.units - units.size();
        }
        units = live(kind);
        qint64 sentNow = std::count_if(units.begin(), units.end(),
                                       [&](const Unit &u) { return isSent(kind, u); });
        // The kitchen was sent the oldest units; a mark taken back leaves the newest.
        for (qsizetype i = 0; i < units.size() && sentNow < now.sent; ++i) {
            if (isSent(kind, units.at(i)))
                continue;
            // One above unsent is the smallest number that turns the mark on, even after it was
            // taken back: unsent 1 gives sent 2.
            kind.sent[units.at(i).source][units.at(i).ordinal] =
                kind.unsent.value(units.at(i).source).value(units.at(i).ordinal) + 1;
            ++sentNow;
        }
        for (qsizetype i = units.size() - 1; i >= 0 && sentNow > now.sent; --i) {
            if (!isSent(kind, units.at(i)))
                continue;
            // Raising unsent to equal sent turns the mark off without lowering anything, so a join
            // with an older copy cannot bring it back.
            kind.unsent[units.at(i).source][units.at(i).ordinal] =
                kind.sent.value(units.at(i).source).value(units.at(i).ordinal);
            --sentNow;
        }
    }
    return after.withSource(source);
}

// Neither copy wins as a whole. Added A: 3 joined with A: 2 and B: 1 gives A: 3 and B: 1, four
// units and not six. A unit taken off in one copy is off in the result, even if the other has it
// live.
LineUnits LineUnits::joined(const LineUnits &a, const LineUnits &b)
{
    LineUnits out = a;
    for (auto it = b.m_kinds.begin(); it != b.m_kinds.end(); ++it) {
        Kind &kind = out.m_kinds[it.key()];
        joinInto(kind.added, it->added);
        joinInto(kind.off, it->off);
        joinInto(kind.sent, it->sent);
        joinInto(kind.unsent, it->unsent);
    }
    joinInto(out.m_restored, b.m_restored);
    return out;
}

namespace {

// Source A of order o1 adopted by B becomes A/o1/B. This keeps moved units apart from those A
// added to the receiving order itself, and sourceThere can read the old name back.
QString adoptedSource(const QString &source, const QString &fromOrderId, const QString &adopter)
{
    return source + u'/' + fromOrderId + u'/' + adopter;
}

// The source in order `fromOrderId` of an adopted source of these units, or none.
std::optional<QString> sourceThere(const QString &adopted, const QString &fromOrderId)
{
    // Only the last adoption is looked at: A/o1/B/o2/C gives A/o1/B for o2 and nothing for o1.
    const qsizetype cut = adopted.lastIndexOf(u'/');
    const QString suffix = u'/' + fromOrderId;
    if (cut < 0 || !QStringView(adopted).left(cut).endsWith(suffix))
        return std::nullopt;
    return adopted.left(cut - suffix.size());
}

template <typename Map>
Map renamed(const Map &bySource, const std::function<QString(const QString &)> &name)
{
    Map out;
    for (auto it = bySource.begin(); it != bySource.end(); ++it)
        out.insert(name(it.key()), it.value());
    return out;
}

} // namespace

// The new names depend only on source, order and adopter, and the join takes maximums, so the same
// adopter can repeat this without doubling units. A different adopter would add a second set. The
// other order's recorded generations are not taken over.
LineUnits LineUnits::adopted(const LineUnits &from, const QString &fromOrderId,
                             const QString &adopter) const
{
    LineUnits out = *this;
    const auto name = [&](const QString &source) {
        return adoptedSource(source, fromOrderId, adopter);
    };
    for (auto it = from.m_kinds.begin(); it != from.m_kinds.end(); ++it) {
        Kind &kind = out.m_kinds[it.key()];
        joinInto(kind.added, renamed(it->added, name));
        joinInto(kind.off, renamed(it->off, name));
        joinInto(kind.sent, renamed(it->sent, name));
        joinInto(kind.unsent, renamed(it->unsent, name));
    }
    return out;
}

// Brings marks that the order of origin gained after the move onto the units adopted here, by
// turning each adopted source back into its old name and looking that up in fromCopy. Sources that
// did not come directly from that order are left as they are.
LineUnits LineUnits::carried(const LineUnits &fromCopy, const QString &fromOrderId,
                             bool billedThere) const
{
    LineUnits out = *this;
    for (auto it = out.m_kinds.begin(); it != out.m_kinds.end(); ++it) {
        const auto there = fromCopy.m_kinds.constFind(it.key());
        if (there == fromCopy.m_kinds.cend())
            continue;
        const Counts adoptedCounts = it->added;
        for (auto source = adoptedCounts.begin(); source != adoptedCounts.end(); ++source) {
            const std::optional<QString> was = sourceThere(source.key(), fromOrderId);
            if (!was)
                continue;
            // Only the units that were moved: ordinals up to what was adopted.
            const qint64 moved = source.value();
            const auto carry = [&](const Marks &from, Marks &into) {
                const QMap<qint64, qint64> units = from.value(*was);
                // QMap keeps its keys ascending, so the loop can stop at the first ordinal above
                // moved. Units added there later belong to that order alone.
                for (auto unit = units.begin(); unit != units.end() && unit.key() <= moved;
                     ++unit) {
                    qint64 &times = into[source.key()][unit.key()];
                    times = std::max(times, unit.value());
                }
            };
            carry(there->off, it->off);
            carry(there->sent, it->sent);
            carry(there->unsent, it->unsent);
            if (billedThere) {
                // Units billed there go off here, so that they are not charged twice. Only those
                // its copy knows are included: with 3 moved and 2 added there, ordinals 1 and 2 go
                // and 3 is not touched.
                const qint64 known = std::min(moved, there->added.value(*was));
                for (qint64 ordinal = 1; ordinal <= known; ++ordinal)
                    it->off[source.key()].insert(ordinal, 1);
            }
        }
    }
    return out;
}

bool LineUnits::adoptsFrom(const QString &fromOrderId) const
{
    for (const Kind &kind : m_kinds)
        for (auto source = kind.added.begin(); source != kind.added.end(); ++source)
            if (sourceThere(source.key(), fromOrderId))
                return true;
    return false;
}

// True when joining the other in would raise no number here. A kind missing here is compared as
// empty marks, which still cover zero counts.
bool LineUnits::covers(const LineUnits &other) const
{
    for (auto it = other.m_kinds.begin(); it != other.m_kinds.end(); ++it) {
        const auto mine = m_kinds.constFind(it.key());
        const Kind none;
        const Kind &kind = mine == m_kinds.cend() ? none : *mine;
        if (!countsCover(kind.added, it->added) || !marksCover(kind.off, it->off) ||
            !marksCover(kind.sent, it->sent) || !marksCover(kind.unsent, it->unsent))
            return false;
    }
    return countsCover(m_restored, other.m_restored);
}

// Changes the lines until each kind known here has the live and sent numbers of the marks, units
// first and kitchen marks second. Kinds that the marks do not know are left untouched, and so is a
// kind short of units when neither list has a line to copy.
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
                // last points into the list, and writing through lines[at] may move the list to
                // new storage, so the index and the copy are taken first.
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
        // Fills from the front: 3 sent units over lines of 2 and 3 give printed quantities of 2
        // and 1. Later lines get 0, which also clears marks that no longer hold.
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
    const QMap<QString, QStringList> ids = beyondIds(closed, device);
    for (auto it = ids.begin(); it != ids.end(); ++it)
        out.insert(it.key(), it->size());
    return out;
}

// Lists the device's live units that the closed copy has neither counted in nor taken off. If that
// copy has added A: 2 and A has 4 live here, the result is A#3 and A#4.
QMap<QString, QStringList> LineUnits::beyondIds(const LineUnits &closed,
                                                const QString &device) const
{
    QMap<QString, QStringList> out;
    for (auto it = m_kinds.begin(); it != m_kinds.end(); ++it) {
        const auto seen = closed.m_kinds.constFind(it.key());
        const Kind none;
        const Kind &there = seen == closed.m_kinds.cend() ? none : *seen;
        QStringList unseen;
        for (const Unit &unit : live(*it))
            if (deviceOf(unit.source) == device && unit.ordinal > there.added.value(unit.source) &&
                !there.off.value(unit.source).contains(unit.ordinal))
                unseen << unit.source + u'#' + QString::number(unit.ordinal);
        if (!unseen.isEmpty())
            out.insert(it.key(), unseen);
    }
    return out;
}

// Lists live units unknown to the closed copy whose source is of an older generation than the
// latest known for its device. With till known at generation 1, such a unit from plain till is
// listed and one from till@1 is not. The latest is the highest among the argument, these marks and
// the closed ones.
QMap<QString, QStringList> LineUnits::forgottenIds(const LineUnits &closed,
                                                   const QMap<QString, qint64> &generations) const
{
    QMap<QString, qint64> latest = generations;
    joinInto(latest, m_restored);
    joinInto(latest, closed.m_restored);
    QMap<QString, QStringList> out;
    if (latest.isEmpty())
        return out;
    for (auto it = m_kinds.begin(); it != m_kinds.end(); ++it) {
        const auto seen = closed.m_kinds.constFind(it.key());
        const Kind none;
        const Kind &there = seen == closed.m_kinds.cend() ? none : *seen;
        QStringList forgotten;
        for (const Unit &unit : live(*it))
            if (unit.ordinal > there.added.value(unit.source) &&
                !there.off.value(unit.source).contains(unit.ordinal) &&
                latest.value(deviceOf(unit.source)) > generationOf(unit.source))
                forgotten << unit.source + u'#' + QString::number(unit.ordinal);
        if (!forgotten.isEmpty())
            out.insert(it.key(), forgotten);
    }
    return out;
}

namespace {

// "<source>#<ordinal>" read back; none for text of another shape.
std::optional<std::pair<QString, qint64>> unitOf(const QString &id)
{
    // The last # divides, as a source may itself contain one. It must not stand first, which would
    // leave the source empty.
    const qsizetype hash = id.lastIndexOf(u'#');
    bool ok = false;
    const qint64 ordinal = hash > 0 ? id.mid(hash + 1).toLongLong(&ok) : 0;
    if (!ok || ordinal < 1 || ordinal > MostUnits)
        return std::nullopt;
    return std::pair(id.left(hash), ordinal);
}

} // namespace

// Cuts the marks down to the named units, which keep their source and ordinal and so can still be
// matched elsewhere. Unreadable ids, and those above what was added here, are passed over. A named
// unit is live in the result even if it is off here, since the off marks are built anew.
LineUnits LineUnits::only(const QMap<QString, QStringList> &ids) const
{
    LineUnits out;
    for (auto it = ids.begin(); it != ids.end(); ++it) {
        const auto from = m_kinds.constFind(it.key());
        if (from == m_kinds.cend())
            continue;
        Kind kind;
        for (const QString &id : *it) {
            const std::optional<std::pair<QString, qint64>> unit = unitOf(id);
            if (!unit || unit->second > from->added.value(unit->first))
                continue;
            const auto &[source, ordinal] = *unit;
            kind.added[source] = std::max(kind.added.value(source), ordinal);
            kind.off[source][ordinal] = 0; // kept: the placeholder goes below
            if (const qint64 sent = from->sent.value(source).value(ordinal))
                kind.sent[source][ordinal] = sent;
            if (const qint64 unsent = from->unsent.value(source).value(ordinal))
                kind.unsent[source][ordinal] = unsent;
        }
        if (kind.added.isEmpty())
            continue;
        // Every other unit of those sources, up to the last kept, counts as taken off.
        for (auto added = kind.added.begin(); added != kind.added.end(); ++added) {
            // Keeping A#2 and A#4 sets added A to 4, so without these marks 1 and 3 would come
            // alive too. Replacing the map also drops the placeholders, as live takes even a 0 for
            // a unit gone.
            QMap<qint64, qint64> &off = kind.off[added.key()];
            QMap<qint64, qint64> marks;
            for (qint64 ordinal = 1; ordinal <= added.value(); ++ordinal)
                if (!off.contains(ordinal))
                    marks.insert(ordinal, 1);
            off = marks;
            if (off.isEmpty())
                kind.off.remove(added.key());
        }
        out.m_kinds.insert(it.key(), std::move(kind));
    }
    return out;
}

// Marks the units off and leaves added alone; lowering it would let their ordinals be given out a
// second time.
LineUnits LineUnits::withoutIds(const QMap<QString, QStringList> &ids) const
{
    LineUnits out = *this;
    for (auto it = ids.begin(); it != ids.end(); ++it) {
        const auto kind = out.m_kinds.find(it.key());
        if (kind == out.m_kinds.end())
            continue;
        for (const QString &id : *it)
            if (const std::optional<std::pair<QString, qint64>> unit = unitOf(id);
                unit && unit->second <= kind->added.value(unit->first))
                kind->off[unit->first].insert(unit->second, 1);
    }
    return out;
}

// Walks back from the newest unit but prepends each id, so the result reads from oldest to newest.
// It is shorter than count when the device has fewer live units.
QStringList LineUnits::newestIdsBy(const QString &kind, const QString &device, qint64 count) const
{
    QStringList ids;
    const auto it = m_kinds.constFind(kind);
    if (it == m_kinds.cend())
        return ids;
    const QList<Unit> units = live(*it);
    for (auto unit = units.rbegin(); unit != units.rend() && ids.size() < count; ++unit)
        if (deviceOf(unit->source) == device)
            ids.prepend(unit->source + u'#' + QString::number(unit->ordinal));
    return ids;
}

// With A1 to A3 live here, and the other having added 2 and taken A1 off, alsoTakenOff counts A1
// and A3, giving 2; without it only A3 counts.
QMap<QString, qint64> LineUnits::liveWhere(const LineUnits &other, bool alsoTakenOff) const
{
    QMap<QString, qint64> out;
    for (auto it = m_kinds.begin(); it != m_kinds.end(); ++it) {
        const auto seen = other.m_kinds.constFind(it.key());
        const Kind none;
        const Kind &there = seen == other.m_kinds.cend() ? none : *seen;
        qint64 count = 0;
        for (const Unit &unit : live(*it))
            if (unit.ordinal > there.added.value(unit.source) ||
                (alsoTakenOff && there.off.value(unit.source).contains(unit.ordinal)))
                ++count;
        if (count > 0)
            out.insert(it.key(), count);
    }
    return out;
}

QMap<QString, qint64> LineUnits::notOn(const LineUnits &other) const
{
    return liveWhere(other, true);
}

QMap<QString, qint64> LineUnits::unseen(const LineUnits &other) const
{
    return liveWhere(other, false);
}

// Adopted units count for the device that adopted them, because deviceOf reads the last part of
// the source.
QMap<QString, qint64> LineUnits::unitsBy(const QString &device) const
{
    QMap<QString, qint64> out;
    for (auto it = m_kinds.begin(); it != m_kinds.end(); ++it) {
        const QList<Unit> units = live(*it);
        const qint64 count = std::count_if(units.begin(), units.end(), [&](const Unit &unit) {
            return deviceOf(unit.source) == device;
        });
        if (count > 0)
            out.insert(it.key(), count);
    }
    return out;
}

// Returns the wanted units as lines of their own, in the original order. If the lines hold fewer
// than wanted, only those come back.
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
        // A line of 5 with 4 printed that gives up 2 keeps 3, all taken as printed, so the 2
        // returned here hold 4 - 3 = 1 printed unit.
        out.prepend(line.copyWith({.qty = take, .printedQty = sent}));
    }
    return out;
}

// Leaves out the units that lastUnits would pick. Going backwards means removeAt shifts only lines
// already visited.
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
        // Printed units are the last to go: 5 with 4 printed, less 2, leaves 3 that are all
        // printed.
        const int left = lines.at(i).qty - take;
        if (left <= 0)
            lines.removeAt(i);
        else
            lines[i] = lines.at(i).copyWith(
                {.qty = left, .printedQty = std::min(lines.at(i).printedQty, left)});
    }
    return lines;
}

// A kind whose lines hold no units still gets an entry, with 0.
QMap<QString, qint64> LineUnits::unitsByKind(const QList<CartItem> &lines)
{
    QMap<QString, qint64> units;
    for (const CartItem &line : lines)
        units[kindOf(line)] += std::max(line.qty, 0);
    return units;
}
