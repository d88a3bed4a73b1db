/*
 * Supplies the platform objects behind two interfaces, with the launcher chosen at compile time:
 * Windows builds get one that starts a detached process, other builds one that starts nothing and
 * reports false.
 */
#include "features/support/installer_launcher.h"

#include <QCoreApplication>
#include <QProcess>

namespace {

#ifdef Q_OS_WIN
class DetachedInstaller final : public InstallerLauncher
{
public:
    [[nodiscard]] bool installs() const override { return true; }
    bool startDetached(const QString &program, const QStringList &arguments) override
    {
        // The arguments go as a list, so one that contains spaces needs no quoting by the caller.
        return QProcess::startDetached(program, arguments);
    }
};
#else
class KeptInstaller final : public InstallerLauncher
{
public:
    [[nodiscard]] bool installs() const override { return false; }
    bool startDetached(const QString &, const QStringList &) override { return false; }
};
#endif

class QuitEventLoop final : public AppExit
{
public:
    // Only tells the event loop to return; the code after the call still runs.
    void exit(int code) override { QCoreApplication::exit(code); }
};

} // namespace

std::shared_ptr<InstallerLauncher> InstallerLauncher::platform()
{
#ifdef Q_OS_WIN
    return std::make_shared<DetachedInstaller>();
#else
    return std::make_shared<KeptInstaller>();
#endif
}

std::shared_ptr<AppExit> AppExit::platform()
{
    return std::make_shared<QuitEventLoop>();
}
