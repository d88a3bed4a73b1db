// Draining the cloud outbox: 1,000 queued product upserts sent one after another to the loopback
// cloud account (HTTP on 127.0.0.1), each read afresh from its local record and taken off the
// durable queue when applied. Reported as records per second.
#include "core/storage/hive_service.h"
#include "core/utils/sync_wait.h"
#include "features/cloud/api_client.h"
#include "features/cloud/vendor_data_sync_service.h"
#include "models/product.h"

#include "support/bench_support.h"
#include "local_cloud/loopback_cloud_server.h"

#include <QHash>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace {

// Runs a sync service against a local server, refilling its outbox with the same products before
// each timed flush. This constant is both the number of products built and the number of requests
// each flush must produce. Filling and checking happen with the timer paused, so the rate covers
// flushPending() alone. The API root and the Qt message handler are process-wide and are put back
// at the end.
constexpr int Records = 1000;

// Drops Qt log messages, so that writing them does not count towards the drain time.
void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

void drainOutboxOf1000Products(benchmark::State &state)
{
    BenchDataFolder folder;
    const QtMessageHandler previous = qInstallMessageHandler(quiet);
    LoopbackCloudServer server;
    ApiClient::setCloudApiRoot(server.apiRoot());
    VendorDataSyncService service(&ApiClient::client(), {},
                                  []() -> QCoro::Task<bool> { co_return true; });

    QHash<QString, QJsonObject> products;
    for (int n = 0; n < Records; ++n) {
        Product p(u"Paneer Tikka %1"_s.arg(n), 180 + n % 50, u"Starters"_s, u"Food"_s, FoodType::veg);
        p.description = u"Cottage cheese marinated in spices, grilled in the tandoor"_s;
        p.variants = {ProductVariant(u"Half"_s, 120), ProductVariant(u"Full"_s, 220)};
        p.hasVariants = true;
        products.insert(p.id, p.toMap());
    }
    // Captures the map by reference, so it must stay unchanged while a flush runs. An unknown id
    // yields nullopt.
    service.setLookup(u"product"_s, [&products](const QString &id) -> std::optional<QJsonObject> {
        const auto found = products.constFind(id);
        return found == products.constEnd() ? std::nullopt : std::optional(*found);
    });

    int64_t drained = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The flush empties the queue, so each pass has to fill it again. The prefix is the name
        // the lookup was registered under.
        for (auto it = products.cbegin(); it != products.cend(); ++it)
            service.outbox().enqueue(u"product:"_s + it.key());
        // Without this the count below would include the requests of earlier passes.
        server.clearRequests();
        state.ResumeTiming();

        syncWait(service.flushPending());

        state.PauseTiming();
        if (!service.outbox().pending().isEmpty() || server.requests().size() != Records)
            state.SkipWithError("the outbox did not drain");
        drained += Records;
        state.ResumeTiming();
    }
    state.counters["records_per_s"] =
        benchmark::Counter(static_cast<double>(drained), benchmark::Counter::kIsRate);
    ApiClient::setCloudApiRoot({});
    qInstallMessageHandler(previous);
}
// The pass count is fixed at three, so a full run drains 3,000 records. Wall time is used because
// waiting on the socket costs little CPU time.
BENCHMARK(drainOutboxOf1000Products)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return runBenchmarks(argc, argv);
}
