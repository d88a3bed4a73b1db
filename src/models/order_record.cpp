/*
 * Turns stored order maps into OrderRecord values for display and totals, accepting several shapes
 * and loosely typed figures. OrderRecord::fromMap is the guarded way in: it calls read, and a
 * standard exception there gives an error record instead of reaching the caller. read takes the
 * id, time and context first, then the lines through OrderRecordItem::fromMap, then the money, and
 * last the defaults that depend on earlier fields. Lines in the running order's shape are first
 * rewritten by storedLineOf, so one parser serves both shapes. Separately, perDish folds equal
 * lines of a record already read into one.
 */
#include "models/order_record.h"

#include "core/exceptions/app_exception.h"
#include "core/utils/group_in_order.h"
#include "core/utils/iso_time.h"

#include <QHash>
#include <QJsonArray>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

// Any value as text; null and missing give nothing.
std::optional<QString> textOf(JsonView value)
{
    if (value.isNullOrMissing())
        return std::nullopt;
    return value.textForm();
}

// The fixed time given to records whose own time is missing or unreadable; being constant, it does
// not make an old record look as if it was made now.
QDateTime epochLocal()
{
    return QDateTime::fromMSecsSinceEpoch(0);
}

// A stored guest count must be a whole number that fits; anything else makes the map unreadable.
std::optional<int> guestCount(JsonView value)
{
    if (value.isNullOrMissing())
        return std::nullopt;
    // The range is checked on the 64-bit value before the cast, because narrowing first could turn
    // a huge count into a plausible small one. Negative counts that fit are let through.
    const std::optional<qint64> count = value.asWhole();
    if (!count || *count < std::numeric_limits<int>::min() ||
        *count > std::numeric_limits<int>::max()) {
        throw AppException(u"Unreadable order record: \"customerCount\" is "_s +
                           QString::fromLatin1(value.typeName()) + u", not a whole number"_s);
    }
    return static_cast<int>(*count);
}

// 32-bit FNV-1a over the UTF-16 text: stable across runs, unlike qHash's seeded hash.
quint32 stableHash(const QString &text)
{
    // Each step mixes in a whole 16-bit unit, not a byte, so the results differ from a bytewise
    // FNV-1a of the same text. The unsigned multiplication is meant to wrap modulo 2^32. Changing
    // the constants or the step changes the first half of newly made fallback ids.
    quint32 hash = 2166136261u;
    for (const QChar c : text) {
        hash ^= c.unicode();
        hash *= 16777619u;
    }
    return hash;
}

} // namespace

// Reads an amount that may be a number or a text with currency marks, and gives 0 for whatever it
// cannot read, so callers cannot tell a bad amount from a real zero. "Rs. 1,250.50" loses "Rs.",
// then the blank and the comma, and "1250.50" reads as 1250.5.
double OrderRecord::parseDouble(JsonView value)
{
    if (const std::optional<double> number = value.asNumber())
        return std::isfinite(*number) ? *number : 0.0;
    if (!value.isString())
        return 0.0;
    QString text = *value.asString();
    // "Rs." before "Rs": taking "Rs" first would leave ".1250" of "Rs.1250" and read 0.125.
    text.remove(u"Rs."_s, Qt::CaseInsensitive);
    // Removal is not limited to the start of the text, so a trailing "Rs" goes too.
    text.remove(u"Rs"_s, Qt::CaseInsensitive);
    QString digits;
    digits.reserve(text.size());
    for (const QChar c : std::as_const(text)) {
        if (c == u'₹' || c == u'$' || c == u',' || c.isSpace())
            continue;
        digits.append(c);
    }
    bool ok = false;
    const double parsed = digits.toDouble(&ok);
    return ok && std::isfinite(parsed) ? parsed : 0.0;
}

