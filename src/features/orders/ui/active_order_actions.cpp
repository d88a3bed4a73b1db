/*
 * Turns clicks on the active-orders board into work on orders: kitchen tickets, reprints,
 * settling, rider assignment and cancelling. An override starts a task and hands it to run(),
 * which waits for it and ends its failure in the log and, on a visible screen, a toast. Handlers
 * for the first ticket, room settle, rider and cancel wait for the printer or a dialog, then fetch
 * the order through stillRunning() and change that copy. Ready, serve, quick settle and the
 * reprints pass on the order as drawn. Handlers reach m_deps through this after a wait, so the
 * object must outlive the tasks it started.
 */
#include "features/orders/ui/active_order_actions.h"

#include "core/exceptions/app_exception.h"
#include "design/dialogs/scaled_app_toast.h"
#include "features/bill_arithmetic/order_summary_helper.h"
#include "features/checkout/ui/quick_settle_service.h"
#include "features/orders/customer_receipt_reprint_service.h"
#include "features/orders/kot_reprint_service.h"
#include "features/orders/order_service.h"
#include "features/orders/room_order_link.h"
#include "features/orders/ui/active_orders_screen_state.h"
#include "features/orders/ui/order_action_dialogs.h"
#include "features/printing/ui/widget_print_context.h"
#include "features/settings/settings_service.h"
#include "features/staff/ui/pin_dialogs.h"
#include "features/tables/order_repository.h"
#include "features/tables/ui/confirm_dialogs.h"

#include <QDebug>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace {

// The QPointer turns null when the widget is destroyed, so this may be asked after any wait. A
// screen that still exists but is hidden, for instance behind another tab, counts as not shown
// too.
bool shown(const QPointer<QWidget> &screen)
{
    return screen && screen->isVisible();
}

} // namespace

// Pairs the two lists by index and starts from a copy of the current lines, so whatever has no
// matching ticket line comes back unchanged.
QList<CartItem> markTicketLinesSent(const QList<CartItem> &current, const QList<CartItem> &ticket)
{
    QList<CartItem> lines = current;
    // Stops at the shorter list: lines appended since the ticket have no partner and stay as they
    // are.
    const qsizetype n = qMin(lines.size(), ticket.size());
    for (qsizetype i = 0; i < n; ++i) {
        const CartItem &line = lines.at(i);
        // The key guards the pairing by index: if a line was removed or replaced, another dish may
        // now stand at this place, and it must not take over the ticket's quantity.
        if (!(line.lineKey() == ticket.at(i).lineKey()))
            continue;
        // Ticket 2, line grown to 3, nothing marked yet: sent is 2 and one unit stays unsent. With
        // the line cut to 1, sent is 1.
        const int sent = qMin(ticket.at(i).qty, line.qty);
        // markPrinted is given the difference, not the total: with sent 2 and 1 already marked, it
        // gets 1. When as many or more are marked already, the line is left alone, so marks are
        // not lowered here.
        if (sent > line.printedQty)
            lines[i] = line.markPrinted(sent - line.printedQty);
    }
    return lines;
}

// The pointers in deps are borrowed, not owned: services handed in must outlive this object.
ActiveOrderActions::ActiveOrderActions(ActiveOrderActionDependencies deps) : m_deps(std::move(deps))
{
}

AppSettings ActiveOrderActions::settings() const
{
    // Asked again on each call, with no copy kept here, so figures worked out after a long print
    // use the settings as they are given then.
    return m_deps.settings ? m_deps.settings() : SettingsService::instance().getSettings();
}

QString ActiveOrderActions::actorName() const
{
    return ActiveOrdersScreenState::actorName(settings());
}

OrderRepository &ActiveOrderActions::orders() const
{
    return m_deps.orders ? *m_deps.orders : OrderRepository::instance();
}

OrderService &ActiveOrderActions::orderService() const
{
    return m_deps.orderService ? *m_deps.orderService : OrderService::instance();
}

// An order the repository doesn't find and one that is paid or cancelled give the same empty
// result, so callers need one check. The result is a copy: changes to it reach the store only when
// it is saved.
std::optional<RestaurantOrder> ActiveOrderActions::stillRunning(const QString &orderId) const
{
    std::optional<RestaurantOrder> order = orders().getById(orderId);
    if (order && (order->status == OrderStatus::paid || order->status == OrderStatus::cancelled))
        return std::nullopt;
    return order;
}

// The inner coroutine outlives this call, while its lambda object does not. It therefore captures
// nothing and takes the screen, the label and the task as parameters, which live in the
// coroutine's own frame.
void ActiveOrderActions::run(QWidget *screen, const QString &what, QCoro::Task<> task)
{
    // Started from a click: the task runs on by itself, and its failure ends here.
    [](QPointer<QWidget> screen, QString what, QCoro::Task<> task) -> QCoro::Task<> {
        try {
            // A QCoro task starts when it is created, so the work may already have failed by now.
            // The exception is held in the task and thrown here, inside the try.
            co_await std::move(task);
        } catch (...) {
            const QString message = AppException::from(std::current_exception()).message();
            qWarning().noquote() << what + u" failed: "_s + message;
            if (shown(screen))
                ScaledAppToast::show(screen, message, ToastType::error);
        }
    }(screen, what, std::move(task));
}

