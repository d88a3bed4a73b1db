/*
 * Shows an upper-case caption and takes its colour from the theme, at construction and again on
 * each theme change.
 */
#include "features/checkout/ui/checkout_field_label.h"

#include "core/theme/text_style.h"
#include "core/theme/theme_controller.h"
#include "design/theme/app_theme_context.h"

CheckoutFieldLabel::CheckoutFieldLabel(const QString &text, ColorRole role, QWidget *parent)
    : QLabel(parent), m_role(role)
{
    setTextFormat(Qt::PlainText);
    setText(text.toUpper());
    setFont(designFont(AppThemeContext::theme().fontFamily, 11, 600, 0.8));
    applyColor();
    connect(&ThemeController::instance(), &ThemeController::themeChanged, this,
            &CheckoutFieldLabel::applyColor);
}

void CheckoutFieldLabel::applyColor()
{
    QPalette p = palette();
    // m_role is a pointer to member, so the same role picks its colour from whichever theme is
    // applied.
    p.setColor(QPalette::WindowText, AppThemeContext::semanticColors().*m_role);
    setPalette(p);
}
