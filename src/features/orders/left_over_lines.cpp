/*
 * Keeps lines that a closed bill left out, then places them on a running bill. Signals of the
 * order repository record the lines in OrdersMadeHere at once; placing comes later, from the event
 * loop and only after start(). placeWaiting() is the single worker: it takes the recorded
 * left-overs one by one through placeOne(), then takes lines off again where the closed bill had
 * charged them after all. Calls that arrive during a run only ask it for another pass. What fails
 * is logged and stays recorded for a later run.
 */
#include "features/orders/left_over_lines.h"

#include "core/exceptions/app_exception.h"
#include "core/storage/atomic_step.h"
#include "features/orders/active_order_service.h"
#include "features/orders/orders_made_here.h"
#include "features/tables/order_repository.h"
#include "models/line_units.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QPointer>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(leftOverLog, "LeftOverLines")

LeftOverLines &LeftOverLines::instance()
{
    // Made on first use as a child of the application object, which deletes it; it must not be
    // used after that.
    static LeftOverLines *lines =
        new LeftOverLines(OrderRepository::instance(), nullptr, QCoreApplication::instance());
    return *lines;
}

LeftOverLines::LeftOverLines(OrderRepository &orders, ActiveOrderService *service,
                             QObject *parent)
    : QObject(parent), m_orders(&orders), m_service(service)
{
    // Inside the close's own step: kept before the running copy goes.
    connect(m_orders, &OrderRepository::linesLeftOver, this, [this](const RestaurantOrder &lines) {
        OrdersMadeHere::recordLeftOver(lines);
        if (m_started) // after the close has finished (it may run inside a remote apply)
            QMetaObject::invokeMethod(this, [this] { placeWaiting(); }, Qt::QueuedConnection);
    });
    // Units their own till forgot in a restore: already on a bill of their own.
    connect(m_orders, &OrderRepository::linesKeptApart, this, &LeftOverLines::keptApart);
    // The take-back is only recorded here; the queued run changes the other bill, outside the
    // repository's signal.
    connect(m_orders, &OrderRepository::linesTakenBack, this,
            [this](const QString &fromOrderId, const QMap<QString, qint64> &units) {
                OrdersMadeHere::recordLeftOverTakenBack(fromOrderId, units);
                if (m_started)
                    QMetaObject::invokeMethod(
                        this, [this] { placeWaiting(); }, Qt::QueuedConnection);
            });
}

// Each entry has its own step: the bill's change and the forgetting of the entry are committed
// together. An exception skips the commit and is logged, and the loop goes on with the next entry.
void LeftOverLines::takeBackPlaced()
{
    for (const OrdersMadeHere::LeftOverTakeBack &back : OrdersMadeHere::leftOverToTakeBack()) {
        try {
            AtomicStep step;
            const std::optional<RestaurantOrder> on = m_orders->getById(back.onOrderId);
            if (on && !m_orders->closedStatus(back.onOrderId)) {
                m_orders->save(
                    on->copyWith({.items = LineUnits::withoutLastUnits(on->items, back.units)}));
                qCInfo(leftOverLog).noquote()
                    << u"Lines of order %1 kept on order %2 were billed with order %1 after all: "
                       "taken off order %2"_s.arg(back.fromOrderId, back.onOrderId);
            } else {
                qCWarning(leftOverLog).noquote()
                    << u"Lines of order %1 kept on order %2 were billed with order %1 after all, "
                       "and order %2 is closed: they stand on both bills"_s.arg(back.fromOrderId,
                                                                                back.onOrderId);
            }
            // Reached for a closed bill too: its lines can no longer come off, so the warning is
            // given once and the entry is not tried again.
            OrdersMadeHere::forgetLeftOverTakeBack(back.fromOrderId);
            step.commit();
        } catch (...) {
            qCWarning(leftOverLog).noquote()
                << u"Taking back lines of order %1 failed: "_s.arg(back.fromOrderId) +
                       AppException::from(std::current_exception()).message();
        }
    }
}

