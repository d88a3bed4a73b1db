// The table dashboard: one refresh of 60 tables on 3 floors, 40 of them running, after a table
// change (a running amount moves) and on the 30-second tick, until the whole 1600x900 window is
// repainted (more than a real change repaints).
// Figures only; p50/p99 per refresh.
#include "support/bench_support.h"

#include "core/storage/hive_service.h"
#include "core/utils/sync_wait.h"
#include "features/billing/cart_service.h"
#include "features/catalogue/product_service.h"
#include "features/catalogue/stock_movement_service.h"
#include "features/orders/active_order_service.h"
#include "features/orders/room_order_link.h"
#include "features/tables/floor_service.h"
#include "features/tables/order_repository.h"
#include "features/tables/table_dashboard_figures.h"
#include "features/tables/table_service.h"
#include "features/tables/ui/table_dashboard_screen.h"
#include "features/tables/ui/table_dashboard_screen_state.h"

#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// A room link without rooms: no order finds a stay, and linking or releasing does nothing.
class NoRooms final : public RoomOrderLink
{
public:
    std::optional<ActiveStay> activeStayForRoom(const QString &) override { return {}; }
    void linkOrderToRoom(const QString &, const QString &) override {}
    void releaseRoomsForOrder(const QString &) override {}
};

Store &box(const char *name)
{
    return HiveService::requireBox(QString::fromLatin1(name));
}

// The dashboard alone, without the cockpit's reads.
class NoCockpitFigures final : public DashboardCockpitSource
{
public:
    CockpitMetrics build(const QList<OrderRecord> &) override { return {}; }
};

// A dashboard over real stores with 60 tables, 40 of them running. The constructor builds the
// services, fills the stores, then shows the screen and lets it settle, so a benchmark starts from
// a finished window.
struct Fixture
{
    // Declared first, so the stores are open before the constructor body takes them and close
    // after everything that uses them.
    BenchDataFolder folder;
    NoRooms rooms;
    NoCockpitFigures cockpit;
    std::unique_ptr<OrderRepository> repository;
    std::unique_ptr<TableService> tables;
    std::unique_ptr<FloorService> floors;
    std::unique_ptr<ActiveOrderService> orders;
    std::unique_ptr<StockMovementService> movements;
    std::unique_ptr<ProductService> products;
    std::unique_ptr<CartService> cart;
    std::unique_ptr<QWidget> window;
    // Owned by `window` through its layout; not valid once the window is reset.
    TableDashboardScreen *screen = nullptr;
    // The dashboard's own tick callback, caught by `startTicker` so that a benchmark decides when
    // it runs.
    std::function<void()> tick;

