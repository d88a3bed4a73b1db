#include "features/orders/table_order_reconciler.h"

#include "core/exceptions/app_exception.h"
#include "core/storage/atomic_step.h"
#include "core/storage/stored_device_id.h"
#include "core/sync/sync_guard.h"
#include "core/utils/money.h"
#include "features/cloud/device_sync_status.h"
#include "features/orders/order_service.h"
#include "features/orders/orders_made_here.h"
#include "features/tables/order_repository.h"
#include "features/tables/table_service.h"
#include "models/line_units.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(tableOrdersLog, "table_orders")

TableOrderReconciler &TableOrderReconciler::instance()
{
    static TableOrderReconciler *reconciler =
        new TableOrderReconciler(OrderRepository::instance(), TableService::instance(), nullptr,
                                 nullptr, QCoreApplication::instance());
    return *reconciler;
}

TableOrderReconciler::TableOrderReconciler(OrderRepository &orders, TableService &tables,
                                           OrderService *steps, DeviceSyncStatus *status,
                                           QObject *parent)
    : QObject(parent), m_orders(&orders), m_tables(&tables), m_steps(steps), m_status(status),
      m_clock([] { return QDateTime::currentDateTimeUtc(); }), m_unitSource([] {
          return LineUnits::sourceOf(StoredDeviceId::read().value_or(QString()),
                                     StoredDeviceId::restoreGeneration());
      })
{
    m_quietTimer.setSingleShot(true);
    connect(&m_quietTimer, &QTimer::timeout, this, [this] {
        for (const int table : std::exchange(m_waiting, {}))
            schedule(table);
    });
}

void TableOrderReconciler::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

void TableOrderReconciler::setUnitSource(UnitSource source)
{
    m_unitSource = std::move(source);
}

void TableOrderReconciler::setQuietPeriod(std::chrono::milliseconds period)
{
    m_quiet = period;
}

QDateTime TableOrderReconciler::now() const
{
    return m_clock();
}

OrderService &TableOrderReconciler::steps() const
{
    return m_steps ? *m_steps : OrderService::instance();
}

DeviceSyncStatus &TableOrderReconciler::status() const
{
    return m_status ? *m_status : DeviceSyncStatus::instance();
}

bool TableOrderReconciler::caughtUp() const
{
    return status().caughtUp();
}

QCoro::Task<> TableOrderReconciler::start()
{
    if (m_started)
        co_return;
    m_started = true;
    connect(m_tables, &TableService::tablesChanged, this, [this](const QString &number) {
        bool ok = false;
        const int table = number.toInt(&ok);
        if (!ok)
            return;
        if (SyncGuard::isApplyingRemote())
            noteRemote(table, QString());
        schedule(table);
    });
    connect(m_orders, &OrderRepository::ordersChanged, this, [this](const QString &orderId) {
        int table = -1;
        if (const std::optional<RestaurantOrder> order = m_orders->getById(orderId)) {
            bool ok = false;
            const int number = order->context.tableNo.value_or(QString()).toInt(&ok);
            if (ok)
                table = number;
        }
        if (SyncGuard::isApplyingRemote())
            noteRemote(table, orderId);
        if (table >= 0)
            schedule(table);
    });
    // After the apply that brought it: the order moved to is changed here, as this device's step.
    connect(m_orders, &OrderRepository::paidAfterCancelHere, this,
            [this](const RestaurantOrder &paid) {
                QMetaObject::invokeMethod(
                    this, [this, paid] { takeBackMovedLines(paid); }, Qt::QueuedConnection);
            });
    // Queued by itself until the apply that brought it is over.
    connect(m_orders, &OrderRepository::copyAfterCloseHere, this,
            &TableOrderReconciler::carryMovedUnits);
    // Only now is what came from elsewhere whole news.
    connect(&status(), &DeviceSyncStatus::caughtUpChanged, this, [this](bool caughtUp) {
        if (caughtUp)
            scheduleAll();
    });
    // The table's order first came in another device's live frames; the download that lists it
    // changes nothing stored, and yet it is what a move onto that order waited for.
    connect(&status(), &DeviceSyncStatus::listedOrdersGrown, this, [this] {
        try {
            scheduleAll();
        } catch (...) {
            qCWarning(tableOrdersLog).noquote()
                << u"Table order check failed: "_s +
                       AppException::from(std::current_exception()).message();
        }
    });
    try {
        QSet<QString> running;
        for (const RestaurantOrder &order : m_orders->getActiveOrders())
            running.insert(order.orderId);
        // A draft let go here, or deleted, may still come back with a later copy (lines added
        // elsewhere before the news arrived): it stays this device's order until it is closed.
        const QSet<QString> made = OrdersMadeHere::all();
        for (const QString &id : made) {
            if (m_orders->hasTombstone(id) && !m_orders->closedStatus(id))
                running.insert(id);
        }
        OrdersMadeHere::forgetAllBut(running);
        scheduleAll();
    } catch (...) {
        qCWarning(tableOrdersLog).noquote()
            << u"Table order check failed: "_s +
                   AppException::from(std::current_exception()).message();
    }
}

