/*
 * Turns the loosely typed JSON of a folio into the amounts and rupee text shown to the user. The
 * functions keep no state, and both figure readers take numbers through one lenient helper, so an
 * odd entry lowers a figure instead of failing the page.
 */
#include "features/rooms/room_folio_figures.h"

#include "core/utils/money.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

double number(const QJsonValue &value)
{
    // A number sent as text, such as "250", also counts 0; it is not parsed.
    return value.isDouble() ? value.toDouble() : 0.0;
}

} // namespace

namespace RoomFolioFigures {

double displayTotalFor(const QJsonObject &order)
{
    const double finalTotal = number(order.value(u"finalTotal"_s));
    if (finalTotal > 0)
        return finalTotal;
    double sum = 0.0;
    for (const QJsonValue &entry : order.value(u"items"_s).toArray()) {
        const QJsonObject line = entry.toObject();
        const QJsonValue qtyValue = line.value(u"qty"_s);
        // Text in place of a number also gives 1, so the line still counts once.
        const double qty = qtyValue.isDouble() ? qtyValue.toDouble() : 1.0;
        const QJsonValue variant = line.value(u"variant"_s);
        const QJsonValue variantPrice = variant.toObject().value(u"price"_s);
        const double unit = variant.isObject() && variantPrice.isDouble()
                                ? variantPrice.toDouble()
                                : number(line.value(u"product"_s).toObject().value(u"price"_s));
        sum += unit * qty;
        for (const QJsonValue &addOn : line.value(u"addOns"_s).toArray())
            sum += number(addOn.toObject().value(u"price"_s)) * qty;
    }
    return sum;
}

double roomCharge(const QJsonObject &folio)
{
    return number(folio.value(u"roomCharge"_s));
}

QString indianRupees(double amount)
{
    // Rounding comes before the sign is read, so -0.0001 becomes zero and prints "₹0", not "-₹0".
    const double rounded = Money::round(amount, 3);
    QString text = QString::number(std::fabs(rounded), 'f', 3);
    // The three fixed decimals guarantee a point that stops this loop: "2400.000" ends as "2400."
    // and keeps its own zeros.
    while (text.endsWith(u'0'))
        text.chop(1);
    if (text.endsWith(u'.'))
        text.chop(1);
    const qsizetype dot = text.indexOf(u'.');
    QString whole = dot < 0 ? text : text.left(dot);
    const QString fraction = dot < 0 ? QString() : text.mid(dot);
    if (whole.size() > 3) {
        // The last three digits, then groups of two.
        QStringList groups{whole.right(3)};
        qsizetype end = whole.size() - 3;
        // For "123456" the groups become "456", then "23", then "1", giving "1,23,456".
        while (end > 0) {
            const qsizetype from = std::max<qsizetype>(0, end - 2);
            groups.prepend(whole.mid(from, end - from));
            end = from;
        }
        whole = groups.join(u',');
    }
    const bool negative = rounded < 0;
    return (negative ? u"-₹"_s : u"₹"_s) + whole + fraction;
}

} // namespace RoomFolioFigures
