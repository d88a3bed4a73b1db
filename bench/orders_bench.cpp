// Running orders: the save of a 30-line order (a cart change on a big table), and the listing the
// active-orders board reads every second with 200 running orders, unchanged and after one order
// changed. Figures only; p50/p99 are per operation.
#include "core/storage/hive_service.h"
#include "core/storage/keychain.h"
#include "core/utils/sync_wait.h"
#include "features/tables/order_repository.h"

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

struct Fixture
{
    BenchDataFolder folder;
    // Reset in the destructor while the data folder, declared above it, still exists.
    std::unique_ptr<OrderRepository> repository;
    Fixture()
    {
        repository = std::make_unique<OrderRepository>(
            HiveService::requireBox(u"activeOrdersBox"_s),
            HiveService::requireBox(u"orderTombstonesBox"_s));
    }
    ~Fixture()
    {
        repository.reset();
    }
};

// Builds an order whose id, table and status follow from i alone. For i = 7 the id ends in 007,
// the table is 8 and the status is open; 200 orders spread over 40 tables, five on each.
RestaurantOrder runningOrder(int i, int lines)
{
    RestaurantOrder order = RestaurantOrder::create(
        u"ORD-261214-3F2A9C-%1"_s.arg(i, 3, 10, QChar(u'0')),
        OrderContext::dineIn(QString::number(i % 40 + 1)), QDateTime::currentDateTime());
    order.status = i % 3 == 0 ? OrderStatus::preparing : OrderStatus::open;
    for (int l = 0; l < lines; ++l) {
        CartItem item;
        item.product.id = u"p-%1"_s.arg(l);
        item.product.name = u"Paneer Butter Masala %1"_s.arg(l);
        item.product.category = u"Main Course"_s;
        item.product.price = 240.0 + l;
        item.product.gstPercent = 5.0;
        item.qty = 1 + l % 3;
        item.printedQty = l % 2;
        item.specialNotes = u"less spicy"_s;
        item.addedAt = QDateTime::currentDateTime();
        order.items.append(item);
    }
    return order;
}

void saveOrderOf30Lines(benchmark::State &state)
{
    Fixture f;
    // Built once outside the loop, so only the save is timed, under the same order id each time.
    const RestaurantOrder order = runningOrder(1, 30);
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        f.repository->save(order);
        micros.push_back(microsSince(start));
    }
    reportPercentiles(state, micros);
}
BENCHMARK(saveOrderOf30Lines)->Unit(benchmark::kMicrosecond);

void activeOrdersOf200(benchmark::State &state)
{
    Fixture f;
    for (int i = 0; i < 200; ++i)
        f.repository->save(runningOrder(i, 6));
    f.repository->saveMeta(u"order_seq_261214"_s, 200);
    // Read once before the loop, so the cost of a first listing stays out of the samples.
    benchmark::DoNotOptimize(f.repository->getActiveOrders()); // the first board paint
    const bool oneChanged = state.range(0) != 0;
    // Carries the same id as the seeded order 7, so saving it touches an order already on the
    // board instead of adding number 201.
    const RestaurantOrder changing = runningOrder(7, 6);
    std::vector<double> micros;
    for (auto _ : state) {
        if (oneChanged) {
            state.PauseTiming();
            // Saved with the timer paused and before the clock starts, so both variants time the
            // listing alone.
            f.repository->save(changing);
            state.ResumeTiming();
        }
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(f.repository->getActiveOrders());
        micros.push_back(microsSince(start));
    }
    reportPercentiles(state, micros);
}
// Registers two runs, oneChanged 0 and 1, each filling its own data folder with the 200 orders.
BENCHMARK(activeOrdersOf200)->Arg(0)->Arg(1)->ArgNames({"oneChanged"})->Unit(
    benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    return runBenchmarks(argc, argv);
}
