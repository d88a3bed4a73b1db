/*
 * Keeps table reservations as JSON objects in one store, keyed by table number, and copies them
 * into a history store when they end by arrival or expiry. Saving and removing are coroutines that
 * await the opening of the box, while storedRecord and recordArrival fetch it synchronously
 * through box(). loadReservations takes the stores and the table service as arguments and brings
 * the tables back in line with the stored records. The text helpers write a record, and the
 * lenient readers take one apart again, including its older key names.
 */
#include "features/tables/reservation_service.h"

#include "core/storage/atomic_step.h"
#include "core/storage/hive_service.h"
#include "core/storage/store.h"
#include "core/utils/iso_time.h"
#include "features/tables/table_service.h"

#include <QDebug>
#include <QJsonValue>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// An absent value becomes an explicit null, so the key still appears in the stored text. A present
// but empty string stays an empty string.
QJsonValue textOrNull(const std::optional<QString> &text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

QJsonValue intOrNull(const std::optional<int> &n)
{
    return n ? QJsonValue(*n) : QJsonValue(QJsonValue::Null);
}

// A JSON object's text with its keys in the order given (QJsonObject would sort them).
class OrderedJson
{
public:
    OrderedJson &add(const char *key, const QJsonValue &value)
    {
        // The text is empty only before the first member, so a comma goes in front of each later
        // one.
        if (!m_text.isEmpty())
            m_text += ',';
        // The key passes through the JSON writer too, which supplies its quotes and escaping.
        m_text += Store::toJsonText(QJsonValue(QString::fromLatin1(key)));
        m_text += ':';
        m_text += Store::toJsonText(value);
        return *this;
    }
    // Takes a value that is already JSON text. Passed through add() as a string it would be quoted
    // and escaped, and as a QJsonObject its keys would be sorted. The bytes go in unchecked, so
    // they must be valid JSON.
    OrderedJson &addRaw(const char *key, const QByteArray &json)
    {
        if (!m_text.isEmpty())
            m_text += ',';
        m_text += Store::toJsonText(QJsonValue(QString::fromLatin1(key)));
        m_text += ':';
        m_text += json;
        return *this;
    }
    [[nodiscard]] QByteArray text() const { return '{' + m_text + '}'; }

private:
    QByteArray m_text;
};

Store &box(const char *name)
{
    return HiveService::requireBox(QString::fromLatin1(name));
}

// Null counts as missing because toJsonText() writes absent fields as null; the fallback key must
// be tried for those as well.
bool missing(const QJsonValue &v)
{
    return v.isUndefined() || v.isNull();
}

// The first of the two keys that is present (not null).
QJsonValue either(const QJsonObject &a, const char *keyA, const QJsonObject &b, const char *keyB)
{
    // Presence decides, not type: a value of the wrong type under the first key still hides the
    // second, and textOf() or wholeOf() then turns it into none.
    const QJsonValue first = a.value(QLatin1StringView(keyA));
    return missing(first) ? b.value(QLatin1StringView(keyB)) : first;
}

std::optional<QString> textOf(const QJsonValue &v)
{
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}

// JSON numbers arrive as doubles: 4.0 gives 4, while 4.5 or the string "4" gives none.
std::optional<int> wholeOf(const QJsonValue &v)
{
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    // The bound of 1e9 lies inside the range of a 32-bit int, so the cast below cannot overflow.
    if (!std::isfinite(d) || d != std::floor(d) || std::abs(d) > 1e9)
        return std::nullopt;
    return static_cast<int>(d);
}

} // namespace

QByteArray TableReservation::toJsonText() const
{
    // The customer is finished first, since its text is embedded whole in the outer record.
    OrderedJson c;
    c.add("name", customer.name)
        .add("phone", textOrNull(customer.phone))
        .add("tableNo", textOrNull(customer.tableNo))
        .add("attendant", textOrNull(customer.attendant))
        .add("isDining", customer.isDining)
        .add("reservationTime", IsoTime::toJson(customer.reservationTime))
        .add("guests", intOrNull(customer.guests))
        .add("notes", textOrNull(customer.notes));
    OrderedJson r;
    r.add("tableNumber", tableNumber)
        .add("reservationTime", IsoTime::toJson(reservationTime))
        .add("reservationDate", IsoTime::toJson(reservationDate))
        .add("guests", intOrNull(guests))
        .add("notes", textOrNull(notes))
        .addRaw("customer", c.text())
        .add("groupId", textOrNull(groupId));
    return r.text();
}

// The reservation is taken by value: the coroutine may suspend while the box opens, and a
// reference could outlive the caller's object.
QCoro::Task<> ReservationService::saveReservation(TableReservation reservation)
{
    QCoro::Task<Store *> opening = HiveService::openBox(QString::fromLatin1(BoxName));
    Store *store = co_await std::move(opening);
    store->put(QString::number(reservation.tableNumber), reservation.toJsonText());
}

QCoro::Task<> ReservationService::removeReservation(int tableNumber)
{
    QCoro::Task<Store *> opening = HiveService::openBox(QString::fromLatin1(BoxName));
    Store *store = co_await std::move(opening);
    const QString key = QString::number(tableNumber);
    if (store->containsKey(key))
        store->remove(key);
}

std::optional<QJsonObject> ReservationService::storedRecord(int tableNumber)
{
    const QJsonValue value = box(BoxName).value(QString::number(tableNumber));
    if (!value.isObject())
        return std::nullopt;
    return value.toObject();
}

