/*
 * Builds the room dashboard and gives it a callback that passes orders to the billing opener; the
 * QPointer captured there turns null once the home screen is destroyed.
 */
#include "app/room_dashboard_page.h"

#include "app/home_screen.h"
#include "app/home_tabs.h"
#include "app/open_on_billing.h"
#include "features/rooms/ui/room_dashboard_screen.h"

#include <QPointer>

QWidget *createRoomDashboardPage(HomeTabContext &tab, QWidget *parent)
{
    QPointer<HomeScreen> home = &tab.home();
    RoomDashboardDependencies deps;
    deps.openOrder = [home](RestaurantOrder order) {
        return openOnBilling(home, std::move(order), BillingSource::rooms);
    };
    return new RoomDashboardScreen(std::move(deps), parent);
}
