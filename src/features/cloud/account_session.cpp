#include "features/cloud/account_session.h"

namespace {

class NoAccountYet final : public AccountSession
{
public:
    [[nodiscard]] AuthStatus status() const override { return m_status; }
    QCoro::Task<> logout() override
    {
        m_status = AuthStatus::loggedOut;
        co_return;
    }

private:
    AuthStatus m_status = AuthStatus::loading;
};

AccountSession *registeredSession = nullptr;

} // namespace

AccountSession &AccountSession::instance()
{
    // Built on first use; its status survives later registrations.
    static NoAccountYet standIn;
    return registeredSession ? *registeredSession : standIn;
}

void AccountSession::setInstance(AccountSession *session)
{
    registeredSession = session;
}
