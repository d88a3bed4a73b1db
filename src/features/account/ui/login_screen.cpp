/*
 * Runs the sign-in form of a signed-out installation and the sign-up and password reset screens
 * that open over it. The widgets pass typed text into LoginScreenState, whose coroutines call the
 * server and then AuthState::completeLogin; changes come back through changed() to sync(), which
 * redraws the form and swaps the button actions. A password login and a Google login can be under
 * way together, so a counter decides whether a Google answer still counts. The other screens are
 * pages of one stack, at most one open at a time, and closeOverlay() takes them down.
 */
#include "features/account/ui/login_screen.h"

#include "core/exceptions/app_exception.h"
#include "core/utils/validators.h"
#include "design/dialogs/scaled_app_toast.h"
#include "features/account/auth_state.h"
#include "features/account/ui/auth_ui.h"
#include "features/account/ui/forgot_password_screen.h"
#include "features/account/ui/signup_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// A runner without signIn counts as unset and gives way to the desktop flow. The parent, when it
// is a widget, then serves as the anchor whose window is raised; any other parent casts to null
// and nothing is raised.
LoginScreenState::LoginScreenState(GoogleSignInRunner google, AuthState *auth, QObject *parent)
    : QObject(parent), m_google(google.signIn ? std::move(google) : GoogleSignInRunner::desktop(qobject_cast<QWidget *>(parent))),
      m_auth(auth)
{
}

LoginScreenState::~LoginScreenState()
{
    // The wait on the browser ends with the screen; endGoogleSignIn() emits nothing, so no slot
    // runs on a half-destroyed object.
    endGoogleSignIn();
}

AuthState &LoginScreenState::auth() const
{
    return m_auth ? *m_auth : AuthState::instance();
}

void LoginScreenState::toggleHidePassword()
{
    m_hidePassword = !m_hidePassword;
    emit changed();
}

void LoginScreenState::endGoogleSignIn()
{
    if (!m_googleLoading)
        return;
    // Counted up before cancel(), whose failure may resume the waiting loginWithGoogle(). If that
    // run holds attempt 1, the counter is now 2, so it shows no error and leaves the flags alone.
    ++m_googleAttempt;
    m_googleLoading = false;
    if (m_google.cancel)
        m_google.cancel();
}

QCoro::Task<> LoginScreenState::login()
{
    const QString email = m_email.trimmed();
    const QString password = m_password; // as typed: blanks around it are part of it
    if (!Validators::isValidEmail(email)) {
        m_error = u"Please enter a valid email address"_s;
        emit changed();
        co_return;
    }
    if (password.isEmpty()) {
        m_error = u"Please enter your password"_s;
        emit changed();
        co_return;
    }
    m_loading = true;
    m_error.clear();
    emit changed();
    // The screen may be destroyed during an await; members are touched again only after this
    // pointer is checked.
    QPointer self(this);
    AuthState &state = auth();
    try {
        const LoginResponse answer = co_await m_repository.login(email, password);
        if (!self)
            co_return;
        endGoogleSignIn(); // this session is the one that stands
        co_await state.completeLogin(email, m_repository, answer);
    } catch (const SignInSuperseded &) {
        // A later sign-in took over: it reports for itself.
    } catch (...) {
        if (self)
            m_error = AppException::from(std::current_exception()).message();
    }
    if (!self)
        co_return;
    // Reached after success, failure and a superseded sign-in alike, so the form is usable again
    // in each case.
    m_loading = false;
    emit changed();
}

QCoro::Task<> LoginScreenState::loginWithGoogle()
{
    m_googleLoading = true;
    m_error.clear();
    emit changed();
    const int attempt = ++m_googleAttempt;
    QPointer self(this);
    // self comes first: once the object is gone its counter can't be read. The locals captured by
    // reference live in the coroutine frame, as long as the lambda itself.
    const auto current = [&] { return self && m_googleAttempt == attempt; };
    try {
        const GoogleSignInResult result = co_await m_google.signIn();
        // A result that arrives after endGoogleSignIn() is dropped here, before its token reaches
        // the server.
        if (!current())
            co_return;
        co_await completeGoogleLogin(result.idToken, result.email);
    } catch (const GoogleSignInCancelled &) {
    } catch (const SignInSuperseded &) {
    } catch (const GoogleSignInFailed &failure) {
        if (current())
            m_error = failure.message();
    } catch (...) {
        if (current())
            m_error = AppException::from(std::current_exception()).message();
    }
    // A run that was ended or replaced leaves the loading flag to whoever owns it now.
    if (!current())
        co_return;
    m_googleLoading = false;
    emit changed();
}