void ActiveOrderActions::kotAndPrint(QWidget *screen, const RestaurantOrder &order)
{
    run(screen, u"KOT & Print"_s, handleKotAndPrint(screen, order));
}

void ActiveOrderActions::markReady(QWidget *screen, const RestaurantOrder &order)
{
    // The service call is wrapped in a coroutine so that an exception from it is stored in the
    // task and reported by run(), instead of escaping into the click handler.
    run(screen, u"Mark Ready"_s, [](OrderService &service, RestaurantOrder o) -> QCoro::Task<> {
        service.markReady(o);
        co_return;
    }(orderService(), order));
}

void ActiveOrderActions::serveOrComplete(QWidget *screen, const RestaurantOrder &order)
{
    run(screen, u"Serve order"_s, [](OrderService &service, RestaurantOrder o) -> QCoro::Task<> {
        service.serveOrComplete(o);
        co_return;
    }(orderService(), order));
}

void ActiveOrderActions::quickSettle(QWidget *screen, const RestaurantOrder &order)
{
    run(screen, u"Settle"_s, handleQuickSettle(screen, order));
}

void ActiveOrderActions::roomServiceSettle(QWidget *screen, const RestaurantOrder &order)
{
    run(screen, u"Room-service settle"_s, handleRoomServiceSettle(screen, order));
}

void ActiveOrderActions::reprintKot(QWidget *screen, const RestaurantOrder &order)
{
    KotReprintService &kot = m_deps.kot ? *m_deps.kot : KotReprintService::instance();
    const std::shared_ptr<PrintContext> context =
        m_deps.printContext ? m_deps.printContext(screen) : WidgetPrintContext::of(screen);
    // run() takes a task without a result, so this wrapper waits for the print and drops its bool.
    // A reprint that returns false shows no toast from here; one that throws does.
    run(screen, u"KOT reprint"_s, [](QCoro::Task<bool> printing) -> QCoro::Task<> {
        co_await std::move(printing);
    }(kot.reprint(context, actorName(), order)));
}

void ActiveOrderActions::reprintBill(QWidget *screen, const RestaurantOrder &order)
{
    CustomerReceiptReprintService &bill =
        m_deps.bill ? *m_deps.bill : CustomerReceiptReprintService::instance();
    const std::shared_ptr<PrintContext> context =
        m_deps.printContext ? m_deps.printContext(screen) : WidgetPrintContext::of(screen);
    run(screen, u"Bill reprint"_s, [](QCoro::Task<bool> printing) -> QCoro::Task<> {
        co_await std::move(printing);
    }(bill.reprint(context, actorName(), order)));
}

void ActiveOrderActions::assignRider(QWidget *screen, const RestaurantOrder &order)
{
    run(screen, u"Assign rider"_s, handleAssignRider(screen, order));
}

void ActiveOrderActions::cancel(QWidget *screen, const RestaurantOrder &order)
{
    run(screen, u"Cancel order"_s, handleCancel(screen, order));
}

// The order is taken by value, as in the other handlers: the caller's reference may be gone once
// the coroutine has suspended. The screen isn't used after the print, so the order is updated even
// if the screen has closed.
QCoro::Task<> ActiveOrderActions::handleKotAndPrint(QWidget *screen, RestaurantOrder order)
{
    KotReprintService &kot = m_deps.kot ? *m_deps.kot : KotReprintService::instance();
    const std::shared_ptr<PrintContext> context =
        m_deps.printContext ? m_deps.printContext(screen) : WidgetPrintContext::of(screen);
    // Marked the moment the ticket printed (or the preview stood in for a missing printer),
    // before any preview opens: leaving the preview by the tab bar leaves it sent. A ticket the
    // printer never printed has not reached the kitchen: nothing is marked sent, and F8 or KOT
    // sends the lines again.
    const auto sent = [this, ticket = order.items,
                       orderId = order.orderId](ReprintOutcome outcome) {
        if (outcome != ReprintOutcome::printed && outcome != ReprintOutcome::noPrinter)
            return;
        // The print took a while: the order may have grown or gone meanwhile.
        std::optional<RestaurantOrder> current = stillRunning(orderId);
        if (!current)
            return;
        // Worked out from the stored order, not the printed one, so the totals saved below include
        // lines added during the print.
        const OrderSummary summary =
            OrderSummaryHelper::buildSummary(*current, GstSettings::from(settings()));
        current->discountPercent = summary.discountPercent;
        current->discountAmount = summary.discountAmount;
        current->discountType = summary.discountType;
        current->serviceChargePercent = summary.serviceChargePercent;
        current->serviceChargeAmount = summary.serviceChargeAmount;
        current->finalTotal = summary.grandTotal;
        current->items = markTicketLinesSent(current->items, ticket);
        // Saved before the step to preparing, which is handed the same copy with the new totals
        // and kitchen marks already in it.
        orders().save(*current);
        orderService().startPreparing(*current);
    };
    // The order's first ticket: a KOT of what the kitchen has not had, not a reprint.
    QCoro::Task<ReprintOutcome> printing = kot.printFirstTicket(context, actorName(), order, sent);
    co_await std::move(printing);
}

