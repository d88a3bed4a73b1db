#include "import_fixture.h"

#include "core/storage/store_error.h"
#include "features/catalogue/import/import_format_exception.h"

#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

QStringList names(const QList<ProductVariant> &variants)
{
    QStringList out;
    for (const ProductVariant &v : variants)
        out.append(v.name);
    return out;
}

} // namespace

using ProductImport = ImportFixture;

TEST_F(ProductImport, RowsOfOneProductGroupIntoVariantsAndAddOns)
{
    ImportRow small = row(u"Pizza"_s, 200, u"Mains"_s);
    small.variantName = u"Small"_s;
    small.variantPrice = 200;
    small.addOnName = u"Extra Cheese"_s;
    small.addOnPrice = 40;
    ImportRow large = row(u"Pizza"_s, 350, u"Mains"_s);
    large.variantName = u"Large"_s;
    large.addOnName = u"extra cheese"_s;
    large.stockQuantity = 9; // later rows change nothing else
    const QList<Product> grouped = ProductImportService::groupRows({small, large});
    ASSERT_EQ(grouped.size(), 1);
    const Product &pizza = grouped[0];
    EXPECT_DOUBLE_EQ(pizza.price, 200);
    EXPECT_FALSE(pizza.trackInventory);
    EXPECT_TRUE(pizza.hasVariants);
    ASSERT_EQ(pizza.variants.size(), 2);
    EXPECT_EQ(pizza.variants[0].name, u"Small"_s);
    EXPECT_DOUBLE_EQ(pizza.variants[0].price, 200);
    EXPECT_EQ(pizza.variants[1].name, u"Large"_s);
    EXPECT_DOUBLE_EQ(pizza.variants[1].price, 350); // the row's own price
    ASSERT_EQ(pizza.addOns.size(), 1);
    EXPECT_EQ(pizza.addOns[0].name, u"Extra Cheese"_s);
    EXPECT_TRUE(pizza.hasAddOns);
    EXPECT_FALSE(pizza.variantAddOns.has_value());
    EXPECT_EQ(pizza.businessType, u"Food"_s);
}

TEST_F(ProductImport, SameNameInOtherCaseMergesAtCommit)
{
    const ImportPreview preview = ProductImportService::buildPreviewFromRows(
        {row(u"Pizza"_s, 200, u"Mains"_s), row(u"pizza"_s, 250, u"mains"_s)}, {});
    EXPECT_EQ(preview.newProducts.size(), 2);
    EXPECT_TRUE(preview.updates.isEmpty());
    // Both spellings are new categories; sorted by character code.
    EXPECT_EQ(preview.newCategories, (QStringList{u"Mains"_s, u"mains"_s}));
    QList<std::pair<int, int>> progress;
    const ImportResult result = syncWait(ProductImportService::commitImport(
        preview, [&](int done, int total) { progress.append({done, total}); }));
    EXPECT_EQ(result.created, 1);
    EXPECT_EQ(result.updated, 1);
    EXPECT_EQ(progress, (QList<std::pair<int, int>>{{1, 2}, {2, 2}}));
    const QList<Product> stored = products->getAll();
    ASSERT_EQ(stored.size(), 1);
    // The second spelling was merged into the first, saved a moment earlier under its id.
    EXPECT_EQ(result.outcomes,
              (QList<ImportOutcome>{{stored[0].id, u"Pizza"_s, ImportOutcome::Created},
                                    {stored[0].id, u"Pizza"_s, ImportOutcome::Updated}}));
    EXPECT_EQ(stored[0].name, u"Pizza"_s);
    EXPECT_DOUBLE_EQ(stored[0].price, 250);
}

