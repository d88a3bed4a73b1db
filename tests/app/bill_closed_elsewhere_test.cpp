// The bill open on this till when another till closes or removes its order.
#include "app/app_fakes.h"
#include "app/home_screen.h"
#include "app/home_tabs.h"
#include "app/open_on_billing.h"
#include "app/tab_page_stack.h"
#include "core/sync/sync_guard.h"
#include "features/history/daily_summary_service.h"
#include "features/history/order_history_events.h"
#include "features/history/order_storage_service.h"
#include "features/orders/order_service.h"
#include "features/orders/table_order_reconciler.h"
#include "support/home_window.h"
#include "support/caught_up_status.h"
#include "features/staff/audit_log_service.h"
#include "features/billing/ui/cart_panel_binding.h"
#include "features/billing/ui/cart_panel_screen.h"

#include "../features/billing/ui/billing_ui_fixture.h"

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// The billing fixture's services behind a signed-in home screen whose bills open through the
// real bill flow on the Billing tab, with the real cart panel.
class BillClosedElsewhereTest : public BillingUiFixture
{
protected:
    void SetUp() override
    {
        BillingUiFixture::SetUp();
        HomeTabs::reset();
        HomeTabs::setCartRestore([] {});
        HomeTabs::setBillOpener([](TabPageStack *stack, HomeTabs::NavigationCallback navigate,
                                   RestaurantOrder order, BillingSource source) {
            return BillFlowHelper::openOrder(stack, std::move(navigate), std::move(order), source);
        });
        BillingScreen::setCartPanelFactory([](BillingScreen &screen, QWidget *parent) -> QWidget * {
            return createCartPanel(screen, parent);
        });
        auth.setStatusForTest(AuthStatus::loggedIn);
        home = showHomeWindow(auth, window, {1400, 860});
    }
    void TearDown() override
    {
        delete window.data();
        HomeTabs::reset();
        BillingUiFixture::TearDown();
    }

    // A running order on table 5 with a line, opened on Billing as a tap on the table opens it.
    RestaurantOrder openTableBill()
    {
        addTable(5);
        const RestaurantOrder order = syncWait(service->startTableOrder(5));
        CartItem line;
        line.product = dish(u"p-tea"_s, u"Tea"_s, 20);
        service->replaceOrderItems(order.orderId, {line});
        syncWait(openOnBilling(home, *repository->getById(order.orderId), BillingSource::tables));
        settle();
        return *repository->getById(order.orderId);
    }
    BillingScreen *bill() const
    {
        return qobject_cast<BillingScreen *>(home->pageStack(HomeTab::billing)->currentWidget());
    }

    GatedAuth auth;
    QPointer<QWidget> window;
    HomeScreen *home = nullptr;
};

} // namespace

