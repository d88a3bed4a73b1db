#include "features/orders/active_order_service.h"

#include "core/storage/atomic_step.h"
#include "core/utils/signal_await.h"
#include "features/orders/active_order_storage.h"
#include "features/orders/device_id_service.h"
#include "features/orders/orders_made_here.h"
#include "features/orders/room_order_link.h"
#include "features/tables/order_repository.h"
#include "features/tables/table_service.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QScopeGuard>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(activeOrdersLog, "active_orders")

namespace {

constexpr qint64 AbandonedAfterMs = 30 * 60 * 1000;

bool blank(const std::optional<QString> &text)
{
    return !text || text->trimmed().isEmpty();
}

} // namespace

DuplicateOrderCreationException::DuplicateOrderCreationException(int tableNumber)
    : AppException(u"An order is already being created for table %1"_s.arg(tableNumber)),
      m_tableNumber(tableNumber)
{
}

DuplicateRoomOrderCreationException::DuplicateRoomOrderCreationException(QString roomNumber)
    : AppException(u"An order is already being created for room "_s + roomNumber),
      m_roomNumber(std::move(roomNumber))
{
}

TableUnavailableException::TableUnavailableException(int tableNumber)
    : AppException(u"Table %1 is no longer available"_s.arg(tableNumber)), m_tableNumber(tableNumber)
{
}

ActiveOrderService &ActiveOrderService::instance()
{
    static ActiveOrderService *service =
        new ActiveOrderService(OrderRepository::instance(), TableService::instance(), nullptr,
                               QCoreApplication::instance());
    return *service;
}

ActiveOrderService::ActiveOrderService(OrderRepository &orders, TableService &tables,
                                       RoomOrderLink *rooms, QObject *parent)
    : QObject(parent), m_orders(&orders), m_tables(&tables), m_rooms(rooms),
      m_clock([] { return QDateTime::currentDateTime(); }),
      m_deviceId([] { return DeviceIdService::getOrCreateDeviceId(); })
{
    connect(m_orders, &OrderRepository::orderDeleted, this, &ActiveOrderService::onOrderDeleted);
    connect(m_tables, &TableService::orderSettled, this, &ActiveOrderService::onOrderPaid);
    // The bills this device opens take its numbers of the day with their first line.
    m_orders->setMadeHere([](const QString &orderId) {
        try {
            return OrdersMadeHere::contains(orderId);
        } catch (...) {
            return false;
        }
    });
}

ActiveOrderService::~ActiveOrderService() = default;

void ActiveOrderService::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

void ActiveOrderService::setDeviceIdSource(DeviceIdSource source)
{
    m_deviceId = std::move(source);
}

RoomOrderLink &ActiveOrderService::rooms() const
{
    return m_rooms ? *m_rooms : RoomOrderLink::instance();
}

QCoro::Task<QString> ActiveOrderService::makeOrderId()
{
    const QDate today = m_clock().date();
    const QString day = QString::number(today.year() % 100) +
                        u"%1%2"_s.arg(today.month(), 2, 10, QChar(u'0'))
                            .arg(today.day(), 2, 10, QChar(u'0'));
    const QString key = QLatin1String(OrderRepository::SequenceKeyPrefix) + day;
    qint64 sequence = m_orders->getMeta(key).toInteger(0) + 1;
    m_orders->saveMeta(key, sequence); // before the first wait: the next id sees it

    QString device = co_await m_deviceId();
    device.remove(u'-');
    const auto idOf = [&](qint64 n) {
        return u"ORD-%1-%2-%3"_s.arg(day, device.toUpper().left(6)).arg(n, 3, 10, QChar(u'0'));
    };
    // An id this till already used (its counter rolled back by a restore of an older file) is
    // passed over: a new bill never takes the id of one that runs, was closed or went here.
    while (m_orders->getById(idOf(sequence)) || m_orders->hasTombstone(idOf(sequence))) {
        ++sequence;
        if (m_orders->getMeta(key).toInteger(0) < sequence)
            m_orders->saveMeta(key, sequence);
    }
    co_return idOf(sequence);
}

