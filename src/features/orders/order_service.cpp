#include "features/orders/order_service.h"

#include "core/storage/atomic_step.h"
#include "core/utils/iso_time.h"
#include "features/cloud/restore_gate.h"
#include "features/history/order_storage_service.h"
#include "features/orders/active_order_service.h"
#include "features/orders/room_order_link.h"
#include "features/staff/audit_log_service.h"
#include "features/tables/order_repository.h"
#include "features/tables/table_service.h"
#include "models/audit_log_entry.h"

using namespace Qt::StringLiterals;

OrderService::OrderService(OrderRepository &orders, OrderStorageService *history,
                           AuditLogService *audit, TableService *tables, ActiveOrderService *active,
                           RoomOrderLink *rooms)
    : m_orders(&orders), m_history(history), m_audit(audit), m_tables(tables), m_active(active),
      m_rooms(rooms)
{
}

OrderService &OrderService::instance()
{
    static OrderService service(OrderRepository::instance());
    return service;
}

QDateTime OrderService::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTime();
}

void OrderService::step(const RestaurantOrder &order, OrderStatus from,
                        const std::function<void(RestaurantOrder &, const QDateTime &)> &change)
{
    // The stored copy decides: a tile drawn a second ago never moves an order back, and an order
    // settled or cancelled meanwhile (no longer stored) is never stored again.
    std::optional<RestaurantOrder> current = m_orders->getById(order.orderId);
    if (!current || current->status != from)
        return;
    change(*current, now());
    m_orders->save(*current);
}

void OrderService::startPreparing(const RestaurantOrder &order)
{
    step(order, OrderStatus::open, [](RestaurantOrder &o, const QDateTime &t) {
        o.status = OrderStatus::preparing;
        o.preparingSince = t;
    });
}

void OrderService::sendToKitchen(const RestaurantOrder &order)
{
    const std::optional<RestaurantOrder> current = m_orders->getById(order.orderId);
    if (!current)
        return;
    if (current->status == OrderStatus::open) {
        startPreparing(*current);
        return;
    }
    if (current->status != OrderStatus::ready && current->status != OrderStatus::served)
        return;
    step(*current, current->status, [](RestaurantOrder &o, const QDateTime &) {
        o.status = OrderStatus::preparing;
    });
}

void OrderService::markReady(const RestaurantOrder &order)
{
    step(order, OrderStatus::preparing, [](RestaurantOrder &o, const QDateTime &t) {
        o.status = OrderStatus::ready;
        o.readyAt = t;
    });
}

void OrderService::serveOrComplete(const RestaurantOrder &order)
{
    step(order, OrderStatus::ready, [](RestaurantOrder &o, const QDateTime &t) {
        switch (o.context.type) {
        case OrderType::quickBill:
            o.status = OrderStatus::completed;
            break;
        case OrderType::delivery:
            o.status = OrderStatus::dispatched;
            break;
        case OrderType::dineIn:
        case OrderType::roomService:
            o.status = OrderStatus::served;
            break;
        }
        o.fulfilledAt = t;
    });
}

void OrderService::markBilled(const RestaurantOrder &order)
{
    step(order, OrderStatus::open, [](RestaurantOrder &o, const QDateTime &t) {
        o.status = OrderStatus::billed;
        o.billedAt = t;
    });
}

void OrderService::assignRider(const RestaurantOrder &order, const QString &actorName,
                               const QString &riderName, const std::optional<QString> &riderPhone)
{
    // On the stored copy: lines added since the caller drew the order stay, and an order that is
    // no longer stored is not brought back.
    std::optional<RestaurantOrder> changed = m_orders->getById(order.orderId);
    if (!changed)
        return;
    OrderContext::Changes changes;
    changes.riderName = riderName;
    changes.riderPhone = riderPhone;
    changed->context = changed->context.copyWith(changes);
    m_orders->save(*changed);
    const QString details = riderPhone ? u"%1 (%2)"_s.arg(riderName, *riderPhone) : riderName;
    (m_audit ? *m_audit : AuditLogService::instance())
        .record(AuditActionType::riderAssigned, actorName, details, order.orderId);
}

void OrderService::cancel(const RestaurantOrder &given, const QString &actorName,
                          const QString &reason)
{
    // Read again: an order paid meanwhile (here or elsewhere) or already gone is left alone, so a
    // stale copy never files a cancelled record over a paid one.
    const std::optional<RestaurantOrder> stored = m_orders->getById(given.orderId);
    if (!stored || stored->status == OrderStatus::paid)
        return;
    OrderStorageService &history = m_history ? *m_history : OrderStorageService::instance();
    if (const std::optional<OrderRecord> filed = history.getOrderById(given.orderId);
        filed && filed->isPaid())
        return;
    const RestaurantOrder &order = *stored;
    ActiveOrderService &active = m_active ? *m_active : ActiveOrderService::instance();
    // An empty bill (a table tapped by mistake) is let go as Esc lets it go: nothing to file.
    if (order.items.isEmpty() && order.paymentEntries.isEmpty()) {
        active.discardOrder(order.orderId);
        active.onOrderDeleted(order.orderId);
        return;
    }
    RestoreGate::ensureMayClose();

    // The cancelled record, the order's removal and its tables' release land together.
    AtomicStep step;
    const QDateTime at = now();
    QJsonObject snapshot = order.toMap();
    snapshot.insert(u"id"_s, order.orderId);
    snapshot.insert(u"time"_s, IsoTime::format(at));
    snapshot.insert(u"financialSummary"_s, QJsonObject{});
    snapshot.insert(u"gstEnabled"_s, false);
    snapshot.insert(u"gstPercent"_s, 0.0);
    const QJsonObject filed =
        history.saveCancelledOrder(actorName, order.orderId, at, reason, snapshot);

    // The cancelled copy goes to the account stamped after every copy sent from here, with the
    // reason filed here, so that every till's history says why. Its figures are left to the
    // account's copy of its lines, as every till reads them.
    QJsonObject why;
    for (const QString &key : {u"voidReason"_s, u"voidedBy"_s, u"voidedAt"_s})
        why.insert(key, filed.value(key));
    m_orders->close(order, OrderStatus::cancelled, why);
    (m_audit ? *m_audit : AuditLogService::instance())
        .record(AuditActionType::orderCancelled, actorName, reason, order.orderId);
    m_orders->remove(order.orderId);
    (m_tables ? *m_tables : TableService::instance()).releaseTablesForOrder(order.orderId);
    (m_rooms ? *m_rooms : RoomOrderLink::instance()).releaseRoomsForOrder(order.orderId);
    active.onOrderDeleted(order.orderId);
    step.commit();
}
