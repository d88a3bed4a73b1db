#pragma once

#include <QHash>
#include <QList>
#include <QString>

// The items with one entry a key, in the order each key first appears: an item whose key came
// before is folded into that first entry by `fold(entry, item)`.
template <typename T, typename KeyOf, typename Fold>
[[nodiscard]] QList<T> groupInOrder(const QList<T> &items, KeyOf keyOf, Fold fold)
{
    QList<T> groups;
    QHash<QString, qsizetype> at;
    for (const T &item : items) {
        const QString key = keyOf(item);
        if (const auto found = at.constFind(key); found != at.cend()) {
            fold(groups[*found], item);
            continue;
        }
        at.insert(key, groups.size());
        groups.append(item);
    }
    return groups;
}
