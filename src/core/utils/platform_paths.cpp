/*
 * Works out per-user folders from environment variables, with fallbacks under the home folder
 * outside Windows. The path functions create nothing; ensurePrivateFolder() does that for the path
 * it is given.
 */
#include "core/utils/platform_paths.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace {

QString env(const char *name)
{
    // Unset, empty and blank variables all come back empty, so callers need one test.
    return qEnvironmentVariable(name).trimmed();
}

} // namespace

namespace PlatformPaths {

QString dataFolder()
{
    const QString local = env("LOCALAPPDATA");
    if (!local.isEmpty())
        return QDir(local).filePath(u"Kavrel"_s);
#ifdef Q_OS_WIN
    return {};
#else
    QString base = env("XDG_DATA_HOME");
    if (base.isEmpty())
        base = QDir::home().filePath(u".local/share"_s);
    return QDir(base).filePath(u"Kavrel"_s);
#endif
}

QString supportDirectory()
{
#ifdef Q_OS_WIN
    const QString roaming = env("APPDATA");
    if (!roaming.isEmpty())
        return QDir(roaming).filePath(u"Kavrel"_s);
    return QDir(dataFolder()).filePath(u"support"_s);
#else
    QString base = env("XDG_CONFIG_HOME");
    if (base.isEmpty())
        base = QDir::home().filePath(u".config"_s);
    return QDir(base).filePath(u"Kavrel"_s);
#endif
}

bool ensurePrivateFolder(const QString &path)
{
    if (path.isEmpty())
        return false;
    // mkpath() also succeeds for an existing folder, so its permissions are set again on each
    // call.
    if (!QDir().mkpath(path))
        return false;
    // The owner needs the execute bit to enter the folder. A failure to set permissions also
    // answers false.
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                           | QFileDevice::ExeOwner);
}

} // namespace PlatformPaths
