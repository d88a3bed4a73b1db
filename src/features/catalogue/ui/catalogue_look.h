#pragma once

#include "core/enums/enums.h"
#include "design/icons/app_icons.h"

#include <QColor>
#include <QFont>
#include <QString>

// Sizes, type and icons of the catalogue screens. Sizes are the design's base units scaled by the
// interface scale (0.85), font sizes by 0.9.
namespace CatalogueLook {

inline constexpr double scale = 0.85;
[[nodiscard]] constexpr double px(double base)
{
    return base * scale;
}
[[nodiscard]] constexpr double pt(double base)
{
    return base * 0.9;
}

// The food-type colour of the applied theme: veg green, egg amber, non-veg red.
[[nodiscard]] QColor foodTypeColor(FoodType type);
// "Veg", "Egg", "Non‑Veg" (with a non-breaking hyphen).
[[nodiscard]] QString foodTypeWord(FoodType type);
// "₹" and the amount with two decimals.
[[nodiscard]] QString rupees(double amount);
// "₹" and the amount as a whole number of rupees, halves away from zero.
[[nodiscard]] QString wholeRupees(double amount);
[[nodiscard]] QFont sans(double sizePx, int weight = 400);
[[nodiscard]] QFont mono(double sizePx, int weight = 400);
// A style sheet for a single-line input of the catalogue forms.
[[nodiscard]] QString fieldStyle();

} // namespace CatalogueLook

// Material Icons code points used by the catalogue screens.
namespace CatalogueIcons {
inline constexpr AppIcon search{0xe8b6};
inline constexpr AppIcon searchOff{0xea76};
inline constexpr AppIcon add{0xe145};
inline constexpr AppIcon upload{0xe2c6};          // file_upload
inline constexpr AppIcon sweepDelete{0xe16c};     // delete_sweep
inline constexpr AppIcon deleteIcon{0xe872};      // delete
inline constexpr AppIcon category{0xe574};        // category
inline constexpr AppIcon inventory{0xe179};       // inventory_2
inline constexpr AppIcon sparkle{0xe65f};         // auto_awesome
inline constexpr AppIcon arrowBack{0xe5c4};
inline constexpr AppIcon dropDown{0xe5c5};        // arrow_drop_down
inline constexpr AppIcon checkCircle{0xe86c};
inline constexpr AppIcon taskDone{0xe876};        // done_all
inline constexpr AppIcon check{0xe5ca};
inline constexpr AppIcon close{0xe5cd};
inline constexpr AppIcon edit{0xe3c9};
inline constexpr AppIcon star{0xe838};
inline constexpr AppIcon starOutline{0xe83a};
inline constexpr AppIcon layers{0xe53b};
inline constexpr AppIcon warning{0xe002};
} // namespace CatalogueIcons
