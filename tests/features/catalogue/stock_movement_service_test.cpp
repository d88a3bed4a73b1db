/*
 * Tests the stock movement service directly over a real store in a temporary folder, with a
 * recording sync in place of the network. Movements enter through record (local),
 * applyRemoteMovement (pulled) or straight into the store, and are read back by product or summed
 * by order. The tests pin down what is stored and pushed, how sparse or odd data is read, and that
 * both kinds of lookup stay right whichever way a movement arrived. The clock steps forward on
 * every reading, which is what makes the newest-first order predictable.
 */
#include "core/storage/hive_service.h"
#include "core/storage/store.h"
#include "core/sync/sync_guard.h"
#include "core/utils/sync_wait.h"
#include "features/catalogue/stock_movement_service.h"
#include "support/fake_keychain.h"
#include "support/recording_sync.h"
#include "support/temp_data_folder.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

// The service is built on the store and given a pointer to sync, so sync is declared before it and
// is destroyed after it.
class StockMovementServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // HiveService keeps its state outside the fixture, so it is reset before init to keep one
        // test's boxes out of the next. syncWait holds the test until the boxes can be asked for.
        HiveService::resetForTesting();
        syncWait(HiveService::init());
        service = std::make_unique<StockMovementService>(store(), &sync);
        // Moves the time on by a minute per reading, so no two movements share a timestamp. The
        // first reading gives 09:01, not 09:00.
        service->setClock([this] { return now = now.addSecs(60); });
    }
    void TearDown() override
    {
        // The service was built on a store that belongs to HiveService, so it goes before the
        // reset.
        service.reset();
        HiveService::resetForTesting();
    }
    // Looks the box up on every call instead of keeping a reference, so it still works after a
    // test resets HiveService halfway through.
    static Store &store() { return HiveService::requireBox(u"stockMovementsBox"_s); }

    // Records a sale through the service. The resulting quantity is a fixed 10 whatever the delta,
    // so it is no running balance.
    StockMovement sale(const QString &productId, int delta)
    {
        return service->record({.actorName = u"Owner"_s,
                                .delta = delta,
                                .note = std::nullopt,
                                .orderId = u"ORD-1"_s,
                                .productId = productId,
                                .productName = u"Tea"_s,
                                .reason = StockChangeReason::sale,
                                .resultingQuantity = 10});
    }

    TempDataFolder folder;
    FakeKeychain keychain{false};
    RecordingSync sync;
    QDateTime now = QDateTime(QDate(2026, 12, 14), QTime(9, 0));
    std::unique_ptr<StockMovementService> service;
};

TEST_F(StockMovementServiceTest, RecordStoresTheTenKeysAndPushesOutsideARemoteApply)
{
    const StockMovement movement = sale(u"p1"_s, -2);
    const QJsonObject stored = store().value(movement.id).toObject();
    EXPECT_EQ(stored.keys().size(), 10);
    EXPECT_EQ(stored.value(u"reason"_s), u"sale"_s);
    EXPECT_EQ(stored.value(u"delta"_s).toInt(), -2);
    // An undefined JSON value does not count as null in Qt, so this shows that the key is written
    // with a null and not left out.
    EXPECT_TRUE(stored.value(u"note"_s).isNull());
    EXPECT_EQ(stored.value(u"timestamp"_s), u"2026-12-14T09:01:00.000"_s);
    EXPECT_EQ(QUuid::fromString(movement.id).version(), QUuid::Random);
    EXPECT_EQ(sync.pushed, QStringList{u"stock_movement "_s + movement.id});
    // The map handed to sync is the same as the one in the store, so other devices receive all ten
    // keys.
    EXPECT_EQ(sync.pushedMaps.at(0), stored);

    sync.clear();
    // Under the guard the movement is still stored, which makes two in all, but it is not pushed.
    // Otherwise a change that came from the cloud would be sent back to it.
    SyncGuard::runAsRemote([&] { sale(u"p1"_s, -1); });
    EXPECT_TRUE(sync.pushed.isEmpty());
    EXPECT_EQ(store().length(), 2);
}

TEST_F(StockMovementServiceTest, HistoryIsNewestFirstAndCappedAtOneHundred)
{
    for (int i = 0; i < 150; ++i)
        sale(u"p1"_s, -i);
    // Recorded last, so it would head the list if the filter by product failed.
    sale(u"p2"_s, -1);
    const QList<StockMovement> history = service->getForProduct(u"p1"_s);
    ASSERT_EQ(history.size(), 100);
    EXPECT_EQ(history.first().delta, -149);
    // The deltas run from 0 to -149 and the newest 100 are kept, so the last one is -50. The limit
    // applies to reading only: the store still holds 150 + 1 movements.
    EXPECT_EQ(history.last().delta, -50);
    EXPECT_EQ(store().length(), 151);
}

