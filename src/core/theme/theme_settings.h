#pragma once

#include "core/enums/enums.h"

// What the theme needs of the settings record: its `themeMode` field, and the settings service's
// updateTheme. The controller reaches the settings service only through this, so the real
// service is plugged in by start-up and tests use a recording fake.
class ThemeSettings
{
public:
    virtual ~ThemeSettings() = default;
    // The settings record's themeMode.
    [[nodiscard]] virtual AppThemeMode themeMode() const = 0;
    // Stores the mode in the settings record; throws when the record cannot be saved.
    virtual void updateTheme(AppThemeMode mode) = 0;
};

// Keeps the mode in memory only (light at first): for tests and tools that must not touch the
// stored settings.
class MemoryThemeSettings final : public ThemeSettings
{
public:
    [[nodiscard]] AppThemeMode themeMode() const override { return m_mode; }
    void updateTheme(AppThemeMode mode) override { m_mode = mode; }

private:
    AppThemeMode m_mode = AppThemeMode::light;
};
