#pragma once

#include "features/account/auth_repository.h"
#include "features/account/ui/password_rules.h"

#include <QObject>
#include <QWidget>

#include <qcoro/qcorotask.h>

class AuthChannelToggle;
class AuthErrorBanner;
class AuthFooterLink;
class AuthBackButton;
class AuthLinkButton;
class AuthPrimaryButton;
class AuthRequirementBox;
class AuthShell;
class AuthStepDots;
class AuthTextField;
class AuthPasswordToggle;
class QLabel;

// What the password reset screen holds: the step (1 e-mail and channel, 2 code, 3 new password),
// the four texts, the busy flag, the banner's error, the hide flags, the password rules and the
// code channel. Steps only move forward.
class ForgotPasswordScreenState final : public QObject
{
    Q_OBJECT
public:
    explicit ForgotPasswordScreenState(QObject *parent = nullptr);

    [[nodiscard]] int step() const { return m_step; }
    [[nodiscard]] bool isBusy() const { return m_busy; }
    [[nodiscard]] QString error() const { return m_error; }
    [[nodiscard]] QString channel() const { return m_channel; }
    [[nodiscard]] bool hideNewPassword() const { return m_hideNew; }
    [[nodiscard]] bool hideConfirmation() const { return m_hideConfirm; }
    // Minimum 8 characters, an uppercase letter, a number, a special character, match.
    [[nodiscard]] QList<bool> rules() const;
    [[nodiscard]] QString subtitleText() const;
    [[nodiscard]] bool validateCurrentStep() const;

    void setEmail(const QString &text);
    void setCode(const QString &text);
    void setNewPassword(const QString &text);
    void setConfirmation(const QString &text);
    void setChannel(const QString &channel);
    void toggleHideNewPassword();
    void toggleHideConfirmation();

    // Step 1, and "Resend" in step 2.
    QCoro::Task<> sendOtp();
    QCoro::Task<> verifyOtp();
    QCoro::Task<> resetPassword();

signals:
    void changed();
    // The password was reset: the screen confirms and closes.
    void passwordReset();

private:
    void setError(const QString &error);

    AuthRepository m_repository;
    int m_step = 1;
    bool m_busy = false;
    QString m_error;
    QString m_email;
    QString m_code;
    QString m_resetToken; // the verified code's proof, carried by the reset
    QString m_newPassword;
    QString m_confirmation;
    bool m_hideNew = true;
    bool m_hideConfirm = true;
    PasswordRules m_rules;
    QString m_channel = QStringLiteral("email");
};

// Sets a new password for the cloud account in three steps; opened over the sign-in screen, it
// closes back to it (closeRequested) from any step, or after the reset with the toast
// "Password reset successfully!".
class ForgotPasswordScreen final : public QWidget
{
    Q_OBJECT
public:
    explicit ForgotPasswordScreen(QWidget *parent = nullptr);

    [[nodiscard]] ForgotPasswordScreenState *state() const { return m_state; }
    [[nodiscard]] AuthShell *shell() const { return m_shell; }
    // Puts the focus in the first field of the step shown.
    void focusStep();

signals:
    // Back, "Sign in", or the reset done (succeeded true).
    void closeRequested(bool succeeded);

private:
    void sync();
    void run(QCoro::Task<> (ForgotPasswordScreenState::*action)());

    ForgotPasswordScreenState *m_state;
    AuthShell *m_shell;
    AuthBackButton *m_back;
    AuthStepDots *m_dots;
    QLabel *m_title;
    QLabel *m_subtitle;
    QWidget *m_bannerBlock;
    AuthErrorBanner *m_banner;
    QWidget *m_steps[3] = {};
    AuthTextField *m_email;
    AuthChannelToggle *m_channel;
    AuthTextField *m_code;
    AuthLinkButton *m_resend;
    AuthTextField *m_newPassword;
    AuthPasswordToggle *m_newToggle;
    AuthTextField *m_confirmation;
    AuthPasswordToggle *m_confirmToggle;
    AuthRequirementBox *m_rules;
    AuthPrimaryButton *m_primary;
    AuthFooterLink *m_footer;
    int m_shownStep = 0;
};
