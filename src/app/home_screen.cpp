/*
 * Holds the main content of a signed-in user and decides which tab is on top. A change of sign-in
 * status builds or deletes the whole body: build() makes the tab contexts, the bars and one page
 * stack per tab, and firstPage() fills each stack. navigate() first replaces a forbidden tab
 * through permittedTab(), then handleNavigation() switches and raises the tab's refresh counter. A
 * settings change rechecks the Rooms page and the active user's access. The body, stacks and
 * contexts come and go together, so lookups by tab answer null while signed out.
 */
#include "app/home_screen.h"

#include "app/tab_page_stack.h"
#include "design/theme/app_theme_context.h"
#include "design/theme/motion.h"
#include "design/theme/theme_role.h"
#include "design/widgets/accessible_overlays.h"
#include "design/widgets/themed_label.h"
#include "features/account/auth_state.h"
#include "features/settings/feature_flags.h"
#include "features/settings/settings_service.h"
#include "features/staff/nav_permission_options.h"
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

// The pointer clears itself when the widget dies, so callers that kept the result in a QPointer of
// their own and callers asking anew both see null afterwards.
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
    // firstPage() passes an empty name for the hidden Rooms page, which then stays blank.
    if (!name.isEmpty()) {
        auto *label = new ThemedLabel(name, &AppSemanticColors::textSecondary, page);
        label->setObjectName(u"emptyTabName"_s);
        label->setTextStyle(20, 600);
        column->addWidget(label, 0, Qt::AlignCenter);
    }
    return page;
}

// Tab 0's page: shown to a staff member who may open no area at all.
QWidget *noAccessPage(QWidget *parent)
{
    auto *page = new QWidget(parent);
    page->setObjectName(u"noAccessPage"_s);
    page->setAccessibleName(u"No access"_s);
    auto *column = new QVBoxLayout(page);
    // This stretch and the equal one at the end hold the title and the text in the vertical
    // middle.
    column->addStretch(1);
    auto *title = new ThemedLabel(u"No access"_s, &AppSemanticColors::textSecondary, page);
    title->setObjectName(u"noAccessTitle"_s);
    title->setTextStyle(20, 600);
    column->addWidget(title, 0, Qt::AlignCenter);
    auto *line = new ThemedLabel(u"Your staff profile opens no section on this device. Ask the "
                                 u"owner or a manager to give you access."_s,
                                 &AppSemanticColors::textSecondary, page);
    line->setObjectName(u"noAccessText"_s);
    line->setAlignment(Qt::AlignCenter);
    line->setWordWrap(true);
    column->addWidget(line, 0, Qt::AlignCenter);
    column->addStretch(1);
    return page;
}

// The areas the active user may open that this device shows, in their listed order.
QList<int> openAreas(const AppSettings &settings)
{
    // The allowed set has no order, so the loop runs over the options instead and keeps theirs.
    // With options listed 7, 2, 6 and the set {6, 7}, the result is 7, 6. permittedTab() falls
    // back to the first entry, so this order decides where a staff member lands.
    const QSet<int> allowed = NavPermissions::allowedTabsFor(settings, settings.selectedCashier);
    QList<int> areas;
    for (const NavPermissionOption &o : NavPermissions::visibleOptions())
        if (allowed.contains(o.id))
            areas.append(o.id);
    return areas;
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
        // Accepting the press keeps it from travelling on to the home screen underneath.
        event->accept();
        // The callback ends in closeDrawer(), which deletes this widget only later, so the handler
        // and m_close outlive the call.
        m_close();
    }

private:
    std::function<void()> m_close;
};

} // namespace