TEST_F(ProductImport, UpdateByCodeKeepsStoredIdentityAndStock)
{
    Product stored(u"Paneer Tikka"_s, 220, u"Starters"_s, u"Food"_s, FoodType::veg);
    stored.productCode = u"PT-1"_s;
    stored.gstPercent = 5;
    stored.trackInventory = true;
    stored.stockQuantity = 7;
    stored.isTrial = true;
    products->save(stored);

    ImportRow incoming = row(u"Tikka (Paneer)"_s, 260, u"Grill"_s);
    incoming.productCode = u"pt-1"_s;
    incoming.foodType = FoodType::egg;
    incoming.stockQuantity = 99;
    const ImportPreview preview = ProductImportService::buildPreviewFromRows({incoming}, {});
    ASSERT_EQ(preview.updates.size(), 1);
    EXPECT_EQ(preview.newCategories, QStringList{u"Grill"_s});
    const ImportResult result = syncWait(ProductImportService::commitImport(preview, {}));
    EXPECT_EQ(result.created, 0);
    EXPECT_EQ(result.updated, 1);
    EXPECT_EQ(result.outcomes,
              (QList<ImportOutcome>{{stored.id, u"Paneer Tikka"_s, ImportOutcome::Updated}}));
    const Product after = *products->getById(stored.id);
    EXPECT_EQ(after.name, u"Paneer Tikka"_s);
    EXPECT_EQ(after.category, u"Starters"_s);
    EXPECT_EQ(after.stockQuantity, 7);
    EXPECT_DOUBLE_EQ(after.gstPercent, 5);
    EXPECT_TRUE(after.isTrial);
    EXPECT_DOUBLE_EQ(after.price, 260);
    EXPECT_EQ(after.foodType, FoodType::egg);
    EXPECT_EQ(after.productCode, u"pt-1"_s);
    EXPECT_EQ(products->getAll().size(), 1);
}

TEST_F(ProductImport, VariantReplacedByNameKeepsItsAddOns)
{
    Product stored(u"Pizza"_s, 200, u"Mains"_s, u"Food"_s, FoodType::veg);
    ProductVariant small(u"Small"_s, 200);
    ProductVariant large(u"Large"_s, 350);
    stored.variants = {small, large};
    stored.hasVariants = true;
    stored.variantAddOns = QMap<QString, QList<ProductAddOn>>{
        {small.id, {ProductAddOn(u"Dip"_s, 20)}}, {large.id, {ProductAddOn(u"Fries"_s, 60)}}};
    products->save(stored);

    ImportRow a = row(u"Pizza"_s, 210, u"Mains"_s);
    a.variantName = u"small"_s;
    a.variantPrice = 220;
    ImportRow b = row(u"Pizza"_s, 210, u"Mains"_s);
    b.variantName = u"Medium"_s;
    b.variantPrice = 280;
    const ImportPreview preview = ProductImportService::buildPreviewFromRows({a, b}, {});
    ASSERT_EQ(preview.updates.size(), 1);
    (void)syncWait(ProductImportService::commitImport(preview, {}));

    const Product after = *products->getById(stored.id);
    EXPECT_EQ(names(after.variants), (QStringList{u"small"_s, u"Large"_s, u"Medium"_s}));
    EXPECT_DOUBLE_EQ(after.variants[0].price, 220);
    EXPECT_NE(after.variants[0].id, small.id);
    // The stored Small's own add-ons moved to the variant that replaced it.
    ASSERT_TRUE(after.variantAddOns.has_value());
    EXPECT_FALSE(after.variantAddOns->contains(small.id));
    ASSERT_TRUE(after.variantAddOns->contains(after.variants[0].id));
    EXPECT_EQ(after.variantAddOns->value(after.variants[0].id).value(0).name, u"Dip"_s);
    EXPECT_EQ(after.variantAddOns->value(large.id).value(0).name, u"Fries"_s);
}

