/*
 * Two awaits run in sequence: the first yields the billing tab's page stack, the second runs the
 * opener on that stack.
 */
#include "app/open_on_billing.h"

#include "app/home_screen.h"
#include "app/home_tabs.h"
#include "app/tab_page_stack.h"

QCoro::Task<> openOnBilling(QPointer<HomeScreen> home, RestaurantOrder order, BillingSource source)
{
    if (!home)
        co_return;
    QCoro::Task<TabPageStack *> showing = home->openBillingTab();
    QPointer<TabPageStack> stack = co_await std::move(showing);
    // Either object can be destroyed while the coroutine is suspended, so both guarded pointers
    // are tested before use.
    if (!home || !stack)
        co_return;
    const HomeTabs::BillOpener opener = HomeTabs::billOpener();
    if (!opener)
        co_return;
    const HomeTabs::NavigationCallback navigate = [home](int tab, std::optional<int> index) {
        if (home)
            home->navigate(tab, index);
    };
    QCoro::Task<> opening = opener(stack.data(), navigate, std::move(order), source);
    co_await std::move(opening);
}
