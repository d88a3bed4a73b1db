#include "features/cloud/sync_fixture.h"

#include "core/exceptions/app_exception.h"
#include "core/storage/secure_storage.h"
#include "core/sync/sync_clock.h"
#include "core/sync/sync_guard.h"
#include "features/cloud/api_client.h"
#include "features/cloud/vendor_data_sync_service.h"
#include "features/cloud/vendor_data_repository.h"
#include "features/settings/pin_hash_store.h"
#include "support/caught_up_status.h"
#include "support/log_capture.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

QJsonObject tableMap(int number)
{
    TableModel table;
    table.tableNumber = number;
    table.floorId = u"floor_1"_s;
    table.updatedAt = QDateTime(QDate(2026, 12, 1), QTime(9, 0), Qt::UTC);
    return table.toMap();
}

Product product(const QString &id, const QString &name, double price = 100)
{
    Product p(name, price, u"Starters"_s, u"Food"_s, FoodType::veg);
    p.id = id;
    return p;
}

// The download under test answers what the test sets (or throws), and runs `meanwhile` while
// the answer "travels".
class BootstrapTest : public SyncFixture
{
protected:
    void SetUp() override
    {
        SyncFixture::SetUp();
        DeviceSyncBroadcaster::setInstance(&sync);
        VendorDataBootstrapService::Options options;
        options.download = [this]() -> QCoro::Task<QJsonObject> {
            ++downloads;
            steps << u"download"_s;
            if (meanwhile)
                meanwhile();
            if (failDownload)
                throw AppException(u"No connection"_s);
            co_return QJsonObject(answer);
        };
        options.flush = [this]() -> QCoro::Task<> {
            ++flushes;
            steps << u"flush"_s;
            co_return;
        };
        options.interval = 20ms;
        bootstrap = std::make_unique<VendorDataBootstrapService>(options, owners);
    }
    void TearDown() override
    {
        bootstrap.reset();
        SyncFixture::TearDown();
    }
    void refresh() { syncWait(bootstrap->refreshNow()); }
    // A product saved here, as the cloud account holds it too.
    void saveProduct(const Product &p) { products->save(p); }
    [[nodiscard]] QList<int> tableNumbers() const
    {
        QList<int> numbers;
        for (const TableModel &t : tables->getTables())
            numbers << t.tableNumber;
        return numbers;
    }

    QJsonObject answer;
    std::function<void()> meanwhile;
    bool failDownload = false;
    int downloads = 0;
    int flushes = 0;
    QStringList steps; // "flush" and "download", in order
    std::unique_ptr<VendorDataBootstrapService> bootstrap;
};

// The download through the cloud account's REST path: the application's HTTP client, signed in
// to the fixture's account, asks the loopback cloud, which answers what the account holds (what
// its devices pushed), or the answer a test sets in its place.
class CloudBootstrapTest : public SyncFixture
{
protected:
    void SetUp() override
    {
        SyncFixture::SetUp();
        SecureStorage::resetForTesting();
        DeviceSyncBroadcaster::setInstance(&sync);
        ApiClient::setCloudApiRoot(server.apiRoot());
        keychain.entries.insert(QString::fromLatin1(SecureStorage::SessionToken), token);
        server.requireSignedIn(true);
        cloud = std::make_unique<VendorDataRepository>(ApiClient::client());
        VendorDataBootstrapService::Options options;
        options.download = [this] {
            return cloud->bootstrap(VendorDataBootstrapService::newsCursor());
        };
        options.flush = []() -> QCoro::Task<> { co_return; };
        bootstrap = std::make_unique<VendorDataBootstrapService>(options, owners);
    }
    void TearDown() override
    {
        bootstrap.reset();
        ApiClient::setCloudApiRoot({});
        SecureStorage::resetForTesting();
        SyncFixture::TearDown();
    }
    // Another device of the account pushed this record.
    void cloudHolds(const QString &kind, const QJsonObject &map)
    {
        ASSERT_TRUE(syncWait(cloud->upsert(kind, map)));
    }
    [[nodiscard]] QList<int> tableNumbers() const
    {
        QList<int> numbers;
        for (const TableModel &t : tables->getTables())
            numbers << t.tableNumber;
        return numbers;
    }

    std::unique_ptr<VendorDataRepository> cloud;
    std::unique_ptr<VendorDataBootstrapService> bootstrap;
};

} // namespace

TEST_F(CloudBootstrapTest, SignInDownloadsWhatTheAccountHoldsOntoAnEmptyDevice)
{
    cloudHolds(u"table"_s, tableMap(1));
    cloudHolds(u"table"_s, tableMap(2));
    cloudHolds(u"floor"_s, Floor(u"floor_1"_s, u"Ground Floor"_s, {1, 2}).toMap());
    cloudHolds(u"product"_s, product(u"p1"_s, u"Tea"_s).toMap());
    syncWait(bootstrap->bootstrapIfNeeded());
    EXPECT_EQ(tableNumbers(), (QList<int>{1, 2}));
    EXPECT_EQ(floors->getById(u"floor_1"_s)->tableNumbers, (QList<int>{1, 2}));
    ASSERT_TRUE(products->getById(u"p1"_s).has_value());
    EXPECT_EQ(products->getById(u"p1"_s)->name, u"Tea"_s);
    // Applied as the account's own data: nothing went back.
    EXPECT_TRUE(sync.pushed.isEmpty());
    EXPECT_TRUE(sync.broadcast.isEmpty());

    // A device with tables downloads nothing at sign-in.
    cloudHolds(u"table"_s, tableMap(3));
    syncWait(bootstrap->bootstrapIfNeeded());
    EXPECT_EQ(tableNumbers(), (QList<int>{1, 2}));
}

