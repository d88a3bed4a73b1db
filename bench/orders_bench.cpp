// Running orders: the save of a 30-line order (a cart change on a big table), and the listing the
// active-orders board reads every second with 200 running orders, unchanged and after one order
// changed. Figures only; p50/p99 are per operation.
#include "core/storage/hive_service.h"
#include "core/storage/keychain.h"
#include "core/utils/sync_wait.h"
#include "features/orders/order_repository.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

class NoKeychain final : public Keychain
{
public:
    QCoro::Task<Result> read(const QString &) override { co_return failed(); }
    QCoro::Task<Result> write(const QString &, const QString &) override { co_return failed(); }
    QCoro::Task<Result> remove(const QString &) override { co_return failed(); }

private:
    static Result failed()
    {
        Result r;
        r.error = u"no credential store"_s;
        return r;
    }
};

struct Fixture
{
    QTemporaryDir dir;
    NoKeychain keychain;
    std::unique_ptr<OrderRepository> repository;
    Fixture()
    {
        qputenv("LOCALAPPDATA", QDir(dir.path()).filePath(u"local"_s).toUtf8());
        qputenv("XDG_CONFIG_HOME", QDir(dir.path()).filePath(u"config"_s).toUtf8());
        Keychain::setInstanceForTesting(&keychain);
        HiveService::resetForTesting();
        syncWait(HiveService::init());
        repository = std::make_unique<OrderRepository>(
            HiveService::requireBox(u"activeOrdersBox"_s),
            HiveService::requireBox(u"orderTombstonesBox"_s));
    }
    ~Fixture()
    {
        repository.reset();
        HiveService::resetForTesting();
        Keychain::setInstanceForTesting(nullptr);
    }
};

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

double microsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
        .count();
}

void reportPercentiles(benchmark::State &state, std::vector<double> &micros)
{
    if (micros.empty())
        return;
    std::sort(micros.begin(), micros.end());
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

void saveOrderOf30Lines(benchmark::State &state)
{
    Fixture f;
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
    benchmark::DoNotOptimize(f.repository->getActiveOrders()); // the first board paint
    const bool oneChanged = state.range(0) != 0;
    const RestaurantOrder changing = runningOrder(7, 6);
    std::vector<double> micros;
    for (auto _ : state) {
        if (oneChanged) {
            state.PauseTiming();
            f.repository->save(changing);
            state.ResumeTiming();
        }
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(f.repository->getActiveOrders());
        micros.push_back(microsSince(start));
    }
    reportPercentiles(state, micros);
}
BENCHMARK(activeOrdersOf200)->Arg(0)->Arg(1)->ArgNames({"oneChanged"})->Unit(
    benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
