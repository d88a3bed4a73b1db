#include "models/restaurant_order.h"

#include "core/utils/iso_time.h"
#include "models/strict_map_reader.h"

#include <QJsonArray>

#include <limits>

using namespace Qt::StringLiterals;

namespace {

QJsonValue orNull(const std::optional<double> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

template <typename T> void keepOrReplace(T &field, const std::optional<T> &change)
{
    if (change)
        field = *change;
}

template <typename T> void keepOrReplace(std::optional<T> &field, const std::optional<T> &change)
{
    if (change)
        field = change;
}

} // namespace

RestaurantOrder RestaurantOrder::create(QString orderId, OrderContext context, QDateTime createdAt)
{
    RestaurantOrder order;
    order.orderId = std::move(orderId);
    order.context = std::move(context);
    order.createdAt = std::move(createdAt);
    return order;
}

RestaurantOrder RestaurantOrder::fromMap(JsonView map)
{
    const StrictMapReader read(map, "order");
    RestaurantOrder order;

    const std::optional<QString> orderId = read.text("orderId");
    if (!orderId)
        read.failMissing("orderId");
    order.orderId = *orderId;

    const std::optional<JsonView> context = read.object("context");
    if (!context)
        read.failMissing("context");
    order.context = OrderContext::fromMap(*context);

    if (const std::optional<JsonView> items = read.list("items")) {
        order.items.reserve(items->size());
        for (const JsonView element : items->elements()) {
            if (!element.isObject())
                read.fail("items", element, "a list of maps");
            order.items.append(CartItem::fromMap(element));
        }
    }

    const std::optional<QString> createdAt = read.text("createdAt");
    if (!createdAt)
        read.failMissing("createdAt");
    const std::optional<QDateTime> created = IsoTime::parse(*createdAt);
    if (!created)
        read.fail("createdAt", map["createdAt"], "an ISO-8601 date-time");
    order.createdAt = *created;

    order.status = Enums::fromJson(map["status"], OrderStatus::open);
    order.discountPercent = read.number("discountPercent");
    order.discountAmount = read.number("discountAmount");
    order.finalTotal = read.number("finalTotal");
    if (const JsonView discountType = map["discountType"]; !discountType.isNullOrMissing())
        order.discountType = Enums::fromJson(discountType, DiscountType::percentage);
    order.serviceChargePercent = read.number("serviceChargePercent");
    order.serviceChargeAmount = read.number("serviceChargeAmount");
    order.paymentEntries = PaymentEntry::listFromMap(map["paymentEntries"]);
    order.comments = read.text("comments");
    order.preparingSince = read.lenientTime("preparingSince");
    order.readyAt = read.lenientTime("readyAt");
    order.fulfilledAt = read.lenientTime("fulfilledAt");
    order.billedAt = read.lenientTime("billedAt");
    order.updatedAt = read.lenientTime("updatedAt");
    order.lineUnits = LineUnits::fromMap(map["lineUnits"]);
    if (const std::optional<qint64> number = map["dayNumber"].asWhole();
        number && *number > 0 && *number <= std::numeric_limits<int>::max())
        order.dayNumber = int(*number);
    if (const std::optional<QString> prefix = map["dayPrefix"].asString();
        order.dayNumber && prefix && !prefix->isEmpty())
        order.dayPrefix = prefix;
    if (const std::optional<QString> follows = map["follows"].asString();
        follows && !follows->isEmpty())
        order.follows = follows;
    if (const std::optional<QString> till = map["closedOn"].asString(); till && !till->isEmpty())
        order.closedOn = till;
    return order;
}

QJsonObject RestaurantOrder::toMap() const
{
    QJsonArray lines;
    for (const CartItem &item : items)
        lines.append(item.toMap());
    QJsonObject map{
        {u"orderId"_s, orderId},
        {u"context"_s, context.toMap()},
        {u"items"_s, lines},
        {u"createdAt"_s, IsoTime::format(createdAt)},
        {u"status"_s, statusWord(status)},
        {u"discountPercent"_s, orNull(discountPercent)},
        {u"discountAmount"_s, orNull(discountAmount)},
        {u"finalTotal"_s, orNull(finalTotal)},
        {u"discountType"_s,
         discountType ? QJsonValue(Enums::name(*discountType)) : QJsonValue(QJsonValue::Null)},
        {u"serviceChargePercent"_s, orNull(serviceChargePercent)},
        {u"serviceChargeAmount"_s, orNull(serviceChargeAmount)},
        {u"paymentEntries"_s, PaymentEntry::listToMap(paymentEntries)},
        {u"comments"_s, comments ? QJsonValue(*comments) : QJsonValue(QJsonValue::Null)},
        {u"preparingSince"_s, IsoTime::toJson(preparingSince)},
        {u"readyAt"_s, IsoTime::toJson(readyAt)},
        {u"fulfilledAt"_s, IsoTime::toJson(fulfilledAt)},
        {u"billedAt"_s, IsoTime::toJson(billedAt)},
        {u"updatedAt"_s, IsoTime::toJson(updatedAt)},
    };
    if (!lineUnits.isEmpty())
        map.insert(u"lineUnits"_s, lineUnits.toMap());
    if (dayNumber)
        map.insert(u"dayNumber"_s, *dayNumber);
    if (dayNumber && dayPrefix)
        map.insert(u"dayPrefix"_s, *dayPrefix);
    if (follows)
        map.insert(u"follows"_s, *follows);
    if (closedOn)
        map.insert(u"closedOn"_s, *closedOn);
    return map;
}

RestaurantOrder RestaurantOrder::copyWith(const Changes &changes) const
{
    RestaurantOrder copy = *this;
    keepOrReplace(copy.context, changes.context);
    keepOrReplace(copy.items, changes.items);
    keepOrReplace(copy.status, changes.status);
    keepOrReplace(copy.discountPercent, changes.discountPercent);
    keepOrReplace(copy.discountAmount, changes.discountAmount);
    keepOrReplace(copy.finalTotal, changes.finalTotal);
    keepOrReplace(copy.discountType, changes.discountType);
    keepOrReplace(copy.serviceChargePercent, changes.serviceChargePercent);
    keepOrReplace(copy.serviceChargeAmount, changes.serviceChargeAmount);
    keepOrReplace(copy.paymentEntries, changes.paymentEntries);
    if (changes.clearComments)
        copy.comments.reset();
    else
        keepOrReplace(copy.comments, changes.comments);
    keepOrReplace(copy.preparingSince, changes.preparingSince);
    keepOrReplace(copy.readyAt, changes.readyAt);
    keepOrReplace(copy.fulfilledAt, changes.fulfilledAt);
    keepOrReplace(copy.billedAt, changes.billedAt);
    keepOrReplace(copy.updatedAt, changes.updatedAt);
    keepOrReplace(copy.lineUnits, changes.lineUnits);
    keepOrReplace(copy.dayNumber, changes.dayNumber);
    keepOrReplace(copy.follows, changes.follows);
    keepOrReplace(copy.dayPrefix, changes.dayPrefix);
    return copy;
}

std::optional<QString> RestaurantOrder::kitchenNumberOf(const std::optional<QString> &prefix,
                                                        std::optional<int> number)
{
    if (!number)
        return std::nullopt;
    const QString digits = QString::number(*number);
    return prefix && !prefix->isEmpty() ? *prefix + u'-' + digits : digits;
}
