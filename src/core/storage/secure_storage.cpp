/*
 * Reads, writes and deletes named text secrets, trying the operating system's credential store
 * first and turning to an encrypted local store when that gives no value or fails. The named
 * getters, savers and clearers are thin wrappers that end in readEntry, writeSecure or
 * deleteSecure, where the order of the two stores is decided. Those three reach the local store
 * through fallback(), which opens it on first need with a key that fallbackKey() reads from, or
 * creates in, a small file. The open store and its cipher are shared by all operations in the
 * process. Store errors are caught and logged at this level, so a missing value and an unreachable
 * one look alike except through the flags of readEntry.
 */
#include "core/storage/secure_storage.h"

#include "core/exceptions/app_exception.h"
#include "core/storage/hive_service.h"
#include "core/storage/keychain.h"
#include "core/storage/local_database.h"
#include "core/storage/store.h"
#include "core/storage/store_cipher.h"
#include "core/storage/store_error.h"
#include "core/utils/json_view.h"
#include "core/utils/platform_paths.h"
#include "core/utils/safe_map_parser.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonValue>
#include <QPointer>
#include <QSaveFile>
#include <QStringDecoder>

#include <exception>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The open fallback store and the cipher it was opened with (the store keeps a pointer to it,
// so a cipher lives as long as the process once a store uses it).
QPointer<Store> fallbackStore;
std::unique_ptr<StoreCipher> fallbackCipher;

// noquote() prints the text as it stands; without it QDebug would put quotes around the string and
// escape characters in it.
void log(const QString &line)
{
    qDebug().noquote() << line;
}

// Rethrows the stored exception so that the catch clauses can sort it by type. Clauses are tried
// in order, so StoreError comes first to give its own message. The pointer must not be null; the
// callers here pass std::current_exception() from inside a catch block, where one is active.
QString errorText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const StoreError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return u"unknown error"_s;
    }
}

// Writes the key file through a temporary file renamed over it, private to the user from the
// start, so that a crash never leaves a half-written key and no other account can read it.
void writeKeyFileAtomically(const QString &path, const QByteArray &text)
{
    // The data goes to a temporary file beside the target until commit() renames it. If a step
    // before that throws, the destructor discards the temporary file and an existing key file
    // stays as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw StoreError(StoreError::Kind::FileSystem,
                         u"cannot create %1: %2"_s.arg(path, file.errorString()));
    // Set before the first byte is written, so the key is not in the temporary file while it has
    // wider permissions.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // A short write skips commit(), because || stops at the first failure, so a truncated key does
    // not replace the file.
    if (file.write(text) != text.size() || !file.commit())
        throw StoreError(StoreError::Kind::FileSystem,
                         u"cannot write %1: %2"_s.arg(path, file.errorString()));
    // QSaveFile keeps the permissions of a file it replaces; the key file is always 0600.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// Turns an empty text into none, so that an entry stored as empty text reads the same as one that
// is not there.
std::optional<QString> nonEmpty(const QString &value)
{
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

// Drops the failure flags of readEntry, so its callers get none both for an entry that is not
// stored and for one that could not be read. The key is taken by value because a coroutine can
// outlive the caller's temporary across a wait.
QCoro::Task<std::optional<QString>> readSecure(QString key)
{
    const SecureStorage::ReadResult result = co_await SecureStorage::readEntry(key);
    co_return result.value;
}

// The fallback store's note that the credential store holds `key`.
QString keychainMark(const QString &key)
{
    // For example, session_token gives keychain_holds:session_token. The mark lives in the same
    // store as the fallback values, and the prefix keeps it apart from the entry's own key.
    return u"keychain_holds:"_s + key;
}

} // namespace

QString SecureStorage::keyFilePath()
{
    return PlatformPaths::supportDirectory() + u"/"_s + QString::fromLatin1(KeyFileName);
}

