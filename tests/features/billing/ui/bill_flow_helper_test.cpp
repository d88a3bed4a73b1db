#include "billing_ui_fixture.h"

#include "design/buttons/flat_dialog_button.h"
#include "features/billing/ui/billing_screen_state.h"
#include "features/billing/ui/category_sidebar.h"
#include "features/billing/ui/search_box.h"
#include "features/catalogue/stock_movement.h"
#include "features/billing/ui/cart_panel_binding.h"
#include "features/billing/ui/cart_panel_screen.h"
#include "features/billing/ui/product_card.h"
#include "features/billing/ui/product_grid.h"
#include "features/billing/ui/scaled_product_customization_dialog.h"
#include "support/log_capture.h"

#include <QLineEdit>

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
// went into whatever order the cart was bound to by then. The next bill reuses the one screen.
TEST_F(BillFlowHelperTest, OpeningABillKeepsOneBillOnTheStack)
{
    products->save(dish(u"p"_s, u"Paneer Tikka"_s, 250));
    QPointer<BillingScreen> first = openBill();
    const QString firstOrder = first->order().orderId;
    openBill();
    QPointer<BillingScreen> third = openBill();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(third);
    EXPECT_EQ(billsOnStack(), QList<BillingScreen *>{third.data()});
    EXPECT_EQ(stack->count(), 2); // the tab's own page and the bill
    EXPECT_NE(third->order().orderId, firstOrder);
    EXPECT_EQ(cart->boundOrderId(), third->order().orderId);

    // A page opened over the bill: the next bill comes back on top of it.
    auto *details = new QWidget(stack);
    stack->addWidget(details);
    stack->setCurrentWidget(details);
    QPointer<BillingScreen> pushed = openBill();
    ASSERT_TRUE(pushed);
    EXPECT_EQ(billsOnStack(), QList<BillingScreen *>{pushed.data()});
    EXPECT_EQ(stack->count(), 3);
    EXPECT_EQ(stack->indexOf(details), 1);
    EXPECT_EQ(stack->currentWidget(), pushed.data());

    // replaceCurrent takes the place of the top page and leaves the pages under it alone.
    auto *sheet = new QWidget(stack);
    stack->addWidget(sheet);
    stack->setCurrentWidget(sheet);
    QPointer<QWidget> replaced(sheet);
    QPointer<BillingScreen> next =
        openBill(syncWait(service->startOrder(OrderContext::quickBill())), true);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(next);
    EXPECT_FALSE(replaced);
    EXPECT_EQ(billsOnStack(), QList<BillingScreen *>{next.data()});
    EXPECT_EQ(stack->count(), 3);
    EXPECT_EQ(stack->currentWidget(), next.data());
    EXPECT_EQ(cart->boundOrderId(), next->order().orderId);
}

// Settle & Save used to build the next bill's screen, catalogue and cards anew. The screen, its
// grid and cards now stay; the next bill still starts from "All" with no search, no food types
// and the first pane widths, and shows what changed in the menu meanwhile.
TEST_F(BillFlowHelperTest, TheNextBillKeepsTheCatalogueAndStartsAfresh)
{
    products->save(dish(u"p"_s, u"Paneer Tikka"_s, 250));
    products->save(dish(u"d"_s, u"Dal Makhani"_s, 180, u"Mains"_s));
    products->save(tracked(dish(u"c"_s, u"Chole"_s, 150, u"Mains"_s), 12, 5));
    BillingScreen *screen = openBill();
    ASSERT_TRUE(screen);
    ProductGrid *grid = screen->grid();
    const QList<ProductCard *> cards = grid->visibleCards();
    ASSERT_EQ(cards.size(), 3);

    // This bill's cashier narrows the catalogue and widens the sidebar.
    screen->state()->onCategorySelected(u"Mains"_s);
    QTest::keyClicks(screen->searchBox()->field(), u"dal"_s);
    screen->state()->onFoodTypesChanged({FoodType::veg});
    QTest::keyClicks(screen->sidebar()->searchBox()->field(), u"ma"_s);
    screen->body()->dragFirstDivider(140);
    ASSERT_EQ(grid->products().size(), 1);

    // Between bills the menu changes: a new dish, a new price, a sale that leaves 2 in stock.
    products->save(dish(u"n"_s, u"Butter Naan"_s, 40, u"Breads"_s));
    products->save(dish(u"p"_s, u"Paneer Tikka"_s, 275));
    products->adjustStock(u"c"_s, -10, StockChangeReason::sale);

    RestaurantOrder nextOrder = syncWait(service->startOrder(OrderContext::quickBill()));
    BillingScreen *next = openBill(nextOrder, true);
    ASSERT_EQ(next, screen);
    EXPECT_EQ(next->grid(), grid);
    EXPECT_EQ(next->order().orderId, nextOrder.orderId);
    EXPECT_EQ(cart->boundOrderId(), nextOrder.orderId);
    EXPECT_EQ(next->findChild<QLabel *>(u"orderIdLabel"_s)->accessibleName(), nextOrder.orderId);

    EXPECT_EQ(next->state()->selectedCategory(), u"All"_s);
    EXPECT_TRUE(next->state()->searchText().isEmpty());
    EXPECT_TRUE(next->searchBox()->text().isEmpty());
    EXPECT_TRUE(next->state()->selectedFoodTypes().empty());
    EXPECT_TRUE(next->sidebar()->query().isEmpty());
    EXPECT_DOUBLE_EQ(next->body()->sidebarFraction(), 0.12);
    EXPECT_DOUBLE_EQ(next->body()->productFraction(), 0.56);
    EXPECT_EQ(next->itemCountText(), u"4 items"_s);
    EXPECT_TRUE(next->state()->shownCategories().contains(u"Breads"_s));
    EXPECT_TRUE(next->searchBox()->field()->hasFocus());

    QStringList names;
    int keptCards = 0;
    for (ProductCard *card : grid->visibleCards()) {
        names << card->product().name;
        keptCards += cards.contains(card) ? 1 : 0;
        if (card->product().id == u"p"_s) {
            EXPECT_TRUE(card->chipLabels().last().contains(u"275"_s));
        }
        if (card->product().id == u"c"_s) {
            EXPECT_TRUE(card->chipLabels().contains(u"LOW"_s));
        }
    }
    EXPECT_EQ(names, (QStringList{u"Butter Naan"_s, u"Chole"_s, u"Dal Makhani"_s, u"Paneer Tikka"_s}));
    EXPECT_EQ(keptCards, 3); // one card more for the new dish, none made again

    // The kept screen adds to the new bill only.
    screen->searchBox()->field()->setText(u"paneer"_s);
    QTest::keyClick(screen->searchBox()->field(), Qt::Key_Return);
    settle();
    ASSERT_EQ(repository->getById(nextOrder.orderId)->items.size(), 1);
    EXPECT_EQ(repository->getById(nextOrder.orderId)->items.at(0).product.price, 275.0);
}

