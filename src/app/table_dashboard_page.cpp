/*
 * Builds the table dashboard and gives it its ways out as callbacks: navigation and opening a bill
 * go to the home screen, settling goes to quick settle.
 */
#include "app/table_dashboard_page.h"

#include "app/home_screen.h"
#include "app/home_tabs.h"
#include "app/open_on_billing.h"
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

} // namespace

QWidget *createTableDashboardPage(HomeTabContext &tab, QWidget *parent)
{
    // Guarded, so a navigation that comes after the home screen is gone does nothing.
    QPointer<HomeScreen> home = &tab.home();
    // deps holds a bare pointer to it, so it has to outlive the screen.
    static QuickSettler settler;
    TableDashboardDependencies deps;
    deps.settler = &settler;
    deps.navigate = [home](int target) {
        if (home)
            home->navigate(target);
    };
    deps.openOrder = [home](RestaurantOrder order) {
        return openOnBilling(home, std::move(order), BillingSource::tables);
    };
    auto *screen = new TableDashboardScreen(std::move(deps), parent);
    // The signal tells only of later changes, so the present count is handed over first.
    screen->setRefreshCounter(tab.refreshCounter());
    QObject::connect(&tab, &HomeTabContext::refreshCounterChanged, screen,
                     &TableDashboardScreen::setRefreshCounter);
    return screen;
}
