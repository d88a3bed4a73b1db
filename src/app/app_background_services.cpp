/*
 * Forwards each start request to the shared instance of the feature service that does the work. No
 * state is kept here, so what a repeated start does is up to that service.
 */
#include "app/app_background_services.h"

#include "features/sync/device_sync_service.h"
#include "features/sync/vendor_data_bootstrap_service.h"
#include "features/qr_order/qr_cloud_relay_service.h"
#include "features/qr_order/qr_menu_sync_service.h"
#include "features/qr_order/qr_order_links.h"
#include "features/qr_order/qr_order_server.h"
#include "features/support/support_ticket_service.h"
#include "features/support/update_service.h"

QCoro::Task<> AppBackgroundServices::startQrOrderServer(int port)
{
    // a port that cannot be bound throws
    QrOrderServer::instance().start(port, QrOrderLinks::serverListenAddress());
    // Makes this a coroutine, so an exception from start() is held in the returned task and
    // reaches whoever awaits it, not the plain caller.
    co_return;
}

void AppBackgroundServices::startQrCloudRelay()
{
    QrCloudRelayService::instance().start();
}

void AppBackgroundServices::startQrMenuSync()
{
    QrMenuSyncService::instance().start();
}

void AppBackgroundServices::startSupportPoller()
{
    SupportTicketService::instance().start();
}

void AppBackgroundServices::startUpdateChecker()
{
    UpdateService::instance().start();
}

void AppBackgroundServices::startDeviceSync()
{
    DeviceSyncService::instance().start();
}

void AppBackgroundServices::startPeriodicRefresh()
{
    VendorDataBootstrapService::instance().startPeriodicRefresh();
}
