#include "models/refund_entry.h"

#include "core/exceptions/app_exception.h"
#include "core/utils/iso_time.h"

#include <QJsonArray>

#include <climits>

using namespace Qt::StringLiterals;

namespace {

// Any value as text; null and missing give nothing.
std::optional<QString> textOf(JsonView value)
{
    if (value.isNullOrMissing())
        return std::nullopt;
    return value.textForm();
}

} // namespace

RefundEntry RefundEntry::fromMap(JsonView map, const QDateTime &now)
{
    RefundEntry entry;
    const JsonView amount = map["amount"];
    if (!amount.isNullOrMissing()) {
        const std::optional<double> value = amount.asNumber();
        if (!value) {
            throw AppException(u"Unreadable refund: \"amount\" is "_s +
                               QString::fromLatin1(amount.typeName()) + u", not a number"_s);
        }
        entry.amount = *value;
    }
    entry.reason = textOf(map["reason"]).value_or(QString());
    entry.refundedBy = textOf(map["refundedBy"]).value_or(QString());
    entry.method = Enums::fromJson(map["method"], PaymentMethod::cash);
    entry.itemsDescription = textOf(map["itemsDescription"]);
    const std::optional<QDateTime> at =
        IsoTime::parse(textOf(map["refundedAt"]).value_or(QString()));
    entry.refundedAt = at ? IsoTime::toLocal(*at) : now;
    if (const JsonView lines = map["lines"]; lines.isArray()) {
        QList<int> indexes;
        for (const JsonView i : lines.elements())
            if (const std::optional<qint64> n = i.asWhole(); n && *n >= 0 && *n <= INT_MAX)
                indexes.append(int(*n));
        entry.lines = indexes;
    }
    if (const std::optional<QString> device = textOf(map["deviceId"]); device && !device->isEmpty())
        entry.deviceId = *device;
    return entry;
}

QJsonObject RefundEntry::toMap() const
{
    QJsonObject map{
        {u"amount"_s, amount},
        {u"reason"_s, reason},
        {u"refundedBy"_s, refundedBy},
        {u"method"_s, Enums::name(method)},
        {u"itemsDescription"_s,
         itemsDescription ? QJsonValue(*itemsDescription) : QJsonValue(QJsonValue::Null)},
        {u"refundedAt"_s, IsoTime::format(refundedAt)},
    };
    if (lines) {
        QJsonArray indexes;
        for (const int i : *lines)
            indexes.append(i);
        map.insert(u"lines"_s, indexes);
    }
    if (deviceId)
        map.insert(u"deviceId"_s, *deviceId);
    return map;
}