QCoro::Task<RestaurantOrder> ActiveOrderService::createOrder(OrderContext context)
{
    const QString id = co_await makeOrderId();
    const RestaurantOrder order = RestaurantOrder::create(id, std::move(context), m_clock());
    AtomicStep step;
    if (!m_orders->save(order))
        throw AppException(u"Order %1 could not be started"_s.arg(id));
    OrdersMadeHere::record(id);
    step.commit();
    co_return *m_orders->getById(id); // as stored, with its stamp
}

QCoro::Task<RestaurantOrder> ActiveOrderService::startOrder(OrderContext context)
{
    RestaurantOrder order = co_await createOrder(std::move(context));
    setCurrentOrder(order.orderId);
    co_return order;
}

QCoro::Task<RestaurantOrder> ActiveOrderService::startQuickBillOrder()
{
    if (const std::optional<RestaurantOrder> current = getCurrentActiveOrder()) {
        if (isEmptyUntouchedDraft(*current))
            co_return *current;
    }
    // An empty takeaway bill made here and left behind (the counter moved on to a table) is the
    // next bill again, so empty bills never pile up, each with a number of the day.
    for (const RestaurantOrder &order : m_orders->getActiveOrders()) {
        if (order.context.type == OrderType::quickBill && isEmptyUntouchedDraft(order) &&
            order.paymentEntries.isEmpty() && OrdersMadeHere::contains(order.orderId)) {
            setCurrentOrder(order.orderId);
            co_return order;
        }
    }
    co_return co_await startOrder(OrderContext::quickBill());
}

QCoro::Task<RestaurantOrder> ActiveOrderService::startTableOrder(int tableNumber)
{
    if (m_tableCreations.contains(tableNumber))
        throw DuplicateOrderCreationException(tableNumber);
    m_tableCreations.insert(tableNumber);
    const auto release = qScopeGuard([this, tableNumber] { endTableCreation(tableNumber); });

    if (const std::optional<RestaurantOrder> running = m_orders->getActiveOrderForTable(tableNumber)) {
        m_tables->linkOrderToTable(*running, tableNumber);
        co_return *running;
    }
    OrderContext context = OrderContext::dineIn(QString::number(tableNumber)); // named: GCC 12
    const QString id = co_await makeOrderId();
    RestaurantOrder order = startLinked(
        id, std::move(context),
        [&](const RestaurantOrder &made) { m_tables->linkOrderToTable(made, tableNumber); },
        sittingBefore(tableNumber));
    co_return order;
}

std::optional<QString> ActiveOrderService::sittingBefore(int tableNumber) const
{
    const std::optional<TableModel> table = m_tables->getTable(tableNumber);
    if (!table)
        return std::nullopt;
    if (table->hasActiveOrder() && !m_orders->getById(*table->activeOrderId) &&
        m_orders->hasTombstone(*table->activeOrderId))
        return table->activeOrderId;
    return table->lastClosedOrderId;
}

RestaurantOrder
ActiveOrderService::startLinked(const QString &id, OrderContext context,
                                const std::function<void(const RestaurantOrder &)> &link,
                                std::optional<QString> follows)
{
    // The order, its link to its table or room and the current order's id land together: a
    // table never points at an order that was not stored, nor an order at a table left free.
    AtomicStep step;
    RestaurantOrder made = RestaurantOrder::create(id, std::move(context), m_clock());
    made.follows = std::move(follows);
    if (!m_orders->save(made))
        throw AppException(u"Order %1 could not be started"_s.arg(id));
    OrdersMadeHere::record(id);
    RestaurantOrder order = *m_orders->getById(id); // as stored, with its stamp
    setCurrentOrder(id);
    link(order);
    step.commit();
    return order;
}