QCoro::Task<> ActiveOrderActions::handleQuickSettle(QWidget *screen, RestaurantOrder order)
{
    QPointer<QWidget> guard(screen);
    QCoro::Task<bool> settling = m_deps.quickSettle
                                     ? m_deps.quickSettle(screen, std::move(order))
                                     : QuickSettleService::settle(screen, std::move(order));
    const bool settled = co_await std::move(settling);
    // An unsettled result ends silently here, while an exception skips this line and is reported
    // by run().
    if (settled && shown(guard))
        ScaledAppToast::show(guard, u"Order settled"_s, ToastType::info);
}

QString ActiveOrderActions::roomServiceSettleMessage(const RestaurantOrder &order)
{
    // A missing room number and an empty one read the same: the "for Room" part is left out. Room
    // 12 gives "This is a Room Service order for Room 12."
    const QString room = order.context.roomNo.value_or(QString());
    return u"This is a Room Service order"_s +
           (room.isEmpty() ? QString() : u" for Room "_s + room) +
           u". Mark it as paid now — it won't be added to the room bill at checkout."_s;
}

QCoro::Task<> ActiveOrderActions::handleRoomServiceSettle(QWidget *screen, RestaurantOrder order)
{
    QPointer<QWidget> guard(screen);
    const QString orderId = order.orderId;
    QCoro::Task<bool> asking = showConfirmDialog(
        screen, u"Mark as Paid"_s, roomServiceSettleMessage(order), u"Mark as Paid"_s);
    const bool yes = co_await std::move(asking);
    // Nothing is paid if the screen was hidden or closed while the question was open, even when
    // the answer was yes.
    if (!yes || !shown(guard))
        co_return;
    // Paid from the copy stored now: lines added while the question was open are billed too.
    const std::optional<RestaurantOrder> current = stillRunning(orderId);
    if (!current)
        co_return;
    bool paid = false;
    // Caught here rather than in run(), so that an exception and a plain false both leave paid
    // unset and lead to the same "try again" toast. The cause goes to the log.
    try {
        RoomOrderLink &rooms = m_deps.rooms ? *m_deps.rooms : RoomOrderLink::instance();
        paid = rooms.markFolioOrderPaid(*current, PaymentMethod::cash);
    } catch (...) {
        qWarning().noquote() << u"Mark as paid failed: "_s +
                                    AppException::from(std::current_exception()).message();
    }
    // The payment has been attempted by this point; a hidden screen only loses the toast.
    if (!shown(guard))
        co_return;
    if (paid)
        ScaledAppToast::show(guard, u"Order settled"_s, ToastType::info);
    else
        ScaledAppToast::show(guard, u"Couldn't mark as paid — try again"_s, ToastType::error);
}

QCoro::Task<> ActiveOrderActions::handleAssignRider(QWidget *screen, RestaurantOrder order)
{
    const QString orderId = order.orderId;
    QCoro::Task<std::optional<RiderDialog::Answer>> asking = RiderDialog::ask(screen, order);
    const std::optional<RiderDialog::Answer> answer = co_await std::move(asking);
    if (!answer)
        co_return;
    // No check of the screen comes first: once the dialog is answered, the rider is assigned
    // whether or not the board is still showing.
    const std::optional<RestaurantOrder> current = stillRunning(orderId);
    if (!current)
        co_return;
    // An empty phone field is passed as no number rather than as an empty string.
    orderService().assignRider(*current, actorName(), answer->name,
                               answer->phone.isEmpty() ? std::nullopt
                                                       : std::optional<QString>(answer->phone));
}

QCoro::Task<> ActiveOrderActions::handleCancel(QWidget *screen, RestaurantOrder order)
{
    QPointer<QWidget> guard(screen);
    const QString orderId = order.orderId;
    QCoro::Task<std::optional<QString>> asking = CancelOrderDialog::ask(screen, order);
    const std::optional<QString> reason = co_await std::move(asking);
    // The PIN prompt opens over this screen, so the screen must still be there and visible. After
    // the PIN it isn't needed, and the cancel goes ahead without it.
    if (!reason || !shown(guard))
        co_return;
    const QString pinReason = u"Cancel this order?"_s;
    QCoro::Task<bool> pin = m_deps.employeePin ? m_deps.employeePin(guard, pinReason)
                                               : EmployeePinDialog::show(guard, pinReason);
    const bool allowed = co_await std::move(pin);
    if (!allowed)
        co_return;
    // Settled meanwhile: its paid record stays as it is; cancelled meanwhile: nothing to do.
    const std::optional<RestaurantOrder> current = stillRunning(orderId);
    if (!current)
        co_return;
    orderService().cancel(*current, actorName(), *reason);
}
