#include "core/utils/money.h"

#include <QLocale>

#include <cmath>

using namespace Qt::StringLiterals;

namespace Money {

double round(double value, int decimals)
{
    if (!std::isfinite(value))
        return value;
    // Beyond 1e15 a double holds no fraction worth a paisa; formatting it would only cost time.
    if (std::fabs(value) >= 1e15)
        return value;
    const double rounded = QString::number(value, 'f', decimals).toDouble();
    return rounded == 0.0 ? 0.0 : rounded;
}

double floorRupees(double value)
{
    const double floored = std::floor(round(value));
    return floored == 0.0 ? 0.0 : floored;
}

QString format(double value)
{
    return u"₹"_s + QString::number(round(value), 'f', 2);
}

QString formatText(double value)
{
    return u"Rs "_s + QString::number(round(value, 0), 'f', 0);
}

QString decimalText(double value)
{
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    if (std::isfinite(value) && !text.contains(u'.') && !text.contains(u'e'))
        text += u".0"_s;
    return text;
}

} // namespace Money
