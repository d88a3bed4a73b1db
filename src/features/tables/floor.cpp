/*
 * Turns a floor into its JSON record and back. The constructor that takes values sorts the table
 * numbers, and fromMap and copyWith both return through it, so their results are ascending
 * whatever order came in. fromMap throws at the first field it cannot accept and never returns a
 * partly read floor.
 */
#include "features/tables/floor.h"

#include "core/exceptions/app_exception.h"
#include "core/utils/iso_time.h"

#include <QJsonArray>

#include <algorithm>
#include <climits>

using namespace Qt::StringLiterals;

Floor::Floor(QString floorId, QString floorName, QList<int> numbers,
             std::optional<QDateTime> updated)
    : id(std::move(floorId)), name(std::move(floorName)), tableNumbers(std::move(numbers)),
      updatedAt(std::move(updated))
{
    // Equality and the written JSON depend on list order, so {3, 1, 2} and {1, 2, 3} must end up
    // the same. Duplicates stay.
    std::sort(tableNumbers.begin(), tableNumbers.end());
}

Floor Floor::fromMap(JsonView map)
{
    const std::optional<QString> id = map["id"].asString();
    const std::optional<QString> name = map["name"].asString();
    const JsonView numbers = map["tableNumbers"];
    // Checked before the rest because the later messages name the floor by its id.
    if (!id)
        throw AppException(u"A floor needs a text \"id\""_s);
    if (!name)
        throw AppException(u"Floor %1 needs a text \"name\""_s.arg(*id));
    if (!numbers.isArray())
        throw AppException(u"Floor %1 needs a list of \"tableNumbers\""_s.arg(*id));
    QList<int> tables;
    tables.reserve(numbers.size());
    for (const JsonView n : numbers.elements()) {
        const std::optional<qint64> whole = n.asWhole();
        // The range test keeps the cast below lossless: 2147483648 throws instead of wrapping. One
        // bad entry rejects the whole floor, while an empty list passes.
        if (!whole || *whole < INT_MIN || *whole > INT_MAX)
            throw AppException(u"Floor %1 has a table number that is not a whole number"_s.arg(*id));
        tables.append(int(*whole));
    }
    std::optional<QDateTime> updated;
    const JsonView time = map["updatedAt"];
    if (!time.isNullOrMissing()) {
        const std::optional<QString> text = time.asString();
        if (!text)
            throw AppException(u"Floor %1 has an \"updatedAt\" that is not text"_s.arg(*id));
        updated = IsoTime::parse(*text);
    }
    return Floor(*id, *name, std::move(tables), std::move(updated));
}

QJsonObject Floor::toMap() const
{
    QJsonArray numbers;
    for (const int n : tableNumbers)
        numbers.append(n);
    return {
        {u"id"_s, id},
        {u"name"_s, name},
        {u"tableNumbers"_s, numbers},
        {u"updatedAt"_s, IsoTime::toJson(updatedAt)},
    };
}

Floor Floor::copyWith(std::optional<QString> newName, std::optional<QList<int>> numbers) const
{
    // An empty list counts as given and clears the tables; only nullopt keeps them.
    return Floor(id, newName.value_or(name), numbers.value_or(tableNumbers), updatedAt);
}
