// The local stores: a durable put of a 2 KB order record, a get of one record, and opening all
// twenty stores at start-up. Figures only; p50/p99 are per operation.
#include "core/storage/hive_service.h"
#include "core/storage/keychain.h"
#include "core/utils/sync_wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "support/bench_support.h"

#include <algorithm>
#include <chrono>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Items of 80 bytes are added until the text reaches 2,000 bytes, so a record ends a little above
// that: a one-digit number gives 25 items and 2,059 bytes.
QByteArray orderRecord(int i)
{
    QByteArray text = R"({"orderId":"ORD-261214-ABC123-)" + QByteArray::number(i) +
                      R"(","status":"open","items":[)";
    while (text.size() < 2000)
        text +=
            R"({"product":{"id":"p-0001","name":"Paneer Butter Masala","price":240.0},"qty":2},)";
    // Drops the comma after the last item, which JSON does not allow. The opening part is far
    // below 2,000 bytes, so at least one item was added and the cut cannot reach the bracket.
    text.chop(1);
    return text + "]}";
}

struct Fixture
{
    // With false the folder sets the paths and the keychain but leaves the stores closed. Each
    // benchmark then calls HiveService::init() itself, after the fixture is built, and
    // openAllTwentyStores can time it.
    BenchDataFolder folder{false};
    Fixture()
    {
    }
    ~Fixture()
    {
    }
};

void durablePutOfOrder(benchmark::State &state)
{
    Fixture f;
    syncWait(HiveService::init());
    Store &orders = HiveService::requireBox(u"activeOrdersBox"_s);
    const QByteArray record = orderRecord(1);
    std::vector<double> micros;
    int i = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // The keys repeat after 500 puts: the first 500 insert, and from then on the same keys are
        // overwritten, so the store stops growing. Building the key is part of the sample.
        orders.put(u"ORD-%1"_s.arg(i++ % 500), record);
        micros.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count());
    }
    state.SetItemsProcessed(state.iterations());
    reportPercentiles(state, micros);
}
BENCHMARK(durablePutOfOrder)->Unit(benchmark::kMicrosecond);

void getOfOneRecord(benchmark::State &state)
{
    Fixture f;
    syncWait(HiveService::init());
    Store &orders = HiveService::requireBox(u"activeOrdersBox"_s);
    QMap<QString, QByteArray> many;
    for (int i = 0; i < 2000; ++i)
        many.insert(u"ORD-%1"_s.arg(i), orderRecord(i));
    // Fills every key the loop asks for, ORD-0 to ORD-1999, so each timed get finds its record.
    orders.putAll(many);
    std::vector<double> micros;
    int i = 0;
    for (auto _ : state) {
        const QString key = u"ORD-%1"_s.arg(i++ % 2000);
        const auto start = std::chrono::steady_clock::now();
        // Keeps the compiler from dropping a read whose result is otherwise unused. The key was
        // built before the clock started.
        benchmark::DoNotOptimize(orders.get(key));
        micros.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count());
    }
    state.SetItemsProcessed(state.iterations());
    reportPercentiles(state, micros);
}
BENCHMARK(getOfOneRecord);

void openAllTwentyStores(benchmark::State &state)
{
    Fixture f;
    syncWait(HiveService::init());
    // A realistic fill: a few hundred running orders, a 1,500-product menu.
    QMap<QString, QByteArray> orders, products;
    for (int i = 0; i < 300; ++i)
        orders.insert(u"ORD-%1"_s.arg(i), orderRecord(i));
    // Cut at 600 bytes, the text ends inside its item list and no longer parses, so these values
    // stand for the size of a product record and not its content.
    for (int i = 0; i < 1500; ++i)
        products.insert(u"p-%1"_s.arg(i), orderRecord(i).left(600));
    HiveService::requireBox(u"activeOrdersBox"_s).putAll(orders);
    HiveService::requireBox(u"productsBox"_s).putAll(products);
    for (auto _ : state) {
        // The reset is inside the loop, so the figure covers it as well as the opening. The
        // fixture outlives the loop, so every init() finds the same filled folder.
        HiveService::resetForTesting();
        syncWait(HiveService::init());
    }
}
BENCHMARK(openAllTwentyStores)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runBenchmarks(argc, argv);
}
