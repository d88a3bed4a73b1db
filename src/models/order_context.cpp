/*
 * Builds order contexts for three ways of serving, turns them into JSON and back, and makes
 * changed copies. The factories set only the fields their kind of order uses and leave the other
 * optional fields unset. fromMap and toMap are a pair that must name the same keys: a field added
 * to only one of them is lost between saving and loading. copyWith leaves its own object as it is
 * and returns the result.
 */
#include "models/order_context.h"

#include "models/strict_map_reader.h"

using namespace Qt::StringLiterals;

namespace {

// Unset becomes an explicit null, so the key stays in the map; an empty text counts as set and
// stays text.
QJsonValue orNull(const std::optional<QString> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

} // namespace

OrderContext OrderContext::quickBill()
{
    OrderContext context;
    context.type = OrderType::quickBill;
    return context;
}

OrderContext OrderContext::dineIn(const QString &tableNo)
{
    OrderContext context;
    context.type = OrderType::dineIn;
    context.tableNo = tableNo;
    return context;
}

OrderContext OrderContext::roomService(std::optional<QString> bookingId,
                                       std::optional<QString> guestName,
                                       std::optional<QString> roomNo)
{
    OrderContext context;
    context.type = OrderType::roomService;
    context.customerName = std::move(guestName);
    context.roomNo = std::move(roomNo);
    context.bookingId = std::move(bookingId);
    return context;
}

OrderContext OrderContext::fromMap(JsonView map)
{
    const StrictMapReader read(map, "order context");
    OrderContext context;
    // The type does not go through the strict reader, so an odd one falls back here instead of
    // failing the whole read.
    context.type = Enums::fromJson(map["type"], OrderType::dineIn);
    context.customerName = read.text("customerName");
    context.customerPhone = read.text("customerPhone");
    context.tableNo = read.text("tableNo");
    context.roomNo = read.text("roomNo");
    context.bookingId = read.text("bookingId");
    context.attendantName = read.text("attendantName");
    context.customerAddress = read.text("customerAddress");
    context.customerCount = read.whole("customerCount");
    context.riderName = read.text("riderName");
    context.riderPhone = read.text("riderPhone");
    context.aggregatorPlatform = read.text("aggregatorPlatform");
    context.aggregatorOrderRef = read.text("aggregatorOrderRef");
    return context;
}

QJsonObject OrderContext::toMap() const
{
    return {
        {u"type"_s, Enums::name(type)},
        {u"customerName"_s, orNull(customerName)},
        {u"customerPhone"_s, orNull(customerPhone)},
        {u"tableNo"_s, orNull(tableNo)},
        {u"roomNo"_s, orNull(roomNo)},
        {u"bookingId"_s, orNull(bookingId)},
        {u"attendantName"_s, orNull(attendantName)},
        {u"customerAddress"_s, orNull(customerAddress)},
        {u"customerCount"_s,
         customerCount ? QJsonValue(*customerCount) : QJsonValue(QJsonValue::Null)},
        {u"riderName"_s, orNull(riderName)},
        {u"riderPhone"_s, orNull(riderPhone)},
        {u"aggregatorPlatform"_s, orNull(aggregatorPlatform)},
        {u"aggregatorOrderRef"_s, orNull(aggregatorOrderRef)},
    };
}

OrderContext OrderContext::copyWith(const Changes &changes) const
{
    // The full copy is what carries over roomNo, bookingId and the aggregator fields, for which
    // Changes has no member.
    OrderContext copy = *this;
    if (changes.type)
        copy.type = *changes.type;
    // applyTo gets the current value so that a field left out can give it back: table "5" stays
    // "5" when left out and becomes unset on std::nullopt.
    copy.customerName = changes.customerName.applyTo(customerName);
    copy.customerPhone = changes.customerPhone.applyTo(customerPhone);
    copy.tableNo = changes.tableNo.applyTo(tableNo);
    copy.attendantName = changes.attendantName.applyTo(attendantName);
    copy.customerAddress = changes.customerAddress.applyTo(customerAddress);
    copy.customerCount = changes.customerCount.applyTo(customerCount);
    copy.riderName = changes.riderName.applyTo(riderName);
    copy.riderPhone = changes.riderPhone.applyTo(riderPhone);
    return copy;
}
