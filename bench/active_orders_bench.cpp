// The active-orders board with 200 running orders of every type and stage (6 lines each, a
// quarter overdue): the one-second tick in the ledger and in the classic board, one changed
// order redrawn, and the details sheet opened and painted, each until the 1600x900 window is
// repainted. The tick is measured twice: with the whole window repainted after it, and with the
// event loop painting what the tick marked changed, as the counter's window does. Figures only;
// p50/p99 per operation.
#include "support/bench_support.h"

#include "core/storage/hive_service.h"
#include "design/buttons/flat_dialog_button.h"
#include "features/orders/ui/active_orders_screen.h"
#include "features/orders/ui/docket_order_tile.h"
#include "features/orders/ui/order_ledger_row.h"
#include "features/orders/ui/scaled_order_details_sheet.h"
#include "features/tables/order_repository.h"

#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Takes the box names as the plain char constants that the repository class declares.
Store &box(const char *name)
{
    return HiveService::requireBox(QString::fromLatin1(name));
}

// One seeded shop with a visible board, built anew for each run of a benchmark function. The
// screen's callbacks capture the fixture's address, so it has to stay where it was constructed.
struct Fixture
{
    BenchDataFolder folder;
    std::unique_ptr<OrderRepository> repository;
    std::unique_ptr<QWidget> window;
    // Owned by the window, which becomes its parent when the layout takes it in.
    ActiveOrdersScreen *screen = nullptr;
    std::function<void()> tick;
    // The board's clock. It stands still unless a benchmark moves it, so the seeded ages don't
    // depend on how long the run takes.
    QDateTime now = QDateTime::currentDateTime();

