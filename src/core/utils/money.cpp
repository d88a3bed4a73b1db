#include "core/utils/money.h"

#include <QLocale>

#include <cmath>

using namespace Qt::StringLiterals;

namespace Money {

namespace {

constexpr double powersOfTen[] = {1.0, 10.0, 100.0, 1000.0, 10000.0, 100000.0, 1000000.0};

// The rule itself: format the exact binary value with fixed decimals and read the text back.
double roundByText(double value, int decimals)
{
    return QString::number(value, 'f', decimals).toDouble();
}

} // namespace

double round(double value, int decimals)
{
    if (!std::isfinite(value))
        return value;
    double rounded = 0.0;
    const double scale = decimals >= 0 && decimals <= 6 ? powersOfTen[decimals] : 0.0;
    if (scale == 0.0 || std::fabs(value) * scale >= 0x1p52) {
        rounded = roundByText(value, decimals);
    } else {
        // The same result without formatting (bills are rounded on every repaint): p is the
        // scaled value rounded to a double and `error` what that rounding lost, so p + error is
        // the exact scaled value. Below 2^52 every half is representable, so only a p that lands
        // exactly on a half can hide which side the exact value lies on; `error` tells.
        const double p = value * scale;
        const double error = std::fma(value, scale, -p);
        double whole = std::round(p); // halves away from zero
        if (std::fabs(p - std::trunc(p)) == 0.5 && error != 0.0) {
            const bool towardZero = (p > 0) != (error > 0);
            if (towardZero)
                whole = std::trunc(p);
        }
        // Correctly rounded division gives the double nearest the decimal, as parsing its text
        // would.
        rounded = whole / scale;
    }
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
