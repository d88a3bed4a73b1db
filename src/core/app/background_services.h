#pragma once

#include <qcoro/qcorotask.h>

// The long-lived services start-up launches: QR ordering (LAN server, cloud relay, menu
// publisher), device sync, the periodic vendor-data refresh, the update checker and the
// support-ticket poller. Each is built by its own subsystem and registers itself here; until then
// the stand-in starts nothing.
class BackgroundServices
{
public:
    virtual ~BackgroundServices() = default;

    // Serves the LAN ordering server on all IPv4 interfaces; throws when the port cannot be bound.
    virtual QCoro::Task<> startQrOrderServer(int port) = 0;
    virtual void startQrCloudRelay() = 0;
    virtual void startQrMenuSync() = 0;
    virtual void startDeviceSync() = 0;
    virtual void startPeriodicRefresh() = 0;
    virtual void startUpdateChecker() = 0;
    virtual void startSupportPoller() = 0;

    static BackgroundServices &instance();
    // nullptr restores the stand-in. The services must outlive their registration.
    static void setInstance(BackgroundServices *services);
};
