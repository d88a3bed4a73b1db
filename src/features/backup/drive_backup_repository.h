#pragma once

#include "features/backup/backup_outcome.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>

class GoogleAuthService;
class QNetworkAccessManager;
class QNetworkReply;
struct DriveApi;

// The pause before the second try, and how long a transfer may go without progress.
struct DriveTransferOptions
{
    std::chrono::milliseconds retryPause{500};
    std::chrono::milliseconds stallTimeout{60000};
};

// Moves the one backup file `kavrel_backup.tgx` in and out of the Drive application-data folder
// (Drive v3 files: list, create as a multipart upload, update as a media upload, get as full
// media). Each operation makes up to two tries, 0.5 s apart, when the first fails on the
// network. A transfer that makes no progress for 60 s is given up as a network failure, so a
// stalled connection never holds a backup for good. Every answer is a BackupOutcome; nothing
// throws. With two files of that name (another device made one too), the first listed is used.
class DriveBackupRepository final
{
public:
    static constexpr auto FileName = "kavrel_backup.tgx";
    static constexpr qsizetype ChunkSize = 65536;
    // The most of a download held for the UI thread at a time.
    static constexpr qint64 DownloadBufferSize = 1024 * 1024;

    using Progress = std::function<void(double)>; // a fraction from 0 to 1

    using Options = DriveTransferOptions;

    // What a failed Drive request came to: the HTTP status with Google's error reason and
    // message, or a failure below HTTP (no status: refused, dropped, timed out, stalled).
    struct Failure
    {
        int status = 0;
        QString reason;
        QString message;

        [[nodiscard]] QString text() const;
    };

    static DriveBackupRepository &instance();
    // Null auth: the process-wide Drive sign-in.
    explicit DriveBackupRepository(GoogleAuthService *auth = nullptr, Options options = {});
    ~DriveBackupRepository();
    DriveBackupRepository(const DriveBackupRepository &) = delete;
    DriveBackupRepository &operator=(const DriveBackupRepository &) = delete;

    // Replaces the backup file's content with `content` (creating the file when there is none).
    // Progress runs to 0.95 while the bytes are taken and reaches 1.0 once Drive accepted them.
    QCoro::Task<BackupOutcome> upload(QByteArray content, Progress onProgress = {});
    // The backup file's text as `data`. Progress follows the listed size (none without one),
    // then 1.0.
    QCoro::Task<BackupOutcome> download(Progress onProgress = {});

    [[nodiscard]] static BackupErrorType classify(const Failure &failure);

private:
    struct Answer;
    QCoro::Task<BackupOutcome> tryUpload(const QByteArray &content, const Progress &onProgress);
    QCoro::Task<BackupOutcome> tryDownload(const Progress &onProgress);
    // Waits for the reply, giving it up after the stall time without progress.
    QCoro::Task<Answer> finish(QNetworkReply *reply, const std::function<void()> &onData = {});
    QCoro::Task<Answer> findBackup(const DriveApi &api, bool withSize);
    [[nodiscard]] GoogleAuthService &auth() const;

    GoogleAuthService *m_auth;
    Options m_options;
    QNetworkAccessManager *m_network;
};
