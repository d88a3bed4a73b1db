#include "features/orders/table_order_reconciler.h"

#include "core/exceptions/app_exception.h"
#include "core/sync/sync_guard.h"
#include "features/orders/device_id_service.h"
#include "features/orders/order_service.h"
#include "features/tables/order_repository.h"
#include "features/tables/table_service.h"

#include <QCoreApplication>
#include <QLoggingCategory>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(tableOrdersLog, "table_orders")

TableOrderReconciler &TableOrderReconciler::instance()
{
    static TableOrderReconciler *reconciler = new TableOrderReconciler(
        OrderRepository::instance(), TableService::instance(), nullptr,
        [] { return DeviceIdService::getOrCreateDeviceId(); }, QCoreApplication::instance());
    return *reconciler;
}

TableOrderReconciler::TableOrderReconciler(OrderRepository &orders, TableService &tables,
                                           OrderService *steps, DeviceId deviceId,
                                           QObject *parent)
    : QObject(parent), m_orders(&orders), m_tables(&tables), m_steps(steps),
      m_deviceId(std::move(deviceId))
{
}

OrderService &TableOrderReconciler::steps() const
{
    return m_steps ? *m_steps : OrderService::instance();
}

QString TableOrderReconciler::deviceTag(QString deviceId)
{
    deviceId.remove(u'-');
    return deviceId.toUpper().left(6);
}

QString TableOrderReconciler::deviceTagOf(const QString &orderId)
{
    const QStringList parts = orderId.split(u'-');
    return parts.size() == 4 && parts.first() == u"ORD"_s ? parts.at(2) : QString();
}

QCoro::Task<> TableOrderReconciler::start()
{
    if (m_started)
        co_return;
    m_started = true;
    try {
        m_tag = deviceTag(co_await m_deviceId());
    } catch (...) {
        qCWarning(tableOrdersLog).noquote()
            << u"Table order check failed: "_s + AppException::from(std::current_exception()).message();
        co_return;
    }
    connect(m_tables, &TableService::tablesChanged, this, [this](const QString &number) {
        bool ok = false;
        const int table = number.toInt(&ok);
        if (ok)
            schedule(table);
    });
    connect(m_orders, &OrderRepository::ordersChanged, this, [this](const QString &orderId) {
        if (const std::optional<RestaurantOrder> order = m_orders->getById(orderId)) {
            bool ok = false;
            const int table = order->context.tableNo.value_or(QString()).toInt(&ok);
            if (ok)
                schedule(table);
        }
    });
    for (const TableModel &table : m_tables->getTables())
        schedule(table.tableNumber);
}

void TableOrderReconciler::schedule(int tableNumber)
{
    m_due.insert(tableNumber);
    if (m_queued)
        return;
    m_queued = true;
    // After the change that raised it, and outside any remote apply.
    QMetaObject::invokeMethod(this, &TableOrderReconciler::runDue, Qt::QueuedConnection);
}

void TableOrderReconciler::runDue()
{
    m_queued = false;
    const QSet<int> due = std::exchange(m_due, {});
    for (const int table : due) {
        try {
            reconcileTable(table);
        } catch (...) {
            qCWarning(tableOrdersLog).noquote()
                << u"Table order check failed: "_s +
                       AppException::from(std::current_exception()).message();
        }
    }
}

QStringList TableOrderReconciler::reconcileTable(int tableNumber)
{
    QStringList movedIds;
    if (m_tag.isEmpty() || SyncGuard::isApplyingRemote())
        return movedIds;
    const std::optional<TableModel> table = m_tables->getTable(tableNumber);
    if (!table)
        return movedIds;
    const QString number = QString::number(tableNumber);
    // This device's running orders of the table that no table shows.
    const auto unshown = [&](const RestaurantOrder &order) {
        return order.context.tableNo == number && !OrderRepository::isClosedStatus(order.status) &&
               deviceTagOf(order.orderId) == m_tag &&
               m_tables->tablesHolding(order.orderId).isEmpty();
    };
    QString target = table->activeOrderId.value_or(QString());
    if (target.isEmpty()) {
        // The table was freed elsewhere (its copy won) while this device's order ran on it: the
        // table shows the order again. A reserved table is left to its reservation.
        if (table->status == TableStatus::reserved)
            return movedIds;
        for (const RestaurantOrder &order : m_orders->getActiveOrders()) {
            if (!unshown(order))
                continue;
            m_tables->linkOrderToTable(order, tableNumber);
            m_tables->syncTableAmount(order.orderId);
            qCInfo(tableOrdersLog).noquote()
                << u"Table %1 was freed elsewhere while order %2 ran on it: it shows the order "
                   "again"_s.arg(number, order.orderId);
            target = order.orderId;
            break;
        }
        if (target.isEmpty())
            return movedIds;
    }
    for (const RestaurantOrder &other : m_orders->getActiveOrders()) {
        if (other.orderId == target || !unshown(other))
            continue;
        // Read again: an earlier move of this pass changed the table's order.
        const std::optional<RestaurantOrder> onTable = m_orders->getById(target);
        if (!onTable || OrderRepository::isClosedStatus(onTable->status))
            return movedIds; // its order has not arrived yet, or was just closed
        QList<CartItem> items = onTable->items;
        items.append(other.items);
        if (!m_orders->save(onTable->copyWith({.items = items})))
            return movedIds;
        steps().cancel(other, u"Owner"_s,
                       u"Moved to order %1: table %2 was opened on two devices"_s.arg(target, number));
        m_tables->syncTableAmount(target);
        qCInfo(tableOrdersLog).noquote()
            << u"Table %1 was opened on two devices: the lines of order %2 moved to order %3"_s.arg(
                   number, other.orderId, target);
        movedIds << other.orderId;
        emit moved(other.orderId, target);
    }
    return movedIds;
}