TEST_F(ProductImport, CancelStopsBeforeTheNextProduct)
{
    QList<ImportRow> rows;
    for (int i = 0; i < 10; ++i)
        rows.append(row(u"Dish %1"_s.arg(i), 10 + i, u"Mains"_s));
    const ImportPreview preview = ProductImportService::buildPreviewFromRows(rows, {});
    ProductImportService::cancelImport(); // before the commit: no effect on it
    // A timer queued before the commit fires while it runs: the commit yields between products.
    bool timerFired = false;
    int doneWhenTimerFired = -1;
    int lastDone = 0;
    QTimer::singleShot(0, [&] {
        timerFired = true;
        doneWhenTimerFired = lastDone;
    });
    const ImportResult result = syncWait(ProductImportService::commitImport(
        preview, [&](int done, int) {
            lastDone = done;
            if (done == 3)
                ProductImportService::cancelImport();
        }));
    EXPECT_EQ(result.created + result.updated, 3);
    EXPECT_EQ(products->getAll().size(), 3);
    EXPECT_TRUE(timerFired);
    EXPECT_LT(doneWhenTimerFired, 3);

    // An empty preview commits nothing.
    EXPECT_EQ(syncWait(ProductImportService::commitImport(ImportPreview{}, {})), ImportResult{});
}

TEST_F(ProductImport, SheetPreviewThroughThePicker)
{
    products->save(Product(u"Tea"_s, 15, u"Starters"_s, u"Food"_s, FoodType::veg));
    picked.reset();
    EXPECT_FALSE(syncWait(ProductImportService::pickAndBuildPreview()).has_value());
    EXPECT_EQ(offered.value(0), (QStringList{u"csv"_s, u"xlsx"_s}));

    pick(u"menu.csv"_s, "Name,Price,Category\nTea,20,Starters\nSamosa,15,starters\nBad,x,\n");
    const std::optional<ImportPreview> preview = syncWait(ProductImportService::pickAndBuildPreview());
    ASSERT_TRUE(preview.has_value());
    EXPECT_EQ(preview->updates.size(), 1);
    EXPECT_EQ(preview->newProducts.size(), 1);
    EXPECT_EQ(preview->newCategories, QStringList{u"starters"_s}); // "Starters" is known
    ASSERT_EQ(preview->issues.size(), 1);
    EXPECT_EQ(preview->issues[0].rowNumber, 4);
    EXPECT_TRUE(products->getAll().size() == 1); // a preview changes nothing

    pick(u"menu.csv"_s, "Notes\n");
    try {
        (void)syncWait(ProductImportService::pickAndBuildPreview());
        FAIL();
    } catch (const ImportFormatException &e) {
        EXPECT_TRUE(e.message().startsWith(u"Missing required columns"_s));
    }
}

