/*
 * Builds the Active Orders screen and wires it to its home tab: opened orders go out through the
 * tab's context, refresh ticks come in.
 */
#include "app/active_orders_page.h"

#include "app/home_tabs.h"
#include "features/orders/ui/active_orders_screen.h"

#include <QPointer>

QWidget *createActiveOrdersPage(HomeTabContext &tab, QWidget *parent)
{
    // Guarded because the callbacks below may outlive the tab; they then do nothing.
    QPointer<HomeTabContext> context = &tab;
    ActiveOrdersDependencies deps;
    deps.openOrder = [context](const RestaurantOrder &order) {
        if (context)
            context->openOrder(order); // Billing, opened from "activeOrders"
    };
    auto *screen = new ActiveOrdersScreen(std::move(deps), parent);
    // Sets the starting state, as the signal reports only later changes.
    screen->setInputs(tab.refreshCounter(), tab.activeOrdersTab());
    QObject::connect(&tab, &HomeTabContext::refreshCounterChanged, screen,
                     [screen, context](int counter) {
                         if (context)
                             screen->setInputs(counter, context->activeOrdersTab());
                     });
    return screen;
}
