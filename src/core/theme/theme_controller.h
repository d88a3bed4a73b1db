#pragma once

#include "core/enums/enums.h"
#include "core/theme/app_theme.h"
#include "core/theme/theme_settings.h"

#include <QObject>

#include <functional>
#include <memory>

// Reads and stores the theme mode: the settings record first, then the preference file.
class ThemeRepository final
{
public:
    explicit ThemeRepository(ThemeSettings &settings) : m_settings(&settings) {}
    void setSettings(ThemeSettings &settings) { m_settings = &settings; }
    [[nodiscard]] ThemeSettings &settings() const { return *m_settings; }

    // Throws when the settings record cannot be updated; the file is then not written.
    void saveThemeMode(AppThemeMode mode);

private:
    ThemeSettings *m_settings;
};

class ThemeService final
{
public:
    explicit ThemeService(ThemeSettings &settings) : m_repository(settings) {}
    [[nodiscard]] ThemeRepository &repository() { return m_repository; }

    // The settings record's themeMode.
    [[nodiscard]] AppThemeMode getPersistedMode() const;
    void persistMode(AppThemeMode mode) { m_repository.saveThemeMode(mode); }

private:
    ThemeRepository m_repository;
};

// Holds the chosen theme mode and the two themes, built once. Starts in light, so whatever shows
// before the stored sign-in is restored (splash, sign-in screen) is light; init() then takes the
// mode of the settings record. Stores are synchronous here, so init and setThemeMode complete
// before they return.
//
// Widgets never hold theme colours: they read AppThemeContext when they paint, and themeChanged
// makes the design layer restyle and repaint the whole application.
class ThemeController final : public QObject
{
    Q_OBJECT
public:
    // Created on first use, over the process-wide settings service.
    static ThemeController &instance();

    // systemPrefersDark is asked whenever the mode is system (unset: the desktop palette).
    explicit ThemeController(ThemeSettings &settings, std::function<bool()> systemPrefersDark = {},
                             QObject *parent = nullptr);
    ~ThemeController() override;

    // Replaces the settings the mode is read from and stored to (tests, the gallery). The
    // controller takes ownership.
    void setSettings(std::unique_ptr<ThemeSettings> settings);
    void setSystemPrefersDark(std::function<bool()> systemPrefersDark);

    [[nodiscard]] AppThemeMode mode() const { return m_mode; }
    // The applied brightness: dark for dark, light for light, the desktop's for system.
    [[nodiscard]] bool isDark() const { return m_dark; }
    [[nodiscard]] const AppTheme &lightTheme() const { return m_light; }
    [[nodiscard]] const AppTheme &darkTheme() const { return m_darkTheme; }
    [[nodiscard]] const AppTheme &currentTheme() const { return m_dark ? m_darkTheme : m_light; }

    // Takes the settings record's mode. Called once the settings record is loaded.
    void init();
    // Stores the mode (settings record, then preference file), then applies it. Throws what the
    // settings update throws; the mode then stays as it was and the file is not written.
    void setThemeMode(AppThemeMode mode);
    // The desktop switched between light and dark; matters only while the mode is system.
    void refreshSystemScheme();

signals:
    void modeChanged(AppThemeMode mode);
    void themeChanged(bool dark); // the applied theme switched between light and dark

private:
    void applyMode(AppThemeMode mode);
    [[nodiscard]] bool resolveDark(AppThemeMode mode) const;

    std::unique_ptr<ThemeSettings> m_ownedSettings;
    ThemeService m_service;
    std::function<bool()> m_systemPrefersDark;
    AppTheme m_light;
    AppTheme m_darkTheme;
    AppThemeMode m_mode = AppThemeMode::light;
    bool m_dark = false;
};

namespace SystemColorScheme {
// Whether the desktop asks for dark applications: the Windows "apps use light theme" switch on
// Windows; elsewhere the desktop palette the application started with (dark window colour).
[[nodiscard]] bool prefersDark();
// Remembers the desktop palette; must run before the application sets its own palette.
void captureDesktopPalette();
} // namespace SystemColorScheme