// A commit is one batch: every product stored in one go, the menu version raised once (so the
// lists that follow it reload once), and each product still pushed, broadcast and counted.
TEST_F(ProductImport, CommitSavesOneBatchWithOneVersionRaise)
{
    Product tea(u"Tea"_s, 15, u"Drinks"_s, u"Food"_s, FoodType::veg);
    tea.trackInventory = true;
    tea.stockQuantity = 4;
    products->save(tea);
    QList<ImportRow> rows;
    for (int i = 0; i < 40; ++i) {
        ImportRow dish = row(u"Dish %1"_s.arg(i), 100 + i, u"Category %1"_s.arg(i % 3));
        if (i % 10 == 0)
            dish.stockQuantity = i;
        rows.append(dish);
    }
    rows.append(row(u"tea"_s, 18, u"drinks"_s));
    const ImportPreview preview = ProductImportService::buildPreviewFromRows(rows, {});
    ASSERT_EQ(preview.updates.size(), 1);
    const int version = products->menuVersion();
    int raises = 0;
    QObject::connect(products.get(), &ProductService::menuVersionChanged, [&] { ++raises; });
    sync.pushed.clear();
    sync.broadcast.clear();
    int progressCalls = 0;
    const ImportResult result = syncWait(
        ProductImportService::commitImport(preview, [&](int, int) { ++progressCalls; }));

    EXPECT_EQ(raises, 1);
    EXPECT_EQ(products->menuVersion(), version + 1);
    EXPECT_EQ(progressCalls, 41);
    EXPECT_EQ(result.created, 40);
    EXPECT_EQ(result.updated, 1);
    ASSERT_EQ(result.outcomes.size(), 41);
    for (qsizetype i = 0; i < 40; ++i) {
        const ImportOutcome &outcome = result.outcomes[i];
        EXPECT_EQ(outcome.kind, ImportOutcome::Created);
        EXPECT_EQ(outcome.name, u"Dish %1"_s.arg(i));
        ASSERT_TRUE(products->getById(outcome.productId).has_value());
        EXPECT_EQ(products->getById(outcome.productId)->name, outcome.name);
    }
    EXPECT_EQ(result.outcomes.last(), (ImportOutcome{tea.id, u"Tea"_s, ImportOutcome::Updated}));
    EXPECT_EQ(products->getAll().size(), 41);
    EXPECT_DOUBLE_EQ(products->getById(tea.id)->price, 18);
    EXPECT_EQ(products->getById(tea.id)->stockQuantity, 4); // an update keeps the stored stock
    EXPECT_EQ(sync.pushed.filter(u"product "_s).size(), 41);
    EXPECT_EQ(sync.broadcast.filter(u"product "_s).size(), 41);
    // The categories and the opening stock of the tracked new products, as single saves leave them.
    const QStringList categories = products->getCategories();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(categories.contains(u"Category %1"_s.arg(i)));
    for (const int i : {10, 20, 30})
        EXPECT_EQ(movements->getForProduct(result.outcomes[i].productId).size(), 1);
    EXPECT_TRUE(movements->getForProduct(result.outcomes[0].productId).isEmpty()); // stock 0
}

// A commit whose batch cannot be stored falls back to saving product by product: a product that
// alone cannot be stored is reported Failed and the others land; when not one can be stored the
// store's error reaches the caller (and the person), and nothing is half-written.
TEST_F(ProductImport, ACommitThatCannotStoreReportsItToTheCaller)
{
    QList<ImportRow> rows;
    for (int i = 0; i < 4; ++i) {
        ImportRow dish = row(u"Dish %1"_s.arg(i), 100 + i, u"Mains"_s);
        if (i % 2 == 1)
            dish.stockQuantity = 5; // tracked: needs a stock movement stored with it
        rows.append(dish);
    }
    const ImportPreview preview = ProductImportService::buildPreviewFromRows(rows, {});

    // The stock history cannot be written: the tracked dishes fail, the others are stored.
    box(StockMovementService::BoxName).close();
    const ImportResult partial = syncWait(ProductImportService::commitImport(preview, {}));
    EXPECT_EQ(partial.created, 2);
    ASSERT_EQ(partial.outcomes.size(), 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const ImportOutcome &outcome = partial.outcomes.at(i);
        EXPECT_EQ(outcome.kind, i % 2 == 1 ? ImportOutcome::Failed : ImportOutcome::Created);
        EXPECT_EQ(products->getById(outcome.productId).has_value(), i % 2 == 0);
    }

    // Not one product can be written (each brings a category the category list cannot take):
    // the caller hears the store's error, and no menu version is raised for a batch that did not
    // land.
    QList<ImportRow> soups;
    for (int i = 0; i < 3; ++i)
        soups.append(row(u"Soup %1"_s.arg(i), 80 + i, u"Soups"_s));
    const int version = products->menuVersion();
    box(ProductService::CategoriesBoxName).close();
    EXPECT_THROW(syncWait(ProductImportService::commitImport(
                     ProductImportService::buildPreviewFromRows(soups, {}), {})),
                 StoreError);
    EXPECT_EQ(products->menuVersion(), version);
    EXPECT_EQ(products->getAll().size(), 2);

    // A catalogue that cannot be read is the caller's to hear too.
    box(ProductService::BoxName).close();
    EXPECT_THROW(syncWait(ProductImportService::commitImport(preview, {})), StoreError);
}
