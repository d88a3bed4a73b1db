/*
 * Turns the design's text styles into Qt fonts and derives variants from changed copies, leaving
 * the original style as it was. Colour and line height are not part of a QFont, so font() leaves
 * them out.
 */
#include "core/theme/text_style.h"

#include <algorithm>

namespace {

QFont::Weight toQtWeight(int weight)
{
    // Qt 6 weights use the same 100..900 scale as the design.
    return QFont::Weight(std::clamp(weight, 100, 900));
}

} // namespace

QFont designFont(const QString &family, qreal sizePx, int weight, qreal letterSpacingPx)
{
    QFont font;
    font.setFamilies({family});
    // 14 px gives 10.5 pt and 12.6 px gives 9.45 pt; setPixelSize() takes whole pixels only and
    // would lose the fraction.
    font.setPointSizeF(sizePx * 0.75);
    font.setWeight(toQtWeight(weight));
    if (letterSpacingPx != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacingPx);
    // Without horizontal hinting, glyph widths are not fitted to whole pixels.
    font.setHintingPreference(QFont::PreferVerticalHinting);
    return font;
}

QFont TextStyle::font() const
{
    return designFont(family, size, weight, letterSpacing);
}

TextStyle TextStyle::withSize(qreal value) const
{
    TextStyle copy = *this;
    copy.size = value;
    return copy;
}

TextStyle TextStyle::withWeight(int value) const
{
    TextStyle copy = *this;
    copy.weight = value;
    return copy;
}

TextStyle TextStyle::withColor(const QColor &value) const
{
    TextStyle copy = *this;
    copy.color = value;
    return copy;
}

TextStyle TextStyle::withLetterSpacing(qreal value) const
{
    TextStyle copy = *this;
    copy.letterSpacing = value;
    return copy;
}

TextStyle TextStyle::withHeight(qreal value) const
{
    TextStyle copy = *this;
    copy.height = value;
    return copy;
}
