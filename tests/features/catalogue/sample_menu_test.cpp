/*
 * Seeds the trial menu and checks everything it leaves behind: the products, their opening stock
 * movements, the category list, the menu version and the sync traffic. The tests call
 * seedTrialProducts on the fixture's product service, then read back through that service, the
 * movement service, the raw box and the recording sync. The totals depend on a store that starts
 * empty.
 */
#include "catalogue_fixture.h"

using namespace Qt::StringLiterals;

using SampleMenuTest = CatalogueFixture;

TEST_F(SampleMenuTest, SeedsFiftyTwoTrialDishesWithTheirStockAndCategories)
{
    products->seedTrialProducts();

    const QList<Product> all = products->getAll();
    ASSERT_EQ(all.size(), 52);
    int tracked = 0;
    int movementCount = 0;
    QStringList eggs;
    for (const Product &product : all) {
        EXPECT_TRUE(product.isTrial) << product.name.toStdString();
        EXPECT_TRUE(product.updatedAt);
        tracked += product.trackInventory ? 1 : 0;
        if (product.foodType == FoodType::egg)
            eggs << product.name;
        const QList<StockMovement> history = movements->getForProduct(product.id);
        movementCount += int(history.size());
        if (product.trackInventory) {
            ASSERT_EQ(history.size(), 1);
            EXPECT_EQ(history.at(0).delta, product.stockQuantity);
            EXPECT_EQ(history.at(0).reason, StockChangeReason::initialStock);
        }
    }
    EXPECT_EQ(tracked, 51);
    // With exactly one movement per tracked dish, a total of 51 leaves none for the single
    // untracked dish.
    EXPECT_EQ(movementCount, 51);
    // Sorted so that the comparison does not depend on the order getAll returns.
    eggs.sort();
    EXPECT_EQ(eggs, (QStringList{u"Egg Curry"_s, u"Egg Fried Rice"_s}));

    const std::optional<Product> water =
        products->findByNameAndCategory(u"Mineral Water"_s, u"Beverages"_s);
    ASSERT_TRUE(water);
    EXPECT_EQ(water->stockQuantity, 150);
    EXPECT_EQ(water->lowStockThreshold, 30);

    const std::optional<Product> first =
        products->findByNameAndCategory(u"Paneer Butter Masala"_s, u"Main Course"_s);
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->trackInventory);
    EXPECT_EQ(first->variants.size(), 2);
    EXPECT_EQ(first->addOns.size(), 2);
    // Holds both when the value is unset and when it is set but empty.
    EXPECT_FALSE(first->variantAddOns && !first->variantAddOns->isEmpty());
    EXPECT_EQ(first->minVariantPrice(), 200);
    EXPECT_EQ(first->maxVariantPrice(), 320);

    const QJsonObject lists =
        box(ProductService::CategoriesBoxName).value(u"customCategories"_s).toObject();
    EXPECT_EQ(lists.value(u"Food"_s).toVariant().toStringList(),
              (QStringList{u"Main Course"_s, u"Starters"_s, u"Soups"_s, u"Salads"_s,
                           u"Rice & Biryani"_s, u"Breads"_s, u"Chinese"_s, u"Beverages"_s,
                           u"Desserts"_s}));
    // The version ends equal to the number of dishes seeded.
    EXPECT_EQ(products->menuVersion(), 52);

    // Broadcast to the devices, never pushed to the cloud as products.
    EXPECT_TRUE(sync.pushed.filter(u"product "_s).isEmpty());
    EXPECT_EQ(sync.broadcast.size(), 52);
}

TEST_F(SampleMenuTest, RunningItTwiceAddsAnotherFiftyTwo)
{
    products->seedTrialProducts();
    products->seedTrialProducts();
    // Dishes with the same name and category are not merged or skipped: 52 + 52 = 104.
    EXPECT_EQ(products->getAll().size(), 104);
}
