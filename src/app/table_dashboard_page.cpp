#include "app/table_dashboard_page.h"

#include "app/home_screen.h"
#include "app/home_tabs.h"
#include "app/tab_page_stack.h"
#include "features/checkout/ui/quick_settle_service.h"
#include "features/tables/ui/table_dashboard_screen.h"

#include <QPointer>

namespace {

// The rail's "CHECKOUT / SETTLE": quick settle (payment dialog, final checkout, table freed).
class QuickSettler final : public TableSettler
{
public:
    QCoro::Task<bool> settle(QWidget *context, RestaurantOrder order) override
    {
        return QuickSettleService::settle(context, std::move(order));
    }
};

// Shows Billing and opens the order on its stack with the home screen's navigation.
QCoro::Task<> openOnBilling(QPointer<HomeScreen> home, RestaurantOrder order)
{
    if (!home)
        co_return;
    QCoro::Task<TabPageStack *> showing = home->openBillingTab();
    QPointer<TabPageStack> stack = co_await std::move(showing);
    if (!home || !stack)
        co_return;
    const HomeTabs::BillOpener opener = HomeTabs::billOpener();
    if (!opener)
        co_return;
    const HomeTabs::NavigationCallback navigate = [home](int tab, std::optional<int> index) {
        if (home)
            home->navigate(tab, index);
    };
    QCoro::Task<> opening = opener(stack.data(), navigate, std::move(order), BillingSource::tables);
    co_await std::move(opening);
}

} // namespace

QWidget *createTableDashboardPage(HomeTabContext &tab, QWidget *parent)
{
    QPointer<HomeScreen> home = &tab.home();
    static QuickSettler settler;
    TableDashboardDependencies deps;
    deps.settler = &settler;
    deps.navigate = [home](int target) {
        if (home)
            home->handleNavigation(target);
    };
    deps.openOrder = [home](RestaurantOrder order) { return openOnBilling(home, std::move(order)); };
    auto *screen = new TableDashboardScreen(std::move(deps), parent);
    screen->setRefreshCounter(tab.refreshCounter());
    QObject::connect(&tab, &HomeTabContext::refreshCounterChanged, screen,
                     &TableDashboardScreen::setRefreshCounter);
    return screen;
}