QByteArray SecureStorage::fallbackKey()
{
    const QString folder = PlatformPaths::supportDirectory();
    // mkpath also succeeds when the folder already exists. The folder is needed before the key
    // file can be created in it.
    if (!QDir().mkpath(folder))
        throw StoreError(StoreError::Kind::FileSystem, u"cannot create %1"_s.arg(folder));

    const QString path = keyFilePath();
    QFile file(path);
    if (file.exists()) {
        // A key file that exists but cannot be read is an error, not a reason to make a new key: a
        // new one would replace the key that the existing entries are sealed under.
        if (!file.open(QIODevice::ReadOnly))
            throw StoreError(StoreError::Kind::FileSystem,
                             u"cannot read %1: %2"_s.arg(path, file.errorString()));
        // Trimming lets a trailing newline pass. A file that is empty after it is treated like a
        // missing one and gets a new key below.
        const QByteArray text = file.readAll().trimmed();
        if (!text.isEmpty()) {
            // Strict decoding: without the abort flag, Qt skips invalid characters and would
            // return a different key from a damaged file.
            const auto decoded = QByteArray::fromBase64Encoding(
                text, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded)
                throw StoreError(StoreError::Kind::Unreadable,
                                 u"%1 does not hold Base64 text"_s.arg(path));
            return *decoded;
        }
    }
    // The key is returned only after it has been written. If the write throws, no store gets
    // sealed under a key that the next start could not find.
    const QByteArray key = StoreCipher::randomKey();
    writeKeyFileAtomically(path, key.toBase64());
    return key;
}

Store &SecureStorage::fallback()
{
    // The QPointer turns null when the Store object is destroyed, and a store that was closed
    // fails isOpen(); either case leads to a new lookup below.
    if (fallbackStore && fallbackStore->isOpen())
        return *fallbackStore;

    LocalDatabase &database = HiveService::database();
    const QString name = QString::fromLatin1(FallbackStoreName);
    // The database may already have this store open, for instance after this class dropped its own
    // pointer. Then it is reused, and neither the key file nor a new cipher is needed.
    Store *opened = database.openedStore(name);
    if (!opened || !opened->isOpen()) {
        auto cipher = std::make_unique<StoreCipher>(fallbackKey());
        // Under a lost or new local key nothing old can be read: set it aside and go on, so
        // tokens and PIN hashes can be stored again (the main database refuses instead).
        opened = database.openStore(name, cipher.get(), /*recovery*/ true,
                                    LocalDatabase::WrongKey::SetAside);
        // Ownership moves here only after openStore returned, since the store keeps the raw
        // pointer. If the opening throws, the local cipher is destroyed and the shared one is left
        // alone.
        fallbackCipher = std::move(cipher);
    }
    fallbackStore = opened;
    return *opened;
}

// Asks the credential store first and returns at once when it has a non-empty value. A missing
// entry, an empty value or a failure leads on to the fallback store; only a failure sets
// keychainFailed. An entry that neither store has thus gives no value with all flags false, and
// failed() is false.
QCoro::Task<SecureStorage::ReadResult> SecureStorage::readEntry(QString key)
{
    ReadResult result;
    const Keychain::Result keychain = co_await Keychain::instance().read(key);
    if (keychain.ok && !keychain.value.isEmpty()) {
        result.value = keychain.value;
        co_return result;
    }
    if (!keychain.ok && !keychain.notFound) {
        result.keychainFailed = true;
        // Without a credential service every entry fails alike: that is said once, not per key.
        if (!keychain.unavailable)
            log(u"❌ Keychain read failed for %1, trying local fallback: %2"_s.arg(key,
                                                                                  keychain.error));
        else
            Keychain::reportUnavailable(keychain.error);
    }
    try {
        // Anything but a JSON string counts as no value. A throw from opening or reading the store
        // lands in the catch below and sets fallbackFailed.
        const QJsonValue stored = fallback().value(key);
        result.value = nonEmpty(stored.isString() ? stored.toString() : QString());
        // The mark matters only when the credential store failed and the fallback has no value.
        // Example: an entry was written to the credential store earlier, which now fails; the mark
        // is found, so failed() is true. Without the mark, failed() is false and the entry counts
        // as not stored.
        result.keychainHoldsValue =
            !result.value && result.keychainFailed && fallback().containsKey(keychainMark(key));
    } catch (...) {
        result.fallbackFailed = true;
        log(u"❌ Fallback read also failed for %1: %2"_s.arg(key,
                                                            errorText(std::current_exception())));
    }
    co_return result;
}

