#include "features/backup/backup_passphrase_service.h"

#include "core/exceptions/app_exception.h"
#include "core/storage/secure_storage.h"
#include "features/backup/backup_crypto.h"
#include "features/staff/audit_log_service.h"
#include "models/app_settings.h"
#include "models/audit_log_entry.h"

#include <QDebug>

using namespace Qt::StringLiterals;

namespace {

std::optional<QByteArray> decodeEntry(const std::optional<QString> &text, const char *entry)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    const auto decoded =
        QByteArray::fromBase64Encoding(text->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty()) {
        qWarning().noquote() << u"⚠️ The stored %1 is not Base64 and is ignored"_s.arg(
            QString::fromLatin1(entry));
        return std::nullopt;
    }
    return decoded.decoded;
}

} // namespace

QByteArray BackupPassphraseService::randomSalt()
{
    return BackupCrypto::randomBytes(SaltSize);
}

QByteArray BackupPassphraseService::deriveKey(const QString &passphrase, const QByteArray &salt)
{
    return BackupCrypto::pbkdf2Sha256(passphrase.toUtf8(), salt, Iterations,
                                      BackupCrypto::KeySize);
}

QCoro::Task<> BackupPassphraseService::setPassphrase(QString passphrase)
{
    // The pair in use now, as stored: it goes back in place when the new one does not hold.
    const std::optional<QString> oldSalt = co_await SecureStorage::getBackupSalt();
    const std::optional<QString> oldKey = co_await SecureStorage::getBackupDerivedKey();

    const QByteArray salt = randomSalt();
    const QByteArray key = deriveKey(passphrase, salt);
    co_await SecureStorage::saveBackupKeyMaterial(QString::fromLatin1(key.toBase64()),
                                                  QString::fromLatin1(salt.toBase64()));
    // The credential store reports no failures: read the pair back before calling it set.
    const auto storedKey = co_await getCachedDerivedKey();
    const auto storedSalt = co_await getCachedSalt();
    if (storedKey == key && storedSalt == salt)
        co_return;

    // A new salt beside the old key (or the reverse) opens no backup at all, and the next backup
    // would replace the one file in Drive with a file nobody can read.
    qWarning().noquote() << u"❌ The new backup password did not read back; the previous one "
                            u"stays in use"_s;
    if (oldSalt || oldKey) // an empty entry reads as none, as the missing one did
        co_await SecureStorage::saveBackupKeyMaterial(oldKey.value_or(QString()),
                                                      oldSalt.value_or(QString()));
    else
        co_await SecureStorage::clearBackupKeyMaterial();
    throw AppException(u"The backup password could not be saved. Please try again."_s);
}

QCoro::Task<> BackupPassphraseService::changePassphrase(QString passphrase, AuditLogService &audit,
                                                        const AppSettings &settings)
{
    co_await setPassphrase(std::move(passphrase));
    QString actor = settings.assignedCashier;
    if (actor.isEmpty())
        actor = settings.selectedCashier;
    if (actor.isEmpty())
        actor = u"Owner"_s;
    audit.record(AuditActionType::settingsChanged, actor, u"Changed backup passphrase"_s);
}

QCoro::Task<std::optional<QByteArray>> BackupPassphraseService::getCachedDerivedKey()
{
    co_return decodeEntry(co_await SecureStorage::getBackupDerivedKey(),
                          SecureStorage::BackupDerivedKey);
}

QCoro::Task<std::optional<QByteArray>> BackupPassphraseService::getCachedSalt()
{
    co_return decodeEntry(co_await SecureStorage::getBackupSalt(), SecureStorage::BackupSalt);
}

QCoro::Task<bool> BackupPassphraseService::isConfigured()
{
    const auto stored = co_await SecureStorage::getBackupDerivedKey();
    co_return stored && !stored->isEmpty();
}