// Makes an id for a record that has no usable one: the hash of its time text (the current time if
// it has none), an underscore and a random number from 0 to 999998 padded to six digits, so 42
// ends the id with "_000042". The random part is drawn anew on each call, so reading the same map
// twice gives different ids as a rule.
QString OrderRecord::generateStableFallbackId(JsonView map)
{
    const JsonView time = map["time"];
    const QString source =
        time.isNullOrMissing() ? IsoTime::format(QDateTime::currentDateTime()) : time.textForm();
    const quint32 random = QRandomGenerator::global()->bounded(999999u);
    return QString::number(stableHash(source)) + u'_' +
           QString::number(random).rightJustified(6, u'0');
}

namespace {

// "Tea (Large)", or the product name without a variant.
QString displayNameOf(const OrderRecordItem &item)
{
    return item.variantName && !item.variantName->isEmpty()
               ? item.productName + u" ("_s + *item.variantName + u')'
               : item.productName;
}

} // namespace

// Rewrites a cart line under the keys OrderRecordItem::fromMap reads. The line total is price
// times quantity without the add-ons, which are listed beside it: quantity 2 at 150 with an add-on
// of 20 gives a lineTotal of 300 and an add-on total of 20.
QJsonObject OrderRecordItem::storedLineOf(const QJsonObject &cartLine)
{
    const auto number = [](const QJsonValue &v) { return v.isDouble() ? v.toDouble() : 0.0; };
    const QJsonObject product = cartLine.value(u"product"_s).toObject();
    const QJsonValue variantValue = cartLine.value(u"variant"_s);
    const QJsonObject variant = variantValue.toObject();
    const double quantity = number(cartLine.value(u"qty"_s));
    double price = 0.0;
    // The variant's price wins whenever it is a number, even 0; the product's price counts only if
    // the variant has none.
    if (variant.value(u"price"_s).isDouble())
        price = variant.value(u"price"_s).toDouble();
    else if (product.value(u"price"_s).isDouble())
        price = product.value(u"price"_s).toDouble();
    QJsonArray addons;
    for (const QJsonValue &a : cartLine.value(u"addOns"_s).toArray()) {
        const QJsonObject addOn = a.toObject();
        const double unit = number(addOn.value(u"price"_s));
        addons.append(QJsonObject{{u"name"_s, addOn.value(u"name"_s)},
                                  {u"unitPrice"_s, unit},
                                  {u"quantity"_s, 1},
                                  {u"total"_s, unit}});
    }
    // The result has no "product" key, which fromMap relies on to convert a line only once.
    return QJsonObject{
        {u"productId"_s, product.value(u"id"_s)},
        {u"productName"_s, product.value(u"name"_s)},
        {u"variantName"_s,
         variantValue.isObject() ? variant.value(u"name"_s) : QJsonValue(QJsonValue::Null)},
        {u"quantity"_s, quantity},
        {u"variantPrice"_s, price},
        {u"lineTotal"_s, price * quantity},
        {u"addons"_s, addons},
        {u"specialNotes"_s, cartLine.value(u"specialNotes"_s)},
    };
}

namespace {

// The add-ons of a line in name-and-price order, so two lines' equal sets pair up.
QList<qsizetype> addOnOrder(const QList<OrderRecordAddOn> &addOns)
{
    // Sorts positions instead of the add-ons themselves, so the line keeps its add-ons in their
    // stored order.
    QList<qsizetype> order;
    for (qsizetype i = 0; i < addOns.size(); ++i)
        order << i;
    std::stable_sort(order.begin(), order.end(), [&addOns](qsizetype a, qsizetype b) {
        return std::tie(addOns.at(a).name, addOns.at(a).unitPrice) <
               std::tie(addOns.at(b).name, addOns.at(b).unitPrice);
    });
    return order;
}

// Two lines are the same dish when this text is equal. Quantities and totals stay out of it, as
// they are what gets summed. Prices are written with 17 significant digits, enough to tell any two
// different doubles apart, and the add-ons are sorted so their order on the line does not matter.
QString dishKey(const OrderRecordItem &item)
{
    QStringList addOns;
    for (const OrderRecordAddOn &addOn : item.addons.value_or(QList<OrderRecordAddOn>{}))
        addOns << addOn.name + QChar(1) + QString::number(addOn.unitPrice, 'g', 17);
    addOns.sort();
    // Three different control characters separate name from price, add-on from add-on and field
    // from field, so neighbouring values do not run together into the key of another dish. Notes
    // differing only in outer blanks are the same; a missing id, variant or note equals an empty
    // one.
    return QStringList{item.productId.value_or(QString()), item.displayName,
                       item.variantName.value_or(QString()),
                       QString::number(item.unitPrice, 'g', 17),
                       item.specialNotes.value_or(QString()).trimmed(),
                       item.hasAddons ? u"+"_s : QString(), addOns.join(QChar(2))}
        .join(QChar(3));
}

} // namespace

