#pragma once

#include <QDateTime>
#include <QList>

// A customer's call for staff from a table, not yet answered.
struct WaiterCall
{
    int tableNumber = 0;
    QDateTime calledAt; // local
};

// The pending waiter calls the counter has not answered: `instance()` answers the process-wide
// WaiterCallService unless one was set (tests).
class PendingWaiterCalls
{
public:
    virtual ~PendingWaiterCalls() = default;
    // Oldest first.
    [[nodiscard]] virtual QList<WaiterCall> pending() const = 0;

    static PendingWaiterCalls &instance();
    // nullptr restores the process-wide list. The list must outlive its registration.
    static void setInstance(PendingWaiterCalls *calls);
};
