/*
 * Holds the one process-wide registry the home screen is put together from: page factories by tab
 * id, the bars around the tabs, the bill opener and the cart restore step. Setters replace an
 * entry and getters return a copy, so a caller that kept a copy does not see a later change.
 * HomeTabContext is the other half: it forwards a page's requests to the home screen and carries
 * the counter that tells the page to reload.
 */
#include "app/home_tabs.h"

#include "app/home_screen.h"
#include "app/home_tab_bar.h"
#include "app/tab_page_stack.h"
#include "design/widgets/themed_label.h"
#include "features/billing/cart_service.h"
#include "features/orders/active_order_service.h"

#include <QPointer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

QString HomeTab::name(int tab)
{
    // The position in the array is the tab id, so 7 gives "Tables", while -1 and 11 give a null
    // string. A new tab needs its entry here together with a higher count, or names[tab] would
    // read past the end.
    static const char *const names[] = {"",        "Billing",  "Active Orders", "Menu",
                                        "History", "Reports",  "Settings",      "Tables",
                                        "Kitchen", "Operations", "Rooms"};
    return tab >= 0 && tab < count ? QString::fromLatin1(names[tab]) : QString();
}

bool HomeTab::hasRefreshCounter(int tab)
{
    return tab == activeOrders || tab == menu || tab == history || tab == reports ||
           tab == tables || tab == operations;
}

HomeTabContext::HomeTabContext(int tab, HomeScreen &home) : QObject(&home), m_tab(tab), m_home(home)
{
}

TabPageStack *HomeTabContext::pageStack() const
{
    return m_home.pageStack(m_tab);
}

int HomeTabContext::activeOrdersTab() const
{
    return m_home.activeOrdersTab();
}

void HomeTabContext::navigate(int tab, std::optional<int> tabIndex) const
{
    m_home.navigate(tab, tabIndex);
}

void HomeTabContext::openOrder(const RestaurantOrder &order) const
{
    m_home.navigateToBillingFromOutside(order, BillingSource::activeOrders);
}

void HomeTabContext::raiseRefreshCounter()
{
    // Counted up before the signal, so a slot that calls refreshCounter() reads the same number it
    // was handed.
    ++m_counter;
    emit refreshCounterChanged(m_counter);
}

namespace {

// Until the billing screen exists: the order becomes current and a page naming it is pushed.
QCoro::Task<> openOrderStandIn(TabPageStack *stack, HomeTabs::NavigationCallback,
                               RestaurantOrder order, BillingSource)
{
    // Set before the null check: the order becomes current even when there is no stack to push a
    // page on.
    ActiveOrderService::instance().setCurrentOrder(order.orderId);
    if (!stack)
        co_return;
    auto *page = new QWidget(stack);
    page->setObjectName(u"billPage"_s);
    page->setAccessibleName(order.orderId);
    auto *column = new QVBoxLayout(page);
    auto *label = new ThemedLabel(u"Billing · "_s + order.orderId, &AppSemanticColors::textSecondary,
                                  page);
    label->setTextStyle(20, 600);
    column->addWidget(label, 0, Qt::AlignCenter);
    stack->push(page);
    co_return;
}

struct Registry
{
    QHash<int, HomeTabs::PageFactory> pages;
    HomeTabs::BarFactory topBar = [](HomeScreen &home, QWidget *parent) -> QWidget * {
        return new HomeTabBar(home, parent);
    };
    // Empty until set, as is the drawer, so a caller must test what footer() or drawer() returns
    // before calling it.
    HomeTabs::BarFactory footer;
    HomeTabs::BarFactory drawer;
    HomeTabs::BillOpener billOpener = openOrderStandIn;
    std::function<void()> cartRestore = [] { CartService::instance().restore(); };
};

Registry &registry()
{
    // Built on first use, so a registration works however early it is made.
    static Registry r;
    return r;
}

} // namespace

namespace HomeTabs {

void registerPage(int tab, PageFactory factory)
{
    registry().pages.insert(tab, std::move(factory));
}

PageFactory pageFor(int tab)
{
    // An unregistered tab yields an empty factory, not an error.
    return registry().pages.value(tab);
}

void setTopBar(BarFactory factory)
{
    registry().topBar = std::move(factory);
}

BarFactory topBar()
{
    return registry().topBar;
}

void setFooter(BarFactory factory)
{
    registry().footer = std::move(factory);
}

BarFactory footer()
{
    return registry().footer;
}

void setDrawer(BarFactory factory)
{
    registry().drawer = std::move(factory);
}

BarFactory drawer()
{
    return registry().drawer;
}

void setBillOpener(BillOpener opener)
{
    registry().billOpener = std::move(opener);
}

BillOpener billOpener()
{
    return registry().billOpener;
}

void setCartRestore(std::function<void()> restore)
{
    registry().cartRestore = std::move(restore);
}

std::function<void()> cartRestore()
{
    return registry().cartRestore;
}

void reset()
{
    registry() = Registry{};
}

} // namespace HomeTabs