// The next bill takes a sale's stock changes into the kept catalogue without reading it all
// again; whatever changed between bills, it lists what a fresh read of the catalogue lists.
TEST_F(BillFlowHelperTest, TheNextBillListsTheCatalogueAsAFreshReadWould)
{
    const auto record = [](const QList<Product> &list) {
        QStringList out;
        for (const Product &p : list)
            out << u"%1 %2 %3 %4 %5"_s.arg(p.id, p.name, p.category)
                       .arg(p.price)
                       .arg(p.stockQuantity);
        return out;
    };
    struct Case
    {
        const char *name;
        std::function<void(ProductService &)> change;
    };
    const QList<Case> cases{
        {"a sale", [](ProductService &s) { s.adjustStock(u"c"_s, -3, StockChangeReason::sale); }},
        {"a new price and category",
         [](ProductService &s) { s.save(dish(u"p"_s, u"Paneer Tikka"_s, 275, u"Starters"_s)); }},
        {"a new name",
         [](ProductService &s) { s.save(dish(u"d"_s, u"Aloo Dal"_s, 180, u"Mains"_s)); }},
        {"a removal", [](ProductService &s) { s.remove(u"p"_s); }},
        {"a new dish",
         [](ProductService &s) { s.save(dish(u"n"_s, u"Butter Naan"_s, 40, u"Breads"_s)); }},
        {"the catalogue cleared and one dish back",
         [](ProductService &s) {
             s.deleteAll();
             s.save(tracked(dish(u"c"_s, u"Chole"_s, 150, u"Mains"_s), 12, 5));
         }},
        {"a custom category",
         [](ProductService &s) {
             s.addCustomCategory(QString::fromLatin1(ProductService::DefaultBusinessType),
                                 u"Desserts"_s);
         }},
        {"a sale and a custom category",
         [](ProductService &s) {
             s.adjustStock(u"c"_s, -3, StockChangeReason::sale);
             s.addCustomCategory(QString::fromLatin1(ProductService::DefaultBusinessType),
                                 u"Desserts"_s);
         }},
        {"the only dish of a category moved to another",
         [](ProductService &s) { s.save(dish(u"p"_s, u"Paneer Tikka"_s, 250, u"Starters"_s)); }},
        {"a dish of another business type",
         [](ProductService &s) {
             Product bar = dish(u"d"_s, u"Dal Makhani"_s, 180, u"Mains"_s);
             bar.businessType = u"Bar"_s;
             s.save(bar);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        products->deleteAll();
        products->save(dish(u"p"_s, u"Paneer Tikka"_s, 250));
        products->save(dish(u"d"_s, u"Dal Makhani"_s, 180, u"Mains"_s));
        products->save(tracked(dish(u"c"_s, u"Chole"_s, 150, u"Mains"_s), 12, 5));
        BillingScreen *screen = openBill();
        ASSERT_TRUE(screen);
        screen->state()->loadProducts();
        c.change(*products);
        BillingScreen *next =
            openBill(syncWait(service->startOrder(OrderContext::quickBill())), true);
        ASSERT_EQ(next, screen);
        const QStringList shown = record(next->state()->allProducts());
        const QHash<QString, int> counts = next->state()->categoryCounts();
        const QStringList categories = next->state()->shownCategories();
        next->state()->loadProducts();
        EXPECT_EQ(shown, record(next->state()->allProducts()));
        EXPECT_EQ(counts, next->state()->categoryCounts());
        EXPECT_EQ(categories, next->state()->shownCategories());
    }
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

// The next bill's panel takes the keys at once: the one panel, kept for the next bill, acts for
// it alone (a last bill's panel living on until the event loop deleted it once listened too,
// which made every key ambiguous, so neither acted), and a hold on the panel taken for the last
// bill no longer reaches it.
TEST_F(BillFlowHelperTest, TheNextBillsPanelTakesTheKeysAtOnce)
{
    BillingScreen::setCartPanelFactory([](BillingScreen &screen, QWidget *parent) -> QWidget * {
        return createCartPanel(screen, parent);
    });
    products->save(dish(u"p"_s, u"Paneer Tikka"_s, 250));
    BillingScreen *screen = openBill();
    ASSERT_TRUE(screen);
    QStringList pressed;
    QPointer<CartPanelScreen> panel = qobject_cast<CartPanelScreen *>(screen->cartPanel());
    ASSERT_TRUE(panel);
    panel->setKeyAction(CartPanelScreen::KeyAction::settle, [&pressed] { pressed << u"last"_s; });
    const PanelOfBill lastBill(panel);

    RestaurantOrder nextOrder = syncWait(service->startOrder(OrderContext::quickBill()));
    syncWait(BillFlowHelper::openOrder(stack, {}, nextOrder, BillingSource::newOrder, true));
    BillingScreen::setCartPanelFactory({});
    ASSERT_EQ(screen->cartPanel(), panel.data());
    EXPECT_EQ(screen->findChildren<CartPanelScreen *>().size(), 1);
    EXPECT_EQ(panel->order().orderId, nextOrder.orderId);
    panel->setKeyAction(CartPanelScreen::KeyAction::settle, [&pressed] { pressed << u"next"_s; });
    QTest::keyClick(screen->searchBox()->field(), Qt::Key_F9);
    EXPECT_EQ(pressed, QStringList{u"next"_s});
    EXPECT_FALSE(lastBill);
    EXPECT_FALSE(lastBill.get());
}

// New Order on the empty quick bill that is open already (the one KOT & Print opened) reopened
// that same bill: the screen's last panel, leaving, let the empty bill go, and the new panel was
// bound to a bill no longer stored, so every dish tapped was silently refused. The bill stays,
// and a tap adds the dish.
TEST_F(BillFlowHelperTest, ReopeningTheEmptyBillShownKeepsItAndItTakesDishes)
{
    BillingScreen::setCartPanelFactory([](BillingScreen &screen, QWidget *parent) -> QWidget * {
        return createCartPanel(screen, parent);
    });
    products->save(dish(u"p"_s, u"Paneer Tikka"_s, 250));
    BillingScreen *screen = openBill();
    ASSERT_TRUE(screen);
    const RestaurantOrder empty = *repository->getById(screen->order().orderId);

    // New Order: the empty draft at the counter is the next bill again.
    const RestaurantOrder next = syncWait(service->startQuickBillOrder());
    ASSERT_EQ(next.orderId, empty.orderId);
    screen = openBill(next);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    BillingScreen::setCartPanelFactory({});
    ASSERT_TRUE(screen);
    ASSERT_TRUE(repository->getById(next.orderId).has_value()) << "the shown bill was let go";
    EXPECT_EQ(cart->boundOrderId(), next.orderId);

    ProductCard *paneer = nullptr;
    for (ProductCard *card : screen->grid()->visibleCards())
        if (card->product().id == u"p"_s)
            paneer = card;
    ASSERT_TRUE(paneer);
    paneer->click();
    settle();
    ASSERT_EQ(lines(screen).size(), 1);
    EXPECT_EQ(lines(screen).first().product.name, u"Paneer Tikka"_s);
}

// A tap the bill cannot take says why, instead of doing nothing.
TEST_F(BillFlowHelperTest, ATapOnABillThatIsGoneSaysWhy)
{
    products->save(dish(u"p"_s, u"Paneer Tikka"_s, 250));
    BillingScreen *screen = openBill();
    ASSERT_TRUE(screen);
    repository->remove(screen->order().orderId); // gone under the screen
    EXPECT_FALSE(screen->state()->onProductAdd(dish(u"p"_s, u"Paneer Tikka"_s, 250), {}, {}));
    settle();
    EXPECT_TRUE(toasts().contains(u"This bill is no longer open — start a new order"_s))
        << toasts().join(u" | "_s).toStdString();
}
