#include "../orders/orders_fixture.h"

#include "features/billing/cart_service.h"
#include "features/catalogue/product_service.h"
#include "features/catalogue/stock_movement_service.h"
#include "features/orders/active_order_storage.h"

#include <QCoreApplication>
#include <QTimer>

using namespace Qt::StringLiterals;

// A real running-order store and catalogue, and a cart bound to a fresh quick-bill order.
class CartServiceTest : public OrdersFixture
{
protected:
    void SetUp() override
    {
        OrdersFixture::SetUp();
        movements = std::make_unique<StockMovementService>(box(StockMovementService::BoxName), &sync);
        products = std::make_unique<ProductService>(box(ProductService::BoxName),
                                                    box(ProductService::CategoriesBoxName),
                                                    movements.get(), &sync, &sync);
        products->setActorSource([] { return QString(); });
        cart = std::make_unique<CartService>(repository.get(), products.get());
        cart->setGstRateSource([this] { return gstRate; });
        cart->setSentUnitsReduced([this](const QString &orderId, const QString &details) {
            reduced << orderId + u": "_s + details;
        });
        order = syncWait(service->startQuickBillOrder());
        cart->bindOrder(order.orderId);
        sync.clear();
    }
    void TearDown() override
    {
        cart.reset();
        products.reset();
        movements.reset();
        OrdersFixture::TearDown();
    }

    static Product item(const QString &id, double price, int stock = -1)
    {
        Product product(u"Item "_s + id, price, u"Starters"_s, u"Food"_s, FoodType::veg);
        product.id = id;
        if (stock >= 0) {
            product.trackInventory = true;
            product.stockQuantity = stock;
        }
        return product;
    }
    static ProductAddOn addOn(const QString &id, double price)
    {
        ProductAddOn a(u"Add-on "_s + id, price);
        a.id = id;
        return a;
    }
    QStringList reduced; // what was told of sent units taken off
    // (qty, printedQty) of each stored line.
    QList<std::pair<int, int>> quantities() const
    {
        QList<std::pair<int, int>> out;
        for (const CartItem &line : repository->getById(order.orderId)->items)
            out.append({line.qty, line.printedQty});
        return out;
    }
    using Q = QList<std::pair<int, int>>;

    std::unique_ptr<StockMovementService> movements;
    std::unique_ptr<ProductService> products;
    std::unique_ptr<CartService> cart;
    std::optional<double> gstRate = 5.0;
    RestaurantOrder order;
};

TEST_F(CartServiceTest, AddsMergeByProductVariantAndAddOnSet)
{
    const Product dish = item(u"p"_s, 100);
    const ProductVariant half(u"Half"_s, 60);
    const ProductAddOn butter = addOn(u"b"_s, 20), cheese = addOn(u"c"_s, 30);

    EXPECT_TRUE(cart->addItem(dish, std::nullopt, {butter, cheese}));
    EXPECT_TRUE(cart->addItem(dish, std::nullopt, {cheese, butter}));  // same set, other order
    EXPECT_TRUE(cart->addItem(dish, half, {butter, cheese}));          // another variant
    EXPECT_TRUE(cart->addItem(dish, std::nullopt, {butter, butter}));  // butter twice
    EXPECT_TRUE(cart->addItem(dish, std::nullopt, {butter}));

    EXPECT_EQ(quantities(), (Q{{2, 0}, {1, 0}, {1, 0}, {1, 0}}));
    // 2×150 + (60+50) + 140 + 120
    EXPECT_DOUBLE_EQ(cart->subtotalWithoutGst(), 670.0);
    EXPECT_EQ(cart->items().size(), 4);
    // Every change was saved whole through the running-order store, which sent it on.
    EXPECT_EQ(sync.pushed.filter(u"order "_s).size(), 5);
}

TEST_F(CartServiceTest, ExistingNotesWinAndBlankNotesCountAsNone)
{
    const Product dish = item(u"p"_s, 100);
    const Product other = item(u"q"_s, 100);
    cart->addItem(dish, std::nullopt, {}, u"  less spicy "_s);
    cart->addItem(dish, std::nullopt, {}, u"extra spicy"_s);
    cart->addItem(other, std::nullopt, {}, u"   "_s);
    cart->addItem(other, std::nullopt, {}, u"no onion"_s);
    const QList<CartItem> lines = cart->items();
    EXPECT_EQ(lines.at(0).specialNotes, u"less spicy"_s);
    EXPECT_EQ(lines.at(1).specialNotes, u"no onion"_s);

    cart->updateItemNotes(0, u"  "_s); // clears
    EXPECT_FALSE(cart->items().at(0).specialNotes);
    sync.clear();
    cart->updateItemNotes(0, std::nullopt); // unchanged: nothing saved
    cart->updateItemNotes(7, u"x"_s);       // outside the list
    EXPECT_TRUE(sync.pushed.isEmpty());
}

