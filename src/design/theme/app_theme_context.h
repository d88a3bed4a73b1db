#pragma once

#include "core/theme/app_theme.h"

// How a screen reaches the theme that is applied now. Widgets ask at paint time and never keep
// colours, so a theme switch repaints them in the other palette.
class AppThemeContext final
{
public:
    [[nodiscard]] static const AppTheme &theme();
    [[nodiscard]] static const AppSemanticColors &semanticColors();
    [[nodiscard]] static const AppColorScheme &colorScheme();
    // True when the applied theme's colour scheme is dark.
    [[nodiscard]] static bool isDarkMode();
};
