/*
 * Puts the light and dark themes together from fixed colour values. LightTheme and DarkTheme each
 * fill the component colours, take a scheme and hand both to ThemeBuilder::build(), which copies
 * them into one AppTheme and derives the text styles from the component text colours.
 * DashboardTheme starts from a finished theme instead and recolours a copy. Nothing is cached
 * here: each call makes a new value for the caller to keep.
 */
#include "core/theme/theme_builder.h"

namespace {

// fromRgb() ignores the alpha byte, so the result is opaque whatever that byte holds; translucent
// colours go through withOpacity().
QColor rgb(QRgb value)
{
    return QColor::fromRgb(value);
}

TextStyle style(qreal size, int weight, qreal height, const QColor &color)
{
    // The 0 is the letter spacing. Fields are filled by position, so reordering TextStyle would
    // shift these values.
    return TextStyle{FontFamilies::plexSans, size, weight, height, 0, color};
}

AppColorScheme lightScheme()
{
    AppColorScheme s;
    s.dark = false;
    s.primary = rgb(0xFF2563EB);
    s.onPrimary = rgb(0xFFFFFFFF);
    s.primaryContainer = rgb(0xFFDBEAFE);
    s.onPrimaryContainer = rgb(0xFF1E40AF);
    s.secondary = rgb(0xFF4FA3A5);
    s.onSecondary = rgb(0xFFFFFFFF);
    s.secondaryContainer = rgb(0xFFCCFBF1);
    s.onSecondaryContainer = rgb(0xFF0F766E);
    s.tertiary = rgb(0xFF9A8FD6);
    s.onTertiary = rgb(0xFFFFFFFF);
    s.tertiaryContainer = rgb(0xFFEDE9FE);
    s.onTertiaryContainer = rgb(0xFF5B21B6);
    s.error = rgb(0xFFD65C5C);
    s.onError = rgb(0xFFFFFFFF);
    s.errorContainer = rgb(0xFFFEE2E2);
    s.onErrorContainer = rgb(0xFF991B1B);
    s.surface = rgb(0xFFFFFFFF);
    s.onSurface = rgb(0xFF2A2F36);
    s.surfaceContainerHighest = rgb(0xFFF3F4F6);
    s.onSurfaceVariant = rgb(0xFF000000);
    s.outline = rgb(0xFFDDE2EA);
    s.outlineVariant = rgb(0xFFD1D5DB);
    s.shadow = withOpacity(rgb(0xFF000000), 0.10);
    s.scrim = withOpacity(rgb(0xFF000000), 0.50);
    s.inverseSurface = rgb(0xFF111827);
    s.onInverseSurface = rgb(0xFFFFFFFF);
    s.inversePrimary = rgb(0xFF60A5FA);
    s.surfaceTint = rgb(0xFF2563EB);
    return s;
}

// Starts from the light scheme, so a colour not set below, such as onPrimary or onError, follows
// any change made in lightScheme().
AppColorScheme darkScheme()
{
    AppColorScheme s = lightScheme(); // secondary, tertiary and error keep their colours
    s.dark = true;
    s.primary = rgb(0xFF3B82F6);
    s.primaryContainer = rgb(0xFF1E3A8A);
    s.onPrimaryContainer = rgb(0xFFDBEAFE);
    s.secondaryContainer = rgb(0xFF1E3A3A);
    s.onSecondaryContainer = rgb(0xFFCCFBF1);
    s.tertiaryContainer = rgb(0xFF3A2F5C);
    s.onTertiaryContainer = rgb(0xFFEDE9FE);
    s.errorContainer = rgb(0xFF4A2426);
    s.onErrorContainer = rgb(0xFFFEE2E2);
    s.surface = rgb(0xFF1B1F26);
    s.onSurface = rgb(0xFFE8EAED);
    s.surfaceContainerHighest = rgb(0xFF2D323C);
    s.onSurfaceVariant = rgb(0xFFA8B0BC);
    s.outline = rgb(0xFF363C46);
    s.outlineVariant = rgb(0xFF2A2F38);
    // Full black here, against 10 % black in the light scheme.
    s.shadow = rgb(0xFF000000);
    s.scrim = withOpacity(rgb(0xFF000000), 0.70);
    s.inverseSurface = rgb(0xFFFFFFFF);
    s.onInverseSurface = rgb(0xFF2A2F36);
    s.inversePrimary = rgb(0xFF2563EB);
    s.surfaceTint = rgb(0xFF3B82F6);
    return s;
}

} // namespace

