/*
 * Checks that the data folder follows LOCALAPPDATA first, then XDG_DATA_HOME, then .local/share in
 * the home folder, and that a private folder is created without access for group or others.
 */
#include "core/utils/platform_paths.h"

#include "support/temp_data_folder.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(PlatformPaths, DataFolderFollowsEnvironment)
{
    const QByteArray oldLocal = qgetenv("LOCALAPPDATA");
    const QByteArray oldXdg = qgetenv("XDG_DATA_HOME");

    qputenv("LOCALAPPDATA", "/tmp/kv-local");
    // Both variables are set first to show which one wins; removing them in turn then uncovers the
    // next fallback.
    qputenv("XDG_DATA_HOME", "/tmp/kv-xdg");
    EXPECT_EQ(PlatformPaths::dataFolder(), u"/tmp/kv-local/Kavrel"_s);

    qunsetenv("LOCALAPPDATA");
    EXPECT_EQ(PlatformPaths::dataFolder(), u"/tmp/kv-xdg/Kavrel"_s);

    qunsetenv("XDG_DATA_HOME");
    EXPECT_EQ(PlatformPaths::dataFolder(), QDir::home().filePath(u".local/share/Kavrel"_s));

    qputenv("LOCALAPPDATA", oldLocal);
    qputenv("XDG_DATA_HOME", oldXdg);
}

TEST(PlatformPaths, PrivateFolderIsOwnerOnly)
{
    TempDataFolder folder;
    const QString path = QDir(folder.dataFolder()).filePath(u"nested/deeper"_s);
    // A missing path reports no permissions, so the permission check alone would pass if creation
    // had failed.
    ASSERT_TRUE(PlatformPaths::ensurePrivateFolder(path));
    const QFileInfo info(path);
    EXPECT_TRUE(info.isDir());
    EXPECT_EQ(info.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther
                                    | QFileDevice::WriteGroup | QFileDevice::WriteOther),
              QFileDevice::Permissions{});
}
