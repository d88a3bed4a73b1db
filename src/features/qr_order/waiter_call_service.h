#pragma once

#include "features/qr_order/waiter_calls.h"

#include <QDateTime>
#include <QList>
#include <QObject>

#include <functional>

using WaiterCallRequest = WaiterCall;

// The waiter calls waiting for "On it", in memory for the life of the process; at most one per
// table (a repeated call replaces the earlier one at the end, with a new time). Every change
// replaces the list whole and signals it. The home dashboard reads it as the pending calls.
class WaiterCallService final : public QObject, public PendingWaiterCalls
{
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>; // now, local

    static WaiterCallService &instance();
    explicit WaiterCallService(Clock clock = {}, QObject *parent = nullptr);

    [[nodiscard]] QList<WaiterCallRequest> pending() const override { return m_pending; }
    void call(int table);
    void dismiss(int table);

signals:
    void pendingChanged();

private:
    Clock m_clock;
    QList<WaiterCallRequest> m_pending;
};
