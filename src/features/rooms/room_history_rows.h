#pragma once

#include "models/room_booking_model.h"

#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

// One stay of the stay history as its ledger row shows it, worked out once when the list
// arrives, with what the filters test (so a keystroke only compares texts and times).
struct RoomHistoryRow
{
    QString guestName;
    QString guestPhone;
    QString roomNumber;
    QString nightsText;
    QString checkInText;
    QString checkOutText;
    std::optional<QString> actualCheckOutText; // only when the check-out date differed
    QString rateText;
    QString totalText;
    std::optional<QString> roomBillNote; // the room bill was voided or refunded
    QString ordersCountText;
    QList<RoomGuestModel> additionalGuests;
    std::optional<QString> checkInNote; // only when the check-in date differed
    std::optional<QString> bookingId;   // none: the row cannot be opened

    // Room number, guest name and phone, companions' names and phones, lower-cased, one per
    // line: what the search looks in.
    QString searchText;
    std::optional<QDateTime> spanStart; // planned check-in, local; none: no date filter passes
    QDateTime spanEnd;                  // planned check-out, else the check-in
};

// The rules of the stay-history page over the stay maps of the cloud account's history. Times
// are read as ISO-8601 texts and shown in local time.
namespace RoomStayHistory {

// None for a missing value or a text that is not a date-time; else the moment in local time.
[[nodiscard]] std::optional<QDateTime> parseLocal(const QJsonValue &value);
// "dd/MM/yyyy HH:mm" of parseLocal, "—" without one.
[[nodiscard]] QString formatDate(const QJsonValue &value);
// The text of a value; the fallback for a missing value or "".
[[nodiscard]] QString safeString(const QJsonValue &value, const QString &fallback = QStringLiteral("—"));
// Nights from check-in to check-out (to `now` without a check-out), counted as local calendar
// dates as billing counts them, at least 1. None when a time cannot be read.
[[nodiscard]] std::optional<int> nightsCount(const QJsonValue &checkIn, const QJsonValue &checkOut,
                                             const QDateTime &now);
// Both times readable and on different local dates.
[[nodiscard]] bool isEarlyCheckout(const QJsonValue &planned, const QJsonValue &actual);
// The companions that are maps; none for a missing list.
[[nodiscard]] QList<RoomGuestModel> additionalGuests(const QJsonObject &stay);
// "+2 guests: Meena (98…), Arun".
[[nodiscard]] QString additionalGuestsLine(const QList<RoomGuestModel> &guests);

[[nodiscard]] RoomHistoryRow historyRow(const QJsonObject &stay, const QDateTime &now);

// `search` trimmed and lower-cased (empty: no search); `from`..`to` whole local days (invalid:
// no date filter). The stay's planned span must overlap those days.
[[nodiscard]] bool matchesFilters(const RoomHistoryRow &row, const QString &search,
                                  const QDate &from, const QDate &to);

} // namespace RoomStayHistory
