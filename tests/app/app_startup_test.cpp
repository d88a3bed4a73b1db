#include "app/app_startup.h"

#include "app/app_initializer.h"
#include "core/storage/hive_service.h"
#include "core/storage/secure_storage.h"
#include "core/sync/device_sync_broadcaster.h"
#include "core/sync/vendor_data_push.h"
#include "core/utils/sync_wait.h"
#include "features/catalogue/product_service.h"
#include "features/catalogue/stock_movement_service.h"
#include "features/checkout/startup_repair.h"
#include "features/cloud/api_client.h"
#include "features/cloud/device_sync_status.h"
#include "features/cloud/outbox.h"
#include "features/cloud/vendor_data_sync_service.h"
#include "features/history/daily_summary_service.h"
#include "features/history/order_storage_service.h"
#include "features/orders/room_order_link.h"
#include "features/settings/settings_service.h"
#include "features/tables/floor_service.h"
#include "features/tables/order_repository.h"
#include "features/tables/table_service.h"
#include "local_cloud/loopback_cloud_server.h"
#include "models/app_settings.h"

#include "support/fake_keychain.h"
#include "support/recording_background_services.h"
#include "support/temp_data_folder.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(AppStartup, StoredSettingsDecideNotTheDefaults)
{
    TempDataFolder folder;
    FakeKeychain keychain(false);
    HiveService::resetForTesting();
    syncWait(HiveService::init());

    {
        SettingsService settings;
        RecordingServices services;
        syncWait(AppStartup::startQrOrderingFromSettings(settings, services));
        EXPECT_EQ(services.calls, (QStringList{u"qr server 8420"_s, u"relay"_s, u"menu sync"_s}));
    }

    AppSettings off;
    off.qrOrderingEnabled = false;
    off.qrOrderingCloudEnabled = false;
    HiveService::requireBox(u"settingsBox"_s).putValue(u"app_settings"_s, off.toMap());
    SettingsService settings;
    RecordingServices services;
    syncWait(AppStartup::startQrOrderingFromSettings(settings, services));
    EXPECT_TRUE(services.calls.isEmpty());
    HiveService::resetForTesting();
}

namespace {

// A stand-in room link: the check frees rooms through it and this test has none.
class NoRooms final : public RoomOrderLink
{
};

Store &box(const char *name)
{
    return HiveService::requireBox(QString::fromLatin1(name));
}

} // namespace

// A table left running on a bill paid before a crash: the start-up check frees it before the
// session is up, and the freed table is owed to the account like any local change: its key is
// queued, and a later flush sends the table as it is stored now.
TEST(AppStartup, WhatTheStartUpCheckRepairsIsQueuedAndSentLater)
{
    TempDataFolder folder;
    FakeKeychain keychain(true); // working and empty: not signed in yet
    SecureStorage::resetForTesting();
    HiveService::resetForTesting();
    syncWait(HiveService::init());
    LoopbackCloudServer server;
    ApiClient::setCloudApiRoot(server.apiRoot());
    const QDateTime now(QDate(2026, 3, 10), QTime(13, 0));
    {
        // The owners as the process has them: no push or broadcast of their own.
        OrderRepository orders(box(OrderRepository::BoxName),
                               box(OrderRepository::TombstonesBoxName));
        TableService tables(box(TableService::BoxName), box(FloorService::BoxName), orders,
                            &box(TableService::ReservationsBoxName));
        StockMovementService movements(box(StockMovementService::BoxName));
        ProductService products(box(ProductService::BoxName),
                                box(ProductService::CategoriesBoxName), &movements);
        DailySummaryService summaries(box(DailySummaryService::BoxName));
        OrderStorageService history(box(OrderStorageService::MetadataBoxName), summaries);
        NoRooms rooms;

        // What a crash between the settle's parts left: paid in the history, running on table 4.
        TableModel table;
        table.tableNumber = 4;
        table.floorId = u"floor_1"_s;
        const RestaurantOrder order =
            RestaurantOrder::create(u"ORD-4"_s, OrderContext::dineIn(u"4"_s), now);
        orders.save(order);
        table.markRunning(order.orderId, now);
        tables.save(table);
        history.savePaidOrder(order.orderId, now,
                              QJsonObject{{u"orderId"_s, order.orderId}, {u"status"_s, u"paid"_s}});
        Outbox outbox;
        ASSERT_TRUE(outbox.pending().isEmpty()); // nothing was registered to queue them

        StartupRepair repair(orders, history, tables, products, movements, summaries, &rooms);
        repair.setClock([now] { return now; });
        EXPECT_EQ(AppInitializer::runStartupRepair(&repair),
                  u"Kavrel finished 1 bill that was interrupted last time."_s);
        ASSERT_EQ(tables.getTable(4)->status, TableStatus::available);
        EXPECT_TRUE(outbox.pending().contains(u"table:4"_s))
            << outbox.pending().join(u' ').toStdString();

        // Signed in later: the flush sends the freed table.
        keychain.entries.insert(QString::fromLatin1(SecureStorage::SessionToken), u"access-0"_s);
        server.requireAccessToken(u"access-0"_s);
        VendorDataSyncService later(&ApiClient::client(), {},
                                    []() -> QCoro::Task<bool> { co_return true; });
        later.setLookup(u"table"_s, [&tables](const QString &id) -> std::optional<QJsonObject> {
            const std::optional<TableModel> stored = tables.getTable(id.toInt());
            return stored ? std::optional<QJsonObject>(stored->toMap()) : std::nullopt;
        });
        syncWait(later.flushPending());
        const QList<LoopbackCloudServer::Request> sent =
            server.requestsTo(u"/vendor-data/tables/upsert"_s);
        ASSERT_FALSE(sent.isEmpty());
        EXPECT_EQ(sent.last().json(), tables.getTable(4)->toMap());
        EXPECT_FALSE(outbox.pending().contains(u"table:4"_s));
    }
    VendorDataPush::setInstance(nullptr);
    DeviceSyncBroadcaster::setInstance(nullptr);
    DeviceSyncStatus::setInstance(nullptr);
    ApiClient::setCloudApiRoot({});
    SecureStorage::resetForTesting();
    HiveService::resetForTesting();
}
