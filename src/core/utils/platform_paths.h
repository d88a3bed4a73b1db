#pragma once

#include <QString>

// Where Kavrel keeps its files. On Windows the data folder is %LOCALAPPDATA%\Kavrel; elsewhere
// $LOCALAPPDATA/Kavrel when that is set, else $XDG_DATA_HOME/Kavrel (~/.local/share/Kavrel).
// The support directory holds the key files: %APPDATA%\Kavrel on Windows, elsewhere
// $XDG_CONFIG_HOME/Kavrel (~/.config/Kavrel).
namespace PlatformPaths {

// Empty when no base folder can be found (LOCALAPPDATA missing on Windows).
[[nodiscard]] QString dataFolder();
[[nodiscard]] QString supportDirectory();

// Creates the folder with its parents and makes it private to the user (0700).
// Returns false when it cannot be created.
bool ensurePrivateFolder(const QString &path);

} // namespace PlatformPaths
