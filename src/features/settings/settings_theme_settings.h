#pragma once

#include "core/theme/theme_settings.h"

class SettingsService;

// The theme's view of the settings service: the record's themeMode, and updateTheme.
class SettingsThemeSettings final : public ThemeSettings
{
public:
    explicit SettingsThemeSettings(SettingsService &service) : m_service(service) {}

    [[nodiscard]] AppThemeMode themeMode() const override;
    void updateTheme(AppThemeMode mode) override;

private:
    SettingsService &m_service;
};
