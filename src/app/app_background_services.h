#pragma once

#include "core/app/background_services.h"

// The background services of this build: the LAN ordering server (on all IPv4 interfaces unless
// QrOrderLinks::serverListenAddress names one), the cloud ordering relay and the menu publisher,
// device sync, the periodic vendor-data refresh, the update checker and the support-ticket poller.
class AppBackgroundServices final : public BackgroundServices
{
public:
    QCoro::Task<> startQrOrderServer(int port) override;
    void startQrCloudRelay() override;
    void startQrMenuSync() override;
    void startDeviceSync() override;
    void startPeriodicRefresh() override;
    void startUpdateChecker() override;
    void startSupportPoller() override;
};
