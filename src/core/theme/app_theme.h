#pragma once

#include "core/theme/app_semantic_colors.h"
#include "core/theme/text_style.h"

#include <QColor>

#include <optional>

// The standard colour-scheme roles of one theme.
struct AppColorScheme
{
    bool dark = false; // brightness
    QColor primary;
    QColor onPrimary;
    QColor primaryContainer;
    QColor onPrimaryContainer;
    QColor secondary;
    QColor onSecondary;
    QColor secondaryContainer;
    QColor onSecondaryContainer;
    QColor tertiary;
    QColor onTertiary;
    QColor tertiaryContainer;
    QColor onTertiaryContainer;
    QColor error;
    QColor onError;
    QColor errorContainer;
    QColor onErrorContainer;
    QColor surface;
    QColor onSurface;
    QColor surfaceContainerHighest;
    QColor onSurfaceVariant;
    QColor outline;
    QColor outlineVariant;
    QColor shadow;
    QColor scrim;
    QColor inverseSurface;
    QColor onInverseSurface;
    QColor inversePrimary;
    QColor surfaceTint;

    friend bool operator==(const AppColorScheme &, const AppColorScheme &) = default;
};

// The component colours a theme definition supplies; dialog and bottom sheet fall back to the
// card colour when absent.
struct ThemeComponentColors
{
    QColor card;
    std::optional<QColor> dialog;
    std::optional<QColor> bottomSheet;
    QColor divider;
    QColor textPrimary;
    QColor textSecondary;

    [[nodiscard]] QColor dialogOrCard() const { return dialog.value_or(card); }
    [[nodiscard]] QColor bottomSheetOrCard() const { return bottomSheet.value_or(card); }

    friend bool operator==(const ThemeComponentColors &, const ThemeComponentColors &) = default;
};

// The text styles of a theme (all in the theme's one family).
struct AppTextTheme
{
    TextStyle displayLarge, displayMedium, displaySmall;
    TextStyle headlineMedium, headlineSmall;
    TextStyle titleLarge, titleMedium, titleSmall;
    TextStyle bodyLarge, bodyMedium, bodySmall;
    TextStyle labelLarge, labelMedium, labelSmall;

    friend bool operator==(const AppTextTheme &, const AppTextTheme &) = default;
};

// Carries the semantic palette inside a theme; every theme holds exactly one.
struct AppThemeExtension
{
    AppSemanticColors colors;

    [[nodiscard]] AppThemeExtension lerp(const AppThemeExtension &other, double t) const
    {
        return {colors.lerp(other.colors, t)};
    }

    friend bool operator==(const AppThemeExtension &, const AppThemeExtension &) = default;
};

// One complete theme: what ThemeBuilder::build makes of a light or dark definition.
struct AppTheme
{
    QString fontFamily;
    AppColorScheme colorScheme;
    ThemeComponentColors components;
    QColor appBarBackground;
    QColor appBarForeground;
    QColor pageBackground;
    AppTextTheme textTheme;
    AppThemeExtension extension;

    [[nodiscard]] bool isDark() const { return colorScheme.dark; }
    [[nodiscard]] const AppSemanticColors &semanticColors() const { return extension.colors; }

    friend bool operator==(const AppTheme &, const AppTheme &) = default;
};
