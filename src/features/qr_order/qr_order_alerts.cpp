#include "features/qr_order/qr_order_alerts.h"

#include "core/utils/log_channels.h"

namespace {

class LoggingAlerts final : public QrOrderAlerts
{
public:
    void notifyNewOrder(int itemCount, const QString &orderId, int tableNumber) override
    {
        qCInfo(logQrOrder).noquote() << "New QR order" << orderId << "for table" << tableNumber
                                     << "with" << itemCount << "items";
    }
    void callWaiter(int tableNumber) override
    {
        qCInfo(logQrOrder).noquote() << "Waiter called to table" << tableNumber;
    }
};

LoggingAlerts s_standIn;
QrOrderAlerts *s_current = nullptr;

} // namespace

QrOrderAlerts &QrOrderAlerts::instance()
{
    return s_current ? *s_current : s_standIn;
}

void QrOrderAlerts::setInstance(QrOrderAlerts *alerts)
{
    s_current = alerts;
}
