/*
 * Runs a "New Order" request as one coroutine: settle the current order, start a quick bill, open
 * the Billing tab and hand the order to the bill opener. Dialogs and services are awaited in
 * between, so the bar, the home screen and this object may disappear midway; they are held through
 * QPointer and tested again before the next step. The running flag spans the whole chain and is
 * what turns away a second request.
 */
#include "app/new_order_action.h"

#include "app/home_screen.h"
#include "app/home_tabs.h"
#include "app/tab_page_stack.h"
#include "design/dialogs/kavrel_message_box.h"
#include "design/dialogs/scaled_app_toast.h"
#include "features/orders/active_order_service.h"
#include "features/orders/order_service.h"
#include "features/orders/ui/order_action_dialogs.h"
#include "features/settings/settings_service.h"
#include "features/staff/staff_dependencies.h"
#include "features/staff/ui/pin_dialogs.h"
#include "features/tables/order_repository.h"

using namespace Qt::StringLiterals;

NewOrderAction::NewOrderAction(QWidget *context, ActiveOrderService *orders,
                               OrderRepository *repository, OrderService *steps)
    : QObject(context), m_context(context), m_orders(orders), m_repository(repository),
      m_steps(steps)
{
}

void NewOrderAction::setRunning(bool running)
{
    // Signals real changes only, so a listener does not hear the same state twice.
    if (m_running == running)
        return;
    m_running = running;
    emit runningChanged(running);
}

QCoro::Task<bool> NewOrderAction::confirmDiscardUnsavedOrder()
{
    ActiveOrderService &orders = m_orders ? *m_orders : ActiveOrderService::instance();
    const std::optional<RestaurantOrder> current = orders.getCurrentActiveOrder();
    // Nothing to ask about without a current order, with one that is no longer open, or with an
    // open one that has no lines yet.
    if (!current || current->status != OrderStatus::open || current->items.isEmpty())
        co_return true;
    const QString message = u"This order has items which are not saved."_s;
    const QString title = u"Unsaved Order"_s;
    const QString detail = u"Do you want to save it?"_s;
    QCoro::Task<MessageBoxResult> question =
        KavrelMessageBox::show(m_context, message, title, MessageBoxButtons::yesNo, detail);
    const MessageBoxResult answer = co_await std::move(question);
    if (!m_context)
        co_return false;
    // Yes and a closed question both go on with the request and leave the order as it is.
    if (answer != MessageBoxResult::no)
        co_return true;
    // The order may have moved on while a question was open (sent to the kitchen from another
    // screen or device): only an order that is still open is cancelled.
    OrderRepository &repository = m_repository ? *m_repository : OrderRepository::instance();
    // Reads the repository anew at each call, since `current` is a copy taken before the first
    // question.
    const auto stillOpen = [&repository, &current] {
        std::optional<RestaurantOrder> now = repository.getById(current->orderId);
        return now && now->status == OrderStatus::open ? now : std::nullopt;
    };
    const std::optional<RestaurantOrder> asked = stillOpen();
    // No longer open means there is nothing left to cancel, and the new order may go ahead.
    if (!asked)
        co_return true;
    // Lines leave this till only as a filed cancel, which reaches the account and the other
    // tills; a local delete would bring the bill back from them, or leave the tills apart.
    QCoro::Task<std::optional<QString>> asking = CancelOrderDialog::ask(m_context, *asked);
    const std::optional<QString> reason = co_await std::move(asking);
    if (!m_context || !reason)
        co_return false;
    // As on the board: a cancel asks for the employee PIN when PINs are on.
    QCoro::Task<bool> pin = EmployeePinDialog::show(m_context, u"Cancel this order?"_s);
    if (!co_await std::move(pin) || !m_context)
        co_return false;
    // Checked a second time because the reason and PIN dialogs took time too. If the order has
    // moved on, the cancel is skipped and the request still continues.
    if (const std::optional<RestaurantOrder> now = stillOpen()) {
        OrderService &steps = m_steps ? *m_steps : OrderService::instance();
        steps.cancel(*now, StaffDependencies::settings().getSettings().memberAtTill(), *reason);
    }
    co_return true;
}

QCoro::Task<> NewOrderAction::handleNewOrderTap()
{
    if (m_running)
        co_return;
    // Members may be touched after a wait only while this is set, which is why `self` is tested
    // before m_context below.
    QPointer<NewOrderAction> self(this);
    setRunning(true);
    try {
        const bool goOn = co_await confirmDiscardUnsavedOrder();
        if (goOn && self && m_context) {
            ActiveOrderService &orders = m_orders ? *m_orders : ActiveOrderService::instance();
            QCoro::Task<RestaurantOrder> starting = orders.startQuickBillOrder();
            RestaurantOrder order = co_await std::move(starting);
            QPointer<HomeScreen> home = HomeScreen::home();
            if (self && m_context && home) {
                QCoro::Task<TabPageStack *> opening = home->openBillingTab();
                QPointer<TabPageStack> stack = co_await std::move(opening);
                // Taken as a copy, so a later change of the registered opener does not affect this
                // call. An empty one ends the request without a bill page.
                const HomeTabs::BillOpener opener = HomeTabs::billOpener();
                if (self && m_context && home && stack && opener) {
                    const HomeTabs::NavigationCallback navigate =
                        [home](int tab, std::optional<int> index) {
                            // The opener may keep this callback longer than the request runs, so
                            // the home screen is tested at each call.
                            if (home)
                                home->navigate(tab, index);
                        };
                    QCoro::Task<> bill =
                        opener(stack.data(), navigate, std::move(order), BillingSource::newOrder);
                    // Awaited, so the request counts as running until the opener's task has
                    // finished.
                    co_await std::move(bill);
                }
            }
        }
    } catch (...) {
        // An exception from any step above ends here; the toast needs the bar to still be there.
        if (self && m_context)
            ScaledAppToast::show(m_context, u"Could not start a new order. Please try again."_s,
                                 ToastType::error);
    }
    // Placed after the catch so that success, refusal and failure all free the button again.
    if (self)
        setRunning(false);
}
