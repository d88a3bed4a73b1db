#pragma once

#include "core/exceptions/app_exception.h"
#include "models/cart_item.h"
#include "models/order_context.h"
#include "models/restaurant_order.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class OrderRepository;
class RoomOrderLink;
class TableService;

// A second start for a table while the first is still creating its order. Callers ignore it.
class DuplicateOrderCreationException : public AppException
{
public:
    explicit DuplicateOrderCreationException(int tableNumber);
    [[nodiscard]] int tableNumber() const noexcept { return m_tableNumber; }

private:
    int m_tableNumber;
};

// As DuplicateOrderCreationException, for a hotel room.
class DuplicateRoomOrderCreationException : public AppException
{
public:
    explicit DuplicateRoomOrderCreationException(QString roomNumber);
    [[nodiscard]] const QString &roomNumber() const noexcept { return m_roomNumber; }

private:
    QString m_roomNumber;
};

// The table chosen for an order was taken (or removed) while the choice was being made.
class TableUnavailableException : public AppException
{
public:
    explicit TableUnavailableException(int tableNumber);
    [[nodiscard]] int tableNumber() const noexcept { return m_tableNumber; }

private:
    int m_tableNumber;
};

// Opens running orders (quick bill, table, room, a customer's QR order) and makes their ids,
// keeps the current order (the one the billing screen works on, also stored through
// ActiveOrderStorage), and changes an order's table, lines, context or comment. It keeps no copy
// of an order: each change loads the order by id, builds a changed copy and saves it whole.
//
// Order ids: "ORD-" + yyMMdd (local date) + "-" + the first six characters of the device id
// without "-", upper-cased + "-" + the day's sequence, at least three digits. The day counter is
// "order_seq_" + yyMMdd in the running-order store; it is taken before the first wait, so two
// creations in quick succession never share a number.
//
// A table or a room has at most one order being created at a time: a second start meanwhile
// fails with DuplicateOrderCreationException / DuplicateRoomOrderCreationException. A customer's
// items that arrive meanwhile wait for that creation and join the order it made.
class ActiveOrderService final : public QObject
{
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>; // now (local)
    using DeviceIdSource = std::function<QCoro::Task<QString>()>;

    static ActiveOrderService &instance();
    // Null rooms: the process-wide room link.
    ActiveOrderService(OrderRepository &orders, TableService &tables,
                       RoomOrderLink *rooms = nullptr, QObject *parent = nullptr);
    ~ActiveOrderService() override;

    void setClock(Clock clock);
    void setDeviceIdSource(DeviceIdSource source);

    // A new open order with this context, made current.
    QCoro::Task<RestaurantOrder> startOrder(OrderContext context);
    // The current order while it is an empty untouched draft, else a new quick-bill order.
    QCoro::Task<RestaurantOrder> startQuickBillOrder();
    // The table's running order (the current order is left alone) or a new dine-in order; the
    // table is linked to it.
    QCoro::Task<RestaurantOrder> startTableOrder(int tableNumber);
    // The room's open order or a new room-service order on its active stay; linked to the room.
    QCoro::Task<RestaurantOrder> startRoomOrder(QString roomNumber);
    // A customer's QR-ordered lines, appended (never merged) to the table's running order or to
    // a new dine-in order, which does not become current. While an order is being created for
    // the table (a table start, or another customer's items), waits for it and then joins the
    // order it made; otherwise takes the table's creation guard like a table start.
    // Throws AppException("Table <n> does not exist").
    QCoro::Task<RestaurantOrder> appendItemsFromCustomer(QList<CartItem> items, int tableNumber);
    // The lines of `from`, a bill closed elsewhere without them (the bill as it ran here,
    // holding only those lines), as they are, on a bill of the same sitting: the running order
    // of the bill's table when it follows the same closed bill as `from` did (RestaurantOrder::
    // follows: it ran there before that close), or the room's open order when it is charged to
    // the same stay. Otherwise (the table or room is free, or runs the next party's bill) on a
    // new bill of their own on no table, which names the closed bill and its table; for a bill
    // of neither, on a new bill like it. The order they went on does not become current.
    // `within` runs inside the step that puts them there, with that order's id.
    QCoro::Task<RestaurantOrder>
    placeLeftOverLines(RestaurantOrder from,
                       std::function<void(const QString &orderId)> within = {});

