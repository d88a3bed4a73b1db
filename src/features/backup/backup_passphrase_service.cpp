#include "features/backup/backup_passphrase_service.h"

#include "core/exceptions/app_exception.h"
#include "core/storage/secure_storage.h"
#include "features/backup/backup_crypto.h"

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
    const QByteArray salt = randomSalt();
    const QByteArray key = deriveKey(passphrase, salt);
    co_await SecureStorage::saveBackupKeyMaterial(QString::fromLatin1(key.toBase64()),
                                                  QString::fromLatin1(salt.toBase64()));
    // The credential store reports no failures: read the pair back before calling it set.
    const auto storedKey = co_await getCachedDerivedKey();
    const auto storedSalt = co_await getCachedSalt();
    if (storedKey != key || storedSalt != salt)
        throw AppException(u"The backup password could not be saved. Please try again."_s);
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