void TableOrderReconciler::scheduleAll()
{
    for (const TableModel &table : m_tables->getTables())
        schedule(table.tableNumber);
}

void TableOrderReconciler::noteRemote(int tableNumber, const QString &orderId)
{
    const QDateTime at = now();
    if (tableNumber >= 0)
        m_remoteTables.insert(tableNumber, at);
    if (!orderId.isEmpty())
        m_remoteOrders.insert(orderId, at);
}

bool TableOrderReconciler::unsettled(int tableNumber, const QList<int> &otherTables,
                                     const QStringList &orderIds)
{
    const QDateTime current = now();
    const qint64 quiet = qint64(m_quiet.count());
    // Forget what has settled, so that the lists stay small.
    const auto settled = [&](const QDateTime &at) { return at.msecsTo(current) >= quiet; };
    m_remoteTables.removeIf([&](const auto &entry) { return settled(entry.value()); });
    m_remoteOrders.removeIf([&](const auto &entry) { return settled(entry.value()); });

    std::optional<QDateTime> latest;
    const auto consider = [&](const std::optional<QDateTime> &at) {
        if (at && (!latest || *at > *latest))
            latest = at;
    };
    for (const int number : QList<int>{tableNumber} + otherTables) {
        if (const auto it = m_remoteTables.constFind(number); it != m_remoteTables.cend())
            consider(*it);
    }
    for (const QString &id : orderIds) {
        if (const auto it = m_remoteOrders.constFind(id); it != m_remoteOrders.cend())
            consider(*it);
    }
    if (!latest)
        return false;
    const qint64 left = std::max<qint64>(1, quiet - latest->msecsTo(current));
    m_waiting.insert(tableNumber);
    if (!m_quietTimer.isActive() || m_quietTimer.remainingTime() > left)
        m_quietTimer.start(int(std::min<qint64>(left, std::numeric_limits<int>::max())));
    return true;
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
    if (!caughtUp() || SyncGuard::isApplyingRemote())
        return movedIds;
    const std::optional<TableModel> table = m_tables->getTable(tableNumber);
    if (!table)
        return movedIds;
    const QString number = QString::number(tableNumber);
    // The running orders of the table that this device made and the table does not show. One
    // that another table still shows is among them: that table's copy linked it before it came
    // to this table (moved here while the other device could not hear of it), and its release
    // goes with the order's cancel.
    QList<RestaurantOrder> mine;
    QSet<QString> shownElsewhere;
    QList<int> otherTables;
    for (const RestaurantOrder &order : m_orders->getActiveOrders()) {
        if (order.context.tableNo != number || OrderRepository::isClosedStatus(order.status) ||
            m_failed.contains(order.orderId) || !OrdersMadeHere::contains(order.orderId) ||
            OrdersMadeHere::movedTo(order.orderId) || table->activeOrderId == order.orderId)
            continue;
        const QList<TableModel> showing = m_tables->tablesHolding(order.orderId);
        for (const TableModel &other : showing)
            otherTables << other.tableNumber;
        if (!showing.isEmpty())
            shownElsewhere.insert(order.orderId);
        mine.append(order);
    }
    if (mine.isEmpty())
        return movedIds;
    QString target = table->activeOrderId.value_or(QString());
    QStringList involved;
    for (const RestaurantOrder &order : std::as_const(mine))
        involved << order.orderId;
    if (!target.isEmpty())
        involved << target;
    if (unsettled(tableNumber, otherTables, involved))
        return movedIds;

    if (target.isEmpty()) {
        // The table was freed elsewhere (its copy won) while this device's order ran on it: the
        // table shows the order again, unless another table shows it. A reserved table is left
        // to its reservation.
        const auto free = std::find_if(mine.begin(), mine.end(), [&](const RestaurantOrder &o) {
            return !shownElsewhere.contains(o.orderId);
        });
        if (free == mine.end() || table->status == TableStatus::reserved ||
            !relink(*free, tableNumber))
            return movedIds;
        target = free->orderId;
        mine.erase(free);
    }
    // Only onto the running order of this very table, and one the account listed in a whole
    // download (or made here): a table copy naming another table's order, an order closed
    // meanwhile, or one known only from another device's live frames moves nothing.
    const std::optional<RestaurantOrder> onTable = m_orders->getById(target);
    if (!onTable || OrderRepository::isClosedStatus(onTable->status) ||
        onTable->context.tableNo != number ||
        !(DeviceSyncStatus::listedByAccount(target) || OrdersMadeHere::contains(target)))
        return movedIds;
    for (const RestaurantOrder &other : std::as_const(mine)) {
        if (other.orderId == target || !moveLines(other, target, tableNumber))
            continue;
        movedIds << other.orderId;
        emit moved(other.orderId, target);
    }
    return movedIds;
}

