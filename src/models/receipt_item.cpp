#include "models/receipt_item.h"

#include "core/utils/group_in_order.h"

#include <QHash>
#include <QStringList>

#include <algorithm>
#include <tuple>

#include <QJsonArray>
#include <QStringList>

using namespace Qt::StringLiterals;

double ReceiptItem::addonsTotal() const
{
    double sum = 0.0;
    if (addons) {
        for (const SelectedAddOn &addOn : *addons)
            sum += addOn.price * addOn.quantity;
    }
    return sum;
}

QString ReceiptItem::description() const
{
    QStringList parts{name};
    if (variant)
        parts << u"("_s + *variant + u")"_s;
    if (addons && !addons->isEmpty())
        parts << u"["_s + QString::number(addons->size()) + u" add-on(s)]"_s;
    if (specialNotes && !specialNotes->isEmpty())
        parts << u"(Note: "_s + *specialNotes + u")"_s;
    return parts.join(u' ');
}

QJsonObject ReceiptItem::toMap() const
{
    const auto orNull = [](const std::optional<QString> &v) {
        return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
    };
    QJsonValue addonMaps(QJsonValue::Null);
    if (addons) {
        QJsonArray list;
        for (const SelectedAddOn &addOn : *addons)
            list.append(addOn.toMap());
        addonMaps = list;
    }
    return {
        {u"name"_s, name},
        {u"qty"_s, qty},
        {u"price"_s, price},
        {u"gstPercent"_s, gstPercent},
        {u"gstAmount"_s, gstAmount},
        {u"variant"_s, orNull(variant)},
        {u"addons"_s, addonMaps},
        {u"productCode"_s, orNull(productCode)},
        {u"category"_s, orNull(category)},
        {u"amount"_s, amount()},
        {u"addonsTotal"_s, addonsTotal()},
        {u"taxableAmount"_s, taxableAmount()},
        {u"totalPrice"_s, totalPrice()},
        {u"description"_s, description()},
        {u"serviceChargePercent"_s, serviceChargePercent},
        {u"serviceChargeAmount"_s, serviceChargeAmount},
        {u"specialNotes"_s, orNull(specialNotes)},
    };
}

// Add-ons as a multiset.
QString ReceiptItem::dishKey(const ReceiptItem &item)
{
    QStringList addOns;
    if (item.addons) {
        for (const SelectedAddOn &addOn : *item.addons)
            addOns << addOn.addOnId + QChar(1) + addOn.addOnName + QChar(1) +
                          QString::number(addOn.price, 'g', 17);
    }
    addOns.sort();
    return QStringList{item.name,
                       item.variant.value_or(QString()),
                       QString::number(item.price, 'g', 17),
                       QString::number(item.gstPercent, 'g', 17),
                       item.specialNotes.value_or(QString()).trimmed(),
                       item.productCode.value_or(QString()),
                       item.category.value_or(QString()),
                       QString::number(item.serviceChargePercent, 'g', 17),
                       addOns.join(QChar(2))}
        .join(QChar(3));
}

ReceiptItem ReceiptItem::ofLine(const CartItem &line, int units)
{
    ReceiptItem item;
    item.name = line.product.name;
    item.qty = units;
    item.price = line.variant ? line.variant->price : line.product.price;
    item.gstPercent = line.product.gstPercent;
    if (line.variant)
        item.variant = line.variant->name;
    if (!line.addOns.isEmpty()) {
        QList<SelectedAddOn> addOns;
        for (const ProductAddOn &addOn : line.addOns)
            addOns.append(SelectedAddOn(addOn.id, addOn.name, addOn.price, units, true,
                                        line.product.gstPercent));
        item.addons = addOns;
    }
    item.specialNotes = line.specialNotes;
    return item;
}

namespace {

// The positions of the add-ons in their key order, so two equal multisets pair up.
QList<qsizetype> addOnOrder(const QList<SelectedAddOn> &addOns)
{
    QList<qsizetype> order;
    for (qsizetype i = 0; i < addOns.size(); ++i)
        order << i;
    std::stable_sort(order.begin(), order.end(), [&addOns](qsizetype a, qsizetype b) {
        const SelectedAddOn &x = addOns.at(a);
        const SelectedAddOn &y = addOns.at(b);
        return std::tie(x.addOnId, x.addOnName, x.price) < std::tie(y.addOnId, y.addOnName, y.price);
    });
    return order;
}

} // namespace

QList<ReceiptItem> ReceiptItem::perDish(const QList<ReceiptItem> &items)
{
    return groupInOrder(items, dishKey, [](ReceiptItem &dish, const ReceiptItem &item) {
        dish.qty += item.qty;
        dish.gstAmount += item.gstAmount;
        dish.serviceChargeAmount += item.serviceChargeAmount;
        if (dish.addons && item.addons) {
            const QList<qsizetype> mine = addOnOrder(*dish.addons);
            const QList<qsizetype> theirs = addOnOrder(*item.addons);
            for (qsizetype k = 0; k < mine.size() && k < theirs.size(); ++k)
                (*dish.addons)[mine.at(k)].quantity += item.addons->at(theirs.at(k)).quantity;
        }
    });
}