QCoro::Task<RestaurantOrder> ActiveOrderService::startRoomOrder(QString roomNumber)
{
    if (m_roomCreations.contains(roomNumber))
        throw DuplicateRoomOrderCreationException(roomNumber);
    m_roomCreations.insert(roomNumber);
    const auto release = qScopeGuard([this, roomNumber] { m_roomCreations.remove(roomNumber); });

    if (const std::optional<RestaurantOrder> open = m_orders->getOpenOrderForRoom(roomNumber)) {
        rooms().linkOrderToRoom(open->orderId, roomNumber);
        co_return *open;
    }
    const std::optional<RoomOrderLink::ActiveStay> stay = rooms().activeStayForRoom(roomNumber);
    // Named first: temporaries inside a co_await expression are destroyed twice (GCC 12).
    std::optional<QString> bookingId;
    std::optional<QString> guestName;
    if (stay) {
        bookingId = stay->bookingId;
        guestName = stay->guestName;
    }
    OrderContext context = OrderContext::roomService(bookingId, guestName, roomNumber);
    const QString id = co_await makeOrderId();
    RestaurantOrder order = startLinked(id, std::move(context), [&](const RestaurantOrder &made) {
        rooms().linkOrderToRoom(made.orderId, roomNumber);
    });
    co_return order;
}

QCoro::Task<RestaurantOrder> ActiveOrderService::appendItemsFromCustomer(QList<CartItem> items,
                                                                         int tableNumber)
{
    const QDateTime now = m_clock();
    for (CartItem &item : items)
        item = item.copyWith({.fromQrOrder = true, .addedAt = now});
    RestaurantOrder order = co_await appendToTable(std::move(items), tableNumber);
    co_return order;
}

QCoro::Task<RestaurantOrder>
ActiveOrderService::placeLeftOverLines(RestaurantOrder from,
                                       std::function<void(const QString &orderId)> within)
{
    QList<CartItem> items = from.items;
    OrderContext context = from.context;
    const QString fromOrderId = from.orderId;
    bool isNumber = false;
    const int tableNumber = context.tableNo.value_or(QString()).toInt(&isNumber);
    const std::optional<QString> room =
        context.type == OrderType::roomService ? context.roomNo : std::nullopt;
    QString where;
    std::optional<RestaurantOrder> open;
    if (context.type == OrderType::dineIn && isNumber) {
        where = u"table %1"_s.arg(tableNumber);
        if (const std::optional<TableModel> table = m_tables->getTable(tableNumber);
            table && table->hasActiveOrder())
            open = m_orders->getById(*table->activeOrderId);
        // The same sitting: a bill that follows the same closed bill as the one they were left
        // out of. A bill opened after that close follows it (or a bill closed later still): it
        // is the next party's.
        if (open && open->follows == from.follows) {
            RestaurantOrder order =
                co_await appendToTable(std::move(items), tableNumber, std::move(within));
            co_return order;
        }
        open.reset();
    } else if (room && !room->isEmpty()) {
        where = u"room %1"_s.arg(*room);
        open = m_orders->getOpenOrderForRoom(*room);
        // A room's sitting is the stay its bills are charged to.
        if (open && open->context.bookingId != context.bookingId)
            open.reset();
    }
    // Not of the same sitting: a bill of their own, on no table and in no room, that names the
    // bill they came from; the cashier collects or cancels it.
    const bool apart = !where.isEmpty() && !open;
    if (apart) {
        context = OrderContext::quickBill();
    } else {
        context.tableNo.reset();
    }
    QString id;
    if (open)
        id = open->orderId; // read in this same turn: still stored
    else
        id = co_await makeOrderId();
    AtomicStep step;
    if (open) {
        QList<CartItem> lines = open->items;
        lines.append(items);
        m_orders->save(open->copyWith({.items = lines}));
    } else {
        RestaurantOrder made =
            RestaurantOrder::create(id, std::move(context), m_clock()).copyWith({.items = items});
        if (apart)
            made.comments =
                u"Lines of order %1 (%2), closed elsewhere without them"_s.arg(fromOrderId, where);
        m_orders->save(made);
        OrdersMadeHere::record(id);
    }
    if (open && room && !room->isEmpty())
        rooms().linkOrderToRoom(id, *room);
    if (within)
        within(id);
    step.commit();
    RestaurantOrder saved = *m_orders->getById(id); // named: GCC 12
    co_return saved;
}

