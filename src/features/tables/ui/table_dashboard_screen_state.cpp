/*
 * Holds the dashboard's view, selected table and loaded figures, and carries out what the user
 * taps. Setters and loaders store their result and emit changed, on which the screen redraws. The
 * tap handlers are coroutines that ask, wait and then act: they take the table by value, read it
 * again from the store by its number, and check after a wait that this object and the screen still
 * exist. open() must run once to start the ticker and the first loading; configure() handles later
 * visits.
 */
#include "features/tables/ui/table_dashboard_screen_state.h"

#include "design/dialogs/scaled_app_toast.h"
#include "features/billing/cart_service.h"
#include "features/catalogue/product_service.h"
#include "features/orders/active_order_service.h"
#include "features/tables/floor_service.h"
#include "features/tables/order_repository.h"
#include "features/tables/reservation_service.h"
#include "features/tables/table_dashboard_figures.h"
#include "features/tables/table_service.h"
#include "features/tables/ui/confirm_dialogs.h"
#include "features/tables/ui/reservation_dialogs.h"
#include "features/tables/ui/table_dashboard_screen.h"
#include "features/tables/ui/table_detail_rail.h"

#include <QDebug>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

constexpr int menuTab = 3;
constexpr auto tickInterval = std::chrono::seconds(30);

// Makes an exception's text fit for the user by cutting a leading "Exception: ", which is 11
// characters long: "Exception: No table" becomes "No table". Other texts pass unchanged.
QString errorText(const std::exception &e)
{
    QString text = QString::fromUtf8(e.what());
    if (text.startsWith(u"Exception: "_s))
        text = text.mid(11);
    return text;
}

} // namespace

// The screen passes itself from its own initialiser list, before its widgets exist. Nothing but
// its address may be used here.
TableDashboardScreenState::TableDashboardScreenState(TableDashboardDependencies deps,
                                                     TableDashboardScreen &screen)
    : QObject(&screen), m_deps(std::move(deps)), m_screen(&screen)
{
}

void TableDashboardScreenState::setView(View view)
{
    if (m_view == view)
        return;
    m_view = view;
    emit changed();
}

// Reads the table anew on each call, since the selection holds a number and not a copy. The result
// is empty when nothing is selected or the read fails.
std::optional<TableModel> TableDashboardScreenState::currentSelected() const
{
    if (!m_selected)
        return std::nullopt;
    try {
        return m_deps.tableService().getTable(*m_selected);
    } catch (const std::exception &e) {
        qWarning().noquote() << u"Reading the selected table failed: "_s + errorText(e);
        return std::nullopt;
    }
}

// Emits changed even if the same table is selected again, unlike clearSelection(), which stays
// silent when there is nothing to clear.
void TableDashboardScreenState::select(const TableModel &table)
{
    m_selected = table.tableNumber;
    emit changed();
}

void TableDashboardScreenState::clearSelection()
{
    if (!m_selected)
        return;
    m_selected.reset();
    emit changed();
}

// Starts the seeding, loads reservations and figures, starts the ticker and queues the clean-ups.
// The seeding is awaited last, so a slow first-time layout does not hold up the rest.
QCoro::Task<> TableDashboardScreenState::open()
{
    QPointer self(this);
    m_view = billing;
    // A QCoro task begins to run when it is called, so the seeding is already under way during the
    // lines below.
    QCoro::Task<> seeding = seedDefaultLayout();
    loadReservations();
    loadFigures();
    const auto tick = [self] {
        if (self)
            self->tick();
    };
    // A supplied startTicker replaces the built-in timer, so the tick can be driven from outside.
    // Exactly one of the two is used.
    if (m_deps.startTicker) {
        m_deps.startTicker(this, tick);
    } else {
        auto *timer = new QTimer(this);
        timer->setInterval(tickInterval);
        connect(timer, &QTimer::timeout, this, tick);
        timer->start();
    }
    // After the first frame.
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->runCleanups();
    });
    co_await std::move(seeding);
}

QCoro::Task<> TableDashboardScreenState::seedDefaultLayout()
{
    QPointer self(this);
    try {
        QCoro::Task<> seeding = m_deps.floorService().seedDefaultFloorsIfEmpty();
        co_await std::move(seeding);
        // This object may have been destroyed during the wait, and m_deps with it, so the check
        // must come before the next use of a member.
        if (!self)
            co_return;
        FloorDisplayOrder order(m_deps.floorOrderStore());
        // The display order is written just when none is stored. Otherwise each start would
        // overwrite an order that was already saved.
        if (order.isEmpty()) {
            QStringList ids;
            for (const Floor &floor : m_deps.floorService().getAll())
                ids << floor.id;
            order.setIds(ids);
        }
    } catch (const std::exception &e) {
        qWarning().noquote() << u"Default floor layout failed: "_s + errorText(e);
    }
    // Emitted after a failure too, so the screen shows whatever floors exist.
    if (self)
        emit self->changed();
}

