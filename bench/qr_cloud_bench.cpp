// Cloud ordering against the local cloud on 127.0.0.1 (its HTTP port and /ws/pos), over real
// stores in a temporary data folder.
//   menuUpload:        one upload of a 1,500-product menu (50 categories, a third with variants,
//                      a fifth with add-ons): the public menu built from the catalogue, posted to
//                      /qr-order/menu-sync and answered.
//   relayedOrder:      one customer order of 2 lines from the cloud's socket to its ack: received
//                      by the relay, validated, appended to the table's running order (stored),
//                      the alert raised, the ack sent and read by the cloud. 40 tables in turn.
// Figures only.
#include "support/bench_support.h"

#include "core/storage/hive_service.h"
#include "core/storage/secure_storage.h"
#include "core/utils/sync_wait.h"
#include "features/catalogue/product_service.h"
#include "features/cloud/api_client.h"
#include "features/orders/active_order_service.h"
#include "features/qr_order/qr_cloud_relay_service.h"
#include "features/qr_order/qr_menu_sync_service.h"
#include "features/qr_order/qr_order_alerts.h"
#include "features/qr_order/qr_order_shared.h"
#include "features/tables/floor_service.h"
#include "features/tables/order_repository.h"
#include "features/tables/table_service.h"
#include "local_cloud/loopback_cloud_server.h"
#include "local_cloud/qr_order_cloud.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace {

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

Store &box(const char *name)
{
    return HiveService::requireBox(QString::fromLatin1(name));
}

class SilentAlerts final : public QrOrderAlerts
{
public:
    void notifyNewOrder(int, const QString &, int) override {}
    void callWaiter(int) override {}
};

constexpr int Tables = 40;

struct Outlet
{
    BenchDataFolder folder;
    LoopbackCloudServer cloud;
    QrOrderCloud posCloud{cloud};
    std::unique_ptr<OrderRepository> orders;
    std::unique_ptr<TableService> tables;
    std::unique_ptr<ProductService> products;
    std::unique_ptr<ActiveOrderService> active;
    SilentAlerts alerts;
    std::unique_ptr<QrOrderShared> shared;
    std::unique_ptr<QrMenuSyncService> menu;
    std::unique_ptr<QrCloudRelayService> relay;
    QStringList tokens;

    explicit Outlet(int productCount)
    {
        cloud.setRecording(false);
        posCloud.setRecording(false);
        cloud.requireAccessToken(u"access-1"_s);
        ApiClient::setCloudApiRoot(cloud.apiRoot());
        syncWait(SecureStorage::saveToken(u"access-1"_s));
        orders = std::make_unique<OrderRepository>(box(OrderRepository::BoxName),
                                                   box(OrderRepository::TombstonesBoxName));
        tables = std::make_unique<TableService>(box(TableService::BoxName), box(FloorService::BoxName),
                                                *orders, &box(TableService::ReservationsBoxName));
        products = std::make_unique<ProductService>(box(ProductService::BoxName),
                                                    box(ProductService::CategoriesBoxName));
        active = std::make_unique<ActiveOrderService>(*orders, *tables);
        shared = std::make_unique<QrOrderShared>(*products, *tables, *active, &alerts,
                                                 [] { return u"Spice Route"_s; });
        QList<Product> menuItems;
        for (int n = 0; n < productCount; ++n) {
            Product p(u"Paneer Tikka %1"_s.arg(n), 120 + n % 300, u"Category %1"_s.arg(n % 50),
                      u"Food"_s, n % 3 == 0 ? FoodType::nonVeg : FoodType::veg);
            p.id = u"p%1"_s.arg(n, 4, 10, QChar(u'0'));
            p.description = u"Cottage cheese marinated in spices, grilled in the tandoor"_s;
            if (n % 3 == 0) {
                p.hasVariants = true;
                p.variants = {ProductVariant(u"Half"_s, 120), ProductVariant(u"Full"_s, 220)};
            }
            if (n % 5 == 0) {
                p.hasAddOns = true;
                p.addOns = {ProductAddOn(u"Extra cheese"_s, 30), ProductAddOn(u"Butter"_s, 15)};
            }
            menuItems << p;
        }
        products->saveAll(menuItems, ProductService::SaveOptions{.syncToBackend = false,
                                                                 .stockChangeReason = std::nullopt,
                                                                 .stockChangeNote = std::nullopt,
                                                                 .relatedOrderId = std::nullopt});
        for (int t = 1; t <= Tables; ++t) {
            TableModel table;
            table.tableNumber = t;
            table.floorId = u"floor_1"_s;
            tables->save(table);
            tokens << tables->getOrCreateQrToken(t);
        }
        menu = std::make_unique<QrMenuSyncService>(*products, *shared);
        relay = std::make_unique<QrCloudRelayService>(*shared, *tables, nullptr, &alerts);
    }
    ~Outlet() { ApiClient::setCloudApiRoot({}); }
};

void menuUpload(benchmark::State &state)
{
    const QtMessageHandler previous = qInstallMessageHandler(quiet);
    Outlet outlet(1500);
    int failures = 0;
    QObject::connect(outlet.menu.get(), &QrMenuSyncService::uploadFinished,
                     [&failures](bool ok) { failures += ok ? 0 : 1; });
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        syncWait(outlet.menu->syncNow());
        micros.push_back(microsSince(start));
    }
    qInstallMessageHandler(previous);
    if (failures > 0)
        state.SkipWithError("an upload failed");
    const std::optional<QJsonObject> published = outlet.posCloud.menuOf();
    state.counters["body_kb"] =
        published ? double(QJsonDocument(*published).toJson(QJsonDocument::Compact).size()) / 1024 : 0;
    reportPercentiles(state, micros);
}
BENCHMARK(menuUpload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);

void relayedOrder(benchmark::State &state)
{
    const QtMessageHandler previous = qInstallMessageHandler(quiet);
    Outlet outlet(1500);
    int acks = 0;
    outlet.posCloud.setOnAck([&acks](const QJsonObject &) { ++acks; });
    outlet.relay->start();
    if (!outlet.posCloud.waitUntil([&] { return outlet.posCloud.tillsConnected() == 1; })) {
        qInstallMessageHandler(previous);
        state.SkipWithError("the relay did not connect");
        for (auto _ : state) {
        }
        return;
    }
    const QJsonArray items{QJsonObject{{u"productId"_s, u"p0003"_s}, {u"qty"_s, 2}},
                           QJsonObject{{u"productId"_s, u"p0010"_s}, {u"addOnIds"_s, QJsonArray{}}}};
    std::vector<double> micros;
    int n = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const int expected = acks + 1;
        outlet.posCloud.sendOrder(outlet.tokens[n++ % Tables], items);
        outlet.posCloud.waitUntil([&] { return acks >= expected; });
        micros.push_back(microsSince(start));
    }
    outlet.relay->stop();
    qInstallMessageHandler(previous);
    reportPercentiles(state, micros);
}
BENCHMARK(relayedOrder)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(400);

} // namespace

int main(int argc, char **argv)
{
    return runBenchmarks(argc, argv);
}
