#pragma once

#include <QString>

// What the ordering channels tell the counter: a new customer order and a waiter call.
// `instance()` answers the process-wide pending lists (QrOrderNotificationService and
// WaiterCallService), which the alert overlays show with their chimes; tests may put their own.
class QrOrderAlerts
{
public:
    virtual ~QrOrderAlerts() = default;

    // `itemCount` is the number of units the customer ordered.
    virtual void notifyNewOrder(int itemCount, const QString &orderId, int tableNumber) = 0;
    virtual void callWaiter(int tableNumber) = 0;

    static QrOrderAlerts &instance();
    // nullptr restores the pending lists. The alerts must outlive their registration.
    static void setInstance(QrOrderAlerts *alerts);
};
