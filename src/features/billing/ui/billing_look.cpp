/*
 * Supplies the billing screen's colours and food-type texts. Firebrick is fixed, while the other
 * colours are worked out from the applied theme at each call, so a caller that keeps one has to
 * ask again after a theme change.
 */
#include "features/billing/ui/billing_look.h"

#include "core/theme/contrast.h"
#include "design/theme/app_theme_context.h"

#include <QTextDocument>

using namespace Qt::StringLiterals;

QColor BillingLook::firebrick()
{
    return QColor::fromRgb(0xB2, 0x22, 0x22);
}

QColor BillingLook::readableOn(const QColor &color, const QColor &backdrop, double minimum)
{
    return Contrast::readable(color, backdrop, AppThemeContext::semanticColors().textPrimary,
                              minimum);
}

QColor BillingLook::foodTypeColor(FoodType type)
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
    return c.positive;
}

QString BillingLook::foodTypeLabel(FoodType type)
{
    switch (type) {
    case FoodType::veg:
        return u"Vegetarian"_s;
    case FoodType::egg:
        return u"Egg"_s;
    case FoodType::nonVeg:
        return u"Non-vegetarian"_s;
    }
    return QString();
}

QString BillingLook::plainToolTip(const QString &text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    // The pre setting keeps line breaks and runs of spaces, which rich text would fold together; a
    // product called "<b>Tea</b>" shows its tags as typed.
    return u"<span style=\"white-space:pre\">"_s + text.toHtmlEscaped() + u"</span>"_s;
}
