/*
 * Drives a HomeScreen through tab switches, refreshes, bill opening, sign-out and its drawer, and
 * checks what reaches the pages. The fixture fills the shared HomeTabs registry with page
 * factories and a cart-restore counter and signs a fake auth in; each test then sets any extra
 * hook or feature source it needs and builds the screen with makeHome(). The factories record the
 * pages they create, so a test can navigate and then read the refresh counters that arrived. A
 * refresh caused by switching tabs comes only after an event loop turn, which is why nextFrame()
 * stands between navigating and checking.
 */
#include "app/home_screen.h"
#include "app/home_tab_bar.h"
#include "app/home_tabs.h"
#include "app/tab_page_stack.h"
#include "design/design_fixture.h"
#include "core/storage/hive_service.h"
#include "core/sync/device_sync_broadcaster.h"
#include "core/utils/sync_wait.h"
#include "features/rooms/ui/hotel_module_section.h"
#include "features/settings/feature_flags.h"
#include "features/settings/settings_service.h"
#include "features/staff/staff_dependencies.h"
#include "support/fake_keychain.h"
#include "support/temp_data_folder.h"

#include "app/app_fakes.h"

#include <QAbstractButton>
#include <QLabel>

using namespace Qt::StringLiterals;

namespace {

// A first page that records the refresh counters and sub-tabs it was handed.
class RecordingPage final : public QWidget
{
public:
    RecordingPage(HomeTabContext &tab, QWidget *parent) : QWidget(parent), m_tab(tab)
    {
        // The sub-tab is read while the signal is being handled, so it is the value in force for
        // that refresh. Both lists grow together: the same index in each belongs to the same
        // refresh. With this as the context object, the connection ends when the page is
        // destroyed.
        QObject::connect(&tab, &HomeTabContext::refreshCounterChanged, this, [this](int counter) {
            counters.append(counter);
            subTabs.append(m_tab.activeOrdersTab());
        });
    }
    // A reference, not owned: the context has to live as long as the page can still receive its
    // signal.
    HomeTabContext &m_tab;
    QList<int> counters;
    QList<int> subTabs;
};

class HomeScreenTest : public DesignTest
{
protected:
    void SetUp() override
    {
        DesignTest::SetUp();
        // Start from an empty registry, so hooks left by an earlier test cannot leak into this
        // one.
        HomeTabs::reset();
        HomeTabs::setCartRestore([this] { ++restores; });
        for (int tab = 1; tab < HomeTab::count; ++tab) {
            // Runs when a screen builds the tab, not here. The parent owns the page; the hash only
            // keeps a plain pointer to the latest one built for that tab.
            HomeTabs::registerPage(tab, [this](HomeTabContext &context, QWidget *parent) {
                auto *page = new RecordingPage(context, parent);
                pages[context.tab()] = page;
                return page;
            });
        }
        // Signed in before any screen exists, because a signed-out screen has no tabs or page
        // stacks to test.
        auth.setStatusForTest(AuthStatus::loggedIn);
    }
    void TearDown() override
    {
        HomeTabs::reset();
        // A source set by a test may capture locals of that test's body, which are already gone
        // here, so it must not stay registered.
        FeatureFlags::setHotelModuleSource({});
        DesignTest::TearDown();
    }

    HomeScreen *makeHome()
    {
        QWidget *w = window(QSize(1280, 720));
        auto *home = new HomeScreen(&auth, w);
        // No layout manages the screen inside the window, so it needs its size set by hand.
        home->resize(w->size());
        home->show();
        return home;
    }
    static void nextFrame() { QCoreApplication::processEvents(); }
    // A tab without a recorded page gives an empty list, the same answer as a page that was never
    // refreshed.
    QList<int> counters(int tab) const { return pages.value(tab) ? pages[tab]->counters : QList<int>{}; }

    GatedAuth auth;
    QHash<int, RecordingPage *> pages;
    int restores = 0;
};

} // namespace

TEST_F(HomeScreenTest, StartsOnTablesWithEveryTabBuiltAndTheOpenOrderRestored)
{
    // Rooms builds its registered page only with the module on; without this the count below would
    // be 9, not 10.
    FeatureFlags::setHotelModuleSource([] { return true; });
    HomeScreen *home = makeHome();
    EXPECT_EQ(home->currentTab(), HomeTab::tables);
    EXPECT_EQ(HomeScreen::home(), home);
    EXPECT_EQ(pages.size(), 10) << "every first page exists before its tab is shown";
    EXPECT_EQ(restores, 1);
    EXPECT_EQ(home->pageStack(HomeTab::tables)->topPage(), pages[HomeTab::tables]);
}