    Fixture()
    {
        repository = std::make_unique<OrderRepository>(box(OrderRepository::BoxName),
                                                       box(OrderRepository::TombstonesBoxName));
        tables = std::make_unique<TableService>(box(TableService::BoxName),
                                                box(FloorService::BoxName), *repository);
        floors = std::make_unique<FloorService>(box(FloorService::BoxName), *tables);
        orders = std::make_unique<ActiveOrderService>(*repository, *tables, &rooms);
        movements = std::make_unique<StockMovementService>(box(StockMovementService::BoxName));
        products = std::make_unique<ProductService>(box(ProductService::BoxName),
                                                    box(ProductService::CategoriesBoxName),
                                                    movements.get());
        cart = std::make_unique<CartService>(repository.get(), products.get());

        const QDateTime now = QDateTime::currentDateTime();
        QStringList ids;
        for (int f = 0; f < 3; ++f) {
            QList<int> numbers;
            // Floor 0 gets tables 1 to 20, floor 1 gets 21 to 40 and floor 2 gets 41 to 60. The
            // running orders below fill the first two floors and leave the third free.
            for (int i = 1; i <= 20; ++i)
                numbers << f * 20 + i;
            const QString id = u"floor_%1"_s.arg(f + 1);
            // Straight into the store: nothing to send anywhere.
            box(FloorService::BoxName).putValue(id, Floor(id, u"Floor %1"_s.arg(f + 1), numbers).toMap());
            ids << id;
            for (const int n : numbers) {
                // The link is kept on both sides: the floor lists its numbers and each table names
                // its floor.
                TableModel t;
                t.tableNumber = n;
                t.floorId = id;
                tables->save(t);
            }
        }
        FloorDisplayOrder(box(FloorDisplayOrder::BoxName)).setIds(ids);
        for (int n = 1; n <= 40; ++n) { // 40 running, a few of them over 45 minutes
            // Order n began 1.5 * n minutes before `now`, so orders 31 to 40 are 46.5 to 60
            // minutes old.
            RestaurantOrder order = RestaurantOrder::create(
                u"ORD-%1"_s.arg(n), OrderContext::dineIn(QString::number(n)), now.addSecs(-90 * n));
            for (int l = 0; l < 6; ++l) {
                CartItem line;
                line.product.id = u"p%1"_s.arg(l);
                line.product.name = u"Dish %1"_s.arg(l);
                line.product.price = 120 + l * 10;
                order.items << line;
            }
            repository->save(order);
            tables->linkOrderToTable(order, n);
            // Read again after the link, so that saving this copy does not undo what linking
            // stored. The amounts run from 310 to 700.
            TableModel t = *tables->getTable(n);
            t.amount = 300 + n * 10;
            tables->save(t);
        }

        // Everything the screen reads comes in here. The cockpit and the day's metrics answer
        // empty, which leaves the tables as the work to measure.
        TableDashboardDependencies deps;
        deps.tables = tables.get();
        deps.floors = floors.get();
        deps.orders = repository.get();
        deps.activeOrders = orders.get();
        deps.products = products.get();
        deps.cart = cart.get();
        deps.floorOrder = &box(FloorDisplayOrder::BoxName);
        deps.cockpit = &cockpit;
        deps.loadDayMetrics = [] { return DashboardMetrics{}; };
        // Keeps the callback instead of starting a timer, so no tick from here falls into a sample
        // by itself. It captures `this`, so the Fixture must not move.
        deps.startTicker = [this](QObject *, std::function<void()> t) { tick = std::move(t); };
        window = std::make_unique<QWidget>();
        window->resize(1600, 900);
        auto *column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        screen = new TableDashboardScreen(deps);
        column->addWidget(screen);
        window->show();
        // Several turns, because work done in one turn can queue more for the next; what is left
        // over would land in the first sample.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        // Table 7 is among the running ones, so there is an order to list.
        screen->state()->select(*tables->getTable(7)); // the rail lists an order
        QCoreApplication::processEvents();
    }
    // Users go before what they use: the window first, since its screen holds pointers to the
    // services, and the repository last, since tables, orders and cart were built on it.
    ~Fixture()
    {
        window.reset();
        cart.reset();
        products.reset();
        movements.reset();
        orders.reset();
        floors.reset();
        tables.reset();
        repository.reset();
    }
};

// Changes one running table on the first floor per pass and times the refresh that follows.
void refreshAfterATableChange(benchmark::State &state)
{
    Fixture f;
    std::vector<double> micros;
    int step = 0;
    for (auto _ : state) {
        TableModel t = *f.tables->getTable(12);
        // Runs 501, 502 and so on to 549, then 500 and round again, so each save differs from the
        // one before and is a real change.
        t.amount = 500 + (++step % 50);
        f.tables->save(t); // the store signals the change (the durable write is not timed)
        const auto start = std::chrono::steady_clock::now();
        QCoreApplication::processEvents(); // the dashboard's coalesced refresh
        // Paints the whole window at once, whatever part the refresh marked as changed.
        f.window->repaint();
        micros.push_back(microsSince(start));
    }
    reportPercentiles(state, micros);
}
// With no fixed count the library picks the number of iterations and may call the function several
// times to find it; each call builds its own Fixture.
BENCHMARK(refreshAfterATableChange)->Unit(benchmark::kMillisecond);

// No table changes between passes, so this is the cost of a tick over the same tables.
void refreshOnTheTick(benchmark::State &state)
{
    Fixture f;
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // Runs the caught callback directly; the event loop turn after it carries out whatever the
        // tick queued.
        f.tick();
        QCoreApplication::processEvents();
        f.window->repaint();
        micros.push_back(microsSince(start));
    }
    reportPercentiles(state, micros);
}
BENCHMARK(refreshOnTheTick)->Unit(benchmark::kMillisecond);

// The same refresh without painting: what the dashboard itself costs.
void refreshWithoutPainting(benchmark::State &state)
{
    Fixture f;
    std::vector<double> micros;
    int step = 0;
    for (auto _ : state) {
        TableModel t = *f.tables->getTable(12);
        t.amount = 500 + (++step % 50);
        f.tables->save(t);
        const auto start = std::chrono::steady_clock::now();
        // Called directly, and the loop never turns the event loop, so neither queued refreshes
        // nor paints posted by the save enter the sample.
        f.screen->refresh();
        micros.push_back(microsSince(start));
    }
    reportPercentiles(state, micros);
}
BENCHMARK(refreshWithoutPainting)->Unit(benchmark::kMillisecond);

} // namespace

// The widgets of the Fixture need the QApplication that this call creates before it runs the
// registered benchmarks.
int main(int argc, char **argv)
{
    return runScreenBenchmarks(argc, argv);
}