QCoro::Task<RestaurantOrder>
ActiveOrderService::appendToTable(QList<CartItem> items, int tableNumber,
                                  std::function<void(const QString &orderId)> within)
{
    // An order being made for the table (a table start, or another customer's items that came
    // first): wait until it is made, then join it. Two customers never make two orders for one
    // table, and neither is turned away.
    QPointer self(this);
    while (m_tableCreations.contains(tableNumber)) {
        co_await SignalAwait(this, &ActiveOrderService::tableCreationEnded);
        if (!self) // the service went meanwhile (a sign-out)
            throw AppException(u"Table %1 is not taking orders"_s.arg(tableNumber));
    }

    const std::optional<TableModel> table = m_tables->getTable(tableNumber);
    if (!table)
        throw AppException(u"Table %1 does not exist"_s.arg(tableNumber));
    m_tableCreations.insert(tableNumber);
    const auto release = qScopeGuard([this, tableNumber] { endTableCreation(tableNumber); });

    std::optional<RestaurantOrder> order;
    if (table->hasActiveOrder())
        order = m_orders->getById(*table->activeOrderId);
    std::optional<QString> newId;
    if (!order)
        newId = co_await makeOrderId();

    // The new order (when one is made), its lines and its table link land together.
    AtomicStep step;
    if (newId) {
        RestaurantOrder made = RestaurantOrder::create(
            *newId, OrderContext::dineIn(QString::number(tableNumber)), m_clock());
        made.follows = sittingBefore(tableNumber);
        m_orders->save(made);
        OrdersMadeHere::record(*newId);
        order = m_orders->getById(*newId);
    }
    // The order may have changed while the new one was being made: work on the stored copy.
    order = m_orders->getById(order->orderId).value_or(*order);

    QList<CartItem> lines = order->items;
    lines.append(items);
    m_orders->save(order->copyWith({.items = lines}));

    if (table->activeOrderId != order->orderId)
        m_tables->linkOrderToTable(*order, tableNumber);
    m_tables->syncTableAmount(order->orderId);
    if (within)
        within(order->orderId);
    step.commit();
    RestaurantOrder saved = *m_orders->getById(order->orderId); // named: GCC 12
    co_return saved;
}

void ActiveOrderService::endTableCreation(int tableNumber)
{
    m_tableCreations.remove(tableNumber);
    // From the event loop: the waiters go on after the ending creation has finished its step.
    QMetaObject::invokeMethod(
        this, [this, tableNumber] { emit tableCreationEnded(tableNumber); }, Qt::QueuedConnection);
}

RestaurantOrder ActiveOrderService::assignTableToOrder(const QString &orderId, int tableNumber)
{
    const std::optional<RestaurantOrder> order = m_orders->getById(orderId);
    if (!order)
        throw AppException(u"Order %1 not found"_s.arg(orderId));
    // The list the choice was made from may be old by now: a customer's QR order or another
    // device can have taken the table meanwhile, and two orders must never claim one table.
    const std::optional<TableModel> table = m_tables->getTable(tableNumber);
    if (!table || (table->hasActiveOrder() && *table->activeOrderId != orderId))
        throw TableUnavailableException(tableNumber);
    const std::optional<RestaurantOrder> claimant = m_orders->getActiveOrderForTable(tableNumber);
    if (claimant && claimant->orderId != orderId)
        throw TableUnavailableException(tableNumber);

    const QString number = QString::number(tableNumber);
    // The order first, then its new table, then the old table's release: a device that applies
    // these changes one at a time never sees the order on no table while its old table is free,
    // which its creator would take for a table freed under a running order.
    AtomicStep step;
    RestaurantOrder seated = order->copyWith(
        {.context = order->context.copyWith({.type = OrderType::dineIn, .tableNo = number})});
    if (order->context.tableNo != number) // it sits down with the table's next party
        seated.follows = sittingBefore(tableNumber);
    m_orders->save(seated);
    const RestaurantOrder saved = *m_orders->getById(orderId);
    const bool moves = order->context.tableNo && *order->context.tableNo != number;
    const QList<TableModel> before = moves ? m_tables->tablesHolding(orderId) : QList<TableModel>{};
    m_tables->linkOrderToTable(saved, tableNumber);
    for (const TableModel &old : before) {
        if (old.tableNumber != tableNumber)
            m_tables->releaseTable(old.tableNumber);
    }
    step.commit();
    return saved;
}

