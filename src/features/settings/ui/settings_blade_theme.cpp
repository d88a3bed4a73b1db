/*
 * Turns the applied theme into the colours and the field style sheet of the settings widgets. A
 * painted widget follows the theme by calling of() at each paint, since every call builds a fresh
 * copy. A style sheet holds its colours as text, so styleFields has to set it anew when the theme
 * changes.
 */
#include "features/settings/ui/settings_blade_theme.h"

#include "core/theme/theme_controller.h"
#include "design/theme/app_theme_context.h"

#include <QWidget>

using namespace Qt::StringLiterals;

SettingsBladeTheme SettingsBladeTheme::of()
{
    const auto &c = AppThemeContext::semanticColors();
    SettingsBladeTheme t;
    t.dark = AppThemeContext::isDarkMode();
    t.accent = c.accent;
    t.onAccent = c.onAccent;
    t.primaryContainer = c.accent;
    t.primaryContainer.setAlphaF(0.14);
    t.surface = c.surface;
    t.background = c.appBackground;
    t.border = c.border;
    t.text = c.textPrimary;
    t.muted = c.textSecondary;
    t.inputFill = t.dark ? c.surfaceElevated : QColor(Qt::white);
    t.switchTrackOff = c.border;
    t.switchTrackOff.setAlphaF(0.6);
    return t;
}

QString SettingsBladeTheme::fieldStyleSheet()
{
    const SettingsBladeTheme t = of();
    // HexArgb keeps the fill's alpha; the plain name() used for the other colours writes #RRGGBB
    // without it.
    const QString fill = t.inputFill.name(QColor::HexArgb);
    return uR"(
QLineEdit, QPlainTextEdit {
    background: %1; color: %2; border: 1px solid %3; border-radius: 0px; padding: 7px 9px;
    font-size: 13px; selection-background-color: %4;
}
QLineEdit:focus, QPlainTextEdit:focus { border: 1.5px solid %4; }
QLineEdit:disabled { color: %5; }
)"_s.arg(fill, t.text.name(), t.border.name(), t.accent.name(), t.muted.name());
}

void SettingsBladeTheme::styleFields(QWidget *widget)
{
    widget->setStyleSheet(fieldStyleSheet());
    // The widget is the connection's context, so the connection ends when the widget is destroyed.
    QObject::connect(&ThemeController::instance(), &ThemeController::themeChanged, widget,
                     [widget] { widget->setStyleSheet(fieldStyleSheet()); });
}
