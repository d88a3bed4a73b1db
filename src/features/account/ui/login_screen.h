#pragma once

#include "features/account/auth_repository.h"
#include "features/account/ui/google_sign_in_runner.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class AuthErrorBanner;
class AuthFooterLink;
class AuthGoogleButton;
class AuthLinkButton;
class AuthPasswordToggle;
class AuthPrimaryButton;
class AuthShell;
class AuthState;
class AuthTextField;
class CountdownTicker;
class ForgotPasswordScreen;
class QStackedWidget;
class SignupScreen;

// What the sign-in screen holds: the two texts, the password and Google loading flags (they run
// independently), the hide-password flag and the banner's error.
class LoginScreenState final : public QObject
{
    Q_OBJECT
public:
    // Null auth: the process-wide sign-in state.
    explicit LoginScreenState(GoogleSignInRunner google = {}, AuthState *auth = nullptr,
                              QObject *parent = nullptr);
    ~LoginScreenState() override;

    [[nodiscard]] bool isLoading() const { return m_loading; }
    [[nodiscard]] bool isGoogleLoading() const { return m_googleLoading; }
    [[nodiscard]] bool hidePassword() const { return m_hidePassword; }
    [[nodiscard]] QString error() const { return m_error; }

    void setEmail(const QString &text) { m_email = text; }
    void setPassword(const QString &text) { m_password = text; }
    void toggleHidePassword();

    QCoro::Task<> login();
    QCoro::Task<> loginWithGoogle();
    // Ends a Google sign-in still waiting on the browser: its listener closes, and whatever the
    // browser brings back later signs nobody in.
    void endGoogleSignIn();

signals:
    void changed();

private:
    QCoro::Task<> completeGoogleLogin(QString idToken, QString email);
    [[nodiscard]] AuthState &auth() const;

    AuthRepository m_repository;
    GoogleSignInRunner m_google;
    AuthState *m_auth;
    QString m_email;
    QString m_password;
    bool m_loading = false;
    bool m_googleLoading = false;
    bool m_hidePassword = true;
    QString m_error;
    // Counts Google sign-ins; one that was ended (endGoogleSignIn) no longer matches.
    int m_googleAttempt = 0;
};

// The screen of a signed-out installation: e-mail and password or a Google account. Sign-up and
// password reset open over it and close back to it.
class LoginScreen final : public QWidget
{
    Q_OBJECT
public:
    using TickerFactory = std::function<std::unique_ptr<CountdownTicker>()>;

    // Unset seams: the desktop Google sign-in, the process-wide sign-in state, one-second timers.
    explicit LoginScreen(GoogleSignInRunner google = {}, AuthState *auth = nullptr,
                         TickerFactory tickers = {}, QWidget *parent = nullptr);

    [[nodiscard]] LoginScreenState *state() const { return m_state; }
    [[nodiscard]] AuthShell *shell() const { return m_shell; }
    // The screen open over the sign-in form, if any.
    [[nodiscard]] SignupScreen *signupScreen() const;
    [[nodiscard]] ForgotPasswordScreen *forgotPasswordScreen() const;

    void openSignup();
    void openForgotPassword();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void sync();
    void closeOverlay(QWidget *overlay, const QString &toast);

    GoogleSignInRunner m_google;
    TickerFactory m_tickers;
    LoginScreenState *m_state;
    QStackedWidget *m_pages;
    AuthShell *m_shell;
    AuthGoogleButton *m_googleButton;
    QWidget *m_bannerBlock;
    AuthErrorBanner *m_banner;
    AuthTextField *m_email;
    AuthTextField *m_password;
    AuthPasswordToggle *m_toggle;
    AuthLinkButton *m_forgotLink;
    AuthPrimaryButton *m_signIn;
    AuthFooterLink *m_footer;
    QPointer<SignupScreen> m_signup;
    QPointer<ForgotPasswordScreen> m_forgot;
};