    // Moves the order to the table as a dine-in order; the tables it held before are freed. The
    // table is read again here, and the order, its new link and the release of its old table
    // land in one transaction.
    // Throws AppException("Order <id> not found"); TableUnavailableException ("Table <n> is no
    // longer available") when the table is gone or holds another order, with nothing changed.
    RestaurantOrder assignTableToOrder(const QString &orderId, int tableNumber);

    [[nodiscard]] std::optional<OrderContext> getOrderContext(const QString &orderId) const;
    void updateOrderContext(const QString &orderId, const OrderContext &context);
    [[nodiscard]] std::optional<QString> getOrderComments(const QString &orderId) const;
    // None removes the comment; an empty text is kept as an empty comment.
    void updateOrderComments(const QString &orderId, const std::optional<QString> &comment);
    void replaceOrderItems(const QString &orderId, const QList<CartItem> &items);

    // Lets go of an empty draft and frees the tables and rooms that held it, in one step, so
    // nothing stays running on a deleted order: it is discarded (OrderRepository::discard: its
    // closed copy reaches the account and the other devices). An order with lines or payments
    // leaves only by a filed cancel (OrderService::cancel): here it is kept, with its tables and
    // rooms, and so is a draft that lines reached meanwhile. An order no longer stored has its
    // tables and rooms freed.
    void discardOrder(const QString &orderId);

    // The current order as stored now; a current order that no longer exists is forgotten.
    std::optional<RestaurantOrder> getCurrentActiveOrder();
    [[nodiscard]] std::optional<QString> currentOrderId() const { return m_currentOrderId; }
    void setCurrentOrder(const QString &orderId);
    void clearCurrentOrder();
    void onOrderPaid(const QString &orderId);
    void onOrderDeleted(const QString &orderId);

    // Open, no lines, and table number, customer name, phone, address and comment all blank.
    [[nodiscard]] static bool isEmptyUntouchedDraft(const RestaurantOrder &order);
    // Discards every empty untouched draft created more than 30 minutes ago.
    void cleanupAbandonedQuickBills();

signals:
    // An order creation for the table ended (made or failed); emitted from the event loop.
    void tableCreationEnded(int tableNumber);

private:
    void endTableCreation(int tableNumber);
    // The bill a new bill on the table follows: the bill the table still shows when it is
    // closed or gone here (its release is on the way), else the table's last closed bill.
    [[nodiscard]] std::optional<QString> sittingBefore(int tableNumber) const;
    // A new open order with this context, saved; the current order is not changed.
    QCoro::Task<RestaurantOrder> createOrder(OrderContext context);
    QCoro::Task<RestaurantOrder>
    appendToTable(QList<CartItem> items, int tableNumber,
                  std::function<void(const QString &orderId)> within = {});
    QCoro::Task<QString> makeOrderId();
    // A new order of that id made current and linked (to its table or room) in one transaction;
    // `follows`: the bill it follows at its table.
    RestaurantOrder startLinked(const QString &id, OrderContext context,
                                const std::function<void(const RestaurantOrder &)> &link,
                                std::optional<QString> follows = std::nullopt);

    OrderRepository *m_orders;
    TableService *m_tables;
    RoomOrderLink *m_rooms;
    Clock m_clock;
    DeviceIdSource m_deviceId;
    std::optional<QString> m_currentOrderId;
    QSet<int> m_tableCreations;
    QSet<QString> m_roomCreations;

    RoomOrderLink &rooms() const;
};
