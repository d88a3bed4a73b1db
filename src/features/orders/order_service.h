#pragma once

#include "models/restaurant_order.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

class ActiveOrderService;
class AuditLogService;
class OrderRepository;
class OrderStorageService;
class RoomOrderLink;
class TableService;

// Moves a running order through its stages (open -> preparing -> ready -> served / completed /
// dispatched; open -> billed), assigns a delivery rider and cancels. Each stage step and the rider
// change re-read the stored order and act on that copy (a stage step only from its one starting
// status), so repeated clicks and stale copies change nothing and an order no longer stored is
// left alone. Every step saves the order whole through the running-order store. Local store
// work only, so the steps are plain functions; failures of a store propagate.
class OrderService final
{
public:
    using Clock = std::function<QDateTime()>; // local now

    // Null dependencies mean the process-wide ones.
    explicit OrderService(OrderRepository &orders, OrderStorageService *history = nullptr,
                          AuditLogService *audit = nullptr, TableService *tables = nullptr,
                          ActiveOrderService *active = nullptr, RoomOrderLink *rooms = nullptr);
    static OrderService &instance();

    void setClock(Clock clock) { m_clock = std::move(clock); }

    void startPreparing(const RestaurantOrder &order);
    // A kitchen ticket went out: an open order starts preparing; a ready or served one goes back
    // to preparing for its new round, its first preparing time and last ready time kept, so the
    // kitchen display shows it again with the new lines marked as added.
    void sendToKitchen(const RestaurantOrder &order);
    void markReady(const RestaurantOrder &order);
    void serveOrComplete(const RestaurantOrder &order);
    void markBilled(const RestaurantOrder &order);
    void assignRider(const RestaurantOrder &order, const QString &actorName,
                     const QString &riderName, const std::optional<QString> &riderPhone);
    // Files a cancelled history record, tells the cloud, audits, removes the running order and
    // frees its tables and rooms, in one transaction. The order is read again first: one that is
    // gone, or paid (running as paid, or filed as paid in any month), is left alone. A bill with
    // lines or payments on a till restored and not downloaded since is refused (RestoreGate's
    // AppException) before anything is stored; an empty one is let go as ever.
    void cancel(const RestaurantOrder &order, const QString &actorName, const QString &reason);

private:
    void step(const RestaurantOrder &order, OrderStatus from,
              const std::function<void(RestaurantOrder &, const QDateTime &)> &change);
    [[nodiscard]] QDateTime now() const;

    OrderRepository *m_orders;
    OrderStorageService *m_history;
    AuditLogService *m_audit;
    TableService *m_tables;
    ActiveOrderService *m_active;
    RoomOrderLink *m_rooms;
    Clock m_clock;
};
