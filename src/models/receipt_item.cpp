#include "models/receipt_item.h"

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