TEST_F(CloudBootstrapTest, OnlyAListOfAKindRemovesRecordsOfThatKind)
{
    struct Case
    {
        const char *name;
        QJsonObject answer; // empty: the account's own answer (it holds nothing)
        bool removed;
    };
    const Case cases[] = {
        {"keys missing", QJsonObject{{u"floors"_s, QJsonArray{}}}, false},
        {"null lists",
         QJsonObject{{u"tables"_s, QJsonValue::Null}, {u"products"_s, QJsonValue::Null},
                     {u"activeOrders"_s, QJsonValue::Null}},
         false},
        {"the account's empty lists", QJsonObject{}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TableModel table = TableModel::fromMap(JsonDocument::fromObject(tableMap(7)).root());
        SyncGuard::runAsRemote([&] {
            tables->save(table);
            products->save(product(u"p1"_s, u"Tea"_s));
            orders->save(RestaurantOrder::create(u"ORD-1"_s, OrderContext(),
                                                 QDateTime(QDate(2026, 12, 1), QTime(9, 0))));
        });
        server.setBootstrap(c.answer);
        syncWait(bootstrap->refreshNow());
        EXPECT_EQ(tableNumbers().isEmpty(), c.removed);
        EXPECT_EQ(!products->getById(u"p1"_s).has_value(), c.removed);
        // A running order is not among them: absence from a list is no news of its end.
        EXPECT_TRUE(orders->getById(u"ORD-1"_s).has_value());
    }
}

// A running order leaves this device only on the account's news of its end, read from where the
// last download left off: the closed copy (the bill's end is told, not inferred) or the delete.
// One the account merely does not list (another device's, not yet pushed) stays with its table.
TEST_F(CloudBootstrapTest, ARunningOrderLeavesOnlyOnTheAccountsNewsOfItsEnd)
{
    const auto runningOn = [](const QString &id, int table) {
        RestaurantOrder order = RestaurantOrder::create(
            id, OrderContext::dineIn(QString::number(table)), QDateTime::currentDateTime());
        CartItem tea;
        tea.product.id = u"p-tea"_s;
        tea.product.name = u"Tea"_s;
        order.items = {tea};
        order.finalTotal = 50.0;
        order.updatedAt = QDateTime::currentDateTimeUtc().addSecs(-60);
        return order;
    };
    const RestaurantOrder settledElsewhere = runningOn(u"ORD-X"_s, 2);
    // An empty bill: a bill with lines ends by a close, never by a delete.
    const RestaurantOrder deletedElsewhere =
        runningOn(u"ORD-Z"_s, 3).copyWith({.items = QList<CartItem>{}});
    const RestaurantOrder notPushedYet = runningOn(u"ORD-Y"_s, 5);
    cloudHolds(u"order"_s, settledElsewhere.toMap());
    cloudHolds(u"order"_s, deletedElsewhere.toMap());
    // Another till's order that reached this one over the device socket only.
    TableModel five = TableModel::fromMap(JsonDocument::fromObject(tableMap(5)).root());
    five.markRunning(notPushedYet.orderId, QDateTime::currentDateTime());
    five.updatedAt = QDateTime::currentDateTimeUtc().addSecs(-60);
    cloudHolds(u"table"_s, five.toMap());
    SyncGuard::runAsRemote([&] { orders->save(notPushedYet); });
    syncWait(bootstrap->refreshNow());
    ASSERT_TRUE(orders->getById(u"ORD-X"_s));
    ASSERT_TRUE(orders->getById(u"ORD-Z"_s));
    const std::optional<qint64> cursor = VendorDataBootstrapService::newsCursor();
    ASSERT_TRUE(cursor.has_value());

    RestaurantOrder paid = settledElsewhere;
    paid.status = OrderStatus::paid;
    paid.paymentEntries = {PaymentEntry{PaymentMethod::cash, 50.0}};
    paid.updatedAt = QDateTime::currentDateTimeUtc().addSecs(-5);
    cloudHolds(u"order"_s, paid.toMap());
    syncWait(cloud->remove(u"order"_s, u"ORD-Z"_s));
    QSignalSpy closed(orders.get(), &OrderRepository::closedElsewhere);
    QSignalSpy deleted(orders.get(), &OrderRepository::deletedElsewhere);
    syncWait(bootstrap->refreshNow());

    EXPECT_FALSE(orders->getById(u"ORD-X"_s));
    EXPECT_EQ(orders->closedStatus(u"ORD-X"_s), OrderStatus::paid);
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(orders->getById(u"ORD-Z"_s));
    EXPECT_EQ(deleted.count(), 1);
    EXPECT_TRUE(orders->getById(u"ORD-Y"_s));
    EXPECT_EQ(tables->getTable(5)->activeOrderId, u"ORD-Y"_s);
    EXPECT_GT(*VendorDataBootstrapService::newsCursor(), *cursor);

    // Read once: the next download brings no news again.
    syncWait(bootstrap->refreshNow());
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(deleted.count(), 1);
    EXPECT_TRUE(orders->getById(u"ORD-Y"_s));
    EXPECT_TRUE(sync.pushed.isEmpty());
}

TEST_F(CloudBootstrapTest, ATableDeletedInTheCloudGoesUnlessThisDeviceOwesItsChange)
{
    for (int n : {3, 5, 7, 9})
        cloudHolds(u"table"_s, tableMap(n));
    syncWait(bootstrap->refreshNow());
    ASSERT_EQ(tableNumbers(), (QList<int>{3, 5, 7, 9}));

    // Another device deletes 3 and 7; this one still owes the cloud 7's upsert and 9's delete.
    syncWait(cloud->remove(u"table"_s, u"3"_s));
    syncWait(cloud->remove(u"table"_s, u"7"_s));
    Outbox().enqueue(Outbox::upsertKey(u"table"_s, u"7"_s));
    SyncGuard::runAsRemote([&] { tables->remove(9, tables->getTable(9)->updatedAt); });
    Outbox().enqueue(Outbox::deleteKey(u"table"_s, u"9"_s));
    sync.clear();
    syncWait(bootstrap->refreshNow());
    EXPECT_EQ(tableNumbers(), (QList<int>{5, 7}));
    EXPECT_TRUE(sync.pushed.isEmpty());
    EXPECT_TRUE(sync.broadcast.isEmpty());
}

TEST_F(BootstrapTest, SignInDownloadsOnlyOntoAnEmptyDevice)
{
    answer = {{u"tables"_s, QJsonArray{tableMap(1)}}};
    syncWait(bootstrap->bootstrapIfNeeded());
    EXPECT_EQ(downloads, 1);
    EXPECT_EQ(tableNumbers(), QList<int>{1});

    syncWait(bootstrap->bootstrapIfNeeded()); // one table: nothing
    EXPECT_EQ(downloads, 1);

    tables->remove(1);
    saveProduct(product(u"p1"_s, u"Tea"_s)); // one product: nothing
    syncWait(bootstrap->bootstrapIfNeeded());
    EXPECT_EQ(downloads, 1);

    // A failure is logged, never thrown.
    products->remove(u"p1"_s);
    failDownload = true;
    LogCapture log;
    syncWait(bootstrap->bootstrapIfNeeded());
    EXPECT_EQ(log.matching(u"Vendor data bootstrap failed: No connection"_s).size(), 1);
}

TEST_F(BootstrapTest, RecordsGoneFromTheCloudGoUnlessTheirUpsertIsOwed)
{
    for (int n : {3, 7, 9}) {
        TableModel t = TableModel::fromMap(JsonDocument::fromObject(tableMap(n)).root());
        SyncGuard::runAsRemote([&] { tables->save(t); });
    }
    Outbox().enqueue(Outbox::upsertKey(u"table"_s, u"7"_s));
    sync.clear();
    answer = {{u"tables"_s, QJsonArray{tableMap(9)}}};
    refresh();
    EXPECT_EQ(tableNumbers(), (QList<int>{7, 9}));
    EXPECT_TRUE(sync.pushed.isEmpty());
    EXPECT_TRUE(sync.broadcast.isEmpty());
}

TEST_F(BootstrapTest, OnlyAListOfAKindSaysWhatTheCloudHolds)
{
    struct Case
    {
        const char *name;
        QJsonObject answer;
        bool removed;
    };
    const Case cases[] = {
        {"missing keys", QJsonObject{}, false},
        {"null lists", QJsonObject{{u"tables"_s, QJsonValue::Null}, {u"products"_s, QJsonValue::Null},
                                   {u"activeOrders"_s, QJsonValue::Null}}, false},
        {"empty lists", QJsonObject{{u"tables"_s, QJsonArray{}}, {u"products"_s, QJsonArray{}},
                                    {u"activeOrders"_s, QJsonArray{}}}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto old = QDateTime(QDate(2026, 12, 1), QTime(9, 0), Qt::UTC);
        TableModel t = TableModel::fromMap(JsonDocument::fromObject(tableMap(3)).root());
        SyncGuard::runAsRemote([&] { tables->save(t); });
        Product p = product(u"p1"_s, u"Tea"_s);
        p.updatedAt = old;
        SyncGuard::runAsRemote([&] { products->save(p); });
        RestaurantOrder order = RestaurantOrder::create(u"ORD-1"_s, OrderContext(), old.toLocalTime());
        order.updatedAt = old;
        SyncGuard::runAsRemote([&] { orders->save(order); });
        settings->updateSettings([](AppSettings s) {
            s.upiVpaId = u"mine@upi"_s;
            return s;
        });

        answer = c.answer;
        refresh();
        EXPECT_EQ(tables->getTable(3).has_value(), !c.removed);
        EXPECT_EQ(products->getById(u"p1"_s).has_value(), !c.removed);
        EXPECT_TRUE(orders->getById(u"ORD-1"_s).has_value()); // not listed is not ended
        EXPECT_EQ(settings->getSettings().upiVpaId, u"mine@upi"_s);
    }
}

TEST_F(BootstrapTest, ARecordWhoseDeleteIsOwedIsNotBroughtBack)
{
    Outbox().enqueue(Outbox::deleteKey(u"table"_s, u"7"_s));
    Outbox().enqueue(Outbox::deleteKey(u"product"_s, u"p1"_s));
    answer = {{u"tables"_s, QJsonArray{tableMap(7), tableMap(8)}},
              {u"products"_s, QJsonArray{product(u"p1"_s, u"Tea"_s).toMap(),
                                         product(u"p2"_s, u"Coffee"_s).toMap()}}};
    refresh();
    EXPECT_EQ(tableNumbers(), QList<int>{8});
    EXPECT_FALSE(products->getById(u"p1"_s).has_value());
    EXPECT_TRUE(products->getById(u"p2"_s).has_value());
}

TEST_F(BootstrapTest, AProductOfTheSameNameAndCategoryKeepsItsLocalId)
{
    saveProduct(product(u"p-local"_s, u"Paneer Tikka "_s, 180));
    Product incoming = product(u"p-cloud"_s, u"paneer tikka"_s, 220);
    incoming.category = u" starters"_s;
    incoming.updatedAt = products->getById(u"p-local"_s)->updatedAt->addSecs(1);
    answer = {{u"products"_s, QJsonArray{incoming.toMap()}}};
    refresh();
    const QList<Product> all = products->getAll();
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all[0].id, u"p-local"_s);
    EXPECT_EQ(all[0].price, 220);
}

TEST_F(BootstrapTest, SampleMenuProductsAreNeverRemoved)
{
    Product trial = product(u"sample"_s, u"Masala Dosa"_s);
    trial.isTrial = true;
    trial.updatedAt = QDateTime(QDate(2026, 12, 1), QTime(9, 0), Qt::UTC);
    Product plain = product(u"plain"_s, u"Idli"_s);
    plain.updatedAt = trial.updatedAt;
    SyncGuard::runAsRemote([&] {
        products->save(trial);
        products->save(plain);
    });
    answer = {{u"products"_s, QJsonArray{}}};
    refresh();
    EXPECT_TRUE(products->getById(u"sample"_s).has_value());
    EXPECT_FALSE(products->getById(u"plain"_s).has_value());
}

TEST_F(BootstrapTest, RecordsSavedWhileTheAnswerTravelsStay)
{
    // Saved here after the download was asked for; their upserts were accepted meanwhile (the
    // recorder queues nothing), so nothing in the outbox speaks for them.
    meanwhile = [this] {
        orders->save(RestaurantOrder::create(u"ORD-NEW"_s, OrderContext(), QDateTime::currentDateTime()));
        addTable(4);
        saveProduct(product(u"p-new"_s, u"Lassi"_s));
    };
    answer = {{u"tables"_s, QJsonArray{}}, {u"activeOrders"_s, QJsonArray{}},
              {u"products"_s, QJsonArray{}}};
    refresh();
    EXPECT_TRUE(orders->getById(u"ORD-NEW"_s).has_value());
    EXPECT_FALSE(orders->hasTombstone(u"ORD-NEW"_s));
    EXPECT_EQ(tableNumbers(), QList<int>{4});
    EXPECT_TRUE(products->getById(u"p-new"_s).has_value());

    // At the next refresh they are older than the request and go as any other; a running
    // order goes only on news of its end.
    meanwhile = nullptr;
    refresh();
    EXPECT_TRUE(orders->getById(u"ORD-NEW"_s).has_value());
    EXPECT_TRUE(tableNumbers().isEmpty());
}

// The default layout is no data of the account's: a download removes the default tables the
// account does not list (unless their upsert is still owed), and the account's copy of a table
// wins over the default one.
TEST_F(BootstrapTest, TheDefaultLayoutGivesWayToTheAccountsTables)
{
    TableModel accounts;
    accounts.tableNumber = 7;
    accounts.floorId = u"floor_1"_s;
    accounts.qrToken = u"printed-token-7"_s;
    accounts.updatedAt = QDateTime::currentDateTimeUtc().addSecs(-3600);
    struct Case
    {
        const char *name;
        bool laidOutWhileTheAnswerTravels;
        QList<int> kept;
    };
    const Case cases[] = {
        {"laid out before", false, {7}},
        {"laid out while the answer travels", true, {7}},
    };
    // A fresh device: no floors, no tables; then its default layout.
    // (Removed as deletes from elsewhere stamped as the copies they remove.)
    const auto layOut = [this] {
        for (const TableModel &t : tables->getTables())
            SyncGuard::runAsRemote([&] { tables->remove(t.tableNumber, t.updatedAt); });
        for (const Floor &f : floors->getAll())
            SyncGuard::runAsRemote([&] { syncWait(floors->remove(f.id, f.updatedAt)); });
        syncWait(floors->seedDefaultFloorsIfEmpty());
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const TableModel &t : tables->getTables())
            SyncGuard::runAsRemote([&] { tables->remove(t.tableNumber, t.updatedAt); });
        if (c.laidOutWhileTheAnswerTravels)
            meanwhile = layOut;
        else
            layOut();
        ASSERT_EQ(c.laidOutWhileTheAnswerTravels ? 0 : 20, tableNumbers().size());
        answer = {{u"tables"_s, QJsonArray{accounts.toMap()}}};
        refresh();
        meanwhile = nullptr;
        EXPECT_EQ(tableNumbers(), c.kept);
        EXPECT_EQ(tables->getTable(7)->qrToken, u"printed-token-7"_s);
    }

    // A default table whose upsert is still owed stays until the account has answered it.
    layOut();
    Outbox().enqueue(Outbox::upsertKey(u"table"_s, u"3"_s));
    refresh();
    EXPECT_EQ(tableNumbers(), (QList<int>{3, 7}));
}

