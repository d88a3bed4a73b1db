// The screens of a menu import: the review dialog over a preview at the 20,000-row cap (16,000
// new items, 3,000 updates, 1,000 skipped rows), from creating it to its first painted frame;
// and committing 1,500 new products while the Menu tab's product list is open, until the list
// has reloaded and painted, and the UI thread's longest stall meanwhile. Figures only; p50/p99
// are per operation.
#include "core/storage/hive_service.h"
#include "core/utils/sync_wait.h"
#include "features/catalogue/import/product_import_service.h"
#include "features/catalogue/product_service.h"
#include "features/catalogue/stock_movement_service.h"
#include "features/catalogue/ui/catalogue_ui_dependencies.h"
#include "features/catalogue/ui/import/scaled_import_preview_dialog.h"
#include "features/catalogue/ui/product_list_screen.h"
#include "support/bench_support.h"

#include <QCoreApplication>
#include <QStackedWidget>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

Product dish(int i)
{
    Product product(u"Paneer Butter Masala %1"_s.arg(i), 100.0 + i % 300,
                    u"Category %1"_s.arg(i % 30), u"Food"_s, FoodType(i % 3));
    product.trackInventory = i % 4 == 0;
    product.stockQuantity = i % 50;
    return product;
}

ImportPreview previewAtTheCap()
{
    ImportPreview preview;
    for (int i = 0; i < 16000; ++i)
        preview.newProducts.append(dish(i));
    for (int i = 0; i < 3000; ++i)
        preview.updates.append(ProductUpdate{dish(100000 + i)});
    for (int i = 0; i < 1000; ++i)
        preview.issues.append({qsizetype(19000 + i), u"Price \"abc\" is not a valid number"_s});
    preview.newCategories = {u"Category 1"_s, u"Category 2"_s};
    return preview;
}

struct Fixture
{
    BenchDataFolder folder;
    std::unique_ptr<StockMovementService> movements;
    std::unique_ptr<ProductService> products;
    QWidget window;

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
        ProductImportService::setProductService(products.get());
        window.resize(1600, 900);
        window.show();
        QCoreApplication::processEvents();
    }
    ~Fixture()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ProductImportService::setProductService(nullptr);
        CatalogueUiDependencies::set({});
        products.reset();
        movements.reset();
    }
};

// From creating the review dialog to its first painted frame.
void reviewDialogFirstPaintAtCap(benchmark::State &state)
{
    Fixture f;
    const ImportPreview preview = previewAtTheCap();
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto *dialog = new ScaledImportPreviewDialog(preview, &f.window);
        dialog->openOver(&f.window);
        dialog->repaint();
        micros.push_back(microsSince(start));
        state.PauseTiming();
        dialog->closeWithoutValue();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    reportPercentiles(state, micros);
}
BENCHMARK(reviewDialogFirstPaintAtCap)->Unit(benchmark::kMillisecond)->Iterations(5);

// 1,500 new products committed with the product list open, until the list has reloaded and
// painted them.
void commit1500WithTheListOpen(benchmark::State &state)
{
    Fixture f;
    auto *stack = new QStackedWidget(&f.window);
    stack->setGeometry(f.window.rect());
    stack->show();
    auto *screen = new ProductListScreen(0, stack);
    stack->addWidget(screen);
    stack->setCurrentWidget(screen);
    f.window.repaint();
    std::vector<double> micros;
    for (auto _ : state) {
        state.PauseTiming();
        f.products->deleteAll();
        QCoreApplication::processEvents();
        ImportPreview preview;
        for (int i = 0; i < 1500; ++i)
            preview.newProducts.append(dish(i));
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const ImportResult result =
            syncWait(ProductImportService::commitImport(preview, [](int, int) {}));
        QCoreApplication::sendPostedEvents(); // the coalesced reload
        QCoreApplication::processEvents();
        f.window.repaint();
        micros.push_back(microsSince(start));
        benchmark::DoNotOptimize(result.created);
    }
    reportPercentiles(state, micros);
    delete stack;
}
BENCHMARK(commit1500WithTheListOpen)->Unit(benchmark::kMillisecond)->Iterations(2);

// The longest the UI thread goes without turning its event loop while 1,500 new products (a
// quarter tracking stock) are committed with the product list open, the list's reload included.
void commitStallWithTheListOpen(benchmark::State &state)
{
    Fixture f;
    auto *stack = new QStackedWidget(&f.window);
    stack->setGeometry(f.window.rect());
    stack->show();
    auto *screen = new ProductListScreen(0, stack);
    stack->addWidget(screen);
    stack->setCurrentWidget(screen);
    f.window.repaint();
    double longest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        f.products->deleteAll();
        QCoreApplication::processEvents();
        ImportPreview preview;
        for (int i = 0; i < 1500; ++i)
            preview.newProducts.append(dish(i));
        state.ResumeTiming();
        longest = std::max(longest, longestUiStall([&]() -> QCoro::Task<> {
            QCoro::Task<ImportResult> committing =
                ProductImportService::commitImport(preview, [](int, int) {});
            const ImportResult result = co_await std::move(committing);
            benchmark::DoNotOptimize(result.created);
        }));
    }
    state.counters["longest_stall_ms"] = longest;
    state.counters["load_1min"] = oneMinuteLoad();
    delete stack;
}
BENCHMARK(commitStallWithTheListOpen)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace

int main(int argc, char **argv)
{
    return runScreenBenchmarks(argc, argv);
}
