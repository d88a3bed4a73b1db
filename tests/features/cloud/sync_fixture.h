/*
 * Gives cloud sync tests a complete till in one process: storage, record services over it, a
 * recorder for what they send out, and a loopback cloud with a signed-in account.
 * SyncFixture::SetUp opens storage, wires the services in dependency order, then creates the
 * account and keeps its token; TearDown undoes the services in reverse. Saves made through the
 * services leave their traces in the shared recorder, which tests inspect or clear. PeerDevice
 * uses the same server and token to join over a websocket and collect frames. Derived fixtures
 * must call both base methods and choose the process-wide broadcaster themselves.
 */
#pragma once

#include "core/storage/hive_service.h"
#include "core/storage/store.h"
#include "core/sync/device_sync_broadcaster.h"
#include "core/utils/sync_wait.h"
#include "features/catalogue/product_service.h"
#include "features/catalogue/stock_movement_service.h"
#include "features/sync/device_sync_service.h"
#include "features/cloud/outbox.h"
#include "features/sync/vendor_data_bootstrap_service.h"
#include "features/rooms/room_booking_service.h"
#include "features/rooms/room_service.h"
#include "features/settings/settings_service.h"
#include "features/tables/floor_service.h"
#include "features/tables/order_repository.h"
#include "features/tables/table_service.h"
#include "local_cloud/cloud_accounts.h"
#include "local_cloud/device_sync_relay.h"
#include "local_cloud/loopback_cloud_server.h"
#include "support/fake_keychain.h"
#include "support/recording_sync.h"
#include "support/temp_data_folder.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>
#include <QWebSocket>

#include <gtest/gtest.h>

#include <memory>

// Another device of the account: a bare socket on the local cloud's "/ws/sync", signed in,
// keeping every frame it hears.
class PeerDevice
{
public:
    // Blocks while it connects and signs in, up to 5 seconds for each wait. A failure doesn't
    // throw; it only leaves `connected` false, so a test should assert that flag before relying on
    // the peer.
    PeerDevice(const LoopbackCloudServer &cloud, const QString &token)
    {
        // Hooked up before open(), so that no early frame is missed.
        QObject::connect(&socket, &QWebSocket::textMessageReceived, &socket,
                         [this](const QString &text) {
                             // Text that isn't a JSON object is kept as an empty object: it adds
                             // to the frame count but has no type.
                             frames << QJsonDocument::fromJson(text.toUtf8()).object();
                         });
        socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws/sync").arg(cloud.port())));
        if (QTest::qWaitFor([this] { return socket.state() == QAbstractSocket::ConnectedState; }, 5000))
            send(QJsonObject{{QStringLiteral("type"), QStringLiteral("auth")},
                             {QStringLiteral("access_token"), token},
                             {QStringLiteral("device_id"), QStringLiteral("peer")}});
        connected = QTest::qWaitFor([this] { return !ofType("connected").isEmpty(); }, 5000);
    }
    void send(const QJsonObject &message)
    {
        socket.sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
    }
    // Returns matches in order of arrival. A frame whose type is absent or not a string reads as
    // empty text, so it matches no real type name.
    [[nodiscard]] QList<QJsonObject> ofType(const char *type) const
    {
        QList<QJsonObject> found;
        for (const QJsonObject &frame : frames) {
            if (frame.value(QStringLiteral("type")).toString() == QLatin1StringView(type))
                found << frame;
        }
        return found;
    }

    QWebSocket socket;
    QList<QJsonObject> frames;
    bool connected = false;
};