TEST_F(BootstrapTest, SignInDownloadsOntoADeviceHoldingOnlyTheDefaultLayout)
{
    syncWait(floors->seedDefaultFloorsIfEmpty());
    ASSERT_EQ(tableNumbers().size(), 20);
    EXPECT_TRUE(bootstrap->looksEmpty());
    answer = {{u"tables"_s, QJsonArray{tableMap(31)}},
              {u"products"_s, QJsonArray{product(u"p1"_s, u"Tea"_s).toMap()}}};
    syncWait(bootstrap->bootstrapIfNeeded());
    EXPECT_EQ(downloads, 1);
    EXPECT_EQ(tableNumbers(), QList<int>{31});
    EXPECT_TRUE(products->getById(u"p1"_s).has_value());
    EXPECT_FALSE(bootstrap->looksEmpty());
}

// Stock travels as movements. The account's figure holds every movement it accepted; a
// movement made here that it has not accepted yet is added to it, never lost under it.
TEST_F(BootstrapTest, StockIsTheAccountsFigurePlusTheMovementsNotYetSentFromHere)
{
    Product tea = product(u"p1"_s, u"Tea"_s);
    tea.trackInventory = true;
    tea.stockQuantity = 10;
    Product coffee = product(u"p2"_s, u"Coffee"_s);
    coffee.trackInventory = true;
    coffee.stockQuantity = 10;
    SyncGuard::runAsRemote([&] { products->saveAll({tea, coffee}, {}); });

    // A till offline from the account: its sale of 2 teas and its wastage of 1 stay queued.
    VendorDataSyncService offline(nullptr, {}, []() -> QCoro::Task<bool> { co_return false; });
    StockMovementService tillMovements(box(StockMovementService::BoxName), &offline);
    ProductService till(box(ProductService::BoxName), box(ProductService::CategoriesBoxName),
                        &tillMovements, &sync);
    till.setActorSource([] { return QString(); });
    till.adjustStock(u"p1"_s, -2, StockChangeReason::sale, std::nullopt, u"ORD-1"_s);
    till.recordCount(u"p1"_s, 7, u"spilt"_s);
    ASSERT_EQ(products->getById(u"p1"_s)->stockQuantity, 7);
    ASSERT_EQ(offline.pendingEvents().size(), 2);

    // Meanwhile another till received 5 teas and sold 4 coffees; it renamed the tea.
    Product accountsTea = tea;
    accountsTea.name = u"Masala Tea"_s;
    accountsTea.updatedAt = products->getById(u"p1"_s)->updatedAt->addSecs(1);
    accountsTea.stockQuantity = 15;
    Product accountsCoffee = coffee;
    accountsCoffee.stockQuantity = 6;
    answer = {{u"products"_s, QJsonArray{accountsTea.toMap(), accountsCoffee.toMap()}}};
    refresh();
    EXPECT_EQ(products->getById(u"p1"_s)->stockQuantity, 15 - 2 - 1);
    EXPECT_EQ(products->getById(u"p1"_s)->name, u"Masala Tea"_s);
    EXPECT_EQ(products->getById(u"p2"_s)->stockQuantity, 6);

    // Once the account has accepted them, its figure is the whole count.
    box(Outbox::BoxName).putValue(QString::fromLatin1(VendorDataSyncService::PendingEventsKey),
                                  QJsonArray{});
    accountsTea.stockQuantity = 12;
    answer = {{u"products"_s, QJsonArray{accountsTea.toMap(), accountsCoffee.toMap()}}};
    refresh();
    EXPECT_EQ(products->getById(u"p1"_s)->stockQuantity, 12);
}