// Brings the view back to billing on every call and reloads only when the counter differs. After a
// first call with 3, another 3 emits changed just if the view had moved, while a 4 runs the
// clean-ups and loads the figures. The first call does neither, because open() takes care of both.
void TableDashboardScreenState::configure(int refreshCounter)
{
    const bool viewChanged = m_view != billing;
    m_view = billing;
    if (m_configured && refreshCounter == m_refreshCounter) {
        if (viewChanged)
            emit changed();
        return;
    }
    const bool first = !m_configured;
    m_configured = true;
    m_refreshCounter = refreshCounter;
    if (!first) {
        runCleanups();
        // A new visit reloads the day's figures too, so the pace line follows the day.
        loadFigures();
    }
    emit changed();
}

// Both clean-ups share one try block, so a failure in the first skips the second until the next
// run. changed is emitted in either case.
void TableDashboardScreenState::runCleanups()
{
    try {
        m_deps.tableService().cleanupEmptyRunningTables();
        m_deps.activeOrderService().cleanupAbandonedQuickBills();
    } catch (const std::exception &e) {
        qWarning().noquote() << u"Table clean-up failed: "_s + errorText(e);
    }
    emit changed();
}

void TableDashboardScreenState::loadFigures()
{
    try {
        // Both results are built in locals and stored once both have succeeded. If the cockpit
        // build throws, the earlier pair stays in place and the two still belong together.
        DashboardMetrics metrics = m_deps.dayMetrics();
        CockpitMetrics cockpit = m_deps.cockpitSource().build(metrics.today.orders);
        m_dayMetrics = std::move(metrics);
        m_cockpit = std::move(cockpit);
    } catch (const std::exception &e) {
        qWarning().noquote() << u"Table dashboard figures failed: "_s + errorText(e);
    }
    emit changed();
}

// Rebuilds the cockpit from the day's orders already loaded, without loading the day's figures
// again. changed is emitted even when there are no figures or the build fails, because the screen
// also draws from the current time.
void TableDashboardScreenState::tick()
{
    if (m_dayMetrics) {
        try {
            m_cockpit = m_deps.cockpitSource().build(m_dayMetrics->today.orders);
        } catch (const std::exception &e) {
            qWarning().noquote() << u"Table dashboard figures failed: "_s + errorText(e);
        }
    }
    emit changed();
}

// A free table goes straight on to handleTap(), while any other status just selects the table and
// leaves the action to the rail's buttons.
QCoro::Task<> TableDashboardScreenState::handleCardTap(TableModel table)
{
    if (table.status == TableStatus::available) {
        QCoro::Task<> tap = handleTap(table);
        co_await std::move(tap);
        co_return;
    }
    select(table);
}

