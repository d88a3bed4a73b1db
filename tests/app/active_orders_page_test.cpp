/*
 * Stores one ready order, opens the Active Orders tab of a real home screen and follows that order
 * from its row on the board to the details sheet and on to billing. The fixture brings up storage
 * and registers the tab's page before the test saves the order and builds the home screen. Its
 * bill opener records the order id and the source instead of opening a bill, so the test ends at
 * the hand-over to billing.
 */
#include "app/active_orders_page.h"
#include "app/app_fakes.h"
#include "app/home_screen.h"
#include "app/home_tabs.h"
#include "app/tab_page_stack.h"
#include "core/storage/hive_service.h"
#include "core/utils/sync_wait.h"
#include "design/design_fixture.h"
#include "features/orders/ui/active_orders_screen.h"
#include "features/orders/ui/docket_order_tile.h"
#include "features/orders/ui/order_ledger_row.h"
#include "features/orders/ui/scaled_order_details_sheet.h"
#include "features/tables/order_repository.h"

using namespace Qt::StringLiterals;

namespace {

// The Active Orders tab of a real home screen, over the process-wide running-order store.
class ActiveOrdersPageTest : public DesignTest
{
protected:
    void SetUp() override
    {
        DesignTest::SetUp();
        HiveService::resetForTesting();
        syncWait(HiveService::init());
        HomeTabs::reset();
        HomeTabs::registerPage(HomeTab::activeOrders, createActiveOrdersPage);
        // The opener is a coroutine that does not suspend, so both lists are filled by the time
        // the call returns. It captures the fixture, which is still alive when TearDown() resets
        // HomeTabs.
        HomeTabs::setBillOpener([this](TabPageStack *, HomeTabs::NavigationCallback,
                                       RestaurantOrder order, BillingSource source) -> QCoro::Task<> {
            opened << order.orderId;
            sources << source;
            co_return;
        });
        auth.setStatusForTest(AuthStatus::loggedIn);
    }
    void TearDown() override
    {
        HomeTabs::reset();
        DesignTest::TearDown();
        HiveService::resetForTesting();
    }
    GatedAuth auth;
    QStringList opened;
    QList<BillingSource> sources;
};

} // namespace

TEST_F(ActiveOrdersPageTest, TabShowsTheBoardOpensBillingAndLaysTheSheetOverItsStack)
{
    RestaurantOrder order = RestaurantOrder::create(u"ORD-1"_s, OrderContext::dineIn(u"4"_s),
                                                    QDateTime::currentDateTime());
    order.status = OrderStatus::ready;
    CartItem tea;
    tea.product.id = u"tea"_s;
    tea.product.name = u"Tea"_s;
    tea.product.price = 20;
    order.items << tea;
    OrderRepository::instance().save(order);

    QWidget *w = window(QSize(1280, 720));
    auto *home = new HomeScreen(&auth, w);
    home->resize(w->size());
    home->show();
    // The 2 is the stage to point out on the board; the same number comes back from
    // highlightedStage() below.
    home->handleNavigation(HomeTab::activeOrders, 2);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    TabPageStack *stack = home->pageStack(HomeTab::activeOrders);
    auto *board = qobject_cast<ActiveOrdersScreen *>(stack->firstPage());
    ASSERT_TRUE(board);
    EXPECT_EQ(board->highlightedStage(), 2); // the named stage flashes
    OrderLedgerRow *row = board->rows().value(0);
    ASSERT_TRUE(row);
    row->openDetails();
    auto *sheet = stack->findChild<ScaledOrderDetailsSheet *>();
    ASSERT_TRUE(sheet);
    // The sheet has to hang on the tab's stack, not on the row that opened it, to lie over the
    // whole tab.
    EXPECT_EQ(sheet->parentWidget(), stack);
    sheet->close();

    row->inputs().actions.openAction();
    // The home screen switches to Billing, then opens the bill after a frame.
    EXPECT_TRUE(QTest::qWaitFor([this] { return !opened.isEmpty(); }, 5000));
    // Comparing whole lists also catches a bill that is opened twice.
    EXPECT_EQ(opened, QStringList{u"ORD-1"_s});
    EXPECT_EQ(sources, QList<BillingSource>{BillingSource::activeOrders});
}
