/*
 * Holds the unacknowledged alerts by copying the entries to keep into a new list and assigning it
 * before the signal goes out, so a slot that reads pending() sees the finished state.
 */
#include "features/qr_order/qr_order_notification_service.h"

#include <QCoreApplication>

QrOrderNotificationService &QrOrderNotificationService::instance()
{
    static auto *service = new QrOrderNotificationService(QCoreApplication::instance());
    return *service;
}

QrOrderNotificationService::QrOrderNotificationService(QObject *parent) : QObject(parent) {}

void QrOrderNotificationService::notify(int itemCount, const QString &orderId, int table)
{
    QList<QrOrderAlert> next;
    for (const QrOrderAlert &alert : std::as_const(m_pending)) {
        if (alert.orderId != orderId)
            next.append(alert);
    }
    next.append(QrOrderAlert{orderId, table, itemCount});
    m_pending = next;
    emit pendingChanged();
}

void QrOrderNotificationService::dismiss(const QString &orderId)
{
    QList<QrOrderAlert> next;
    for (const QrOrderAlert &alert : std::as_const(m_pending)) {
        if (alert.orderId != orderId)
            next.append(alert);
    }
    // Equal sizes mean no alert had this order, so an unknown id or a second dismissal signals
    // nothing.
    if (next.size() == m_pending.size())
        return;
    m_pending = next;
    emit pendingChanged();
}
