/*
 * Supplies the catalogue screens with colours, words, money text, fonts and an input style sheet.
 * Colours are read from the applied theme at the time of the call, so a caller that keeps one has
 * to ask again after a theme change.
 */
#include "features/catalogue/ui/catalogue_look.h"

#include "core/theme/text_style.h"
#include "core/utils/money.h"
#include "design/theme/app_theme_context.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace CatalogueLook {

QColor foodTypeColor(FoodType type)
{
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    switch (type) {
    case FoodType::veg:
        return c.positive;
    case FoodType::egg:
        return c.warning;
    case FoodType::nonVeg:
        return c.error;
    }
    // Reached only by a value outside the three enumerators, which then gets the veg colour, in
    // step with foodTypeWord().
    return c.positive;
}

QString foodTypeWord(FoodType type)
{
    switch (type) {
    case FoodType::veg:
        return u"Veg"_s;
    case FoodType::egg:
        return u"Egg"_s;
    case FoodType::nonVeg:
        return u"Non\u2011Veg"_s;
    }
    return u"Veg"_s;
}

QString rupees(double amount)
{
    return Money::format(amount);
}

QString wholeRupees(double amount)
{
    // QString::number ignores the locale, so 12500.4 becomes "₹12500", without group separators.
    return u"₹"_s + QString::number(amount, 'f', 0);
}

QFont sans(double sizePx, int weight)
{
    return designFont(FontFamilies::plexSans, sizePx, weight);
}

QFont mono(double sizePx, int weight)
{
    return designFont(FontFamilies::robotoMono, sizePx, weight);
}

QString fieldStyle()
{
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    // The colours are written in as fixed text, so a styled field keeps them until a newly built
    // sheet is set.
    return u"QLineEdit { background: %1; color: %2; border: 1px solid %3; border-radius: 6px;"
           " padding: 0 8px; font-size: 14px; }"
           " QLineEdit:focus { border: 1px solid %4; }"_s.arg(
               c.surfaceElevated.name(), c.textPrimary.name(), c.border.name(), c.accent.name());
}

} // namespace CatalogueLook