// Stores the value in one place: the credential store, or the fallback store when that fails. It
// returns normally even if both writes fail, so a caller that needs to know must read the entry
// back.
QCoro::Task<> SecureStorage::writeSecure(QString key, QString value)
{
    const Keychain::Result keychain = co_await Keychain::instance().write(key, value);
    if (keychain.ok) {
        // Remember that the credential store holds this entry, so a later failing read of it is
        // reported as a failure and never as "not stored". A copy an earlier failed write left
        // in the fallback store goes: it is older than this value, and a failing read would
        // answer it (a backup key put back after a failed password change, say).
        try {
            Store &store = fallback();
            if (store.containsKey(key))
                store.removeAll({key});
            // Set last, so a throw while removing the old copy leaves the mark unwritten. The
            // value itself is already in the credential store by then, which is why a failure here
            // is only logged.
            store.putValue(keychainMark(key), true);
        } catch (...) {
            log(u"❌ Marking %1 as kept by the keychain failed: %2"_s.arg(
                key, errorText(std::current_exception())));
        }
        co_return;
    }
    if (keychain.unavailable)
        Keychain::reportUnavailable(keychain.error);
    else
        log(u"❌ Keychain write failed for %1, using local fallback: %2"_s.arg(key, keychain.error));
    try {
        fallback().putValue(key, QJsonValue(value));
    } catch (...) {
        log(u"❌ Fallback write also failed for %1: %2"_s.arg(key,
                                                             errorText(std::current_exception())));
    }
}

// Removes the entry from both stores. An entry that was not found, or a credential service that is
// unavailable, counts as removed as long as the fallback deletion succeeds.
QCoro::Task<bool> SecureStorage::deleteSecure(QString key)
{
    bool removed = true;
    const Keychain::Result keychain = co_await Keychain::instance().remove(key);
    if (keychain.unavailable) {
        Keychain::reportUnavailable(keychain.error);
    } else if (!keychain.ok && !keychain.notFound) {
        log(u"❌ Keychain delete failed for %1: %2"_s.arg(key, keychain.error));
        // A store that fails every job never held it (the fallback did); one that still answers
        // the entry kept it.
        const Keychain::Result left = co_await Keychain::instance().read(key);
        // Only a second read that returns a value proves that the entry is still there. If this
        // read fails too, the result stays true.
        if (left.ok && !left.value.isEmpty())
            removed = false;
    }
    // Always also from the fallback store, so that a stale copy there cannot resurface.
    try {
        // The mark goes with the value; left behind, it would make a later failing read report a
        // value that has been deleted.
        fallback().removeAll({key, keychainMark(key)});
    } catch (...) {
        log(u"❌ Fallback delete also failed for %1: %2"_s.arg(key,
                                                              errorText(std::current_exception())));
        removed = false;
    }
    co_return removed;
}

// --- session ----------------------------------------------------------------------------

QCoro::Task<std::optional<QString>> SecureStorage::getToken()
{
    std::optional<QString> token = co_await readSecure(QString::fromLatin1(SessionToken));
    if (!token)
        log(u"⚠️ No token found in storage"_s);
    co_return token;
}

QCoro::Task<> SecureStorage::saveToken(QString token)
{
    if (token.isEmpty()) {
        log(u"⚠️ Tried to save empty token"_s);
        co_return;
    }
    const QString key = QString::fromLatin1(SessionToken);
    co_await writeSecure(key, token);
    // The log line tells whether some value can be read after the write; it does not compare that
    // value with the token.
    const std::optional<QString> readBack = co_await readSecure(key);
    log(u"💾 Token saved: %1"_s.arg(readBack ? u"true"_s : u"false"_s));
}

QCoro::Task<> SecureStorage::clearToken()
{
    // The result of the deletion is dropped, as in the other clearers except clearGoogleAuth, so a
    // refused delete shows only in the log.
    co_await deleteSecure(QString::fromLatin1(SessionToken));
    log(u"🗑️ Token cleared"_s);
}

QCoro::Task<std::optional<QString>> SecureStorage::getRefreshToken()
{
    co_return co_await readSecure(QString::fromLatin1(RefreshToken));
}

QCoro::Task<> SecureStorage::saveRefreshToken(QString token)
{
    if (token.isEmpty())
        co_return;
    co_await writeSecure(QString::fromLatin1(RefreshToken), token);
}

QCoro::Task<> SecureStorage::clearRefreshToken()
{
    co_await deleteSecure(QString::fromLatin1(RefreshToken));
}

