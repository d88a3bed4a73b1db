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
#include "support/qr_outlet.h"

#include "core/storage/secure_storage.h"
#include "core/utils/sync_wait.h"
#include "features/cloud/api_client.h"
#include "features/qr_order/qr_cloud_relay_service.h"
#include "features/qr_order/qr_menu_sync_service.h"
#include "local_cloud/loopback_cloud_server.h"
#include "local_cloud/qr_order_cloud.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace {

constexpr int Tables = 40;

struct Outlet
{
    BenchDataFolder folder;
    LoopbackCloudServer cloud;
    QrOrderCloud posCloud{cloud};
    QrOutlet outlet;
    std::unique_ptr<QrMenuSyncService> menu;
    std::unique_ptr<QrCloudRelayService> relay;
    const QStringList &tokens = outlet.tokens;

    explicit Outlet(int productCount)
        : outlet({.products = productCount, .categories = 50, .variantsEvery = 3, .tables = Tables})
    {
        cloud.setRecording(false);
        posCloud.setRecording(false);
        cloud.requireAccessToken(u"access-1"_s);
        ApiClient::setCloudApiRoot(cloud.apiRoot());
        syncWait(SecureStorage::saveToken(u"access-1"_s));
        menu = std::make_unique<QrMenuSyncService>(*outlet.products, *outlet.shared);
        relay = std::make_unique<QrCloudRelayService>(*outlet.shared, *outlet.tables, nullptr,
                                                      &outlet.alerts);
    }
    ~Outlet() { ApiClient::setCloudApiRoot({}); }
};

void menuUpload(benchmark::State &state)
{
    const QtMessageHandler previous = qInstallMessageHandler(quietMessages);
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
    const QtMessageHandler previous = qInstallMessageHandler(quietMessages);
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
