/*
 * Turns each start call into one line of `calls`, in the order the calls came, and starts nothing
 * real.
 */
#pragma once

#include "core/app/background_services.h"

#include <QStringList>

#include <stdexcept>

// Background services that record which were started; the ordering server can refuse its port.
class RecordingServices final : public BackgroundServices
{
public:
    QCoro::Task<> startQrOrderServer(int port) override
    {
        // Logged before the failure check, so a refused start leaves its line too: port 8080 gives
        // "qr server 8080".
        calls << QStringLiteral("qr server %1").arg(port);
        if (failServer)
            throw std::runtime_error("Address already in use");
        co_return;
    }
    void startQrCloudRelay() override { calls << QStringLiteral("relay"); }
    void startQrMenuSync() override { calls << QStringLiteral("menu sync"); }
    void startDeviceSync() override { calls << QStringLiteral("device sync"); }
    void startPeriodicRefresh() override { calls << QStringLiteral("periodic refresh"); }
    void startUpdateChecker() override { calls << QStringLiteral("update checker"); }
    void startSupportPoller() override { calls << QStringLiteral("support poller"); }

    QStringList calls;
    bool failServer = false;
};
