#pragma once

#include "features/backup/backup_outcome.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class DriveBackupRepository;
class GoogleAuthService;
class Outbox;
struct StoreChange;

// The one way to back up to and restore from Google Drive: checks the key material, builds the
// encrypted file, moves it through Drive, restores it, reports each stage as a fraction with its
// text, runs the four-hourly automatic backup and disconnects Drive. Every request is answered
// with a BackupOutcome, never thrown.
//
// Backups and restores each have their own in-flight mark: a request meeting a running operation
// of its kind shares that operation's outcome; one meeting the other kind waits for it to end
// and then runs, so a restore is never answered with a backup's outcome (nor the reverse).
//
// Device values in settingsBox: `backup_scheduler_enabled` (the automatic backup is on),
// `last_backup_time` (local ISO-8601 time of this device's last successful backup) and
// `backup_set_aside_seen` (the last entry set aside as unreadable that a good backup or restore
// already followed).
//
// A backup never replaces the Drive copy on its own after data of a store it carries was set
// aside as unreadable (a salvaged store, a month store opened by the build itself): the copy in
// Drive may be the only whole one. Only a backup the user agreed to (replaceSetAside) does.
class BackupManager final : public QObject
{
    Q_OBJECT
public:
    using Progress = std::function<void(double fraction, QString stage)>;
    // The password typed for a restore; none when the prompt was cancelled.
    using AskPassphrase = std::function<QCoro::Task<std::optional<QString>>()>;
    // Asked before a verified backup replaces this device's data, with the time the backup was
    // made: bills filed after it are removed from this device. No: nothing changes.
    using ConfirmRestore = std::function<QCoro::Task<bool>(QDateTime backupTime)>;
    using Clock = std::function<QDateTime()>; // local now

    static constexpr auto SchedulerEnabledKey = "backup_scheduler_enabled";
    static constexpr auto LastBackupTimeKey = "last_backup_time";
    static constexpr auto SetAsideSeenKey = "backup_set_aside_seen";
    static constexpr std::chrono::seconds ScheduleInterval{4 * 60 * 60};

    static BackupManager &instance();
    // Null services: the process-wide ones.
    explicit BackupManager(DriveBackupRepository *drive = nullptr, GoogleAuthService *auth = nullptr,
                           Outbox *outbox = nullptr, Clock clock = {}, QObject *parent = nullptr);
    ~BackupManager() override;

    // Answers `dataSetAside`, uploading nothing, when stores of the backup had entries set aside
    // since the last good backup, unless `replaceSetAside`.
    QCoro::Task<BackupOutcome> backupNow(Progress onProgress = {}, bool replaceSetAside = false);
    QCoro::Task<BackupOutcome> restoreNow(Progress onProgress, AskPassphrase askPassphrase,
                                          ConfirmRestore confirmRestore = {});
    // A backup when the schedule is on, Drive is signed in and the last backup is absent or at
    // least four hours old. Never fails; a failed backup is only logged.
    QCoro::Task<> checkAndBackupIfNeeded();
    // Drive signed out and the schedule off; the key material and the last backup time stay.
    // Throws AppException when the credential store kept the sign-in (the schedule stays).
    QCoro::Task<> disconnectDrive();
    [[nodiscard]] std::optional<QDateTime> getLastBackupTime() const;
    [[nodiscard]] bool isSchedulerEnabled() const;
    // The stores of the backup with entries set aside since the last good backup or restore, in
    // the order met; empty when none.
    [[nodiscard]] QStringList setAsideSinceLastBackup() const;
    // What a restore writes in its own step beside the restored stores: the restored products
    // and running orders owed in `outbox`, and the set-aside entries marked seen.
    [[nodiscard]] static QList<StoreChange>
    changesOfARestore(Outbox &outbox, const QStringList &products, const QStringList &activeOrders);

private:
    class Flight;
    QCoro::Task<BackupOutcome> runBackup(Progress onProgress, bool replaceSetAside);
    // The newest set-aside entry now: a good backup or restore records it as seen.
    [[nodiscard]] static qint64 lastSetAsideId();
    void markSetAsideSeen(qint64 id);
    QCoro::Task<BackupOutcome> runRestore(Progress onProgress, AskPassphrase askPassphrase,
                                          ConfirmRestore confirmRestore);
    static QCoro::Task<BackupOutcome> join(std::shared_ptr<Flight> flight);
    [[nodiscard]] DriveBackupRepository &drive() const;
    [[nodiscard]] GoogleAuthService &auth() const;
    [[nodiscard]] QDateTime now() const;

    DriveBackupRepository *m_drive;
    GoogleAuthService *m_auth;
    Outbox *m_outbox;
    Clock m_clock;
    std::shared_ptr<Flight> m_backup;
    std::shared_ptr<Flight> m_restore;
};
