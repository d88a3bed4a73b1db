#include "app/home_screen.h"
#include "app/home_tab_bar.h"
#include "app/home_tabs.h"
#include "app/new_order_action.h"
#include "app/tab_page_stack.h"
#include "design/buttons/flat_dialog_button.h"
#include "design/dialogs/kavrel_dialog_title_bar.h"
#include "design/dialogs/kavrel_message_box.h"
#include "design/dialogs/scaled_app_toast.h"
#include "design/theme/motion.h"
#include "design/theme/theme_applier.h"
#include "core/theme/theme_controller.h"
#include "features/billing/cart_service.h"
#include "features/orders/active_order_storage.h"

#include "../features/orders/orders_fixture.h"
#include "app/app_fakes.h"

#include <QApplication>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A signed-in home screen over real order stores; bills open through a recording opener.
class NewOrderActionTest : public OrdersFixture
{
protected:
    struct Opened
    {
        QString orderId;
        BillingSource source;
        TabPageStack *stack;
    };

    void SetUp() override
    {
        OrdersFixture::SetUp();
        Motion::setAnimationsEnabled(false);
        ThemeApplier::install();
        ThemeController::instance().setSettings(std::make_unique<MemoryThemeSettings>());
        ScaledAppToast::setScheduler([](QObject *, std::chrono::milliseconds, std::function<void()>) {});
        HomeTabs::reset();
        HomeTabs::setCartRestore([] {});
        HomeTabs::setBillOpener([this](TabPageStack *stack, HomeTabs::NavigationCallback,
                                       RestaurantOrder order, BillingSource source) -> QCoro::Task<> {
            opened.append({order.orderId, source, stack});
            co_return;
        });
        auth.setStatusForTest(AuthStatus::loggedIn);
        window = new QWidget;
        window->resize(1280, 720);
        home = new HomeScreen(&auth, window);
        home->resize(window->size());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        action = new NewOrderAction(home, service.get(), repository.get());
    }
    void TearDown() override
    {
        delete window.data();
        for (QWidget *w : QApplication::topLevelWidgets())
            w->deleteLater();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        HomeTabs::reset();
        ScaledAppToast::setScheduler({});
        OrdersFixture::TearDown();
    }
    static void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    KavrelMessageBox *question() const
    {
        for (QWidget *w : QApplication::allWidgets())
            if (auto *box = qobject_cast<KavrelMessageBox *>(w); box && box->isVisible())
                return box;
        return nullptr;
    }
    RestaurantOrder orderWithALine()
    {
        RestaurantOrder order = syncWait(service->startQuickBillOrder());
        CartItem line;
        line.product = Product(u"Tea"_s, 20, u"Drinks"_s, u"Food"_s, FoodType::veg);
        service->replaceOrderItems(order.orderId, {line});
        return order;
    }

    GatedAuth auth;
    QPointer<QWidget> window;
    HomeScreen *home = nullptr;
    NewOrderAction *action = nullptr;
    QList<Opened> opened;
};

} // namespace

TEST_F(NewOrderActionTest, OpensAQuickBillOnTheBillingTab)
{
    QCoro::Task<> tap = action->handleNewOrderTap();
    EXPECT_TRUE(action->isRunning());
    for (int i = 0; i < 50 && !tap.isReady(); ++i)
        settle();
    ASSERT_TRUE(tap.isReady());
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].source, BillingSource::newOrder);
    EXPECT_EQ(opened[0].stack, home->pageStack(HomeTab::billing));
    EXPECT_EQ(home->currentTab(), HomeTab::billing);
    EXPECT_EQ(service->currentOrderId(), opened[0].orderId);
    EXPECT_FALSE(action->isRunning());

    // The empty draft is taken again rather than a second order made.
    QCoro::Task<> again = action->handleNewOrderTap();
    for (int i = 0; i < 50 && !again.isReady(); ++i)
        settle();
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[1].orderId, opened[0].orderId);
}

