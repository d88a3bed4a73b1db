/*
 * Checks that voiding a paid order puts its sold units back into catalogue stock through the stock
 * return handed to the order storage. The fixture chains stock movements, products, the stock
 * return and a storage service of its own, each built on the one before. The test then sells,
 * refunds in part and voids twice, comparing stock counts with the recorded movements.
 */
#include "features/history/catalogue_stock_return.h"

#include "features/catalogue/product_service.h"
#include "features/catalogue/stock_movement_service.h"
#include "history_fixture.h"
#include "support/recording_sync.h"

using namespace Qt::StringLiterals;

namespace {

class CatalogueStockReturnTest : public HistoryFixture
{
protected:
    void SetUp() override
    {
        HistoryFixture::SetUp();
        movements = std::make_unique<StockMovementService>(box(StockMovementService::BoxName),
                                                           &sync);
        products = std::make_unique<ProductService>(box(ProductService::BoxName),
                                                    box(ProductService::CategoriesBoxName),
                                                    movements.get(), &sync, &sync);
        stockReturn = std::make_unique<CatalogueStockReturn>(products.get());
        // Works on the fixture's own metadata box and summaries, but with the stock return
        // attached so that a void reaches the products.
        voids = std::make_unique<OrderStorageService>(box(OrderStorageService::MetadataBoxName),
                                                      *summaries, OrderStorageService::Opener{},
                                                      &events, &push, stockReturn.get());
        voids->setClock([this] { return now; });
    }
    void TearDown() override
    {
        // Released in the reverse of the build order, as each object was given a raw pointer to
        // the one released after it.
        voids.reset();
        stockReturn.reset();
        products.reset();
        movements.reset();
        HistoryFixture::TearDown();
    }

    // The stock count is stored even for an untracked product, so a test can see that it stays
    // put.
    void addProduct(const QString &id, bool tracked, int stock)
    {
        Product product(u"Dish "_s + id, 100, u"Starters"_s, u"Food"_s, FoodType::veg);
        product.id = id;
        product.trackInventory = tracked;
        product.stockQuantity = stock;
        products->save(product);
    }

    RecordingSync sync;
    std::unique_ptr<StockMovementService> movements;
    std::unique_ptr<ProductService> products;
    std::unique_ptr<CatalogueStockReturn> stockReturn;
    std::unique_ptr<OrderStorageService> voids;
};

} // namespace

TEST_F(CatalogueStockReturnTest, AVoidGivesTrackedUnitsBackAsAVoidReversal)
{
    addProduct(u"p1"_s, true, 5);  // the record sells 2 of p1 ...
    addProduct(u"p2"_s, false, 9); // ... and 3 of p2, which keeps no stock
    voids->savePaidOrder(u"V"_s, at(3, 10, 11), paidRecord(u"V"_s));
    // A refund that gave one unit of p1 back already.
    voids->refundOrder(u"V"_s, u"1 x Tea"_s, u"cash"_s, u"cold"_s, u"Asha"_s, 20.0, u"r1"_s,
                       {{u"p1"_s, 1}});

    // Of the 2 units sold 1 was already refunded, so the void returns 2 - 1 = 1 and stock goes
    // from 5 to 6. Neither the sale nor the refund changes the count in this set-up.
    voids->voidOrder(u"V"_s, u"wrong table"_s, u"Asha"_s);
    EXPECT_EQ(products->getById(u"p1"_s)->stockQuantity, 6);
    EXPECT_EQ(products->getById(u"p2"_s)->stockQuantity, 9);
    // Queries the movements afresh on each call, so the same check works after the second void.
    const auto reversals = [this] {
        QList<StockMovement> found;
        for (const StockMovement &m : movements->getForProduct(u"p1"_s))
            if (m.reason == StockChangeReason::voidReversal)
                found.append(m);
        return found;
    };
    ASSERT_EQ(reversals().size(), 1);
    EXPECT_EQ(reversals().first().delta, 1);
    EXPECT_EQ(reversals().first().orderId, u"V"_s);

    // Voiding again must add nothing: stock stays at 6 and there is still one reversal.
    voids->voidOrder(u"V"_s, u"again"_s, u"Asha"_s);
    EXPECT_EQ(products->getById(u"p1"_s)->stockQuantity, 6);
    EXPECT_EQ(reversals().size(), 1);
}
