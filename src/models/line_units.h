#pragma once

#include "core/utils/json_view.h"
#include "models/cart_item.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

// Per unit source (a device, or a device after a restore: "<device>@<generation>"), a count that
// only grows.
using LineUnitsCounts = QMap<QString, qint64>;

// Who put which units of each kind of line on a running order. Every unit has an identity: the
// source that added it (the device id, with the restore generation after the first restore of
// that device) and its ordinal among that source's units of the kind. For every kind (product,
// variant and add-ons, as CartItem::LineKey tells them apart) it keeps how many units each source
// added, which units were taken off, and which were marked as sent to the kitchen (and taken
// back). Nothing is ever forgotten, so two copies of one order, changed on two tills that could
// not hear of each other, join into one that keeps the work of both: the union of the two. A
// removal names the units it took off, so two tills taking off one unit count it once, and a
// unit added meanwhile stays.
//
// It travels with the order as "lineUnits", a map from the kind's text to {"added": {source:
// count}, "off": {source: [ordinal, ...]}, "sentUnits": {source: {ordinal: times}},
// "unsentUnits": {source: {ordinal: times}}}; a unit is sent while it was marked sent more often
// than taken back. Beside the kinds, "@restored": {device: generation} names the latest restore
// generation of each device that changed or closed the order since a restore: that device's
// units of an earlier generation are ones it may have forgotten. Copies written before units had
// identities count "removed", "sent" and "unsent" per device; they are read as the newest units
// taken off and the oldest sent, the same on every device. An order saved before the counts existed
// has none; its copies are then taken whole, by their stamps.
class LineUnits
{
public:
    // Unreadable parts (a kind that is not a map, a count that is not a whole number of at
    // least 0) are passed over: the rest stands.
    [[nodiscard]] static LineUnits fromMap(JsonView map);
    [[nodiscard]] QJsonObject toMap() const;
    [[nodiscard]] bool isEmpty() const { return m_kinds.isEmpty(); }
    // The key of the restore generations in the travelling map: no kind is named so.
    static constexpr QLatin1StringView RestoredKey{"@restored"};

    // The kind a line counts under.
    [[nodiscard]] static QString kindOf(const CartItem &line);

    // The source a device's units go under: the device id, and after its first restore the
    // restore generation too, so a device rolled back by a restore never reuses a unit's identity.
    [[nodiscard]] static QString sourceOf(const QString &device, qint64 restoreGeneration);
    // The device a source belongs to (for a unit moved here from another bill, the device that
    // moved it).
    [[nodiscard]] static QString deviceOf(const QString &source);
    // The restore generation a source belongs to (0 before the device's first restore).
    [[nodiscard]] static qint64 generationOf(const QString &source);
    // These units, noting that `source` changed or closed the order: a source of a restored
    // device names its generation, so every device that hears of the order learns that the
    // device's units of earlier generations may be forgotten there.
    [[nodiscard]] LineUnits withSource(const QString &source) const;
    // By device, the latest restore generation these units name (beside the units, or as the
    // source of a unit).
    [[nodiscard]] QMap<QString, qint64> restoredGenerations() const;

    // These units after `source` made the order's lines what `lines` are: units added are new
    // units of that source; units taken off are the newest it sees (unsent ones first, as a line
    // gives up its unsent units first); sent marks go to the oldest units.
    [[nodiscard]] LineUnits noted(const QList<CartItem> &lines, const QString &source) const;
    // The union of the two.
    [[nodiscard]] static LineUnits joined(const LineUnits &a, const LineUnits &b);
    // Everything `other` knows is in these.
    [[nodiscard]] bool covers(const LineUnits &other) const;

    // A bill's lines moved onto this one keep who they are. These units with every unit `from`
    // counts (the units of order `fromOrderId`, moved here by `adopter`, a unit source) as units
    // of this order: each keeps its identity under that order ("<source>/<order>/<adopter>"),
    // its kitchen marks and whether it was taken off, and counts as put here by the adopter.
    // Adopting the same units twice changes nothing.
    [[nodiscard]] LineUnits adopted(const LineUnits &from, const QString &fromOrderId,
                                    const QString &adopter) const;
    // What a later copy of order `fromOrderId` (`fromCopy`, its units) says of the units adopted
    // from it, carried onto them: units taken off there come off here, kitchen marks follow.
    // `billedThere`: that copy closed its bill, and each adopted unit it holds was billed with
    // it, so it comes off here too. Units added there since the move are not carried: they are
    // that bill's. Carrying the same copy twice changes nothing.
    [[nodiscard]] LineUnits carried(const LineUnits &fromCopy, const QString &fromOrderId,
                                    bool billedThere = false) const;
    // Some unit of these was adopted from order `fromOrderId`.
    [[nodiscard]] bool adoptsFrom(const QString &fromOrderId) const;