// The token and e-mail are taken by value, so the coroutine frame holds them across both awaits.
QCoro::Task<> LoginScreenState::completeGoogleLogin(QString idToken, QString email)
{
    QPointer self(this);
    AuthState &state = auth();
    const LoginResponse answer = co_await m_repository.googleLogin(idToken);
    if (!self)
        co_return;
    co_await state.completeLogin(email, m_repository, answer);
}

// ---------------------------------------------------------------------------------------------

LoginScreen::LoginScreen(GoogleSignInRunner google, AuthState *auth, TickerFactory tickers,
                         QWidget *parent)
    : QWidget(parent), m_google(std::move(google)), m_tickers(std::move(tickers)),
      m_state(new LoginScreenState(m_google, auth, this))
{
    // m_state was given a copy of the runner; m_google stays usable for the sign-up screen opened
    // later.
    setObjectName(u"loginScreen"_s);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(authTitle(u"Sign in"_s, content));
    column->addSpacing(6);
    column->addWidget(authSubtitle(u"Enter your details to access your account."_s, content));
    column->addSpacing(26);
    m_googleButton = new AuthGoogleButton(content);
    column->addWidget(m_googleButton);
    column->addSpacing(16);
    column->addWidget(new AuthOrDivider(content));
    QVBoxLayout *block = nullptr;
    m_bannerBlock = authBlock(content, 16, &block);
    m_banner = new AuthErrorBanner(m_bannerBlock);
    block->addWidget(m_banner);
    column->addWidget(m_bannerBlock);
    column->addSpacing(16);

    m_email = new AuthTextField(u"Email address"_s, AuthIcons::email, 1, content);
    m_email->setObjectName(u"loginEmail"_s);
    m_email->setKeyboard(AuthTextField::Keyboard::email);
    m_email->setKeyboardAction(AuthTextField::KeyboardAction::next);
    column->addWidget(m_email);
    column->addSpacing(14);
    m_password = new AuthTextField(u"Password"_s, AuthIcons::lock, 1, content);
    m_password->setObjectName(u"loginPassword"_s);
    m_toggle = new AuthPasswordToggle(true, [this] { m_state->toggleHidePassword(); });
    m_password->setTrailing(m_toggle);
    m_password->setKeyboardAction(AuthTextField::KeyboardAction::done);
    // This handler is set once, so it tests the loading flag itself; the buttons instead lose
    // their action in sync() while a login runs.
    m_password->setOnSubmit([this] {
        if (!m_state->isLoading())
            m_state->login();
    });
    column->addWidget(m_password);
    column->addSpacing(8);
    m_forgotLink = new AuthLinkButton(u"Forgot password?"_s, 12.15, content);
    m_forgotLink->setObjectName(u"forgotPassword"_s);
    column->addWidget(m_forgotLink, 0, Qt::AlignRight);
    column->addSpacing(18);
    m_signIn = new AuthPrimaryButton(u"Sign in"_s, content);
    column->addWidget(m_signIn);
    column->addSpacing(20);
    m_footer = new AuthFooterLink(u"New here?"_s, u"Create account"_s, content);
    column->addWidget(m_footer);

    auto *brand = new AuthBrandPanel(
        u"Restaurant POS"_s, u"Welcome back to\nyour counter."_s,
        u"Sign in to pick up right where you left off — tables, billing, and today's orders are "
        "all still here."_s,
        {u"Table management and live order tracking, floor by floor."_s,
         u"Fast billing with instant 58mm/80mm receipt printing."_s,
         u"Inventory that tracks stock as you sell."_s,
         u"Sales reports and GST-ready invoicing built in."_s});
    m_pages = new QStackedWidget(this);
    m_shell = new AuthShell(brand, content);
    m_pages->addWidget(m_shell);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_pages);

    connect(m_email, &AuthTextField::textChanged, m_state, &LoginScreenState::setEmail);
    connect(m_password, &AuthTextField::textChanged, m_state, &LoginScreenState::setPassword);
    connect(m_state, &LoginScreenState::changed, this, &LoginScreen::sync);
    authTabOrder({m_googleButton, m_email->editor(), m_password->editor(), m_toggle, m_forgotLink,
                  m_signIn, m_footer->link()});
    setFocusProxy(m_email->editor());
    // Nothing has emitted changed() yet, so the first state is drawn by hand.
    sync();
}

void LoginScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A person signs in from the keyboard: the address field takes the keys from the start,
    // unless something inside the screen already has them.
    QWidget *focused = window()->focusWidget();
    if (!focused || !isAncestorOf(focused))
        m_email->editor()->setFocus(Qt::OtherFocusReason);
}

void LoginScreen::sync()
{
    const LoginScreenState &s = *m_state;
    m_banner->setMessage(s.error());
    m_bannerBlock->setVisible(!s.error().isEmpty());
    m_googleButton->setLoading(s.isGoogleLoading());
    // An empty action makes a second click start nothing while the browser is awaited. The
    // password login doesn't block this button: the two flags are independent.
    m_googleButton->setAction(s.isGoogleLoading() ? std::function<void()>()
                                                  : [this] { m_state->loginWithGoogle(); });
    m_password->setHideText(s.hidePassword());
    m_toggle->setHidden(s.hidePassword());
    const bool loading = s.isLoading();
    m_signIn->setLoading(loading);
    m_signIn->setAction(loading ? std::function<void()>() : [this] { m_state->login(); });
    m_forgotLink->setAction(loading ? std::function<void()>() : [this] { openForgotPassword(); });
    m_footer->setAction(loading ? std::function<void()>() : [this] { openSignup(); });
}

SignupScreen *LoginScreen::signupScreen() const
{
    return m_signup;
}

ForgotPasswordScreen *LoginScreen::forgotPasswordScreen() const
{
    return m_forgot;
}

void LoginScreen::openSignup()
{
    // One overlay at a time; a second request is ignored until closeOverlay() has cleared both
    // pointers.
    if (m_signup || m_forgot)
        return;
    // Each opening gets a ticker of its own, as the screen takes ownership. A null one makes
    // SignupScreenState build its one-second timer.
    auto *screen = new SignupScreen(m_google, m_tickers ? m_tickers() : nullptr);
    m_signup = screen;
    m_pages->addWidget(screen);
    m_pages->setCurrentWidget(screen);
    screen->focusStep();
    connect(screen, &SignupScreen::closeRequested, this, [this, screen](bool succeeded) {
        // The new owner signs in next, with the e-mail just used: only the password is left.
        const QString email = screen->state()->text(SignupScreenState::email).trimmed();
        closeOverlay(screen, succeeded ? u"Account created successfully!"_s : QString());
        if (succeeded && !email.isEmpty()) {
            // Must follow closeOverlay(), which puts the focus in the e-mail field; the later call
            // wins.
            m_email->prefill(email);
            m_password->setFocus();
        }
    });
}

void LoginScreen::openForgotPassword()
{
    if (m_signup || m_forgot)
        return;
    auto *screen = new ForgotPasswordScreen;
    m_forgot = screen;
    m_pages->addWidget(screen);
    m_pages->setCurrentWidget(screen);
    screen->focusStep();
    connect(screen, &ForgotPasswordScreen::closeRequested, this, [this, screen](bool succeeded) {
        closeOverlay(screen, succeeded ? u"Password reset successfully!"_s : QString());
    });
}

void LoginScreen::closeOverlay(QWidget *overlay, const QString &toast)
{
    if (overlay == m_signup)
        m_signup->state()->shutDown(); // the countdown and a waiting Google sign-in end now
    // Cleared at once rather than with the deferred deletion, so a new overlay can open straight
    // away. The test above needs m_signup and so comes first.
    m_signup = nullptr;
    m_forgot = nullptr;
    m_pages->setCurrentWidget(m_shell);
    m_pages->removeWidget(overlay);
    overlay->hide();
    // The stack doesn't delete what it removes. This runs inside the overlay's own closeRequested
    // signal, so deleting it directly would destroy the sender while it is still emitting.
    overlay->deleteLater();
    if (!toast.isEmpty())
        ScaledAppToast::show(this, toast);
    m_email->editor()->setFocus(Qt::OtherFocusReason);
}
