#include "app/home_screen.h"

#include "app/tab_page_stack.h"
#include "design/theme/app_theme_context.h"
#include "design/theme/motion.h"
#include "design/theme/theme_role.h"
#include "design/widgets/themed_label.h"
#include "features/account/auth_state.h"
#include "features/settings/feature_flags.h"
#include "features/settings/settings_service.h"
#include "features/staff/staff_dependencies.h"

#include <QFrame>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QKeyEvent>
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

// The dimmed screen behind the open drawer; a click on it closes the drawer.
class DrawerScrim final : public QWidget
{
public:
    DrawerScrim(std::function<void()> close, QWidget *parent)
        : QWidget(parent), m_close(std::move(close))
    {
        setObjectName(u"drawerScrim"_s);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0, 0, 0, 138));
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        event->accept();
        m_close();
    }

private:
    std::function<void()> m_close;
};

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
    if (!signedIn) { // signed out: an empty body and no drawer; the tabs go with their state
        closeDrawer();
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
    m_roomsShown = FeatureFlags::hotelModuleEnabled();
    for (int tab = 0; tab < HomeTab::count; ++tab)
        m_stacks[tab]->push(firstPage(tab));
    // The hotel module's switch shows or hides the Rooms page at once.
    connect(&StaffDependencies::settings(), &SettingsService::settingsChanged, this,
            [this] { refreshRoomsPage(); });
    m_tabs->setCurrentIndex(m_currentTab);
    column->addWidget(m_tabs, 1);

    if (const auto footer = HomeTabs::footer()) {
        if (QWidget *bar = footer(*this, m_body))
            column->addWidget(bar);
    }
    m_column->addWidget(m_body);
    emit currentTabChanged(m_currentTab);
}

QWidget *HomeScreen::firstPage(int tab)
{
    HomeTabs::PageFactory factory = HomeTabs::pageFor(tab);
    const bool hiddenRooms = tab == HomeTab::rooms && !m_roomsShown;
    QWidget *page = nullptr;
    if (hiddenRooms)
        page = emptyPage(QString(), m_stacks[tab]);
    else if (factory)
        page = factory(*m_contexts[tab], m_stacks[tab]);
    if (!page)
        page = emptyPage(HomeTab::name(tab), m_stacks[tab]);
    return page;
}

void HomeScreen::refreshRoomsPage()
{
    if (m_stacks.size() <= HomeTab::rooms || FeatureFlags::hotelModuleEnabled() == m_roomsShown)
        return;
    m_roomsShown = !m_roomsShown;
    TabPageStack *stack = m_stacks[HomeTab::rooms];
    stack->popToFirst();
    QWidget *old = stack->firstPage();
    QWidget *page = firstPage(HomeTab::rooms);
    stack->insertWidget(0, page);
    stack->setCurrentWidget(page);
    if (old) {
        stack->removeWidget(old);
        old->deleteLater();
    }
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

void HomeScreen::openDrawer()
{
    if (!showsTabs() || m_drawer)
        return;
    const HomeTabs::BarFactory factory = HomeTabs::drawer();
    if (!factory)
        return;
    m_drawerScrim = new DrawerScrim([this] { closeDrawer(); }, this);
    m_drawerScrim->setGeometry(rect());
    m_drawerScrim->show();
    m_drawer = factory(*this, this);
    if (!m_drawer) {
        delete m_drawerScrim;
        return;
    }
    const int width = m_drawer->sizeHint().width();
    m_drawer->setGeometry(-width, 0, width, height());
    m_drawer->show();
    m_drawer->raise();
    m_drawer->setFocus();
    auto *slide = new QPropertyAnimation(m_drawer, "pos", m_drawer);
    slide->setDuration(Motion::duration(250));
    slide->setEasingCurve(QEasingCurve::OutCubic);
    slide->setStartValue(QPoint(-width, 0));
    slide->setEndValue(QPoint(0, 0));
    if (slide->duration() > 0)
        slide->start(QAbstractAnimation::DeleteWhenStopped);
    else {
        m_drawer->move(0, 0);
        delete slide;
    }
}

void HomeScreen::closeDrawer()
{
    if (m_drawer)
        m_drawer->deleteLater();
    if (m_drawerScrim)
        m_drawerScrim->deleteLater();
    m_drawer = nullptr;
    m_drawerScrim = nullptr;
}

QWidget *HomeScreen::drawer() const
{
    return m_drawer;
}

void HomeScreen::keyPressEvent(QKeyEvent *event)
{
    // Esc that the drawer's rows leave unused reaches the screen: it closes the drawer.
    if (m_drawer && event->key() == Qt::Key_Escape) {
        closeDrawer();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void HomeScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_drawerScrim)
        m_drawerScrim->setGeometry(rect());
    if (m_drawer)
        m_drawer->resize(m_drawer->width(), height());
}

void HomeScreen::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), AppThemeContext::isDarkMode() ? QColor(Qt::black)
                                                            : QColor(0xF5, 0xF5, 0xF5));
}