bool TableOrderReconciler::relink(const RestaurantOrder &order, int tableNumber)
{
    try {
        AtomicStep step;
        m_tables->linkOrderToTable(order, tableNumber);
        m_tables->syncTableAmount(order.orderId);
        step.commit();
    } catch (...) {
        m_failed.insert(order.orderId);
        qCWarning(tableOrdersLog).noquote()
            << u"Table order re-link failed: "_s +
                   AppException::from(std::current_exception()).message();
        return false;
    }
    qCInfo(tableOrdersLog).noquote()
        << u"Table %1 was freed elsewhere while order %2 ran on it: it shows the order again"_s.arg(
               QString::number(tableNumber), order.orderId);
    return true;
}

bool TableOrderReconciler::moveLines(const RestaurantOrder &from, const QString &toOrderId,
                                     int tableNumber)
{
    const QString number = QString::number(tableNumber);
    try {
        // The table's order with the lines, the cancel and the record of the move: one step.
        AtomicStep step;
        const std::optional<RestaurantOrder> onTable = m_orders->getById(toOrderId);
        const std::optional<RestaurantOrder> source = m_orders->getById(from.orderId);
        if (!onTable || !source)
            throw AppException(u"Order %1 or %2 is gone"_s.arg(from.orderId, toOrderId));
        QList<CartItem> items = onTable->items;
        items.append(source->items);
        // The moved units keep who they are: a take-off of one of them on a copy of the moved
        // order made before the move was heard of still finds it here.
        const LineUnits units =
            onTable->lineUnits.adopted(source->lineUnits, source->orderId, m_unitSource());
        if (!m_orders->save(onTable->copyWith({.items = items, .lineUnits = units})))
            throw AppException(u"Order %1 was not saved"_s.arg(toOrderId));
        steps().cancel(
            *source, u"Owner"_s,
            u"Moved to order %1: table %2 was opened on two devices"_s.arg(toOrderId, number));
        // A cancel that did nothing (the order is filed as paid) moves nothing either. An
        // order with no lines is let go rather than cancelled: gone, it is done with.
        if (m_orders->getById(from.orderId) ||
            m_orders->closedStatus(from.orderId) == OrderStatus::paid)
            throw AppException(u"Order %1 could not be cancelled"_s.arg(from.orderId));
        OrdersMadeHere::recordMove(from.orderId, toOrderId);
        OrdersMadeHere::recordMovedLines(from.orderId, toOrderId, source->items);
        m_tables->syncTableAmount(toOrderId);
        step.commit();
    } catch (...) {
        m_failed.insert(from.orderId); // not again in this run: every try would send copies
        qCWarning(tableOrdersLog).noquote()
            << u"Table order move failed: "_s +
                   AppException::from(std::current_exception()).message();
        return false;
    }
    qCInfo(tableOrdersLog).noquote()
        << u"Table %1 was opened on two devices: the lines of order %2 moved to order %3"_s.arg(
               number, from.orderId, toOrderId);
    return true;
}