TEST_F(BillClosedElsewhereTest, OnlyAnotherDevicesCloseLeavesTheBillForTablesWithAToast)
{
    OrderHistoryEvents events;
    DailySummaryService summaries(box(DailySummaryService::BoxName));
    OrderStorageService history(box(OrderStorageService::MetadataBoxName), summaries,
                                OrderStorageService::Opener{}, &events);
    AuditLogService audit(box(AuditLogService::BoxName), &sync);
    OrderService steps(*repository, &history, &audit, tables.get(), service.get());
    const QString closed = u"This order was closed on another device"_s;
    struct Case
    {
        const char *name;
        std::function<void(const RestaurantOrder &)> close;
        bool elsewhere;
        // What the cashier is told; "%1" the order by its kitchen number ("#A-12"). A bill
        // cancelled on the other till used to go with the words of a settle, and then without
        // the till's name that came with it.
        QString told;
        // A bill known paid or deleted frees its table here too, as this device's own change: a
        // copy of the table saved elsewhere just before must not keep it running.
        QStringList sent = {};
    };
    const Case cases[] = {
        // A bill with lines leaves by a close, never by a delete: another device cancels it.
        {"another device cancelled it",
         [this](const RestaurantOrder &order) {
             RestaurantOrder cancelled = order;
             cancelled.status = OrderStatus::cancelled;
             cancelled.updatedAt = order.updatedAt->addSecs(30);
             cancelled.closedOn = u"Till B"_s;
             SyncGuard::runAsRemote([&] { repository->save(cancelled); });
         },
         true,
         u"Order %1 was cancelled on Till B"_s,
         {u"table 5"_s}},
        // A copy from a till too old to name itself.
        {"a till that names itself not cancelled it",
         [this](const RestaurantOrder &order) {
             RestaurantOrder cancelled = order;
             cancelled.status = OrderStatus::cancelled;
             cancelled.updatedAt = order.updatedAt->addSecs(30);
             SyncGuard::runAsRemote([&] { repository->save(cancelled); });
         },
         true,
         u"Order %1 was cancelled on another till"_s,
         {u"table 5"_s}},
        {"another device settled it",
         [this](const RestaurantOrder &order) {
             RestaurantOrder paid = order;
             paid.status = OrderStatus::paid;
             paid.updatedAt = order.updatedAt->addSecs(30);
             paid.paymentEntries = {PaymentEntry{PaymentMethod::cash, 20.0}};
             SyncGuard::runAsRemote([&] { repository->save(paid); });
         },
         true,
         closed,
         {u"table 5"_s}},
        // This till's own cancel (New Order answered No, say) is no news from elsewhere.
        {"this device cancelled it",
         [&steps](const RestaurantOrder &order) {
             steps.cancel(order, u"Asha"_s, u"guest left"_s);
         },
         false, u"Order %1 was cancelled on another till"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const RestaurantOrder order = openTableBill();
        ASSERT_NE(bill(), nullptr);
        ASSERT_EQ(home->currentTab(), HomeTab::billing);
        ASSERT_EQ(cart->boundOrderId(), order.orderId);
        // The order by the number the kitchen knows it by.
        ASSERT_TRUE(order.kitchenNumber().has_value());
        const QString toast =
            c.told.contains(u"%1"_s) ? c.told.arg(u"#"_s + *order.kitchenNumber()) : c.told;
        const qsizetype toastsBefore = toasts().count(toast);
        const qsizetype closedBefore = toasts().count(closed);
        sync.clear();

        c.close(order);
        settle();

        if (c.elsewhere) {
            EXPECT_EQ(toasts().count(toast), toastsBefore + 1)
                << toasts().join(u" | "_s).toStdString();
            EXPECT_EQ(home->currentTab(), HomeTab::tables);
            EXPECT_FALSE(cart->boundOrderId().has_value());
            EXPECT_FALSE(service->currentOrderId().has_value());
            // Nothing of the closed order is saved or sent from here, nor its table beyond
            // what the close itself frees.
            EXPECT_EQ(sync.pushed, c.sent) << sync.pushed.join(u", "_s).toStdString();
            EXPECT_EQ(sync.broadcast, c.sent) << sync.broadcast.join(u", "_s).toStdString();
            if (!c.sent.isEmpty()) {
                EXPECT_EQ(tables->getTable(5)->status, TableStatus::available);
            }
            // A tap on the dead bill, were it reached, changes nothing.
            sync.clear();
            EXPECT_FALSE(bill()->state()->onProductAdd(dish(u"p-tea"_s, u"Tea"_s, 20)));
            bill()->refresh();
            EXPECT_TRUE(sync.pushed.isEmpty());
        } else {
            EXPECT_EQ(toasts().count(toast), toastsBefore);
            EXPECT_EQ(toasts().count(closed), closedBefore);
            EXPECT_EQ(home->currentTab(), HomeTab::billing);
        }
        // The next case opens its bill on the same home screen.
        for (const RestaurantOrder &left : repository->getActiveOrders())
            service->discardOrder(left.orderId);
        tables->remove(5);
    }
}

// The bill open here is on table 5, but the table shows the order another device opened on it
// while the two could not reach each other: this device moves its lines there. The screen
// follows onto that bill, so nothing is added to the closed order.
TEST_F(BillClosedElsewhereTest, ABillWhoseLinesMovedToTheTablesOrderFollowsThem)
{
    OrderHistoryEvents events;
    DailySummaryService summaries(box(DailySummaryService::BoxName));
    OrderStorageService history(box(OrderStorageService::MetadataBoxName), summaries,
                                OrderStorageService::Opener{}, &events);
    AuditLogService audit(box(AuditLogService::BoxName), &sync);
    OrderService steps(*repository, &history, &audit, tables.get(), service.get());
    CaughtUpStatus caughtUp;
    TableOrderReconciler reconciler(*repository, *tables, &steps,
                                    &caughtUp);
    deps.reconciler = &reconciler;
    BillFlowHelper::setDependencies(deps);

    const RestaurantOrder mine = openTableBill();
    ASSERT_EQ(cart->boundOrderId(), mine.orderId);
    RestaurantOrder theirs = RestaurantOrder::create(u"ORD-261214-BB0000-001"_s,
                                                     OrderContext::dineIn(u"5"_s), localNow);
    CartItem naan;
    naan.product = dish(u"p-naan"_s, u"Naan"_s, 30);
    theirs.items = {naan};
    theirs.updatedAt = localNow.toUTC().addSecs(60);
    TableModel table = *tables->getTable(5);
    table.markRunning(theirs.orderId, localNow);
    table.updatedAt = localNow.toUTC().addSecs(60);
    SyncGuard::runAsRemote([&] {
        repository->save(theirs);
        tables->save(table);
    });
    DeviceSyncStatus::noteListedOrders({theirs.orderId}); // the account listed it in a download
    syncWait(reconciler.start());
    settle();

    ASSERT_FALSE(repository->getById(mine.orderId).has_value());
    ASSERT_NE(bill(), nullptr);
    EXPECT_EQ(home->currentTab(), HomeTab::billing);
    EXPECT_EQ(bill()->order().orderId, theirs.orderId);
    EXPECT_EQ(cart->boundOrderId(), theirs.orderId);
    EXPECT_EQ(service->currentOrderId(), theirs.orderId);
    EXPECT_EQ(toasts().count(u"Table 5 was also opened on another device: this bill now holds "
                             u"both orders' items"_s),
              1);
    // What the cashier adds next lands on the table's bill.
    ASSERT_TRUE(bill()->state()->onProductAdd(dish(u"p-tea"_s, u"Tea"_s, 20)));
    const RestaurantOrder after = *repository->getById(theirs.orderId);
    QStringList lines;
    for (const CartItem &line : after.items)
        lines << line.product.id + u" x"_s + QString::number(line.qty);
    EXPECT_EQ(lines, (QStringList{u"p-naan x1"_s, u"p-tea x2"_s}));
}