QCoro::Task<std::optional<QString>> SecureStorage::getUserId()
{
    co_return co_await readSecure(QString::fromLatin1(SessionUserId));
}

// Unlike the token savers, this has no check for empty text. An empty id is passed on, and reads
// treat an empty entry as not stored.
QCoro::Task<> SecureStorage::saveUserId(QString id)
{
    co_await writeSecure(QString::fromLatin1(SessionUserId), id);
}

QCoro::Task<> SecureStorage::clearUserId()
{
    co_await deleteSecure(QString::fromLatin1(SessionUserId));
}

QCoro::Task<> SecureStorage::clearSession()
{
    co_await clearToken();
    co_await clearRefreshToken();
    co_await clearUserId();
}

// --- PIN hashes, device id, backup material -----------------------------------------------

QCoro::Task<std::optional<QString>> SecureStorage::getOwnerPinHash()
{
    co_return co_await readSecure(QString::fromLatin1(OwnerPinHash));
}

QCoro::Task<> SecureStorage::saveOwnerPinHash(QString hash)
{
    co_await writeSecure(QString::fromLatin1(OwnerPinHash), hash);
}

QCoro::Task<> SecureStorage::clearOwnerPinHash()
{
    co_await deleteSecure(QString::fromLatin1(OwnerPinHash));
}

QCoro::Task<std::optional<QString>> SecureStorage::getManagerPinHash()
{
    co_return co_await readSecure(QString::fromLatin1(ManagerPinHash));
}

QCoro::Task<> SecureStorage::saveManagerPinHash(QString hash)
{
    co_await writeSecure(QString::fromLatin1(ManagerPinHash), hash);
}

QCoro::Task<> SecureStorage::clearManagerPinHash()
{
    co_await deleteSecure(QString::fromLatin1(ManagerPinHash));
}

QCoro::Task<std::optional<QString>> SecureStorage::getEmployeePinHash()
{
    co_return co_await readSecure(QString::fromLatin1(EmployeePinHash));
}

QCoro::Task<> SecureStorage::saveEmployeePinHash(QString hash)
{
    co_await writeSecure(QString::fromLatin1(EmployeePinHash), hash);
}

QCoro::Task<> SecureStorage::clearEmployeePinHash()
{
    co_await deleteSecure(QString::fromLatin1(EmployeePinHash));
}

// This class has no method that writes or clears this entry; it is only read.
QCoro::Task<std::optional<QString>> SecureStorage::getDeviceId()
{
    co_return co_await readSecure(QString::fromLatin1(DeviceId));
}

QCoro::Task<std::optional<QString>> SecureStorage::getBackupSalt()
{
    co_return co_await readSecure(QString::fromLatin1(BackupSalt));
}

QCoro::Task<std::optional<QString>> SecureStorage::getBackupDerivedKey()
{
    co_return co_await readSecure(QString::fromLatin1(BackupDerivedKey));
}

// The parameters come in the opposite order to the writes, and both are QString, so the compiler
// will not notice swapped arguments.
QCoro::Task<> SecureStorage::saveBackupKeyMaterial(QString derivedKey, QString salt)
{
    co_await writeSecure(QString::fromLatin1(BackupSalt), salt);
    co_await writeSecure(QString::fromLatin1(BackupDerivedKey), derivedKey);
}

QCoro::Task<> SecureStorage::clearBackupKeyMaterial()
{
    co_await deleteSecure(QString::fromLatin1(BackupSalt));
    co_await deleteSecure(QString::fromLatin1(BackupDerivedKey));
}

// --- Google Drive sign-in -----------------------------------------------------------------

QCoro::Task<> SecureStorage::saveGoogleAuth(QString accessToken, QString email,
                                            std::optional<QString> refreshToken,
                                            std::optional<QDateTime> expiresAt)
{
    co_await writeSecure(QString::fromLatin1(GoogleAccessToken), accessToken);
    if (refreshToken)
        co_await writeSecure(QString::fromLatin1(GoogleRefreshToken), *refreshToken);
    co_await writeSecure(QString::fromLatin1(GoogleUserEmail), email);
    if (expiresAt) {
        // The time is converted to the local zone first, because the text carries no offset and
        // getGoogleAuth reads it back as local time. Example: 10:00 UTC on a machine at UTC+2 is
        // stored as 12:00 and read as 12:00 local, the same instant.
        co_await writeSecure(QString::fromLatin1(GoogleTokenExpiry),
                             expiresAt->toLocalTime().toString(Qt::ISODateWithMs));
    } else {
        // A token of unknown life: an earlier token's expiry would vouch for it.
        co_await deleteSecure(QString::fromLatin1(GoogleTokenExpiry));
    }
}

