/*
 * Checks how product operations change stock and which movements they leave behind. Saves, sales,
 * deliveries, counts and the start of tracking go through the product service, and the tests then
 * compare the stored quantity with the history from the movement service. The rule throughout is
 * that a movement records the change that really took place, so an operation that changes nothing,
 * or that meets an untracked product, records none.
 */
#include "catalogue_fixture.h"

#include "core/sync/sync_guard.h"

using namespace Qt::StringLiterals;

namespace {

// The parts of a movement the tests compare. The rows given to EXPECT_HISTORY fill these fields by
// position: delta, resulting quantity, reason.
struct Seen
{
    int delta;
    int resulting;
    StockChangeReason reason;
};

} // namespace

class StockTest : public CatalogueFixture
{
protected:
    // The product's movements, oldest first.
    std::vector<Seen> history(const QString &id) const
    {
        std::vector<Seen> seen;
        const QList<StockMovement> list = movements->getForProduct(id);
        // The service returns the newest first, so the list is walked backwards.
        for (auto it = list.rbegin(); it != list.rend(); ++it)
            seen.push_back({it->delta, it->resultingQuantity, it->reason});
        return seen;
    }
    // Dereferences the result unchecked, so the product must exist.
    int stock(const QString &id) const { return products->getById(id)->stockQuantity; }

    // Movements one millisecond apart, so newest-first order is defined.
    void SetUp() override
    {
        CatalogueFixture::SetUp();
        // The movement service must exist before its clock can be set, so the base SetUp runs
        // first.
        movements->setClock([this] { return localNow = localNow.addMSecs(1); });
    }
    QDateTime localNow = QDateTime(QDate(2026, 12, 14), QTime(18, 0));
};

// Variadic because the commas inside the braced rows would otherwise split them into separate
// macro arguments. As a macro, its ASSERT_EQ returns from the test itself, before the loop could
// index past the end of a shorter history. It calls history(), so it works only inside this
// fixture.
#define EXPECT_HISTORY(id, ...)                                                                    \
    do {                                                                                           \
        const std::vector<Seen> want{__VA_ARGS__};                                                 \
        const std::vector<Seen> got = history(id);                                                 \
        ASSERT_EQ(got.size(), want.size());                                                        \
        for (std::size_t i = 0; i < want.size(); ++i) {                                            \
            EXPECT_EQ(got[i].delta, want[i].delta) << "movement " << i;                            \
            EXPECT_EQ(got[i].resulting, want[i].resulting) << "movement " << i;                    \
            EXPECT_EQ(got[i].reason, want[i].reason) << "movement " << i;                          \
        }                                                                                          \
    } while (false)

TEST_F(StockTest, SavesRecordTheRealChangeOfTrackedStockOnly)
{
    // The name set here is the actor stored with the movements. Left unset, the actor is "Owner",
    // as the sale test below shows.
    staff = u"Ravi"_s;
    products->save(tracked(u"p"_s, 25));
    products->save(tracked(u"p"_s, 20));
    products->save(tracked(u"p"_s, 20)); // unchanged: nothing
    // Carries a quantity of 9, so it is the tracking switch and not a zero stock that keeps its
    // history empty.
    Product untracked = dish(u"u"_s, u"Tea"_s, u"Beverages"_s);
    untracked.stockQuantity = 9;
    products->save(untracked);

    EXPECT_HISTORY(u"p"_s, {25, 25, StockChangeReason::initialStock},
                   {-5, 20, StockChangeReason::manualEdit});
    EXPECT_TRUE(history(u"u"_s).empty());
    const StockMovement latest = movements->getForProduct(u"p"_s).at(0);
    EXPECT_EQ(latest.actorName, u"Ravi"_s);
    EXPECT_EQ(latest.productName, u"Item p"_s);
    // Each local movement goes to the cloud account with the product.
    EXPECT_EQ(sync.pushed.filter(u"stock_movement"_s).size(), 2);
}

