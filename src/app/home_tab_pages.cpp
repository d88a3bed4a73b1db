#include "app/home_tabs.h"

// One line per screen that a home tab shows, for example:
//     HomeTabs::registerPage(HomeTab::menu, [](HomeTabContext &tab, QWidget *parent) {
//         return new ProductListScreen(tab, parent);
//     });
// The top menu bar and the status footer plug in with HomeTabs::setTopBar / setFooter, the bill
// flow with setBillOpener and the cart with setCartRestore.
void HomeTabs::registerBuiltScreens() {}
