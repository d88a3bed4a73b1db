/*
 * Measures the contrast of two colours by the WCAG formula and shifts a colour until it is
 * legible. luminance() ignores alpha, so ratio() and readable() first flatten translucent colours,
 * with white as the lowest layer.
 */
#include "core/theme/contrast.h"

#include <algorithm>
#include <cmath>

namespace {

double channel(double c)
{
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

QColor over(const QColor &fore, const QColor &back)
{
    const double a = fore.alphaF();
    return QColor::fromRgbF(float(fore.redF() * a + back.redF() * (1 - a)),
                            float(fore.greenF() * a + back.greenF() * (1 - a)),
                            float(fore.blueF() * a + back.blueF() * (1 - a)));
}

QColor mix(const QColor &from, const QColor &to, double t)
{
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * t),
                            float(from.greenF() + (to.greenF() - from.greenF()) * t),
                            float(from.blueF() + (to.blueF() - from.blueF()) * t));
}

} // namespace

double Contrast::luminance(const QColor &color)
{
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) +
           0.0722 * channel(color.blueF());
}

double Contrast::ratio(const QColor &fore, const QColor &back)
{
    const QColor opaqueBack = over(back, QColor(Qt::white));
    const double a = luminance(over(fore, opaqueBack));
    const double b = luminance(opaqueBack);
    // Runs from 1 for equal luminance to 21 for black on white (1.05 / 0.05), whichever colour is
    // lighter.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor Contrast::readable(const QColor &fore, const QColor &back, const QColor &towards,
                          double minimum)
{
    const QColor start = over(fore, over(back, QColor(Qt::white)));
    // A colour that already passes is returned untouched, alpha included; the later returns are
    // opaque.
    if (ratio(start, back) >= minimum)
        return fore;
    const QColor end = over(towards, over(back, QColor(Qt::white)));
    // Moves in steps of 5% and stops at the first pass, staying close to the original colour.
    for (int step = 1; step <= 20; ++step) {
        const QColor candidate = mix(start, end, step / 20.0);
        if (ratio(candidate, back) >= minimum)
            return candidate;
    }
    // Even the full shift missed the minimum, so callers can get a colour below it.
    return end;
}
