#include "features/account/auth_state.h"

#include "core/exceptions/app_exception.h"
#include "core/theme/theme_controller.h"
#include "features/settings/settings_service.h"

#include <QDebug>

using namespace Qt::StringLiterals;

namespace {

// Until the cloud account exists every start counts as signed in.
class SignedInStandIn final : public AuthState
{
public:
    QCoro::Task<> initialize() override
    {
        setStatus(AuthStatus::loading);
        try {
            co_await SettingsService::instance().loadSettings();
            ThemeController::instance().init();
            co_await runSignedInStartup();
        } catch (...) {
            qWarning().noquote() << u"Restoring the signed-in state failed: "_s +
                                        AppException::from(std::current_exception()).message();
        }
        setStatus(AuthStatus::loggedIn);
    }
};

AuthState *registered = nullptr;
AuthState::StartupStep &signedInStartup()
{
    static AuthState::StartupStep step;
    return step;
}

} // namespace

AuthState &AuthState::instance()
{
    static SignedInStandIn *standIn = new SignedInStandIn; // lives for the process
    return registered ? *registered : *standIn;
}

void AuthState::setInstance(AuthState *state)
{
    registered = state;
    AccountSession::setInstance(&instance());
}

void AuthState::setSignedInStartup(StartupStep step)
{
    signedInStartup() = std::move(step);
}

QCoro::Task<> AuthState::runSignedInStartup()
{
    const StartupStep step = signedInStartup();
    if (step)
        co_await step();
}

QCoro::Task<> AuthState::logout()
{
    setStatus(AuthStatus::loggedOut);
    co_return;
}

void AuthState::setStatus(AuthStatus status)
{
    if (m_status == status)
        return;
    m_status = status;
    emit statusChanged(status);
}
