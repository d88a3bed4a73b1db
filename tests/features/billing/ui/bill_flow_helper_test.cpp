#include "billing_ui_fixture.h"

#include "design/buttons/flat_dialog_button.h"
#include "features/billing/ui/billing_screen_state.h"
#include "features/billing/ui/cart_panel_binding.h"
#include "features/billing/ui/cart_panel_screen.h"
#include "features/billing/ui/product_card.h"
#include "features/billing/ui/product_grid.h"
#include "features/billing/ui/scaled_product_customization_dialog.h"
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

TEST_F(BillFlowHelperTest, TheBoundCartPanelFollowsItsBill)
{
    BillingScreen::setCartPanelFactory([](BillingScreen &screen, QWidget *parent) -> QWidget * {
        return createCartPanel(screen, parent);
    });
    Product biryani = dish(u"b"_s, u"Biryani"_s, 200, u"Rice"_s);
    biryani.hasVariants = true;
    const ProductVariant half = variant(u"h"_s, u"Half"_s, 180), full = variant(u"f"_s, u"Full"_s, 320);
    biryani.variants = {half, full};
    products->save(biryani);
    products->save(dish(u"p"_s, u"Paneer Tikka"_s, 250));
    BillingScreen *screen = openBill();
    BillingScreen::setCartPanelFactory({});
    auto *panel = qobject_cast<CartPanelScreen *>(screen->cartPanel());
    ASSERT_TRUE(panel);
    ASSERT_EQ(panel->order().orderId, screen->order().orderId);

    // Taps on the catalogue show up in the panel's lines and figures.
    ProductCard *paneer = nullptr;
    for (ProductCard *card : screen->grid()->visibleCards())
        if (card->product().id == u"p"_s)
            paneer = card;
    ASSERT_TRUE(paneer);
    paneer->click();
    paneer->click();
    settle();
    ASSERT_EQ(panel->rows().size(), 1);
    EXPECT_DOUBLE_EQ(panel->grandTotal(), 525.0); // 5 % GST on

    // The panel's discount reaches the screen's percent and its total.
    DiscountInfo tenPercent;
    tenPercent.discountType = DiscountType::percentage;
    tenPercent.value = 10;
    panel->applyDiscount(tenPercent);
    settle();
    EXPECT_DOUBLE_EQ(screen->state()->discountPercent(), 10.0);
    EXPECT_DOUBLE_EQ(screen->cartPanelInputs().discountedTotal, 472.5);

    // Editing a line goes through the screen's customisation dialog in its update form.
    screen->state()->addUnits(biryani, half, {}, 1);
    settle();
    ASSERT_EQ(panel->lines().size(), 2);
    QCoro::Task<> editing = panel->editCartItem(1);
    settle();
    ScaledProductCustomizationDialog *dialog = nullptr;
    for (auto *d : screen->window()->findChildren<ScaledProductCustomizationDialog *>())
        if (d->isVisible())
            dialog = d;
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->confirmButton()->text(), u"Update order"_s);
    dialog->onVariantChanged(full);
    dialog->confirmButton()->click();
    settle();
    ASSERT_TRUE(editing.isReady());
    const QList<CartItem> lines = repository->getById(screen->order().orderId)->items;
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines.at(1).variant->id, u"f"_s);
    EXPECT_EQ(panel->lines().at(1).variant->id, u"f"_s);
    EXPECT_EQ(screen->order().items.at(1).variant->id, u"f"_s);
}
