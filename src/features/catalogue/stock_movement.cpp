/*
 * Converts a stock movement to and from its JSON map and words its reason for display. Reading
 * takes the fields one at a time through small helpers that supply a fallback, so one bad field
 * does not spoil the rest. Writing uses the same keys, which must stay in step with the reader.
 */
#include "features/catalogue/stock_movement.h"

#include "core/utils/iso_time.h"

#include <QJsonValue>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Null and a missing key both give the fallback; an empty text counts as a value and stays empty.
QString textOr(JsonView value, const QString &fallback)
{
    return value.isNullOrMissing() ? fallback : value.textForm();
}

std::optional<QString> optionalText(JsonView value)
{
    if (value.isNullOrMissing())
        return std::nullopt;
    return value.textForm();
}

// Reals are cut toward zero, so 2.9 gives 2 and -2.9 gives -2. A non-finite real, or a value that
// is no number, gives 0.
int count(JsonView value)
{
    if (const auto whole = value.asWhole())
        return static_cast<int>(*whole);
    if (value.isReal()) {
        const double real = value.asReal().value_or(0.0);
        return std::isfinite(real) ? static_cast<int>(std::trunc(real)) : 0;
    }
    return 0;
}

} // namespace

StockMovement StockMovement::fromMap(JsonView map)
{
    StockMovement movement;
    movement.id = textOr(map["id"], QString());
    std::optional<QDateTime> time;
    if (map["timestamp"].isString())
        time = IsoTime::parse(map["timestamp"].asString().value_or(QString()));
    // The epoch places a movement without a readable time behind recent ones in a newest-first
    // list.
    movement.timestamp =
        time ? *time : QDateTime::fromMSecsSinceEpoch(0, Qt::UTC).toLocalTime();
    movement.productId = textOr(map["productId"], QString());
    movement.productName = textOr(map["productName"], QString());
    movement.delta = count(map["delta"]);
    movement.resultingQuantity = count(map["resultingQuantity"]);
    const JsonView reason = map["reason"];
    movement.reason = reason.isString()
                          ? Enums::fromName<StockChangeReason>(reason.stringView())
                                .value_or(StockChangeReason::manualEdit)
                          : StockChangeReason::manualEdit;
    movement.actorName = textOr(map["actorName"], u"Unknown"_s);
    movement.orderId = optionalText(map["orderId"]);
    movement.note = optionalText(map["note"]);
    return movement;
}

QJsonObject StockMovement::toMap() const
{
    // An absent orderId or note is written as null, which optionalText reads back as absent, while
    // an empty text survives as empty.
    return {
        {u"id"_s, id},
        {u"timestamp"_s, IsoTime::format(timestamp)},
        {u"productId"_s, productId},
        {u"productName"_s, productName},
        {u"delta"_s, delta},
        {u"resultingQuantity"_s, resultingQuantity},
        {u"reason"_s, Enums::name(reason)},
        {u"actorName"_s, actorName},
        {u"orderId"_s, orderId ? QJsonValue(*orderId) : QJsonValue()},
        {u"note"_s, note ? QJsonValue(*note) : QJsonValue()},
    };
}

QString reasonLabel(StockChangeReason reason, const std::optional<QString> &orderId)
{
    // An empty order id counts as no order, so no bare "#" is shown.
    const QString suffix =
        orderId && !orderId->isEmpty() ? u" — Order #"_s + *orderId : QString();
    switch (reason) {
    case StockChangeReason::sale:
        return u"Sale"_s + suffix;
    case StockChangeReason::restock:
        return u"Restock"_s;
    case StockChangeReason::recount:
        return u"Recount correction"_s;
    case StockChangeReason::voidReversal:
        return u"Void reversal"_s + suffix;
    case StockChangeReason::refundReversal:
        return u"Refund reversal"_s + suffix;
    case StockChangeReason::initialStock:
        return u"Initial stock"_s;
    case StockChangeReason::manualEdit:
        break;
    }
    return u"Product edited"_s;
}
