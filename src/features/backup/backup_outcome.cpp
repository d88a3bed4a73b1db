/*
 * Turns the failure kinds into text: a fixed identifier for log lines and a sentence for the user.
 * Both functions switch over the enumerators without a default, so a compiler that warns about
 * unhandled enumerators points here when a kind is added.
 */
#include "features/backup/backup_outcome.h"

using namespace Qt::StringLiterals;

QString backupErrorTypeName(BackupErrorType type)
{
    switch (type) {
    case BackupErrorType::networkFailure: return u"networkFailure"_s;
    case BackupErrorType::authExpired: return u"authExpired"_s;
    case BackupErrorType::notSignedIn: return u"notSignedIn"_s;
    case BackupErrorType::noBackupFound: return u"noBackupFound"_s;
    case BackupErrorType::corrupted: return u"corrupted"_s;
    case BackupErrorType::versionMismatch: return u"versionMismatch"_s;
    case BackupErrorType::quotaExceeded: return u"quotaExceeded"_s;
    case BackupErrorType::cancelled: return u"cancelled"_s;
    case BackupErrorType::passphraseNotConfigured: return u"passphraseNotConfigured"_s;
    case BackupErrorType::passphraseRequired: return u"passphraseRequired"_s;
    case BackupErrorType::dataSetAside: return u"dataSetAside"_s;
    case BackupErrorType::unknown: return u"unknown"_s;
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return u"unknown"_s;
}

QString BackupOutcome::userMessage() const
{
    // An outcome without an error type, which includes a successful one, is treated as unknown, so
    // call this for failures.
    switch (errorType.value_or(BackupErrorType::unknown)) {
    case BackupErrorType::networkFailure:
        return u"Could not reach Google Drive — check your connection"_s;
    case BackupErrorType::authExpired:
        return u"Your Google Drive connection expired — please reconnect"_s;
    case BackupErrorType::notSignedIn: return u"Connect Google Drive first"_s;
    case BackupErrorType::noBackupFound: return u"No backup found for this account"_s;
    case BackupErrorType::corrupted: return u"This backup is corrupted and cannot be restored"_s;
    case BackupErrorType::versionMismatch:
        return u"This backup was made by an incompatible app version"_s;
    case BackupErrorType::quotaExceeded: return u"Google Drive storage is full"_s;
    case BackupErrorType::cancelled: return u"Cancelled"_s;
    case BackupErrorType::passphraseNotConfigured: return u"Set a backup password first"_s;
    // One text for both causes, because a wrong key and damaged data can fail decryption in the
    // same way: the padding does not check.
    case BackupErrorType::passphraseRequired:
        return u"Incorrect backup password, or this backup is corrupted"_s;
    case BackupErrorType::dataSetAside:
        return u"Some data on this device could not be read — the Drive backup was kept"_s;
    // Leaves the switch for the general text below, which also answers values outside the
    // enumerators.
    case BackupErrorType::unknown: break;
    }
    return u"Something went wrong — please try again"_s;
}