TEST_F(CartServiceTest, StockCapCountsThisOrdersLinesAgainstTheCatalogue)
{
    const Product dish = item(u"p"_s, 100, 3);
    products->save(dish);
    const ProductAddOn butter = addOn(u"b"_s, 20);
    EXPECT_TRUE(cart->addItem(dish));
    EXPECT_TRUE(cart->addItem(dish));
    EXPECT_TRUE(cart->addItem(dish, std::nullopt, {butter}));
    EXPECT_EQ(cart->remainingStockFor(u"p"_s), 0);
    EXPECT_FALSE(cart->addItem(dish));
    EXPECT_EQ(cart->remainingStockFor(u"p"_s, 0), 2);
    EXPECT_EQ(quantities(), (Q{{2, 0}, {1, 0}}));

    // Untracked or no longer in the catalogue: never capped.
    const Product free = item(u"f"_s, 10);
    products->save(free);
    EXPECT_FALSE(cart->remainingStockFor(u"f"_s));
    products->remove(u"p"_s);
    EXPECT_FALSE(cart->remainingStockFor(u"p"_s));
    EXPECT_TRUE(cart->addItem(dish));
}

// A raise typed on a line the kitchen already has used to send the whole line again: Butter
// Naan 3 -> 4 printed "Butter Naan 4". The units sent stay sent; only the raise is new.
TEST_F(CartServiceTest, QuantityChangesKeepTheUnitsTheKitchenHas)
{
    const Product a = item(u"a"_s, 100), b = item(u"b"_s, 50), c = item(u"c"_s, 10);
    for (int i = 0; i < 4; ++i)
        cart->addItem(a);
    cart->addItem(b);
    cart->addItem(b);
    cart->addItem(c);
    cart->markItemsPrinted(cart->items());
    EXPECT_EQ(quantities(), (Q{{4, 4}, {2, 2}, {1, 1}}));

    cart->setQuantityAtIndex(0, 5);
    cart->removeOneWithCustomization({}, u"b"_s, std::nullopt);
    cart->removeOneWithCustomization({}, u"c"_s, std::nullopt); // 1 unit: removed
    EXPECT_EQ(quantities(), (Q{{5, 4}, {1, 1}}));

    cart->markItemsPrinted(cart->items());
    cart->addItem(b); // a unit added to a fully sent line keeps what was sent
    EXPECT_EQ(quantities(), (Q{{5, 5}, {2, 1}}));
    cart->setQuantityAtIndex(0, 2); // lowered below what was sent: all of it counts as sent
    EXPECT_EQ(quantities(), (Q{{2, 2}, {2, 1}}));

    cart->setQuantityAtIndex(2, 3); // position equal to the line count: nothing
    cart->setQuantityAtIndex(1, 0);
    cart->setQuantityAtIndex(0, -1);
    EXPECT_TRUE(cart->items().isEmpty());
}

TEST_F(CartServiceTest, MarkingPrintedCountsOnlyTheUnitsThatWereOnTheTicket)
{
    const Product a = item(u"a"_s, 100), b = item(u"b"_s, 50);
    cart->addItem(a);
    cart->addItem(a);
    cart->addItem(b);
    const QList<CartItem> ticket = cart->items(); // taken for the kitchen ticket
    // While the ticket prints, the waiter adds a unit of each.
    cart->addItem(a);
    cart->addItem(b);

    cart->markItemsPrinted(ticket);
    EXPECT_EQ(quantities(), (Q{{3, 2}, {2, 1}}));

    // A ticket with nothing new saves nothing.
    sync.clear();
    cart->markItemsPrinted({ticket.at(0)});
    cart->markItemsPrinted({});
    EXPECT_TRUE(sync.pushed.isEmpty());
}

TEST_F(CartServiceTest, QuickSuccessiveAddsFromTheEventLoopAllLand)
{
    const Product dish = item(u"p"_s, 100);
    const Product side = item(u"s"_s, 40);
    for (int i = 0; i < 20; ++i) {
        QTimer::singleShot(0, cart.get(), [&, i] { cart->addItem(i % 2 ? side : dish); });
    }
    for (int round = 0; round < 1000 && sync.pushed.filter(u"order "_s).size() < 20; ++round)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    EXPECT_EQ(quantities(), (Q{{10, 0}, {10, 0}}));
}