void TableOrderReconciler::takeBackMovedLines(const RestaurantOrder &paid)
{
    if (SyncGuard::isApplyingRemote()) { // after the apply
        QMetaObject::invokeMethod(
            this, [this, paid] { takeBackMovedLines(paid); }, Qt::QueuedConnection);
        return;
    }
    const std::optional<OrdersMadeHere::MovedLines> moved =
        OrdersMadeHere::movedLines(paid.orderId);
    if (!moved)
        return;
    // What the bill was paid with of what was moved: units of each kind on both, off the last
    // lines of each kind, as the move appended them.
    const QMap<QString, qint64> movedUnits = LineUnits::unitsByKind(moved->lines);
    const QMap<QString, qint64> paidUnits = LineUnits::unitsByKind(paid.items);
    QMap<QString, qint64> take;
    for (auto it = movedUnits.begin(); it != movedUnits.end(); ++it)
        if (const qint64 units = std::min(it.value(), paidUnits.value(it.key())); units > 0)
            take.insert(it.key(), units);
    try {
        AtomicStep step;
        const std::optional<RestaurantOrder> target = m_orders->getById(moved->toOrderId);
        if (const std::optional<OrderStatus> closed = m_orders->closedStatus(moved->toOrderId);
            !target || closed) {
            OrdersMadeHere::forgetMovedLines(paid.orderId);
            step.commit();
            if (closed != OrderStatus::paid || take.isEmpty()) {
                qCWarning(tableOrdersLog).noquote()
                    << u"Order %1 was paid elsewhere after its lines moved to order %2, which is "
                       "closed: they stand on both bills"_s.arg(paid.orderId, moved->toOrderId);
                return;
            }
            // Settled here with them already: both bills took the payment for those lines.
            double amount = 0.0;
            for (const CartItem &line : LineUnits::lastUnits(moved->lines, take))
                amount += line.subtotal();
            amount = Money::round(amount);
            qCWarning(tableOrdersLog).noquote()
                << u"Order %1 was paid elsewhere after its lines moved to order %2, settled here "
                   "too: %3 of lines stand on both bills"_s.arg(paid.orderId, moved->toOrderId,
                                                                Money::format(amount));
            emit movedLinesSettledTwice(paid.orderId, moved->toOrderId, amount);
            return;
        }
        if (!paid.lineUnits.isEmpty() && target->lineUnits.adoptsFrom(paid.orderId)) {
            // The very units the bill was paid with, as the move adopted them.
            const LineUnits left = target->lineUnits.carried(paid.lineUnits, paid.orderId, true);
            m_orders->save(
                target->copyWith({.items = left.fitted(target->items, {}), .lineUnits = left}));
        } else if (!take.isEmpty()) {
            m_orders->save(target->copyWith(
                {.items = LineUnits::withoutLastUnits(target->items, std::move(take))}));
        }
        OrdersMadeHere::forgetMovedLines(paid.orderId);
        m_tables->syncTableAmount(moved->toOrderId);
        step.commit();
    } catch (...) {
        qCWarning(tableOrdersLog).noquote()
            << u"Taking back moved lines failed: "_s +
                   AppException::from(std::current_exception()).message();
        return;
    }
    qCInfo(tableOrdersLog).noquote()
        << u"Order %1 was paid elsewhere: the lines it was paid with are taken off order %2, "
           "where they had been moved"_s.arg(paid.orderId, moved->toOrderId);
}

void TableOrderReconciler::carryMovedUnits(const RestaurantOrder &copy)
{
    if (copy.lineUnits.isEmpty())
        return;
    if (SyncGuard::isApplyingRemote()) { // after the apply that brought it
        QMetaObject::invokeMethod(
            this, [this, copy] { carryMovedUnits(copy); }, Qt::QueuedConnection);
        return;
    }
    try {
        for (const RestaurantOrder &order : m_orders->getActiveOrders()) {
            if (order.orderId == copy.orderId || !order.lineUnits.adoptsFrom(copy.orderId))
                continue;
            const LineUnits carried = order.lineUnits.carried(copy.lineUnits, copy.orderId);
            if (carried == order.lineUnits)
                continue;
            AtomicStep step;
            m_orders->save(
                order.copyWith({.items = carried.fitted(order.items, {}), .lineUnits = carried}));
            // Stored with other counts, the carry would take off another unit at each copy that
            // brings it: then nothing is carried.
            if (const std::optional<RestaurantOrder> stored = m_orders->getById(order.orderId);
                !stored || stored->lineUnits != carried)
                throw AppException(
                    u"Order %1 did not keep the units carried onto it"_s.arg(order.orderId));
            m_tables->syncTableAmount(order.orderId);
            step.commit();
            qCInfo(tableOrdersLog).noquote()
                << u"Order %1: what order %2 took off its lines after they moved here comes off "
                   "here too"_s.arg(order.orderId, copy.orderId);
        }
    } catch (...) {
        qCWarning(tableOrdersLog).noquote()
            << u"Carrying changes of moved lines failed: "_s +
                   AppException::from(std::current_exception()).message();
    }
}
