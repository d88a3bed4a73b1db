#pragma once

#include "core/enums/enums.h"
#include "models/restaurant_order.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class HomeScreen;
class QWidget;
class TabPageStack;

// The home screen's tab ids; they are also the ids of the staff tab permissions.
namespace HomeTab {
inline constexpr int none = 0;
inline constexpr int billing = 1;
inline constexpr int activeOrders = 2;
inline constexpr int menu = 3;
inline constexpr int history = 4;
inline constexpr int reports = 5;
inline constexpr int settings = 6;
inline constexpr int tables = 7; // the start tab
inline constexpr int kitchen = 8;
inline constexpr int operations = 9;
inline constexpr int rooms = 10;
inline constexpr int count = 11;

[[nodiscard]] QString name(int tab); // "Billing", "Active Orders", ...; "" for 0
// Tabs 2, 3, 4, 5, 7 and 9 are refreshed each time they are selected.
[[nodiscard]] bool hasRefreshCounter(int tab);
} // namespace HomeTab

// What the home screen hands the first page of a tab. A page with a refresh counter reloads its
// data on refreshCounterChanged. Lives as long as the home screen.
class HomeTabContext final : public QObject
{
    Q_OBJECT
public:
    HomeTabContext(int tab, HomeScreen &home);

    [[nodiscard]] int tab() const { return m_tab; }
    [[nodiscard]] HomeScreen &home() const { return m_home; }
    [[nodiscard]] TabPageStack *pageStack() const;
    [[nodiscard]] int refreshCounter() const { return m_counter; }
    // Active Orders: the sub-tab to select on the next refresh (0 to 3).
    [[nodiscard]] int activeOrdersTab() const;
    // The navigation callback of pages (HomeScreen::navigate: only tabs the user may open).
    void navigate(int tab, std::optional<int> tabIndex = std::nullopt) const;
    // Active Orders: the board's open-order action.
    void openOrder(const RestaurantOrder &order) const;

    void raiseRefreshCounter();

signals:
    void refreshCounterChanged(int counter);

private:
    int m_tab;
    HomeScreen &m_home;
    int m_counter = 0;
};

// Where later screens plug into the home screen, each with one line in home_tab_pages.cpp:
//
//     HomeTabs::registerPage(HomeTab::menu, [](HomeTabContext &tab, QWidget *parent) {
//         return new ProductListScreen(tab, parent);
//     });
//
// A tab without a registered page shows an empty page with the tab's name.
namespace HomeTabs {

using PageFactory = std::function<QWidget *(HomeTabContext &tab, QWidget *parent)>;
// The bars around the tabs: the top menu bar and the status footer.
using BarFactory = std::function<QWidget *(HomeScreen &home, QWidget *parent)>;
using NavigationCallback = std::function<void(int tab, std::optional<int> tabIndex)>;
// Opens a bill on the Billing tab's stack (BillFlowHelper::openOrder).
using BillOpener = std::function<QCoro::Task<>(TabPageStack *stack, NavigationCallback navigate,
                                               RestaurantOrder order, BillingSource source)>;

void registerPage(int tab, PageFactory factory);
[[nodiscard]] PageFactory pageFor(int tab);
void setTopBar(BarFactory factory);
[[nodiscard]] BarFactory topBar();
void setFooter(BarFactory factory);
[[nodiscard]] BarFactory footer();
// The navigation drawer, built each time it is opened (HomeScreen::openDrawer).
void setDrawer(BarFactory factory);
[[nodiscard]] BarFactory drawer();
void setBillOpener(BillOpener opener);
[[nodiscard]] BillOpener billOpener();
// Binds the cart to the open order left from before a restart (CartService::restore by
// default). The current order is left empty: a bill becomes current only when it is opened.
void setCartRestore(std::function<void()> restore);
[[nodiscard]] std::function<void()> cartRestore();
// Forgets every registration (tests).
void reset();

// The registrations of the screens that exist; called once at start-up.
void registerBuiltScreens();

} // namespace HomeTabs
