#pragma once

#include "features/qr_order/qr_cloud_ordering_control.h"

class QrCloudRelayService;
class QrMenuSyncService;

// Cloud ordering as the settings switch it: the relay and the menu publisher together.
class QrCloudOrdering final : public QrCloudOrderingControl
{
public:
    // Null services: the process-wide ones, looked up at each switch (after the stores opened).
    explicit QrCloudOrdering(QrCloudRelayService *relay = nullptr, QrMenuSyncService *menu = nullptr);

    QCoro::Task<> start() override;
    QCoro::Task<> stop() override;

private:
    QrCloudRelayService &relay() const;
    QrMenuSyncService &menu() const;

    QrCloudRelayService *m_relay;
    QrMenuSyncService *m_menu;
};
