/*
 * Signs a user in to Google through the browser and trades the returned code for an ID token.
 * signInDesktop binds the loopback listener, opens the authorisation address, waits for the
 * redirect carrying its own state, and hands the code with the PKCE verifier to
 * exchangeCodeForIdToken. The verifier stays in the coroutine until that exchange and only its
 * hash goes through the browser, so the code alone does not yield a token. A process-wide pointer
 * to the current listener lets a new sign-in end an older wait.
 */
#include "core/auth/google_account_auth_service.h"

#include "core/auth/loopback_redirect_listener.h"
#include "core/utils/signal_await.h"

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrlQuery>

#include <openssl/rand.h>

#include <stdexcept>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(googleAuthLog, "google_auth")

namespace {

// The listener of the sign-in in progress, whichever service started it.
QPointer<LoopbackRedirectListener> &currentListener()
{
    static QPointer<LoopbackRedirectListener> listener;
    return listener;
}

// The result holds only letters, digits, "-" and "_", which is why authorizationUrl can insert the
// challenge and the state without escaping them.
QString base64Url(const QByteArray &bytes)
{
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QByteArray secureRandom(int count)
{
    QByteArray bytes(count, '\0');
    // RAND_bytes returns 1 on success only. Going on after a failure could leave the verifier or
    // the state predictable, so the sign-in fails instead.
    if (RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), count) != 1)
        throw std::runtime_error("no secure random bytes");
    return bytes;
}

QString environment(const char *name, const QString &fallback = QString())
{
    // A variable holding only spaces counts as unset and gives the fallback.
    const QString value = qEnvironmentVariable(name).trimmed();
    return value.isEmpty() ? fallback : value;
}

} // namespace

GoogleOAuthConfig GoogleOAuthConfig::fromEnvironment()
{
    return GoogleOAuthConfig{
        environment("KAVREL_GOOGLE_CLIENT_ID"),
        environment("KAVREL_GOOGLE_CLIENT_SECRET"),
        environment("KAVREL_GOOGLE_AUTH_URL", u"https://accounts.google.com/o/oauth2/v2/auth"_s),
        environment("KAVREL_GOOGLE_TOKEN_URL", u"https://oauth2.googleapis.com/token"_s),
    };
}

GoogleAccountAuthService::GoogleAccountAuthService(GoogleOAuthConfig config, UrlOpener openUrl,
                                                   WindowRaise raiseWindow, Options options)
    : m_config(std::move(config)), m_openUrl(std::move(openUrl)),
      m_raiseWindow(std::move(raiseWindow)), m_options(options)
{
    if (!m_openUrl)
        m_openUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
}

GoogleAccountAuthService::~GoogleAccountAuthService() = default;

QString GoogleAccountAuthService::generateCodeVerifier()
{
    return base64Url(secureRandom(64));
}

QString GoogleAccountAuthService::codeChallengeFor(const QString &verifier)
{
    return base64Url(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256));
}

QString GoogleAccountAuthService::generateState()
{
    return base64Url(secureRandom(32));
}

// Used in both the authorisation address and the code exchange: OAuth requires the two values to
// be identical, so change them together.
QString GoogleAccountAuthService::redirectUri() const
{
    return u"http://localhost:%1"_s.arg(m_options.port);
}

QUrl GoogleAccountAuthService::authorizationUrl(const QString &challenge, const QString &state) const
{
    // Written out: the redirect address goes as it is, and the scope with its "%20"s.
    const QString query = u"client_id="_s + QString::fromLatin1(QUrl::toPercentEncoding(m_config.clientId)) +
                          u"&redirect_uri="_s + redirectUri() + u"&response_type=code"_s +
                          u"&scope=openid%20email%20profile"_s + u"&code_challenge="_s + challenge +
                          u"&code_challenge_method=S256"_s + u"&state="_s + state;
    return QUrl(m_config.authorizationEndpoint + u'?' + query, QUrl::TolerantMode);
}

// The waiting sign-in sees its wait end as closed and throws. One that already has its code and is
// talking to the token endpoint is not stopped, because the exchange does not use the listener.
void GoogleAccountAuthService::endSignInInProgress()
{
    if (LoopbackRedirectListener *listener = currentListener())
        listener->close();
}

