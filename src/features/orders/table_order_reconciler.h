#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>

class OrderRepository;
class OrderService;
class TableService;

// Two devices that could not reach each other opened the same table, each with an order of its
// own. Once they are in touch the table shows one of them (its newer copy wins) and the other
// order runs on with no table showing it. The device that created that other order moves its
// lines (kitchen marks included) onto the order the table shows and cancels it, saying where
// its lines went, so the table's one bill holds every dish. Only its creator does so: two
// devices moving the same lines would put them on the bill twice. A table freed elsewhere while
// this device's order still ran on it shows that order again.
//
// Runs after the change that shows the conflict has been stored (queued), once over every table
// at start, and never inside a remote apply: the move is this device's own change, stamped,
// pushed and broadcast like any other.
class TableOrderReconciler final : public QObject
{
    Q_OBJECT
public:
    // This device's id, as order ids are made from it.
    using DeviceId = std::function<QCoro::Task<QString>()>;

    static TableOrderReconciler &instance();
    // Null dependencies: the process-wide ones.
    TableOrderReconciler(OrderRepository &orders, TableService &tables, OrderService *steps,
                         DeviceId deviceId, QObject *parent = nullptr);

    // Learns this device's id, looks at every table and follows the changes from then on.
    // A second call changes nothing.
    QCoro::Task<> start();
    // One table: the ids of the orders whose lines were moved onto the table's order.
    QStringList reconcileTable(int tableNumber);

    // The tag of an order id ("ORD-261216-3F2A9C-001" -> "3F2A9C"): the device that made it.
    [[nodiscard]] static QString deviceTagOf(const QString &orderId);
    [[nodiscard]] static QString deviceTag(QString deviceId);

signals:
    // The order's lines are now on `toOrderId` and the order itself is cancelled.
    void moved(const QString &fromOrderId, const QString &toOrderId);

private:
    void schedule(int tableNumber);
    void runDue();
    OrderService &steps() const;

    OrderRepository *m_orders;
    TableService *m_tables;
    OrderService *m_steps;
    DeviceId m_deviceId;
    QString m_tag; // empty until this device's id is known
    bool m_started = false;
    QSet<int> m_due;
    bool m_queued = false;
};
