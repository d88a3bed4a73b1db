/*
 * Passes the theme's reads and writes of the mode straight to the settings service.
 */
#include "core/theme/settings_theme_settings.h"

#include "core/storage/settings_service.h"

AppThemeMode SettingsThemeSettings::themeMode() const
{
    return m_service.getSettings().themeMode;
}

void SettingsThemeSettings::updateTheme(AppThemeMode mode)
{
    m_service.updateTheme(mode);
}