TEST_F(HomeScreenTest, BillingRequestShowsTablesAndRefreshesIt)
{
    HomeScreen *home = makeHome();
    auto *pushed = new QWidget;
    home->pageStack(HomeTab::tables)->push(pushed);

    // The request names billing but lands on Tables, and the page pushed above must survive it:
    // first page plus pushed page gives depth 2.
    home->handleNavigation(HomeTab::billing);
    EXPECT_EQ(home->currentTab(), HomeTab::tables);
    EXPECT_TRUE(counters(HomeTab::tables).isEmpty()) << "raised after the next frame";
    nextFrame();
    EXPECT_EQ(counters(HomeTab::tables), QList<int>{1});
    EXPECT_EQ(home->pageStack(HomeTab::tables)->depth(), 2) << "the Tables stack is not popped";
}

TEST_F(HomeScreenTest, ReselectingATabClosesItsPushedPagesAndRefreshesIt)
{
    HomeScreen *home = makeHome();
    home->handleNavigation(HomeTab::history);
    nextFrame();
    EXPECT_EQ(home->currentTab(), HomeTab::history);
    EXPECT_EQ(counters(HomeTab::history), QList<int>{1});

    TabPageStack *stack = home->pageStack(HomeTab::history);
    stack->push(new QWidget);
    stack->push(new QWidget);
    home->handleNavigation(HomeTab::menu); // other tabs keep their pages while hidden
    nextFrame();
    EXPECT_EQ(stack->depth(), 3);

    home->handleNavigation(HomeTab::history);
    nextFrame();
    EXPECT_EQ(stack->depth(), 3) << "switching to a tab keeps its pages";
    // History is already current, so this is a re-selection: the two pushed pages go and depth
    // falls from 3 to 1. No frame is awaited, since the third refresh must arrive within the call.
    home->handleNavigation(HomeTab::history);
    EXPECT_EQ(stack->depth(), 1);
    EXPECT_EQ(stack->topPage(), pages[HomeTab::history]);
    // 1 came from the first visit, 2 from returning after Menu, 3 from the re-selection.
    EXPECT_EQ(counters(HomeTab::history), (QList<int>{1, 2, 3})) << "re-selecting refreshes at once";
}

TEST_F(HomeScreenTest, ActiveOrdersSubTabHandOver)
{
    HomeScreen *home = makeHome();
    home->handleNavigation(HomeTab::activeOrders, 3);
    nextFrame();
    home->handleNavigation(HomeTab::tables);
    nextFrame();
    // No sub-tab is passed this time, so the page must read 0 rather than the 3 left from the
    // first visit.
    home->handleNavigation(HomeTab::activeOrders);
    nextFrame();
    EXPECT_EQ(pages[HomeTab::activeOrders]->subTabs, (QList<int>{3, 0}));
}

TEST_F(HomeScreenTest, OnlyTheRefreshedTabsGetACounter)
{
    FeatureFlags::setHotelModuleSource([] { return true; });
    HomeScreen *home = makeHome();
    for (int tab : {HomeTab::settings, HomeTab::kitchen, HomeTab::rooms, HomeTab::menu,
                    HomeTab::reports, HomeTab::operations}) {
        home->handleNavigation(tab);
        nextFrame();
        EXPECT_EQ(home->currentTab(), tab);
        // Each tab is visited once and none is the starting tab, so a refreshed tab holds exactly
        // one counter.
        EXPECT_EQ(counters(tab).size(), HomeTab::hasRefreshCounter(tab) ? 1 : 0)
            << HomeTab::name(tab).toStdString();
    }
    // The loop takes its expectation from hasRefreshCounter() itself, so these two lines pin one
    // answer of each kind.
    EXPECT_FALSE(HomeTab::hasRefreshCounter(HomeTab::settings));
    EXPECT_TRUE(HomeTab::hasRefreshCounter(HomeTab::operations));
}