TEST_F(NewOrderActionTest, AnOrderWithLinesIsDeletedOnlyOnNo)
{
    struct Case { const char *name; const char *button; bool kept; };
    const Case cases[] = {{"yes keeps it", "Yes", true},
                          {"no deletes it", "No", false},
                          {"closed keeps it", nullptr, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        opened.clear();
        const RestaurantOrder left = orderWithALine();
        QCoro::Task<> tap = action->handleNewOrderTap();
        settle();
        KavrelMessageBox *box = question();
        ASSERT_TRUE(box);
        EXPECT_EQ(box->message(), u"This order has items which are not saved."_s);
        EXPECT_EQ(box->titleBar()->title(), u"Unsaved Order"_s);
        EXPECT_EQ(box->shownDetail(), u"Do you want to save it?"_s);
        // A second tap while the question is open does nothing.
        QCoro::Task<> second = action->handleNewOrderTap();
        EXPECT_TRUE(second.isReady());
        if (c.button)
            box->button(QString::fromLatin1(c.button))->click();
        else
            box->closeWithoutValue();
        for (int i = 0; i < 50 && !tap.isReady(); ++i)
            settle();
        ASSERT_TRUE(tap.isReady());
        EXPECT_EQ(repository->getById(left.orderId).has_value(), c.kept);
        ASSERT_EQ(opened.size(), 1);
        EXPECT_NE(opened[0].orderId, left.orderId);
    }
}

// The order moved on while the question was open (sent to the kitchen elsewhere): No leaves it.
TEST_F(NewOrderActionTest, NoKeepsAnOrderThatLeftOpenMeanwhileAndFreesATableOtherwise)
{
    addTable(6);
    RestaurantOrder atTable = syncWait(service->startTableOrder(6));
    CartItem line;
    line.product = Product(u"Tea"_s, 20, u"Drinks"_s, u"Food"_s, FoodType::veg);
    service->replaceOrderItems(atTable.orderId, {line});
    service->setCurrentOrder(atTable.orderId);

    QCoro::Task<> tap = action->handleNewOrderTap();
    settle();
    ASSERT_TRUE(question());
    RestaurantOrder moved = *repository->getById(atTable.orderId);
    moved.status = OrderStatus::preparing;
    repository->save(moved);
    question()->button(u"No"_s)->click();
    for (int i = 0; i < 50 && !tap.isReady(); ++i)
        settle();
    ASSERT_TRUE(tap.isReady());
    ASSERT_TRUE(repository->getById(atTable.orderId).has_value());
    EXPECT_EQ(tables->getTable(6)->status, TableStatus::running);

    // Still open when answered: discarded, and its table is free again.
    moved.status = OrderStatus::open;
    repository->save(moved);
    service->setCurrentOrder(atTable.orderId);
    QCoro::Task<> again = action->handleNewOrderTap();
    settle();
    ASSERT_TRUE(question());
    question()->button(u"No"_s)->click();
    for (int i = 0; i < 50 && !again.isReady(); ++i)
        settle();
    EXPECT_FALSE(repository->getById(atTable.orderId).has_value());
    EXPECT_EQ(tables->getTable(6)->status, TableStatus::available);
}

namespace {

// The home screen as it starts after a restart: the process-wide cart, order store and open-order
// service over the real stores of a fresh data folder, and the cart restore of the application.
class RestartedHomeTest : public OrdersFixture
{
protected:
    void SetUp() override
    {
        OrdersFixture::SetUp();
        Motion::setAnimationsEnabled(false);
        ThemeApplier::install();
        ThemeController::instance().setSettings(std::make_unique<MemoryThemeSettings>());
        ScaledAppToast::setScheduler([](QObject *, std::chrono::milliseconds, std::function<void()>) {});
        HomeTabs::reset(); // the application's own cart restore
        HomeTabs::setBillOpener([this](TabPageStack *, HomeTabs::NavigationCallback,
                                       RestaurantOrder order, BillingSource) -> QCoro::Task<> {
            opened.append(order.orderId);
            co_return;
        });
        ActiveOrderService::instance().setDeviceIdSource(
            []() -> QCoro::Task<QString> { co_return u"9b1e77c0-0000"_s; });
        auth.setStatusForTest(AuthStatus::loggedIn);
    }
    void TearDown() override
    {
        delete window.data();
        for (QWidget *w : QApplication::topLevelWidgets())
            w->deleteLater();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        HomeTabs::reset();
        ScaledAppToast::setScheduler({});
        OrdersFixture::TearDown();
    }
    void startHome()
    {
        window = new QWidget;
        window->resize(1280, 720);
        home = new HomeScreen(&auth, window);
        home->resize(window->size());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    static void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    static bool asked()
    {
        for (QWidget *w : QApplication::allWidgets())
            if (auto *box = qobject_cast<KavrelMessageBox *>(w); box && box->isVisible())
                return true;
        return false;
    }

    GatedAuth auth;
    QPointer<QWidget> window;
    HomeScreen *home = nullptr;
    QStringList opened;
};

} // namespace

// A table order with lines was the open bill when the application closed. After the restart the
// cart is bound to it again, but it is not the current order: "New Order" opens a fresh quick bill
// without asking about that order's lines, so no "No" can delete a running table order.
TEST_F(RestartedHomeTest, TheOpenOrderComesBackToTheCartNotAsTheCurrentOrder)
{
    addTable(4);
    const RestaurantOrder atTable = syncWait(service->startTableOrder(4));
    CartItem line;
    line.product = Product(u"Tea"_s, 20, u"Drinks"_s, u"Food"_s, FoodType::veg);
    service->replaceOrderItems(atTable.orderId, {line});
    ASSERT_EQ(ActiveOrderStorage::restoreActiveOrderId(), atTable.orderId);

    startHome();
    settle();
    EXPECT_EQ(CartService::instance().boundOrderId(), atTable.orderId);
    EXPECT_FALSE(ActiveOrderService::instance().currentOrderId().has_value());

    auto *action = new NewOrderAction(home);
    QCoro::Task<> tap = action->handleNewOrderTap();
    for (int i = 0; i < 50 && !tap.isReady(); ++i) {
        settle();
        if (asked())
            break;
    }
    EXPECT_FALSE(asked()) << "New Order asked about the old table order";
    ASSERT_TRUE(tap.isReady());
    ASSERT_EQ(opened.size(), 1);
    EXPECT_NE(opened[0], atTable.orderId);
    EXPECT_TRUE(repository->getById(atTable.orderId).has_value());
    EXPECT_EQ(tables->getTable(4)->activeOrderId, atTable.orderId);
}
