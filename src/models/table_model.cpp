/*
 * Reads, writes and changes the record of a restaurant table: the order on it, its state and its
 * reservation. Reading is forgiving with numbers and times, which fall back to zero or nothing,
 * but most texts go through StrictMapReader and throw on a wrong kind. The mark methods and
 * clearReservation change the table in place, while copyWith returns a changed copy. None of these
 * touches updatedAt, so a caller that needs a new stamp sets it itself.
 */
#include "models/table_model.h"

#include "core/utils/iso_time.h"
#include "models/strict_map_reader.h"

#include <algorithm>
#include <climits>

using namespace Qt::StringLiterals;

namespace {

// Accepts a whole number or text holding one, so 12 and "12" both give 12. Anything else gives 0
// and does not throw.
int tableNumberOf(JsonView value)
{
    // Clamped before the conversion, so 3000000000 becomes 2147483647 instead of wrapping to some
    // other table number.
    if (const auto whole = value.asWhole())
        return int(std::clamp<qint64>(*whole, INT_MIN, INT_MAX));
    if (const auto text = value.asString()) {
        bool ok = false;
        const int n = text->toInt(&ok);
        // Text beyond the int range is not clamped: toInt reports failure and the result is 0.
        return ok ? n : 0;
    }
    return 0;
}

double amountOf(JsonView value)
{
    if (const auto number = value.asNumber())
        return *number;
    if (const auto text = value.asString()) {
        bool ok = false;
        const double v = text->toDouble(&ok);
        return ok ? v : 0.0;
    }
    return 0.0;
}

// Reads like tableNumberOf, but unreadable input gives nothing instead of 0, which keeps an
// unknown party size apart from a stored 0.
std::optional<int> guestsOf(JsonView value)
{
    if (const auto whole = value.asWhole())
        return int(std::clamp<qint64>(*whole, INT_MIN, INT_MAX));
    if (const auto text = value.asString()) {
        bool ok = false;
        const int n = text->toInt(&ok);
        if (ok)
            return n;
    }
    return std::nullopt;
}

// Softer than StrictMapReader::lenientTime: a value that is not text gives nothing here instead of
// throwing.
std::optional<QDateTime> timeOf(JsonView value)
{
    if (const auto text = value.asString())
        return IsoTime::parse(*text);
    return std::nullopt;
}

QJsonValue orNull(const std::optional<QString> &text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

} // namespace

TableModel TableModel::fromMap(JsonView map)
{
    const StrictMapReader read(map, "table");
    TableModel t;
    t.tableNumber = tableNumberOf(map["tableNumber"]);
    t.activeOrderId = read.text("activeOrderId");
    t.groupOrderId = read.text("groupOrderId");
    t.startedAt = timeOf(map["startedAt"]);
    t.amount = amountOf(map["amount"]);
    // The kind is tested first, so a status that is not text reads as available without going
    // through the enum lookup.
    t.status = map["status"].isString() ? Enums::fromJson(map["status"], TableStatus::available)
                                        : TableStatus::available;
    t.reservedAt = timeOf(map["reservedAt"]);
    t.reservationDate = timeOf(map["reservationDate"]);
    t.reservedName = read.text("reservedName");
    t.reservedPhone = read.text("reservedPhone");
    t.reservedGuests = guestsOf(map["reservedGuests"]);
    t.reservedNotes = read.text("reservedNotes");
    t.reservationGroupId = read.text("reservationGroupId");
    // A wrong kind reads as none instead of throwing, and an empty text counts as none too, so
    // toMap does not write the key back.
    if (const std::optional<QString> closed = map["lastClosedOrderId"].asString();
        closed && !closed->isEmpty())
        t.lastClosedOrderId = closed;
    t.qrToken = read.text("qrToken");
    t.floorId = read.text("floorId");
    t.updatedAt = timeOf(map["updatedAt"]);
    return t;
}

QJsonObject TableModel::toMap() const
{
    QJsonObject map{
        {u"tableNumber"_s, tableNumber},
        {u"activeOrderId"_s, orNull(activeOrderId)},
        {u"groupOrderId"_s, orNull(groupOrderId)},
        {u"startedAt"_s, IsoTime::toJson(startedAt)},
        {u"amount"_s, amount},
        {u"status"_s, Enums::name(status)},
        {u"reservedAt"_s, IsoTime::toJson(reservedAt)},
        {u"reservationDate"_s, IsoTime::toJson(reservationDate)},
        {u"reservedName"_s, orNull(reservedName)},
        {u"reservedPhone"_s, orNull(reservedPhone)},
        {u"reservedGuests"_s,
         reservedGuests ? QJsonValue(*reservedGuests) : QJsonValue(QJsonValue::Null)},
        {u"reservedNotes"_s, orNull(reservedNotes)},
        {u"reservationGroupId"_s, orNull(reservationGroupId)},
        {u"qrToken"_s, orNull(qrToken)},
        {u"floorId"_s, orNull(floorId)},
        {u"updatedAt"_s, IsoTime::toJson(updatedAt)},
    };
    // The other keys are written as null when unset; this one is left out altogether.
    if (lastClosedOrderId)
        map.insert(u"lastClosedOrderId"_s, *lastClosedOrderId);
    return map;
}

// Covers five fields; the order, the start time and the reservation carry over unchanged. An empty
// optional means keep, so a copy can replace the QR token or the floor but not unset them.
TableModel TableModel::copyWith(const Changes &changes) const
{
    TableModel copy = *this;
    if (changes.tableNumber)
        copy.tableNumber = *changes.tableNumber;
    if (changes.amount)
        copy.amount = *changes.amount;
    if (changes.status)
        copy.status = *changes.status;
    if (changes.qrToken)
        copy.qrToken = changes.qrToken;
    if (changes.floorId)
        copy.floorId = changes.floorId;
    return copy;
}

// Starts a table afresh for an order: the amount goes back to 0 and any reservation is dropped.
// groupOrderId and lastClosedOrderId stay as they were.
void TableModel::markRunning(const QString &orderId, const QDateTime &startTime)
{
    activeOrderId = orderId;
    startedAt = startTime;
    amount = 0.0;
    status = TableStatus::running;
    clearReservation();
}

// Overwrites all seven reservation fields, so an argument passed empty wipes what an earlier
// reservation held there. The active order, start time and amount are not touched.
void TableModel::markReserved(const std::optional<QDateTime> &date,
                              const std::optional<QString> &groupId, std::optional<int> guests,
                              const std::optional<QString> &name,
                              const std::optional<QString> &phone,
                              const std::optional<QDateTime> &at,
                              const std::optional<QString> &notes)
{
    reservationDate = date;
    reservationGroupId = groupId;
    reservedGuests = guests;
    reservedName = name;
    reservedPhone = phone;
    reservedAt = at;
    reservedNotes = notes;
    status = TableStatus::reserved;
}

// Leaves the status alone: a caller that clears a reserved table must set the new status itself,
// as markRunning does.
void TableModel::clearReservation()
{
    reservedAt.reset();
    reservationDate.reset();
    reservedName.reset();
    reservedPhone.reset();
    reservedGuests.reset();
    reservedNotes.reset();
    reservationGroupId.reset();
}

std::chrono::milliseconds TableModel::runningDuration(const QDateTime &now) const
{
    if (!startedAt)
        return std::chrono::milliseconds(0);
    // Negative when `now` lies before the start, as can happen when the two times come from
    // different clocks.
    return std::chrono::milliseconds(startedAt->msecsTo(now));
}

QString TableModel::reservationLabel() const
{
    if (!reservedAt)
        return {};
    // Converted to local time first, because the held time may be in UTC and the label shows the
    // hour of the clock on the wall.
    const QTime time = IsoTime::toLocal(*reservedAt).time();
    // Only the minutes are padded to two digits: five past nine in the morning gives "9:05".
    return u"%1:%2"_s.arg(time.hour()).arg(time.minute(), 2, 10, QChar(u'0'));
}

QString TableModel::toString() const
{
    // All values go into one `arg` call, which fills the markers in a single pass: a guest name
    // that contains "%5" stays as typed, whereas chained calls would replace it.
    return u"TableModel(table: %1, status: %2, groupOrderId: %3, reserved: %4, groupId: %5, "
           "amount: %6)"_s.arg(QString::number(tableNumber), Enums::name(status),
                               groupOrderId.value_or(u"null"_s), reservedName.value_or(u"null"_s),
                               reservationGroupId.value_or(u"null"_s), QString::number(amount));
}