    explicit Fixture(bool ledger)
    {
        repository = std::make_unique<OrderRepository>(box(OrderRepository::BoxName),
                                                       box(OrderRepository::TombstonesBoxName));
        const OrderStatus statuses[] = {OrderStatus::open,  OrderStatus::preparing,
                                        OrderStatus::ready, OrderStatus::served,
                                        OrderStatus::dispatched};
        // The remainder by 4 picks the type: 50 quick bills, 50 deliveries and 100 dine-in orders.
        // The remainder by 5 picks the status, 40 orders each. As 4 and 5 share no factor, every
        // type meets every status: order 50 is an open delivery (50 % 4 = 2, 50 % 5 = 0).
        for (int n = 1; n <= 200; ++n) {
            OrderContext context = OrderContext::dineIn(QString::number(n));
            if (n % 4 == 1) {
                context = OrderContext::quickBill();
                context.customerName = u"Guest %1"_s.arg(n);
            } else if (n % 4 == 2) {
                context = OrderContext::quickBill();
                context.type = OrderType::delivery;
                context.customerName = u"Customer %1"_s.arg(n);
                context.customerAddress = u"%1, MG Road"_s.arg(n);
            }
            // Ages grow by 12 seconds per order, from 12 seconds for the first to 40 minutes for
            // the last. The number is padded to three digits, so order 50 is ORD-050, the id
            // changedOrderRedrawn looks up.
            RestaurantOrder order = RestaurantOrder::create(u"ORD-%1"_s.arg(n, 3, 10, QChar(u'0')),
                                                            context, now.addSecs(-12 * n));
            order.status = statuses[n % 5];
            if (n % 7 == 0)
                order.comments = u"Less spicy"_s;
            // Prices run from 120 to 170 and quantities 1, 2, 3, 1, 2, 3, so each order's lines
            // come to 1780 before tax.
            for (int l = 0; l < 6; ++l) {
                CartItem line;
                line.product.id = u"p%1"_s.arg(l);
                line.product.name = u"Dish %1"_s.arg(l);
                line.product.price = 120 + l * 10;
                line.qty = 1 + l % 3;
                order.items << line;
            }
            repository->save(order);
        }
        ActiveOrdersDependencies deps;
        deps.orders = repository.get();
        deps.settings = [] {
            AppSettings s;
            s.gstEnabled = true;
            s.gstRate = 5;
            return s;
        };
        deps.now = [this] { return now; };
        // Keeps the screen's callback instead of starting a timer, so a tick happens only when a
        // benchmark calls it.
        deps.startTicker = [this](QObject *, std::function<void()> t) { tick = std::move(t); };
        window = std::make_unique<QWidget>();
        window->resize(1600, 900);
        auto *column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        screen = new ActiveOrdersScreen(deps);
        column->addWidget(screen);
        screen->setInputs(0, -1);
        window->show();
        // Several passes, since handling one event can post others; layout and first paint should
        // be over before the view is switched or anything is timed.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        if (!ledger)
            screen->viewToggle()->click();
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    // The screen was given a bare pointer to the repository, so the window goes first. The data
    // folder, a member, outlives both.
    ~Fixture()
    {
        window.reset();
        repository.reset();
    }
};

enum class Paint
{
    wholeWindow,
    whatChanged
};

// Shared body of the four tick benchmarks. Each sample covers the callback, the event loop pass
// and, for wholeWindow, a full repaint on top of what that pass painted.
void tick(benchmark::State &state, bool ledger, Paint paint)
{
    Fixture f(ledger);
    f.window->repaint();
    std::vector<double> micros;
    for (auto _ : state) {
        // Moved before the clock starts, so that each tick finds the time one second on and the
        // elapsed times have something new to show.
        f.now = f.now.addSecs(1);
        const auto start = std::chrono::steady_clock::now();
        f.tick();
        QCoreApplication::processEvents(); // paints the regions marked changed
        // repaint() paints at once, so its cost falls inside the sample; update() would only queue
        // it.
        if (paint == Paint::wholeWindow)
            f.window->repaint();
        micros.push_back(microsSince(start));
    }
    reportPercentiles(state, micros);
}

void tickLedger(benchmark::State &state)
{
    tick(state, true, Paint::wholeWindow);
}
BENCHMARK(tickLedger)->Unit(benchmark::kMillisecond);

void tickClassicBoard(benchmark::State &state)
{
    tick(state, false, Paint::wholeWindow);
}
BENCHMARK(tickClassicBoard)->Unit(benchmark::kMillisecond);

void tickLedgerPaintingWhatChanged(benchmark::State &state)
{
    tick(state, true, Paint::whatChanged);
}
BENCHMARK(tickLedgerPaintingWhatChanged)->Unit(benchmark::kMillisecond);

void tickClassicBoardPaintingWhatChanged(benchmark::State &state)
{
    tick(state, false, Paint::whatChanged);
}
BENCHMARK(tickClassicBoardPaintingWhatChanged)->Unit(benchmark::kMillisecond);

// One order gets a comment (its store write is not timed); the board redraws from the change.
void changedOrderRedrawn(benchmark::State &state)
{
    Fixture f(true);
    std::vector<double> micros;
    int step = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Dereferenced unchecked: the id exists because the fixture seeds orders 1 to 200.
        RestaurantOrder order = *f.repository->getById(u"ORD-050"_s);
        // The counter makes each comment differ from the last, so every save carries a real
        // change.
        order.comments = u"note %1"_s.arg(++step);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        f.repository->save(order); // signals the change: the board redraws in the handler
        QCoreApplication::processEvents();
        f.window->repaint();
        micros.push_back(microsSince(start));
    }
    reportPercentiles(state, micros);
}
BENCHMARK(changedOrderRedrawn)->Unit(benchmark::kMillisecond);

void detailsSheetPainted(benchmark::State &state)
{
    Fixture f(true);
    // Fetched once and reused for every iteration. value(0) gives null on an empty ledger, so the
    // board must already show its rows here.
    OrderLedgerRow *row = f.screen->rows().value(0);
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        row->openDetails();
        // Looks the sheet up among the window's descendants, both to delete it below and because
        // openDetails() is called without using a result.
        auto *sheet = f.window->findChild<ScaledOrderDetailsSheet *>();
        f.window->repaint();
        micros.push_back(microsSince(start));
        state.PauseTiming();
        // Deleted at once and outside the timing, so the next iteration opens its sheet over a
        // bare board and findChild can't return the previous one.
        delete sheet;
        state.ResumeTiming();
    }
    reportPercentiles(state, micros);
}
BENCHMARK(detailsSheetPainted)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runScreenBenchmarks(argc, argv);
}