// Table 5 at millisecond 1000 gives "5_1000", so repeated moves of one table get separate keys
// unless they fall in the same millisecond.
QString ReservationService::historyKey(int tableNumber, const QDateTime &now)
{
    return QString::number(tableNumber) + u'_' + QString::number(now.toMSecsSinceEpoch());
}

// Only the history is written. The reservation's own record stays in its box until
// removeReservation() deletes it.
bool ReservationService::recordArrival(int tableNumber, const QDateTime &now)
{
    std::optional<QJsonObject> record = storedRecord(tableNumber);
    if (!record)
        return false;
    // insert() replaces a key that is already there, so these three values win over stored ones;
    // the other fields are carried over unchanged.
    record->insert(u"status"_s, QString::fromLatin1(ConvertedStatus));
    record->insert(u"convertedAt"_s, IsoTime::format(now));
    record->insert(u"tableNumber"_s, tableNumber);
    box(HistoryBoxName).putValue(historyKey(tableNumber, now), *record);
    return true;
}

ReservationLoadResult loadReservations(Store &reservations, Store &history, TableService &tables,
                                       const QDateTime &now)
{
    ReservationLoadResult result;
    const QDate today = IsoTime::toLocal(now).date();
    // The keys are taken before the loop because expired records are removed from the store during
    // it.
    const QStringList keys = reservations.keys();
    for (const QString &key : keys) {
        const QJsonValue value = reservations.value(key);
        if (!value.isObject())
            continue;
        bool isNumber = false;
        const int number = key.toInt(&isNumber);
        if (!isNumber)
            continue;
        std::optional<TableModel> table;
        try {
            // A table that cannot be read costs only its own reservation: the failure is logged
            // and the loop goes on.
            table = tables.getTable(number);
        } catch (const std::exception &e) {
            qWarning().noquote() << u"Reservation of table %1 skipped: "_s.arg(key)
                                        + QString::fromUtf8(e.what());
            continue;
        }
        if (!table)
            continue;
        // A table in use must be neither freed nor marked reserved. The status is tested as well
        // as the order ids, so a running or printed table is passed over even without an id.
        if (table->hasActiveOrder() || (table->groupOrderId && !table->groupOrderId->isEmpty())
            || table->status == TableStatus::running || table->status == TableStatus::print)
            continue;

        const QJsonObject record = value.toObject();
        const QJsonObject customer = record.value(u"customer"_s).toObject();
        const QJsonValue timeValue = either(record, "reservationTime", record, "time");
        const QJsonValue dateValue = either(record, "reservationDate", record, "date");
        // The time is mandatory, whereas a missing or unreadable date is tolerated and left empty.
        if (!timeValue.isString() || timeValue.toString().isEmpty())
            continue;
        const std::optional<QDateTime> time = IsoTime::parse(timeValue.toString());
        if (!time)
            continue;
        std::optional<QDateTime> date;
        if (dateValue.isString() && !dateValue.toString().isEmpty())
            date = IsoTime::parse(dateValue.toString());

        // Whole local days are compared, with the time's day standing in for a missing date. A
        // reservation for 12:00 loaded at 20:00 the same day is therefore still applied;
        // yesterday's is expired.
        const QDate day = IsoTime::toLocal(date ? *date : *time).date();
        if (day < today) {
            // Filed as expired with its table freed (it holds no order: see above), as a cancel
            // does, in one transaction: a table is never left reserved for a reservation gone.
            AtomicStep step;
            QJsonObject moved = record;
            moved.insert(u"status"_s, QString::fromLatin1(ReservationService::ExpiredStatus));
            moved.insert(u"expiredAt"_s, IsoTime::format(now));
            moved.insert(u"movedAt"_s, IsoTime::format(now));
            moved.insert(u"tableNumber"_s, number);
            history.putValue(ReservationService::historyKey(number, now), moved);
            reservations.remove(key);
            TableModel freed = *table;
            freed.status = TableStatus::available;
            freed.clearReservation();
            tables.save(freed);
            // Must stay behind all three writes. An exception from one of them skips this line and
            // leaves the function, as the try block above covers only the table lookup.
            step.commit();
            result.expired << number;
            continue;
        }
        // The nested customer's fields come first, then the record's top-level ones.
        const std::optional<QString> name = textOf(either(customer, "name", record, "customerName"));
        const std::optional<QString> phone = textOf(either(customer, "phone", record, "phone"));
        const std::optional<int> guests = wholeOf(either(customer, "guests", record, "guests"));
        const std::optional<QString> notes = textOf(either(customer, "notes", record, "notes"));
        const std::optional<QString> groupId = textOf(record.value(u"groupId"_s));
        TableModel updated = *table;
        // The date is passed as parsed, so it can be empty here even though the time supplied the
        // day for the expiry test.
        updated.markReserved(date, groupId, guests, name, phone, time, notes);
        tables.save(updated);
        result.reapplied << number;
    }
    return result;
}

QString reservationGroupKey(const TableModel &table)
{
    // Trimming only decides whether the id is blank; the key returned keeps the id exactly as
    // stored.
    if (table.reservationGroupId && !table.reservationGroupId->trimmed().isEmpty())
        return *table.reservationGroupId;
    return u"single_%1"_s.arg(table.tableNumber);
}
