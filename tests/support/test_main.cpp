// The one runner of every test executable: widgets run on the offscreen platform, standard paths
// are in test mode, and no test touches the user's real data folder.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);

    // Any test that forgets its own TempDataFolder still lands in a throwaway folder. A test that
    // starts this executable again as a child (KAVREL_TEST_CHILD) hands it its own folder, and
    // often kills it: a child makes no folder of its own, which a kill would leave behind.
    std::optional<QTemporaryDir> sandbox;
    if (qEnvironmentVariableIsEmpty("KAVREL_TEST_CHILD")) {
        sandbox.emplace();
        qputenv("LOCALAPPDATA", QDir(sandbox->path()).filePath(QStringLiteral("local")).toUtf8());
        qputenv("XDG_CONFIG_HOME",
                QDir(sandbox->path()).filePath(QStringLiteral("config")).toUtf8());
        qputenv("XDG_DATA_HOME", QDir(sandbox->path()).filePath(QStringLiteral("data")).toUtf8());
        // Qt wants a private runtime folder; without one it warns on every start.
        const QString runtime = QDir(sandbox->path()).filePath(QStringLiteral("runtime"));
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kavrel"));
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
