#pragma once

#include "core/enums/enums.h"

#include <functional>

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

// Keeps the mode in memory only (light at first): what the controller uses until start-up hands
// it the settings service.
class MemoryThemeSettings final : public ThemeSettings
{
public:
    [[nodiscard]] AppThemeMode themeMode() const override { return m_mode; }
    void updateTheme(AppThemeMode mode) override { m_mode = mode; }

private:
    AppThemeMode m_mode = AppThemeMode::light;
};

// Adapts two callables, so start-up plugs the settings service in with two lambdas.
class CallbackThemeSettings final : public ThemeSettings
{
public:
    CallbackThemeSettings(std::function<AppThemeMode()> read,
                          std::function<void(AppThemeMode)> update)
        : m_read(std::move(read)), m_update(std::move(update))
    {
    }
    [[nodiscard]] AppThemeMode themeMode() const override { return m_read(); }
    void updateTheme(AppThemeMode mode) override { m_update(mode); }

private:
    std::function<AppThemeMode()> m_read;
    std::function<void(AppThemeMode)> m_update;
};
