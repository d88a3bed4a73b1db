#pragma once

#include <QColor>
#include <QFont>
#include <QString>

// One text style of the theme: sizes are in logical pixels (the design's units), weights on the
// 100..900 scale, line height as a multiple of the size, letter spacing in logical pixels.
struct TextStyle
{
    QString family;
    qreal size = 14;
    int weight = 400;
    qreal height = 1.0;
    qreal letterSpacing = 0;
    QColor color;

    // The Qt font for this style. The family is preferred; Qt falls back to a system font (and
    // per character to any font that has the glyph) when the family is not installed.
    [[nodiscard]] QFont font() const;

    [[nodiscard]] TextStyle withSize(qreal value) const;
    [[nodiscard]] TextStyle withWeight(int value) const;
    [[nodiscard]] TextStyle withColor(const QColor &value) const;
    [[nodiscard]] TextStyle withLetterSpacing(qreal value) const;
    [[nodiscard]] TextStyle withHeight(qreal value) const;

    friend bool operator==(const TextStyle &, const TextStyle &) = default;
};

// A font of the design's logical-pixel size. Point sizes keep the fractional sizes of the design
// (11.7, 12.6) exact on every screen density; 1 logical pixel is 0.75 pt at 96 dpi.
[[nodiscard]] QFont designFont(const QString &family, qreal sizePx, int weight = 400,
                               qreal letterSpacingPx = 0);

// The font families that come with the installation.
namespace FontFamilies {
inline const QString plexSans = QStringLiteral("IBM Plex Sans");
inline const QString outfit = QStringLiteral("Outfit");
inline const QString robotoMono = QStringLiteral("Roboto Mono");
inline const QString materialIcons = QStringLiteral("Material Icons");
inline const QString materialIconsOutlined = QStringLiteral("Material Icons Outlined");
} // namespace FontFamilies