TEST_F(StockTest, ASaleNeverTakesStockBelowZeroAndRecordsWhatWasReallyTaken)
{
    products->save(tracked(u"p"_s, 3));
    // Five are asked for but only three are there: the stock stops at 0 and the movement says -3,
    // not -5.
    products->adjustStock(u"p"_s, -5, StockChangeReason::sale, std::nullopt, u"ORD-1"_s);
    EXPECT_EQ(stock(u"p"_s), 0);
    // Read after the first sale, so that the check below counts only the sale that finds nothing
    // left.
    const int version = products->menuVersion();
    products->adjustStock(u"p"_s, -1, StockChangeReason::sale, std::nullopt, u"ORD-2"_s);
    EXPECT_EQ(stock(u"p"_s), 0);
    EXPECT_EQ(products->menuVersion(), version + 1); // saved all the same, without a movement

    EXPECT_HISTORY(u"p"_s, {3, 3, StockChangeReason::initialStock},
                   {-3, 0, StockChangeReason::sale});
    const StockMovement sale = movements->getForProduct(u"p"_s).at(0);
    EXPECT_EQ(sale.orderId, u"ORD-1"_s);
    EXPECT_EQ(sale.actorName, u"Owner"_s);
}

TEST_F(StockTest, ReceiveCountAndTrackingNameTheirReasons)
{
    products->save(tracked(u"p"_s, 15));
    products->receiveStock(u"p"_s, 5, u"supplier"_s);
    products->receiveStock(u"p"_s, 0);  // nothing changes, nothing recorded
    products->recordCount(u"p"_s, 12, u"shelf count"_s);
    // The count matches the 12 already stored, so the difference is 0.
    products->recordCount(u"p"_s, 12); // equal: nothing recorded
    EXPECT_EQ(stock(u"p"_s), 12);

    Product tea = dish(u"t"_s, u"Tea"_s, u"Beverages"_s);
    products->save(tea);
    products->adjustStock(u"t"_s, 10, StockChangeReason::restock); // untracked: left alone
    // An unknown product id is ignored.
    products->recordCount(u"missing"_s, 3);
    EXPECT_EQ(stock(u"t"_s), 0);
    // The low-stock threshold comes first and the opening quantity second: 10 and 25. The quantity
    // is recorded as initial stock, although the product was saved before.
    products->enableTracking(u"t"_s, 10, 25);

    // 15 + 5 gives 20. The count of 12 is then recorded as the difference, 12 - 20 = -8.
    EXPECT_HISTORY(u"p"_s, {15, 15, StockChangeReason::initialStock},
                   {5, 20, StockChangeReason::restock}, {-8, 12, StockChangeReason::recount});
    EXPECT_EQ(movements->getForProduct(u"p"_s).at(0).note, u"shelf count"_s);
    EXPECT_HISTORY(u"t"_s, {25, 25, StockChangeReason::initialStock});
    const Product now = *products->getById(u"t"_s);
    EXPECT_TRUE(now.trackInventory);
    EXPECT_EQ(now.lowStockThreshold, 10);
}

TEST_F(StockTest, LowStockIsAboveZeroAndBelowTheThreshold)
{
    // Only b is low: a sits exactly on its threshold of 10, c has run out, and d is not tracked,
    // though its stock is 1.
    products->save(tracked(u"a"_s, 10, 10));
    products->save(tracked(u"b"_s, 9, 10));
    products->save(tracked(u"c"_s, 0, 10));
    Product untracked = dish(u"d"_s, u"Tea"_s, u"Beverages"_s);
    untracked.stockQuantity = 1;
    products->save(untracked);
    const QList<Product> low = products->getLowStockProducts();
    ASSERT_EQ(low.size(), 1);
    EXPECT_EQ(low.at(0).id, u"b"_s);
}

// Two tills can sell the last units at once: the account then holds a count below 0. A sale
// here never raises it (no movement records a gain), and a delivery adds in full.
TEST_F(StockTest, ACountLeftBelowZeroIsNotRaisedByASale)
{
    Product p = tracked(u"p"_s, -3);
    SyncGuard::runAsRemote([&] { products->save(p); }); // the account's figure
    // Simply clamping -3 - 1 to 0 would raise the stock by 3 during a sale. It stays at -3 and no
    // movement is recorded.
    products->adjustStock(u"p"_s, -1, StockChangeReason::sale, std::nullopt, u"ORD-1"_s);
    EXPECT_EQ(stock(u"p"_s), -3);
    products->receiveStock(u"p"_s, 5);
    EXPECT_EQ(stock(u"p"_s), 2);
    // The delivery counts from the real figure, -3 + 5 = 2, and not from 0.
    EXPECT_HISTORY(u"p"_s, {-3, -3, StockChangeReason::initialStock},
                   {5, 2, StockChangeReason::restock});
}
