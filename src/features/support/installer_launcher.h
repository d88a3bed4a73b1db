#pragma once

#include <QString>
#include <QStringList>

#include <memory>

// Starts a downloaded, verified installer. On Windows the installer runs detached (not waited
// for, not through a shell). Other builds install nothing: installs() is false and the update
// flow keeps the verified file for the user.
class InstallerLauncher
{
public:
    virtual ~InstallerLauncher() = default;

    [[nodiscard]] virtual bool installs() const = 0;
    // True once the process has started.
    virtual bool startDetached(const QString &program, const QStringList &arguments) = 0;

    // This platform's launcher.
    [[nodiscard]] static std::shared_ptr<InstallerLauncher> platform();
};

// Ends the application the normal way (the event loop returns, so the stores close), without the
// exit question of the window.
class AppExit
{
public:
    virtual ~AppExit() = default;
    virtual void exit(int code) = 0;

    [[nodiscard]] static std::shared_ptr<AppExit> platform();
};
