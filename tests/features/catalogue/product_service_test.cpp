/*
 * Checks what the product service does around each write: the stored record, the cloud push, the
 * broadcast to other devices, the menu version and the stock history. Local changes go through all
 * of these, while changes made inside SyncGuard::runAsRemote are stored but not sent out again.
 * The sync recorder collects the outgoing messages in order, so tests clear it after their setup
 * and then compare whole lists. Some tests write to or close the underlying stores directly to see
 * how the service reacts.
 */
#include "catalogue_fixture.h"

#include "core/storage/store_error.h"
#include "core/sync/sync_guard.h"

#include <QSignalSpy>

using namespace Qt::StringLiterals;

namespace {

// Keeps the order of the list, so comparisons check the sorting as well as the content.
QStringList names(const QList<Product> &products)
{
    QStringList out;
    for (const Product &product : products)
        out << product.name;
    return out;
}

} // namespace

using ProductStoreTest = CatalogueFixture;

TEST_F(ProductStoreTest, LocalSaveStampsPushesBroadcastsAndRaisesTheMenuVersion)
{
    QSignalSpy versions(products.get(), &ProductService::menuVersionChanged);
    products->save(dish(u"p1"_s, u"Paneer Tikka"_s, u"Starters"_s));

    const std::optional<Product> stored = products->getById(u"p1"_s);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->updatedAt, utcNow);
    EXPECT_EQ(sync.pushed, QStringList{u"product p1"_s});
    EXPECT_EQ(sync.broadcast, QStringList{u"product p1"_s});
    // The broadcast map carries the stamp set by this save, as UTC text with milliseconds.
    EXPECT_EQ(sync.broadcastMaps.at(0).value(u"updatedAt"_s).toString(),
              u"2026-12-14T12:00:00.000Z"_s);
    // A fresh service starts at version 0, so absolute values can be compared here and below.
    EXPECT_EQ(products->menuVersion(), 1);
    EXPECT_EQ(versions.count(), 1);

    // Without the cloud push the devices are still told.
    sync.clear();
    products->save(dish(u"p2"_s, u"Soup"_s, u"Soups"_s), {.syncToBackend = false});
    EXPECT_TRUE(sync.pushed.isEmpty());
    EXPECT_EQ(sync.broadcast, QStringList{u"product p2"_s});
    EXPECT_EQ(products->menuVersion(), 2);
}

// A batch lands with its stock movements or not at all: a movement that cannot be written leaves
// no product stored without it, tells no device and raises no menu version.
TEST_F(ProductStoreTest, ABatchIsStoredWithItsStockMovementsOrNotAtAll)
{
    products->save(dish(u"p0"_s, u"Tea"_s, u"Drinks"_s));
    sync.clear();
    const int version = products->menuVersion();
    box(StockMovementService::BoxName).close(); // its writes fail from here on

    // p1 is untracked and needs no movement, yet it must fail together with p2, whose stock of 5
    // does need one.
    EXPECT_THROW(products->saveAll({dish(u"p1"_s, u"Soup"_s, u"Soups"_s), tracked(u"p2"_s, 5)}, {}),
                 StoreError);

    EXPECT_FALSE(products->getById(u"p1"_s));
    EXPECT_FALSE(products->getById(u"p2"_s));
    // Reads the keys from the store itself, so a half-written batch cannot hide behind the
    // service's cache.
    EXPECT_EQ(box(ProductService::BoxName).keys(), QStringList{u"p0"_s});
    EXPECT_TRUE(sync.broadcast.isEmpty());
    EXPECT_EQ(products->menuVersion(), version);
}

TEST_F(ProductStoreTest, RemoteApplyKeepsTheIncomingTimeSendsNothingButStillRaisesTheVersion)
{
    Product incoming = dish(u"p1"_s, u"Paneer Tikka"_s, u"Starters"_s);
    const QDateTime theirs(QDate(2026, 12, 1), QTime(9, 30), Qt::UTC);
    incoming.updatedAt = theirs;
    // Has no updatedAt, to show that a remote apply does not fill one in, where a local save would
    // stamp it.
    Product unstamped = dish(u"p2"_s, u"Dal"_s, u"Main Course"_s);
    unstamped.trackInventory = true;
    unstamped.stockQuantity = 7;

    SyncGuard::runAsRemote([&] {
        products->save(incoming);
        products->save(unstamped);
        products->remove(u"p9"_s);
    });

    EXPECT_EQ(products->getById(u"p1"_s)->updatedAt, theirs);
    EXPECT_FALSE(products->getById(u"p2"_s)->updatedAt);
    EXPECT_TRUE(sync.pushed.isEmpty()) << sync.pushed.join(u", "_s).toStdString();
    EXPECT_TRUE(sync.broadcast.isEmpty());
    // Two saves and one delete make three raises; the delete counts although p9 was never stored.
    EXPECT_EQ(products->menuVersion(), 3);
    // The category lists and the local stock history still follow.
    EXPECT_EQ(products->getCategories(), (QStringList{u"All"_s, u"Main Course"_s, u"Starters"_s}));
    // p2 arrives tracked with 7 in stock, so its first save writes one opening movement even
    // though the product came from elsewhere.
    ASSERT_EQ(movements->getForProduct(u"p2"_s).size(), 1);
    EXPECT_EQ(movements->getForProduct(u"p2"_s).at(0).reason, StockChangeReason::initialStock);
}

