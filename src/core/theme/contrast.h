#pragma once

#include <QColor>

// Contrast of text against what it is drawn on, as WCAG 2 measures it: the ratio of the two
// relative luminances, each plus 0.05; 1 for equal colours, 21 for black on white. Body text
// needs 4.5, large text (18 pt, or 14 pt bold) and icons 3.
namespace Contrast {

inline constexpr double bodyText = 4.5;
inline constexpr double largeText = 3.0;

// Relative luminance of an opaque colour (0 black, 1 white).
[[nodiscard]] double luminance(const QColor &color);
// The ratio of fore, laid over back when it is translucent, against back (taken as opaque).
[[nodiscard]] double ratio(const QColor &fore, const QColor &back);
// fore when it reaches minimum against back; else fore moved towards `towards` (the theme's
// text colour) just as far as it takes, so a status keeps its hue and becomes readable.
[[nodiscard]] QColor readable(const QColor &fore, const QColor &back, const QColor &towards,
                              double minimum = bodyText);

} // namespace Contrast
