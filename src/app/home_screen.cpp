#include "app/home_screen.h"

#include "app/tab_page_stack.h"
#include "design/theme/app_theme_context.h"
#include "design/theme/theme_role.h"
#include "design/widgets/themed_label.h"
#include "features/account/auth_state.h"
#include "features/settings/feature_flags.h"

#include <QFrame>
#include <QPainter>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <qcoro/qcorotimer.h>

using namespace Qt::StringLiterals;

namespace {

QPointer<HomeScreen> &liveHome()
{
    static QPointer<HomeScreen> home;
    return home;
}

// The first page of a tab whose screen is not in this build: the tab's name, centred.
QWidget *emptyPage(const QString &name, QWidget *parent)
{
    auto *page = new QWidget(parent);
    page->setObjectName(u"emptyTabPage"_s);
    page->setAccessibleName(name);
    auto *column = new QVBoxLayout(page);
    if (!name.isEmpty()) {
        auto *label = new ThemedLabel(name, &AppSemanticColors::textSecondary, page);
        label->setObjectName(u"emptyTabName"_s);
        label->setTextStyle(20, 600);
        column->addWidget(label, 0, Qt::AlignCenter);
    }
    return page;
}

} // namespace

HomeScreen::HomeScreen(AuthState *auth, QWidget *parent)
    : QWidget(parent), m_auth(auth ? *auth : AuthState::instance())
{
    setObjectName(u"homeScreen"_s);
    liveHome() = this;
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    connect(&m_auth, &AuthState::statusChanged, this, &HomeScreen::followSignIn);
    followSignIn();
}

HomeScreen::~HomeScreen()
{
    if (liveHome() == this)
        liveHome() = nullptr;
}

HomeScreen *HomeScreen::home()
{
    return liveHome();
}

TabPageStack *HomeScreen::pageStack(int tab) const
{
    return tab >= 0 && tab < m_stacks.size() ? m_stacks[tab] : nullptr;
}

HomeTabContext *HomeScreen::tabContext(int tab) const
{
    return tab >= 0 && tab < m_contexts.size() ? m_contexts[tab] : nullptr;
}

bool HomeScreen::showsTabs() const
{
    return m_body != nullptr;
}

void HomeScreen::followSignIn()
{
    const bool signedIn = m_auth.status() == AuthStatus::loggedIn;
    if (signedIn == showsTabs())
        return;
    if (!signedIn) { // signed out: an empty body; the tabs go with their state
        delete m_body;
        m_body = nullptr;
        m_tabs = nullptr;
        m_stacks.clear();
        qDeleteAll(m_contexts);
        m_contexts.clear();
        return;
    }
    build();
    if (!m_cartRestored) {
        m_cartRestored = true;
        if (const auto restore = HomeTabs::cartRestore())
            restore();
    }
}

void HomeScreen::build()
{
    m_currentTab = HomeTab::tables;
    m_activeOrdersTab = 0;
    m_body = new QWidget(this);
    auto *column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    for (int tab = 0; tab < HomeTab::count; ++tab)
        m_contexts.append(new HomeTabContext(tab, *this));

    if (const auto topBar = HomeTabs::topBar()) {
        if (QWidget *bar = topBar(*this, m_body))
            column->addWidget(bar);
    }
    auto *hairline = new QFrame(m_body);
    ThemeRole::set(hairline, ThemeRole::divider);
    hairline->setFixedHeight(1);
    column->addWidget(hairline);

    m_tabs = new QStackedWidget(m_body);
    m_tabs->setObjectName(u"homeTabs"_s);
    for (int tab = 0; tab < HomeTab::count; ++tab) {
        auto *stack = new TabPageStack(m_tabs);
        stack->setObjectName(u"tabStack%1"_s.arg(tab));
        m_stacks.append(stack);
        m_tabs->addWidget(stack);
    }
    // Every first page exists from the start, whether or not its tab has been shown.
    for (int tab = 0; tab < HomeTab::count; ++tab) {
        HomeTabs::PageFactory factory = HomeTabs::pageFor(tab);
        const bool hiddenRooms = tab == HomeTab::rooms && !FeatureFlags::hotelModuleEnabled();
        QWidget *page = nullptr;
        if (hiddenRooms)
            page = emptyPage(QString(), m_stacks[tab]);
        else if (factory)
            page = factory(*m_contexts[tab], m_stacks[tab]);
        if (!page)
            page = emptyPage(HomeTab::name(tab), m_stacks[tab]);
        m_stacks[tab]->push(page);
    }
    m_tabs->setCurrentIndex(m_currentTab);
    column->addWidget(m_tabs, 1);

    if (const auto footer = HomeTabs::footer()) {
        if (QWidget *bar = footer(*this, m_body))
            column->addWidget(bar);
    }
    m_column->addWidget(m_body);
    emit currentTabChanged(m_currentTab);
}

void HomeScreen::setCurrentTab(int tab)
{
    if (!m_tabs)
        return;
    m_currentTab = tab;
    m_tabs->setCurrentIndex(tab);
    emit currentTabChanged(tab);
}

void HomeScreen::raiseCounter(int tab)
{
    if (HomeTab::hasRefreshCounter(tab) && tabContext(tab))
        tabContext(tab)->raiseRefreshCounter();
}

void HomeScreen::handleNavigation(int tab, std::optional<int> tabIndex)
{
    if (!m_tabs || tab < 0 || tab >= HomeTab::count)
        return;
    if (tab == HomeTab::billing) {
        // Bills start from Tables or New Order, never from the Billing tab itself.
        setCurrentTab(HomeTab::tables);
        QTimer::singleShot(0, this, [this] { raiseCounter(HomeTab::tables); });
        return;
    }
    if (tab == HomeTab::activeOrders)
        m_activeOrdersTab = tabIndex.value_or(0);
    if (tab == m_currentTab) {
        m_stacks[tab]->popToFirst();
        raiseCounter(tab);
        return;
    }
    setCurrentTab(tab);
    QTimer::singleShot(0, this, [this, tab] { raiseCounter(tab); });
}

void HomeScreen::navigate(int tab, std::optional<int> tabIndex)
{
    handleNavigation(tab, tabIndex);
}

QCoro::Task<TabPageStack *> HomeScreen::openBillingTab()
{
    QPointer<TabPageStack> stack = pageStack(HomeTab::billing);
    if (stack)
        setCurrentTab(HomeTab::billing);
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    co_return stack.data();
}

QCoro::Task<> HomeScreen::navigateToBillingFromOutside(RestaurantOrder order,
                                                      BillingSource source)
{
    QPointer<TabPageStack> stack = pageStack(HomeTab::billing);
    if (!stack)
        co_return;
    QPointer self(this);
    setCurrentTab(HomeTab::billing);
    co_await QCoro::sleepFor(std::chrono::milliseconds(10));
    if (!self || !stack || !isVisible())
        co_return;
    const HomeTabs::BillOpener opener = HomeTabs::billOpener();
    if (!opener)
        co_return;
    // Named, not temporaries of the co_await expression: GCC 12 destroys those twice.
    const HomeTabs::NavigationCallback navigate = [self](int tab, std::optional<int> index) {
        if (self)
            self->handleNavigation(tab, index);
    };
    QCoro::Task<> opening = opener(stack.data(), navigate, std::move(order), source);
    co_await std::move(opening);
}

void HomeScreen::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), AppThemeContext::isDarkMode() ? QColor(Qt::black)
                                                            : QColor(0xF5, 0xF5, 0xF5));
}
