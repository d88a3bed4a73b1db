/*
 * Redirects two process-wide environment variables into a temporary directory and puts them back
 * on destruction, so nested instances must end in reverse order of creation.
 */
#include "support/temp_data_folder.h"

#include "core/utils/platform_paths.h"

#include <QDir>

using namespace Qt::StringLiterals;

TempDataFolder::TempDataFolder()
    : m_oldLocal(qgetenv("LOCALAPPDATA")), m_oldConfig(qgetenv("XDG_CONFIG_HOME")),
      m_hadLocal(qEnvironmentVariableIsSet("LOCALAPPDATA")),
      m_hadConfig(qEnvironmentVariableIsSet("XDG_CONFIG_HOME"))
{
    qputenv("LOCALAPPDATA", QDir(m_dir.path()).filePath(u"local"_s).toUtf8());
    qputenv("XDG_CONFIG_HOME", QDir(m_dir.path()).filePath(u"config"_s).toUtf8());
}

TempDataFolder::~TempDataFolder()
{
    // A variable that was absent before is removed again, not left set to an empty value.
    if (m_hadLocal)
        qputenv("LOCALAPPDATA", m_oldLocal);
    else
        qunsetenv("LOCALAPPDATA");
    if (m_hadConfig)
        qputenv("XDG_CONFIG_HOME", m_oldConfig);
    else
        qunsetenv("XDG_CONFIG_HOME");
}

QString TempDataFolder::dataFolder() const
{
    // Asks the production path code, so tests see the folder the program itself would use.
    return PlatformPaths::dataFolder();
}

QString TempDataFolder::supportDirectory() const
{
    return PlatformPaths::supportDirectory();
}
