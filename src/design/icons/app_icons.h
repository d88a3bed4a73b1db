#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>

class QPainter;

// An icon of the shipped Material icon fonts: its code point and whether it comes from the
// outlined set. Icons are drawn as text, so they take any colour and stay sharp at any size.
struct AppIcon
{
    char16_t codepoint = 0;
    bool outlined = false;

    [[nodiscard]] bool isNull() const { return codepoint == 0; }
    friend bool operator==(const AppIcon &, const AppIcon &) = default;
};

namespace AppIcons {

inline constexpr AppIcon info{0xe88e};
inline constexpr AppIcon infoOutline{0xe88e, true};
inline constexpr AppIcon checkCircle{0xe86c};
inline constexpr AppIcon error{0xe000};
inline constexpr AppIcon warning{0xe002};
inline constexpr AppIcon close{0xe5cd};
inline constexpr AppIcon remove{0xe15b};     // a minus sign
inline constexpr AppIcon cropSquare{0xe3c6}; // one square
inline constexpr AppIcon filterNone{0xe3e0}; // two overlapping squares
inline constexpr AppIcon edit{0xe3c9};
inline constexpr AppIcon add{0xe145};
inline constexpr AppIcon print{0xe8ad};
inline constexpr AppIcon receipt{0xe8b0};
inline constexpr AppIcon save{0xe161};
inline constexpr AppIcon settings{0xe8b8};
inline constexpr AppIcon sync{0xe627};
inline constexpr AppIcon payments{0xef63};
inline constexpr AppIcon tableRestaurant{0xeac6};
inline constexpr AppIcon logout{0xe9ba};
inline constexpr AppIcon backup{0xe864};

// The icon font at the given size in logical pixels.
[[nodiscard]] QFont font(AppIcon icon, qreal sizePx);

// Draws the icon centred in box, sized size (logical pixels), in color.
void paint(QPainter &painter, AppIcon icon, const QRectF &box, qreal size, const QColor &color);

} // namespace AppIcons