TEST_F(ProductStoreTest, DeleteSendsOutsideARemoteApplyAndRaisesTheVersionEvenForUnknownIds)
{
    products->save(dish(u"p1"_s, u"Paneer Tikka"_s, u"Starters"_s));
    sync.clear();
    products->remove(u"p1"_s);
    products->remove(u"missing"_s);
    EXPECT_FALSE(products->getById(u"p1"_s));
    EXPECT_EQ(sync.pushed, (QStringList{u"product delete p1"_s, u"product delete missing"_s}));
    EXPECT_EQ(sync.broadcast, (QStringList{u"product delete p1"_s, u"product delete missing"_s}));
    // One raise for the save and one for each delete, including the delete of the id that does not
    // exist.
    EXPECT_EQ(products->menuVersion(), 3);
}

// Without the queued deletes the next cloud refresh would bring the whole menu back.
TEST_F(ProductStoreTest, DeleteAllEmptiesBothStoresRaisesTheVersionOnceAndQueuesEachDelete)
{
    products->save(dish(u"p1"_s, u"Paneer Tikka"_s, u"Starters"_s));
    products->save(tracked(u"p2"_s, 5));
    products->addCustomCategory(u"Food"_s, u"Desserts"_s);
    sync.clear();
    // Taken after the setup, so the check below measures deleteAll() alone, however often the
    // steps above raised the version.
    const int before = products->menuVersion();

    products->deleteAll();

    EXPECT_TRUE(products->getAll().isEmpty());
    EXPECT_EQ(products->getCategories(), QStringList{u"All"_s});
    EXPECT_EQ(products->menuVersion(), before + 1);
    // One delete for each product, the same for cloud and devices. The custom category adds no
    // message of its own.
    const QStringList deletes{u"product delete p1"_s, u"product delete p2"_s};
    EXPECT_EQ(sync.pushed, deletes);
    EXPECT_EQ(sync.broadcast, deletes);
    EXPECT_EQ(movements->getForProduct(u"p2"_s).size(), 1); // history stays

    // Inside a remote apply nothing is sent back.
    products->save(dish(u"p3"_s, u"Naan"_s, u"Breads"_s));
    sync.clear();
    SyncGuard::runAsRemote([this] { products->deleteAll(); });
    EXPECT_TRUE(products->getAll().isEmpty());
    EXPECT_TRUE(sync.pushed.isEmpty());
    EXPECT_TRUE(sync.broadcast.isEmpty());
}

TEST_F(ProductStoreTest, ReadsSeeEveryChangeThroughTheCache)
{
    // Saved as b before a, so the result below can only come from sorting by id and not from the
    // order of saving.
    products->save(dish(u"b"_s, u"Naan"_s, u"Breads"_s));
    products->save(dish(u"a"_s, u"Soup"_s, u"Soups"_s));
    EXPECT_EQ(names(products->getAll()), (QStringList{u"Soup"_s, u"Naan"_s})); // id order
    // The list was read just before, so a save that left an old cached entry in place would show
    // up as "Soup" in the next read.
    products->save(dish(u"a"_s, u"Tomato Soup"_s, u"Soups"_s));
    EXPECT_EQ(products->getById(u"a"_s)->name, u"Tomato Soup"_s);

    // A second service over the same stores reads what the first one wrote.
    ProductService other(box(ProductService::BoxName), box(ProductService::CategoriesBoxName),
                         movements.get(), &sync, &sync);
    EXPECT_EQ(names(other.getAll()), (QStringList{u"Tomato Soup"_s, u"Naan"_s}));
}

TEST_F(ProductStoreTest, TheStoredMapFormFollowsEveryChange)
{
    products->save(dish(u"a"_s, u"Soup"_s, u"Soups"_s));
    // The map form must equal what the product itself writes, so callers can use either one.
    EXPECT_EQ(products->storedMap(u"a"_s), products->getById(u"a"_s)->toMap());
    EXPECT_TRUE(products->storedMap(u"missing"_s).isEmpty());

    products->save(dish(u"a"_s, u"Tomato Soup"_s, u"Soups"_s));
    EXPECT_EQ(products->storedMap(u"a"_s).value(u"name"_s).toString(), u"Tomato Soup"_s);

    // Written to the store by another hand (a restore, a second service).
    Product written = *products->getById(u"a"_s);
    written.price = 175;
    // Goes straight to the store, past save(), so the service has to notice the change by itself;
    // otherwise storedMap() would still answer the old price.
    box(ProductService::BoxName).put(u"a"_s, Store::toJsonText(written.toMap()));
    EXPECT_EQ(products->storedMap(u"a"_s), written.toMap());

    products->remove(u"a"_s);
    EXPECT_TRUE(products->storedMap(u"a"_s).isEmpty());

    products->save(dish(u"b"_s, u"Naan"_s, u"Breads"_s));
    EXPECT_FALSE(products->storedMap(u"b"_s).isEmpty());
    // Clearing the box also bypasses the service, and the check before it has already read b once,
    // so a kept copy would be found out.
    box(ProductService::BoxName).clear();
    EXPECT_TRUE(products->storedMap(u"b"_s).isEmpty());
}

