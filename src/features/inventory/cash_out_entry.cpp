/*
 * Reads a cash-out's JSON map into a CashOutEntry and writes it back. Reading checks the day, the
 * time and the amount before it fills anything, so a caller gets a whole entry or an exception,
 * and gives the other fields defaults. Writing leaves out optional keys with nothing to say, and
 * reading takes their absence as unset, so the two must change together.
 */
#include "features/inventory/cash_out_entry.h"

#include "core/exceptions/app_exception.h"
#include "core/utils/iso_time.h"

#include <QUuid>

using namespace Qt::StringLiterals;

namespace {

QString textOrEmpty(JsonView value)
{
    return value.isNullOrMissing() ? QString() : value.textForm();
}

} // namespace

CashOutEntry CashOutEntry::fromMap(JsonView map, const QString &fallbackId)
{
    if (!map.isObject())
        throw AppException(u"Cash-out is not a map"_s);
    const JsonView key = map["businessDayKey"];
    if (!key.isString())
        throw AppException(u"Cash-out has no business day"_s);
    const JsonView takenAt = map["takenAt"];
    const std::optional<QDateTime> time =
        takenAt.isString() ? IsoTime::parse(takenAt.asString().value_or(QString())) : std::nullopt;
    if (!time)
        throw AppException(u"Cash-out has no readable time"_s);
    const JsonView amount = map["amount"];
    // A missing or null amount passes and becomes 0 below, while a text such as "50" is refused
    // rather than read as 0.
    if (!amount.isNullOrMissing() && !amount.isNumber())
        throw AppException(u"Cash-out amount is not a number"_s);

    CashOutEntry entry;
    const JsonView id = map["id"];
    // An empty id counts as missing, since the id is the store key.
    if (!id.isNullOrMissing() && !id.textForm().isEmpty())
        entry.id = id.textForm();
    else if (!fallbackId.isEmpty())
        entry.id = fallbackId;
    else
        entry.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    entry.businessDayKey = key.asString().value_or(QString());
    entry.amount = amount.asNumber().value_or(0.0);
    entry.reason = textOrEmpty(map["reason"]);
    entry.takenBy = textOrEmpty(map["takenBy"]);
    entry.takenAt = IsoTime::toLocal(*time);
    // An unreadable stamp leaves the entry unstamped instead of refusing it; it then loses to a
    // copy already stored.
    if (const JsonView stamp = map["updatedAt"]; stamp.isString())
        entry.updatedAt = IsoTime::parse(stamp.asString().value_or(QString()));
    entry.removed = map["removed"].asBool().value_or(false);
    if (const std::optional<QString> till = map["tillId"].asString(); till && !till->isEmpty())
        entry.tillId = *till;
    return entry;
}

QJsonObject CashOutEntry::toMap() const
{
    QJsonObject map{
        {u"id"_s, id},           {u"businessDayKey"_s, businessDayKey},
        {u"amount"_s, amount},   {u"reason"_s, reason},
        {u"takenBy"_s, takenBy}, {u"takenAt"_s, IsoTime::format(takenAt)},
    };
    if (updatedAt)
        map.insert(u"updatedAt"_s, IsoTime::format(updatedAt->toUTC()));
    if (removed)
        map.insert(u"removed"_s, true);
    if (tillId)
        map.insert(u"tillId"_s, *tillId);
    return map;
}
