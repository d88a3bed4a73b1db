// An answer of the cloud account that is still on its way when the person signs out: a large
// download of the account's data (decoded off the event loop's thread), or a page of closed
// orders for the history. It arrives after the session ended and changes nothing.
#include "app/app_initializer.h"
#include "core/storage/hive_service.h"
#include "core/storage/secure_storage.h"
#include "core/storage/store.h"
#include "core/sync/sync_guard.h"
#include "core/utils/iso_time.h"
#include "core/utils/sync_wait.h"
#include "features/account/auth_repository.h"
#include "features/account/auth_state.h"
#include "features/account/sign_in_services.h"
#include "features/catalogue/product_service.h"
#include "features/cloud/api_client.h"
#include "features/cloud/vendor_data_sync_service.h"
#include "features/history/order_history_pull.h"
#include "features/history/order_storage_service.h"
#include "features/sync/sync_owners.h"
#include "features/sync/vendor_data_bootstrap_service.h"
#include "features/tables/floor_service.h"
#include "features/tables/order_repository.h"
#include "features/tables/table_service.h"
#include "local_cloud/loopback_cloud_server.h"
#include "support/fake_keychain.h"
#include "support/recording_sync.h"
#include "support/temp_data_folder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace session_end {

// Long enough for the sign-out to end first; the test checks that it did.
constexpr auto Held = 4s;

// The account's data: `count` products of its own, and no other records.
QJsonObject largeDownload(int count)
{
    QJsonArray products;
    for (int n = 0; n < count; ++n) {
        Product product(u"Cloud dish %1 with a long descriptive name for the menu card"_s.arg(n),
                        100 + n % 50, u"Cloud category %1"_s.arg(n % 20), u"Food"_s, FoodType::veg);
        product.id = u"p-cloud-%1"_s.arg(n);
        products.append(product.toMap());
    }
    return QJsonObject{{u"products"_s, products}};
}

struct Case
{
    const char *name;
    QString path;
    std::function<LoopbackCloudServer::Reply()> answer;
    std::function<QCoro::Task<>()> ask;
    // What the answer would have changed here, had it been applied.
    std::function<bool()> applied;
};

QCoro::Task<> runToEnd(std::function<QCoro::Task<>()> ask, bool *ended)
{
    try {
        co_await ask();
    } catch (...) {
    }
    *ended = true;
}

// A fresh data folder with its stores open, and the local cloud as the account's address.
struct SignedInProcess
{
    SignedInProcess()
    {
        HiveService::resetForTesting();
        SecureStorage::resetForTesting();
        folder = std::make_unique<TempDataFolder>();
        syncWait(HiveService::init());
        server = std::make_unique<LoopbackCloudServer>();
        ApiClient::setCloudApiRoot(server->apiRoot());
        AppInitializer::registerSignInServices();
    }
    ~SignedInProcess()
    {
        SignInServices::setInstance(nullptr);
        ApiClient::setCloudApiRoot({});
        SecureStorage::resetForTesting();
        HiveService::resetForTesting();
    }
    SignedInProcess(const SignedInProcess &) = delete;
    SignedInProcess &operator=(const SignedInProcess &) = delete;

    FakeKeychain keychain{true};
    std::unique_ptr<TempDataFolder> folder;
    std::unique_ptr<LoopbackCloudServer> server;
};

// Runs `ask`, signs out while its answer is held at `path`, then lets the answer arrive.
void signOutWhileTheAnswerIsHeld(const LoopbackCloudServer &server, const QString &path,
                                 const std::function<QCoro::Task<>()> &ask, bool &ended)
{
    QCoro::Task<> asking = runToEnd(ask, &ended);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.countOf(path) == 1; }, 30000));

    AuthState auth;
    auth.setLogoutBound(300ms);
    auth.setRepositoryFactory(
        [] { return std::make_unique<AuthRepository>(&ApiClient::client(), nullptr); });
    syncWait(auth.logout());
    ASSERT_EQ(auth.status(), AuthStatus::loggedOut);
    ASSERT_FALSE(ended) << "the answer came before the sign-out had ended";
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 60000));
}

} // namespace session_end

using namespace session_end;