// Goes through the cases in order: a reservation is confirmed and removed, a stored running order
// is opened, a dead order reference is released, and what is left starts a new order. Each step
// that changes the table reads it again, because the next case depends on its new state.
QCoro::Task<> TableDashboardScreenState::handleTap(TableModel tapped)
{
    QPointer self(this);
    try {
        TableService &tables = m_deps.tableService();
        std::optional<TableModel> table = tables.getTable(tapped.tableNumber);
        if (!m_screen)
            co_return;
        if (!table)
            co_return;
        if (table->status == TableStatus::reserved) {
            // The guest arrived: the reservation moves to the history and an order starts.
            QCoro::Task<bool> asking = showCustomerArrivedDialog(m_screen, *table);
            // After the wait self is tested before self->m_screen: if this object is gone, its
            // members must not be touched. A "no" ends the tap with the reservation unchanged.
            if (!co_await std::move(asking) || !self || !self->m_screen)
                co_return;
            ReservationService::recordArrival(table->tableNumber, self->m_deps.currentTime());
            QCoro::Task<> removing = ReservationService::removeReservation(table->tableNumber);
            co_await std::move(removing);
            if (!self)
                co_return;
            table = self->m_deps.tableService().getTable(tapped.tableNumber);
            if (!table)
                co_return;
        }
        // A copy naming another table's running order does not open that order here: the
        // table reads as free, as the floor shows it.
        const bool namesAnotherTable =
            TableFigures::tablesAsShown(
                {*table},
                [this](const QString &orderId) {
                    const std::optional<RestaurantOrder> order =
                        m_deps.orderRepository().getById(orderId);
                    return order ? std::optional(order->context.tableNo.value_or(QString()))
                                 : std::nullopt;
                })
                .first()
                .activeOrderId != table->activeOrderId;
        // When the order belongs to another table this whole block is skipped, including the
        // release further down, so that table keeps its order and this one goes on to a new order.
        if (table->hasActiveOrder() && !namesAnotherTable) {
            const QString orderId = *table->activeOrderId;
            if (std::optional<RestaurantOrder> order = m_deps.orderRepository().getById(orderId)) {
                QCoro::Task<> opening = openViaUnifiedFlow(*order);
                co_await std::move(opening);
                co_return;
            }
            // Without a tombstone the order was never here: the table came from another device
            // before its order did, and freeing the table would orphan that order beside a new
            // one. Only a deleted order (settled or cancelled elsewhere) frees it at once.
            if (!m_deps.orderRepository().hasTombstone(orderId)) {
                const int number = table->tableNumber;
                QCoro::Task<bool> asking = showConfirmDialog(
                    m_screen, u"Order Not Here Yet"_s,
                    u"Table %1's order has not reached this device yet. Free the table and start "
                    "a new order?"_s.arg(number),
                    u"Free Table"_s);
                if (!co_await std::move(asking) || !self || !self->m_screen)
                    co_return;
                // The order may have arrived while the question was open.
                if (std::optional<RestaurantOrder> order =
                        self->m_deps.orderRepository().getById(orderId)) {
                    QCoro::Task<> opening = self->openViaUnifiedFlow(*order);
                    co_await std::move(opening);
                    co_return;
                }
            }
            // Reached at once for a deleted order, or after the user agreed to free the table and
            // the order had still not arrived. The table is read again because the release changes
            // it.
            self->m_deps.tableService().releaseTablesForOrder(orderId);
            table = self->m_deps.tableService().getTable(tapped.tableNumber);
            if (!table)
                co_return;
        }
        // The menu is checked after the running order was handled, so an existing bill can still
        // be opened when the menu is empty.
        if (m_deps.productService().getAll().isEmpty()) {
            QCoro::Task<> prompt = showEmptyMenuPrompt();
            co_await std::move(prompt);
            co_return;
        }
        // Starting the order has its own try block, so a failure here gives a fixed, friendly text
        // and not the raw error the outer handler shows. The optional carries the order out of
        // that block.
        std::optional<RestaurantOrder> started;
        try {
            QCoro::Task<RestaurantOrder> starting =
                m_deps.activeOrderService().startTableOrder(table->tableNumber);
            started = co_await std::move(starting);
        } catch (const DuplicateOrderCreationException &) {
            co_return; // a second tap while the first still creates the order
        } catch (const std::exception &e) {
            qWarning().noquote() << u"Starting a table order failed: "_s + errorText(e);
            if (self && self->m_screen)
                ScaledAppToast::show(self->m_screen, u"Could not start a new order. Please try again."_s,
                                     ToastType::error);
            co_return;
        }
        if (!self)
            co_return;
        QCoro::Task<> opening = openViaUnifiedFlow(*started);
        co_await std::move(opening);
    } catch (const std::exception &e) {
        qWarning().noquote() << u"Opening a table failed: "_s + errorText(e);
        if (self)
            self->showMessage(errorText(e));
    }
}

// Does nothing when no openOrder callback was supplied. The order is taken by value, so it lives
// in this coroutine's frame until it is moved on.
QCoro::Task<> TableDashboardScreenState::openViaUnifiedFlow(RestaurantOrder order)
{
    if (!m_screen || !m_deps.openOrder)
        co_return;
    QCoro::Task<> opening = m_deps.openOrder(std::move(order));
    co_await std::move(opening);
}

// Offers the way to the menu and nothing more. The caller ends after it, so the user has to tap
// the table again once items exist.
QCoro::Task<> TableDashboardScreenState::showEmptyMenuPrompt()
{
    QPointer self(this);
    if (!m_screen)
        co_return;
    QCoro::Task<bool> asking = showConfirmDialog(
        m_screen, u"Your Menu Is Empty"_s,
        u"You haven't added any items to your menu yet. Add at least one item before you can "
        "start taking orders."_s,
        u"Add Items"_s);
    const bool yes = co_await std::move(asking);
    if (yes && self && self->m_screen && self->m_deps.navigate)
        self->m_deps.navigate(menuTab);
}

