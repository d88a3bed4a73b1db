#pragma once

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>

class DeviceSyncStatus;
class OrderRepository;
class OrderService;
class TableService;
struct RestaurantOrder;

// Two devices that could not reach each other opened the same table, each with an order of its
// own. Once they are in touch the table shows one of them (its newer copy wins) and the other
// order runs on with no table showing it (or only the table it was on before it came to this
// one, whose copy still links it). The device that created that other order moves its lines
// (kitchen marks included) onto the order the table shows and cancels it, saying where its
// lines went, so the table's one bill holds every dish. Only its creator does so: two
// devices moving the same lines would put them on the bill twice. A table freed elsewhere while
// this device's order still ran on it shows that order again.
//
// Nothing is done on partial news. A move or a re-link runs only
// - once this device has applied a whole download since its sync channel last connected
//   (DeviceSyncStatus::caughtUp): before it, a table showing another order may only mean that
//   the close of this device's order has not arrived yet;
// - for an order recorded as made here (OrdersMadeHere), never one whose id merely says so;
// - onto the running order of that same table, one the account listed in a whole download (or
//   made here); an order first heard of live is moved onto once a later download lists it,
//   though that download changes nothing stored;
// - when neither the table nor the orders involved changed from elsewhere within the quiet
//   period: a table move made elsewhere arrives as several changes, and half of it looks like
//   a table freed under a running order;
// - as one step: the table's order with the lines, the cancel of the moved order and the record
//   of the move land together or not at all, and a recorded move is never made again. A move
//   that fails is not tried again in this run.
// Otherwise it does nothing: the order keeps running on its table number, and the screens show
// it there beside the table's own bill for a person to decide.
//
// A move carries the units it moves: the table's order adopts the moved order's units, each
// keeping its identity (LineUnits::adopted), so that what another device did to one of them on
// its copy of the moved order (taken off, sent to the kitchen) before it heard of the move is
// carried onto the order they went on (carryMovedUnits), and a bill paid elsewhere takes back
// exactly the units it was paid with.
//
// Runs after the change that shows the conflict has been stored (queued), over every table at
// start, once caught up and when a download lists an order the one before had not, and never
// inside a remote apply: the move is this device's own change, stamped, pushed and broadcast
// like any other.
class TableOrderReconciler final : public QObject
{
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>; // now (UTC)
    using UnitSource = std::function<QString()>;

    static TableOrderReconciler &instance();
    // Null dependencies: the process-wide ones.
    TableOrderReconciler(OrderRepository &orders, TableService &tables, OrderService *steps,
                         DeviceSyncStatus *status = nullptr, QObject *parent = nullptr);

    void setClock(Clock clock);
    // The source this device's units go under (LineUnits::sourceOf): the units a move adopts
    // count as put on the order by it. The stored device id and restore generation unless set.
    void setUnitSource(UnitSource source);
    // How long a table or an order changed from elsewhere is left alone (2 s unless set): the
    // changes of one step made elsewhere arrive back to back.
    void setQuietPeriod(std::chrono::milliseconds period);

    // Follows the changes from then on and looks at every table. A second call changes nothing.
    QCoro::Task<> start();
    // One table: the ids of the orders whose lines were moved onto the table's order.
    QStringList reconcileTable(int tableNumber);
    // A copy of an order from elsewhere, made before it heard that the order's lines were moved
    // (its units adopted by a running order here): the units it took off come off that order
    // too and its kitchen marks follow, as this device's change. Units it added stay its own
    // bill's (lines a closed bill never saw). Nothing for a copy that counts no units.
    void carryMovedUnits(const RestaurantOrder &copy);
    // Nothing is queued or waiting for a quiet period to end.
    [[nodiscard]] bool idle() const { return !m_queued && !m_quietTimer.isActive(); }

signals:
    // The order's lines are now on `toOrderId` and the order itself is cancelled.
    void moved(const QString &fromOrderId, const QString &toOrderId);
    // The order whose lines were moved onto `settledOrderId` was paid elsewhere after that bill
    // was settled here with them: `amount` (rupees, the lines' prices) was taken on both bills.
    void movedLinesSettledTwice(const QString &paidOrderId, const QString &settledOrderId,
                                double amount);

private:
    void schedule(int tableNumber);
    void scheduleAll();
    void runDue();
    void noteRemote(int tableNumber, const QString &orderId);
    // The table, the other tables or the orders changed from elsewhere within the quiet period:
    // the table is checked again once it has passed.
    bool unsettled(int tableNumber, const QList<int> &otherTables, const QStringList &orderIds);
    bool relink(const RestaurantOrder &order, int tableNumber);
    bool moveLines(const RestaurantOrder &from, const QString &toOrderId, int tableNumber);
    // The order whose lines were moved was paid elsewhere: the units it was paid with come off
    // the order they were moved to, once; when that order is settled already, the cashier is
    // told (movedLinesSettledTwice).
    void takeBackMovedLines(const RestaurantOrder &paid);
    [[nodiscard]] bool caughtUp() const;
    [[nodiscard]] QDateTime now() const;
    OrderService &steps() const;
    DeviceSyncStatus &status() const;

    OrderRepository *m_orders;
    TableService *m_tables;
    OrderService *m_steps;
    DeviceSyncStatus *m_status;
    Clock m_clock;
    UnitSource m_unitSource;
    std::chrono::milliseconds m_quiet{2000};
    bool m_started = false;
    QSet<int> m_due;
    bool m_queued = false;
    QTimer m_quietTimer;
    QSet<int> m_waiting;                      // tables to look at once the quiet period passed
    QHash<int, QDateTime> m_remoteTables;     // last change from elsewhere
    QHash<QString, QDateTime> m_remoteOrders; // last change from elsewhere
    QSet<QString> m_failed;                   // moves that failed in this run
};