// What this device still owes the account for a product is sent first: a download does not
// replace it meanwhile.
TEST_F(BootstrapTest, AProductWhoseChangeIsOwedIsNotReplaced)
{
    Product tea = product(u"p1"_s, u"Tea"_s, 50);
    saveProduct(tea);
    Outbox().enqueue(Outbox::upsertKey(u"product"_s, u"p1"_s));
    Product accounts = tea;
    accounts.price = 70;
    accounts.updatedAt = products->getById(u"p1"_s)->updatedAt->addSecs(1);
    answer = {{u"products"_s, QJsonArray{accounts.toMap()}}};
    refresh();
    EXPECT_EQ(products->getById(u"p1"_s)->price, 50);

    Outbox().dequeue(Outbox::upsertKey(u"product"_s, u"p1"_s)); // sent, and the account answered
    refresh();
    EXPECT_EQ(products->getById(u"p1"_s)->price, 70);
}

TEST_F(BootstrapTest, ARefreshThatChangesNothingWritesNothing)
{
    saveProduct(product(u"p1"_s, u"Tea"_s));
    saveProduct(product(u"p2"_s, u"Coffee"_s));
    addTable(1);
    syncWait(floors->save(Floor(u"floor_1"_s, u"Ground Floor"_s, {1})));
    orders->save(RestaurantOrder::create(u"ORD-1"_s, OrderContext(), QDateTime::currentDateTime()));
    QJsonArray productMaps;
    for (const Product &p : products->getAll())
        productMaps << p.toMap();
    answer = {{u"products"_s, productMaps},
              {u"tables"_s, QJsonArray{tables->getTable(1)->toMap()}},
              {u"floors"_s, QJsonArray{floors->getById(u"floor_1"_s)->toMap()}},
              {u"activeOrders"_s, QJsonArray{orders->getById(u"ORD-1"_s)->toMap()}},
              // The account's settings come with its PIN hashes: the owner's as stored here,
              // the manager's unset on both sides.
              {u"settings"_s, QJsonObject{{u"upiVpaId"_s, settings->getSettings().upiVpaId},
                                          {u"ownerPinHash"_s, u"owner-hash"_s},
                                          {u"managerPinHash"_s, u""_s}}}};
    syncWait(PinHashStore::instance().save(PinKind::owner, u"owner-hash"_s));
    keychain.calls.clear();
    const int menuVersion = products->menuVersion();

    std::vector<std::unique_ptr<QSignalSpy>> writes;
    for (const char *name : {ProductService::BoxName, FloorService::BoxName, TableService::BoxName,
                             OrderRepository::BoxName})
        writes.push_back(std::make_unique<QSignalSpy>(&box(name), &Store::changed));
    QSignalSpy settingsWrites(settings.get(), &SettingsService::settingsChanged);
    sync.clear();

    refresh();
    for (const auto &spy : writes)
        EXPECT_EQ(spy->count(), 0);
    EXPECT_EQ(settingsWrites.count(), 0);
    EXPECT_EQ(products->menuVersion(), menuVersion);
    EXPECT_TRUE(sync.pushed.isEmpty());
    // The credential entries were read, never written again.
    EXPECT_TRUE(keychain.calls.filter(QRegularExpression(u"^(write|remove|delete)"_s)).isEmpty())
        << keychain.calls.join(u", "_s).toStdString();

    // A hash that did change is stored.
    answer[u"settings"_s] = QJsonObject{{u"ownerPinHash"_s, u"new-owner-hash"_s}};
    refresh();
    EXPECT_EQ(syncWait(PinHashStore::instance().read(PinKind::owner)).hash, u"new-owner-hash"_s);
}

