#pragma once

#include "core/utils/json_view.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// One floor of the dining room: its name and the numbers of its tables (kept ascending). Ids are
// "floor_" + the milliseconds since the epoch at creation; the default floors are "floor_1" and
// "floor_2".
struct Floor
{
    QString id;
    QString name;
    QList<int> tableNumbers; // ascending
    std::optional<QDateTime> updatedAt; // UTC

    Floor() = default;
    // Copies the table numbers and sorts them.
    Floor(QString id, QString name, QList<int> tableNumbers,
          std::optional<QDateTime> updatedAt = std::nullopt);

    // "id" and "name" must be text and "tableNumbers" a list of whole numbers, else AppException;
    // "updatedAt" null or missing is none, otherwise text read leniently (none when unreadable).
    [[nodiscard]] static Floor fromMap(JsonView map);
    [[nodiscard]] QJsonObject toMap() const;

    // Keeps the id and updatedAt; without table numbers the current list is kept.
    [[nodiscard]] Floor copyWith(std::optional<QString> name,
                                 std::optional<QList<int>> tableNumbers = std::nullopt) const;

    friend bool operator==(const Floor &, const Floor &) = default;
};