TEST_F(HomeScreenTest, UnbuiltTabsShowTheirNameAndRoomsNeedsTheHotelModule)
{
    // Drops the pages registered in SetUp(), so the screen has to fall back to its own
    // placeholders.
    HomeTabs::reset();
    FeatureFlags::setHotelModuleSource([] { return false; });
    HomeScreen *home = makeHome();
    auto nameOn = [&](int tab) {
        auto *label = home->pageStack(tab)->firstPage()->findChild<QLabel *>(u"emptyTabName"_s);
        return label ? label->text() : QString();
    };
    EXPECT_EQ(nameOn(HomeTab::menu), u"Menu"_s);
    EXPECT_EQ(nameOn(HomeTab::kitchen), u"Kitchen"_s);
    EXPECT_EQ(nameOn(HomeTab::rooms), QString()) << "an empty page without the hotel module";

    auto *bar = home->findChild<HomeTabBar *>();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->button(HomeTab::rooms), nullptr);
    EXPECT_EQ(bar->button(HomeTab::kitchen), nullptr);
    QTest::mouseClick(bar->button(HomeTab::reports), Qt::LeftButton);
    EXPECT_EQ(home->currentTab(), HomeTab::reports);
    EXPECT_TRUE(bar->button(HomeTab::reports)->isChecked());
    EXPECT_FALSE(bar->button(HomeTab::tables)->isChecked());
}

TEST_F(HomeScreenTest, TurningTheHotelModuleOnShowsTheRoomsPageAtOnce)
{
    class QuietDevices final : public DeviceSyncBroadcaster
    {
    public:
        void broadcastSettingsUpdate(const QJsonObject &) override {}
    } devices;
    // The folder and keychain are declared before storage is initialised and, as locals, outlive
    // the HiveService reset at the end of the test.
    TempDataFolder folder;
    FakeKeychain keychain{false};
    HiveService::resetForTesting();
    syncWait(HiveService::init());
    SettingsService settings(nullptr, &devices, nullptr);
    syncWait(settings.loadSettings());
    StaffDependencies::setForTesting(nullptr, &settings, nullptr);
    // Reads the live settings on each call, so toggling the section changes the answer without
    // setting a new source.
    FeatureFlags::setHotelModuleSource([&] { return settings.getSettings().hotelModuleEnabled; });

    HomeScreen *home = makeHome();
    EXPECT_EQ(pages.value(HomeTab::rooms), nullptr) << "an empty Rooms page while off";
    HotelModuleSection section(nullptr, &settings);
    section.toggle(true);
    // The test runs no event loop turn after the toggle, so the page must have been swapped in
    // during the call.
    ASSERT_NE(pages.value(HomeTab::rooms), nullptr);
    EXPECT_EQ(home->pageStack(HomeTab::rooms)->firstPage(), pages.value(HomeTab::rooms));
    home->handleNavigation(HomeTab::rooms);
    EXPECT_EQ(home->currentTab(), HomeTab::rooms);

    section.toggle(false);
    EXPECT_NE(home->pageStack(HomeTab::rooms)->firstPage(), pages.value(HomeTab::rooms));
    // The screen goes first, while the settings it may still consult exist; then the shared
    // pointer to them is cleared, and the pending deleteLater() calls are carried out before
    // storage is reset.
    delete home;
    StaffDependencies::setForTesting(nullptr, nullptr, nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    HiveService::resetForTesting();
}

TEST_F(HomeScreenTest, BillFromOutsideOpensOnTheBillingTab)
{
    struct Opened
    {
        QString orderId;
        BillingSource source;
        TabPageStack *stack;
    };
    QList<Opened> opened;
    HomeTabs::setBillOpener([&](TabPageStack *stack, HomeTabs::NavigationCallback navigate,
                                RestaurantOrder order, BillingSource source) -> QCoro::Task<> {
        opened.append({order.orderId, source, stack});
        // Navigating from inside the opener stands for a finished bill; it is what moves the
        // screen from billing back to the board.
        navigate(HomeTab::activeOrders, std::nullopt); // the bill is finished
        co_return;
    });
    HomeScreen *home = makeHome();
    RestaurantOrder order;
    order.orderId = u"ORD-261214-ABCDEF-001"_s;

    // The board's open-order action hands the order over with the source activeOrders.
    home->tabContext(HomeTab::activeOrders)->openOrder(order);
    EXPECT_EQ(home->currentTab(), HomeTab::billing);
    EXPECT_TRUE(opened.isEmpty()) << "opened 10 ms later";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.isEmpty(); }, 10000));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].orderId, order.orderId);
    EXPECT_EQ(opened[0].source, BillingSource::activeOrders);
    EXPECT_EQ(opened[0].stack, home->pageStack(HomeTab::billing));
    EXPECT_EQ(home->currentTab(), HomeTab::activeOrders) << "the callback returns to the board";

    // Closed while waiting: nothing opens.
    QCoro::Task<> waiting = home->navigateToBillingFromOutside(order, BillingSource::search);
    // The coroutine is still in its delay here. It must finish without the screen and without
    // calling the opener, so the count stays at 1.
    delete home;
    ASSERT_TRUE(QTest::qWaitFor([&] { return waiting.isReady(); }, 10000)); // its wait is over
    EXPECT_EQ(opened.size(), 1);
}

