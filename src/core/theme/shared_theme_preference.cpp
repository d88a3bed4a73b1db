/*
 * Leaves the chosen mode as a small JSON file for the window host; write() gets its path from
 * file() and absorbs what that throws.
 */
#include "core/theme/shared_theme_preference.h"

#include "core/exceptions/app_exception.h"
#include "core/utils/platform_paths.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

using namespace Qt::StringLiterals;

QString SharedThemePreference::file()
{
    const QString folder = PlatformPaths::dataFolder();
    if (folder.isEmpty())
        throw AppException(u"LOCALAPPDATA not found"_s);
    if (!QDir().mkpath(folder))
        throw AppException(u"Cannot create "_s + folder);
    return QDir(folder).filePath(u"theme_preference.json"_s);
}

void SharedThemePreference::write(AppThemeMode mode) noexcept
{
    try {
        const QByteArray json = QJsonDocument(QJsonObject{{u"themeMode"_s, static_cast<int>(mode)}})
                                    .toJson(QJsonDocument::Compact);
        // QSaveFile writes to a temporary file, and commit() puts it in place of the old one, so a
        // reader never meets half a text.
        QSaveFile out(file());
        if (out.open(QIODevice::WriteOnly)) {
            out.write(json);
            out.commit();
        }
    } catch (...) {
        // Deliberately silent: the preference file is a convenience for the window host.
    }
}
