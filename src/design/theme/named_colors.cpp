/*
 * Picks a fixed colour by brightness; the form without an argument asks the applied theme.
 */
#include "design/theme/named_colors.h"

#include "design/theme/app_theme_context.h"

QColor NamedColors::securityAccent(bool dark)
{
    return dark ? QColor::fromRgba(0xFF4FC4C6) : QColor::fromRgba(0xFF0F8B8D);
}

QColor NamedColors::securityAccent()
{
    return securityAccent(AppThemeContext::isDarkMode());
}
