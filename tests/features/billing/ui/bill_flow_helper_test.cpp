#include "billing_ui_fixture.h"

#include "features/billing/ui/product_grid.h"
#include "support/log_capture.h"

using namespace Qt::StringLiterals;

namespace {

class BillFlowHelperTest : public BillingUiFixture
{
protected:
    QList<BillingScreen *> billsOnStack() const
    {
        QList<BillingScreen *> bills;
        for (int i = 0; i < stack->count(); ++i) {
            if (auto *bill = qobject_cast<BillingScreen *>(stack->widget(i)))
                bills << bill;
        }
        return bills;
    }
};

} // namespace

TEST_F(BillFlowHelperTest, OpeningABillMakesItCurrentAndBindsTheCart)
{
    products->save(dish(u"p"_s, u"Paneer Tikka"_s, 250));
    RestaurantOrder order = syncWait(service->startOrder(OrderContext::quickBill()));
    service->clearCurrentOrder();
    BillingScreen *screen = openBill(order);
    ASSERT_TRUE(screen);
    EXPECT_EQ(service->currentOrderId(), order.orderId);
    EXPECT_EQ(cart->boundOrderId(), order.orderId);
    EXPECT_EQ(screen->order().orderId, order.orderId);
    EXPECT_EQ(screen->pageStack(), stack);
    EXPECT_TRUE(screen->isVisible());
}

// Earlier bills used to stay under the new one all day; shown again (going back), their taps
// went into whatever order the cart was bound to by then.
TEST_F(BillFlowHelperTest, OpeningABillClosesTheBillsUnderIt)
{
    products->save(dish(u"p"_s, u"Paneer Tikka"_s, 250));
    QPointer<BillingScreen> first = openBill();
    QPointer<BillingScreen> second = openBill();
    QPointer<BillingScreen> third = openBill();
    settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first);
    EXPECT_FALSE(second);
    ASSERT_TRUE(third);
    EXPECT_EQ(billsOnStack(), QList<BillingScreen *>{third.data()});
    EXPECT_EQ(stack->count(), 2); // the tab's own page and the bill
    EXPECT_EQ(cart->boundOrderId(), third->order().orderId);

    // replaceCurrent leaves the pages under the replaced one alone.
    auto *details = new QWidget(stack);
    stack->addWidget(details);
    stack->setCurrentWidget(details);
    QPointer<BillingScreen> next = openBill(syncWait(service->startOrder(OrderContext::quickBill())), true);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(next);
    EXPECT_EQ(billsOnStack(), QList<BillingScreen *>{next.data()});
    EXPECT_EQ(stack->count(), 2);
    EXPECT_EQ(stack->currentWidget(), next.data());
}

TEST_F(BillFlowHelperTest, AMissingStackIsOnlyLogged)
{
    LogCapture log;
    RestaurantOrder order = syncWait(service->startOrder(OrderContext::quickBill()));
    syncWait(BillFlowHelper::openOrder(nullptr, {}, order, BillingSource::tables));
    EXPECT_EQ(log.matching(u"BillFlowHelper error: "_s).size(), 1);
}

TEST_F(BillFlowHelperTest, TheCartPanelPlugsIntoTheRightPart)
{
    QList<BillingScreen *> seen;
    BillingScreen::setCartPanelFactory([&seen](BillingScreen &screen, QWidget *parent) {
        seen << &screen;
        auto *panel = new QWidget(parent);
        panel->setObjectName(u"fakeCartPanel"_s);
        return panel;
    });
    products->save(dish(u"p"_s, u"Paneer Tikka"_s, 250));
    BillingScreen *screen = openBill();
    BillingScreen::setCartPanelFactory({});
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(screen->cartPanel()->objectName(), u"fakeCartPanel"_s);
    EXPECT_GT(screen->cartPanel()->width(), screen->width() / 4);

    int changes = 0;
    QObject::connect(screen, &BillingScreen::cartPanelInputsChanged, [&changes] { ++changes; });
    screen->grid()->visibleCards().at(0)->click();
    EXPECT_GE(changes, 1);
    EXPECT_EQ(screen->cartPanelInputs().order.items.size(), 1);
    EXPECT_EQ(screen->cartPanelInputs().source, BillingSource::newOrder);
}
