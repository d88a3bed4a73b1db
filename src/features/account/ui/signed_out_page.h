#pragma once

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

class AuthState;
class FlatDialogButton;
class QLineEdit;
class ThemedLabel;

// The page the application shows while no account is signed in, until the account screens
// replace it (AppRoot::setLoginScreenFactory): e-mail, password and "Sign In", which signs in
// through the cloud account and finishes the sign-in (AuthState::completeLogin); a failure shows
// the account's message below the fields.
class SignedOutPage final : public QWidget
{
    Q_OBJECT
public:
    // Null auth: the process-wide sign-in state.
    explicit SignedOutPage(AuthState *auth = nullptr, QWidget *parent = nullptr);

    QCoro::Task<> signIn();

private:
    AuthState &m_auth;
    QLineEdit *m_email;
    QLineEdit *m_password;
    FlatDialogButton *m_signIn;
    ThemedLabel *m_error;
    bool m_busy = false;
};
