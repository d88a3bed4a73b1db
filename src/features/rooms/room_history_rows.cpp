/*
 * Turns the loosely typed stay maps of the history into finished row texts and then tests those
 * rows against the page's search and date filters. historyRow reads each value through small
 * helpers that accept a missing or odd value and fall back to a placeholder, so one incomplete
 * stay still gives a row. It also prepares the search text and the local time span, which
 * matchesFilters compares without going back to the map.
 */
#include "features/rooms/room_history_rows.h"

#include "core/utils/iso_time.h"
#include "core/utils/json_view.h"
#include "features/rooms/room_billing.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// A whole number below 1e15 is written without exponent or decimals, so a room number sent as
// 1234567 reads "1234567" and not "1.23457e+06". Null and undefined give an empty text, which
// callers treat as missing.
QString textOf(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        const double number = value.toDouble();
        if (std::floor(number) == number && std::fabs(number) < 1e15)
            return QString::number(static_cast<qint64>(number));
        return QString::number(number);
    }
    case QJsonValue::Bool:
        return value.toBool() ? u"true"_s : u"false"_s;
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    default:
        return {};
    }
}

std::optional<QDateTime> parseText(const QJsonValue &value)
{
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return IsoTime::parse(textOf(value));
}

// A number sent as text is not converted: "250" gives the fallback.
double numberOr(const QJsonValue &value, double fallback)
{
    return value.isDouble() ? value.toDouble() : fallback;
}

} // namespace