// The coroutine reads the configuration, the options and the window callback after it resumes, so
// the service must outlive the returned task's work.
QCoro::Task<GoogleSignInResult> GoogleAccountAuthService::signInDesktop()
{
    if (!m_config.isSetUp())
        throw GoogleSignInFailed(u"Google sign-in is not set up for this installation."_s);

    // The older listener has to give up the port before the new one can bind it.
    if (LoopbackRedirectListener *older = currentListener()) {
        older->close();
        currentListener() = nullptr;
    }
    auto listener = std::make_unique<LoopbackRedirectListener>(m_options.port);
    if (!listener->listen())
        throw GoogleSignInFailed(u"Could not start the sign-in listener — try again in a moment."_s);
    currentListener() = listener.get();
    // Clears the shared pointer only while it still names this listener. An older sign-in may get
    // here after a newer one has registered, and must not remove the newer entry.
    const auto release = [&listener] {
        if (currentListener() == listener.get())
            currentListener() = nullptr;
        listener->close();
    };

    GoogleSignInResult result;
    // Keeps the error until release() has run, so the port is freed on success and on failure
    // alike before the caller hears of either.
    std::exception_ptr failure;
    try {
        const QString verifier = generateCodeVerifier();
        const QString state = generateState();
        // The port is already bound here, so even a very quick redirect finds the listener.
        if (!m_openUrl(authorizationUrl(codeChallengeFor(verifier), state)))
            throw GoogleSignInFailed(u"Could not open the browser for sign-in."_s);

        // The state is copied into the check. A redirect with another state, or with neither code
        // nor error, is refused and does not end the wait.
        const auto isOurRedirect = [state](const LoopbackRedirectListener::Request &r) {
            return r.path == u"/"_s && r.query.queryItemValue(u"state"_s) == state &&
                   (r.query.hasQueryItem(u"code"_s) || r.query.hasQueryItem(u"error"_s));
        };
        const LoopbackRedirectListener::WaitEnd end =
            co_await listener->waitForRequest(m_options.listenTimeout, isOurRedirect);
        if (end == LoopbackRedirectListener::WaitEnd::timedOut)
            throw GoogleSignInCancelled();
        if (end == LoopbackRedirectListener::WaitEnd::closed)
            throw std::runtime_error("The sign-in was started again");

        const QUrlQuery query = listener->acceptedRequest()->query;
        if (m_raiseWindow) {
            // Raising the window is a convenience; an error there must not lose a code that has
            // already arrived.
            try {
                m_raiseWindow();
            } catch (...) {
            }
        }
        const bool declined = query.hasQueryItem(u"error"_s);
        listener->respond(declined ? "<h2>Sign-in cancelled. You can close this window.</h2>"
                                   : "<h2>Signed in. You can close this window.</h2>");
        if (declined)
            throw GoogleSignInCancelled();
        // Decoded fully here because the exchange escapes it again: "4%2Fab" in the redirect
        // becomes "4/ab" and is sent as "4%2Fab", not as "4%252Fab".
        const QString code = query.queryItemValue(u"code"_s, QUrl::FullyDecoded);
        if (code.isEmpty())
            throw GoogleSignInFailed(u"No authorization code received from Google."_s);
        result = co_await exchangeCodeForIdToken(code, verifier);
    } catch (...) {
        failure = std::current_exception();
    }
    release();
    if (failure)
        std::rethrow_exception(failure);
    co_return result;
}

QCoro::Task<GoogleSignInResult> GoogleAccountAuthService::exchangeCodeForIdToken(QString code,
                                                                                 QString verifier)
{
    QUrlQuery form;
    form.addQueryItem(u"client_id"_s, m_config.clientId);
    if (!m_config.clientSecret.isEmpty())
        form.addQueryItem(u"client_secret"_s, m_config.clientSecret);
    form.addQueryItem(u"code"_s, code);
    form.addQueryItem(u"code_verifier"_s, verifier);
    form.addQueryItem(u"grant_type"_s, u"authorization_code"_s);
    form.addQueryItem(u"redirect_uri"_s, redirectUri());
    // Form encoding: every reserved character escaped ("+" too, which a query would keep).
    QByteArray body;
    for (const auto &[key, value] : form.queryItems(QUrl::FullyDecoded)) {
        if (!body.isEmpty())
            body += '&';
        // With port 3000 the redirect address becomes redirect_uri=http%3A%2F%2Flocalhost%3A3000.
        body += QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
    }

    // Declared before the reply, so the reply is destroyed first, while its manager still exists.
    QNetworkAccessManager network;
    QNetworkRequest request{QUrl(m_config.tokenEndpoint)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    // Qt aborts the request when no bytes move for this long; that surfaces below as a cancelled
    // operation, not as an HTTP status.
    request.setTransferTimeout(int(m_options.exchangeTimeout.count()));
    std::unique_ptr<QNetworkReply> reply(network.post(request, body));
    // A reply that has already finished will not signal again, so it must not be awaited.
    if (!reply->isFinished())
        co_await SignalAwait(reply.get(), &QNetworkReply::finished);

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status means no HTTP response arrived at all: a timeout or a network error. Answers with
    // a status, such as 400, are handled after this block.
    if (!status.isValid()) {
        if (reply->error() == QNetworkReply::OperationCanceledError ||
            reply->error() == QNetworkReply::TimeoutError)
            throw GoogleSignInFailed(u"Sign-in timed out. Check your connection and try again."_s);
        qCWarning(googleAuthLog).noquote() << u"Google token exchange failed: "_s + reply->errorString();
        throw GoogleSignInFailed(u"Could not reach Google. Check your connection and try again."_s);
    }
    if (status.toInt() != 200)
        throw GoogleSignInFailed(u"Google sign-in failed (%1). Please try again."_s.arg(status.toInt()));
    // A body that is not JSON gives an empty object, so malformed answers and a missing or
    // non-text id_token all end in the same failure.
    const QJsonValue idToken = QJsonDocument::fromJson(reply->readAll()).object().value(u"id_token"_s);
    if (!idToken.isString())
        throw GoogleSignInFailed(u"Google did not return a valid sign-in token."_s);
    co_return readIdToken(idToken.toString());
}

// Splits the token at its dots and decodes the middle part as JSON. Whatever goes wrong, the token
// itself is still returned, with the e-mail and name left empty.
GoogleSignInResult GoogleAccountAuthService::readIdToken(const QString &idToken)
{
    GoogleSignInResult result{idToken, QString(), QString()};
    const QStringList parts = idToken.split(u'.');
    if (parts.size() != 3)
        return result;
    QByteArray middle = parts[1].toLatin1();
    // ID tokens drop the base64 padding; it is put back to a multiple of four, so 10 characters
    // get two "=".
    while (middle.size() % 4 != 0)
        middle.append('=');
    const auto decoded = QByteArray::fromBase64Encoding(middle, QByteArray::Base64UrlEncoding |
                                                                    QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return result;
    const QJsonObject claims = QJsonDocument::fromJson(*decoded).object();
    result.email = claims.value(u"email"_s).toString();
    result.name = claims.value(u"name"_s).toString();
    return result;
}
