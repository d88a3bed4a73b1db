/*
 * Reads the theme from the service's record at each call and keeps no copy.
 */
#include "features/settings/settings_theme_settings.h"

#include "features/settings/settings_service.h"

AppThemeMode SettingsThemeSettings::themeMode() const
{
    return m_service.getSettings().themeMode;
}

void SettingsThemeSettings::updateTheme(AppThemeMode mode)
{
    m_service.updateTheme(mode);
}