namespace RoomStayHistory {

std::optional<QDateTime> parseLocal(const QJsonValue &value)
{
    const std::optional<QDateTime> time = parseText(value);
    if (!time)
        return std::nullopt;
    return IsoTime::toLocal(*time);
}

QString formatDate(const QJsonValue &value)
{
    const std::optional<QDateTime> time = parseLocal(value);
    return time ? time->toString(u"dd/MM/yyyy HH:mm"_s) : u"—"_s;
}

QString safeString(const QJsonValue &value, const QString &fallback)
{
    const QString text = textOf(value);
    return text.isEmpty() ? fallback : text;
}

std::optional<int> nightsCount(const QJsonValue &checkIn, const QJsonValue &checkOut,
                               const QDateTime &now)
{
    const std::optional<QDateTime> in = parseText(checkIn);
    // A missing check-out and an unreadable one differ: the first means the stay is counted up to
    // now, the second leaves the nights unknown.
    const bool open = checkOut.isUndefined() || checkOut.isNull();
    const std::optional<QDateTime> out = open ? std::optional<QDateTime>(now) : parseText(checkOut);
    if (!in || !out)
        return std::nullopt;
    return nightsBetween(*in, *out);
}

// The comparison is by date in either direction, so a later time on the same day does not count as
// a difference. historyRow uses it for the check-in pair as well.
bool isEarlyCheckout(const QJsonValue &planned, const QJsonValue &actual)
{
    const std::optional<QDateTime> a = parseLocal(planned);
    const std::optional<QDateTime> b = parseLocal(actual);
    return a && b && a->date() != b->date();
}

QList<RoomGuestModel> additionalGuests(const QJsonObject &stay)
{
    QList<RoomGuestModel> guests;
    const QJsonArray list = stay.value(u"additionalGuests"_s).toArray();
    for (const QJsonValue &entry : list) {
        if (!entry.isObject())
            continue;
        const JsonDocument doc = JsonDocument::fromObject(entry.toObject());
        guests.append(RoomGuestModel::fromMap(doc.root()));
    }
    return guests;
}

QString additionalGuestsLine(const QList<RoomGuestModel> &guests)
{
    QStringList names;
    for (const RoomGuestModel &guest : guests) {
        const QString phone = guest.phone.value_or(QString()).trimmed();
        names << (phone.isEmpty() ? guest.name : guest.name + u" ("_s + phone + u')');
    }
    const qsizetype n = guests.size();
    return u"+"_s + QString::number(n) + (n == 1 ? u" guest: "_s : u" guests: "_s) +
           names.join(u", "_s);
}

RoomHistoryRow historyRow(const QJsonObject &stay, const QDateTime &now)
{
    RoomHistoryRow row;
    row.guestName = safeString(stay.value(u"guestName"_s), u"Unknown"_s);
    row.guestPhone = safeString(stay.value(u"guestPhone"_s));
    row.roomNumber = safeString(stay.value(u"roomNumber"_s));
    const QJsonValue checkIn = stay.value(u"checkIn"_s);
    const QJsonValue checkOut = stay.value(u"checkOut"_s);
    row.checkInText = formatDate(checkIn);
    row.checkOutText = formatDate(checkOut);

    // The nights billed: a stay ended early and billed for the nights stayed counts those.
    const QJsonValue actualOut = stay.value(u"actualCheckOut"_s);
    // Both conditions are needed: without an actual check-out text the nights run to the planned
    // check-out, and without that one to now.
    const bool billedAsStayed =
        stay.value(u"billingMode"_s).toString() == Enums::name(RoomBillingMode::actualStay) &&
        actualOut.isString();
    const std::optional<int> nights =
        nightsCount(checkIn, billedAsStayed ? actualOut : checkOut, now);
    row.nightsText = nights ? QString::number(*nights) : u"—"_s;
    const double rate = numberOr(stay.value(u"ratePerNightSnapshot"_s), 0.0);
    row.rateText = roomRupees(rate);
    std::optional<double> roomCharge;
    // A recorded final charge wins over nights times rate. With neither a final charge nor
    // readable times the charge stays unset, which is kept apart from a charge of 0 down to the
    // total.
    if (stay.value(u"finalRoomCharge"_s).isDouble())
        roomCharge = stay.value(u"finalRoomCharge"_s).toDouble();
    else if (nights)
        roomCharge = *nights * rate;
    // The total is what the stay came to after its room bill was voided or refunded.
    const double refunded = numberOr(stay.value(u"roomBillRefunded"_s), 0.0);
    // Voiding is tested first, so a voided bill ignores its refunded amount. A refund lowers the
    // charge but not below 0: 3000 with 500 refunded leaves 2500, with 3500 refunded 0.
    if (stay.value(u"roomBillVoided"_s).toBool(false)) {
        row.roomBillNote = u"Room bill voided"_s;
        if (roomCharge)
            roomCharge = 0.0;
    } else if (refunded > 0.0) {
        row.roomBillNote = u"Room bill refunded "_s + roomRupees(refunded);
        if (roomCharge)
            roomCharge = std::max(0.0, *roomCharge - refunded);
    }
    // Orders are added after the void or refund, which touch the room charge alone: 2500 left for
    // the room and 400 of orders total 2900. An unknown room charge shows the dash even when there
    // are orders.
    row.totalText = roomCharge
                        ? wholeRoomRupees(*roomCharge + numberOr(stay.value(u"ordersTotal"_s), 0.0))
                        : u"—"_s;
    row.ordersCountText = QString::number(
        static_cast<qint64>(std::trunc(numberOr(stay.value(u"ordersCount"_s), 0.0))));

    if (isEarlyCheckout(checkOut, stay.value(u"actualCheckOut"_s)))
        row.actualCheckOutText = formatDate(stay.value(u"actualCheckOut"_s));
    if (isEarlyCheckout(checkIn, stay.value(u"actualCheckIn"_s)))
        row.checkInNote = u"Booked "_s + row.checkInText + u" · Checked in "_s +
                          formatDate(stay.value(u"actualCheckIn"_s));
    row.additionalGuests = additionalGuests(stay);
    const QJsonValue id = stay.value(u"bookingId"_s);
    if (!id.isUndefined() && !id.isNull())
        row.bookingId = textOf(id);

    // Built from the raw values and not from the row's texts, so searching for "unknown" does not
    // find the stays whose guest name is missing.
    QStringList haystack{textOf(stay.value(u"roomNumber"_s)), textOf(stay.value(u"guestName"_s)),
                         textOf(stay.value(u"guestPhone"_s))};
    for (const RoomGuestModel &guest : row.additionalGuests)
        haystack << guest.name << guest.phone.value_or(QString());
    // The line break between fields keeps a search such as "1a" from matching the end of room
    // "101" joined to the guest name "Asha".
    row.searchText = haystack.join(u'\n').toLower();
    row.spanStart = parseLocal(checkIn);
    // spanEnd is left invalid when the check-in cannot be read; matchesFilters therefore tests
    // spanStart before it uses either.
    if (row.spanStart)
        row.spanEnd = parseLocal(checkOut).value_or(*row.spanStart);
    return row;
}

bool matchesFilters(const RoomHistoryRow &row, const QString &search, const QDate &from,
                    const QDate &to)
{
    if (!search.isEmpty() && !row.searchText.contains(search))
        return false;
    // One valid date alone does not filter; both ends are needed.
    if (from.isValid() && to.isValid()) {
        if (!row.spanStart)
            return false;
        const QDateTime startMidnight(from, QTime(0, 0));
        // The last day is included by comparing with the midnight after it. A stay from 3 March
        // 14:00 to 5 March 11:00 passes for 5 to 6 March, since it ends after 5 March 00:00, but
        // not for 6 March alone.
        const QDateTime afterLastDay(to.addDays(1), QTime(0, 0));
        if (!(*row.spanStart < afterLastDay && row.spanEnd > startMidnight))
            return false;
    }
    return true;
}

} // namespace RoomStayHistory
