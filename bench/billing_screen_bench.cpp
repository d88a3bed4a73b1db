// The billing screen over a 1,500-product menu: one search keystroke as the cashier types it
// (the catalogue filtered, the item count and the visible cards redrawn), and opening a bill
// through the bill flow up to its first paint (the screen built, the catalogue read, sorted and
// counted, the cards in view made and painted). Figures only; p50/p99 are per operation.
#include "core/storage/hive_service.h"
#include "core/sync/sync_guard.h"
#include "core/utils/sync_wait.h"
#include "features/billing/cart_service.h"
#include "features/billing/ui/bill_flow_helper.h"
#include "features/billing/ui/billing_screen.h"
#include "features/billing/ui/search_box.h"
#include "features/catalogue/product_service.h"
#include "features/catalogue/stock_movement_service.h"
#include "features/orders/active_order_service.h"
#include "features/tables/order_repository.h"
#include "features/tables/table_service.h"
#include "support/bench_support.h"

#include <QDir>
#include <QLineEdit>
#include <QStackedWidget>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

const QStringList dishes = {u"Paneer Butter Masala"_s, u"Chicken Biryani"_s, u"Dal Makhani"_s,
                            u"Garlic Naan"_s,          u"Masala Chai"_s,     u"Veg Manchurian"_s};

// Each field follows from the index, so the menu is the same in each run. Item 30, for example, is
// "Paneer Butter Masala 30" at 130.0 in "Category 0", has id prod-00030, tracks stock and carries
// both variants.
Product menuItem(int i)
{
    Product product(dishes.at(i % dishes.size()) + u" %1"_s.arg(i), 100.0 + i % 300,
                    u"Category %1"_s.arg(i % 30), u"Food"_s, FoodType(i % 3));
    // Padding to five digits makes the ids sort as text in index order: prod-00099 comes before
    // prod-00100.
    product.id = u"prod-%1"_s.arg(i, 5, 10, QChar(u'0'));
    product.gstPercent = 5.0;
    product.productCode = u"C%1"_s.arg(i);
    product.trackInventory = i % 3 == 0;
    product.stockQuantity = 1000;
    if (i % 10 == 0) {
        product.hasVariants = true;
        product.variants = {ProductVariant(u"Half"_s, 120), ProductVariant(u"Full"_s, 220)};
    }
    return product;
}

// The folder is declared first and so destroyed last, after the services whose stores were opened
// while it existed. The window is a plain member that outlives the destructor body, which is why
// that body takes the pages down itself.
struct Fixture
{
    BenchDataFolder folder;
    std::unique_ptr<OrderRepository> repository;
    std::unique_ptr<TableService> tables;
    std::unique_ptr<ActiveOrderService> orders;
    std::unique_ptr<StockMovementService> movements;
    std::unique_ptr<ProductService> products;
    std::unique_ptr<CartService> cart;
    QWidget window;
    QStackedWidget *stack;

    Fixture()
    {
        // The return type is spelled out because a plain lambda would deduce a value and try to
        // copy the store instead of passing on the reference.
        const auto box = [](const char *name) -> Store & {
            return HiveService::requireBox(QString::fromLatin1(name));
        };
        // Construction runs from the bottom up, since each service is handed the ones it works
        // with: the repository goes to the tables, both go to the active orders, and the movements
        // go to the products.
        repository = std::make_unique<OrderRepository>(box(OrderRepository::BoxName),
                                                       box(OrderRepository::TombstonesBoxName));
        tables = std::make_unique<TableService>(box(TableService::BoxName), box("floors"),
                                                *repository);
        orders = std::make_unique<ActiveOrderService>(*repository, *tables);
        orders->setDeviceIdSource([]() -> QCoro::Task<QString> {
            co_return u"3f2a9c1e-77aa-4b1c-9d2e-0123456789ab"_s;
        });
        movements = std::make_unique<StockMovementService>(box(StockMovementService::BoxName));
        products = std::make_unique<ProductService>(box(ProductService::BoxName),
                                                    box(ProductService::CategoriesBoxName),
                                                    movements.get());
        products->setActorSource([] { return QString(); });
        cart = std::make_unique<CartService>(repository.get(), products.get());
        cart->setGstRateSource([] { return std::optional<double>(5.0); });
        // These are raw pointers into the fixture, which keeps ownership. They are set through a
        // static call and therefore stay reachable after the fixture is gone unless the destructor
        // clears them.
        BillingDependencies deps;
        deps.products = products.get();
        deps.cart = cart.get();
        deps.orders = repository.get();
        deps.tables = tables.get();
        deps.activeOrders = orders.get();
        deps.gstEnabled = [] { return true; };
        deps.topSellers = [] {
            return QList<QPair<QString, double>>{{u"Garlic Naan 3"_s, 9000}};
        };
        BillFlowHelper::setDependencies(deps);
        SyncGuard::runAsRemote([&] {
            for (int i = 0; i < 1500; ++i)
                products->save(menuItem(i));
        });
        window.resize(1600, 900);
        stack = new QStackedWidget(&window);
        stack->setGeometry(window.rect());
        // A blank page sits at index 0, so the stack has something to show before the first bill
        // is opened.
        stack->addWidget(new QWidget(stack));
        window.show();
        // Handles the events queued by showing the window here, so they do not land in the first
        // timed round.
        QCoreApplication::processEvents();
    }
    ~Fixture()
    {
        // The pages go first, because billing screens work with the services that are reset below.
        delete stack;
        // Objects released with deleteLater wait for an event loop, and none will run between here
        // and the resets. Sending their delete events now destroys them while the services still
        // exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        BillFlowHelper::setDependencies({});
        // Reverse order of construction, so no service is destroyed while a later one still refers
        // to it.
        cart.reset();
        products.reset();
        movements.reset();
        orders.reset();
        tables.reset();
        repository.reset();
    }