// The sign-in state is kept as a reference, so one passed in must outlive the screen.
HomeScreen::HomeScreen(AuthState *auth, QWidget *parent)
    : QWidget(parent), m_auth(auth ? *auth : AuthState::instance())
{
    setObjectName(u"homeScreen"_s);
    // The drawer and its scrim lie over the tabs: a reader asking for a point finds the drawer.
    AccessibleOverlays::install(this);
    liveHome() = this;
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    connect(&m_auth, &AuthState::statusChanged, this, &HomeScreen::followSignIn);
    // The signal reports later changes only; without this call a user already signed in would see
    // an empty screen.
    followSignIn();
}

HomeScreen::~HomeScreen()
{
    // A newer home screen may have taken the place already, and its entry must stay.
    if (liveHome() == this)
        liveHome() = nullptr;
}

HomeScreen *HomeScreen::home()
{
    return liveHome();
}

TabPageStack *HomeScreen::pageStack(int tab) const
{
    // Besides a bad id such as -1, the check covers the signed-out state, when the list is empty
    // and every tab answers null.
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
    // Every status other than loggedIn counts as signed out. A change that leaves this answer the
    // same must not rebuild the tabs, because the pages on their stacks would be lost.
    if (signedIn == showsTabs())
        return;
    if (!signedIn) { // signed out: an empty body and no drawer; the tabs go with their state
        closeDrawer();
        // Deleting the body takes the stacks and their pages with it. The contexts follow further
        // down, because page factories were handed references to them.
        delete m_body;
        m_body = nullptr;
        m_tabs = nullptr;
        m_stacks.clear();
        qDeleteAll(m_contexts);
        m_contexts.clear();
        return;
    }
    build();
    // The cart is restored after the first build of this screen only, not at each sign-in. The
    // flag is set before the call and also when no restore is registered.
    if (!m_cartRestored) {
        m_cartRestored = true;
        if (const auto restore = HomeTabs::cartRestore())
            restore();
    }
}

void HomeScreen::build()
{
    // A later sign-in starts from Tables again, not from the tab the previous user left.
    m_currentTab = HomeTab::tables;
    m_activeOrdersTab = 0;
    m_body = new QWidget(this);
    auto *column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The contexts come first, since firstPage() dereferences the one of its tab. Position in the
    // list equals the tab id.
    for (int tab = 0; tab < HomeTab::count; ++tab)
        m_contexts.append(new HomeTabContext(tab, *this));

    // The top bar is made while m_tabs is still null and the stacks are missing. It cannot
    // navigate from its constructor, and learns the starting tab from the signal at the end of
    // build().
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
    // Stacks are added in order of tab id, so a tab id is also the index in m_stacks and in
    // m_tabs.
    for (int tab = 0; tab < HomeTab::count; ++tab) {
        auto *stack = new TabPageStack(m_tabs);
        stack->setObjectName(u"tabStack%1"_s.arg(tab));
        m_stacks.append(stack);
        m_tabs->addWidget(stack);
    }
    // Every first page exists from the start, whether or not its tab has been shown.
    m_roomsShown = FeatureFlags::hotelModuleEnabled();
    // A loop of its own, so that pageStack() already answers for each tab while a page factory
    // runs. m_roomsShown must be set by now, as firstPage() reads it.
    for (int tab = 0; tab < HomeTab::count; ++tab)
        m_stacks[tab]->push(firstPage(tab));
    // The hotel module's switch shows or hides the Rooms page at once; a staff switch takes the
    // new user off a tab they may not open.
    connect(&StaffDependencies::settings(), &SettingsService::settingsChanged, this, [this] {
        refreshRoomsPage();
        followActiveUser();
    });
    // An empty m_accessOf tells followActiveUser() that the body is new: it then only picks
    // m_currentTab, which the next line shows.
    m_accessOf.clear();
    followActiveUser();
    m_tabs->setCurrentIndex(m_currentTab);
    column->addWidget(m_tabs, 1);

    if (const auto footer = HomeTabs::footer()) {
        if (QWidget *bar = footer(*this, m_body))
            column->addWidget(bar);
    }
    m_column->addWidget(m_body);
    // setCurrentTab() was not used for the start, so the bars are told here.
    emit currentTabChanged(m_currentTab);
}

