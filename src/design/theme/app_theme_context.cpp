/*
 * Passes each request on to the controller's current theme and stores nothing, so an answer
 * reflects the moment of the call.
 */
#include "design/theme/app_theme_context.h"

#include "core/theme/theme_controller.h"

const AppTheme &AppThemeContext::theme()
{
    return ThemeController::instance().currentTheme();
}

const AppSemanticColors &AppThemeContext::semanticColors()
{
    return theme().semanticColors();
}

const AppColorScheme &AppThemeContext::colorScheme()
{
    return theme().colorScheme;
}

bool AppThemeContext::isDarkMode()
{
    return theme().isDark();
}