QList<OrderRecordItem> OrderRecordItem::perDish(const QList<OrderRecordItem> &items)
{
    // The first line's unit price, names and notes stand for the group, since the key makes them
    // equal; only amounts are added. Quantity 1 for 100 and quantity 2 for 200 become quantity 3
    // for 300.
    return groupInOrder(items, dishKey, [](OrderRecordItem &dish, const OrderRecordItem &item) {
        dish.quantity += item.quantity;
        dish.lineTotal += item.lineTotal;
        dish.amountBeforeTax += item.amountBeforeTax;
        if (dish.addons && item.addons) {
            // Equal keys mean equal sets of add-on names and prices, so the k-th of each sorted
            // order is the same add-on even if the lines list them differently. A field added to
            // the key's add-ons has to be considered in addOnOrder too.
            const QList<qsizetype> mine = addOnOrder(*dish.addons);
            const QList<qsizetype> theirs = addOnOrder(*item.addons);
            for (qsizetype k = 0; k < mine.size() && k < theirs.size(); ++k) {
                OrderRecordAddOn &addOn = (*dish.addons)[mine.at(k)];
                addOn.quantity += item.addons->at(theirs.at(k)).quantity;
                addOn.total += item.addons->at(theirs.at(k)).total;
            }
        }
    });
}

OrderRecordItem OrderRecordItem::fromMap(JsonView line)
{
    // A running order's line, as a cancelled record keeps it: read as the account's copy of
    // the bill lists it.
    if (line["productName"].isNullOrMissing() && line["product"].isObject()) {
        const JsonDocument stored =
            JsonDocument::fromObject(storedLineOf(line.toJsonValue().toObject()));
        return fromMap(stored.root());
    }
    OrderRecordItem item;
    item.productId = textOf(line["productId"]);
    item.productName = textOf(line["productName"]).value_or(u"Item"_s);
    item.variantName = textOf(line["variantName"]);
    // Needs productName and variantName, so it has to follow both.
    item.displayName = displayNameOf(item);
    item.quantity = OrderRecord::parseDouble(line["quantity"]);
    const JsonView variantPrice = line["variantPrice"];
    // Only a null or missing variantPrice falls back to basePrice; a stored 0 stays 0.
    item.unitPrice =
        OrderRecord::parseDouble(variantPrice.isNullOrMissing() ? line["basePrice"] : variantPrice);
    item.lineTotal = OrderRecord::parseDouble(line["lineTotal"]);
    const JsonView taxable = line["taxableAmount"];
    // Without a taxable amount the line total counts in full, so lineTotal must be read before
    // this.
    item.amountBeforeTax =
        taxable.isNullOrMissing() ? item.lineTotal : OrderRecord::parseDouble(taxable);
    const JsonView addons = line["addons"];
    if (addons.isArray()) {
        QList<OrderRecordAddOn> list;
        for (const JsonView element : addons.elements()) {
            if (!element.isObject())
                continue;
            OrderRecordAddOn addOn;
            addOn.name = textOf(element["name"]).value_or(u"Add-on"_s);
            const JsonView unitPrice = element["unitPrice"];
            addOn.unitPrice = OrderRecord::parseDouble(
                unitPrice.isNullOrMissing() ? element["price"] : unitPrice);
            addOn.quantity = OrderRecord::parseDouble(element["quantity"]);
            addOn.total = OrderRecord::parseDouble(element["total"]);
            list.append(addOn);
        }
        // Set before the list is moved away. An empty array gives an empty list with hasAddons
        // false, while a line without an array leaves addons unset.
        item.hasAddons = !list.isEmpty();
        item.addons = std::move(list);
    }
    item.specialNotes = textOf(line["specialNotes"]);
    return item;
}

