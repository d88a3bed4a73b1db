#pragma once

#include "models/restaurant_order.h"
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>
#include <optional>

class ActiveOrderService;
class OrderRepository;

// Lines this device put on a bill that another device then closed without them (added while the
// two could not hear of each other, or moved onto a bill closed before the move reached it) are
// never lost: they are kept aside as the running-order store lets the bill go
// (OrderRepository::linesLeftOver), and put on a running bill of the same sitting (the table's
// bill that follows the same closed bill, the room's bill of the same stay: never a comparison
// of two tills' clocks), else on a bill of their own that the cashier is told of; never on the
// next party's bill. Their kitchen marks stay:
// the kitchen is not asked to cook them again. What waits at start (a close that landed just
// before the till stopped) is placed then.
class LeftOverLines final : public QObject
{
    Q_OBJECT
public:
    static LeftOverLines &instance();
    // Null service: the process-wide one. From then on the lines the store lets go are kept
    // (OrdersMadeHere), placed or not.
    LeftOverLines(OrderRepository &orders, ActiveOrderService *service,
                  QObject *parent = nullptr);

    // Places what waits, and from then on what is kept. A second call changes nothing.
    void start();
    // Places every left-over that waits; one that fails waits for the next time.
    QCoro::Task<> placeWaiting();
    [[nodiscard]] bool idle() const { return !m_running; }

signals:
    void placed(const QString &fromOrderId, const QString &toOrderId);
    // The lines were left out of `from` (a table's or a room's bill) and no bill of that sitting
    // runs any more, or their own till forgot them in a restore (OrderRepository::
    // linesKeptApart): they are on `on`, a bill of their own, for the cashier to collect or
    // cancel.
    void keptApart(const RestaurantOrder &from, const RestaurantOrder &on);

private:
    ActiveOrderService &service() const;
    // Lines placed on a bill that their close billed after all come off it again.
    void takeBackPlaced();
    // The order the lines went on; none when they could not be placed (they wait).
    QCoro::Task<std::optional<QString>> placeOne(RestaurantOrder left);

    OrderRepository *m_orders;
    ActiveOrderService *m_service;
    bool m_started = false;
    bool m_running = false;
    bool m_again = false;
};
