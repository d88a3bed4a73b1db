// Settlement: a final checkout of a 10-line table order, from the call until the paid record is
// durable in the month's history store (with the day summary, the order's saves and the stock
// deductions); printing is left out. The outlet has a year of history (12 month stores of 10,000
// paid orders) and a 1,500-product menu. Figures only; p50/p99 are per settlement.
#include "core/storage/hive_service.h"
#include "core/storage/keychain.h"
#include "core/utils/iso_time.h"
#include "core/utils/sync_wait.h"
#include "features/billing/order_summary_helper.h"
#include "features/catalogue/product_service.h"
#include "features/checkout/checkout_service.h"
#include "features/history/daily_summary_service.h"
#include "features/history/order_history_events.h"
#include "features/history/order_storage_service.h"
#include "features/inventory/stock_movement_service.h"
#include "features/orders/order_repository.h"

#include <QDir>
#include <QCoreApplication>
#include <QJsonArray>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "support/bench_support.h"

#include <algorithm>
#include <chrono>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

const QDateTime Now(QDate(2026, 12, 14), QTime(20, 15));

QJsonObject pastRecord(const QString &id, const QDateTime &time)
{
    QJsonArray items;
    for (int l = 0; l < 6; ++l)
        items.append(QJsonObject{{u"productId"_s, u"p-%1"_s.arg(l)},
                                 {u"productName"_s, u"Dish %1"_s.arg(l)},
                                 {u"quantity"_s, 1 + l % 2},
                                 {u"lineTotal"_s, 250.0}});
    return QJsonObject{
        {u"id"_s, id},
        {u"orderId"_s, id},
        {u"time"_s, IsoTime::format(time)},
        {u"context"_s, QJsonObject{{u"orderType"_s, u"dineIn"_s}, {u"tableNo"_s, u"4"_s}}},
        {u"items"_s, items},
        {u"financialSummary"_s,
         QJsonObject{{u"originalSubtotal"_s, 1500.0}, {u"originalGst"_s, 75.0},
                     {u"originalTotal"_s, 1575.0}, {u"finalTotal"_s, 1575.0}}},
        {u"gstEnabled"_s, true},
        {u"gstPercent"_s, 5.0},
        {u"status"_s, u"paid"_s},
    };
}

struct Fixture
{
    BenchDataFolder folder;
    OrderHistoryEvents events;
    std::unique_ptr<OrderRepository> orders;
    std::unique_ptr<DailySummaryService> summaries;
    std::unique_ptr<OrderStorageService> history;
    std::unique_ptr<StockMovementService> movements;
    std::unique_ptr<ProductService> products;
    std::unique_ptr<CheckoutService> checkout;
    AppSettings settings{.businessName = u"Spice Route"_s,
                         .gstEnabled = true,
                         .gstRate = 5.0,
                         .notifyCustomerEnabled = true};
    QList<Product> menu;

    Fixture()
    {
        auto box = [](const char *name) -> Store & {
            return HiveService::requireBox(QString::fromLatin1(name));
        };
        orders = std::make_unique<OrderRepository>(box(OrderRepository::BoxName),
                                                   box(OrderRepository::TombstonesBoxName));
        summaries = std::make_unique<DailySummaryService>(box(DailySummaryService::BoxName));
        history = std::make_unique<OrderStorageService>(box(OrderStorageService::MetadataBoxName),
                                                        *summaries, OrderStorageService::Opener{},
                                                        &events);
        history->setClock([] { return Now; });
        movements = std::make_unique<StockMovementService>(box(StockMovementService::BoxName));
        products = std::make_unique<ProductService>(box(ProductService::BoxName),
                                                    box(ProductService::CategoriesBoxName),
                                                    movements.get());
        products->setActorSource([] { return QString(); });
        checkout = std::make_unique<CheckoutService>(*orders, *history, *products);
        checkout->setClock([] { return Now; });
        checkout->setSettingsSource([this] { return settings; });

        for (int i = 0; i < 1500; ++i) {
            Product product(u"Dish %1"_s.arg(i), 100 + i % 400, u"Mains"_s, u"Food"_s,
                            FoodType::veg);
            product.id = u"p-%1"_s.arg(i, 4, 10, QChar(u'0'));
            product.gstPercent = 5;
            product.trackInventory = i % 3 == 0;
            product.stockQuantity = 1'000'000;
            products->save(product);
            menu.append(product);
        }
        // A year of paid orders, 10,000 a month.
        for (int m = 0; m < 12; ++m) {
            const QDateTime month = Now.addMonths(-m);
            QMap<QString, QByteArray> entries;
            for (int i = 0; i < 10'000; ++i) {
                const QString id = u"ORD-%1-3F2A9C-%2"_s.arg(month.toString(u"yyMMdd"_s))
                                       .arg(i, 5, 10, QChar(u'0'));
                entries.insert(id, Store::toJsonText(pastRecord(id, month)));
            }
            const QString first = entries.firstKey();
            history->savePaidOrder(first, month, pastRecord(first, month)); // lists the month
            history->openBoxIfNeeded(OrderStorageService::boxNameForMonth(month)).putAll(entries);
        }
    }
    ~Fixture()
    {
        checkout.reset();
        products.reset();
        movements.reset();
        history.reset();
        summaries.reset();
        orders.reset();
    }

    RestaurantOrder tableOrder(int n)
    {
        RestaurantOrder order = RestaurantOrder::create(
            u"ORD-261214-BENCH0-%1"_s.arg(n, 5, 10, QChar(u'0')),
            OrderContext::dineIn(QString::number(n % 40 + 1)), Now.addSecs(-1800));
        for (int l = 0; l < 10; ++l) {
            CartItem item;
            item.product = menu.at((n * 37 + l * 101) % menu.size());
            item.qty = 1 + l % 3;
            item.printedQty = item.qty;
            if (l % 4 == 0)
                item.addOns = {ProductAddOn(u"Extra Cheese"_s, 30)};
            order.items.append(item);
        }
        orders->save(order);
        return order;
    }
};

void settleTenLineOrder(benchmark::State &state)
{
    Fixture f;
    std::vector<double> micros;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const RestaurantOrder order = f.tableOrder(++n);
        const OrderSummary bill =
            OrderSummaryHelper::buildSummary(order, GstSettings::from(f.settings));
        CustomerDetailsResult guest = CustomerDetailsResult::fromOrderContext(order.context);
        guest.name = u"Asha"_s;
        guest.phone = u"+919812345678"_s;
        const CheckoutRequest request{
            .orderId = order.orderId,
            .customer = guest,
            .summary = bill.copyWith({PaymentEntry{PaymentMethod::upi, bill.grandTotal}}),
            .isFinal = true,
        };
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(f.checkout->checkout(request));
        micros.push_back(microsSince(start));
    }
    reportPercentiles(state, micros);
}
BENCHMARK(settleTenLineOrder)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    return runBenchmarks(argc, argv);
}