// Real stores in a fresh data folder, the record owners over them (their cloud pushes recorded,
// their broadcasts through the process-wide broadcaster, which the test sets), the local cloud
// with one account and its access token.
class SyncFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Storage is process-wide, so whatever an earlier test left must go before init() opens it
        // in this test's folder.
        HiveService::resetForTesting();
        syncWait(HiveService::init());
        // Built first because the table and booking services below take it.
        orders = std::make_unique<OrderRepository>(box(OrderRepository::BoxName),
                                                   box(OrderRepository::TombstonesBoxName), &sync);
        tables = std::make_unique<TableService>(box(TableService::BoxName),
                                                box(FloorService::BoxName), *orders,
                                                &box(TableService::ReservationsBoxName), &sync);
        tables->setGstSource([] { return GstSettings{}; });
        floors = std::make_unique<FloorService>(box(FloorService::BoxName), *tables, &sync);
        movements = std::make_unique<StockMovementService>(box(StockMovementService::BoxName), &sync);
        // Holds the movements service by plain pointer, so that one is created before it and
        // released after it.
        products = std::make_unique<ProductService>(box(ProductService::BoxName),
                                                    box(ProductService::CategoriesBoxName),
                                                    movements.get(), &sync);
        products->setActorSource([] { return QString(); });
        rooms = std::make_unique<RoomService>(box(RoomService::BoxName), &sync);
        // Its own: the process-wide one would keep the stores of the first test that used it.
        bookings = std::make_unique<RoomBookingService>(box(RoomBookingService::BoxName), *rooms,
                                                        orders.get(), nullptr, &sync, &sync);
        settings = std::make_unique<SettingsService>(nullptr, nullptr, nullptr);
        syncWait(settings->loadSettings());
        owners = SyncOwners{tables.get(), orders.get(), products.get(), floors.get(),
                            rooms.get(),  bookings.get(), settings.get()};

        // A failed ASSERT returns from this function only, and a derived SetUp carries on. The
        // services are already built by now, so its calls on them still have an object.
        ASSERT_TRUE(server.isListening());
        ASSERT_EQ(server.accounts()
                      .createAccount(QJsonObject{{QStringLiteral("email"), QStringLiteral("asha@example.com")},
                                                 {QStringLiteral("password"), QStringLiteral("Abc@1234")}})
                      .status,
                  200);
        token = server.accounts()
                    .login(QJsonObject{{QStringLiteral("email"), QStringLiteral("asha@example.com")},
                                       {QStringLiteral("password"), QStringLiteral("Abc@1234")}})
                    .body.value(QStringLiteral("token"))
                    .toString();
        ASSERT_FALSE(token.isEmpty());
    }
    void TearDown() override
    {
        // Tests may have pointed the broadcaster at `sync`, a member that dies with the fixture,
        // so the process-wide pointer is cleared first.
        DeviceSyncBroadcaster::setInstance(nullptr);
        settings.reset();
        bookings.reset();
        rooms.reset();
        products.reset();
        movements.reset();
        floors.reset();
        tables.reset();
        orders.reset();
        // Comes last because the services were given references to these stores.
        HiveService::resetForTesting();
    }

    static Store &box(const char *name) { return HiveService::requireBox(QString::fromLatin1(name)); }

    // A stored table, saved here (stamped, pushed, broadcast).
    void addTable(int number)
    {
        // Since this goes through the ordinary save, it leaves entries in `sync`; clear the
        // recorder afterwards if a test expects silence.
        TableModel table;
        table.tableNumber = number;
        table.floorId = QStringLiteral("floor_1");
        tables->save(table);
    }

    TempDataFolder folder;
    FakeKeychain keychain{true};
    // Declared before the services, so it outlives them even if TearDown is cut short.
    RecordingSync sync; // the owners' cloud pushes
    LoopbackCloudServer server;
    QString token;
    std::unique_ptr<OrderRepository> orders;
    std::unique_ptr<TableService> tables;
    std::unique_ptr<FloorService> floors;
    std::unique_ptr<StockMovementService> movements;
    std::unique_ptr<ProductService> products;
    std::unique_ptr<RoomService> rooms;
    std::unique_ptr<RoomBookingService> bookings;
    std::unique_ptr<SettingsService> settings;
    // Plain addresses of the services above, usable only until TearDown resets them.
    SyncOwners owners;
};
