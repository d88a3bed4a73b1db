/*
 * Splits a bill total between guests, evenly or by the value of each guest's lines. Both ways work
 * in integer paise and let one guest take what rounding leaves over. itemSplit() hands over to
 * evenSplit() when the lines give it nothing to weigh by.
 */
#include "features/checkout/split_bill.h"

#include "core/utils/money.h"

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Rounds to the nearest paisa instead of truncating: 1.15 * 100.0 is slightly below 115 in binary
// and would otherwise lose a paisa.
qint64 toPaise(double rupees)
{
    return std::llround(Money::round(rupees) * 100.0);
}

double toRupees(qint64 paise)
{
    return Money::round(static_cast<double>(paise) / 100.0);
}

QString guestLabel(int index)
{
    return u"Guest "_s + QString::number(index + 1);
}

} // namespace

QList<SplitGroup> SplitBill::evenSplit(double total, int guests)
{
    QList<SplitGroup> groups;
    if (guests <= 0)
        return groups;
    const qint64 paise = toPaise(total);
    const qint64 share = paise / guests;
    for (int i = 0; i < guests; ++i) {
        // 100.00 between 3 guests is 10000 paise with a share of 3333: two guests pay 33.33 and
        // the last pays 10000 - 6666 = 3334, or 33.34.
        const qint64 amount = i + 1 < guests ? share : paise - share * (guests - 1);
        groups.append({guestLabel(i), toRupees(amount)});
    }
    return groups;
}

double SplitBill::lineTotal(const CartItem &item)
{
    return item.totalUnitPrice() * item.qty;
}

QList<SplitGroup> SplitBill::itemSplit(double total, const QList<CartItem> &items,
                                       const QList<int> &guestOfLine, int guests)
{
    if (guests <= 0)
        return {};
    double itemTotal = 0.0;
    QList<double> guestSums(guests, 0.0);
    for (qsizetype i = 0; i < items.size(); ++i) {
        const double value = lineTotal(items.at(i));
        itemTotal += value;
        // A line without an entry goes to guest 0, and the clamp keeps an index out of range from
        // reaching past guestSums.
        const int guest = std::clamp(guestOfLine.value(i, 0), 0, guests - 1);
        guestSums[guest] += value;
    }
    if (itemTotal <= 0)
        return evenSplit(total, guests);

    // Found before any amount is worked out, so that the remainder cannot land on a guest without
    // value.
    int lastPaying = -1;
    for (int g = 0; g < guests; ++g)
        if (guestSums.at(g) > 0)
            lastPaying = g;

    const qint64 paise = toPaise(total);
    qint64 given = 0;
    QList<SplitGroup> groups;
    for (int g = 0; g < guests; ++g) {
        qint64 amount = 0;
        if (g == lastPaying) {
            amount = paise - given;
        } else if (guestSums.at(g) > 0) {
            // With a total of 100 and line values 1, 1, 1 and 0, the first two guests get 33.33,
            // the third gets the remaining 33.34 and the fourth 0.
            amount = toPaise(guestSums.at(g) / itemTotal * total);
            given += amount;
        }
        groups.append({guestLabel(g), toRupees(amount)});
    }
    return groups;
}
