/*
 * Keeps a plain, non-owning pointer to the registered services and falls back to a do-nothing
 * object while it is null.
 */
#include "core/app/background_services.h"

namespace {

// Nothing of these subsystems is in this build yet: starting them does nothing.
class NoBackgroundServices final : public BackgroundServices
{
public:
    QCoro::Task<> startQrOrderServer(int) override { co_return; }
    void startQrCloudRelay() override {}
    void startQrMenuSync() override {}
    void startDeviceSync() override {}
    void startPeriodicRefresh() override {}
    void startUpdateChecker() override {}
    void startSupportPoller() override {}
};

BackgroundServices *registered = nullptr;

} // namespace

// The pointer is read at each call, so a reference taken before setInstance() still names the
// earlier object.
BackgroundServices &BackgroundServices::instance()
{
    static NoBackgroundServices none;
    return registered ? *registered : none;
}

void BackgroundServices::setInstance(BackgroundServices *services)
{
    registered = services;
}
