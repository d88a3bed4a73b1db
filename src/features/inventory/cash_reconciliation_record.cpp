/*
 * Judges and words the difference between counted and expected cash, and turns a drawer count into
 * its JSON map and back. The badge and the toast both take their verdict from kindOf, so a change
 * to its limits shows in both. Reading refuses a count without a day or a time, or with an
 * unusable amount, and gives the rest defaults. countId makes the key from the day, time and till,
 * and toMap writes it out, but fromMap does not read it back.
 */
#include "features/inventory/cash_reconciliation_record.h"

#include "core/exceptions/app_exception.h"
#include "core/utils/iso_time.h"
#include "core/utils/money.h"

#include <QJsonValue>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

constexpr double Paisa = 0.01;

// Missing and null both read as 0, but infinity and not-a-number are refused, since one such
// amount would spoil each sum it entered. The key goes into the message so that the log tells
// which amount was wrong.
double amountOf(JsonView map, const char *key)
{
    const JsonView value = map[key];
    if (value.isNullOrMissing())
        return 0.0;
    const std::optional<double> number = value.isNumber() ? value.asNumber() : std::nullopt;
    if (!number || !std::isfinite(*number))
        throw AppException(u"Drawer count amount "_s + QString::fromLatin1(key) +
                           u" is not a number"_s);
    return *number;
}

} // namespace

namespace CashDifference {

DiffKind kindOf(double difference)
{
    // 0.05 counted against 0.06 expected gives about -0.009999999999999995 in doubles, which would
    // pass as matched. Rounded to six places it is -0.01 and reads short, while a true -0.004
    // stays matched.
    const double d = Money::round(difference, 6);
    if (d <= -Paisa)
        return DiffKind::short_;
    if (d >= Paisa)
        return DiffKind::over;
    return DiffKind::matched;
}

QString money(double amount)
{
    // Whole rupees read as such; paise are shown, so half a rupee over never reads "+₹1".
    const double paise = Money::round(amount, 2);
    // After rounding to paise, the smallest step away from a whole rupee is 0.01, so 0.005 tells
    // the two apart despite binary noise. 119.996 becomes 120 and shows as "₹120"; 0.5 is half a
    // rupee off and shows as "₹0.50".
    const bool whole = std::abs(paise - Money::round(paise, 0)) < 0.005;
    return u"₹"_s + QString::number(paise, 'f', whole ? 0 : 2);
}

QString badgeText(std::optional<double> difference)
{
    if (!difference)
        return u"PENDING"_s;
    switch (kindOf(*difference)) {
    case DiffKind::matched:
        return u"MATCHED"_s;
    case DiffKind::over:
        return u"+"_s + money(*difference);
    case DiffKind::short_:
        break;
    }
    // The sign is taken off first so that the minus stands before the currency mark: -250 reads
    // "-₹250", not "-₹-250".
    return u"-"_s + money(std::fabs(*difference));
}

QString toastText(double difference)
{
    switch (kindOf(difference)) {
    case DiffKind::matched:
        return u"Drawer matches exactly"_s;
    case DiffKind::over:
        return u"Recorded — drawer has extra cash"_s;
    case DiffKind::short_:
        break;
    }
    return u"Recorded — drawer is short"_s;
}

} // namespace CashDifference

CashReconciliationRecord CashReconciliationRecord::fromMap(JsonView map)
{
    if (!map.isObject())
        throw AppException(u"Drawer count is not a map"_s);
    const JsonView key = map["businessDayKey"];
    if (!key.isString())
        throw AppException(u"Drawer count has no business day"_s);
    const JsonView countedAt = map["countedAt"];
    const std::optional<QDateTime> time =
        countedAt.isString() ? IsoTime::parse(countedAt.asString().value_or(QString()))
                             : std::nullopt;
    if (!time)
        throw AppException(u"Drawer count has no readable time"_s);

    CashReconciliationRecord record;
    record.businessDayKey = key.asString().value_or(QString());
    record.openingFloat = amountOf(map, "openingFloat");
    record.expectedCash = amountOf(map, "expectedCash");
    record.actualCash = amountOf(map, "actualCash");
    const JsonView countedBy = map["countedBy"];
    record.countedBy = countedBy.isNullOrMissing() ? QString() : countedBy.textForm();
    record.countedAt = IsoTime::toLocal(*time);
    const JsonView note = map["note"];
    if (note.isString())
        record.note = note.asString();
    record.cashOutTotal = amountOf(map, "cashOutTotal");
    record.cashRefundTotal = amountOf(map, "cashRefundTotal");
    const JsonView countedOn = map["countedOn"];
    // An empty till name counts as none, which also decides the key: countId then falls back to
    // the day alone.
    if (countedOn.isString() && !countedOn.asString().value_or(QString()).isEmpty())
        record.countedOn = countedOn.asString();
    if (const std::optional<QString> till = map["tillId"].asString(); till && !till->isEmpty())
        record.tillId = *till;
    return record;
}

QString CashReconciliationRecord::countId() const
{
    if (!countedOn)
        return businessDayKey;
    // The day comes first, followed by a space, because the service finds a day's counts by that
    // prefix. The time is in UTC, so tills in different time zones work out the same key for the
    // same count.
    return businessDayKey + u' ' + IsoTime::format(countedAt.toUTC()) + u' ' + *countedOn;
}

QJsonObject CashReconciliationRecord::toMap() const
{
    QJsonObject map{
        {u"businessDayKey"_s, businessDayKey},
        {u"openingFloat"_s, openingFloat},
        {u"expectedCash"_s, expectedCash},
        {u"actualCash"_s, actualCash},
        {u"countedBy"_s, countedBy},
        {u"countedAt"_s, IsoTime::format(countedAt)},
        {u"note"_s, note ? QJsonValue(*note) : QJsonValue()},
        {u"cashOutTotal"_s, cashOutTotal},
        {u"cashRefundTotal"_s, cashRefundTotal},
    };
    if (countedOn) {
        map.insert(u"countedOn"_s, *countedOn);
        map.insert(u"countId"_s, countId());
    }
    if (tillId) {
        map.insert(u"tillId"_s, *tillId);
    }
    return map;
}
