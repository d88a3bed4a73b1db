#pragma once

#include "core/enums/enums.h"

#include <QColor>
#include <QString>

// Sizes and fixed colours of the billing screen. Sizes are the design's base units scaled by
// the interface scale (0.85); font sizes by 0.9.
namespace BillingLook {

inline constexpr double scale = 0.85;
inline constexpr double fontScale = 0.9;
[[nodiscard]] constexpr double px(double base)
{
    return base * scale;
}
[[nodiscard]] constexpr double pt(double base)
{
    return base * fontScale;
}

// The brand red of selected tiles, variant chips and the confirm button.
[[nodiscard]] QColor firebrick();
// color for text or a glyph drawn on backdrop: as it is where it reads at minimum (4.5:1, 3:1
// for large text), else a shade of it towards the theme's primary text colour.
[[nodiscard]] QColor readableOn(const QColor &color, const QColor &backdrop, double minimum = 4.5);
// The food-type colour of the applied theme: veg green, egg amber, non-veg red.
[[nodiscard]] QColor foodTypeColor(FoodType type);
// "Vegetarian", "Egg", "Non-vegetarian".
[[nodiscard]] QString foodTypeLabel(FoodType type);

} // namespace BillingLook

namespace BillingLook {
// A tooltip that shows the text as written: Qt reads a tooltip that looks like markup as rich
// text, so such a text is escaped inside a rich-text wrapper.
[[nodiscard]] QString plainToolTip(const QString &text);
} // namespace BillingLook

#include "design/icons/app_icons.h"

// Icons of the billing screen (Material Icons code points).
namespace BillingIcons {
inline constexpr AppIcon search{0xe8b6};
inline constexpr AppIcon filter{0xe152};
inline constexpr AppIcon arrowUp{0xe316};
inline constexpr AppIcon arrowDown{0xe313};
inline constexpr AppIcon check{0xe5ca};
inline constexpr AppIcon close{0xe5cd};
inline constexpr AppIcon add{0xe145};
inline constexpr AppIcon remove{0xe15b};
} // namespace BillingIcons
