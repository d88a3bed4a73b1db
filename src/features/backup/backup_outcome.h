#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The kinds of failure of a backup, a restore or a Drive operation; each has one text for the
// user (BackupOutcome::userMessage).
enum class BackupErrorType
{
    networkFailure,
    authExpired,
    notSignedIn,
    noBackupFound,
    corrupted,
    versionMismatch,
    quotaExceeded,
    cancelled,
    passphraseNotConfigured,
    passphraseRequired,
    // Data of this device was set aside as unreadable since the last good backup: the Drive copy
    // is kept unless the user agrees to replace it.
    dataSetAside,
    unknown,
};

[[nodiscard]] QString backupErrorTypeName(BackupErrorType type);

// The answer of every Drive and backup operation: never thrown, always answered.
struct BackupOutcome
{
    bool success = false;
    std::optional<QByteArray> data; // the file's text, for a download
    std::optional<BackupErrorType> errorType;
    QString message; // a technical detail for the debug log; never shown and never a secret
    // A restore: running orders of the file left out because they are closed on this device.
    int closedOrdersLeftOut = 0;

    [[nodiscard]] static BackupOutcome ok(std::optional<QByteArray> data = std::nullopt)
    {
        return BackupOutcome{true, std::move(data), std::nullopt, {}};
    }
    [[nodiscard]] static BackupOutcome failure(BackupErrorType type, QString message = {})
    {
        return BackupOutcome{false, std::nullopt, type, std::move(message)};
    }

    // What the screens show for a failed outcome.
    [[nodiscard]] QString userMessage() const;
};