namespace {

// The discount, the tenders and the service charge, which a receipt's summary and a running
// order's map name alike.
void readOrderFigures(OrderRecord &record, JsonView figures)
{
    record.discountPercent = OrderRecord::parseDouble(figures["discountPercent"]);
    record.discountAmount = OrderRecord::parseDouble(figures["discountAmount"]);
    // The record's own default stays when no type is stored; a type that is stored but unknown
    // reads as percentage.
    if (const JsonView type = figures["discountType"]; !type.isNullOrMissing())
        record.discountType = Enums::fromJson(type, DiscountType::percentage);
    record.paymentEntries = PaymentEntry::listFromMap(figures["paymentEntries"]);
    record.serviceChargePercent = OrderRecord::parseDouble(figures["serviceChargePercent"]);
    record.serviceChargeAmount = OrderRecord::parseDouble(figures["serviceChargeAmount"]);
}

} // namespace

OrderRecord OrderRecord::read(JsonView map)
{
    OrderRecord record;

    // A blank id counts as none, so the search goes on from "orderId" to "id" and then to a
    // generated one. The text is returned untrimmed, as other records may refer to it in that
    // form.
    const auto usableId = [](JsonView value) {
        const std::optional<QString> text = textOf(value);
        return text && !text->trimmed().isEmpty() ? text : std::nullopt;
    };
    if (const auto id = usableId(map["orderId"]))
        record.id = *id;
    else if (const auto id = usableId(map["id"]))
        record.id = *id;
    else
        record.id = generateStableFallbackId(map);

    const std::optional<QDateTime> time = IsoTime::parse(textOf(map["time"]).value_or(QString()));
    record.time = time ? IsoTime::toLocal(*time) : epochLocal();

    record.status = textOf(map["status"]).value_or(u"paid"_s);
    record.cloudStatus = textOf(map["cloudStatus"]);

    // Anything but an object becomes an empty view, so the lookups below find nothing and leave
    // their fields unset.
    const JsonView context = map["context"].isObject() ? map["context"] : JsonView();
    record.customerName = textOf(context["customerName"]);
    record.customerPhone = textOf(context["customerPhone"]);
    record.customerAddress = textOf(context["customerAddress"]);
    record.tableNo = textOf(context["tableNo"]);
    record.roomNo = textOf(context["roomNo"]);
    record.attendantName = textOf(context["attendantName"]);
    record.riderName = textOf(context["riderName"]);
    record.riderPhone = textOf(context["riderPhone"]);
    record.aggregatorPlatform = textOf(context["aggregatorPlatform"]);
    record.aggregatorOrderRef = textOf(context["aggregatorOrderRef"]);
    if (const std::optional<QString> type = textOf(context["type"])) {
        // An unknown type falls back to dineIn in orderType, while isDineIn compares the stored
        // text itself and stays false for it.
        record.orderType = Enums::fromName(*type, OrderType::dineIn);
        record.isDineIn = *type == u"dineIn";
    } else {
        // Without a type, a table number that is not empty marks the order as dine-in.
        record.isDineIn = record.tableNo && !record.tableNo->isEmpty();
    }

    const JsonView topCount = map["customerCount"];
    // The count beside the context wins over the one inside it. A count that is present but
    // unreadable throws and gives up the whole record.
    record.customerCount =
        guestCount(topCount.isNullOrMissing() ? context["customerCount"] : topCount);

    if (const JsonView items = map["items"]; items.isArray()) {
        QList<OrderRecordItem> lines;
        lines.reserve(items.size());
        for (const JsonView element : items.elements()) {
            if (element.isObject())
                lines.append(OrderRecordItem::fromMap(element));
        }
        // An array without a single readable line is treated like no array, so items keeps its
        // default.
        if (!lines.isEmpty())
            record.items = std::move(lines);
    }

    const JsonView summary =
        map["financialSummary"].isObject() ? map["financialSummary"] : JsonView();
    // The test is for a missing total, not a zero one: a cancelled bill whose summary holds a
    // finalTotal of 0 is read from its summary.
    if (record.status == u"cancelled"_s && summary["finalTotal"].isNullOrMissing()) {
        // A bill cancelled here is filed with an empty summary beside the running order's own
        // figures; they read as the account builds its copy's summary from them, so the bill
        // shows the same on every till.
        const double total = parseDouble(map["finalTotal"]);
        record.originalSubtotal = total;
        record.originalTotal = total;
        record.discountedSubtotal = total;
        record.finalTotal = total;
        record.orderComments = textOf(map["comments"]);
        readOrderFigures(record, map);
    } else {
        record.originalSubtotal = parseDouble(summary["originalSubtotal"]);
        record.originalGst = parseDouble(summary["originalGst"]);
        record.originalTotal = parseDouble(summary["originalTotal"]);
        record.discountedSubtotal = parseDouble(summary["discountedSubtotal"]);
        record.discountedGst = parseDouble(summary["discountedGst"]);
        record.finalTotal = parseDouble(summary["finalTotal"]);
        record.roundOff = parseDouble(summary["roundOff"]);
        record.orderComments = textOf(summary["orderComments"]);
        readOrderFigures(record, summary);
    }

    record.gstPercent = parseDouble(map["gstPercent"]);
    record.gstEnabled = map["gstEnabled"].asBool() == true;
    // The first place that has the key decides, even if its value is null or not text, which gives
    // an empty gstin; the summary is asked only when the top level lacks the key.
    for (const JsonView gstin : {map["gstin"], summary["gstin"]}) {
        if (gstin.isMissing())
            continue;
        record.gstin = gstin.asString().value_or(QString()).trimmed();
        break;
    }
    // Comparing with true makes a missing or non-boolean value count as false.
    record.voided = map["voided"].asBool() == true;
    record.fromAccount = map["fromAccount"].asBool() == true;
    record.voidReason = textOf(map["voidReason"]);
    if (const std::optional<QDateTime> other =
            IsoTime::parse(textOf(map["alsoSettledAt"]).value_or(QString())))
        record.alsoSettledAt = IsoTime::toLocal(*other);
    if (const JsonView twice = map["linesAlsoPaid"]; twice.isObject()) {
        // An amount without the id of the other order is dropped, as it could not be tied to a
        // bill.
        if (const std::optional<QString> paid = textOf(twice["orderId"]); paid && !paid->isEmpty())
            record.linesAlsoPaid = LinesPaidTwice{*paid, parseDouble(twice["amount"])};
    }
    if (const JsonView refunds = map["refunds"]; refunds.isArray()) {
        for (const JsonView element : refunds.elements()) {
            if (element.isObject())
                record.refunds.append(RefundEntry::fromMap(element));
        }
    }

    // Has to come after isDineIn is settled: with no count stored, a dine-in order counts 2 guests
    // and any other order 1.
    if (!record.customerCount)
        record.customerCount = record.isDineIn ? 2 : 1;
    return record;
}

// Takes nothing from the map but its time text, which goes into the generated id, so it can be
// built from a map whose other fields are unreadable. The "error" status tells it from a real
// bill.
OrderRecord OrderRecord::errorRecord(JsonView map)
{
    OrderRecord record;
    record.id = generateStableFallbackId(map);
    record.time = epochLocal();
    record.status = u"error"_s;
    return record;
}

// One unreadable record becomes an entry of its own instead of stopping a caller that reads many.
// Nothing read before the exception is kept.
OrderRecord OrderRecord::fromMap(JsonView map)
{
    try {
        return read(map);
    } catch (const std::exception &) {
        return errorRecord(map);
    }
}

// Adds up the refund amounts on each call, so it follows changes to the list: 100 and 50 give 150,
// and no refunds give 0.
double OrderRecord::totalRefunded() const
{
    double total = 0.0;
    for (const RefundEntry &refund : refunds)
        total += refund.amount;
    return total;
}