// A hidden Rooms page wins over a registered factory, and tab 0 has its fixed page. A tab without
// a factory, or whose factory answers null, gets the empty page with its name, so the result is
// never null.
QWidget *HomeScreen::firstPage(int tab)
{
    HomeTabs::PageFactory factory = HomeTabs::pageFor(tab);
    const bool hiddenRooms = tab == HomeTab::rooms && !m_roomsShown;
    QWidget *page = nullptr;
    if (hiddenRooms)
        page = emptyPage(QString(), m_stacks[tab]);
    else if (tab == HomeTab::none)
        page = noAccessPage(m_stacks[tab]);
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
    // The check above proved that the flag and the setting differ, so flipping it brings them in
    // line. This must happen before firstPage(), which chooses the page by it.
    m_roomsShown = !m_roomsShown;
    TabPageStack *stack = m_stacks[HomeTab::rooms];
    stack->popToFirst();
    // Fetched before the insert, because index 0 belongs to the new page afterwards.
    QWidget *old = stack->firstPage();
    QWidget *page = firstPage(HomeTab::rooms);
    stack->insertWidget(0, page);
    // The new page is current before the old one is removed, so the stack is not left without a
    // page in between.
    stack->setCurrentWidget(page);
    if (old) {
        stack->removeWidget(old);
        // Deletion waits for the event loop, as code of the old page may still be running further
        // up the call.
        old->deleteLater();
    }
}

void HomeScreen::setCurrentTab(int tab)
{
    if (!m_tabs)
        return;
    // Stored before the signal, so that a listener asking currentTab() gets the new tab. The range
    // is not checked here; callers pass a checked id or a constant.
    m_currentTab = tab;
    m_tabs->setCurrentIndex(tab);
    emit currentTabChanged(tab);
}

void HomeScreen::raiseCounter(int tab)
{
    // Navigation calls this one event-loop turn later, and a sign-out in between empties the
    // contexts, so the lookup can be null.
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
        // The delay lets the switch take effect before Tables starts to refresh. With this screen
        // as the context, the call is dropped if the screen is gone by then.
        QTimer::singleShot(0, this, [this] { raiseCounter(HomeTab::tables); });
        return;
    }
    // Set before the switch, so listeners of currentTabChanged read the new value. A call without
    // an index goes back to 0, even if 2 was chosen before.
    if (tab == HomeTab::activeOrders)
        m_activeOrdersTab = tabIndex.value_or(0);
    // No signal is emitted on this path; a bar that moved its own mark on a click has to put it
    // back itself.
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
    handleNavigation(permittedTab(tab), tabIndex);
}

int HomeScreen::permittedTab(int tab) const
{
    const AppSettings settings = StaffDependencies::settings().getSettings();
    // An owner asking for tab 0 gets Tables, which also leads away from the "No access" page when
    // the owner takes over from a staff member.
    if (settings.selectedCashier.isEmpty()) // the owner may open every area
        return tab == HomeTab::none ? HomeTab::tables : tab;
    const QList<int> areas = openAreas(settings);
    // Billing passes without being listed. With areas 7 and 2, Billing (1) stays 1 and an unlisted
    // tab becomes 7; with no areas, every request becomes 0.
    if (areas.contains(tab) || (tab == HomeTab::billing && !areas.isEmpty()))
        return tab;
    return areas.isEmpty() ? HomeTab::none : areas.first();
}