TEST_F(BootstrapTest, ARunningOrderIsReplacedOnlyByALaterCopy)
{
    const QDateTime at(QDate(2026, 12, 1), QTime(9, 0), Qt::UTC);
    struct Case
    {
        const char *name;
        std::optional<QDateTime> incomingAt;
        bool replaced;
    };
    const Case cases[] = {
        {"earlier", at.addSecs(-60), false},
        // Stamped alike: the copy CopyTie ranks first stands ("from the cloud" over "as stored").
        {"the same moment", at, true},
        {"later", at.addSecs(60), true},
        {"without a time", std::nullopt, false}, // never over a stamped copy
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = u"ORD-"_s + QString::fromLatin1(c.name);
        RestaurantOrder stored = RestaurantOrder::create(id, OrderContext(), at.toLocalTime());
        stored.comments = u"as stored"_s;
        stored.updatedAt = at;
        SyncGuard::runAsRemote([&] { orders->save(stored); });
        RestaurantOrder incoming = stored;
        incoming.comments = u"from the cloud"_s;
        incoming.updatedAt = c.incomingAt;
        answer = {{u"activeOrders"_s, QJsonArray{incoming.toMap()}}};
        refresh();
        EXPECT_EQ(orders->getById(id)->comments,
                  c.replaced ? u"from the cloud"_s : u"as stored"_s);
    }
}

