#pragma once

#include "features/support/update_check_result.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AppExit;
class InstallerLauncher;
class QNetworkAccessManager;
class QTimer;

enum class UpdateInstallStage
{
    idle,
    downloading,
    verifying,
    launching,
    failed,
};

// The one update holder of the process: the last good check answer, checked at start and every
// six hours, and the installer flow (download, SHA-256 check, launch, exit). Everything is in
// memory except the post-update mark in `metadataBox`; `changed` follows every change.
//
// Downloads: only over HTTPS from the configured download hosts or the host of the update
// check's own root, redirects included (plain HTTP only to a loopback address, for the local
// cloud); the installer goes straight to a file in a
// folder private to this user and is digested as a stream. A download that receives nothing for
// the stall time fails.
class UpdateService final : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::seconds CheckInterval{21600};
    static constexpr std::chrono::seconds StallTimeout{30};
    static constexpr auto PendingPostUpdateRefreshKey = "pending_post_update_refresh";

    struct Dependencies
    {
        // The check; unset: UpdateRepository over the shared cloud client.
        std::function<QCoro::Task<UpdateCheckResult>(QString installedVersion)> check;
        // Unset: the application's version.
        std::function<QString()> installedVersion;
        std::shared_ptr<InstallerLauncher> launcher; // unset: the platform's
        std::shared_ptr<AppExit> exit;               // unset: the normal quit
        // Writes the post-update mark; unset: `metadataBox` in the local database. Failures are
        // ignored.
        std::function<void()> markPostUpdate;
        // The hosts installers may come from; unset: KAVREL_UPDATE_DOWNLOAD_HOSTS (separated by
        // commas or spaces), else the built-in host.
        std::optional<QStringList> downloadHosts;
        // The root the check asks; its host is always allowed. Unset: the cloud API root.
        std::function<QString()> checkRoot;
        // Where installers are written; unset: a new private folder under the system's temporary
        // folder.
        QString downloadFolder;
        std::chrono::milliseconds checkInterval = CheckInterval;
        std::chrono::milliseconds stallTimeout = StallTimeout;
    };

    static UpdateService &instance();
    // Tests: the app root reads this one instead (nullptr restores the shared one). The service
    // must outlive its registration.
    static void setInstance(UpdateService *service);

    explicit UpdateService(QObject *parent = nullptr);
    explicit UpdateService(Dependencies dependencies, QObject *parent = nullptr);
    ~UpdateService() override;

    // A check at once (not awaited) and one on every tick of a fresh periodic timer.
    void start();
    [[nodiscard]] bool isRunning() const;
    // Never fails: a failure logs "Update check skipped: <error>" and keeps the last result.
    QCoro::Task<> checkNow();

    [[nodiscard]] const std::optional<UpdateCheckResult> &lastResult() const { return m_lastResult; }
    [[nodiscard]] UpdateInstallStage stage() const { return m_stage; }
    [[nodiscard]] double progress() const { return m_progress; }
    [[nodiscard]] const std::optional<QString> &error() const { return m_error; }
    // The verified installer a build that installs nothing kept (none before one is).
    [[nodiscard]] const std::optional<QString> &downloadedInstaller() const
    {
        return m_downloadedInstaller;
    }
    [[nodiscard]] bool installs() const;

    [[nodiscard]] bool shouldPrompt() const;
    [[nodiscard]] bool isCleared() const;
    void dismiss();
    void clear();

    // Completes when the flow fails (or, on a build that installs nothing, once the installer is
    // verified and kept); on success elsewhere the application ends.
    QCoro::Task<> downloadAndInstall();
    void resetInstallState();
    // A required update whose download failed is put off until the next check answers: the
    // till goes on working meanwhile. Does nothing unless the last flow failed.
    void continueForNow();
    [[nodiscard]] bool continuedForNow() const { return m_continuedForNow; }

    // Lower-case hexadecimal SHA-256 of the file, read as a stream; throws AppException when the
    // file cannot be read.
    [[nodiscard]] static QString sha256Of(const QString &path);
    // Whether the installer may be fetched from this address.
    [[nodiscard]] bool downloadAllowed(const QUrl &url) const;

    // Tests: a result as if a check had answered it; an installer flow standing at this point.
    void setLastResultForTest(std::optional<UpdateCheckResult> result);
    void setInstallStateForTest(UpdateInstallStage stage, double progress,
                                std::optional<QString> error);

signals:
    void changed();

private:
    QCoro::Task<> download(QUrl url, QString path);
    void setStage(UpdateInstallStage stage);

    Dependencies m_deps;
    QStringList m_downloadHosts;
    QTimer *m_timer = nullptr;
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::optional<UpdateCheckResult> m_lastResult;
    UpdateInstallStage m_stage = UpdateInstallStage::idle;
    double m_progress = 0;
    std::optional<QString> m_error;
    std::optional<QString> m_dismissedVersion;
    std::optional<QString> m_clearedVersion;
    std::optional<QString> m_downloadedInstaller;
    bool m_continuedForNow = false;
};
