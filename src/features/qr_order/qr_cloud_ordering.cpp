/*
 * Passes start and stop on to the relay first and then to the menu publisher. Neither coroutine
 * awaits anything, so the work is done by the time the caller gets the task.
 */
#include "features/qr_order/qr_cloud_ordering.h"

#include "features/qr_order/qr_cloud_relay_service.h"
#include "features/qr_order/qr_menu_sync_service.h"

QrCloudOrdering::QrCloudOrdering(QrCloudRelayService *relay, QrMenuSyncService *menu)
    : m_relay(relay), m_menu(menu)
{
}

QCoro::Task<> QrCloudOrdering::start()
{
    relay().start();
    menu().start();
    co_return;
}

QCoro::Task<> QrCloudOrdering::stop()
{
    relay().stop();
    menu().stop();
    co_return;
}

QrCloudRelayService &QrCloudOrdering::relay() const
{
    return m_relay ? *m_relay : QrCloudRelayService::instance();
}

QrMenuSyncService &QrCloudOrdering::menu() const
{
    return m_menu ? *m_menu : QrMenuSyncService::instance();
}