void HomeScreen::followActiveUser()
{
    if (!m_tabs)
        return;
    const AppSettings settings = StaffDependencies::settings().getSettings();
    QStringList areas;
    for (const int area : openAreas(settings))
        areas.append(QString::number(area));
    // User "A" with areas 7 and 2 gives "A|7,2". The bar is there even for the owner, whose name
    // is empty, so a followed state is never the empty string that marks a new body.
    const QString accessOf = settings.selectedCashier + u'|' + areas.join(u',');
    if (accessOf == m_accessOf)
        return; // the same user with the same areas: a tab opened through the gate stays
    const bool starting = m_accessOf.isEmpty();
    m_accessOf = accessOf;
    const int shown = permittedTab(m_currentTab);
    if (shown == m_currentTab)
        return;
    // No switch and no signal here: build() shows the chosen tab and announces it once.
    if (starting) { // the first page is chosen before anything is shown
        m_currentTab = shown;
        return;
    }
    closeDrawer();
    handleNavigation(shown);
}

QCoro::Task<TabPageStack *> HomeScreen::openBillingTab()
{
    // The stack can be deleted by a sign-out during the wait; the caller then gets null. After the
    // wait only this local pointer is used, no member.
    QPointer<TabPageStack> stack = pageStack(HomeTab::billing);
    // handleNavigation() would turn Billing into Tables, so the tab is set directly.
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
    // During the wait the screen may have been deleted, the user signed out (which deletes the
    // stack) or the screen hidden. The screen itself is tested first, because isVisible() is
    // called on it.
    if (!self || !stack || !isVisible())
        co_return;
    const HomeTabs::BillOpener opener = HomeTabs::billOpener();
    if (!opener)
        co_return;
    // Named, not temporaries of the co_await expression: GCC 12 destroys those twice.
    const HomeTabs::NavigationCallback navigate = [self](int tab, std::optional<int> index) {
        // The bill can call back long after this function, so the callback holds a guarded
        // pointer. It goes through navigate(), so leaving a bill respects the user's areas.
        if (self)
            self->navigate(tab, index);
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
    // Made before the drawer, so that it lies beneath it.
    m_drawerScrim = new DrawerScrim([this] { closeDrawer(); }, this);
    m_drawerScrim->setGeometry(rect());
    m_drawerScrim->show();
    m_drawer = factory(*this, this);
    if (!m_drawer) {
        // The guarded member turns null by itself, so a later attempt starts afresh.
        delete m_drawerScrim;
        return;
    }
    const int width = m_drawer->sizeHint().width();
    // The drawer starts just outside the left edge: at a width of 300 it slides from x = -300 to
    // 0.
    m_drawer->setGeometry(-width, 0, width, height());
    m_drawer->show();
    m_drawer->raise();
    // With the focus in the drawer, an Esc it leaves unused climbs to keyPressEvent() here.
    m_drawer->setFocus();
    // The animation belongs to the drawer, so closing it in mid-slide ends both.
    auto *slide = new QPropertyAnimation(m_drawer, "pos", m_drawer);
    slide->setDuration(Motion::duration(250));
    slide->setEasingCurve(QEasingCurve::OutCubic);
    slide->setStartValue(QPoint(-width, 0));
    slide->setEndValue(QPoint(0, 0));
    // With a duration of 0 the drawer is put in place at once, and the animation, never started,
    // has to be deleted by hand.
    if (slide->duration() > 0)
        slide->start(QAbstractAnimation::DeleteWhenStopped);
    else {
        m_drawer->move(0, 0);
        delete slide;
    }
}

void HomeScreen::closeDrawer()
{
    // Deleted later, not at once, because the call can come from the scrim's own mouse handler.
    if (m_drawer)
        m_drawer->deleteLater();
    if (m_drawerScrim)
        m_drawerScrim->deleteLater();
    // The widgets live until the event loop runs again. Clearing the pointers now lets
    // openDrawer() make a new drawer straight away.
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
    // Only the height follows the window; the position is left alone so that a running slide is
    // not disturbed.
    if (m_drawer)
        m_drawer->resize(m_drawer->width(), height());
}

void HomeScreen::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Dark: the page background of the theme, never pure black.
    painter.fillRect(rect(), AppThemeContext::isDarkMode()
                                 ? AppThemeContext::semanticColors().appBackground
                                 : QColor(0xF5, 0xF5, 0xF5));
}
