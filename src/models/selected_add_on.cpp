/*
 * Builds an add-on for a receipt line, works out its tax and total, and writes it as a map or as
 * text. The amounts are computed from price, quantity and rate at each call and not stored, so
 * they follow later changes to those fields.
 */
#include "models/selected_add_on.h"

#include "core/utils/money.h"

#include <QUuid>

using namespace Qt::StringLiterals;

SelectedAddOn::SelectedAddOn(QString addOnId, QString addOnName, double price, int quantity,
                             bool isTaxable, double gstPercent,
                             std::optional<QString> addOnCategory, std::optional<QString> notes)
    : id(QUuid::createUuid().toString(QUuid::WithoutBraces)), addOnId(std::move(addOnId)),
      addOnName(std::move(addOnName)), price(price), quantity(quantity),
      addOnCategory(std::move(addOnCategory)), isTaxable(isTaxable), gstPercent(gstPercent),
      notes(std::move(notes))
{
}

double SelectedAddOn::gstAmount() const
{
    // Tax comes on top of the price and is not rounded here: price 40, quantity 2 at 5 percent
    // gives 80 * 5 / 100 = 4, so totalWithTax gives 84.
    return isTaxable ? price * quantity * gstPercent / 100.0 : 0.0;
}

double SelectedAddOn::totalWithTax() const
{
    return price * quantity + gstAmount();
}

QJsonObject SelectedAddOn::toMap() const
{
    const auto orNull = [](const std::optional<QString> &v) {
        return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
    };
    // Tax and total are left out of the map; a reader has to work them out from price, quantity
    // and rate.
    return {
        {u"id"_s, id},
        {u"addOnId"_s, addOnId},
        {u"addOnName"_s, addOnName},
        {u"price"_s, price},
        {u"quantity"_s, quantity},
        {u"addOnCategory"_s, orNull(addOnCategory)},
        {u"isTaxable"_s, isTaxable},
        {u"gstPercent"_s, gstPercent},
        {u"notes"_s, orNull(notes)},
        {u"addedAt"_s, QJsonValue(QJsonValue::Null)},
    };
}

QString SelectedAddOn::toString() const
{
    return u"SelectedAddOn{id: "_s + id + u", addOnName: "_s + addOnName + u", quantity: "_s +
           QString::number(quantity) + u", total: "_s + Money::decimalText(totalWithTax()) + u"}"_s;
}