    // Starts a new quick bill and blocks until the flow has opened it. The result is null if the
    // page then on top of the stack is not a billing screen.
    BillingScreen *open()
    {
        RestaurantOrder order = syncWait(orders->startOrder(OrderContext::quickBill()));
        syncWait(BillFlowHelper::openOrder(stack, {}, order, BillingSource::newOrder));
        return qobject_cast<BillingScreen *>(stack->currentWidget());
    }
};

// One keystroke: the field's text grows by a letter (or is cleared after the word), the grid and
// count are redrawn and painted: the whole window, or (as the counter's window does) what the
// keystroke marked changed, painted by the event loop.
void searchKeystroke(benchmark::State &state, bool wholeWindow)
{
    Fixture f;
    BillingScreen *screen = f.open();
    QLineEdit *field = screen->searchBox()->field();
    f.window.repaint();
    const QString word = u"paneer 14"_s;
    std::vector<double> micros;
    int i = 0;
    for (auto _ : state) {
        // The word has 9 characters, so the lengths cycle through 10 values: round 0 sets an empty
        // field, round 1 "p", round 9 the full "paneer 14", and round 10 clears it again.
        const int n = i++ % (int(word.size()) + 1);
        // The text is cut before the clock starts, which keeps the string copy out of the
        // percentile samples.
        const QString text = word.left(n);
        const auto start = std::chrono::steady_clock::now();
        field->setText(text);
        // repaint() paints the window at once, changed or not. The other branch lets the event
        // loop deliver the updates that the new text has queued, so it measures a smaller painted
        // area.
        if (wholeWindow)
            f.window.repaint();
        else
            QCoreApplication::processEvents();
        micros.push_back(microsSince(start));
    }
    reportPercentiles(state, micros);
}

void searchKeystrokeOver1500(benchmark::State &state)
{
    searchKeystroke(state, true);
}
BENCHMARK(searchKeystrokeOver1500)->Unit(benchmark::kMicrosecond);

void searchKeystrokeOver1500PaintingWhatChanged(benchmark::State &state)
{
    searchKeystroke(state, false);
}
BENCHMARK(searchKeystrokeOver1500PaintingWhatChanged)->Unit(benchmark::kMicrosecond);

// From the bill flow's call to the first painted frame of the new billing screen.
void openBillOver1500(benchmark::State &state)
{
    Fixture f;
    // One bill is opened before measuring, so work done just for the first screen does not distort
    // the samples.
    f.open();
    std::vector<double> micros;
    for (auto _ : state) {
        // Starting the order and deleting what the last round released with deleteLater are kept
        // out of the timing. No event loop runs between rounds, so without the explicit delete
        // events those objects would pile up.
        state.PauseTiming();
        RestaurantOrder order = syncWait(f.orders->startOrder(OrderContext::quickBill()));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        syncWait(BillFlowHelper::openOrder(f.stack, {}, order, BillingSource::newOrder));
        f.window.repaint();
        micros.push_back(microsSince(start));
    }
    reportPercentiles(state, micros);
}
// With 40 samples the p99 rests on the slowest one or so. The millisecond unit applies to the
// library's own times; the samples are gathered in microseconds.
BENCHMARK(openBillOver1500)->Unit(benchmark::kMillisecond)->Iterations(40);

} // namespace

int main(int argc, char **argv)
{
    return runScreenBenchmarks(argc, argv);
}