TEST_F(HomeScreenTest, OpenBillingTabAnswersTheBillingStack)
{
    HomeScreen *home = makeHome();
    // Optional, so that "no answer yet" differs from an answer that is a null stack.
    std::optional<TabPageStack *> answer;
    // The lambda must stay a named local: a coroutine lambda keeps its captures in the closure
    // object, and a temporary one would be gone before the coroutine resumes.
    auto run = [&]() -> QCoro::Task<> { answer = co_await home->openBillingTab(); };
    auto task = run();
    EXPECT_EQ(home->currentTab(), HomeTab::billing);
    EXPECT_FALSE(answer.has_value()) << "after one turn of the event loop";
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 10000));
    EXPECT_EQ(*answer, home->pageStack(HomeTab::billing));
}

TEST_F(HomeScreenTest, SignedOutShowsAnEmptyBody)
{
    HomeScreen *home = makeHome();
    EXPECT_TRUE(home->showsTabs());
    auth.setStatusForTest(AuthStatus::loggedOut);
    EXPECT_FALSE(home->showsTabs());
    EXPECT_EQ(home->pageStack(HomeTab::tables), nullptr);
    home->handleNavigation(HomeTab::menu); // nothing to show, nothing breaks
    auth.setStatusForTest(AuthStatus::loggedIn);
    EXPECT_TRUE(home->showsTabs());
    // The Menu request made while signed out is not remembered; the tabs come back on Tables.
    EXPECT_EQ(home->currentTab(), HomeTab::tables);
    EXPECT_EQ(restores, 1) << "the open order is restored once, when the screen first starts";
}

TEST_F(HomeScreenTest, DrawerOpensOverADimmedScreenAndClosesByClickOrEscape)
{
    int built = 0;
    HomeTabs::setDrawer([&](HomeScreen &, QWidget *parent) {
        ++built;
        auto *drawer = new QWidget(parent);
        drawer->setObjectName(u"testDrawer"_s);
        drawer->setMinimumWidth(300);
        return drawer;
    });
    HomeScreen *home = makeHome();
    home->openDrawer();
    ASSERT_NE(home->drawer(), nullptr);
    EXPECT_EQ(home->drawer()->geometry(), QRect(0, 0, home->drawer()->width(), home->height()));
    home->openDrawer(); // already open: the same drawer
    EXPECT_EQ(built, 1);

    // A click on the dimmed part closes it.
    auto *scrim = home->findChild<QWidget *>(u"drawerScrim"_s);
    ASSERT_NE(scrim, nullptr);
    // 20 pixels from the right edge, at x = 1260 on a screen 1280 wide, to land beside the drawer,
    // which starts at the left edge.
    QTest::mouseClick(scrim, Qt::LeftButton, {}, QPoint(home->width() - 20, 200));
    EXPECT_EQ(home->drawer(), nullptr);

    // Esc closes it too; each opening builds the drawer anew.
    home->openDrawer();
    EXPECT_EQ(built, 2);
    QTest::keyClick(home->drawer(), Qt::Key_Escape);
    EXPECT_EQ(home->drawer(), nullptr);

    // Signed out: the drawer goes and does not open.
    home->openDrawer();
    auth.setStatusForTest(AuthStatus::loggedOut);
    EXPECT_EQ(home->drawer(), nullptr);
    home->openDrawer();
    EXPECT_EQ(home->drawer(), nullptr);
    // Built for the first opening, after the click and after Esc; the call while signed out must
    // not reach the factory.
    EXPECT_EQ(built, 3);
}
