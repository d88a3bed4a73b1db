#pragma once

#include "core/enums/enums.h"
#include "features/cloud/account_session.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <functional>

// The sign-in state of the cloud account, as the application root, the home screen and the
// lifecycle handler read it: `status()` (loading at first) with `statusChanged` on every change,
// and `initialize()`, which restores the stored sign-in and ends at loggedIn or loggedOut.
// Failures inside the restore of a signed-in state are logged and do not fail initialize();
// any other error propagates to the caller (the root then shows "Something went wrong").
//
// It is also the cloud client's AccountSession: setInstance() registers the state there too.
//
// The cloud account registers its own state with setInstance(). Until then the stand-in answers
// "signed in": its initialize() loads the settings record, applies the stored theme and runs the
// signed-in start-up steps, then reports loggedIn.
class AuthState : public QObject, public AccountSession
{
    Q_OBJECT
public:
    using StartupStep = std::function<QCoro::Task<>()>;

    explicit AuthState(QObject *parent = nullptr) : QObject(parent) {}

    [[nodiscard]] AuthStatus status() const override { return m_status; }
    virtual QCoro::Task<> initialize() = 0;
    // Signs out of the device; ends at loggedOut, upon which the root shows the sign-in screen.
    // The account's own state also stops the sync services and clears the stored session; the
    // stand-in only changes the status.
    QCoro::Task<> logout() override;

    static AuthState &instance();
    // nullptr restores the stand-in. The state must outlive its registration. The state that
    // instance() then answers becomes the cloud client's AccountSession as well.
    static void setInstance(AuthState *state);

    // The steps that follow every restored or new sign-in (AppInitializer::run); the interface
    // layer sets them, since the account knows no screen.
    static void setSignedInStartup(StartupStep step);
    // Runs them; nothing when none are set. Throws what the steps throw.
    static QCoro::Task<> runSignedInStartup();

signals:
    void statusChanged(AuthStatus status);

protected:
    void setStatus(AuthStatus status);

private:
    AuthStatus m_status = AuthStatus::loading;
};
