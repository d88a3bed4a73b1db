#pragma once

#include "core/exceptions/app_exception.h"

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>

class LoopbackRedirectListener;

// What a Google sign-in yields: the ID token as received, and the e-mail and name read from it
// (empty when not readable). The cloud account checks the token itself.
struct GoogleSignInResult
{
    QString idToken;
    QString email;
    QString name;
};

// A Google sign-in that failed, with the one message the screens show.
class GoogleSignInFailed final : public AppException
{
public:
    using AppException::AppException;
};

// The user declined in the browser, or nothing came back in time: the screens show nothing.
class GoogleSignInCancelled final : public std::exception
{
public:
    [[nodiscard]] const char *what() const noexcept override { return "Google sign-in cancelled"; }
};

// The Google client of this installation: configuration of the build, never stored in the
// repository nor written to a log. From the environment: KAVREL_GOOGLE_CLIENT_ID,
// KAVREL_GOOGLE_CLIENT_SECRET, KAVREL_GOOGLE_AUTH_URL and KAVREL_GOOGLE_TOKEN_URL (the last two
// default to Google's own addresses).
struct GoogleOAuthConfig
{
    QString clientId;
    QString clientSecret; // may be empty: then it is left out of the code exchange
    QString authorizationEndpoint;
    QString tokenEndpoint;

    [[nodiscard]] static GoogleOAuthConfig fromEnvironment();
    [[nodiscard]] bool isSetUp() const
    {
        return !clientId.isEmpty() && !authorizationEndpoint.isEmpty() && !tokenEndpoint.isEmpty();
    }
};

// Where the redirect comes back, and how long the sign-in waits for the browser and for Google.
struct GoogleSignInOptions
{
    quint16 port = 3000;
    std::chrono::milliseconds listenTimeout{180000};
    std::chrono::milliseconds exchangeTimeout{20000};
};

// Google sign-in the way installed desktop applications do it: the authorisation-code flow with
// PKCE (S256) in the system browser and a loopback redirect to http://localhost:<port> (3000)
// caught by a LoopbackRedirectListener on 127.0.0.1. Each sign-in sends a random `state`; only a
// redirect to the bare address carrying that state and a `code` or an `error` ends the wait:
// anything else (a favicon, another path, a forged or stale redirect) is ignored while the wait
// goes on, at most 180 seconds from the start.
//
// Nothing is stored here. One sign-in listens at a time: a new one closes the listener of an
// older one, which then fails.
class GoogleAccountAuthService final
{
public:
    using UrlOpener = std::function<bool(const QUrl &)>; // false: the browser could not be opened
    using WindowRaise = std::function<void()>;           // brings the application to the front

    using Options = GoogleSignInOptions;

    // An empty opener opens the system browser; an empty raise does nothing.
    explicit GoogleAccountAuthService(GoogleOAuthConfig config = GoogleOAuthConfig::fromEnvironment(),
                                      UrlOpener openUrl = {}, WindowRaise raiseWindow = {},
                                      Options options = {});
    ~GoogleAccountAuthService();
    GoogleAccountAuthService(const GoogleAccountAuthService &) = delete;
    GoogleAccountAuthService &operator=(const GoogleAccountAuthService &) = delete;

    // Fails with GoogleSignInFailed (its message for the user), GoogleSignInCancelled, or
    // another error. Without a configured client it fails at once with "Google sign-in is not
    // set up for this installation.".
    QCoro::Task<GoogleSignInResult> signInDesktop();
    QCoro::Task<GoogleSignInResult> exchangeCodeForIdToken(QString code, QString verifier);
    // Closes the listener of a sign-in still waiting on the browser; that sign-in then fails.
    static void endSignInInProgress();

    // 64 secure random bytes as base64url without "=": 86 characters.
    [[nodiscard]] static QString generateCodeVerifier();
    // SHA-256 of the verifier's UTF-8 bytes as base64url without "=": 43 characters.
    [[nodiscard]] static QString codeChallengeFor(const QString &verifier);
    // 32 secure random bytes as base64url without "=".
    [[nodiscard]] static QString generateState();
    // The e-mail and name claims of an ID token, read without checking its signature.
    [[nodiscard]] static GoogleSignInResult readIdToken(const QString &idToken);

    [[nodiscard]] QString redirectUri() const;
    [[nodiscard]] QUrl authorizationUrl(const QString &challenge, const QString &state) const;

private:
    GoogleOAuthConfig m_config;
    UrlOpener m_openUrl;
    WindowRaise m_raiseWindow;
    Options m_options;
};
