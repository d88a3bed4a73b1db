/*
 * Holds the pending waiter calls as a list that call() and dismiss() rebuild and store before they
 * emit pendingChanged, so a slot reading pending() gets the new state.
 */
#include "features/qr_order/waiter_call_service.h"

#include <QCoreApplication>

WaiterCallService &WaiterCallService::instance()
{
    static auto *service = new WaiterCallService({}, QCoreApplication::instance());
    return *service;
}

WaiterCallService::WaiterCallService(Clock clock, QObject *parent)
    : QObject(parent),
      m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); }))
{
}

void WaiterCallService::call(int table)
{
    QList<WaiterCallRequest> next;
    for (const WaiterCallRequest &pending : std::as_const(m_pending)) {
        if (pending.tableNumber != table)
            next.append(pending);
    }
    // Appending with the current time keeps the list oldest first while the clock runs forward.
    next.append(WaiterCallRequest{table, m_clock()});
    m_pending = next;
    emit pendingChanged();
}

void WaiterCallService::dismiss(int table)
{
    QList<WaiterCallRequest> next;
    for (const WaiterCallRequest &pending : std::as_const(m_pending)) {
        if (pending.tableNumber != table)
            next.append(pending);
    }
    // An equal size means the table had no pending call, so nothing is signalled.
    if (next.size() == m_pending.size())
        return;
    m_pending = next;
    emit pendingChanged();
}
