#pragma once

#include "core/enums/enums.h"

#include <QString>

// The theme preference file "theme_preference.json" in the data folder, read by the native window
// host before the interface starts (nothing in this program reads it back). Its whole content is
// {"themeMode":<position>}: 0 system, 1 light, 2 dark.
class SharedThemePreference final
{
public:
    // The file's path; creates the data folder when missing. Throws AppException
    // "LOCALAPPDATA not found" when there is no data folder.
    [[nodiscard]] static QString file();

    // Replaces the file's content. Never fails: any error on the way is swallowed, since the
    // mode is applied and kept in the settings record either way.
    static void write(AppThemeMode mode) noexcept;
};
