/*
 * Puts a running order on screen as the single bill of a page stack. The order is made current and
 * the cart unbound first, then the stack is searched for a bill to reuse, other bills are taken
 * off, and the order is handed to the reused or a new screen. The services and the set of ids
 * being opened are process-wide state, the latter marked for the length of one call.
 */
#include "features/billing/ui/bill_flow_helper.h"

#include "core/exceptions/app_exception.h"
#include "features/billing/cart_service.h"
#include "features/billing/ui/billing_screen.h"
#include "features/orders/active_order_service.h"

#include <QDebug>
#include <QPointer>
#include <QScopeGuard>
#include <QSet>
#include <QStackedWidget>

using namespace Qt::StringLiterals;

namespace {

BillingDependencies &deps()
{
    static BillingDependencies d;
    return d;
}

QSet<QString> &opening()
{
    static QSet<QString> ids;
    return ids;
}

// removeWidget only takes the page out of the stack and deletes nothing, so the page is hidden and
// deleted here. The deletion waits for the event loop, because the call may come from a handler of
// that very page.
void removePage(QStackedWidget *stack, QWidget *page)
{
    stack->removeWidget(page);
    page->hide();
    page->deleteLater();
}

} // namespace

void BillFlowHelper::setDependencies(BillingDependencies dependencies)
{
    deps() = std::move(dependencies);
}

const BillingDependencies &BillFlowHelper::dependencies()
{
    return deps();
}

bool BillFlowHelper::isOpening(const QString &orderId)
{
    return opening().contains(orderId);
}

QCoro::Task<> BillFlowHelper::openOrder(QStackedWidget *navigator, BillingNavigation onNavigate,
                                        RestaurantOrder order, BillingSource source,
                                        bool replaceCurrent)
{
    // Every step below is synchronous: the mark covers the screens it replaces.
    opening().insert(order.orderId);
    // The guard keeps its own copy of the id, since the order is moved into the screen further
    // down. It clears the mark on every way out, a caught exception included.
    const auto opened = qScopeGuard([id = order.orderId] { opening().remove(id); });
    try {
        const BillingDependencies &d = deps();
        d.activeOrderService().setCurrentOrder(order.orderId);
        d.cartService().clear();
        if (!navigator)
            throw AppException(u"No page stack to open the bill on"_s);
        // The bill already on the stack takes the order: its catalogue pane stays as it is.
        BillingScreen *screen = nullptr;
        // Index 0 is the stack's base page: it is neither reused nor removed by the loops here.
        for (int i = 1; i < navigator->count() && !screen; ++i)
            screen = qobject_cast<BillingScreen *>(navigator->widget(i));
        // The page under a replaced one stays; every other bill goes.
        if (replaceCurrent && navigator->count() > 1) {
            QWidget *top = navigator->widget(navigator->count() - 1);
            // When the top page is the bill being reused, showing the new order in it is the
            // replacement.
            if (top != screen)
                removePage(navigator, top);
        }
        // Runs from the top down, as each removal shifts the indexes of the pages above it.
        for (int i = navigator->count() - 1; i >= 1; --i) {
            QWidget *page = navigator->widget(i);
            if (page != screen && qobject_cast<BillingScreen *>(page))
                removePage(navigator, page);
        }
        if (screen) {
            screen->showOrder(std::move(order), std::move(onNavigate), source);
            // With base, bill, menu on the stack, the bill moves to give base, menu, bill; with
            // replaceCurrent the menu is already gone and the bill stays put.
            if (navigator->indexOf(screen) != navigator->count() - 1) {
                navigator->removeWidget(screen); // back on top of the pages opened over it
                navigator->addWidget(screen);
            }
        } else {
            screen = new BillingScreen(std::move(order), std::move(onNavigate), source, navigator,
                                       d, navigator);
            navigator->addWidget(screen);
        }
        navigator->setCurrentWidget(screen);
    } catch (const std::exception &error) {
        qDebug().noquote() << u"BillFlowHelper error: "_s + AppException::from(error).message();
    } catch (...) {
        qDebug().noquote() << u"BillFlowHelper error: "_s +
                                  QString::fromLatin1(AppException::GenericMessage);
    }
    // Makes this function a coroutine, which its Task return type needs although nothing is
    // awaited.
    co_return;
}
