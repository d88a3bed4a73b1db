#pragma once

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class AuditLogService;
struct AppSettings;

// Turns the owner's backup password into the backup key and keeps the key with its salt, never
// the password, in the credential store ("backup_salt", "backup_derived_key", Base64), so that
// unattended backups run without asking. Static-only.
class BackupPassphraseService final
{
public:
    BackupPassphraseService() = delete;

    static constexpr int Iterations = 150000;
    static constexpr int SaltSize = 16;

    // A new random salt and the key derived from it replace the stored pair. Accepts any text
    // (the dialog enforces the password rules). All or nothing: the pair that was stored before
    // is kept in hand until both new entries read back, and is put back when they do not; then
    // this throws AppException, so a password is never reported as set while backups could not
    // use it, and salt and key never come from two different passwords.
    static QCoro::Task<> setPassphrase(QString passphrase);

    // The owner's password change: setPassphrase, then the audit entry "Changed backup
    // passphrase" (settings changed) by the cashier on record, else "Owner". When the pair could
    // not be stored the AppException passes on and nothing is audited.
    static QCoro::Task<> changePassphrase(QString passphrase, AuditLogService &audit,
                                          const AppSettings &settings);

    // PBKDF2-HMAC-SHA256 of the UTF-8 bytes exactly as typed: 150000 iterations, 32 bytes.
    [[nodiscard]] static QByteArray deriveKey(const QString &passphrase, const QByteArray &salt);

    // The stored bytes; none when the entry is missing, empty or not Base64.
    static QCoro::Task<std::optional<QByteArray>> getCachedDerivedKey();
    static QCoro::Task<std::optional<QByteArray>> getCachedSalt();

    // True when a non-empty derived key is stored (the salt is not looked at).
    static QCoro::Task<bool> isConfigured();

    // 16 bytes from the secure random source.
    [[nodiscard]] static QByteArray randomSalt();
};
