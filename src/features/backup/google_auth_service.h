#pragma once

#include "core/auth/google_account_auth_service.h"
#include "features/backup/backup_outcome.h"

#include <QDateTime>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

class QNetworkAccessManager;
class SettingsService;

// The Google client the Drive backup signs in with, all configuration (never in the repository,
// never in a log): the client of the account sign-in (KAVREL_GOOGLE_CLIENT_ID,
// KAVREL_GOOGLE_CLIENT_SECRET, KAVREL_GOOGLE_AUTH_URL, KAVREL_GOOGLE_TOKEN_URL), the user-info
// endpoint (KAVREL_GOOGLE_USERINFO_URL), the API root under which Drive lives
// (KAVREL_GOOGLE_API_ROOT) and the loopback port (KAVREL_GOOGLE_REDIRECT_PORT, 3000).
struct GoogleDriveConfig
{
    GoogleOAuthConfig oauth;
    QString userInfoEndpoint;
    QString apiRoot; // ends with "/"
    quint16 port = 3000;

    [[nodiscard]] static GoogleDriveConfig fromEnvironment();
    [[nodiscard]] bool isSetUp() const
    {
        return oauth.isSetUp() && !userInfoEndpoint.isEmpty() && !apiRoot.isEmpty();
    }
};

// A Drive client for one operation: the API root and the access token valid at its start.
struct DriveApi
{
    QString apiRoot;
    QString accessToken;

    // A request to `path` under the API root ("drive/v3/files", "upload/drive/v3/files/<id>")
    // carrying "Authorization: Bearer <token>".
    [[nodiscard]] QNetworkRequest request(const QString &path, const QString &query = {}) const;
};

// How long the Drive sign-in waits for the browser, and for each answer of Google.
struct GoogleDriveAuthOptions
{
    std::chrono::milliseconds listenTimeout{180000};
    std::chrono::milliseconds requestTimeout{20000};
};

// The Drive sign-in of the backup, apart from the cloud account's Google sign-in: OAuth 2.0 for
// installed applications in the system browser with PKCE (S256) and a random `state`, the
// redirect caught on http://localhost:<port>. Only a request on the bare redirect path with this
// sign-in's state and a `code` or an `error` ends the wait (at most 180 s); anything else gets
// "Not found" and the wait goes on. The authorisation lives in the credential store through the
// settings service; the access token is renewed when asked for within 60 s of its expiry.
// Every operation answers, none throws. The client secret and the tokens go into no log line.
class GoogleAuthService final
{
public:
    using UrlOpener = std::function<bool(const QUrl &)>; // false: no browser could be opened
    using Clock = std::function<QDateTime()>;            // local now

    using Options = GoogleDriveAuthOptions;

    static GoogleAuthService &instance();
    // Null settings: the process-wide settings service; an empty opener: the application's
    // address opener (UrlOpener), which tests record.
    explicit GoogleAuthService(GoogleDriveConfig config, UrlOpener openUrl = {}, Clock clock = {},
                               Options options = {}, SettingsService *settings = nullptr);
    ~GoogleAuthService();
    GoogleAuthService(const GoogleAuthService &) = delete;
    GoogleAuthService &operator=(const GoogleAuthService &) = delete;

    [[nodiscard]] const GoogleDriveConfig &config() const { return m_config; }
    [[nodiscard]] bool isConfigured() const { return m_config.isSetUp(); }

    QCoro::Task<BackupOutcome> signIn();
    QCoro::Task<BackupOutcome> exchangeCodeForToken(QString code, QString verifier);
    // A token valid for at least 60 more seconds when one can be had, else the stored one, else
    // none.
    QCoro::Task<std::optional<QString>> getValidAccessToken();
    QCoro::Task<std::optional<DriveApi>> getDriveApi();
    QCoro::Task<bool> isSignedIn();
    QCoro::Task<std::optional<QString>> getUserEmail();
    // Forgets the stored authorisation; no token is revoked at Google.
    QCoro::Task<> signOut();

    [[nodiscard]] QString redirectUri() const;
    [[nodiscard]] QUrl authorizationUrl(const QString &challenge, const QString &state) const;

    static constexpr auto DriveScope = "https://www.googleapis.com/auth/drive.appdata";
    static constexpr auto EmailScope = "https://www.googleapis.com/auth/userinfo.email";

private:
    struct Reply
    {
        int status = 0; // 0: no answer
        QByteArray body;
        QString error;
    };
    QCoro::Task<Reply> post(const QString &url, const QList<QPair<QString, QString>> &form);
    QCoro::Task<Reply> get(const QString &url, const QString &accessToken);
    [[nodiscard]] SettingsService &settings() const;
    [[nodiscard]] QDateTime now() const;

    GoogleDriveConfig m_config;
    UrlOpener m_openUrl;
    Clock m_clock;
    Options m_options;
    SettingsService *m_settings;
    QNetworkAccessManager *m_network;
};
