#pragma once

#include "core/utils/json_view.h"
#include "models/cart_item.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

// Per device id, a count that only grows.
using LineUnitsCounts = QMap<QString, qint64>;

// Who put the units of each kind of line on a running order. For every kind (product, variant
// and add-ons, as CartItem::LineKey tells them apart) it counts, per device, the units that
// device added and took off, and the units it marked as sent to the kitchen and as taken back.
// Each count only grows, so two copies of one order, changed on two tills that could not hear
// of each other, join into one that keeps the work of both: each device's counts the larger of
// the two. A kind's units are its added units less its removed ones (none below nothing).
//
// It travels with the order as "lineUnits", a map from the kind's text to
// {"added", "removed", "sent", "unsent"}, each a map from device id to a count. An order saved
// before the counts existed has none; its copies are then taken whole, by their stamps.
class LineUnits
{
public:
    // Unreadable parts (a kind that is not a map, a count that is not a whole number of at
    // least 0) are passed over: the rest stands.
    [[nodiscard]] static LineUnits fromMap(JsonView map);
    [[nodiscard]] QJsonObject toMap() const;
    [[nodiscard]] bool isEmpty() const { return m_kinds.isEmpty(); }

    // The kind a line counts under.
    [[nodiscard]] static QString kindOf(const CartItem &line);

    // These counts after `device` made the order's lines what `lines` are: what differs from the
    // counts (units and sent units of each kind) is put down to that device.
    [[nodiscard]] LineUnits noted(const QList<CartItem> &lines, const QString &device) const;
    // Each device's count the larger of the two.
    [[nodiscard]] static LineUnits joined(const LineUnits &a, const LineUnits &b);
    // Every count of `other` is in these (none of its counts is larger).
    [[nodiscard]] bool covers(const LineUnits &other) const;

    // The units of a kind, and how many of them the kitchen was sent (both at least 0; sent at
    // most the units).
    [[nodiscard]] qint64 units(const QString &kind) const;
    [[nodiscard]] qint64 sent(const QString &kind) const;

    // `lines` changed as little as possible to hold what these counts say of each kind. Units
    // missing are added as a line like the last one of that kind in `others` (else in `lines`),
    // at the end; units too many go from the last lines of the kind. Sent units are marked from
    // the first line of the kind on. A kind no line of either list shows cannot be made and is
    // left out.
    [[nodiscard]] QList<CartItem> fitted(QList<CartItem> lines,
                                         const QList<CartItem> &others) const;

    // The units `device` put on the order that a copy counting `closed` never saw, by kind:
    // what a bill closed elsewhere with those counts left out of that device's lines.
    [[nodiscard]] QMap<QString, qint64> beyond(const LineUnits &closed,
                                               const QString &device) const;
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

private:
    using Counts = LineUnitsCounts;
    struct Kind
    {
        Counts added;
        Counts removed;
        Counts sent;
        Counts unsent;
        friend bool operator==(const Kind &, const Kind &) = default;
    };
    [[nodiscard]] static qint64 total(const Counts &counts);
    QMap<QString, Kind> m_kinds;
};