    // The units of a kind, and how many of them the kitchen was sent (both at least 0; sent at
    // most the units).
    [[nodiscard]] qint64 units(const QString &kind) const;
    [[nodiscard]] qint64 sent(const QString &kind) const;
    // The units of a kind the kitchen was sent that were taken off since.
    [[nodiscard]] qint64 sentTakenOff(const QString &kind) const;
    // The product id a kind counts.
    [[nodiscard]] static QString productIdOf(const QString &kind);

    // `lines` changed as little as possible to hold what these counts say of each kind. Units
    // missing are added as a line like the last one of that kind in `others` (else in `lines`),
    // at the end; units too many go from the last lines of the kind. Sent units are marked from
    // the first line of the kind on. A kind no line of either list shows cannot be made and is
    // left out.
    [[nodiscard]] QList<CartItem> fitted(QList<CartItem> lines,
                                         const QList<CartItem> &others) const;

    // The units `device` (any of its sources) put on the order and still on it that a copy
    // counting `closed` never saw, by kind: what a bill closed elsewhere with those counts left
    // out of that device's lines.
    [[nodiscard]] QMap<QString, qint64> beyond(const LineUnits &closed,
                                               const QString &device) const;
    // The same units by identity ("<source>#<ordinal>"), by kind.
    [[nodiscard]] QMap<QString, QStringList> beyondIds(const LineUnits &closed,
                                                       const QString &device) const;
    // The identities of the newest `count` units of a kind `device` put on the order and still
    // on it, oldest first.
    [[nodiscard]] QStringList newestIdsBy(const QString &kind, const QString &device,
                                          qint64 count) const;
    // The units still on the order that a copy counting `closed` never saw and whose device has
    // been restored since it added them (a later generation of it is named by these units, by
    // `closed`, or in `generations`): units their own device may have forgotten, whoever holds
    // them. By kind, by identity.
    [[nodiscard]] QMap<QString, QStringList>
    forgottenIds(const LineUnits &closed, const QMap<QString, qint64> &generations = {}) const;
    // Only the units named (by kind, by identity), each keeping its identity and kitchen marks:
    // the units a source added before them count as taken off. Two devices making this of the
    // same units make the same counts, which then join as one.
    [[nodiscard]] LineUnits only(const QMap<QString, QStringList> &ids) const;
    // These units with the units named (by kind, by identity) taken off.
    [[nodiscard]] LineUnits withoutIds(const QMap<QString, QStringList> &ids) const;
    // The units still on the order that are not on a copy counting `other` (it never saw them,
    // or took them off), whoever added them.
    [[nodiscard]] QMap<QString, qint64> notOn(const LineUnits &other) const;
    // The units still on the order that a copy counting `other` never saw, whoever added them.
    [[nodiscard]] QMap<QString, qint64> unseen(const LineUnits &other) const;
    // The units `device` (any of its sources) added that are still on the order, by kind.
    [[nodiscard]] QMap<QString, qint64> unitsBy(const QString &device) const;
    // The last units of each kind in `lines`, as lines (their kitchen marks kept).
    [[nodiscard]] static QList<CartItem> lastUnits(const QList<CartItem> &lines,
                                                   const QMap<QString, qint64> &units);
    // `lines` without those last units (a line left with none goes; kitchen marks kept up to
    // what is left).
    [[nodiscard]] static QList<CartItem> withoutLastUnits(QList<CartItem> lines,
                                                          QMap<QString, qint64> units);
    // The units of each kind `lines` hold.
    [[nodiscard]] static QMap<QString, qint64> unitsByKind(const QList<CartItem> &lines);

    friend bool operator==(const LineUnits &, const LineUnits &) = default;

    // Every unit of the kinds: added, less those taken off.
    [[nodiscard]] qint64 totalUnits() const;
    // The kinds counted, and the identities ("<source>#<ordinal>") of a kind's units on the order,
    // oldest first: what a check of the merge compares.
    [[nodiscard]] QStringList kinds() const { return m_kinds.keys(); }
    [[nodiscard]] QStringList unitIds(const QString &kind) const;
    // The identities of every unit of a kind these counts know of, taken off or not.
    [[nodiscard]] QStringList knownIds(const QString &kind) const;

private:
    using Counts = LineUnitsCounts;
    // source -> ordinal -> times (1 for a unit taken off)
    using Marks = QMap<QString, QMap<qint64, qint64>>;
    struct Unit
    {
        QString source;
        qint64 ordinal = 0;
    };
    struct Kind
    {
        Counts added;
        Marks off;
        Marks sent;
        Marks unsent;
        friend bool operator==(const Kind &, const Kind &) = default;
    };
    // The kind's units still on the order, oldest first (by ordinal, then source: the same
    // order on every device).
    [[nodiscard]] static QList<Unit> live(const Kind &kind);
    [[nodiscard]] static bool isSent(const Kind &kind, const Unit &unit);
    // By kind, the units on the order that `other` never saw (or, `alsoTakenOff`, took off).
    [[nodiscard]] QMap<QString, qint64> liveWhere(const LineUnits &other, bool alsoTakenOff) const;
    QMap<QString, Kind> m_kinds;
    QMap<QString, qint64> m_restored; // device -> latest restore generation named
};