TEST_F(ProductStoreTest, DedupeKeepsTheNewestOfEachNameAndCategory)
{
    // a, b and c are the same dish once outer blanks and letter case are ignored. d has the same
    // name in another category and must survive.
    Product older = dish(u"a"_s, u"Paneer Tikka"_s, u"Starters"_s);
    Product newer = dish(u"b"_s, u"  paneer tikka "_s, u"starters"_s);
    Product unstamped = dish(u"c"_s, u"PANEER TIKKA"_s, u"Starters "_s);
    Product other = dish(u"d"_s, u"Paneer Tikka"_s, u"Main Course"_s);
    older.updatedAt = QDateTime(QDate(2026, 12, 1), QTime(9, 0), Qt::UTC);
    newer.updatedAt = QDateTime(QDate(2026, 12, 2), QTime(9, 0), Qt::UTC);
    // Saved as remote so that the times set above survive. Local saves would stamp all four with
    // the current time, leaving no newest one, and would also fill the recorder checked below.
    SyncGuard::runAsRemote([&] {
        for (const Product &product : {older, newer, unstamped, other})
            products->save(product);
    });

    products->dedupeByNameAndCategory();

    QStringList ids;
    for (const Product &product : products->getAll())
        ids << product.id;
    // b has the later time and wins over a. c has no time and loses to both, and d is alone in its
    // group.
    EXPECT_EQ(ids, (QStringList{u"b"_s, u"d"_s}));
    // Outside a remote apply each delete is sent, newest kept first, then in store order.
    EXPECT_EQ(sync.pushed, (QStringList{u"product delete a"_s, u"product delete c"_s}));
}

TEST_F(ProductStoreTest, LookUpsByNameCategoryAndCode)
{
    Product first = dish(u"a"_s, u"Paneer Tikka"_s, u"Starters"_s);
    // The blanks around the code and its capitals must not matter: the lookup for "pt-1" below
    // still finds this product.
    first.productCode = u"  PT-1 "_s;
    Product blank = dish(u"b"_s, u"Dal"_s, u"Main Course"_s);
    blank.productCode = u"   "_s;
    products->save(first);
    products->save(blank);

    EXPECT_EQ(products->findByNameAndCategory(u" paneer TIKKA"_s, u"starters "_s)->id, u"a"_s);
    EXPECT_FALSE(products->findByNameAndCategory(u"Paneer Tikka"_s, u"Soups"_s));
    EXPECT_EQ(products->findByProductCode(u"pt-1"_s)->id, u"a"_s);
    // b is stored with a blank code, so this would find it if blank codes were compared like
    // others. A blank or empty code matches nothing.
    EXPECT_FALSE(products->findByProductCode(u"   "_s));
    EXPECT_FALSE(products->findByProductCode(u""_s));
}

TEST_F(ProductStoreTest, GroupingKeepsFirstAppearanceAndPutsBlankCategoriesUnderUncategorized)
{
    Product blank = dish(u"c"_s, u"Water"_s, u"Drinks"_s);
    blank.category = u"   "_s; // stored as written: the map writer only renames an empty text
    SyncGuard::runAsRemote([&] {
        products->save(dish(u"a"_s, u"Paneer Tikka"_s, u"Starters"_s));
        // The leading blank is deliberate: grouping takes the category as written, unlike
        // findByNameAndCategory, which ignores outer blanks.
        products->save(dish(u"b"_s, u"Chilli Paneer"_s, u" Starters"_s));
        products->save(blank);
        products->save(dish(u"d"_s, u"Chicken 65"_s, u"Starters"_s));
    });

    const auto groups = products->getGroupedByCategory();
    // Four products make three groups: a and d share "Starters", while b and c each have their
    // own.
    ASSERT_EQ(groups.size(), 3);
    EXPECT_EQ(groups[0].first, u"Starters"_s);
    // Chicken 65 comes last in the store but joins the group opened by the first product, so a
    // group's place depends on its first member only.
    EXPECT_EQ(names(groups[0].second), (QStringList{u"Paneer Tikka"_s, u"Chicken 65"_s}));
    EXPECT_EQ(groups[1].first, u" Starters"_s);
    EXPECT_EQ(groups[2].first, u"Uncategorized"_s);
}
