#pragma once

#include <QString>

// What the ordering channels tell the counter: a new customer order and a waiter call. The
// banners, chimes and the pending-call list live behind it; `instance()` answers a stand-in that
// only logs on the `qr_order` channel until the alert layer registers itself.
class QrOrderAlerts
{
public:
    virtual ~QrOrderAlerts() = default;

    // `itemCount` is the number of units the customer ordered.
    virtual void notifyNewOrder(int itemCount, const QString &orderId, int tableNumber) = 0;
    virtual void callWaiter(int tableNumber) = 0;

    static QrOrderAlerts &instance();
    // nullptr restores the stand-in. The alerts must outlive their registration.
    static void setInstance(QrOrderAlerts *alerts);
};