// Settles the order that the table holds now, not the one in the tapped copy. If settle() reports
// false, the cart, the selection and the screen stay as they are.
QCoro::Task<> TableDashboardScreenState::handleTapCheckout(TableModel tapped)
{
    QPointer self(this);
    const int number = tapped.tableNumber;
    try {
        const std::optional<TableModel> table = m_deps.tableService().getTable(number);
        if (!table || !table->hasActiveOrder())
            co_return;
        const std::optional<RestaurantOrder> order =
            m_deps.orderRepository().getById(*table->activeOrderId);
        if (!order) {
            showMessage(u"Order not found"_s);
            co_return;
        }
        QCoro::Task<bool> settling = m_deps.tableSettler().settle(m_screen, *order);
        const bool settled = co_await std::move(settling);
        if (!settled || !self || !self->m_screen)
            co_return;
        self->m_deps.cartService().clear();
        // Another table may have been selected while the settling was open. If table 3 was settled
        // and 5 is now selected, 5 stays selected; clearSelection() would drop it.
        if (self->m_selected == number)
            self->m_selected.reset();
        emit self->changed();
        self->showMessage(u"Table %1 cleared"_s.arg(number));
    } catch (const std::exception &e) {
        qWarning().noquote() << u"Settling a table failed: "_s + errorText(e);
        if (self && self->m_screen)
            ScaledAppToast::show(self->m_screen, errorText(e), ToastType::error);
    }
}

// Remembers the table's order before the question and compares it with the state after the answer.
// The table is freed just when both match, so items or an order that arrived during the question
// are not lost.
QCoro::Task<> TableDashboardScreenState::cancelEmptyOrder(TableModel tapped)
{
    QPointer self(this);
    const int number = tapped.tableNumber;
    try {
        const std::optional<TableModel> before = m_deps.tableService().getTable(number);
        if (!before || !m_screen)
            co_return;
        // What the question is about: the confirmation acts only on this, unchanged.
        const std::optional<QString> orderId =
            before->hasActiveOrder() ? before->activeOrderId : std::nullopt;
        // Tells an order that is stored here from an id whose order is not here, because the two
        // need different tests after the answer.
        const bool orderStored = orderId && m_deps.orderRepository().getById(*orderId).has_value();

        QCoro::Task<bool> asking = showConfirmDialog(
            m_screen, u"Cancel Order?"_s,
            u"Table %1 has no items on it yet. This clears the table so it's free again."_s.arg(number),
            u"Cancel Order"_s);
        const bool yes = co_await std::move(asking);
        if (!yes || !self || !self->m_screen)
            co_return;

        TableService &tables = self->m_deps.tableService();
        OrderRepository &orders = self->m_deps.orderRepository();
        const std::optional<TableModel> after = tables.getTable(number);
        bool unchanged = after.has_value();
        std::optional<RestaurantOrder> order;
        // With an order id, the table must still hold the same one. If the order was stored
        // before, it must still exist and be empty; if it was not, it must still be absent. One
        // item added during the question makes orderIsEmpty() false, and nothing is cancelled.
        if (unchanged && orderId) {
            unchanged = after->hasActiveOrder() && *after->activeOrderId == *orderId;
            order = orders.getById(*orderId);
            if (unchanged)
                unchanged = orderStored ? order && TableDetailRail::orderIsEmpty(order) : !order;
        } else if (unchanged) {
            // A table that had no order must still have none, and must not have been reserved in
            // the meantime, since the reset below would act on a table that is now in use.
            unchanged = !after->hasActiveOrder() && after->status != TableStatus::reserved;
        }
        if (!unchanged) {
            ScaledAppToast::show(self->m_screen,
                                 u"Table %1 changed — nothing was cancelled"_s.arg(number),
                                 ToastType::warning);
            emit self->changed();
            co_return;
        }
        // With an order id, the tables that hold it are released first and then the order is
        // removed, if it was stored. Without an id there is no order to release, and the table
        // itself is reset.
        if (orderId) {
            tables.releaseTablesForOrder(*orderId);
            if (order)
                orders.remove(*orderId);
        } else {
            tables.resetTable(number);
        }
        emit self->changed();
    } catch (const std::exception &e) {
        qWarning().noquote() << u"Cancelling an empty order failed: "_s + errorText(e);
        if (self && self->m_screen)
            ScaledAppToast::show(self->m_screen, errorText(e), ToastType::error);
    }
}

// Shows nothing once the screen is gone, so callers need no check of their own for it.
void TableDashboardScreenState::showMessage(const QString &text)
{
    if (m_screen)
        ScaledAppToast::show(m_screen, text, ToastType::info);
}
