/*
 * Reads and writes one order line, prices it, and makes changed copies of it. fromMap goes through
 * StrictMapReader and refuses a line lacking its product or quantity, while toMap writes the
 * current form. Prices build up from addOnsPrice through totalUnitPrice and subtotal to gstAmount,
 * and lineKey tells whether two lines hold the same choice.
 */
#include "models/cart_item.h"

#include "core/utils/iso_time.h"
#include "core/utils/money.h"
#include "models/strict_map_reader.h"

#include <QJsonArray>

#include <algorithm>

using namespace Qt::StringLiterals;

CartItem CartItem::fromMap(JsonView map)
{
    const StrictMapReader read(map, "order line");
    CartItem item;

    const JsonView product = read.required("product");
    if (!product.isObject())
        read.fail("product", product, "a map");
    item.product = Product::fromMap(product);

    if (const std::optional<JsonView> variant = read.object("variant"))
        item.variant = ProductVariant::fromMap(*variant);

    if (const std::optional<JsonView> addOns = read.list("addOns")) {
        item.addOns.reserve(addOns->size());
        for (const JsonView element : addOns->elements()) {
            if (!element.isObject())
                read.fail("addOns", element, "a list of maps");
            item.addOns.append(ProductAddOn::fromMap(element));
        }
    }

    // The quantity must be read before printedQty, because the older form below derives the
    // printed count from it.
    const std::optional<int> qty = read.whole("qty");
    if (!qty)
        read.failMissing("qty");
    item.qty = *qty;

    if (read.has("printedQty")) {
        const JsonView printed = read["printedQty"];
        // A key that is present but null is an error; only an absent key leads to the older flag.
        if (printed.isNull())
            read.fail("printedQty", printed, "a whole number");
        item.printedQty = *read.whole("printedQty");
    } else {
        // Written by older versions: one flag for the whole line.
        item.printedQty = read.flag("kotPrinted").value_or(false) ? item.qty : 0;
    }

    item.specialNotes = read.text("specialNotes");
    item.fromQrOrder = read.flag("fromQrOrder").value_or(false);
    item.addedAt = read.lenientTime("addedAt");
    return item;
}

QJsonObject CartItem::toMap() const
{
    QJsonArray addOnMaps;
    for (const ProductAddOn &addOn : addOns)
        addOnMaps.append(addOn.toMap());
    return {
        {u"product"_s, product.toMap()},
        {u"variant"_s, variant ? QJsonValue(variant->toMap()) : QJsonValue(QJsonValue::Null)},
        {u"addOns"_s, addOnMaps},
        {u"qty"_s, qty},
        {u"printedQty"_s, printedQty},
        {u"specialNotes"_s,
         specialNotes ? QJsonValue(*specialNotes) : QJsonValue(QJsonValue::Null)},
        {u"fromQrOrder"_s, fromQrOrder},
        // Always the local time without a zone, even for a time read from a zoned text.
        {u"addedAt"_s,
         IsoTime::toJson(addedAt ? std::optional(IsoTime::toLocal(*addedAt)) : std::nullopt)},
    };
}

double CartItem::addOnsPrice() const
{
    double sum = 0.0;
    for (const ProductAddOn &addOn : addOns)
        sum += addOn.price;
    return sum;
}

double CartItem::totalUnitPrice() const
{
    // A variant's price replaces the product's price and is not added to it: product 100, variant
    // 150 and add-ons of 20 give 170.
    return (variant ? variant->price : product.price) + addOnsPrice();
}

double CartItem::subtotal() const
{
    return totalUnitPrice() * qty;
}

double CartItem::gstAmount(bool gstEnabled) const
{
    // Written as "not above zero" so that a NaN rate gives no tax either.
    if (!gstEnabled || !(product.gstPercent > 0))
        return 0.0;
    // Rounded once for the whole line, not per unit: 2 units at 150 with 5 percent give 300 * 5 /
    // 100 = 15.
    return Money::round(subtotal() * product.gstPercent / 100.0);
}

CartItem CartItem::copyWith(const Changes &changes) const
{
    CartItem copy = *this;
    if (changes.qty)
        copy.qty = *changes.qty;
    if (changes.printedQty)
        copy.printedQty = *changes.printedQty;
    // The notes can be set to none, so a separate flag says whether to change them at all.
    if (changes.updateNotes)
        copy.specialNotes = changes.specialNotes;
    if (changes.fromQrOrder)
        copy.fromQrOrder = *changes.fromQrOrder;
    if (changes.addedAt)
        copy.addedAt = *changes.addedAt;
    return copy;
}

CartItem CartItem::markPrinted(int units) const
{
    CartItem copy = *this;
    // Added in 64 bits so that a large count can't overflow int before the clamp.
    const qint64 printed = qint64(printedQty) + units;
    // Keeps the printed count between 0 and qty: with qty 5 and 3 printed, marking 4 more gives 5,
    // not 7. The inner max keeps the upper bound from falling below 0, which std::clamp does not
    // allow.
    copy.printedQty = int(std::clamp<qint64>(printed, 0, std::max(qty, 0)));
    return copy;
}

CartItem::LineKey CartItem::lineKey() const
{
    QStringList ids;
    ids.reserve(addOns.size());
    for (const ProductAddOn &addOn : addOns)
        ids.append(addOn.id);
    return makeLineKey(product.id, variant ? variant->id : QString(), std::move(ids));
}

CartItem::LineKey CartItem::makeLineKey(const QString &productId, const QString &variantId,
                                        QStringList addOnIds)
{
    // Sorting makes the key independent of the order in which add-ons were picked: "b", "a" and
    // "a", "b" give the same key. Repeated ids stay, so an add-on taken twice differs from one
    // taken once.
    std::sort(addOnIds.begin(), addOnIds.end());
    return {productId, variantId, std::move(addOnIds)};
}
