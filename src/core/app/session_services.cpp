#include "core/app/session_services.h"

namespace {

// Order history, backup and support are not in this build yet: nothing to do.
class NoSessionServices final : public SessionServices
{
public:
    QCoro::Task<> preloadRecentMonths() override { co_return; }
    QCoro::Task<> checkAndBackupIfNeeded() override { co_return; }
    QCoro::Task<> checkSupportTickets() override { co_return; }
};

SessionServices *registered = nullptr;

} // namespace

SessionServices &SessionServices::instance()
{
    static NoSessionServices none;
    return registered ? *registered : none;
}

void SessionServices::setInstance(SessionServices *services)
{
    registered = services;
}
