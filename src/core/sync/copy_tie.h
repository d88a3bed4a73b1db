#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

// Two copies of one record stamped at the same millisecond: which one stands. The same function
// decides on every till and at the account, so that all of them keep the same copy. It reads
// only what every copy of the record carries alike: the stamp is equal anyway, and a stock
// figure is a counter each place holds from its own movements.
namespace CopyTie {

[[nodiscard]] inline QByteArray rankOf(QJsonObject copy)
{
    copy.remove(QStringLiteral("updatedAt"));
    copy.remove(QStringLiteral("stockQuantity"));
    return QJsonDocument(copy).toJson(QJsonDocument::Compact); // members sorted by name
}

// Whether `incoming` stands over `stored` when their stamps are equal (equal copies: no).
[[nodiscard]] inline bool incomingWins(const QJsonObject &incoming, const QJsonObject &stored)
{
    return rankOf(incoming) > rankOf(stored);
}

} // namespace CopyTie
