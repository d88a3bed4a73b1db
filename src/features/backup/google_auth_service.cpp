/*
 * Signs the user in to Google for Drive backups and hands out access tokens afterwards. A sign-in
 * listens on the loopback port, opens the browser, waits for the redirect, trades the code for
 * tokens, asks Google for the account's email and stores the result through the settings service.
 * Later calls start from that stored record: a token is used as it stands or renewed and stored
 * again, then joined with the API root into a client for one operation. The listener slot is
 * shared by all service objects in the process, so a new sign-in ends one still waiting.
 */
#include "features/backup/google_auth_service.h"

#include "core/app/url_opener.h"
#include "core/auth/loopback_redirect_listener.h"
#include "core/utils/signal_await.h"
#include "features/settings/settings_service.h"

#include <QCoreApplication>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QUrlQuery>

#include <exception>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The listener of the Drive sign-in in progress.
QPointer<LoopbackRedirectListener> &driveSignInListener()
{
    // A QPointer turns null by itself when the listener is destroyed, so a sign-in that is gone
    // leaves no dangling pointer here.
    static QPointer<LoopbackRedirectListener> listener;
    return listener;
}

// A variable that is unset, empty or only spaces gives the fallback; any other value is used
// without its outer spaces.
QString driveEnvironment(const char *name, const QString &fallback)
{
    const QString value = qEnvironmentVariable(name).trimmed();
    return value.isEmpty() ? fallback : value;
}

void logDriveAuth(const QString &line)
{
    qInfo().noquote() << line;
}

// Keys and values are encoded apart, so a "&" or "=" inside a value cannot split the form: code
// "4/a b" goes out as "code=4%2Fa%20b".
QByteArray driveFormBody(const QList<QPair<QString, QString>> &form)
{
    QByteArray body;
    for (const auto &[key, value] : form) {
        if (!body.isEmpty())
            body += '&';
        body += QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
    }
    return body;
}

// A body that is not a JSON object gives an empty object, so callers need only check for the
// missing field.
QJsonObject driveJsonObject(const QByteArray &body)
{
    return QJsonDocument::fromJson(body).object();
}

} // namespace

GoogleDriveConfig GoogleDriveConfig::fromEnvironment()
{
    bool ok = false;
    // The range is checked before the cast to quint16: "8080" is kept, while "", "abc", "0" and
    // "70000" give 3000. Cast unchecked, 70000 would wrap to 4464.
    const uint port = qEnvironmentVariable("KAVREL_GOOGLE_REDIRECT_PORT").toUInt(&ok);
    QString root = driveEnvironment("KAVREL_GOOGLE_API_ROOT", u"https://www.googleapis.com/"_s);
    // DriveApi::request joins root and path with nothing between them, so the root has to bring
    // the slash.
    if (!root.endsWith(u'/'))
        root += u'/';
    return GoogleDriveConfig{
        GoogleOAuthConfig::fromEnvironment(),
        driveEnvironment("KAVREL_GOOGLE_USERINFO_URL", u"https://www.googleapis.com/oauth2/v2/userinfo"_s),
        root,
        quint16(ok && port > 0 && port < 65536 ? port : 3000),
    };
}

QNetworkRequest DriveApi::request(const QString &path, const QString &query) const
{
    QUrl url(apiRoot + path);
    // An empty query is left unset, as setting it would add a bare "?" to the address. The query
    // is expected to come already encoded.
    if (!query.isEmpty())
        url.setQuery(query, QUrl::TolerantMode);
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Bearer " + accessToken.toUtf8());
    return request;
}

GoogleAuthService &GoogleAuthService::instance()
{
    // Built on the first call and never deleted. The environment is read at that moment, so later
    // changes to the variables do not reach this object.
    static auto *service = new GoogleAuthService(GoogleDriveConfig::fromEnvironment());
    return *service;
}

GoogleAuthService::GoogleAuthService(GoogleDriveConfig config, UrlOpener openUrl, Clock clock,
                                     Options options, SettingsService *settings)
    : m_config(std::move(config)), m_openUrl(std::move(openUrl)), m_clock(std::move(clock)),
      m_options(options), m_settings(settings), m_network(new QNetworkAccessManager)
{
    // The leading "::" picks the application's class; inside this class the plain name UrlOpener
    // means the function type.
    if (!m_openUrl)
        m_openUrl = [](const QUrl &url) { return ::UrlOpener::open(url); };
}

// The network manager has no parent, so it is deleted here. Replies still running are its children
// and go with it, which post() and get() allow for.
GoogleAuthService::~GoogleAuthService()
{
    delete m_network;
}

SettingsService &GoogleAuthService::settings() const
{
    return m_settings ? *m_settings : SettingsService::instance();
}