// A device whose clock runs behind the account's: a running order the account no longer lists,
// stamped (on the account's clock) before the download was asked for, goes as on any device.
TEST_F(BootstrapTest, ARunningOrderTheAccountClosedGoesOnADeviceWhoseClockIsBehind)
{
    const QDateTime device = QDateTime::currentDateTimeUtc();
    SyncClock::instance().setDeviceClock([device] { return device; });
    SyncClock::instance().observeAccountTime(device.addSecs(150)); // this clock: 150 s behind
    RestaurantOrder stored =
        RestaurantOrder::create(u"ORD-paid-elsewhere"_s, OrderContext(), device.toLocalTime());
    stored.updatedAt = device.addSecs(140); // 10 s before asking, on the account's clock
    SyncGuard::runAsRemote([&] { orders->save(stored); });
    ASSERT_TRUE(orders->getById(stored.orderId));
    // The account's news of its end: its closed copy, whatever its stamp.
    RestaurantOrder paid = stored;
    paid.status = OrderStatus::paid;
    paid.updatedAt = device.addSecs(100);
    answer = {{u"activeOrders"_s, QJsonArray{}}, {u"closedOrders"_s, QJsonArray{paid.toMap()}}};

    refresh();

    EXPECT_FALSE(orders->getById(stored.orderId));
    EXPECT_EQ(orders->closedStatus(stored.orderId), OrderStatus::paid);
    SyncClock::resetForTesting();
}

TEST_F(BootstrapTest, AFloorListingATableThatIsGoneIsSavedWithoutItAndSent)
{
    answer = {{u"tables"_s, QJsonArray{tableMap(1), tableMap(3)}},
              {u"floors"_s, QJsonArray{Floor(u"floor_1"_s, u"Ground Floor"_s, {1, 2, 3}).toMap()}}};
    refresh();
    EXPECT_EQ(floors->getById(u"floor_1"_s)->tableNumbers, (QList<int>{1, 3}));
    EXPECT_EQ(sync.pushed, QStringList{u"floor floor_1"_s});
    EXPECT_EQ(sync.broadcast, QStringList{u"floor floor_1"_s});
}

