// The Menu tab's product list over a 1,500-product menu: the screen built, loaded and painted
// once (first paint), one search keystroke (filtered and the grid painted), and the reload after
// a product is saved elsewhere (the store's menu version raised, the list read, sorted, filtered
// and painted). Figures only; p50/p99 are per operation.
#include "core/storage/hive_service.h"
#include "core/sync/sync_guard.h"
#include "features/billing/ui/search_box.h"
#include "features/catalogue/product_service.h"
#include "features/catalogue/stock_movement_service.h"
#include "features/catalogue/ui/catalogue_ui_dependencies.h"
#include "features/catalogue/ui/product_list_screen.h"
#include "support/bench_support.h"

#include <QLineEdit>
#include <QStackedWidget>

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

const QStringList dishes = {u"Paneer Butter Masala"_s, u"Chicken Biryani"_s, u"Dal Makhani"_s,
                            u"Garlic Naan"_s,          u"Masala Chai"_s,     u"Veg Manchurian"_s};

Product menuItem(int i)
{
    Product product(dishes.at(i % dishes.size()) + u" %1"_s.arg(i), 100.0 + i % 300,
                    u"Category %1"_s.arg(i % 30), u"Food"_s, FoodType(i % 3));
    product.id = u"prod-%1"_s.arg(i, 5, 10, QChar(u'0'));
    product.gstPercent = 5.0;
    product.productCode = u"C%1"_s.arg(i);
    product.trackInventory = i % 3 == 0;
    product.stockQuantity = i % 20;
    if (i % 10 == 0) {
        product.hasVariants = true;
        product.variants = {ProductVariant(u"Half"_s, 120), ProductVariant(u"Full"_s, 220)};
    }
    return product;
}

struct Fixture
{
    BenchDataFolder folder;
    std::unique_ptr<StockMovementService> movements;
    std::unique_ptr<ProductService> products;
    QWidget window;
    QStackedWidget *stack;

    Fixture()
    {
        const auto box = [](const char *name) -> Store & {
            return HiveService::requireBox(QString::fromLatin1(name));
        };
        movements = std::make_unique<StockMovementService>(box(StockMovementService::BoxName));
        products = std::make_unique<ProductService>(box(ProductService::BoxName),
                                                    box(ProductService::CategoriesBoxName),
                                                    movements.get());
        products->setActorSource([] { return QString(); });
        CatalogueUiDependencies::set({products.get(), [] { return true; }});
        SyncGuard::runAsRemote([&] {
            for (int i = 0; i < 1500; ++i)
                products->save(menuItem(i));
        });
        static_cast<void>(products->getAll()); // decoded once, as after the app has read the menu
        window.resize(1600, 900);
        stack = new QStackedWidget(&window);
        stack->setGeometry(window.rect());
        window.show();
        QCoreApplication::processEvents();
    }
    ~Fixture()
    {
        delete stack;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        CatalogueUiDependencies::set({});
        products.reset();
        movements.reset();
    }

    ProductListScreen *open()
    {
        auto *screen = new ProductListScreen(0, stack);
        stack->addWidget(screen);
        stack->setCurrentWidget(screen);
        return screen;
    }
};

// From creating the screen to its first painted frame.
void firstPaintOver1500(benchmark::State &state)
{
    Fixture f;
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        ProductListScreen *screen = f.open();
        f.window.repaint();
        micros.push_back(microsSince(start));
        state.PauseTiming();
        f.stack->removeWidget(screen);
        delete screen;
        state.ResumeTiming();
    }
    reportPercentiles(state, micros);
}
BENCHMARK(firstPaintOver1500)->Unit(benchmark::kMillisecond)->Iterations(40);

// One keystroke: the search grows by a letter (or is cleared after the word), painted.
void searchKeystrokeOver1500(benchmark::State &state)
{
    Fixture f;
    ProductListScreen *screen = f.open();
    f.window.repaint();
    QLineEdit *field = screen->searchBox()->field();
    const QString word = u"paneer 14"_s;
    std::vector<double> micros;
    int i = 0;
    for (auto _ : state) {
        const int n = i++ % (int(word.size()) + 1);
        const QString text = word.left(n);
        const auto start = std::chrono::steady_clock::now();
        field->setText(text);
        f.window.repaint();
        micros.push_back(microsSince(start));
    }
    reportPercentiles(state, micros);
}
BENCHMARK(searchKeystrokeOver1500)->Unit(benchmark::kMicrosecond);

// A product saved elsewhere (not timed), then the list's reload and paint.
void reloadAfterSaveOver1500(benchmark::State &state)
{
    Fixture f;
    f.open();
    f.window.repaint();
    std::vector<double> micros;
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Product changed = menuItem(i % 1500);
        changed.price += ++i;
        f.products->save(changed);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        QCoreApplication::sendPostedEvents(); // the coalesced reload
        QCoreApplication::processEvents();
        f.window.repaint();
        micros.push_back(microsSince(start));
    }
    reportPercentiles(state, micros);
}
BENCHMARK(reloadAfterSaveOver1500)->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace

int main(int argc, char **argv)
{
    return runScreenBenchmarks(argc, argv);
}