QCoro::Task<std::optional<SecureStorage::GoogleAuth>> SecureStorage::getGoogleAuth()
{
    const std::optional<QString> access =
        co_await readSecure(QString::fromLatin1(GoogleAccessToken));
    const std::optional<QString> email = co_await readSecure(QString::fromLatin1(GoogleUserEmail));
    if (!access || !email)
        co_return std::nullopt;
    GoogleAuth auth;
    auth.accessToken = *access;
    auth.email = *email;
    auth.refreshToken = co_await readSecure(QString::fromLatin1(GoogleRefreshToken));
    if (const std::optional<QString> expiry =
            co_await readSecure(QString::fromLatin1(GoogleTokenExpiry))) {
        const QDateTime parsed = QDateTime::fromString(*expiry, Qt::ISODateWithMs);
        // An expiry text that does not parse is ignored: the sign-in is still returned, with
        // expiresAt left empty, like one saved without an expiry.
        if (parsed.isValid())
            auth.expiresAt = parsed.toLocalTime();
    }
    co_return auth;
}

QCoro::Task<> SecureStorage::clearGoogleAuth()
{
    bool removed = co_await deleteSecure(QString::fromLatin1(GoogleAccessToken));
    // The deletion stands before && on purpose. With removed first, one failure would
    // short-circuit and the remaining entries would not be deleted.
    removed = co_await deleteSecure(QString::fromLatin1(GoogleRefreshToken)) && removed;
    removed = co_await deleteSecure(QString::fromLatin1(GoogleUserEmail)) && removed;
    removed = co_await deleteSecure(QString::fromLatin1(GoogleTokenExpiry)) && removed;
    // Thrown after all four deletions were tried, so a failure leaves behind as little as
    // possible.
    if (!removed)
        throw AppException(u"The credential store did not remove the Google Drive sign-in"_s);
}

// --- vendor id ------------------------------------------------------------------------------

std::optional<QString> SecureStorage::vendorIdFromToken(const QString &token)
{
    if (token.isEmpty())
        return std::nullopt;
    const QStringList parts = token.split(u'.');
    if (parts.size() != 3)
        return std::nullopt;

    QByteArray payload = parts[1].toLatin1();
    // Base64 turns 3 bytes into 4 characters, so an unpadded text can leave a remainder of 0, 2 or
    // 3 but not 1. Five characters, for example, cannot be a whole encoding.
    if (payload.size() % 4 == 1)
        return std::nullopt;
    // JWTs leave out the padding, so it is put back to a multiple of four: 6 characters get two
    // signs, 7 get one, 8 get none.
    while (payload.size() % 4 != 0)
        payload.append('=');
    // The URL alphabet uses - and _ where plain Base64 has + and /, so the plain variant would
    // reject valid payloads.
    const auto decoded = QByteArray::fromBase64Encoding(
        payload, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;

    QStringDecoder utf8(QStringDecoder::Utf8);
    // The decoding happens in this assignment, so hasError() says something about the payload only
    // after it.
    const QString text = utf8(*decoded);
    if (utf8.hasError())
        return std::nullopt;
    const std::optional<JsonDocument> json = JsonDocument::tryParse(text.toUtf8());
    if (!json || !json->root().isObject())
        return std::nullopt;
    return SafeMapParser::safeStringOrNull(json->root()["sub"]);
}

QCoro::Task<std::optional<QString>> SecureStorage::getVendorId()
{
    const std::optional<QString> token = co_await getToken();
    if (!token)
        co_return std::nullopt;
    co_return vendorIdFromToken(*token);
}

// After this call the next fallback() asks the database for the store again and, if it is not open
// there, reads the key file anew.
void SecureStorage::resetForTesting()
{
    fallbackStore.clear();
    // The cipher is kept alive: a store closed by the database reset may still point to it.
    static std::vector<std::unique_ptr<StoreCipher>> retired;
    if (fallbackCipher)
        retired.push_back(std::move(fallbackCipher));
}