QDateTime GoogleAuthService::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTime();
}

// Used both in the authorisation address and in the token exchange; OAuth requires the two to be
// identical, so both must take it from here.
QString GoogleAuthService::redirectUri() const
{
    return u"http://localhost:%1"_s.arg(m_config.port);
}

// `challenge` and `state` are put in as they are, so both must already be URL-safe. Offline access
// with forced consent asks Google for a refresh token, which getValidAccessToken() needs for
// renewals.
QUrl GoogleAuthService::authorizationUrl(const QString &challenge, const QString &state) const
{
    // Written out as plain text; only the space between the scopes is encoded.
    const QString query =
        u"client_id="_s + QString::fromLatin1(QUrl::toPercentEncoding(m_config.oauth.clientId)) +
        u"&redirect_uri="_s + redirectUri() + u"&response_type=code&scope="_s +
        QString::fromLatin1(DriveScope) + u"%20"_s + QString::fromLatin1(EmailScope) +
        u"&access_type=offline&prompt=consent&code_challenge="_s + challenge +
        u"&code_challenge_method=S256&state="_s + state;
    return QUrl(m_config.oauth.authorizationEndpoint + u'?' + query, QUrl::TolerantMode);
}

// Each branch fills in `outcome` and falls through to the common end, so the listener is closed
// whichever way the sign-in went.
QCoro::Task<BackupOutcome> GoogleAuthService::signIn()
{
    if (!isConfigured())
        co_return BackupOutcome::failure(BackupErrorType::unknown,
                                         u"Google Drive backup is not set up for this installation."_s);
    // Closing the older listener frees the port for the new one and ends the older wait as
    // `closed`, which that sign-in reports as started again.
    if (LoopbackRedirectListener *older = driveSignInListener()) {
        older->close();
        driveSignInListener() = nullptr;
    }
    auto listener = std::make_unique<LoopbackRedirectListener>(m_config.port);
    if (!listener->listen())
        co_return BackupOutcome::failure(BackupErrorType::unknown, listener->errorString());
    // The slot is set only once listening has succeeded, so a failed start is not registered as a
    // sign-in in progress.
    driveSignInListener() = listener.get();

    BackupOutcome outcome;
    try {
        // Both values are new for each sign-in. The browser sees only the hash of the verifier;
        // the verifier itself is first sent in the token exchange, which ties the code to this
        // process.
        const QString verifier = GoogleAccountAuthService::generateCodeVerifier();
        const QString state = GoogleAccountAuthService::generateState();
        // The listener is already listening at this point, so even an immediate redirect finds the
        // port open.
        if (!m_openUrl(authorizationUrl(GoogleAccountAuthService::codeChallengeFor(verifier), state))) {
            outcome = BackupOutcome::failure(BackupErrorType::unknown,
                                             u"Could not open the browser for sign-in"_s);
        } else {
            // "/?state=S&code=C" passes when S is this sign-in's state; "/favicon.ico" or a
            // redirect left over from an earlier sign-in does not.
            const auto isOurRedirect = [state](const LoopbackRedirectListener::Request &r) {
                return r.path == u"/"_s && r.query.queryItemValue(u"state"_s) == state &&
                       (r.query.hasQueryItem(u"code"_s) || r.query.hasQueryItem(u"error"_s));
            };
            const auto end = co_await listener->waitForRequest(m_options.listenTimeout, isOurRedirect);
            if (end == LoopbackRedirectListener::WaitEnd::timedOut) {
                outcome = BackupOutcome::failure(
                    BackupErrorType::cancelled,
                    u"Sign-in timed out waiting for the browser redirect"_s);
            } else if (end == LoopbackRedirectListener::WaitEnd::closed) {
                outcome = BackupOutcome::failure(BackupErrorType::unknown,
                                                 u"The sign-in was started again"_s);
            } else {
                // The query is copied, as it is still read after the listener has been closed.
                const QUrlQuery query = listener->acceptedRequest()->query;
                const bool declined = query.hasQueryItem(u"error"_s);
                // The browser gets its page before the code is exchanged, so the tab does not wait
                // for Google's answers.
                listener->respond(declined
                                      ? "<h2>Sign-in cancelled. You can close this window.</h2>"
                                      : "<h2>Signed in. You can close this window.</h2>");
                // The port and the slot are given up before the exchange, so a sign-in started
                // meanwhile does not find this one. The comparison keeps the slot of a newer
                // sign-in untouched.
                if (driveSignInListener() == listener.get())
                    driveSignInListener() = nullptr;
                listener->close();
                // Decoded fully because driveFormBody() encodes it again: "4%2Fx" becomes "4/x"
                // here and "4%2Fx" in the form. Left encoded, it would go out as "4%252Fx".
                const QString code = query.queryItemValue(u"code"_s, QUrl::FullyDecoded);
                if (declined)
                    outcome = BackupOutcome::failure(BackupErrorType::cancelled,
                                                     query.queryItemValue(u"error"_s));
                else if (code.isEmpty())
                    outcome = BackupOutcome::failure(BackupErrorType::unknown,
                                                     u"No authorization code in redirect"_s);
                else
                    outcome = co_await exchangeCodeForToken(code, verifier);
            }
        }
    } catch (const std::exception &e) {
        logDriveAuth(u"OAuth error: "_s + QString::fromUtf8(e.what()));
        outcome = BackupOutcome::failure(BackupErrorType::unknown, QString::fromUtf8(e.what()));
    }
    // Reached also by the ends that skip the early release: no browser, timeout, closed, or an
    // exception.
    if (driveSignInListener() == listener.get())
        driveSignInListener() = nullptr;
    listener->close();
    co_return outcome;
}

