#pragma once

#include "features/account/auth_repository.h"
#include "features/account/ui/password_rules.h"
#include "features/account/ui/google_sign_in_runner.h"

#include <QObject>
#include <QTimer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class AuthBackButton;
class AuthErrorBanner;
class AuthFooterLink;
class AuthGoogleButton;
class AuthLinkButton;
class AuthOrDivider;
class AuthPasswordToggle;
class AuthPrimaryButton;
class AuthRequirementBox;
class AuthShell;
class AuthStepDots;
class AuthTextField;
class KitButton;
class QLabel;
class ThemedLabel;
class QStackedWidget;
class SettingsService;

// The one-second beat of the resend countdown. The screen's own runs on a QTimer; tests beat it
// by hand.
class CountdownTicker : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void start() = 0;
    virtual void stop() = 0;
    [[nodiscard]] virtual bool isActive() const = 0;

signals:
    void ticked();
};

class TimerCountdownTicker final : public CountdownTicker
{
    Q_OBJECT
public:
    explicit TimerCountdownTicker(QObject *parent = nullptr);
    void start() override { m_timer.start(); }
    void stop() override { m_timer.stop(); }
    [[nodiscard]] bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};

// What the sign-up screen holds: the step (1 owner, 2 code, 3 password, 4 business), the busy,
// creating and Google flags, the Google ID token, the twelve texts, the banner's error, the hide
// flags, the password rules, the phone and helpline flags, the different-helpline choice and the
// resend countdown. Steps only move forward; a Google account goes from 1 straight to 4.
class SignupScreenState final : public QObject
{
    Q_OBJECT
public:
    enum Field
    {
        ownerName,
        email,
        otp,
        password,
        confirmPassword,
        businessName,
        phone,
        tagline,
        address,
        helpline,
        gstin,
        fssai,
        FieldCount
    };
    static constexpr int CountdownSeconds = 60;
    static constexpr int MaxPasswordLength = 50;

    // Null ticker: a one-second QTimer. Null settings: the process-wide service.
    explicit SignupScreenState(GoogleSignInRunner google = {},
                               std::unique_ptr<CountdownTicker> ticker = nullptr,
                               SettingsService *settings = nullptr, QObject *parent = nullptr);

    [[nodiscard]] int step() const { return m_step; }
    [[nodiscard]] bool isBusy() const { return m_busy; }
    [[nodiscard]] bool isCreating() const { return m_creating; }
    [[nodiscard]] bool isGoogleLoading() const { return m_googleLoading; }
    [[nodiscard]] bool hasGoogleToken() const { return !m_googleIdToken.isEmpty(); }
    [[nodiscard]] QString error() const { return m_error; }
    [[nodiscard]] QString text(Field field) const { return m_texts[field]; }
    [[nodiscard]] bool hidePassword() const { return m_hidePassword; }
    [[nodiscard]] bool hideConfirmation() const { return m_hideConfirm; }
    // Length 8 to 50, an uppercase letter, a number, a special character, match.
    [[nodiscard]] QList<bool> rules() const;
    [[nodiscard]] bool isPhoneValid() const { return m_phoneValid; }
    [[nodiscard]] bool isHelplineValid() const { return m_helplineValid; }
    [[nodiscard]] bool usesDifferentHelpline() const { return m_differentHelpline; }
    [[nodiscard]] int secondsLeft() const { return m_secondsLeft; }
    [[nodiscard]] bool canResend() const { return m_canResend; }
    [[nodiscard]] bool isCountdownRunning() const { return m_ticker->isActive(); }
    [[nodiscard]] bool validateCurrentStep() const;

    void setText(Field field, const QString &text);
    void toggleHidePassword();
    void toggleHideConfirmation();
    // Turning it off empties the helpline.
    void toggleDifferentHelpline();

    QCoro::Task<> sendOtp();
    QCoro::Task<> resendOtp();
    QCoro::Task<> verifyOtp();
    void verifyPassword();
    QCoro::Task<> signUpWithGoogle();
    void continueAfterGoogle();
    QCoro::Task<> completeSignup();
    // Stops the countdown and ends a Google sign-in still waiting on the browser.
    void shutDown();

signals:
    void changed();
    // A text was set by the state itself (the Google account's e-mail and name, the emptied
    // helpline): the screen shows it.
    void textReplaced(SignupScreenState::Field field);
    void accountCreated();

private:
    void startOtpTimer();
    void tick();
    void setError(const QString &error);

    AuthRepository m_repository;
    GoogleSignInRunner m_google;
    std::unique_ptr<CountdownTicker> m_ticker;
    SettingsService *m_settings;
    int m_step = 1;
    bool m_busy = false;
    bool m_creating = false;
    bool m_googleLoading = false;
    QString m_googleIdToken;
    QString m_texts[FieldCount];
    QString m_error;
    bool m_hidePassword = true;
    bool m_hideConfirm = true;
    PasswordRules m_rules;
    bool m_phoneValid = true;
    bool m_helplineValid = false;
    bool m_differentHelpline = false;
    int m_secondsLeft = CountdownSeconds;
    bool m_canResend = false;
};

// Creates the cloud account of a new business in four steps; opened over the sign-in screen, it
// closes back to it (closeRequested) from any step, or after the account was created, with the
// toast "Account created successfully!". While the account is being created the form gives way
// to a spinner above "Creating your account…".
class SignupScreen final : public QWidget
{
    Q_OBJECT
public:
    explicit SignupScreen(GoogleSignInRunner google = {},
                          std::unique_ptr<CountdownTicker> ticker = nullptr,
                          QWidget *parent = nullptr);
    ~SignupScreen() override;

    [[nodiscard]] SignupScreenState *state() const { return m_state; }
    [[nodiscard]] AuthShell *shell() const { return m_shell; }
    [[nodiscard]] bool showsCreatingView() const;
    // Puts the focus in the first field of the step shown.
    void focusStep();

signals:
    void closeRequested(bool succeeded);

private:
    void sync();
    [[nodiscard]] AuthTextField *field(SignupScreenState::Field field) const
    {
        return m_fields[field];
    }

    SignupScreenState *m_state;
    QStackedWidget *m_pages;
    AuthShell *m_shell;
    QWidget *m_creatingView;
    AuthBackButton *m_back;
    AuthStepDots *m_dots;
    QLabel *m_title;
    QLabel *m_subtitle;
    QWidget *m_bannerBlock;
    AuthErrorBanner *m_banner;
    QWidget *m_steps[4] = {};
    AuthGoogleButton *m_google;
    AuthOrDivider *m_or;
    AuthTextField *m_fields[SignupScreenState::FieldCount] = {};
    QWidget *m_verified;
    QWidget *m_resendLine;
    ThemedLabel *m_resendWait;
    AuthLinkButton *m_resend;
    AuthPasswordToggle *m_passwordToggle;
    AuthPasswordToggle *m_confirmToggle;
    AuthRequirementBox *m_rules;
    KitButton *m_helplineCheck;
    AuthPrimaryButton *m_primary;
    AuthFooterLink *m_footer;
    int m_shownStep = 0;
};