TEST_F(StockMovementServiceTest, ReadsLenientlyAndLabelsByReason)
{
    // Wrong types and missing keys must not make reading fail. The numeric id becomes text, the
    // delta given as text falls back to 0, 3.9 is cut to 3, and the unknown reason becomes a
    // manual edit. The absent actor and time become "Unknown" and the epoch.
    const JsonDocument doc = JsonDocument::fromObject(
        {{u"id"_s, 7}, {u"delta"_s, u"5"_s}, {u"resultingQuantity"_s, 3.9}, {u"reason"_s, u"lost"_s}});
    const StockMovement odd = StockMovement::fromMap(doc.root());
    EXPECT_EQ(odd.id, u"7"_s);
    EXPECT_EQ(odd.delta, 0);
    EXPECT_EQ(odd.resultingQuantity, 3);
    EXPECT_EQ(odd.reason, StockChangeReason::manualEdit);
    EXPECT_EQ(odd.actorName, u"Unknown"_s);
    EXPECT_EQ(odd.timestamp.toMSecsSinceEpoch(), 0);
    EXPECT_FALSE(odd.orderId);

    // Only sales and the two reversals show the order number, and an empty order id counts as
    // none. The other reasons ignore an order id even when one is given.
    const struct
    {
        StockChangeReason reason;
        std::optional<QString> orderId;
        QString label;
    } cases[] = {
        {StockChangeReason::sale, u"ORD-1"_s, u"Sale — Order #ORD-1"_s},
        {StockChangeReason::sale, u""_s, u"Sale"_s},
        {StockChangeReason::sale, std::nullopt, u"Sale"_s},
        {StockChangeReason::restock, u"ORD-1"_s, u"Restock"_s},
        {StockChangeReason::recount, std::nullopt, u"Recount correction"_s},
        {StockChangeReason::voidReversal, u"X"_s, u"Void reversal — Order #X"_s},
        {StockChangeReason::refundReversal, u"X"_s, u"Refund reversal — Order #X"_s},
        {StockChangeReason::initialStock, u"X"_s, u"Initial stock"_s},
        {StockChangeReason::manualEdit, u"X"_s, u"Product edited"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(reasonLabel(c.reason, c.orderId), c.label) << c.label.toStdString();
}

TEST_F(StockMovementServiceTest, PulledMovementsReplaceByIdAndNeedAnId)
{
    const StockMovement local = sale(u"p1"_s, -2);
    sync.clear();
    // The copy keeps its id, so applying it overwrites the local movement: one entry remains and
    // its delta goes from -2 to -4.
    QJsonObject pulled = local.toMap();
    pulled[u"delta"_s] = -4;
    service->applyRemoteMovement(pulled);
    // An empty id and a missing id are both ignored, as there is no key to store the movement
    // under.
    service->applyRemoteMovement({{u"id"_s, u""_s}, {u"productId"_s, u"p1"_s}});
    service->applyRemoteMovement({{u"productId"_s, u"p1"_s}});
    EXPECT_EQ(store().length(), 1);
    EXPECT_EQ(service->getForProduct(u"p1"_s).at(0).delta, -4);
    EXPECT_TRUE(sync.pushed.isEmpty());
}

// The history of a product is read through an index by product built on first use; movements
// recorded or pulled afterwards (a pulled one may even name another product) are found.
TEST_F(StockMovementServiceTest, HistoryFollowsMovementsMadeAfterItWasFirstRead)
{
    const StockMovement first = sale(u"p1"_s, -1);
    sale(u"p\"2"_s, -1); // an id that is escaped in the stored text
    // These first reads build the index, so the sales that follow must be added to an index that
    // already exists.
    EXPECT_EQ(service->getForProduct(u"p1"_s).size(), 1);
    EXPECT_EQ(service->getForProduct(u"p\"2"_s).size(), 1);

    sale(u"p1"_s, -2);
    sale(u"p\"2"_s, -2);
    EXPECT_EQ(service->getForProduct(u"p1"_s).size(), 2);
    EXPECT_EQ(service->getForProduct(u"p\"2"_s).size(), 2);

    // A pulled copy of the first movement that names p3 moves it there.
    QJsonObject moved = first.toMap();
    moved[u"productId"_s] = u"p3"_s;
    // The id is already indexed under p1, so it has to leave that list as well as join p3's.
    // Otherwise p1 would still show two movements.
    service->applyRemoteMovement(moved);
    EXPECT_EQ(service->getForProduct(u"p1"_s).size(), 1);
    ASSERT_EQ(service->getForProduct(u"p3"_s).size(), 1);
    EXPECT_EQ(service->getForProduct(u"p3"_s).first().id, first.id);

    // A second service over the same store (a restart) builds its index from the store.
    StockMovementService reopened(store(), &sync);
    EXPECT_EQ(reopened.getForProduct(u"p1"_s).size(), 1);
    EXPECT_EQ(reopened.getForProduct(u"p\"2"_s).size(), 2);
    EXPECT_EQ(reopened.getForProduct(u"p3"_s).size(), 1);
}

// Movements stored before the store kept its index (an older version, or a write while no
// service was watching) are found once the index is built from the store, and so are the
// movements recorded after it. The start-up check's sums by order read only the reversals.
TEST_F(StockMovementServiceTest, MovementsFromBeforeTheIndexAreFoundByProductAndByOrder)
{
    // Starts again with an open store and no service attached, so the writes below happen with
    // nothing there to index them.
    service.reset();
    HiveService::resetForTesting();
    syncWait(HiveService::init());
    const auto movement = [](const QString &id, const QString &product, StockChangeReason reason,
                             int delta, const std::optional<QString> &orderId) {
        StockMovement m;
        m.id = id;
        // The digits of the id give the minute, so m1 is at 09:01 and m6 at 09:06, and a higher
        // number means newer.
        m.timestamp = QDateTime(QDate(2026, 12, 1), QTime(9, 0)).addSecs(id.mid(1).toInt() * 60);
        m.productId = product;
        m.productName = u"Tea"_s;
        m.delta = delta;
        m.reason = reason;
        m.actorName = u"Owner"_s;
        m.orderId = orderId;
        return Store::toJsonText(m.toMap());
    };
    // Written as JSON text straight into the store, past record. The order ids cover the cases
    // that matter: one order with several products, an empty id (m5) and none at all (m6).
    store().putAll({
        {u"m1"_s, movement(u"m1"_s, u"p1"_s, StockChangeReason::sale, -3, u"A"_s)},
        {u"m2"_s, movement(u"m2"_s, u"p1"_s, StockChangeReason::refundReversal, 1, u"A"_s)},
        {u"m3"_s, movement(u"m3"_s, u"p2"_s, StockChangeReason::refundReversal, 2, u"A"_s)},
        {u"m4"_s, movement(u"m4"_s, u"p1"_s, StockChangeReason::voidReversal, 2, u"B"_s)},
        {u"m5"_s, movement(u"m5"_s, u"p2"_s, StockChangeReason::refundReversal, 5, u""_s)},
        {u"m6"_s, movement(u"m6"_s, u"p2"_s, StockChangeReason::restock, 9, std::nullopt)},
    });
    service = std::make_unique<StockMovementService>(store(), &sync);
    service->setClock([this] { return now = now.addSecs(60); });
    const auto ids = [this](const QString &product) {
        QStringList out;
        for (const StockMovement &m : service->getForProduct(product))
            out << m.id;
        return out;
    };
    EXPECT_EQ(ids(u"p1"_s), (QStringList{u"m4"_s, u"m2"_s, u"m1"_s}));
    EXPECT_EQ(ids(u"p2"_s), (QStringList{u"m6"_s, u"m5"_s, u"m3"_s}));
    using Units = QHash<QString, QHash<QString, int>>;
    // Order A gets 1 unit of p1 from m2 and 2 of p2 from m3. The 5 units of m5 are left out
    // because its order id is empty.
    EXPECT_EQ(service->unitsByOrder(StockChangeReason::refundReversal),
              (Units{{u"A"_s, {{u"p1"_s, 1}, {u"p2"_s, 2}}}}));
    EXPECT_EQ(service->unitsByOrder(StockChangeReason::voidReversal),
              (Units{{u"B"_s, {{u"p1"_s, 2}}}}));
    // Sums keep the sign of the delta, so units sold come out negative.
    EXPECT_EQ(service->unitsByOrder(StockChangeReason::sale), (Units{{u"A"_s, {{u"p1"_s, -3}}}}));

    // Both lookups have been used by now, so this movement must reach them without a rebuild: p1
    // goes from three movements to four, and order C appears.
    service->record({.actorName = u"Owner"_s,
                     .delta = 4,
                     .note = std::nullopt,
                     .orderId = u"C"_s,
                     .productId = u"p1"_s,
                     .productName = u"Tea"_s,
                     .reason = StockChangeReason::refundReversal,
                     .resultingQuantity = 10});
    EXPECT_EQ(service->getForProduct(u"p1"_s).size(), 4);
    EXPECT_EQ(service->unitsByOrder(StockChangeReason::refundReversal).value(u"C"_s),
              (QHash<QString, int>{{u"p1"_s, 4}}));
}