// Status 0 means no HTTP answer came, with the cause in `error`. An HTTP error such as 400 is an
// ordinary reply with its status and body, left to the caller to judge.
QCoro::Task<GoogleAuthService::Reply>
GoogleAuthService::post(const QString &url, const QList<QPair<QString, QString>> &form)
{
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    // Limits the time without any bytes moving, not the length of the whole request.
    request.setTransferTimeout(int(m_options.requestTimeout.count()));
    std::unique_ptr<QNetworkReply> reply(m_network->post(request, driveFormBody(form)));
    // A reply already finished would not signal again, so it is not awaited. When the wait fails,
    // the reply was deleted with the manager: the pointer is released to avoid a second delete,
    // and no member may be used from here on, since the service is going too.
    if (!reply->isFinished() && !co_await SignalAwait(reply.get(), &QNetworkReply::finished)) {
        (void)reply.release(); // went with the service's network manager
        co_return Reply{0, {}, u"The request was dropped"_s};
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    co_return Reply{status.isValid() ? status.toInt() : 0, reply->readAll(), reply->errorString()};
}

// Works as post() does, with the same handling of a lost reply. The token travels in a header and
// so stays out of the address.
QCoro::Task<GoogleAuthService::Reply> GoogleAuthService::get(const QString &url,
                                                             const QString &accessToken)
{
    QNetworkRequest request{QUrl(url)};
    request.setRawHeader("Authorization", "Bearer " + accessToken.toUtf8());
    request.setTransferTimeout(int(m_options.requestTimeout.count()));
    std::unique_ptr<QNetworkReply> reply(m_network->get(request));
    if (!reply->isFinished() && !co_await SignalAwait(reply.get(), &QNetworkReply::finished)) {
        (void)reply.release(); // went with the service's network manager
        co_return Reply{0, {}, u"The request was dropped"_s};
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    co_return Reply{status.isValid() ? status.toInt() : 0, reply->readAll(), reply->errorString()};
}

// The parameters are taken by value, so the coroutine owns them across its waits. Nothing is
// stored until both the tokens and the email are there; a failure before that leaves an earlier
// authorisation as it was.
QCoro::Task<BackupOutcome> GoogleAuthService::exchangeCodeForToken(QString code, QString verifier)
{
    // (Built apart: GCC 12 miscompiles a braced list inside a co_await.)
    const QList<QPair<QString, QString>> form = {
        {u"client_id"_s, m_config.oauth.clientId},
        {u"client_secret"_s, m_config.oauth.clientSecret},
        {u"code"_s, code},
        {u"code_verifier"_s, verifier},
        {u"grant_type"_s, u"authorization_code"_s},
        {u"redirect_uri"_s, redirectUri()}};
    const Reply token = co_await post(m_config.oauth.tokenEndpoint, form);
    if (token.status == 0) {
        logDriveAuth(u"OAuth error: "_s + token.error);
        co_return BackupOutcome::failure(BackupErrorType::networkFailure, token.error);
    }
    if (token.status != 200) {
        logDriveAuth(u"Token exchange failed: HTTP %1"_s.arg(token.status));
        co_return BackupOutcome::failure(BackupErrorType::networkFailure,
                                         u"Token exchange HTTP %1"_s.arg(token.status));
    }
    const QJsonObject answer = driveJsonObject(token.body);
    const QString accessToken = answer.value(u"access_token"_s).toString();
    // A missing field and one that is not a string both read as empty here.
    if (accessToken.isEmpty())
        co_return BackupOutcome::failure(BackupErrorType::unknown,
                                         u"Token response missing access_token"_s);
    const QString refreshToken = answer.value(u"refresh_token"_s).toString();
    const QJsonValue expiresIn = answer.value(u"expires_in"_s);

    const Reply info = co_await get(m_config.userInfoEndpoint, accessToken);
    if (info.status != 200) {
        logDriveAuth(u"User info fetch failed: HTTP %1"_s.arg(info.status));
        co_return BackupOutcome::failure(BackupErrorType::networkFailure,
                                         u"userinfo HTTP %1"_s.arg(info.status));
    }
    const QString email = driveJsonObject(info.body).value(u"email"_s).toString();
    if (email.isEmpty())
        co_return BackupOutcome::failure(BackupErrorType::unknown,
                                         u"userinfo response missing email"_s);

    std::optional<QDateTime> expiresAt;
    // With 3599 received at 12:00:00, expiry is 12:59:59. When the field is missing or not a
    // number there is no expiry, and getValidAccessToken() then tries to renew at each call.
    if (expiresIn.isDouble())
        expiresAt = now().addSecs(qint64(expiresIn.toDouble()));
    std::optional<QString> storedRefresh;
    if (!refreshToken.isEmpty())
        storedRefresh = refreshToken;
    co_await settings().saveGoogleAuth(accessToken, email, expiresAt, storedRefresh);
    logDriveAuth(u"Google Drive sign-in succeeded"_s);
    co_return BackupOutcome::ok();
}

// Gives nothing only when no access token is stored. A renewal that fails falls back to the stored
// token, so a caller may receive an expired one and must handle Drive refusing it.
QCoro::Task<std::optional<QString>> GoogleAuthService::getValidAccessToken()
{
    const auto stored = co_await settings().getGoogleAuth();
    if (!stored || stored->accessToken.isEmpty())
        co_return std::nullopt;
    // With expiry at 13:00:00 the stored token is used up to 12:59:00 and renewed from then on,
    // leaving an operation a minute to start.
    if (stored->expiresAt && stored->expiresAt->isValid() &&
        now() <= stored->expiresAt->addSecs(-60))
        co_return stored->accessToken;
    // The email is needed as well, because the save after a renewal writes it back with the new
    // tokens.
    if (!stored->refreshToken || stored->refreshToken->isEmpty() || stored->email.isEmpty())
        co_return stored->accessToken;

    const QList<QPair<QString, QString>> form = {
        {u"client_id"_s, m_config.oauth.clientId},
        {u"client_secret"_s, m_config.oauth.clientSecret},
        {u"refresh_token"_s, *stored->refreshToken},
        {u"grant_type"_s, u"refresh_token"_s}};
    const Reply renewed = co_await post(m_config.oauth.tokenEndpoint, form);
    if (renewed.status == 0) {
        logDriveAuth(u"Refresh error: "_s + renewed.error);
        co_return stored->accessToken;
    }
    if (renewed.status != 200) {
        logDriveAuth(u"Refresh token failed: HTTP %1"_s.arg(renewed.status));
        co_return stored->accessToken;
    }
    const QJsonObject answer = driveJsonObject(renewed.body);
    const QString accessToken = answer.value(u"access_token"_s).toString();
    if (accessToken.isEmpty())
        co_return stored->accessToken;
    std::optional<QDateTime> expiresAt;
    if (answer.value(u"expires_in"_s).isDouble())
        expiresAt = now().addSecs(qint64(answer.value(u"expires_in"_s).toDouble()));
    // Google may leave the refresh token out of a renewal; the old one is then saved again, or the
    // next renewal would have none.
    QString refreshToken = answer.value(u"refresh_token"_s).toString();
    if (refreshToken.isEmpty())
        refreshToken = *stored->refreshToken;
    co_await settings().saveGoogleAuth(accessToken, stored->email, expiresAt, refreshToken);
    co_return accessToken;
}

// The token is copied into the client and not renewed there, so each operation should ask for a
// new client.
QCoro::Task<std::optional<DriveApi>> GoogleAuthService::getDriveApi()
{
    const std::optional<QString> token = co_await getValidAccessToken();
    if (!token)
        co_return std::nullopt;
    co_return DriveApi{m_config.apiRoot, *token};
}

// Looks only at the stored record: an expired token still counts as signed in, and Google is not
// asked.
QCoro::Task<bool> GoogleAuthService::isSignedIn()
{
    const auto stored = co_await settings().getGoogleAuth();
    co_return stored && !stored->accessToken.isEmpty();
}

QCoro::Task<std::optional<QString>> GoogleAuthService::getUserEmail()
{
    const auto stored = co_await settings().getGoogleAuth();
    if (!stored || stored->email.isEmpty())
        co_return std::nullopt;
    co_return stored->email;
}

QCoro::Task<> GoogleAuthService::signOut()
{
    co_await settings().clearGoogleAuth();
}