// Text takes its colours from the components, not from the scheme's onSurface and
// onSurfaceVariant. Both themes below give the two pairs equal values, so change them together.
// Heights are multiples of the size: bodyMedium, 14 px at 1.5, has a 21 px line.
AppTextTheme ThemeBuilder::textTheme(const ThemeComponentColors &components)
{
    const QColor t = components.textPrimary;
    const QColor s = components.textSecondary;
    AppTextTheme theme;
    theme.displayLarge = style(28, 700, 1.2, t);
    theme.displayMedium = style(24, 700, 1.2, t);
    theme.displaySmall = style(20, 700, 1.2, t);
    theme.headlineMedium = style(18, 600, 1.3, t);
    theme.headlineSmall = style(16, 600, 1.3, t);
    theme.titleLarge = style(16, 600, 1.4, t);
    theme.titleMedium = style(14, 600, 1.4, t);
    theme.titleSmall = style(12, 600, 1.4, t);
    theme.bodyLarge = style(16, 400, 1.5, t);
    theme.bodyMedium = style(14, 400, 1.5, s);
    theme.bodySmall = style(12, 400, 1.5, s);
    // White in both themes, as it does not come from the components.
    theme.labelLarge = style(15, 600, 1.4, Qt::white);
    theme.labelMedium = style(13, 500, 1.4, s);
    theme.labelSmall = style(11, 500, 1.4, s);
    return theme;
}

AppTheme ThemeBuilder::build(const QColor &appBarBackground, const QColor &appBarForeground,
                             const AppColorScheme &colorScheme,
                             const ThemeComponentColors &components, const QColor &pageBackground,
                             const AppSemanticColors &semanticColors)
{
    AppTheme theme;
    theme.fontFamily = FontFamilies::plexSans;
    theme.colorScheme = colorScheme;
    theme.components = components;
    theme.appBarBackground = appBarBackground;
    theme.appBarForeground = appBarForeground;
    theme.pageBackground = pageBackground;
    theme.textTheme = textTheme(components);
    theme.extension = AppThemeExtension{semanticColors};
    return theme;
}

// dialog and bottomSheet are not set here and keep the defaults of ThemeComponentColors.
AppTheme LightTheme::build()
{
    ThemeComponentColors components;
    components.card = rgb(0xFFFFFFFF);
    components.divider = rgb(0xFFDDE2EA);
    components.textPrimary = rgb(0xFF2A2F36);
    components.textSecondary = rgb(0xFF000000);
    return ThemeBuilder::build(rgb(0xFFFFFFFF), rgb(0xFF2A2F36), lightScheme(), components,
                               rgb(0xFFF7F8FA), AppSemanticColors::light());
}

AppTheme DarkTheme::build()
{
    ThemeComponentColors components;
    // Surfaces get lighter step by step from the page through card and dialog to bottom sheet:
    // 14171C, 20242C, 262B34, 2D323C.
    components.card = rgb(0xFF20242C);
    components.dialog = rgb(0xFF262B34);
    components.bottomSheet = rgb(0xFF2D323C);
    components.divider = rgb(0xFF363C46);
    components.textPrimary = rgb(0xFFE8EAED);
    components.textSecondary = rgb(0xFFA8B0BC);
    return ThemeBuilder::build(rgb(0xFF1B1F26), rgb(0xFFE8EAED), darkScheme(), components,
                               rgb(0xFF14171C), AppSemanticColors::dark());
}

// Only scheme colours and the page background change; text styles, component colours and app bar
// colours stay those of the given theme. The palette is read from the untouched original, while
// the changes go into the copy.
AppTheme DashboardTheme::of(const AppTheme &theme)
{
    const AppSemanticColors &c = theme.semanticColors();
    AppTheme result = theme;
    result.colorScheme.primary = c.accent;
    result.colorScheme.onPrimary = c.onAccent;
    result.colorScheme.secondary = c.dashboardSecondary;
    result.colorScheme.onSecondary = c.onAccent;
    result.colorScheme.tertiary = c.dashboardTertiary;
    result.colorScheme.onTertiary = c.ink;
    result.colorScheme.surface = c.paperCard;
    result.colorScheme.onSurface = c.ink;
    result.pageBackground = c.paperBackground;
    return result;
}
