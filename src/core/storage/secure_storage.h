#pragma once

#include <QDateTime>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class Store;

// The system's secrets (cloud tokens, PIN hashes, backup key material, the Drive sign-in), each
// one named text entry of the operating system's credential store (Keychain). Where that store
// fails, the entry lives in the fallback store `secure_storage_fallback` of the local database,
// sealed under a key of its own kept in `.kavrel_local_key` in the support directory.
//
// Callers never see failures: reads answer none, writes and deletes return normally, and every
// failure is one log line naming the entry (never its value). Callers that guard access (the
// PIN services) use readEntry() to tell "not stored" from "could not be read".
//
// Static-only; every operation runs on the UI thread. Store work is synchronous, so the
// fallback store and its key file are made exactly once even when operations interleave at
// their credential-store waits.
class SecureStorage final
{
public:
    SecureStorage() = delete;

    static constexpr auto SessionToken = "session_token";
    static constexpr auto RefreshToken = "refresh_token";
    static constexpr auto SessionUserId = "session_user_id";
    static constexpr auto OwnerPinHash = "owner_pin_hash";
    static constexpr auto ManagerPinHash = "manager_pin_hash";
    static constexpr auto EmployeePinHash = "employee_pin_hash";
    static constexpr auto DeviceId = "device_id";
    static constexpr auto BackupSalt = "backup_salt";
    static constexpr auto BackupDerivedKey = "backup_derived_key";
    static constexpr auto GoogleAccessToken = "google_access_token";
    static constexpr auto GoogleRefreshToken = "google_refresh_token";
    static constexpr auto GoogleUserEmail = "google_user_email";
    static constexpr auto GoogleTokenExpiry = "google_token_expiry";

    static constexpr auto FallbackStoreName = "secure_storage_fallback";
    static constexpr auto KeyFileName = ".kavrel_local_key";

    // The answer of one read, with what went wrong on the way.
    struct ReadResult
    {
        std::optional<QString> value; // none: not stored, or could not be read
        bool keychainFailed = false;  // the credential store failed (not "no such entry")
        bool fallbackFailed = false;  // the fallback store could not be opened or read
        // The credential store failed while it holds a value this installation wrote there.
        bool keychainHoldsValue = false;
        // None because the value could not be reached: the fallback store, where entries live
        // while the credential store fails, could not be read, or the credential store failed
        // while holding the entry. "No value" must not be trusted then.
        [[nodiscard]] bool failed() const
        {
            return !value && (fallbackFailed || keychainHoldsValue);
        }
    };

    // The checked read behind every get*: the same steps, with the failures reported.
    static QCoro::Task<ReadResult> readEntry(QString key);

    static QCoro::Task<std::optional<QString>> getToken();
    static QCoro::Task<> saveToken(QString token); // an empty token is not stored
    static QCoro::Task<> clearToken();
    static QCoro::Task<std::optional<QString>> getRefreshToken();
    static QCoro::Task<> saveRefreshToken(QString token); // an empty token is not stored
    static QCoro::Task<> clearRefreshToken();
    static QCoro::Task<std::optional<QString>> getUserId();
    static QCoro::Task<> saveUserId(QString id);
    static QCoro::Task<> clearUserId();

    static QCoro::Task<std::optional<QString>> getOwnerPinHash();
    static QCoro::Task<> saveOwnerPinHash(QString hash);
    static QCoro::Task<> clearOwnerPinHash();
    static QCoro::Task<std::optional<QString>> getManagerPinHash();
    static QCoro::Task<> saveManagerPinHash(QString hash);
    static QCoro::Task<> clearManagerPinHash();
    static QCoro::Task<std::optional<QString>> getEmployeePinHash();
    static QCoro::Task<> saveEmployeePinHash(QString hash);
    static QCoro::Task<> clearEmployeePinHash();

    static QCoro::Task<std::optional<QString>> getDeviceId(); // kept by older installations
    static QCoro::Task<std::optional<QString>> getBackupSalt();
    static QCoro::Task<std::optional<QString>> getBackupDerivedKey();

    // Writes `backup_salt`, then `backup_derived_key` (both Base64 text).
    static QCoro::Task<> saveBackupKeyMaterial(QString derivedKey, QString salt);
    // Deletes `backup_salt` and `backup_derived_key`.
    static QCoro::Task<> clearBackupKeyMaterial();

    struct GoogleAuth
    {
        QString accessToken;
        std::optional<QString> refreshToken;
        QString email;
        std::optional<QDateTime> expiresAt; // local time
        friend bool operator==(const GoogleAuth &, const GoogleAuth &) = default;
    };
    // Writes the access token; the refresh token when given (an earlier one stays otherwise);
    // the e-mail; the expiry (ISO-8601 text of the local time) when given, else an earlier
    // expiry is removed, since it belongs to another token.
    static QCoro::Task<> saveGoogleAuth(QString accessToken, QString email,
                                        std::optional<QString> refreshToken,
                                        std::optional<QDateTime> expiresAt);
    // None unless both the access token and the e-mail are stored.
    static QCoro::Task<std::optional<GoogleAuth>> getGoogleAuth();
    // Throws AppException when the credential store refused to remove an entry: the sign-in may
    // still be there.
    static QCoro::Task<> clearGoogleAuth();

    // Sign-out: the access token, refresh token and user id go; PIN hashes, backup material
    // and the Drive sign-in stay.
    static QCoro::Task<> clearSession();

    // The `sub` claim of the access token (a JWT) as text; none for a missing or malformed
    // token or a payload without `sub`.
    static QCoro::Task<std::optional<QString>> getVendorId();
    // The same rule on a given token.
    [[nodiscard]] static std::optional<QString> vendorIdFromToken(const QString &token);

    // Path of `.kavrel_local_key` in the support directory.
    [[nodiscard]] static QString keyFilePath();

    // Forgets the open fallback store and its key, as a new process would; call together with
    // HiveService::resetForTesting().
    static void resetForTesting();

private:
    static QCoro::Task<> writeSecure(QString key, QString value);
    // False when the credential store refused the delete and still holds the entry, or the
    // fallback copy stayed.
    static QCoro::Task<bool> deleteSecure(QString key);
    // The open fallback store, opened on first need. Throws when it cannot be opened.
    static Store &fallback();
    // The key of the fallback store: read from the key file, or made and written there.
    static QByteArray fallbackKey();
};