std::optional<OrderContext> ActiveOrderService::getOrderContext(const QString &orderId) const
{
    const std::optional<RestaurantOrder> order = m_orders->getById(orderId);
    if (!order)
        return std::nullopt;
    return order->context;
}

void ActiveOrderService::updateOrderContext(const QString &orderId, const OrderContext &context)
{
    if (const std::optional<RestaurantOrder> order = m_orders->getById(orderId))
        m_orders->save(order->copyWith({.context = context}));
}

std::optional<QString> ActiveOrderService::getOrderComments(const QString &orderId) const
{
    const std::optional<RestaurantOrder> order = m_orders->getById(orderId);
    if (!order)
        return std::nullopt;
    return order->comments;
}

void ActiveOrderService::updateOrderComments(const QString &orderId,
                                             const std::optional<QString> &comment)
{
    const std::optional<RestaurantOrder> order = m_orders->getById(orderId);
    if (!order)
        return;
    m_orders->save(comment ? order->copyWith({.comments = *comment})
                           : order->copyWith({.clearComments = true}));
}

void ActiveOrderService::replaceOrderItems(const QString &orderId, const QList<CartItem> &items)
{
    if (const std::optional<RestaurantOrder> order = m_orders->getById(orderId))
        m_orders->save(order->copyWith({.items = items}));
}

void ActiveOrderService::discardOrder(const QString &orderId)
{
    AtomicStep step;
    if (const std::optional<RestaurantOrder> order = m_orders->getById(orderId)) {
        if (!order->items.isEmpty() || !order->paymentEntries.isEmpty()) {
            // Lines leave a till only with a filed cancel: a delete never reaches the account,
            // and the other tills bring the bill back or keep running it apart from this one.
            qCInfo(activeOrdersLog).noquote()
                << u"Order %1 has lines or payments: it was kept, not let go"_s.arg(orderId);
            return;
        }
        // An empty draft reaches the account and the other devices as its closed copy; when
        // lines arrived meanwhile it runs on, and so do its table and room.
        if (!m_orders->discard(orderId))
            return;
    }
    m_tables->releaseTablesForOrder(orderId);
    rooms().releaseRoomsForOrder(orderId);
    step.commit();
}

std::optional<RestaurantOrder> ActiveOrderService::getCurrentActiveOrder()
{
    if (!m_currentOrderId)
        return std::nullopt;
    std::optional<RestaurantOrder> order = m_orders->getById(*m_currentOrderId);
    if (!order)
        clearCurrentOrder();
    return order;
}

void ActiveOrderService::setCurrentOrder(const QString &orderId)
{
    m_currentOrderId = orderId;
    ActiveOrderStorage::saveActiveOrderId(orderId);
}

void ActiveOrderService::clearCurrentOrder()
{
    m_currentOrderId.reset();
    ActiveOrderStorage::clearActiveOrderId();
}

void ActiveOrderService::onOrderPaid(const QString &orderId)
{
    if (m_currentOrderId == orderId)
        clearCurrentOrder();
}

void ActiveOrderService::onOrderDeleted(const QString &orderId)
{
    if (m_currentOrderId == orderId)
        clearCurrentOrder();
}

bool ActiveOrderService::isEmptyUntouchedDraft(const RestaurantOrder &order)
{
    return order.status == OrderStatus::open && order.items.isEmpty() &&
           blank(order.context.tableNo) && blank(order.context.customerName) &&
           blank(order.context.customerPhone) && blank(order.context.customerAddress) &&
           blank(order.comments);
}

void ActiveOrderService::cleanupAbandonedQuickBills()
{
    const QDateTime now = m_clock();
    for (const RestaurantOrder &order : m_orders->getActiveOrders()) {
        if (isEmptyUntouchedDraft(order) && order.createdAt.msecsTo(now) > AbandonedAfterMs)
            discardOrder(order.orderId);
    }
}
