/*
 * Forwards new orders and waiter calls to the two pending-list services, unless setInstance()
 * registered another receiver, which instance() then returns.
 */
#include "features/qr_order/qr_order_alerts.h"

#include "features/qr_order/qr_order_notification_service.h"
#include "features/qr_order/waiter_call_service.h"

namespace {

// The counter's pending lists, which the alert overlays show.
class PendingAlerts final : public QrOrderAlerts
{
public:
    void notifyNewOrder(int itemCount, const QString &orderId, int tableNumber) override
    {
        QrOrderNotificationService::instance().notify(itemCount, orderId, tableNumber);
    }
    void callWaiter(int tableNumber) override { WaiterCallService::instance().call(tableNumber); }
};

// Not owned; null means the pending lists.
QrOrderAlerts *s_current = nullptr;

} // namespace

QrOrderAlerts &QrOrderAlerts::instance()
{
    // Built at the first call, even while another receiver is registered.
    static PendingAlerts pending;
    return s_current ? *s_current : pending;
}

void QrOrderAlerts::setInstance(QrOrderAlerts *alerts)
{
    s_current = alerts;
}