TEST(SessionEnd, AnswerArrivingAfterSignOutChangesNothing)
{
    SignedInProcess process;
    LoopbackCloudServer &server = *process.server;

    // A product downloaded earlier: a download that no longer lists it would remove it.
    Product local(u"Local Tea"_s, 30, u"Beverages"_s, u"Food"_s, FoodType::veg);
    local.id = u"p-local"_s;
    SyncGuard::runAsRemote([&] { ProductService::instance().save(local); });
    ASSERT_TRUE(ProductService::instance().getById(u"p-local"_s));

    const QJsonObject download = largeDownload(6000);
    ASSERT_GT(QJsonDocument(download).toJson(QJsonDocument::Compact).size(), 1024 * 1024);
    const QDateTime now = QDateTime::currentDateTime();
    const QJsonObject closedOrder{{u"orderId"_s, u"ORD-CLOUD-001"_s},
                                  {u"createdAt"_s, IsoTime::format(now)},
                                  {u"status"_s, u"paid"_s},
                                  {u"finalTotal"_s, 100.0}};
    const Case cases[] = {
        {"the account's data", u"/vendor-data/bootstrap"_s,
         [&] {
             LoopbackCloudServer::Reply reply = LoopbackCloudServer::Reply::json(download);
             reply.delay = Held;
             return reply;
         },
         [] { return VendorDataBootstrapService::instance().refreshNow(); },
         [] {
             return ProductService::instance().getById(u"p-cloud-0"_s).has_value() ||
                    !ProductService::instance().getById(u"p-local"_s).has_value();
         }},
        {"a page of closed orders", u"/vendor-data/orders/history"_s,
         [&] {
             LoopbackCloudServer::Reply reply = LoopbackCloudServer::Reply::json(
                 QJsonObject{{u"orders"_s, QJsonArray{closedOrder}}});
             reply.delay = Held;
             return reply;
         },
         [now]() -> QCoro::Task<> {
             OrderHistoryPull pull;
             co_await pull.pull(now.addDays(-1), now.addDays(1));
         },
         [] { return OrderStorageService::instance().holds(u"ORD-CLOUD-001"_s); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.route("GET", c.path,
                     [&c](const LoopbackCloudServer::Request &) { return c.answer(); });
        server.clearRequests();
        bool ended = false;
        ASSERT_NO_FATAL_FAILURE(signOutWhileTheAnswerIsHeld(server, c.path, c.ask, ended));
        EXPECT_FALSE(c.applied());
    }
    EXPECT_TRUE(ProductService::instance().getById(u"p-local"_s));
}

// A push refused while the person signs out: its answer, with the account's copy of the record,
// arrives after the session ended. The copy is not taken, and what was sent stays owed for the
// next session.
TEST(SessionEnd, APushAnsweredAfterSignOutChangesNothing)
{
    SignedInProcess process;
    LoopbackCloudServer &server = *process.server;
    // Owners of their own: the process-wide ones may still hold an earlier test's stores.
    const auto box = [](const char *name) -> Store & {
        return HiveService::requireBox(QString::fromLatin1(name));
    };
    RecordingSync recorded;
    OrderRepository orders(box(OrderRepository::BoxName), box(OrderRepository::TombstonesBoxName),
                           &recorded, &recorded);
    TableService tables(box(TableService::BoxName), box(FloorService::BoxName), orders,
                        &box(TableService::ReservationsBoxName), &recorded, &recorded);
    const SyncOwners owners{&tables, &orders};
    VendorDataSyncService push(nullptr, {}, []() -> QCoro::Task<bool> { co_return true; });
    push.setRefusedCopy([&owners](const QString &kind, const QString &id,
                                  const std::optional<QJsonObject> &current) {
        RemoteApply::refusedCopy(owners, kind, id, current);
    });

    // Here: table 4 free and a quick bill; at the account: both newer, the table running an
    // order with another QR token.
    TableModel free;
    free.tableNumber = 4;
    free.floorId = u"floor_1"_s;
    free.qrToken = u"qr-4"_s;
    SyncGuard::runAsRemote([&] { tables.save(free); });
    const QJsonObject table = tables.getTable(4)->toMap();
    QJsonObject seated = table;
    seated.insert(u"status"_s, u"running"_s);
    seated.insert(u"activeOrderId"_s, u"ORD-OTHER"_s);
    seated.insert(u"qrToken"_s, u"qr-other"_s);
    seated.insert(u"updatedAt"_s, IsoTime::format(QDateTime::currentDateTimeUtc().addSecs(60)));
    const RestaurantOrder bill = RestaurantOrder::create(
        u"ORD-261217-AA0000-001"_s, OrderContext::quickBill(), QDateTime::currentDateTime());
    SyncGuard::runAsRemote([&] { orders.save(bill); });
    const QJsonObject order = orders.getById(bill.orderId)->toMap();
    QJsonObject commented = order;
    commented.insert(u"comments"_s, u"from the account"_s);
    commented.insert(u"updatedAt"_s, seated.value(u"updatedAt"_s));

    struct PushCase
    {
        const char *name;
        QString path;
        QJsonObject answer;
        std::function<QCoro::Task<>()> send;
        QString key;
        std::function<QJsonObject()> storedHere;
        QJsonObject before;
    };
    const PushCase cases[] = {
        {"table", u"/vendor-data/tables/upsert"_s,
         QJsonObject{{u"applied"_s, false}, {u"current"_s, seated}},
         [&] { return push.sendRecord(u"table"_s, u"4"_s, table); }, u"table:4"_s,
         [&] { return tables.getTable(4)->toMap(); }, table},
        {"order", u"/vendor-data/orders/upsert"_s,
         QJsonObject{{u"applied"_s, false},
                     {u"current"_s, commented},
                     {u"currentStatus"_s, order.value(u"status"_s)},
                     {u"currentUpdatedAt"_s, commented.value(u"updatedAt"_s)}},
         [&] { return push.sendOrder(bill.orderId, order); }, u"order:"_s + bill.orderId,
         [&] { return orders.getById(bill.orderId)->toMap(); }, order},
    };
    for (const PushCase &c : cases) {
        SCOPED_TRACE(c.name);
        server.route("POST", c.path, [&c](const LoopbackCloudServer::Request &) {
            LoopbackCloudServer::Reply reply = LoopbackCloudServer::Reply::json(c.answer);
            reply.delay = Held;
            return reply;
        });
        server.clearRequests();
        bool ended = false;
        ASSERT_NO_FATAL_FAILURE(signOutWhileTheAnswerIsHeld(server, c.path, c.send, ended));
        EXPECT_EQ(c.storedHere(), c.before);
        EXPECT_TRUE(push.outbox().pending().contains(c.key));
    }
}
