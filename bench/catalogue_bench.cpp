// The cart and the catalogue: one unit added through the cart to a running order of 30 lines (a
// read of the order and a durable write), and a name search over a 1,500-product menu as the
// billing screen runs it (every product read, names matched ignoring case). Figures only; p50/p99
// are per operation.
#include "core/storage/hive_service.h"
#include "core/storage/keychain.h"
#include "core/sync/sync_guard.h"
#include "core/utils/sync_wait.h"
#include "features/billing/cart_service.h"
#include "features/catalogue/product_service.h"
#include "features/catalogue/stock_movement_service.h"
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

// Times two operations on the same small set of services: adding a unit through CartService and
// scanning the catalogue for a name. Each benchmark builds its own Fixture, fills the catalogue
// from menuItem and only then starts sampling. The cart works through the repository and the
// products, and the products hold a raw pointer to the stock movements, so construction runs from
// the boxes upwards and the destructor runs the other way. The cart benchmark must also save its
// order and bind the cart to it before the first add.
struct Fixture
{
    BenchDataFolder folder;
    std::unique_ptr<OrderRepository> repository;
    std::unique_ptr<StockMovementService> movements;
    std::unique_ptr<ProductService> products;
    std::unique_ptr<CartService> cart;
    Fixture()
    {
        repository = std::make_unique<OrderRepository>(
            HiveService::requireBox(u"activeOrdersBox"_s),
            HiveService::requireBox(u"orderTombstonesBox"_s));
        movements = std::make_unique<StockMovementService>(
            HiveService::requireBox(u"stockMovementsBox"_s));
        products = std::make_unique<ProductService>(
            HiveService::requireBox(u"productsBox"_s),
            HiveService::requireBox(u"customCategoriesBox"_s), movements.get());
        products->setActorSource([] { return QString(); });
        cart = std::make_unique<CartService>(repository.get(), products.get());
        cart->setGstRateSource([] { return std::optional<double>(5.0); });
    }
    ~Fixture()
    {
        cart.reset();
        products.reset();
        movements.reset();
        repository.reset();
    }
};

const QStringList dishes = {u"Paneer Butter Masala"_s, u"Chicken Biryani"_s, u"Dal Makhani"_s,
                            u"Garlic Naan"_s,          u"Masala Chai"_s,     u"Veg Manchurian"_s};

// Derives each field from i, so runs see the same menu. For example, i = 30 gives "Paneer Butter
// Masala 30" at 130.0 in "Category 6", with id prod-00030 and code C30, stock tracking on and two
// variants.
Product menuItem(int i)
{
    Product product(dishes.at(i % dishes.size()) + u" %1"_s.arg(i), 100.0 + i % 300,
                    u"Category %1"_s.arg(i % 12), u"Food"_s, FoodType::veg);
    // Padding to five digits makes the ids sort as text in the same order as their numbers.
    product.id = u"prod-%1"_s.arg(i, 5, 10, QChar(u'0'));
    product.gstPercent = 5.0;
    product.productCode = u"C%1"_s.arg(i);
    product.trackInventory = i % 3 == 0;
    product.stockQuantity = 1000000;
    if (i % 10 == 0) {
        product.hasVariants = true;
        product.variants = {ProductVariant(u"Half"_s, 120), ProductVariant(u"Full"_s, 220)};
    }
    return product;
}

void cartAddToOrderOf30Lines(benchmark::State &state)
{
    Fixture f;
    QList<Product> menu;
    SyncGuard::runAsRemote([&] {
        for (int i = 0; i < 30; ++i) {
            // Multiples of 3 from 0 to 87 give 30 distinct ids, and menuItem turns tracking on for
            // each of them. Three of them (0, 30 and 60) also have variants.
            menu.append(menuItem(i * 3)); // tracked: the stock cap reads the catalogue
            f.products->save(menu.last());
        }
    });
    RestaurantOrder order = RestaurantOrder::create(u"ORD-261214-3F2A9C-001"_s,
                                                    OrderContext::dineIn(u"7"_s),
                                                    QDateTime::currentDateTime());
    f.repository->save(order);
    f.cart->bindOrder(order.orderId);
    // Fills the order through the same addItem call that is timed later, but outside the samples.
    for (const Product &product : menu)
        f.cart->addItem(product, std::nullopt, {}, u"less spicy"_s);
    std::vector<double> micros;
    int i = 0;
    for (auto _ : state) {
        // Walks round the 30 products, so the samples are spread over the menu instead of hitting
        // one product.
        const Product &product = menu.at(i++ % menu.size());
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(f.cart->addItem(product));
        micros.push_back(microsSince(start));
    }
    reportPercentiles(state, micros);
}
BENCHMARK(cartAddToOrderOf30Lines)->Unit(benchmark::kMicrosecond);

void searchMenuOf1500(benchmark::State &state)
{
    Fixture f;
    SyncGuard::runAsRemote([&] {
        for (int i = 0; i < 1500; ++i)
            f.products->save(menuItem(i));
    });
    // Whatever the first read costs stays out of the samples.
    benchmark::DoNotOptimize(f.products->getAll()); // the first paint of the billing screen
    // Chosen to cover many, some, few and no hits: on this menu they match 250, 100, 17 and 0
    // products. "naan 1", for instance, finds the Garlic Naan entries whose number starts with 1:
    // 15, then 16 from 105 to 195 and 83 from 1005 to 1497.
    const QStringList queries = {u"paneer"_s, u"naan 1"_s, u"biryani 14"_s, u"zzz"_s};
    std::vector<double> micros;
    int q = 0;
    for (auto _ : state) {
        // The queries take turns, so the percentiles describe the mix and not a single query.
        const QString query = queries.at(q++ % queries.size());
        const auto start = std::chrono::steady_clock::now();
        QList<Product> hits;
        // getAll() is called once per search, inside the timed part, and its result lives until
        // the loop ends.
        for (const Product &product : f.products->getAll()) {
            // A match may start anywhere in the text; the code is only compared when the name does
            // not match.
            if (product.name.contains(query, Qt::CaseInsensitive) ||
                product.productCode.contains(query, Qt::CaseInsensitive))
                hits.append(product);
        }
        benchmark::DoNotOptimize(hits);
        micros.push_back(microsSince(start));
    }
    reportPercentiles(state, micros);
}
BENCHMARK(searchMenuOf1500)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    return runBenchmarks(argc, argv);
}
