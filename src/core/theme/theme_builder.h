#pragma once

#include "core/theme/app_theme.h"

// Builds a complete theme from a definition's values; the light and dark themes are both made
// here, so they differ only in the values fed in.
class ThemeBuilder final
{
public:
    [[nodiscard]] static AppTheme
    build(const QColor &appBarBackground, const QColor &appBarForeground,
          const AppColorScheme &colorScheme, const ThemeComponentColors &components,
          const QColor &pageBackground, const AppSemanticColors &semanticColors);

    // The theme's text styles: T is the component text primary colour, S the secondary one.
    [[nodiscard]] static AppTextTheme textTheme(const ThemeComponentColors &components);
};

class LightTheme final
{
public:
    [[nodiscard]] static AppTheme build();
};

class DarkTheme final
{
public:
    [[nodiscard]] static AppTheme build();
};

// The theme of dashboard-styled screens: the given theme with its scheme and page background
// taken from the flat "paper" roles of its semantic palette.
class DashboardTheme final
{
public:
    [[nodiscard]] static AppTheme of(const AppTheme &theme);
};