// Looked up at each use, so the process-wide service is not touched while this object is being
// constructed.
ActiveOrderService &LeftOverLines::service() const
{
    return m_service ? *m_service : ActiveOrderService::instance();
}

void LeftOverLines::start()
{
    if (m_started)
        return;
    // Set before the review: lines that the repository reports during it then queue their placing
    // as well.
    m_started = true;
    if (m_orders->reviewOwed()) // a restore heard of just before the till stopped
        m_orders->reviewClosedBills();
    QMetaObject::invokeMethod(this, [this] { placeWaiting(); }, Qt::QueuedConnection);
}

// Only one run works at a time. If a third left-over is recorded while the first of two is being
// placed, the queued call sets `m_again` and returns at once, and the running loop reads the list
// anew after its pass. A failed placing does not set it, so it cannot make the loop spin.
QCoro::Task<> LeftOverLines::placeWaiting()
{
    if (m_running) {
        m_again = true;
        co_return;
    }
    m_running = true;
    QPointer self(this);
    do {
        m_again = false;
        const QList<RestaurantOrder> waiting = OrdersMadeHere::leftOverToPlace();
        for (qsizetype i = 0; i < waiting.size(); ++i) {
            // Named, not temporaries of the co_await expression: GCC 12 destroys those twice.
            RestaurantOrder left = waiting.at(i);
            const std::optional<QString> placedOn = co_await placeOne(std::move(left));
            // The object may have been destroyed during the wait; from then on no member may be
            // touched, not even `m_running`.
            if (!self)
                co_return;
            if (placedOn)
                emit placed(waiting.at(i).orderId, *placedOn);
        }
        // Comes after the placing, so that a take-back recorded during this pass is handled in it.
        takeBackPlaced();
    } while (m_again);
    m_running = false;
}

QCoro::Task<std::optional<QString>> LeftOverLines::placeOne(RestaurantOrder left)
{
    // Where they went is recorded in the step that puts them there: never twice.
    const QString from = left.orderId;
    std::optional<QString> placedOn;
    std::optional<RestaurantOrder> apart;
    // A copy goes to the service, because `left` is still needed afterwards to compare the places
    // and for the signal.
    QString failure;
    // Named, not temporaries of the co_await expression: GCC 12 destroys those twice.
    RestaurantOrder lines = left;
    // Holds the order id by value, so it depends on nothing in this frame when the service calls
    // it.
    std::function<void(const QString &)> within = [from](const QString &orderId) {
        OrdersMadeHere::recordLeftOverPlaced(from, orderId);
    };
    try {
        // The kept bill names its sitting (the bill it followed at its table, its room's stay).
        const RestaurantOrder on =
            co_await service().placeLeftOverLines(std::move(lines), std::move(within));
        placedOn = on.orderId;
        // Only lines that lost their place are reported: from table 5 to a quick bill they are,
        // from one quick bill to another they are not.
        const bool hadPlace = (left.context.type == OrderType::dineIn && left.context.tableNo) ||
                              (left.context.type == OrderType::roomService && left.context.roomNo);
        if (hadPlace && on.context.type == OrderType::quickBill)
            apart = on;
    } catch (...) {
        failure = AppException::from(std::current_exception()).message();
    }
    // The failure ends here as an empty result instead of an exception, so placeWaiting() carries
    // on with the next left-over.
    if (!placedOn) {
        qCWarning(leftOverLog).noquote()
            << u"Lines of order %1 not placed yet: "_s.arg(from) + failure;
        co_return placedOn;
    }
    qCInfo(leftOverLog).noquote()
        << u"Lines of order %1, closed elsewhere without them, are on order %2"_s.arg(from,
                                                                                      *placedOn);
    // Sent before `placed`, which placeWaiting() emits once this has returned.
    if (apart)
        emit keptApart(left, *apart);
    co_return placedOn;
}