// A table the download listed but could not read may still be at the account: the floors keep
// it, so no till drops it from a floor (and sends that on) for one unreadable copy.
TEST_F(BootstrapTest, AFloorKeepsATableTheDownloadListedButCouldNotRead)
{
    QJsonObject three = tableMap(3);
    three.insert(u"tableNumber"_s, u"3"_s);
    struct Case
    {
        const char *name;
        QString floorId;
        QJsonValue unreadable;
        QList<int> kept;
    };
    const Case cases[] = {
        {"a table number as text", u"floor_1"_s, three, {1, 3}},
        {"an element that is not a map", u"floor_2"_s, u"junk"_s, {1, 2, 3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sync.clear();
        answer = {
            {u"tables"_s, QJsonArray{tableMap(1), c.unreadable}},
            {u"floors"_s, QJsonArray{Floor(c.floorId, u"Ground Floor"_s, {1, 2, 3}).toMap()}}};
        refresh();
        EXPECT_EQ(tableNumbers(), QList<int>{1});
        EXPECT_EQ(floors->getById(c.floorId)->tableNumbers, c.kept);
        EXPECT_EQ(sync.pushed.contains(u"floor "_s + c.floorId), c.kept.size() < 3);
    }
}

// Each tick first sends what this device owes, so that the download brings it back rather than
// an older copy; a failed download is logged.
TEST_F(BootstrapTest, EachTickFlushesThenDownloads)
{
    failDownload = true;
    LogCapture log;
    QSignalSpy ticks(bootstrap.get(), &VendorDataBootstrapService::periodicRefreshDone);
    bootstrap->stopPeriodicRefresh();
    bootstrap->startPeriodicRefresh();
    bootstrap->startPeriodicRefresh();
    ASSERT_TRUE(ticks.wait(5000));
    bootstrap->stopPeriodicRefresh();
    EXPECT_FALSE(bootstrap->isPeriodicRefreshRunning());
    EXPECT_EQ(flushes, ticks.count());
    EXPECT_EQ(downloads, ticks.count());
    ASSERT_GE(steps.size(), 2);
    EXPECT_EQ(steps.mid(0, 2), (QStringList{u"flush"_s, u"download"_s}));
    EXPECT_GE(log.matching(u"Periodic vendor data refresh failed: No connection"_s).size(), 1);

    // Any download, not only the tick's.
    steps.clear();
    failDownload = false;
    refresh();
    EXPECT_EQ(steps, (QStringList{u"flush"_s, u"download"_s}));
}

// A whole download catches the device up for the sync channel's connection it was asked on (the
// periodic one too), never for a connection made while its answer travelled.
TEST_F(BootstrapTest, AWholeDownloadCatchesUpTheConnectionItWasAskedOn)
{
    CaughtUpStatus status(false);
    DeviceSyncStatus::setInstance(&status);
    const auto restore = qScopeGuard([] { DeviceSyncStatus::setInstance(nullptr); });
    answer = {{u"tables"_s, QJsonArray{tableMap(1)}}};

    refresh(); // the channel is down: nothing to catch up
    EXPECT_FALSE(status.caughtUp());

    status.reconnect();
    meanwhile = [&] { status.reconnect(); }; // dropped and back while the answer travels
    refresh();
    EXPECT_FALSE(status.caughtUp());

    meanwhile = {};
    failDownload = true;
    EXPECT_ANY_THROW(refresh());
    EXPECT_FALSE(status.caughtUp());

    failDownload = false;
    refresh();
    EXPECT_TRUE(status.caughtUp());
}

// One record of the account's answer that cannot be read (a bare void state kept as an order,
// an element that is no map) is skipped with one log line; every other record still lands.
TEST_F(CloudBootstrapTest, AnUnreadableRecordIsSkippedAndTheRestOfTheDownloadApplied)
{
    const RestaurantOrder running = RestaurantOrder::create(
        u"ORD-1"_s, OrderContext::quickBill(), QDateTime(QDate(2026, 12, 1), QTime(9, 0)));
    RoomModel room;
    room.roomNumber = u"101"_s;
    room.roomType = u"Deluxe"_s;
    RoomBookingModel stay;
    stay.bookingId = u"b1"_s;
    stay.roomNumber = u"101"_s;
    stay.guestName = u"Ravi Kumar"_s;
    stay.checkIn = QDateTime(QDate(2026, 12, 1), QTime(8, 0), Qt::UTC);
    const QJsonValue notAMap = u"not a map"_s;
    server.setBootstrap(QJsonObject{
        {u"floors"_s, QJsonArray{notAMap, Floor(u"floor_1"_s, u"Ground Floor"_s, {1}).toMap()}},
        {u"tables"_s, QJsonArray{QJsonObject{{u"tableNumber"_s, u"one"_s}}, notAMap, tableMap(1)}},
        {u"activeOrders"_s,
         QJsonArray{QJsonObject{{u"orderId"_s, u"ROOM-b0"_s}, {u"voided"_s, true}}, notAMap,
                    running.toMap()}},
        {u"products"_s, QJsonArray{notAMap, product(u"p1"_s, u"Tea"_s).toMap()}},
        {u"rooms"_s, QJsonArray{notAMap, room.toMap()}},
        {u"roomBookings"_s, QJsonArray{notAMap, stay.toMap()}},
    });
    LogCapture log;
    syncWait(bootstrap->refreshNow());

    EXPECT_TRUE(floors->getById(u"floor_1"_s).has_value());
    EXPECT_EQ(tableNumbers(), QList<int>{1});
    EXPECT_TRUE(orders->getById(u"ORD-1"_s).has_value());
    EXPECT_FALSE(orders->getById(u"ROOM-b0"_s).has_value());
    EXPECT_TRUE(products->getById(u"p1"_s).has_value());
    EXPECT_TRUE(rooms->getRoom(u"101"_s).has_value());
    EXPECT_TRUE(bookings->getById(u"b1"_s).has_value());
    // One line per record skipped: two tables, two orders, and one of each other kind.
    EXPECT_EQ(log.matching(u"Skipped an unreadable "_s).size(), 8);
    EXPECT_EQ(log.matching(u"Skipped an unreadable order: "_s).size(), 2);
}

// A record the download could not read still counts as listed: one unreadable copy at the
// account ("tableNumber": "3", a room or stay with a field of the wrong kind, a product that is
// not a map) removes nothing here. A table with a running bill stays whatever the list says;
// what the account no longer lists at all still goes.
TEST_F(CloudBootstrapTest, AnUnreadableCopyCountsAsListedAndABilledTableStays)
{
    const QDateTime old(QDate(2026, 12, 1), QTime(9, 0), Qt::UTC);
    RestaurantOrder bill =
        RestaurantOrder::create(u"ORD-4"_s, OrderContext::dineIn(u"4"_s), old.toLocalTime());
    bill.updatedAt = old;
    SyncGuard::runAsRemote([&] {
        for (int n : {3, 4, 8}) {
            TableModel table = TableModel::fromMap(JsonDocument::fromObject(tableMap(n)).root());
            if (n == 4)
                table.markRunning(bill.orderId, old.toLocalTime());
            tables->save(table);
        }
        orders->save(bill);
        products->save(product(u"p1"_s, u"Tea"_s));
        for (const QString &number : {u"101"_s, u"102"_s}) {
            RoomModel room;
            room.roomNumber = number;
            room.roomType = u"Deluxe"_s;
            rooms->save(room);
        }
        RoomBookingModel stay;
        stay.bookingId = u"b1"_s;
        stay.roomNumber = u"101"_s;
        stay.guestName = u"Ravi Kumar"_s;
        stay.checkIn = old;
        bookings->save(stay);
    });
    ASSERT_EQ(tableNumbers(), (QList<int>{3, 4, 8}));
    ASSERT_TRUE(bookings->getById(u"b1"_s));

    QJsonObject three = tableMap(3);
    three.insert(u"tableNumber"_s, u"3"_s);
    RoomModel room;
    room.roomNumber = u"101"_s;
    QJsonObject roomCopy = room.toMap();
    roomCopy.insert(u"roomType"_s, 5);
    RoomBookingModel stay;
    stay.bookingId = u"b1"_s;
    stay.roomNumber = u"101"_s;
    QJsonObject stayCopy = stay.toMap();
    stayCopy.insert(u"guestName"_s, 5);
    server.setBootstrap(QJsonObject{
        {u"tables"_s, QJsonArray{three}},
        {u"activeOrders"_s, QJsonArray{}},
        {u"products"_s, QJsonArray{u"not a map"_s}},
        {u"rooms"_s, QJsonArray{roomCopy}},
        {u"roomBookings"_s, QJsonArray{stayCopy}},
    });
    syncWait(bootstrap->refreshNow());

    EXPECT_EQ(tableNumbers(), (QList<int>{3, 4}));
    EXPECT_EQ(tables->getTable(4)->activeOrderId, u"ORD-4"_s);
    EXPECT_TRUE(orders->getById(u"ORD-4"_s));
    EXPECT_TRUE(products->getById(u"p1"_s));
    EXPECT_TRUE(rooms->getRoom(u"101"_s));
    EXPECT_FALSE(rooms->getRoom(u"102"_s));
    EXPECT_TRUE(bookings->getById(u"b1"_s));
}

// A void or refund goes to the account only after the order it belongs to, and never as state
// of an order the account does not hold (a room charge filed on this till only): such state is
// kept here until the order itself is sent. No other device's download ever meets a bare state.
TEST_F(CloudBootstrapTest, AVoidOrRefundFollowsItsOrderAndNeverTravelsAlone)
{
    QHash<QString, QJsonObject> filed; // this till's closed orders, as the outbox reads them
    VendorDataSyncService till(&ApiClient::client(), {},
                               []() -> QCoro::Task<bool> { co_return true; });
    till.setLookup(u"order"_s, [&filed](const QString &id) -> std::optional<QJsonObject> {
        return filed.contains(id) ? std::optional(filed.value(id)) : std::nullopt;
    });
    QList<QJsonObject> accepted;
    till.setVoidRefundAccepted([&accepted](const QJsonObject &state) { accepted << state; });
    const auto paid = [](const QString &id) {
        QJsonObject map =
            RestaurantOrder::create(id, OrderContext::quickBill(), QDateTime::currentDateTime())
                .toMap();
        map.insert(u"status"_s, u"paid"_s);
        return map;
    };
    const auto state = [](const QString &id) {
        return QJsonObject{{u"orderId"_s, id},
                           {u"voided"_s, true},
                           {u"voidReason"_s, u"wrong"_s},
                           {u"voidedBy"_s, u"Asha"_s},
                           {u"voidedAt"_s, QJsonValue()},
                           {u"refunds"_s, QJsonArray{}}};
    };
    const QString statePath = u"/vendor-data/orders/void-refund-state"_s;
    const QString orderPath = u"/vendor-data/orders/upsert"_s;

    // A bill whose paid copy this till still owes the account: its void waits for it.
    filed.insert(u"ORD-P"_s, paid(u"ORD-P"_s));
    till.outbox().enqueue(Outbox::upsertKey(u"order"_s, u"ORD-P"_s));
    syncWait(till.sendEvent(u"void_refund"_s, state(u"ORD-P"_s)));
    EXPECT_EQ(server.countOf(statePath), 0);
    syncWait(till.flushPending());
    ASSERT_EQ(server.countOf(statePath), 1);
    const QStringList sent = [&] {
        QStringList paths;
        for (const LoopbackCloudServer::Request &r : server.requests())
            paths << r.path;
        return paths;
    }();
    EXPECT_LT(sent.indexOf(orderPath), sent.indexOf(statePath));
    EXPECT_EQ(accepted, QList<QJsonObject>{state(u"ORD-P"_s)});

    // A room charge never sent: the account refuses its state, which is kept here, and not
    // sent again until the charge itself is.
    server.clearRequests();
    syncWait(till.sendEvent(u"void_refund"_s, state(u"ROOM-b1"_s)));
    syncWait(till.flushPending());
    EXPECT_EQ(server.countOf(statePath), 1);
    ASSERT_EQ(till.pendingEvents().size(), 1);
    const QJsonObject download = syncWait(cloud->bootstrap());
    EXPECT_TRUE(download.value(u"activeOrders"_s).toArray().isEmpty());

    filed.insert(u"ROOM-b1"_s, paid(u"ROOM-b1"_s));
    syncWait(till.sendOrder(u"ROOM-b1"_s, filed.value(u"ROOM-b1"_s)));
    syncWait(till.flushPending());
    EXPECT_EQ(server.countOf(statePath), 2);
    EXPECT_TRUE(till.pendingEvents().isEmpty());
    EXPECT_EQ(accepted.size(), 2);
    EXPECT_EQ(accepted.last(), state(u"ROOM-b1"_s));
}