TEST_F(CartServiceTest, BillFiguresAndTaxAreStoredOnTheOrder)
{
    Product dish = item(u"p"_s, 333.33);
    cart->addItem(dish);
    EXPECT_DOUBLE_EQ(cart->totalGst(), 16.67);
    gstRate.reset();
    EXPECT_DOUBLE_EQ(cart->gstPercent(), 0.0);
    EXPECT_DOUBLE_EQ(cart->totalGst(), 0.0);

    cart->updateFinancials(DiscountType::fixed, 33.33, 10, 330, 16.5, 5);
    const RestaurantOrder stored = *repository->getById(order.orderId);
    EXPECT_EQ(stored.discountType, DiscountType::fixed);
    EXPECT_EQ(stored.discountAmount, 33.33);
    EXPECT_EQ(stored.discountPercent, 10);
    EXPECT_EQ(stored.finalTotal, 330);
    EXPECT_EQ(stored.serviceChargeAmount, 16.5);
    EXPECT_EQ(stored.serviceChargePercent, 5);
    EXPECT_EQ(stored.items.size(), 1);

    cart->clearCart();
    EXPECT_TRUE(repository->getById(order.orderId)->items.isEmpty());
}

TEST_F(CartServiceTest, ClearUnbindsAndRestoreBindsOnlyToAStoredOrder)
{
    EXPECT_EQ(ActiveOrderStorage::restoreActiveOrderId(), order.orderId);
    cart->addItem(item(u"p"_s, 100));

    cart->clear();
    EXPECT_FALSE(cart->boundOrderId());
    EXPECT_FALSE(ActiveOrderStorage::restoreActiveOrderId());
    EXPECT_TRUE(cart->items().isEmpty());
    EXPECT_EQ(cart->subtotalWithoutGst(), 0.0);
    EXPECT_EQ(cart->totalGst(), 0.0);
    EXPECT_FALSE(cart->addItem(item(u"p"_s, 100)));
    EXPECT_EQ(repository->getById(order.orderId)->items.size(), 1); // the order is left alone

    // After a restart: bound again while the order exists.
    ActiveOrderStorage::saveActiveOrderId(order.orderId);
    CartService restarted(repository.get(), products.get());
    restarted.restore();
    EXPECT_EQ(restarted.boundOrderId(), order.orderId);

    repository->remove(order.orderId); // the store forgets its open-order id with it
    ActiveOrderStorage::saveActiveOrderId(order.orderId);
    CartService again(repository.get(), products.get());
    again.restore();
    EXPECT_FALSE(again.boundOrderId());
    EXPECT_EQ(ActiveOrderStorage::restoreActiveOrderId(), order.orderId); // left as it was
    EXPECT_FALSE(restarted.addItem(item(u"p"_s, 100)));                    // order gone
}

// Lowering a dish the kitchen already had, or removing it, asked nothing and left no trace: the
// kitchen cooked it, and nobody knew who had taken it off. Each such change is told with the
// units that came off; a change of units not yet sent is not.
TEST_F(CartServiceTest, TakingOffUnitsTheKitchenHasIsTold)
{
    Product soda = item(u"s"_s, 80);
    soda.name = u"Fresh Lime Soda"_s;
    Product naan = item(u"n"_s, 60);
    naan.name = u"Cheese Naan"_s;
    cart->addItem(soda);
    cart->addItem(soda);
    cart->addItem(naan);
    cart->addItem(naan);
    cart->markItemsPrinted(cart->items());
    cart->addItem(naan); // a third naan, not yet sent
    ASSERT_EQ(quantities(), (Q{{2, 2}, {3, 2}}));

    cart->setQuantityAtIndex(1, 2); // the unsent naan off: nothing to tell
    EXPECT_TRUE(reduced.isEmpty());
    cart->setQuantityAtIndex(0, 1);
    cart->removeItemAtIndex(1);
    EXPECT_EQ(reduced, (QStringList{order.orderId + u": Took sent items off the bill: 1 × Fresh Lime Soda"_s,
                                    order.orderId + u": Took sent items off the bill: 2 × Cheese Naan"_s}));
    cart->addItem(naan);
    cart->clearCart(); // the last sent soda goes with the unsent naan
    EXPECT_EQ(reduced.size(), 3);
    EXPECT_TRUE(reduced.last().endsWith(u": 1 × Fresh Lime Soda"_s)) << reduced.last().toStdString();
}
