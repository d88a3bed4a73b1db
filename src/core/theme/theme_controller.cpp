/*
 * Keeps the chosen theme mode, works out whether it means light or dark, and signals changes. A
 * new choice goes through service and repository to the stores and then to applyMode(); init() and
 * a desktop switch enter at applyMode() without storing anything. Creating the controller also
 * captures the desktop palette, so it has to happen before the application sets a palette of its
 * own.
 */
#include "core/theme/theme_controller.h"

#include "core/theme/shared_theme_preference.h"
#include "core/theme/theme_builder.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPalette>
#include <QSettings>

#include <optional>

using namespace Qt::StringLiterals;

void ThemeRepository::saveThemeMode(AppThemeMode mode)
{
    m_settings->updateTheme(mode);
    SharedThemePreference::write(mode);
}

AppThemeMode ThemeService::getPersistedMode() const
{
    return m_repository.settings().themeMode();
}

ThemeController &ThemeController::instance()
{
    static ThemeController *controller = [] {
        // Holds the mode in memory until the application hands over the settings record's view.
        auto settings = std::make_unique<MemoryThemeSettings>();
        auto *created = new ThemeController(*settings, {}, QCoreApplication::instance());
        // The service points at the settings object itself, so moving its owner leaves that
        // pointer valid.
        created->m_ownedSettings = std::move(settings);
        return created;
    }();
    return *controller;
}

ThemeController::ThemeController(ThemeSettings &settings, std::function<bool()> systemPrefersDark,
                                 QObject *parent)
    : QObject(parent), m_service(settings), m_systemPrefersDark(std::move(systemPrefersDark)),
      m_light(LightTheme::build()), m_darkTheme(DarkTheme::build())
{
    SystemColorScheme::captureDesktopPalette();
}

ThemeController::~ThemeController() = default;

void ThemeController::setSettings(std::unique_ptr<ThemeSettings> settings)
{
    if (!settings)
        return;
    // Repoint first: the assignment below destroys the old settings object, which the repository
    // would otherwise still refer to. The new record's mode is applied only by a later init().
    m_service.repository().setSettings(*settings);
    m_ownedSettings = std::move(settings);
}

void ThemeController::setSystemPrefersDark(std::function<bool()> systemPrefersDark)
{
    m_systemPrefersDark = std::move(systemPrefersDark);
    refreshSystemScheme();
}

void ThemeController::init()
{
    applyMode(m_service.getPersistedMode());
}

void ThemeController::setThemeMode(AppThemeMode mode)
{
    m_service.persistMode(mode); // throws before anything changes when the record cannot be saved
    applyMode(mode);
}

void ThemeController::refreshSystemScheme()
{
    applyMode(m_mode);
}

// Both fields are set before either signal, so a slot reads the new state. Going from light to
// system on a light desktop emits only modeChanged; when that desktop then turns dark, only
// themeChanged.
void ThemeController::applyMode(AppThemeMode mode)
{
    const bool modeChangedNow = mode != m_mode;
    const bool dark = resolveDark(mode);
    const bool themeChangedNow = dark != m_dark;
    m_mode = mode;
    m_dark = dark;
    if (modeChangedNow)
        emit modeChanged(mode);
    if (themeChangedNow)
        emit themeChanged(dark);
}

bool ThemeController::resolveDark(AppThemeMode mode) const
{
    switch (mode) {
    case AppThemeMode::dark:
        return true;
    case AppThemeMode::light:
        return false;
    case AppThemeMode::system:
        return m_systemPrefersDark ? m_systemPrefersDark() : SystemColorScheme::prefersDark();
    }
    // Reached only by a value that none of the cases names; it counts as light.
    return false;
}

namespace SystemColorScheme {
namespace {

std::optional<QPalette> &desktopPalette()
{
    static std::optional<QPalette> palette;
    return palette;
}

} // namespace

void captureDesktopPalette()
{
    // The first capture stays, so later calls do not pick up the application's own palette.
    // Without a GUI application nothing is captured.
    if (!desktopPalette() && qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        desktopPalette() = QGuiApplication::palette();
}

bool prefersDark()
{
#ifdef Q_OS_WIN
    const QSettings personalize(
        u"HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize"_s,
        QSettings::NativeFormat);
    // A missing value reads as 1, which means light.
    return personalize.value(u"AppsUseLightTheme"_s, 1).toInt() == 0;
#else
    captureDesktopPalette();
    if (!desktopPalette())
        return false;
    const QPalette &palette = *desktopPalette();
    // A window colour darker than its text means dark; equal lightness counts as light.
    return palette.color(QPalette::Window).lightness() <
           palette.color(QPalette::WindowText).lightness();
#endif
}

} // namespace SystemColorScheme
